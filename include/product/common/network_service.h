// The network service a HIPS network-service resource describes, and its match against a
// connection.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/network_address.h>

#include <cstdint>

// Flags say which of protocol, ICMP code and ICMP type the service sets; empty port lists accept
// every port.
#define cNetworkServiceResourceData_FIELDS(F) \
  F(Value, Protocol, std::uint8_t, 0)         \
  F(Value, Direction, std::uint8_t, 0)        \
  F(Value, IcmpType, std::uint8_t, 0)         \
  F(Value, IcmpCode, std::uint8_t, 0)         \
  F(Value, Flags, tDWORD, 0)                  \
  F(Vector, FirstPorts, cFwPort, )            \
  F(Vector, SecondPorts, cFwPort, )
PRODUCT_SETTINGS_CLASS(cNetworkServiceResourceData, 0xBF8D2000u, product::catalogue::RowBase)
};

// An observed connection as the network rule dialog binds it ("netAct"). Directions 1 and 4 are
// incoming kinds, 2 and 5 outgoing ones.
#define cNetworkActivityRecord_FIELDS(F) \
  F(Value, Direction, std::uint8_t, 0)   \
  F(Value, Protocol, std::uint8_t, 0)    \
  F(Value, FirstPort, std::uint16_t, 0)  \
  F(Class, Address, cIP, )               \
  F(Value, IcmpType, std::uint8_t, 0)    \
  F(Value, IcmpCode, std::uint8_t, 0)    \
  F(Value, SecondPort, std::uint16_t, 0)
PRODUCT_SETTINGS_CLASS(cNetworkActivityRecord, 0xBF8D1800u, product::catalogue::RowBase)
};

// The addresses a resource of the IP-range group describes.
#define cIpRangeResourceData_FIELDS(F) F(Vector, Addresses, cFwAddress, )
PRODUCT_SETTINGS_CLASS(cIpRangeResourceData, 0xBF8D2100u, product::catalogue::RowBase)
};

#define PRODUCT_NETWORK_SERVICE_ROWS(ROW)                   \
  ROW(cNetworkServiceResourceData, product_catalogue_NoPart) \
  ROW(cNetworkActivityRecord, product_catalogue_NoPart)      \
  ROW(cIpRangeResourceData, product_catalogue_NoPart)

namespace product {

inline constexpr tDWORD kServiceProtocolSet = 0x1;
inline constexpr tDWORD kServiceIcmpCodeSet = 0x2;
inline constexpr tDWORD kServiceIcmpTypeSet = 0x4;

// Whether the service fits a connection: the protocol when set; directions 4 and 5 of the service
// admit only their own and 1 and 2; for TCP and UDP the first port within the first list and the
// second within the second; for ICMP the type and code when set; then the direction.
bool IsNetworkServiceMatch(const cNetworkServiceResourceData& service, std::uint8_t protocol, std::uint8_t direction,
                           tDWORD firstPort, tDWORD secondPort, std::uint8_t icmpType, std::uint8_t icmpCode) noexcept;

}  // namespace product
