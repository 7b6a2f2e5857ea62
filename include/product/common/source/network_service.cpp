/*
 * Decides whether a connection falls under a configured network service. The protocol and the two
 * special directions are sifted first; then the service's own protocol picks the remaining tests:
 * ports and direction for TCP and UDP, type, code and direction for ICMP, direction alone
 * otherwise.
 */
#include <product/common/network_service.h>

namespace product {
namespace {

constexpr std::uint8_t kIcmp = 1;
constexpr std::uint8_t kTcp = 6;
constexpr std::uint8_t kUdp = 17;
constexpr std::uint8_t kIcmpV6 = 58;

// Ports are 16-bit on the wire; the wider argument is cut, not refused.
bool InPorts(const cFwPortList& ports, tDWORD port) noexcept {
  // An empty list sets no limit.
  if (ports.IsEmpty()) return true;
  // 65616 becomes 80 here and so matches a range holding 80.
  const auto value = static_cast<std::uint16_t>(port);
  for (const cFwPort& range : ports) {
    if (range.First <= value && value <= range.Last) return true;
  }
  return false;
}

// Directions 1 and 2 of the service ask for exactly that direction; others take any.
bool SameDirection(std::uint8_t service, std::uint8_t connection) noexcept {
  return (service != 1 && service != 2) || service == connection;
}

}  // namespace

bool IsNetworkServiceMatch(const cNetworkServiceResourceData& service, std::uint8_t protocol, std::uint8_t direction,
                           tDWORD firstPort, tDWORD secondPort, std::uint8_t icmpType, std::uint8_t icmpCode) noexcept {
  if ((service.Flags & kServiceProtocolSet) != 0 && service.Protocol != protocol) return false;
  // A service direction of 4 also takes connections marked 1, and 5 below also takes 2.
  if (service.Direction == 4 && direction != 4 && direction != 1) return false;
  if (service.Direction == 5 && direction != 5 && direction != 2) return false;

  switch (service.Protocol) {
    case kTcp:
    case kUdp:
      return InPorts(service.FirstPorts, firstPort) && InPorts(service.SecondPorts, secondPort) &&
             SameDirection(service.Direction, direction);
    case kIcmp:
    case kIcmpV6:
      if ((service.Flags & kServiceIcmpTypeSet) != 0 && service.IcmpType != icmpType) return false;
      if ((service.Flags & kServiceIcmpCodeSet) != 0 && service.IcmpCode != icmpCode) return false;
      // ICMP is wider than SameDirection: a service direction of 1 takes 4 as well as 1, which TCP
      // would refuse.
      if (service.Direction == 1) return direction == 4 || direction == 1;
      if (service.Direction == 2) return direction == 5 || direction == 2;
      return true;
    default:
      return SameDirection(service.Direction, direction);
  }
}

}  // namespace product
