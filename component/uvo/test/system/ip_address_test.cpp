/*
 * Fixes the memory layout of the address records and the text forms that the IP parsers and
 * formatters accept and write. Tables of literal texts drive the parsers; refused texts must leave
 * the outputs as they were, which the tests see by filling them with marker values first.
 * Formatter results are compared with exact text and length, and many are parsed again to prove
 * that nothing is lost on the way. Version-tagged values run through both directions, with an
 * empty text standing for a value of no version.
 */
#include <component/uvo/net/ip_text.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace uvo::network {
namespace {

using groups_t = ipv6_t::groups_t;

std::string Text(const types::string_t& text) {
  return std::string(text.view());
}

// Groups are given in reading order, so the first one lands in the top 16 bits of the high half.
ipv6_t V6(const groups_t& groups) {
  return ipv6_t::FromGroups(groups);
}

// ---------------------------------------------------------------------------
// Value layouts: descriptors describe these records, so member order matters.

TEST(IpValueLayout, VersionTaggedValuesKeepTheirFormInTheLeadingBytesAndTheVersionBehind) {
  // Both address forms share the leading bytes, and the tag follows the larger one. The endpoint
  // and network checks below use >= instead of ==, which leaves room for alignment padding before
  // their tags.
  static_assert(offsetof(ip_t, version) == sizeof(ipv6_t));
  static_assert(offsetof(ip_t, reserved) == offsetof(ip_t, version) + 4);
  static_assert(offsetof(ip_endpoint_t, version) >= sizeof(ipv6_endpoint_t));
  static_assert(offsetof(ip_network_t, version) >= sizeof(ipv6_network_t));
  static_assert(offsetof(ipv6_endpoint_t, scopeId) == sizeof(ipv6_t));
  static_assert(offsetof(ipv6_endpoint_t, port) == offsetof(ipv6_endpoint_t, scopeId) + 4);
  static_assert(offsetof(ipv6_network_t, prefixLength) == offsetof(ipv6_network_t, scopeId) + 4);
  // The low half comes first in memory, although it holds the groups that are written last.
  static_assert(offsetof(ipv6_t, low) == 0 && offsetof(ipv6_t, high) == 8);

  const ip_t v4(ipv4_t::FromOctets(192, 168, 0, 1));
  EXPECT_EQ(v4.version, IpVersion4);
  EXPECT_EQ(v4.reserved, 0u);
  // The first octet is the most significant: 192, 168, 0, 1 are the bytes C0, A8, 00, 01 of the
  // value.
  EXPECT_EQ(v4.Ipv4().value, 0xC0A80001u);
  // Comparison ignores the bytes behind an IPv4 address, so they have to be checked one by one to
  // show that the constructor clears them.
  for (std::size_t i = 4; i < sizeof(v4.address); ++i) EXPECT_EQ(v4.address[i], 0) << i;

  const ipv6_t address = V6({0xfe80, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(address.high, 0xfe80000000000000u);
  EXPECT_EQ(address.low, 1u);
  const ip_endpoint_t endpoint(ipv6_endpoint_t{address, 12, 8080});
  EXPECT_EQ(endpoint.version, IpVersion6);
  EXPECT_EQ(endpoint.Ipv6(), (ipv6_endpoint_t{address, 12, 8080}));

  EXPECT_EQ(ip_t().version, IpVersionNone);
  EXPECT_EQ(ip_network_t().version, IpVersionNone);
}

TEST(IpValueLayout, VariantsCompareOnlyWhatTheirVersionHolds) {
  ip_t a(ipv4_t{1});
  ip_t b(ipv4_t{1});
  b.address[8] = 0x55;  // bytes beyond an IPv4 address carry no meaning
  EXPECT_EQ(a, b);
  // Values of different versions are unequal whatever their bytes hold.
  EXPECT_NE(a, ip_t(ipv6_t{1, 0}));
  EXPECT_EQ(ip_t(), ip_t());
}

TEST(MacAddressLayout, AddressesAreTheirBytesInOrder) {
  static_assert(sizeof(mac48_value_type) == 6 && sizeof(mac48_address_t) == 6);
  static_assert(sizeof(mac64_value_type) == 8 && sizeof(mac64_address_t) == 8);
  static_assert(offsetof(mac48_address_t, address) == 0 && offsetof(mac64_address_t, address) == 0);
  // With an alignment above 1 the compiler could insert bytes before an embedded address and shift
  // the members after it.
  static_assert(alignof(mac48_address_t) == 1, "no padding may enter a record that embeds one");

  const mac48_address_t zero;
  for (const std::uint8_t byte : zero.address.addr) EXPECT_EQ(byte, 0);
  // The three brace levels are the address record, its value member and the byte array inside
  // that.
  mac48_address_t mac{{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}};
  mac48_address_t copy = mac;
  EXPECT_EQ(copy, mac);
  copy.address.addr[5] = 0x5F;
  EXPECT_NE(copy, mac);
  mac64_address_t eui64{{{0x02, 0x1A, 0x2B, 0xFF, 0xFE, 0x3C, 0x4D, 0x5E}}};
  EXPECT_EQ(eui64.address.addr[3], 0xFF);
}

// ---------------------------------------------------------------------------
// ParseIpAddress

struct AddressCase {
  // A view carries its own length, so a case can hold a NUL in the middle of its text.
  std::string_view text;
  ip_t expected;
};

class ParseIpAddressAccepts : public testing::TestWithParam<AddressCase> {};

TEST_P(ParseIpAddressAccepts, Text) {
  // Starting from a filled IPv6 value makes leftovers visible: an IPv4 result must also clear the
  // bytes it does not use, which the loop below checks because equality would not notice them.
  ip_t address(ipv6_t{0xDEAD, 0xBEEF});
  ASSERT_EQ(ParseIpAddress(GetParam().text, &address), sOk) << GetParam().text;
  EXPECT_EQ(address.version, GetParam().expected.version);
  EXPECT_EQ(address, GetParam().expected) << GetParam().text;
  if (address.version == IpVersion4) {
    for (std::size_t i = 4; i < sizeof(address.address); ++i) EXPECT_EQ(address.address[i], 0);
  }
}

const ipv4_t kPrivate = ipv4_t::FromOctets(192, 168, 0, 1);

// A leading 0 makes a part octal, so 0300 is 3*64 = 192 and 0250 is 2*64 + 5*8 = 168. Port and
// scope are accepted but dropped, since the result holds an address alone. A NUL ends the text,
// and a text that is empty up to there succeeds with no version. In "\0001.2.3.4" the escape takes
// three octal digits at most, so the 1 after it is ordinary text and the length is 8.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseIpAddressAccepts,
    testing::Values(AddressCase{"192.168.0.1", ip_t(kPrivate)},
                    AddressCase{"0300.0250.0.01", ip_t(kPrivate)},      // octal parts
                    AddressCase{"0xc0.0xA8.0.1", ip_t(kPrivate)},       // hexadecimal parts
                    AddressCase{"0XC0.0x00a8.00.0x1", ip_t(kPrivate)},  // leading zeros after the prefix
                    AddressCase{"0377.0xff.255.0", ip_t(ipv4_t{0xFFFFFF00})},
                    AddressCase{"1.2.3.4:80", ip_t(ipv4_t::FromOctets(1, 2, 3, 4))},
                    AddressCase{"0.0.0.0", ip_t(ipv4_t{})},
                    AddressCase{std::string_view("10.0.0.1\0junk", 13), ip_t(ipv4_t::FromOctets(10, 0, 0, 1))},
                    AddressCase{"", ip_t()},
                    AddressCase{std::string_view("\0001.2.3.4", 8), ip_t()},  // a leading NUL ends the text
                    AddressCase{"::1", ip_t(V6({0, 0, 0, 0, 0, 0, 0, 1}))},
                    AddressCase{"fe80::1%12", ip_t(V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}))},
                    AddressCase{"[fe80::1%12]:8080", ip_t(V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}))},
                    AddressCase{"00001::1", ip_t(V6({1, 0, 0, 0, 0, 0, 0, 1}))}));

class ParseIpAddressRefuses : public testing::TestWithParam<std::string_view> {};

TEST_P(ParseIpAddressRefuses, Text) {
  // A known address serves as marker, so a parser that stores parts before it has read the whole
  // text would be caught.
  const ip_t before(ipv4_t{0x01020304});
  ip_t address = before;
  EXPECT_EQ(ParseIpAddress(GetParam(), &address), eUnspecified) << GetParam();
  EXPECT_EQ(address, before) << "nothing is written on failure";
}

// Octal 0400 and hexadecimal 0x100 are both 256, one more than a part can hold, and 08 has a digit
// that octal lacks. The twenty-digit numbers exceed even 64 bits and must still be refused. A
// colon needs a port of at most 65535 behind it, and spaces are not skipped at either end. A group
// of six digits is refused even if the extra ones are zeros, whereas "00001::1" passes.
INSTANTIATE_TEST_SUITE_P(Malformed, ParseIpAddressRefuses,
                         testing::Values("256.1.1.1", "1.2.3", "1.2.3.4.5", "08.1.1.1", "0400.1.1.1", "0x.1.1.1",
                                         "0x100.1.1.1", "1..2.3", ".1.2.3", "1.2.3.", "1.2.3.4:", "1.2.3.4:65536",
                                         "1.2.3.4:99999999999999999999", "1.2.3.4 ", " 1.2.3.4", "1.2.3.4x",
                                         "99999999999999999999.1.1.1", "-1.2.3.4", "1::2::3", "localhost",
                                         "000001::1"));

// ---------------------------------------------------------------------------
// ParseIpv6

struct Ipv6Case {
  std::string_view text;
  // Listed in text order; an empty list stands for eight zero groups.
  groups_t groups;
  std::uint32_t scopeId;
  std::uint16_t port;
};

class ParseIpv6Accepts : public testing::TestWithParam<Ipv6Case> {};

TEST_P(ParseIpv6Accepts, Text) {
  const Ipv6Case& c = GetParam();
  ipv6_t address;
  // Both outputs start with all bits set, so the cases without scope or port prove that the parser
  // stores zero for them instead of leaving them alone.
  std::uint32_t scopeId = 0xFFFFFFFF;
  std::uint16_t port = 0xFFFF;
  ASSERT_EQ(ParseIpv6(c.text, &address, &scopeId, &port), sOk) << c.text;
  EXPECT_EQ(address.Groups(), c.groups) << c.text;
  EXPECT_EQ(scopeId, c.scopeId) << c.text;
  EXPECT_EQ(port, c.port) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseIpv6Accepts,
    testing::Values(Ipv6Case{"::", {}, 0, 0}, Ipv6Case{"::1", {0, 0, 0, 0, 0, 0, 0, 1}, 0, 0},
                    Ipv6Case{"1::", {1, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
                    Ipv6Case{"1:2:3:4:5:6:7:8", {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
                    Ipv6Case{"1:2:3:4:5:6::", {1, 2, 3, 4, 5, 6, 0, 0}, 0, 0},
                    Ipv6Case{"1:2:3:4:5::7:8", {1, 2, 3, 4, 5, 0, 7, 8}, 0, 0},
                    Ipv6Case{"1::2:3", {1, 0, 0, 0, 0, 0, 2, 3}, 0, 0},
                    Ipv6Case{"FE80::ABcd", {0xfe80, 0, 0, 0, 0, 0, 0, 0xabcd}, 0, 0},
                    Ipv6Case{"00001::1", {1, 0, 0, 0, 0, 0, 0, 1}, 0, 0},
                    Ipv6Case{"::ffff:1.2.3.4", {0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}, 0, 0},
                    Ipv6Case{"::1.2.3.4", {0, 0, 0, 0, 0, 0, 0x0102, 0x0304}, 0, 0},
                    Ipv6Case{"1:2:3:4:5:6:0xff.0.0377.1", {1, 2, 3, 4, 5, 6, 0xff00, 0xff01}, 0, 0},
                    Ipv6Case{"fe80::5efe:10.0.0.1", {0xfe80, 0, 0, 0, 0, 0x5efe, 0x0a00, 1}, 0, 0},
                    Ipv6Case{"fe80::1%12", {0xfe80, 0, 0, 0, 0, 0, 0, 1}, 12, 0},
                    Ipv6Case{"fe80::1%4294967295", {0xfe80, 0, 0, 0, 0, 0, 0, 1}, 0xFFFFFFFF, 0},
                    Ipv6Case{"[fe80::1%12]:8080", {0xfe80, 0, 0, 0, 0, 0, 0, 1}, 12, 8080},
                    Ipv6Case{"[::]:443", {}, 0, 443}, Ipv6Case{"[::1]", {0, 0, 0, 0, 0, 0, 0, 1}, 0, 0},
                    Ipv6Case{"[1::2]:65535", {1, 0, 0, 0, 0, 0, 0, 2}, 0, 65535}));

class ParseIpv6Refuses : public testing::TestWithParam<std::string_view> {};

TEST_P(ParseIpv6Refuses, Text) {
  // All three outputs get nonzero markers. A text such as "[fe80::1]:65536" goes wrong only at the
  // port, when address and scope are already known, so nothing may be stored before the end has
  // been accepted.
  const ipv6_t before{7, 7};
  ipv6_t address = before;
  std::uint32_t scopeId = 5;
  std::uint16_t port = 6;
  EXPECT_EQ(ParseIpv6(GetParam(), &address, &scopeId, &port), eUnspecified) << GetParam();
  EXPECT_EQ(address, before);
  EXPECT_EQ(scopeId, 5u);
  EXPECT_EQ(port, 6u);
}

// Eight colons are refused even around a "::" that stands for one group; the
// formatter never writes such a text.
INSTANTIATE_TEST_SUITE_P(Malformed, ParseIpv6Refuses,
                         testing::Values("", "::2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7",
                                         "1::2::3", "1:2:3:4:5:6:7::1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4", ":1::2", "1:::2",
                                         "12345::1", "g::1", "fe80::1]:80", "[fe80::1", "[fe80::1]:", "[fe80::1]:65536",
                                         "fe80::1%", "fe80::1%4294967296", "fe80::1%x", "::1:", "::ffff:1.2.3",
                                         "::ffff:256.1.1.1", "1.2.3.4", "[::1]x", "::1 "));

TEST(ParseIpv6, NullOutputsAreParsedButNotStored) {
  EXPECT_EQ(ParseIpv6("[fe80::1%12]:8080", nullptr, nullptr, nullptr), sOk);
  // The port 80800 does not fit 16 bits, and the text is refused even though nobody asked for the
  // port.
  EXPECT_EQ(ParseIpv6("[fe80::1%12]:80800", nullptr, nullptr, nullptr), eUnspecified);

  ipv6_t address;
  // Scope and port outputs may be left out of the call; the scope in the text is then parsed and
  // discarded.
  EXPECT_EQ(ParseIpv6("fe80::1%12", &address), sOk);
  EXPECT_EQ(address, V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(ParseIpv6, ReadsOnlyWithinTheGivenLength) {
  const char text[] = "::1234";
  ipv6_t address;
  // Four characters cover "::12" only. Reading on to the terminator would give 0x1234 instead of
  // 0x12.
  ASSERT_EQ(ParseIpv6(std::string_view(text, 4), &address), sOk);
  EXPECT_EQ(address.low, 0x12u);
}

// ---------------------------------------------------------------------------
// IPv6 formatting

struct FormatCase {
  groups_t groups;
  std::uint32_t scopeId;
  std::uint16_t port;
  std::string_view text;
};

class FormatIpv6Writes : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatIpv6Writes, Text) {
  const FormatCase& c = GetParam();
  // Old content shows that the formatter replaces the string, unlike the number formatting that
  // appends to it.
  types::string_t text("previous content");
  const int written = FormatIpv6Endpoint(ipv6_endpoint_t{V6(c.groups), c.scopeId, c.port}, text);
  EXPECT_EQ(Text(text), c.text);
  // The result is the length in characters, without a terminator.
  EXPECT_EQ(written, static_cast<int>(c.text.size()));

  // The text reads back as the same endpoint.
  ipv6_t address;
  std::uint32_t scopeId = 0;
  std::uint16_t port = 0;
  // The length check alone would not show a text that is well formed but ambiguous, so scope and
  // port are read back along with the address.
  ASSERT_EQ(ParseIpv6(text.view(), &address, &scopeId, &port), sOk) << text.c_str();
  EXPECT_EQ(address, V6(c.groups));
  EXPECT_EQ(scopeId, c.scopeId);
  EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormatIpv6Writes,
    testing::Values(
        // The first run of zero groups is compressed, not the longest one.
        FormatCase{{1, 0, 0, 2, 0, 0, 0, 3}, 0, 0, "1::2:0:0:0:3"}, FormatCase{{1, 0, 0, 0, 0, 0, 0, 0}, 0, 0, "1::"},
        FormatCase{{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, "::1:0:0:0:0:0"}, FormatCase{{0, 0, 0, 0, 0, 0, 0, 1}, 0, 0, "::1"},
        FormatCase{{}, 0, 0, "::"}, FormatCase{{1, 0, 2, 0, 0, 3, 4, 5}, 0, 0, "1:0:2::3:4:5"},
        FormatCase{{0, 1, 2, 3, 4, 5, 6, 7}, 0, 0, "0:1:2:3:4:5:6:7"},
        FormatCase{{1, 2, 3, 4, 5, 6, 7, 0}, 0, 0, "1:2:3:4:5:6:7:0"},
        FormatCase{{1, 2, 3, 4, 5, 6, 0, 0}, 0, 0, "1:2:3:4:5:6::"},
        FormatCase{{0xFE80, 0, 0, 0, 0xABCD, 0, 0, 0x00F0}, 0, 0, "fe80::abcd:0:0:f0"},
        FormatCase{{0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
                   0,
                   0,
                   "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        // Dotted tails: mapped, compatible, the other mapped form and ISATAP.
        FormatCase{{0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}, 0, 0, "::ffff:1.2.3.4"},
        FormatCase{{0, 0, 0, 0, 0, 0, 0x0102, 0x0304}, 0, 0, "::1.2.3.4"},
        FormatCase{{0, 0, 0, 0, 0, 0, 1, 0}, 0, 0, "::0.1.0.0"},
        FormatCase{{0, 0, 0, 0, 0xffff, 0, 0x0102, 0x0304}, 0, 0, "::ffff:0:1.2.3.4"},
        FormatCase{{0xfe80, 0, 0, 0, 0, 0x5efe, 0x0a00, 0x0001}, 0, 0, "fe80::5efe:10.0.0.1"},
        FormatCase{{1, 2, 3, 4, 5, 0x5efe, 0, 0}, 0, 0, "1:2:3:4:5:5efe:0.0.0.0"},
        FormatCase{{0, 0, 0, 0, 0, 0, 0, 0xffff}, 0, 0, "::ffff"},  // below 0x10000: no dotted tail
        FormatCase{{0, 0, 0, 1, 0, 0xffff, 0x0102, 0x0304}, 0, 0, "::1:0:ffff:102:304"},
        // Scope and port.
        FormatCase{{0xfe80, 0, 0, 0, 0, 0, 0, 1}, 12, 0, "fe80::1%12"},
        FormatCase{{0xfe80, 0, 0, 0, 0, 0, 0, 1}, 12, 8080, "[fe80::1%12]:8080"}, FormatCase{{}, 0, 443, "[::]:443"},
        FormatCase{{0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0x5efe, 0xffff, 0xffff},
                   0xFFFFFFFF,
                   0xFFFF,
                   "[ffff:ffff:ffff:ffff:ffff:5efe:255.255.255.255%4294967295]:65535"}));

TEST(FormatIpv6, LongestFormFitsTheDocumentedMaximum) {
  types::string_t text;
  const ipv6_endpoint_t longest{V6({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0x5efe, 0xffff, 0xffff}), 0xFFFFFFFF,
                                0xFFFF};
  // The parts add up to 64: an opening bracket, six groups with their colons (30), the dotted tail
  // (15), the scope with its percent sign (11), the closing bracket and the port with its colon
  // (6). A change to the text form that makes it longer has to raise the constant as well.
  EXPECT_EQ(FormatIpv6Endpoint(longest, text), static_cast<int>(MaxIpv6TextLength));
}

TEST(FormatIpv6, RandomAddressesReadBackUnchanged) {
  // The fixed seed repeats the same addresses on every run, so a failure can be reproduced.
  std::mt19937_64 random(20240611);
  types::string_t text;
  for (int i = 0; i < 2000; ++i) {
    // Sparse groups give zero runs in every position.
    groups_t groups{};
    for (auto& group : groups) group = (random() % 3 == 0) ? static_cast<std::uint16_t>(random()) : 0;
    // Random groups would hardly ever hit this value, so every seventh round sets it to exercise
    // the dotted tail.
    if (i % 7 == 0) groups[5] = 0x5efe;
    // About a third of the endpoints get a scope and half get a port, so texts with and without
    // brackets both occur. Braces evaluate their elements from left to right, which keeps the
    // order of the random draws fixed.
    const ipv6_endpoint_t endpoint{V6(groups), static_cast<std::uint32_t>(random() % 3 == 0 ? random() : 0),
                                   static_cast<std::uint16_t>(random() % 2 == 0 ? random() : 0)};
    ASSERT_GT(FormatIpv6Endpoint(endpoint, text), 0);
    ipv6_endpoint_t read;
    ASSERT_EQ(ParseIpv6(text.view(), &read.address, &read.scopeId, &read.port), sOk) << text.c_str();
    ASSERT_EQ(read, endpoint) << text.c_str();
    // The same text must also pass the parser that picks the version itself, which keeps the
    // address and drops scope and port.
    ip_t address;
    ASSERT_EQ(ParseIpAddress(text.view(), &address), sOk) << text.c_str();
    ASSERT_EQ(address, ip_t(endpoint.address)) << text.c_str();
  }
}

// ---------------------------------------------------------------------------
// IPv4 formatting and the versioned formatters

TEST(FormatIpv4, WritesDottedDecimalWithPortOnlyWhenSet) {
  types::string_t text;
  EXPECT_EQ(FormatIpv4(kPrivate, text), 11);
  EXPECT_EQ(Text(text), "192.168.0.1");
  // Port 0 means that no port is set, so the text equals that of the bare address.
  EXPECT_EQ(FormatIpv4Endpoint(ipv4_endpoint_t{kPrivate, 0}, text), 11);
  EXPECT_EQ(Text(text), "192.168.0.1");
  // The longest IPv4 endpoint: 15 characters of address, a colon and five digits.
  EXPECT_EQ(FormatIpv4Endpoint(ipv4_endpoint_t{ipv4_t{0xFFFFFFFF}, 65535}, text), 21);
  EXPECT_EQ(Text(text), "255.255.255.255:65535");
  EXPECT_EQ(FormatIpv4Network(ipv4_network_t{ipv4_t::FromOctets(10, 0, 0, 0), 8}, text), 10);
  EXPECT_EQ(Text(text), "10.0.0.0/8");
}

TEST(FormatIpVersioned, WritesTheHeldFormEmptyForNoneAndFailsForUnknownVersions) {
  types::string_t text("keep");
  EXPECT_EQ(FormatIpAddress(ip_t(kPrivate), text), 11);
  EXPECT_EQ(Text(text), "192.168.0.1");
  EXPECT_EQ(FormatIpAddress(ip_t(V6({0, 0, 0, 0, 0, 0, 0, 1})), text), 3);
  EXPECT_EQ(Text(text), "::1");
  EXPECT_EQ(FormatIpEndpoint(ip_endpoint_t(ipv6_endpoint_t{V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), 3, 80}), text), 14);
  EXPECT_EQ(Text(text), "[fe80::1%3]:80");
  EXPECT_EQ(FormatIpNetwork(ip_network_t(ipv6_network_t{V6({0xfe80, 0, 0, 0, 0, 0, 0, 0}), 2, 64}), text), 11);
  EXPECT_EQ(Text(text), "fe80::%2/64");
  // A value without a version is no error: the string is emptied and the length is 0. Callers must
  // therefore test for a negative result, not for zero.
  EXPECT_EQ(FormatIpNetwork(ip_network_t(), text), 0);
  EXPECT_EQ(Text(text), "");

  text = "keep";
  ip_endpoint_t unknown;
  // No form belongs to version 5. The call has to return a negative result and keep the old text,
  // unlike the empty value above.
  unknown.version = 5;
  EXPECT_LT(FormatIpEndpoint(unknown, text), 0);
  EXPECT_EQ(Text(text), "keep");
}

// ---------------------------------------------------------------------------
// Endpoints and networks

TEST(ParseIpEndpoint, ChoosesTheVersionAndKeepsPortAndScope) {
  // One variable is reused for all four parses, so each result has to replace the version and
  // contents of the one before, down to the empty text that resets it to no version.
  ip_endpoint_t endpoint;
  ASSERT_EQ(ParseIpEndpoint("10.0.0.1", &endpoint), sOk);
  EXPECT_EQ(endpoint, ip_endpoint_t(ipv4_endpoint_t{ipv4_t::FromOctets(10, 0, 0, 1), 0}));
  ASSERT_EQ(ParseIpEndpoint("10.0.0.1:80", &endpoint), sOk);
  EXPECT_EQ(endpoint, ip_endpoint_t(ipv4_endpoint_t{ipv4_t::FromOctets(10, 0, 0, 1), 80}));
  ASSERT_EQ(ParseIpEndpoint("[fe80::1%12]:8080", &endpoint), sOk);
  EXPECT_EQ(endpoint, ip_endpoint_t(ipv6_endpoint_t{V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), 12, 8080}));
  ASSERT_EQ(ParseIpEndpoint("", &endpoint), sOk);
  EXPECT_EQ(endpoint.version, IpVersionNone);

  // A colon without digits, a port one above the limit, a prefix length on an endpoint, a closing
  // bracket without an opening one and a port that is not a number.
  for (const std::string_view bad : {"10.0.0.1:", "10.0.0.1:65536", "10.0.0.1/8", "fe80::1]:80", "[fe80::1]:x"}) {
    ip_endpoint_t untouched(ipv4_endpoint_t{ipv4_t{9}, 9});
    EXPECT_EQ(ParseIpEndpoint(bad, &untouched), eUnspecified) << bad;
    EXPECT_EQ(untouched, ip_endpoint_t(ipv4_endpoint_t{ipv4_t{9}, 9})) << bad;
  }
}

struct NetworkCase {
  std::string_view text;
  bool accepted;
  // Refused cases leave this empty, as the test then compares with the marker value instead.
  ip_network_t expected;
};

class ParseIpNetworkReads : public testing::TestWithParam<NetworkCase> {};

TEST_P(ParseIpNetworkReads, Text) {
  const NetworkCase& c = GetParam();
  // The marker is a valid network that no case in the table expects, so an accepted text must
  // overwrite it and a refused one must not.
  const ip_network_t before(ipv4_network_t{ipv4_t{9}, 9});
  ip_network_t network = before;
  const result_t result = ParseIpNetwork(c.text, &network);
  if (c.accepted) {
    ASSERT_EQ(result, sOk) << c.text;
    EXPECT_EQ(network, c.expected) << c.text;
  } else {
    EXPECT_EQ(result, eUnspecified) << c.text;
    EXPECT_EQ(network, before) << c.text;
  }
}

const ipv6_t kLinkLocal = V6({0xfe80, 0, 0, 0, 0, 0, 0, 0});

INSTANTIATE_TEST_SUITE_P(
    PrefixLengths, ParseIpNetworkReads,
    testing::Values(NetworkCase{"10.0.0.0/32", true, ip_network_t(ipv4_network_t{ipv4_t::FromOctets(10, 0, 0, 0), 32})},
                    NetworkCase{"10.0.0.0/0", true, ip_network_t(ipv4_network_t{ipv4_t::FromOctets(10, 0, 0, 0), 0})},
                    NetworkCase{"012.0.0.0/08", true, ip_network_t(ipv4_network_t{ipv4_t::FromOctets(10, 0, 0, 0), 8})},
                    NetworkCase{"10.0.0.0/33", false, {}}, NetworkCase{"10.0.0.0/256", false, {}},
                    NetworkCase{"10.0.0.0", false, {}}, NetworkCase{"10.0.0.0/", false, {}},
                    NetworkCase{"10.0.0.0/8/8", false, {}}, NetworkCase{"10.0.0.0:80/8", false, {}},
                    NetworkCase{"10.0.0.0/99999999999999999999", false, {}},
                    NetworkCase{"fe80::/64", true, ip_network_t(ipv6_network_t{kLinkLocal, 0, 64})},
                    NetworkCase{"fe80::%7/128", true, ip_network_t(ipv6_network_t{kLinkLocal, 7, 128})},
                    NetworkCase{"::ffff:10.0.0.0/104", true,
                                ip_network_t(ipv6_network_t{V6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0}), 0, 104})},
                    NetworkCase{"fe80::/129", false, {}}, NetworkCase{"fe80::", false, {}},
                    NetworkCase{"[fe80::]/64", false, {}}, NetworkCase{"[fe80::]:80/64", false, {}},
                    NetworkCase{"", true, ip_network_t()}));

TEST(FormatIpNetwork, TextsReadBackAsTheSameNetwork) {
  // The third network combines a dotted tail, a scope and a length: its last groups 1 and 2 are
  // the octets 0.1.0.2. The last one has no version and goes through the empty text.
  const ip_network_t networks[] = {ip_network_t(ipv4_network_t{ipv4_t::FromOctets(192, 168, 0, 0), 16}),
                                   ip_network_t(ipv6_network_t{kLinkLocal, 0, 10}),
                                   ip_network_t(ipv6_network_t{V6({0, 0, 0, 0, 0, 0xffff, 1, 2}), 42, 128}),
                                   ip_network_t()};
  types::string_t text;
  for (const ip_network_t& network : networks) {
    // Zero is a valid length here, because the network without a version writes an empty text.
    ASSERT_GE(FormatIpNetwork(network, text), 0);
    // Starting from another network proves that parsing the empty text really resets the value.
    ip_network_t read(ipv4_network_t{ipv4_t{9}, 9});
    ASSERT_EQ(ParseIpNetwork(text.view(), &read), sOk) << text.c_str();
    EXPECT_EQ(read, network) << text.c_str();
  }
}

}  // namespace
}  // namespace uvo::network
