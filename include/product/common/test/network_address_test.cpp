// Address, mask and port-list texts: what parses, to which value, and how it formats back; the
// formatter's buffer handling; the zone text of a restored address; the port-list codes.
#include <product/common/network_address.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace product::test {
namespace {

using NetworkAddressTest = SettingsRowsTest;

std::string Formatted(const cIP& address) {
  char text[96];
  address.ToString(text, sizeof text);
  return text;
}

std::string Formatted(const cIpMask& mask) {
  // 96 bytes suffice for the longest text: 45 characters of address, a percent sign, a
  // 15-character zone, a slash with three digits and the terminator make 66.
  char text[96];
  mask.ToString(text, sizeof text);
  return text;
}

std::string Narrow(const cWString& text) {
  std::string narrow;
  EXPECT_GE(text.ToUtf8String(narrow), 0);
  return narrow;
}

TEST_F(NetworkAddressTest, IPv4Texts) {
  struct Case {
    const char* text;
    bool parses;
    tDWORD value;
  };
  const Case cases[] = {
      {"10.0.0.1", true, 0x0A000001},  {"0x0A.0.0.01", true, 0x0A000001}, {"167772161", true, 0x0A000001},
      {"0", true, 0},                  {"0XfF.0.0.010", true, 0xFF000008}, {"4294967295", true, 0xFFFFFFFF},
      {"1.2.3", false, 0},             {"256.1.1.1", false, 0},           {"1.2.3.4.5", false, 0},
      {"1..2.3", false, 0},            {"1.2.3.", false, 0},              {"", false, 0},
      {"0x", false, 0},                {"08", false, 0},                  {"4294967296", false, 0},
      {"1.2.3.4 ", false, 0},          {"a.b.c.d", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cIP address;
    EXPECT_EQ(address.FromString(c.text), c.parses);
    if (!c.parses) continue;
    EXPECT_EQ(address.Version, 4);
    EXPECT_EQ(address.IPv4, c.value);
  }
}

TEST_F(NetworkAddressTest, IPv6TextsParseAndFormat) {
  struct Case {
    const char* text;
    const char* formatted;  // null: the text fails
    std::array<std::uint16_t, 8> groups;
  };
  const Case cases[] = {
      {"::", "::", {}},
      {"fe80::1", "fe80::1", {0xFE80, 0, 0, 0, 0, 0, 0, 1}},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", {0x2001, 0xDB8, 0, 0, 1, 0, 0, 1}},
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7", {1, 0, 2, 3, 4, 5, 6, 7}},
      {"1:2:3:4:5:6:0:0", "1:2:3:4:5:6::", {1, 2, 3, 4, 5, 6, 0, 0}},
      {"ABCD::", "abcd::", {0xABCD, 0, 0, 0, 0, 0, 0, 0}},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4", {0, 0, 0, 0, 0, 0xFFFF, 0x0102, 0x0304}},
      {"::ffff:0:0", "::ffff:0.0.0.0", {0, 0, 0, 0, 0, 0xFFFF, 0, 0}},
      {"::0.0.1.2", "::102", {0, 0, 0, 0, 0, 0, 0, 0x0102}},
      {"::1.2.3.4", "::1.2.3.4", {0, 0, 0, 0, 0, 0, 0x0102, 0x0304}},
      {"1:2:3:4:0:5efe:10.0.0.1", "1:2:3:4:0:5efe:10.0.0.1", {1, 2, 3, 4, 0, 0x5EFE, 0x0A00, 0x0001}},
      {"1:2:3:4:5:6:7.8.9.10", "1:2:3:4:5:6:708:90a", {1, 2, 3, 4, 5, 6, 0x0708, 0x090A}},
      {"1:2:3:4:5:6:7:8:9", nullptr, {}},
      {"1::2::3", nullptr, {}},
      {":1::2", nullptr, {}},
      {"1:2:3:4:5:6:7", nullptr, {}},
      {"1:2:3:4:5:6:7::8", nullptr, {}},
      {"1::2:", nullptr, {}},
      {"12345::", nullptr, {}},
      {"::1.2.3", nullptr, {}},
      {"::1.2.3.256", nullptr, {}},
      {"::1a.2.3.4", nullptr, {}},
      {"::1.2.3.4:5", nullptr, {}},
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr, {}},
      {"fe80::1%", nullptr, {}},
      {"g::", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cIP address;
    ASSERT_EQ(address.FromString(c.text), c.formatted != nullptr);
    if (c.formatted == nullptr) {
      EXPECT_EQ(address.Version, 0);
      continue;
    }
    EXPECT_EQ(address.Version, 6);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(address.IPv6.TextGroup(i), c.groups[i]) << i;
    EXPECT_EQ(Formatted(address), c.formatted);
  }
}

// The shown text form by groups 7 to 0, through the plain formatter and a stand-alone cIPv6.
TEST_F(NetworkAddressTest, ShownIPv6TextForms) {
  struct Case {
    std::array<std::uint16_t, 8> groups;  // 7 down to 0
    const char* text;
  };
  // The longest zero run wins over an earlier one: in 1,0,0,1,0,0,0,1 the run of three becomes the
  // double colon and the run of two is written out.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{1, 0, 0, 1, 0, 0, 0, 1}, "1:0:0:1::1"},
      {{0, 0, 0, 0, 0, 0xFFFF, 0xC000, 0x0201}, "::ffff:192.0.2.1"},
      {{0, 0, 0, 0, 0, 0, 0xC000, 0x0201}, "::192.0.2.1"},
      {{0, 0, 0, 0, 0, 0, 0, 5}, "::5"},
      // Of two equal zero runs the first is compressed; a single zero group never is.
      {{1, 0, 0, 2, 3, 0, 0, 4}, "1::2:3:0:0:4"},
      {{1, 0, 2, 3, 4, 5, 6, 7}, "1:0:2:3:4:5:6:7"},
  };
  for (const Case& c : cases) {
    cIPv6 address;
    for (unsigned position = 0; position < 8; ++position) address.SetTextGroup(position, c.groups[position]);
    std::uint8_t bytes[16];
    std::copy(address.Address.begin(), address.Address.end(), bytes);
    char text[64];
    EXPECT_EQ(FormatIPv6Text(bytes, text, sizeof text), std::string(c.text).size() + 1) << c.text;
    EXPECT_STREQ(text, c.text);
    char own[64];
    EXPECT_EQ(address.ToString(own, sizeof own), std::string(c.text).size() + 1);
    EXPECT_STREQ(own, c.text);
  }

  // A zone text follows "%".
  cIPv6 scoped;
  scoped.SetTextGroup(0, 0xFE80);
  scoped.SetTextGroup(7, 1);
  // Only the text is set, not the index: the formatter writes the zone from ZoneText.
  ASSERT_GE(scoped.ZoneText.AssignNarrow("eth0"), 0);
  char text[64];
  EXPECT_EQ(scoped.ToString(text, sizeof text), sizeof "fe80::1%eth0");
  EXPECT_STREQ(text, "fe80::1%eth0");
}

TEST_F(NetworkAddressTest, ShownTextBuffers) {
  // Bytes are never padded.
  char text[16];
  EXPECT_EQ(FormatIPv4Text(0x0A000001, text, sizeof text), sizeof "10.0.0.1");
  EXPECT_STREQ(text, "10.0.0.1");
  EXPECT_EQ(FormatIPv4Text(0, text, sizeof text), sizeof "0.0.0.0");
  EXPECT_STREQ(text, "0.0.0.0");
  // A null buffer answers the full count; one a character short gets a terminated prefix.
  EXPECT_EQ(FormatIPv4Text(0x0A000001, nullptr, 0), sizeof "10.0.0.1");
  // Eight bytes for a text that needs nine: seven characters and the terminator fit, so the last
  // digit is lost while the answer still says nine.
  char shorter[sizeof "10.0.0.1" - 1];
  EXPECT_EQ(FormatIPv4Text(0x0A000001, shorter, sizeof shorter), sizeof "10.0.0.1");
  EXPECT_STREQ(shorter, "10.0.0.");
  // Version 0 writes "" and answers 0.
  cIP none;
  char empty[4] = "x";
  EXPECT_EQ(none.ToString(empty, sizeof empty), 0u);
  EXPECT_STREQ(empty, "");
}

TEST_F(NetworkAddressTest, MemoryOrderOfTheAddressBytes) {
  cIP address;
  ASSERT_TRUE(address.FromString("102:304:506:708:90a:b0c:d0e:f10"));
  // The bytes are stored back to front: the last byte of the text, 0x10, comes at index 0 and the
  // first, 0x01, at index 15. An IPv4 tail therefore sits in bytes 3 down to 0, as checked below.
  const std::array<std::uint8_t, 16> expected = {0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09,
                                                 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(address.IPv6.Address, expected);
  ASSERT_TRUE(address.FromString("::ffff:192.168.1.2"));
  EXPECT_EQ((std::array<std::uint8_t, 4>{address.IPv6.Address[3], address.IPv6.Address[2], address.IPv6.Address[1],
                                         address.IPv6.Address[0]}),
            (std::array<std::uint8_t, 4>{192, 168, 1, 2}));
}

TEST_F(NetworkAddressTest, Zones) {
  const std::string fifteen(15, 'z');
  // A zone may have 15 characters; the sixteenth makes the whole text fail.
  const std::pair<std::string, bool> cases[] = {
      {"fe80::1%12", true}, {"fe80::1%" + fifteen, true}, {"fe80::1%" + fifteen + "z", false}, {"::1.2.3.4%eth0", true}};
  for (const auto& [text, parses] : cases) {
    SCOPED_TRACE(text);
    cIP address;
    // Set beforehand to show that parsing fills the zone's text only and leaves the index alone.
    address.IPv6.ZoneIndex = 7;
    ASSERT_EQ(address.FromString(text.c_str()), parses);
    if (!parses) continue;
    EXPECT_EQ("%" + Narrow(address.IPv6.ZoneText), text.substr(text.find('%')));
    EXPECT_EQ(address.IPv6.ZoneIndex, 7u);
    EXPECT_EQ(Formatted(address), text);
  }
}

TEST_F(NetworkAddressTest, RestoredAddressTakesItsZoneTextFromItsIndex) {
  cIP address;
  ASSERT_TRUE(address.FromString("fe80::1%eth0"));
  // Text and index disagree on purpose. After the round trip the text is 12, so it is derived from
  // the index and eth0 is gone.
  address.IPv6.ZoneIndex = 12;
  cSerializable* const restored = Restored(address);
  ASSERT_NE(restored, nullptr);
  // Checked before the cast below, which would not notice another type.
  ASSERT_TRUE(restored->IsBasedOn(cIP::kSerId));
  const cIP& back = *static_cast<const cIP*>(restored);
  EXPECT_EQ(Narrow(back.IPv6.ZoneText), "12");
  EXPECT_EQ(Formatted(back), "fe80::1%12");
  g_QuindleRoot->DestroySerializable(restored);
}

TEST_F(NetworkAddressTest, MaskTexts) {
  struct Case {
    const char* text;
    bool parses;
    std::uint8_t version;
    std::uint8_t prefix;
    const char* formatted;
  };
  // Without a slash the prefix covers the whole address, 32 or 128 bits, and a zone stands before
  // the slash. The prefix takes digits only, with no sign, and 99999999999 must fail rather than
  // wrap to a small number. A refused text leaves the new mask with version 0 and prefix 0, which
  // formats as an empty text.
  const Case cases[] = {
      {"10.0.0.0/8", true, 4, 8, "10.0.0.0/8"},   {"10.0.0.1", true, 4, 32, "10.0.0.1/32"},
      {"fe80::/64", true, 6, 64, "fe80::/64"},     {"fe80::1", true, 6, 128, "fe80::1/128"},
      {"::/0", true, 6, 0, "::/0"},                {"fe80::1%3/10", true, 6, 10, "fe80::1%3/10"},
      {"10.0.0.0/33", false, 0, 0, ""},            {"fe80::/129", false, 0, 0, ""},
      {"10.0.0.0/", false, 0, 0, ""},              {"10.0.0.0/8a", false, 0, 0, ""},
      {"10.0.0.0/+8", false, 0, 0, ""},            {"/8", false, 0, 0, ""},
      {"10.0.0.0/8/8", false, 0, 0, ""},           {"10.0.0.0/99999999999", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cIpMask mask;
    ASSERT_EQ(mask.FromString(c.text), c.parses);
    EXPECT_EQ(mask.Version, c.version);
    EXPECT_EQ(mask.Prefix, c.prefix);
    EXPECT_EQ(Formatted(mask), c.formatted);
  }
}

TEST_F(NetworkAddressTest, FailedMaskParseLeavesTheMask) {
  cIpMask mask;
  ASSERT_TRUE(mask.FromString("192.168.1.0/24"));
  // In the first and third text the address is good and only the prefix is bad, so nothing may be
  // stored until both parts have passed. The cast gives the null the type of the other elements,
  // which the braced list needs.
  for (const char* text : {"10.0.0.0/33", "x/8", "10.0.0.0/", static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(mask.FromString(text));
    EXPECT_EQ(Formatted(mask), "192.168.1.0/24");
  }
}

TEST_F(NetworkAddressTest, NullAndVersionlessTexts) {
  cIP address;
  EXPECT_FALSE(address.FromString(nullptr));
  char text[8] = "xxxxxxx";
  EXPECT_EQ(address.ToString(text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  const cIpMask mask;
  EXPECT_EQ(mask.ToString(text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(cIP(0x0A000001).Version, 4);
}

// Callers read the buffer as a string: a short one is still terminated, and the answer is the size
// the whole text needs.
TEST_F(NetworkAddressTest, ShortBuffersAreTerminated) {
  const cIP address(0x0A000001);
  cIpMask mask;
  ASSERT_TRUE(mask.FromString("10.0.0.1/24"));
  struct Case {
    std::size_t size;
    std::size_t ipAnswer;
    const char* ipText;
    std::size_t maskAnswer;
    const char* maskText;
  };
  const Case cases[] = {
      {5, 9, "10.0", 12, "10.0"},
      {9, 9, "10.0.0.1", 12, "10.0.0.1"},
      {11, 9, "10.0.0.1", 12, "10.0.0.1"},
      {12, 9, "10.0.0.1", 12, "10.0.0.1/24"},
      {1, 9, "", 12, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The extra byte past the stated size must keep its x, which shows that the formatter stays
    // within the size.
    std::vector<char> buffer(c.size + 1, 'x');
    EXPECT_EQ(address.ToString(buffer.data(), c.size), c.ipAnswer);
    EXPECT_STREQ(buffer.data(), c.ipText);
    EXPECT_EQ(buffer[c.size], 'x');
    std::fill(buffer.begin(), buffer.end(), 'x');
    EXPECT_EQ(mask.ToString(buffer.data(), c.size), c.maskAnswer);
    EXPECT_STREQ(buffer.data(), c.maskText);
    EXPECT_EQ(buffer[c.size], 'x');
  }
  EXPECT_EQ(address.ToString(nullptr, 0), 9u);
}

TEST_F(NetworkAddressTest, MaskAssignedFromAnAddressKeepsItsPrefix) {
  cIpMask mask;
  ASSERT_TRUE(mask.FromString("10.0.0.0/8"));
  cIP address;
  ASSERT_TRUE(address.FromString("fe80::1%4"));
  // Takes over the version, address and zone, while the prefix, which an address doesn't have,
  // stays at 8 although the family changed from IPv4 to IPv6.
  ASSERT_EQ(mask.Assign(&address, false, false), quindle::kOk);
  EXPECT_EQ(Formatted(mask), "fe80::1%4/8");
}

using Ports = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

Ports PortsOf(const cFwPortList& list) {
  Ports ports;
  for (const cFwPort& port : list) ports.emplace_back(port.First, port.Last);
  return ports;
}

TEST_F(NetworkAddressTest, PortLists) {
  struct Case {
    const char* text;
    tDWORD code;
    Ports ports;  // what the list keeps
  };
  // Ranges include both ends, so 80-90 and 90-95 overlap at 90 while 91-95 does not. Overlap is
  // only reported: the entries are all kept, in text order. An open 80- is the single port 80, one
  // trailing comma is allowed, and an empty text is a valid empty list. Ports run from 1 to 65535.
  // An error after good entries keeps those and has its own code.
  const Case cases[] = {
      {"80,8080-8090", kPortListValid, {{80, 80}, {8080, 8090}}},
      {" 80 ,\t8080 - 8090 ", kPortListValid, {{80, 80}, {8080, 8090}}},
      {"80,", kPortListValid, {{80, 80}}},
      {"80-", kPortListValid, {{80, 80}}},
      {"", kPortListValid, {}},
      {"65535", kPortListValid, {{65535, 65535}}},
      {"80-90,85", kPortListOverlapping, {{80, 90}, {85, 85}}},
      {"85,80-90", kPortListOverlapping, {{85, 85}, {80, 90}}},
      {"80-90,90-95", kPortListOverlapping, {{80, 90}, {90, 95}}},
      {"80-90,91-95", kPortListValid, {{80, 90}, {91, 95}}},
      {"0", kPortListInvalid, {}},
      {"65536", kPortListInvalid, {}},
      {"90-80", kPortListInvalid, {}},
      {",,", kPortListInvalid, {}},
      {"80 443", kPortListInvalid, {}},
      {"80-90 95", kPortListInvalid, {}},
      {"80--90", kPortListInvalid, {}},
      {"80-90-95", kPortListInvalid, {}},
      {"http", kPortListInvalid, {}},
      {"21,22,,23", kPortListInvalidAfterSome, {{21, 21}, {22, 22}}},
      {"21,90-80", kPortListInvalidAfterSome, {{21, 21}}},
      {"21,x", kPortListInvalidAfterSome, {{21, 21}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cFwPortList list;
    // An entry put in beforehand must be gone from the result: parsing replaces the list. The
    // second call, over the list the first one filled, checks the same.
    list.AddCopy(cFwPort());
    EXPECT_EQ(ParsePortList(c.text, list), c.code == kPortListValid || c.code == kPortListOverlapping);
    EXPECT_EQ(PortsOf(list), c.ports);
    EXPECT_EQ(CheckPortList(c.text, list), c.code);
    EXPECT_EQ(PortsOf(list), c.ports);
  }
}

TEST_F(NetworkAddressTest, AppendedAddressEntry) {
  cFwAddress filled;
  // The first entry has a host so that the appended one would show it if anything were carried
  // over.
  filled.Host = "host";
  cFwAddressList list;
  ASSERT_NE(list.AddCopy(filled), nullptr);
  cIP address;
  ASSERT_TRUE(address.FromString("fe80::2"));
  ASSERT_EQ(AppendAddress(list, address), quindle::kOk);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_TRUE(list[1].Host.IsEmpty());
  EXPECT_EQ(list[1].Addresses.Count(), 0u);
  // The address has no prefix, so the new mask keeps 0, not 128 as the same text would give when
  // parsed.
  EXPECT_EQ(Formatted(list[1].Mask), "fe80::2/0");
}

// A restored address's zone text is its index in decimal: the sources here hold it so already.
TEST_F(NetworkAddressTest, RowsRoundTripThroughTheRoot) {
  cIpMask mask;
  ASSERT_TRUE(mask.FromString("fe80::1%3/64"));
  mask.IPv6.ZoneIndex = 3;
  cFwAddress address;
  address.Host = "example";
  ASSERT_TRUE(address.Mask.FromString("10.1.0.0/16"));
  // The index is 0 here, so a restored zone text reads 0; left empty, the source would differ from
  // its copy.
  address.Mask.IPv6.ZoneText = "0";
  cIP* const resolved = address.Addresses.Add();
  ASSERT_NE(resolved, nullptr);
  ASSERT_TRUE(resolved->FromString("10.1.2.3"));
  resolved->IPv6.ZoneText = "0";
  cFwPort port;
  port.First = 80;
  port.Last = 90;
  // The list's type is spelled out because the three pointers have different types, from which no
  // common one is deduced.
  for (const cSerializable* object : std::initializer_list<const cSerializable*>{&mask, &address, &port}) {
    ExpectRoundTrip(*object);
  }
}

}  // namespace
}  // namespace product::test
