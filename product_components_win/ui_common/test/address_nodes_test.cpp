// Address operators over settings objects held in script values: what each reads and writes, the
// arguments that stop it, and that every object reference it takes is given back.
#include <ui_common/address_nodes.h>

#include <product/common/network_address.h>
#include <product/common/network_service.h>
#include <product/common/script_node_records.h>
#include <product/common/ser_obj.h>

#include "script_node_fixture.h"

#include <cstdint>
#include <string>

namespace product::ui {
namespace {

// The parser alone is looser than the other two checks, so the columns differ. It needs six groups
// split by colons, but reads a "g" as 0, keeps just the first two digits of "fff" (0xFF) and
// passes over a trailing newline. The expression refuses all three texts. The address of all ones
// matches the expression in any letter case and still isn't valid, while one bit less, ending in
// fe, is.
TEST(MacText, ChecksParsesAndFormats) {
  struct Case {
    std::string_view text;
    bool matches;
    bool valid;
    bool parses;  // ParseMacText alone
    std::uint64_t address;
  };
  const Case cases[] = {
      {"a:b:c:d:e:f", true, true, true, 0x0A0B0C0D0E0Full},
      {"00:1A:2b:3C:4d:5E", true, true, true, 0x001A2B3C4D5Eull},
      {"ff:ff:ff:ff:ff:ff", true, false, true, 0xFFFFFFFFFFFFull},
      {"FF:fF:ff:FF:ff:Ff", true, false, true, 0xFFFFFFFFFFFFull},
      {"ff:ff:ff:ff:ff:fe", true, true, true, 0xFFFFFFFFFFFEull},
      {"a:b:c:d:e", false, false, false, 0},
      {"a:b:c:d:e:f:0", false, false, false, 0},
      {"a:b:c:d:e:fff", false, false, true, 0x0A0B0C0D0EFFull},
      {"a-b-c-d-e-f", false, false, false, 0},
      {"g:b:c:d:e:f", false, false, true, 0x000B0C0D0E0Full},
      {"a:b:c:d:e:f\n", false, false, true, 0x0A0B0C0D0E0Full},
      {"", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(MatchMacExpression(c.text), c.matches);
    EXPECT_EQ(IsValidMacText(c.text), c.valid);
    // A marker value, set anew for each case: a refused parse must leave the caller's variable
    // alone. After "a:b:c:d:e" it still has to read 0x1122334455667788, not 0 and not a partly
    // read address.
    std::uint64_t address = 0x1122334455667788ull;
    EXPECT_EQ(ParseMacText(c.text, address), c.parses);
    EXPECT_EQ(address, c.parses ? c.address : 0x1122334455667788ull);
  }
  // Each byte becomes two lower-case digits, highest byte first, so a text parsed from
  // "a:b:c:d:e:f" comes back padded as "0a:0b:0c:0d:0e:0f" and not as it was written.
  EXPECT_EQ(FormatMacText(0x0A0B0C0D0E0Full), "0a:0b:0c:0d:0e:0f");
  EXPECT_EQ(FormatMacText(0xFFFF001A2B3C4D5Eull), "00:1a:2b:3c:4d:5e") << "bytes 6 and 7 are not written";
  EXPECT_EQ(FormatMacText(0), "00:00:00:00:00:00");
}

// Runs one operator at a time over argument values and hands back its result. A null pointer among
// the values stands for a missing argument, which is a different case from a value that is present
// but empty.
class AddressNodesTest : public test::ScriptNodeFixture {
 protected:
  // The node's answer over the argument values (null: missing).
  template <class Node, class... Values>
  cNodeValue RunWith(bool execute, Values... values) {
    // Declared before the node, so the argument array outlives the operator that was given a
    // pointer into it.
    auto args = MakeArgs<sizeof...(Values)>({values...});
    Node node(args.nodes.data());
    // The result starts as a text, so a test can tell an operator that cleared it (kEmpty) from
    // one that stopped without touching it (still "before").
    cNodeValue result("before");
    node.Exec(result, nullptr, execute);
    return result;
  }
  template <class Node, class... Values>
  cNodeValue Run(Values... values) {
    return RunWith<Node>(true, values...);
  }

  // A held object, with the one reference the holder owns checked again at the end of the test.
  template <class T>
  T& Make(cSerObj<T>& cell) {
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and can't stand in a
    // function that returns a reference.
    EXPECT_EQ(cell.Create(), quindle::kOk);
    return *cell;
  }
};

TEST_F(AddressNodesTest, IpHash) {
  cSerObj<cIP> v4, v6Equal, v6, empty;
  Make(v4).Version = 4;
  v4->IPv4 = 0xC0A80001;
  Make(v6Equal).Version = 6;
  Make(v6).Version = 6;
  Make(empty);
  // In v6Equal byte i equals byte i + 8, so folding the halves together by XOR gives 0. In v6 the
  // first half is 01 to 08, which reads as 0x0807060504030201 with the lowest byte first.
  for (std::size_t i = 0; i < 8; ++i) {
    v6Equal->IPv6.Address[i] = v6Equal->IPv6.Address[i + 8] = static_cast<std::uint8_t>(0x10 + i);
    v6->IPv6.Address[i] = static_cast<std::uint8_t>(i + 1);
  }
  // The second half of v6 is then 0xFF alone. The expected hash is 0x0807060504030201 ^ 0xFF =
  // 0x08070605040302FE, which also shows that the halves are read in the same byte order.
  v6->IPv6.Address[8] = 0xFF;
  cSerObj<cMacAddress> other;
  Make(other);

  struct Case {
    const char* what;
    cSerializable* object;
    bool execute;
    bool empty;
    std::int64_t number;
  };
  // An address without a version is still an address and hashes to the integer 0. An object of
  // another class, or a run without the execute flag, leaves an empty result instead. Both read as
  // 0 through ToInt64, so the kind has to be checked as well.
  const Case cases[] = {
      {"IPv4", v4.Get(), true, false, 0xC0A80001},
      {"IPv6 with equal halves", v6Equal.Get(), true, false, 0},
      {"IPv6", v6.Get(), true, false, 0x0807060504030201 ^ 0xFF},
      {"no version", empty.Get(), true, false, 0},
      {"another class", other.Get(), true, true, 0},
      {"no execute flag", v4.Get(), false, true, 0},
  };
  for (const Case& c : cases) {
    const cNodeValue object = Object(c.object);
    const cNodeValue result = RunWith<cNodeIpHash>(c.execute, &object);
    EXPECT_EQ(result.GetKind(), c.empty ? cNodeValue::kEmpty : cNodeValue::kInteger) << c.what;
    EXPECT_EQ(result.ToInt64(), c.number) << c.what;
    // One reference belongs to the cSerObj and one to the script value above, which lives for this
    // pass only. A node that kept its own would make it 3.
    EXPECT_EQ(c.object->references, 2u) << c.what << ": the node's reference given back";
  }
  EXPECT_EQ(Run<cNodeIpHash>(nullptr).GetKind(), cNodeValue::kEmpty);
  const cNodeValue text = Text("10.0.0.1");
  EXPECT_EQ(Run<cNodeIpHash>(&text).GetKind(), cNodeValue::kEmpty);
}

TEST_F(AddressNodesTest, ParseIp) {
  cSerObj<cIP> address;
  Make(address);
  const cNodeValue object = Object(address.Get());
  const cNodeValue v4 = Text("10.0.0.1"), v6 = Text("fe80::1%eth0"), bad = Text("10.0.0.300"), number = Number(1);

  cNodeValue result = Run<cNodeParseIp>(&object, &v4);
  EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
  EXPECT_TRUE(result.ToBool());
  EXPECT_EQ(address->Version, 4);
  EXPECT_EQ(address->IPv4, 0x0A000001u);

  // The same object now changes from version 4 to 6, and the text after the percent sign goes into
  // the zone.
  EXPECT_TRUE(Run<cNodeParseIp>(&object, &v6).ToBool());
  EXPECT_EQ(address->Version, 6);
  EXPECT_EQ(address->IPv6.ZoneText.ToStdString(), u"eth0");

  // A text that can't be parsed (300 doesn't fit a byte) and a value that is no text both answer
  // the integer 0. The version stays 6 from the parse before, so the order of these steps matters.
  for (const cNodeValue* refused : {&bad, &number}) {
    result = Run<cNodeParseIp>(&object, refused);
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
    EXPECT_FALSE(result.ToBool());
    EXPECT_EQ(address->Version, 6) << "the address as it was";
  }
  // A missing text, a first argument that is no address and a run without the execute flag clear
  // the result, unlike a failed parse, which answers 0.
  EXPECT_EQ(Run<cNodeParseIp>(&object, nullptr).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeParseIp>(&v4, &v4).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(RunWith<cNodeParseIp>(false, &object, &v4).GetKind(), cNodeValue::kEmpty);
  // The last call had a good IPv4 text; had it been run in spite of the flag, the version would
  // now be 4.
  EXPECT_EQ(address->Version, 6);
  EXPECT_EQ(address->references, 2u);
}

TEST_F(AddressNodesTest, ParseMacAddr) {
  cSerObj<cMacAddressPair> pair;
  Make(pair);
  const cNodeValue object = Object(pair.Get());
  const cNodeValue first = Number(0), second = Number(1), third = Number(2), textIndex = Text("1");
  const cNodeValue mac = Text("a:b:c:d:e:f"), broadcast = Text("FF:FF:FF:FF:FF:FF"), five = Text("a:b:c:d:e"),
                   notText = Number(0x0A0B0C0D0E0F);
  // The cases share one pair and run in order, so the two field columns hold the state built up so
  // far, not the effect of one row.
  struct Case {
    const char* what;
    const cNodeValue* index;
    const cNodeValue* text;
    cNodeValue::Kind kind;
    std::int64_t answer;  // the result's number: the last value evaluated on a stop
    std::uint64_t firstField;
    std::uint64_t secondField;
  };
  // Row one writes the second field and row two the first; from there on nothing may change. The
  // two index rows use a text of five groups, which would answer 0 if it were reached. The answers
  // 2 and 1 are the index itself, left in the result by the stop. The broadcast text parses but
  // isn't valid, so it answers 0 and writes nothing.
  const Case cases[] = {
      {"field 1", &second, &mac, cNodeValue::kInteger, 1, 0, 0x0A0B0C0D0E0F},
      {"field 0", &first, &mac, cNodeValue::kInteger, 1, 0x0A0B0C0D0E0F, 0x0A0B0C0D0E0F},
      {"index 2 stops", &third, &five, cNodeValue::kInteger, 2, 0x0A0B0C0D0E0F, 0x0A0B0C0D0E0F},
      {"index as text stops", &textIndex, &five, cNodeValue::kText, 1, 0x0A0B0C0D0E0F, 0x0A0B0C0D0E0F},
      {"broadcast in capitals", &first, &broadcast, cNodeValue::kInteger, 0, 0x0A0B0C0D0E0F, 0x0A0B0C0D0E0F},
      {"five groups", &first, &five, cNodeValue::kInteger, 0, 0x0A0B0C0D0E0F, 0x0A0B0C0D0E0F},
      {"a number for the text", &first, &notText, cNodeValue::kInteger, 0, 0x0A0B0C0D0E0F, 0x0A0B0C0D0E0F},
  };
  for (const Case& c : cases) {
    const cNodeValue result = Run<cNodeParseMacAddr>(&object, c.index, c.text);
    EXPECT_EQ(result.GetKind(), c.kind) << c.what;
    EXPECT_EQ(result.ToInt64(), c.answer) << c.what;
    EXPECT_EQ(pair->First, c.firstField) << c.what;
    EXPECT_EQ(pair->Second, c.secondField) << c.what;
  }
  // A first argument of another kind stops with it in the result; a missing argument before any.
  EXPECT_STREQ(Run<cNodeParseMacAddr>(&mac, &first, &mac).GetText(), "a:b:c:d:e:f");
  EXPECT_STREQ(Run<cNodeParseMacAddr>(&object, &first, nullptr).GetText(), "before");
  EXPECT_EQ(pair->references, 2u);
}

TEST_F(AddressNodesTest, MacAsText) {
  cSerObj<cMacAddress> address;
  Make(address);
  // Eight bytes, more than an ordinary address has, so that the count decides how many are shown.
  const std::uint8_t bytes[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
  std::copy(std::begin(bytes), std::end(bytes), address->Address.begin());
  const cNodeValue object = Object(address.Get());
  struct Case {
    std::uint8_t count;
    const char* text;
  };
  // The count picks the leading bytes, and 10 is cut to the eight there are. This text has dashes
  // and capitals, where FormatMacText writes colons and small letters.
  const Case cases[] = {
      {6, "00-1A-2B-3C-4D-5E"}, {10, "00-1A-2B-3C-4D-5E-6F-70"}, {1, "00"}, {0, ""},
  };
  for (const Case& c : cases) {
    address->Count = c.count;
    // The execute flag makes no difference here: the text is made either way, unlike with the
    // operators that hash or parse.
    for (bool execute : {true, false}) {
      const cNodeValue result = RunWith<cNodeMac>(execute, &object);
      EXPECT_EQ(result.GetKind(), cNodeValue::kText);
      EXPECT_STREQ(result.GetText(), c.text) << int{c.count};
    }
  }
  const cNodeValue text = Text("00-1A");
  EXPECT_STREQ(Run<cNodeMac>(&text).GetText(), "");
  EXPECT_STREQ(Run<cNodeMac>(nullptr).GetText(), "");
  EXPECT_EQ(address->references, 2u);

  // The text holds the same number in decimal digits, 11042563100175 being 0x0A0B0C0D0E0F. It
  // gives an empty text all the same, because the operator takes numbers and doesn't convert
  // texts.
  const cNodeValue number = Number(0x0A0B0C0D0E0F), numberText = Text("11042563100175");
  EXPECT_STREQ(Run<cNodeSingleMacAddr>(&number).GetText(), "0a:0b:0c:0d:0e:0f");
  EXPECT_STREQ(RunWith<cNodeSingleMacAddr>(false, &number).GetText(), "0a:0b:0c:0d:0e:0f");
  EXPECT_STREQ(Run<cNodeSingleMacAddr>(&numberText).GetText(), "");
  EXPECT_STREQ(Run<cNodeSingleMacAddr>(nullptr).GetText(), "");
}

TEST_F(AddressNodesTest, ServiceMatch) {
  cSerObj<cNetworkServiceResourceData> service;
  Make(service).Protocol = 6;
  service->Flags = product::kServiceProtocolSet;
  service->Direction = 1;
  const cNodeValue object = Object(service.Get());
  struct Case {
    std::int64_t protocol;
    std::int64_t direction;
  };
  // Protocols wider than a byte are narrowed before the match.
  const Case cases[] = {{6, 1}, {17, 1}, {0x106, 1}, {6, 2}, {6, 0x101}};
  // The expected answer comes from calling the matching function directly, so this loop checks how
  // arguments are passed on, not the match itself. 0x106 must act as protocol 6 and 0x101 as
  // direction 1, and the port given as the text "80" must arrive as the number 80.
  for (const Case& c : cases) {
    const cNodeValue protocol = Number(c.protocol), direction = Number(c.direction), port = Text("80"), zero = Number(0);
    const cNodeValue result = Run<cNodeIsServiceMatch>(&object, &protocol, &direction, &port, &port, &zero, &zero);
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(result.ToBool(), IsNetworkServiceMatch(*service, static_cast<std::uint8_t>(c.protocol),
                                                      static_cast<std::uint8_t>(c.direction), 80, 80, 0, 0))
        << c.protocol << " " << c.direction;
  }
  // Fixed answers beside the compared ones: the service has protocol 6 and direction 1, so six
  // matches and one doesn't.
  const cNodeValue six = Number(6), one = Number(1);
  EXPECT_TRUE(Run<cNodeIsServiceMatch>(&object, &six, &one, &six, &six, &six, &six).ToBool());
  EXPECT_FALSE(Run<cNodeIsServiceMatch>(&object, &one, &one, &six, &six, &six, &six).ToBool());
  // A first argument that is no service, or a missing last argument, clears the result, so "can't
  // tell" differs from the integer 0 for "no match".
  EXPECT_EQ(Run<cNodeIsServiceMatch>(&six, &six, &one, &six, &six, &six, &six).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeIsServiceMatch>(&object, &six, &one, &six, &six, &six, nullptr).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(service->references, 2u);
}

TEST_F(AddressNodesTest, EntryLines) {
  // Empty values are present but of no use to the operators. Each must still write its entry line
  // at level 800, so the line has to come before the arguments are checked.
  const cNodeValue none;
  tracer_.Clear();
  Run<cNodeIpHash>(&none);
  Run<cNodeParseIp>(&none, &none);
  Run<cNodeParseMacAddr>(&none, &none, &none);
  Run<cNodeMac>(&none);
  Run<cNodeSingleMacAddr>(&none);
  Run<cNodeIsServiceMatch>(&none, &none, &none, &none, &none, &none, &none);
  EXPECT_EQ(LinesAt(800), (std::vector<std::string>{
                              "product::ui::cNodeIpHash::Exec", "product::ui::cNodeParseIp::Exec",
                              "product::ui::cNodeParseMacAddr::Exec", "product::ui::cNodeMac::Exec",
                              "product::ui::cNodeSingleMacAddr::Exec", "product::ui::cNodeIsServiceMatch::Exec"}));
}

}  // namespace
}  // namespace product::ui
