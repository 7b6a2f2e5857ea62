// Addresses, address masks, ports and firewall addresses as the firewall rules, trusted
// applications and network lists store them, with the one parser and formatter of their texts.
#pragma once

#include <product/common/catalogue.h>

#include <cstddef>
#include <cstdint>

// The 16 address bytes hold one 128-bit little-endian number: the group the text writes first is
// the eighth 16-bit group in memory. The zone text is what followed "%" in the parsed text; after
// the root restores the object it is the zone index in decimal.
#define cIPv6_FIELDS(F)            \
  F(Block, Address, 16, )          \
  F(Value, ZoneIndex, tDWORD, 0)   \
  F(Text, ZoneText, , nullptr)
PRODUCT_SETTINGS_CLASS(cIPv6, 0xA100, product::catalogue::RowBase)
  // The 16-bit group at a text position (0: the group the text writes first).
  std::uint16_t TextGroup(unsigned position) const noexcept;
  void SetTextGroup(unsigned position, std::uint16_t value) noexcept;

  // The compressed text with "%" and the zone text when it is not empty, written as cIP::ToString
  // writes it.
  std::size_t ToString(char* buffer, std::size_t size) const noexcept;

  void LoadStage(tDWORD reserved, tDWORD stage) override;
  void LoadStageDone(tDWORD reserved, tDWORD stage) override;
};

// Version: 0 no address, 4 IPv4, 6 IPv6. The IPv4 address has the first dotted octet in its most
// significant byte.
#define cIP_FIELDS(F)                  \
  F(Value, Version, std::uint8_t, 0)   \
  F(Value, IPv4, tDWORD, 0)            \
  F(Class, IPv6, cIPv6, )
PRODUCT_SETTINGS_CLASS(cIP, 0xA000, product::catalogue::RowBase)
  explicit cIP(tDWORD ipv4) noexcept { Version = 4; IPv4 = ipv4; }

  // An IPv4 text sets the IPv4 address and version 4; else an IPv6 text (with a zone after "%")
  // sets the IPv6 address and zone text and version 6, the zone index kept; else false, the
  // version kept. Null answers false.
  virtual bool FromString(const char* text);

  // The text into the buffer, as far as it fits and always terminated when size > 0; answers the
  // characters the whole text needs with its terminating zero (0 for an address without version).
  std::size_t ToString(char* buffer, std::size_t size) const noexcept;
};

#define cIpMask_FIELDS(F) F(Value, Prefix, std::uint8_t, 0)
PRODUCT_SETTINGS_CLASS(cIpMask, 0xA200, cIP)
  // An address, optionally followed by "/" and a decimal prefix of at most 128 (32 for IPv4);
  // without "/" the prefix is 32 or 128. A failure leaves the object unchanged.
  bool FromString(const char* text) override;

  // The address text and "/prefix"; 0 for an empty address with prefix 0. When the whole text does
  // not fit, the suffix is not written.
  std::size_t ToString(char* buffer, std::size_t size) const noexcept;
};

#define cFwPort_FIELDS(F)                \
  F(Value, First, std::uint16_t, 0)      \
  F(Value, Last, std::uint16_t, 0)
PRODUCT_SETTINGS_CLASS(cFwPort, 0xBF8D1E00, product::catalogue::RowBase)
};

using cFwPortList = cVector<cFwPort, product::catalogue::MoverFor<cFwPort>>;
using cIPList = cVector<cIP, product::catalogue::MoverFor<cIP>>;

// A host text, the addresses it resolved to and an address with prefix.
#define cFwAddress_FIELDS(F)         \
  F(Text, Host, , nullptr)           \
  F(Vector, Addresses, cIP, )        \
  F(Class, Mask, cIpMask, )
PRODUCT_SETTINGS_CLASS(cFwAddress, 0xBF8D1F00, product::catalogue::RowBase)
};

using cFwAddressList = cVector<cFwAddress, product::catalogue::MoverFor<cFwAddress>>;

namespace product {

// A dotted text of four numbers, or one number for the whole address; each decimal, octal after a
// leading "0", or hexadecimal after "0x".
bool ParseIPv4(const char* text, tDWORD& address) noexcept;

// Hexadecimal groups with at most one "::", an optional IPv4 tail and an optional zone after "%"
// (1 to 15 characters, written with its terminating zero into zone).
inline constexpr std::size_t kZoneTextMax = 15;
bool ParseIPv6(const char* text, std::uint8_t (&address)[16], char (&zone)[kZoneTextMax + 1]) noexcept;

// The dotted text of an IPv4 address (its most significant byte first) into the buffer (as far
// as it fits, terminated when size > 0); answers the characters needed with the terminating zero.
std::size_t FormatIPv4Text(tDWORD address, char* buffer, std::size_t size) noexcept;

// The compressed text of an IPv6 address, written as FormatIPv4Text writes.
std::size_t FormatIPv6Text(const std::uint8_t (&address)[16], char* buffer, std::size_t size) noexcept;

// Ports and ranges separated by ",": the list is cleared, then entries appended as completed (a
// failure keeps those before it).
bool ParsePortList(const char* text, cFwPortList& ports);

// The answer of CheckPortList.
enum PortListCode : tDWORD {
  kPortListInvalid = 0,         // not valid, no entry read
  kPortListValid = 1,           // valid, no two entries overlap
  kPortListInvalidAfterSome = 2,  // not valid after at least one entry
  kPortListOverlapping = 4,     // valid, two entries overlap
};
// The code of the text; the list keeps what ParsePortList read.
tDWORD CheckPortList(const char* text, cFwPortList& ports);

// A new entry reset to its defaults whose mask takes the address (prefix 0).
tERROR AppendAddress(cFwAddressList& list, const cIP& address);

}  // namespace product

#define PRODUCT_NETWORK_ADDRESS_ROWS(ROW)     \
  ROW(cIPv6, product_catalogue_NoPart)        \
  ROW(cIP, product_catalogue_NoPart)          \
  ROW(cIpMask, product_catalogue_NoPart)      \
  ROW(cFwPort, product_catalogue_NoPart)      \
  ROW(cFwAddress, product_catalogue_NoPart)
