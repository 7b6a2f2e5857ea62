// A network service against connections: protocol, the directions that admit a connection, port
// lists for TCP and UDP, ICMP type and code; and the record through the root.
#include <product/common/network_service.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace product::test {
namespace {

using NetworkServiceTest = SettingsRowsTest;

// IP protocol numbers. GRE is the one here that is neither ICMP nor TCP or UDP, so its rows reach
// the handling of other protocols, where port ranges have no effect.
constexpr std::uint8_t kIcmp = 1;
constexpr std::uint8_t kTcp = 6;
constexpr std::uint8_t kUdp = 17;
constexpr std::uint8_t kGre = 47;
constexpr std::uint8_t kIcmpV6 = 58;

struct Service {
  std::uint8_t protocol, direction, type, code;
  tDWORD flags;
  std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> first, second;
};
// Ports are 32 bits wide here although a range has 16-bit ends. That lets a row pass 0x10050 and
// see the upper half dropped: cut to 16 bits it is 0x50, or 80, which lies in the range 80 to 80.
struct Connection {
  std::uint8_t protocol, direction;
  tDWORD firstPort, secondPort;
  std::uint8_t type, code;
};

// Appends, so the list must be empty beforehand if it is to hold just these ranges. Both ends
// belong to a range: 8090 matches 8000 to 8090 and 8091 does not. The function returns void
// because ASSERT_NE needs that, and a failed ASSERT_NE leaves Fill but not the calling test.
void Fill(cFwPortList& list, std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> ranges) {
  for (const auto& [first, last] : ranges) {
    cFwPort* port = list.Add();
    ASSERT_NE(port, nullptr);
    port->First = first;
    port->Last = last;
  }
}

TEST_F(NetworkServiceTest, Match) {
  struct Case {
    const char* what;
    Service service;
    Connection connection;
    bool match;
  };
  // With all three flags set, protocol, type and code must agree together. The row that uses this
  // has ICMP, 8 and 3 on both sides.
  constexpr tDWORD kAll = kServiceProtocolSet | kServiceIcmpCodeSet | kServiceIcmpTypeSet;
  for (const Case& c : {
           // A row reads: service protocol, direction, type, code, flags, first and second ranges;
           // then connection protocol, direction, both ports, type, code. What a direction admits
           // depends on the protocol: service 1 with connection 4 is refused for TCP but taken for
           // ICMP. An empty range list puts no limit on its port, and the service's protocol, type
           // or code counts just when its flag is set.
           Case{"TCP direction 1 refuses 4", {kTcp, 1, 0, 0, 0, {}, {}}, {kTcp, 4, 80, 80, 0, 0}, false},
           Case{"TCP direction 1 takes 1", {kTcp, 1, 0, 0, 0, {}, {}}, {kTcp, 1, 80, 80, 0, 0}, true},
           Case{"ICMP direction 1 takes 4", {kIcmp, 1, 0, 0, 0, {}, {}}, {kIcmp, 4, 0, 0, 0, 0}, true},
           Case{"ICMP direction 1 refuses 5", {kIcmp, 1, 0, 0, 0, {}, {}}, {kIcmp, 5, 0, 0, 0, 0}, false},
           Case{"ICMP direction 2 takes 5", {kIcmp, 2, 0, 0, 0, {}, {}}, {kIcmp, 5, 0, 0, 0, 0}, true},
           Case{"ICMPv6 direction 2 refuses 1", {kIcmpV6, 2, 0, 0, 0, {}, {}}, {kIcmpV6, 1, 0, 0, 0, 0}, false},
           Case{"empty lists, low ports", {kTcp, 0, 0, 0, 0, {}, {}}, {kTcp, 3, 1, 1, 0, 0}, true},
           Case{"empty lists, high ports", {kUdp, 0, 0, 0, 0, {}, {}}, {kUdp, 3, 65535, 65535, 0, 0}, true},
           Case{"protocol set, other protocol", {kTcp, 0, 0, 0, kServiceProtocolSet, {}, {}}, {kUdp, 1, 1, 1, 0, 0},
                false},
           Case{"protocol not set", {kTcp, 0, 0, 0, 0, {}, {}}, {kUdp, 1, 1, 1, 0, 0}, true},
           Case{"first port in range", {kTcp, 0, 0, 0, 0, {{80, 80}, {8000, 8090}}, {}}, {kTcp, 1, 8090, 5, 0, 0}, true},
           Case{"first port outside", {kTcp, 0, 0, 0, 0, {{80, 80}, {8000, 8090}}, {}}, {kTcp, 1, 8091, 5, 0, 0}, false},
           Case{"ports are not swapped", {kTcp, 0, 0, 0, 0, {{80, 80}}, {}}, {kTcp, 1, 5, 80, 0, 0}, false},
           Case{"second port in range", {kUdp, 0, 0, 0, 0, {}, {{1000, 2000}}}, {kUdp, 1, 5, 2000, 0, 0}, true},
           Case{"second port outside", {kUdp, 0, 0, 0, 0, {}, {{1000, 2000}}}, {kUdp, 1, 5, 999, 0, 0}, false},
           Case{"ports compare as 16 bits", {kTcp, 0, 0, 0, 0, {{80, 80}}, {}}, {kTcp, 1, 0x10050, 5, 0, 0}, true},
           Case{"direction 4 refuses 2", {kTcp, 4, 0, 0, 0, {}, {}}, {kTcp, 2, 1, 1, 0, 0}, false},
           Case{"direction 4 takes 1", {kTcp, 4, 0, 0, 0, {}, {}}, {kTcp, 1, 1, 1, 0, 0}, true},
           Case{"direction 5 takes 2", {kUdp, 5, 0, 0, 0, {}, {}}, {kUdp, 2, 1, 1, 0, 0}, true},
           Case{"direction 5 refuses 4", {kIcmp, 5, 0, 0, 0, {}, {}}, {kIcmp, 4, 0, 0, 0, 0}, false},
           Case{"TCP direction 2 refuses 5", {kTcp, 2, 0, 0, 0, {}, {}}, {kTcp, 5, 1, 1, 0, 0}, false},
           Case{"ICMP type set, other type", {kIcmp, 0, 8, 0, kServiceIcmpTypeSet, {}, {}}, {kIcmp, 1, 0, 0, 0, 0}, false},
           Case{"ICMP type set, same type", {kIcmp, 0, 8, 0, kServiceIcmpTypeSet, {}, {}}, {kIcmp, 1, 0, 0, 8, 3}, true},
           Case{"ICMP code set, other code", {kIcmp, 0, 8, 3, kServiceIcmpCodeSet, {}, {}}, {kIcmp, 1, 0, 0, 8, 4}, false},
           Case{"ICMP nothing set", {kIcmpV6, 0, 8, 3, 0, {}, {}}, {kIcmpV6, 1, 0, 0, 1, 1}, true},
           Case{"ICMP all set", {kIcmp, 0, 8, 3, kAll, {}, {}}, {kIcmp, 9, 0, 0, 8, 3}, true},
           Case{"other protocol, direction 1 refuses 4", {kGre, 1, 0, 0, 0, {}, {}}, {kGre, 4, 0, 0, 0, 0}, false},
           Case{"other protocol, direction 3 takes any", {kGre, 3, 0, 0, 0, {}, {}}, {kGre, 4, 0, 0, 0, 0}, true},
           Case{"other protocol ignores ports", {kGre, 0, 0, 0, 0, {{80, 80}}, {}}, {kGre, 1, 5, 5, 0, 0}, true},
       }) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, since Fill would otherwise add a row's ranges to those of the row
    // before.
    cNetworkServiceResourceData service;
    service.Protocol = c.service.protocol;
    service.Direction = c.service.direction;
    service.IcmpType = c.service.type;
    service.IcmpCode = c.service.code;
    service.Flags = c.service.flags;
    Fill(service.FirstPorts, c.service.first);
    Fill(service.SecondPorts, c.service.second);
    const Connection& k = c.connection;
    EXPECT_EQ(IsNetworkServiceMatch(service, k.protocol, k.direction, k.firstPort, k.secondPort, k.type, k.code),
              c.match);
  }
}

TEST_F(NetworkServiceTest, ThroughTheRoot) {
  cNetworkServiceResourceData service;
  service.Protocol = kTcp;
  service.Direction = 4;
  service.Flags = kServiceProtocolSet;
  Fill(service.FirstPorts, {{80, 80}, {443, 450}});
  Fill(service.SecondPorts, {{1024, 65535}});
  ExpectRoundTrip(service);

  // The copy is taken before the original's first list is cleared, so the checks below pass if it
  // holds ranges of its own. Index 1 is the second range, 443 to 450, which also shows that the
  // order was kept.
  const cNetworkServiceResourceData copy(service);
  service.FirstPorts.Clear();
  ASSERT_EQ(copy.FirstPorts.Count(), 2u);
  EXPECT_EQ(copy.FirstPorts[1].Last, 450);
  EXPECT_EQ(copy.SecondPorts[0].First, 1024);
}

}  // namespace
}  // namespace product::test
