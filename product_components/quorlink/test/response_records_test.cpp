/*
 * Checks the readers that turn parsed answers into records: service information, certificates,
 * board items, accounts, infrastructures, inventory, hosts, NSX credentials and properties. Each
 * test parses an XML text with the fixture's parser, passes the tree or one of its nodes to a
 * reader, and compares the result code and the record. Many outputs are filled beforehand, because
 * the tests also fix what a reader leaves alone, appends to or replaces. The readers differ in
 * what a failure leaves behind and in how they take an unreadable number, so the rule of one
 * cannot be carried over to another.
 */
#include "response_records.h"

#include "response_parser_fixture.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor_service::parsers {
namespace {

using test::Narrow;
using test::Wide;
using uvo::types::u16string_t;

// The Unix epoch counted in steps of 100 nanoseconds from 1601-01-01: 11644473600 seconds times
// 10000000. The readers give board timestamps on this scale.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;

// Copies the bytes into a std::vector, so that they compare with the plain vectors in the tables.
std::vector<unsigned char> Bytes(const uvo::types::byte_vector_t& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The answers go through the real response parser, so the trees are those the services hand over.
class ResponseRecordsTest : public test::ResponseParserFixture {
 protected:
  // A text that does not parse marks the test as failed but still returns the tree. Tests that
  // index the result straight away therefore depend on their XML being well formed.
  ResponseTree Parse(std::string_view xml) {
    ResponseTree tree;
    EXPECT_EQ(parser_->ParseResponse(Wide(xml), tree), uvo::sOk) << xml;
    return tree;
  }
};

// The parser keeps repeated attributes, and the reader takes the first. Names match in full and by
// case: "KEY" and the shorter "ke" find nothing. An attribute that is present but empty counts as
// found and empties the output.
TEST_F(ResponseRecordsTest, GetAttributeTakesTheFirstOfThatExactNameAndLeavesTheOutputWhenMissing) {
  const ResponseTree tree = Parse(R"(<a key="first" Key="upper" key="second" other=""/>)");
  ASSERT_EQ(tree.size(), 1u);
  u16string_t value = u"kept";
  EXPECT_EQ(GetAttribute(tree[0].attributes, u"key", value), uvo::sOk);
  EXPECT_EQ(Narrow(value), "first");
  EXPECT_EQ(GetAttribute(tree[0].attributes, u"Key", value), uvo::sOk);
  EXPECT_EQ(Narrow(value), "upper");
  EXPECT_EQ(GetAttribute(tree[0].attributes, u"other", value), uvo::sOk);
  EXPECT_EQ(Narrow(value), "");
  // The call before emptied the value, so it is filled again to show that a missing name leaves it
  // alone.
  value = u"kept";
  EXPECT_EQ(GetAttribute(tree[0].attributes, u"KEY", value), uvo::eNotFound);
  EXPECT_EQ(GetAttribute(tree[0].attributes, u"ke", value), uvo::eNotFound);
  EXPECT_EQ(Narrow(value), "kept");
}

// Name, version and a list of APIs must each be there once, in any order. An empty supportedApi is
// refused, but one whose children have other names passes with no APIs. Reading goes in document
// order and fills the record on the way, so a failure leaves what came before it: in the sixth row
// the version follows the broken api and stays empty.
TEST_F(ResponseRecordsTest, ServiceInfoNeedsNameVersionAndApisOnceEach) {
  const struct {
    const char* xml;
    uvo::result_t result;
    const char* name;
    const char* version;
    std::vector<std::string> apis;  // version@location
  } cases[] = {
      {R"(<about><name>QUOR</name><version>1.0.2</version><supportedApi><api version="1.0" location="/api/1.0"/>)"
       R"(<other/><api version="2.0" location="/api/2.0"/></supportedApi><extra>x</extra></about>)",
       uvo::sOk,
       "QUOR",
       "1.0.2",
       {"1.0@/api/1.0", "2.0@/api/2.0"}},
      // The root's name is not checked.
      {R"(<anything><supportedApi><api version="1" location="/l"/></supportedApi><version>v</version><name>n</name></anything>)",
       uvo::sOk,
       "n",
       "v",
       {"1@/l"}},
      // A duplicate counts: all filled, still refused.
      {R"(<about><name>a</name><version>v</version><name>b</name><supportedApi><api version="1" location="/l"/></supportedApi></about>)",
       uvo::eInvalidArgument,
       "b",
       "v",
       {"1@/l"}},
      {R"(<about><name>a</name><supportedApi><api version="1" location="/l"/></supportedApi></about>)",
       uvo::eInvalidArgument,
       "a",
       "",
       {"1@/l"}},
      {R"(<about><name>a</name><version>v</version><supportedApi/></about>)", uvo::eInvalidArgument, "a", "v", {}},
      // An api without its location ends the reader and is not added; the ones before stay.
      {R"(<about><name>a</name><supportedApi><api version="1" location="/l"/><api version="2"/></supportedApi>)"
       R"(<version>v</version></about>)",
       uvo::eNotFound,
       "a",
       "",
       {"1@/l"}},
      {R"(<about><supportedApi><api location="/l"/></supportedApi></about>)", uvo::eNotFound, "", "", {}},
      // Only "api" children are read; a list of none of them still succeeds.
      {R"(<about><name>a</name><version>v</version><supportedApi><API version="1" location="/l"/></supportedApi></about>)",
       uvo::sOk,
       "a",
       "v",
       {}},
      {R"(<about><Name>a</Name><version>v</version><supportedApi><api version="1" location="/l"/></supportedApi></about>)",
       uvo::eInvalidArgument,
       "",
       "v",
       {"1@/l"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    // A new record for each row, so that the texts and APIs found after a failure come from this
    // row alone.
    QuorServiceInfo info;
    EXPECT_EQ(ReadServiceInfo(Parse(c.xml), info), c.result);
    EXPECT_EQ(Narrow(info.serviceName), c.name);
    EXPECT_EQ(Narrow(info.serviceVersion), c.version);
    std::vector<std::string> apis;
    for (const QuorApiInfo& api : info.supportedApi)
      apis.push_back(Narrow(api.apiVersion) + "@" + Narrow(api.apiLocation));
    EXPECT_EQ(apis, c.apis);
  }
}

// The number of top-level elements is checked before anything is stored. The second call offers
// the name "n" in its first element, and the old name still stands.
TEST_F(ResponseRecordsTest, ServiceInfoRefusesAnyOtherNumberOfTopLevelElementsUntouched) {
  QuorServiceInfo info;
  info.serviceName = u"kept";
  EXPECT_EQ(ReadServiceInfo(ResponseTree(), info), uvo::eInvalidArgument);
  EXPECT_EQ(ReadServiceInfo(Parse("<about><name>n</name></about><about/>"), info), uvo::eInvalidArgument);
  EXPECT_EQ(Narrow(info.serviceName), "kept");
  uvo::types::vector_t<QuorApiInfo> apis;
  EXPECT_EQ(ReadApiList(ResponseTree(), apis), uvo::eInvalidArgument);
}

// Success needs both the certificate and the key to decode to at least one byte. "QUI" shows the
// decoding without fill: its three characters carry 18 bits, which give the 16 bits of "AB" and
// two left over. Broken base64 ends the reader at once, so a bad body leaves the key unread. A
// missing or empty body does not stop it: the key is still filled, and the call fails with
// eUnspecified at the end.
TEST_F(ResponseRecordsTest, GeneratedCertificateDecodesTheFirstChildOfEachCertificateElement) {
  const struct {
    const char* certificateAnswer;
    const char* keyAnswer;
    uvo::result_t result;
    std::vector<unsigned char> certificate;
    std::vector<unsigned char> privateKey;
  } cases[] = {
      {"<certificate><body>QQ==</body></certificate>",
       "<certificate><privatekey>QUJD</privatekey></certificate>",
       uvo::sOk,
       {0x41},
       {'A', 'B', 'C'}},
      // Without the "=" fill.
      {"<certificate><body>QQ</body></certificate>",
       "<certificate><privatekey>QUI</privatekey></certificate>",
       uvo::sOk,
       {0x41},
       {'A', 'B'}},
      // Base64 on two lines.
      {"<certificate><body>QUJD\nREVG</body></certificate>",
       "<certificate><privatekey>QQ==</privatekey></certificate>",
       uvo::eUnspecified,
       {},
       {}},
      {"<certificate><body>QUJD REVG</body></certificate>",
       "<certificate><privatekey>QQ==</privatekey></certificate>",
       uvo::eUnspecified,
       {},
       {}},
      // One more than a multiple of four, and a character outside the alphabet.
      {"<certificate><body>QUJDR</body></certificate>",
       "<certificate><privatekey>QQ==</privatekey></certificate>",
       uvo::eUnspecified,
       {},
       {}},
      {"<certificate><body>QQ==</body></certificate>",
       "<certificate><privatekey>Q-==</privatekey></certificate>",
       uvo::eUnspecified,
       {0x41},
       {}},
      // "=" only fills the last group.
      {"<certificate><body>QQ==QQ==</body></certificate>",
       "<certificate><privatekey>QQ==</privatekey></certificate>",
       uvo::eUnspecified,
       {},
       {}},
      {"<certificate><body>\xC3\xA4QQ=</body></certificate>",
       "<certificate><privatekey>QQ==</privatekey></certificate>",
       uvo::eUnspecified,
       {},
       {}},
      // Only the first child is looked at; other elements and later children are ignored.
      {"<certificate><other/><body>QQ==</body></certificate>",
       "<certificate><privatekey>QQ==</privatekey></certificate>",
       uvo::eUnspecified,
       {},
       {0x41}},
      {"<certificate><body>QQ==</body><privatekey>QQ==</privatekey></certificate>",
       "<key><privatekey>QQ==</privatekey></key>",
       uvo::eUnspecified,
       {0x41},
       {}},
      {"<certificate/>",
       "<certificate><privatekey>QQ==</privatekey><body>QQ==</body></certificate>",
       uvo::eUnspecified,
       {},
       {0x41}},
      // A later match replaces an earlier one.
      {"<certificate><body>QQ==</body></certificate>",
       "<certificate><privatekey>QQ==</privatekey></certificate><certificate><body>Qg==</body></certificate>",
       uvo::sOk,
       {0x42},
       {0x41}},
      // An empty body decodes to nothing, which is a failure.
      {"<certificate><body></body></certificate>",
       "<certificate><privatekey>QQ==</privatekey></certificate>",
       uvo::eUnspecified,
       {},
       {0x41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.certificateAnswer) + " + " + c.keyAnswer);
    ResponseTree tree = Parse(c.certificateAnswer);
    // The second answer is appended to the tree of the first, so the reader gets the certificate
    // and the key as neighbouring top-level elements.
    ASSERT_EQ(parser_->ParseResponse(Wide(c.keyAnswer), tree), uvo::sOk);
    QuorGeneratedCertificateInfo info;
    EXPECT_EQ(ReadGeneratedCertificate(tree, info), c.result);
    EXPECT_EQ(Bytes(info.certificate), c.certificate);
    EXPECT_EQ(Bytes(info.privateKey), c.privateKey);
  }
  // A tree without elements is refused as an argument, unlike a tree that has elements but lacks
  // the certificate or the key, which gives eUnspecified.
  QuorGeneratedCertificateInfo info;
  EXPECT_EQ(ReadGeneratedCertificate(ResponseTree(), info), uvo::eInvalidArgument);
}

// Only "item" elements are read, so the unreadable timestamp of "skip" does no harm. The order of
// the attributes does not matter, and a timestamp may carry a sign.
TEST_F(ResponseRecordsTest, BoardItemsCarryKeyValueAndTimestamp) {
  uvo::types::vector_t<QuorBoardRecord> records;
  records.emplace_back().recordKey = u"earlier";
  ASSERT_EQ(
      ReadBoardRecords(Parse(R"(<items><item key="k1" timestamp="0">v1</item><skip key="x" timestamp="y"/>)"
                             R"(<item timestamp="1700000000" key="k&amp;2">a &lt;b&gt;</item>)"
                             R"(<item key="k3" timestamp="+15"/><item key="k4" timestamp="-11644473600"/></items>)"),
                       records),
      uvo::sOk);
  // The record from before the call and the four items.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(Narrow(records[0].recordKey), "earlier");  // appended, never cleared
  EXPECT_EQ(Narrow(records[1].recordKey), "k1");
  EXPECT_EQ(Narrow(records[1].recordValue), "v1");
  EXPECT_EQ(records[1].recordTimestamp, kUnixEpoch);
  // The same number written out, so that a change to the constant above cannot pass unnoticed.
  EXPECT_EQ(records[1].recordTimestamp, 116444736000000000ull);
  EXPECT_EQ(Narrow(records[2].recordKey), "k&2");
  EXPECT_EQ(Narrow(records[2].recordValue), "a <b>");
  // Seconds become steps of 100 nanoseconds: 1700000000 times 10000000, plus the epoch, gives
  // 133444736000000000.
  EXPECT_EQ(records[2].recordTimestamp, kUnixEpoch + 1700000000ull * 10000000ull);
  EXPECT_EQ(records[3].recordTimestamp, kUnixEpoch + 150000000ull);
  EXPECT_EQ(Narrow(records[3].recordValue), "");
  EXPECT_EQ(records[4].recordTimestamp, 0u);  // 1601-01-01
}

// A timestamp must be a whole decimal number of seconds, with no blanks or trailing characters.
// 9223372036854775808 is one more than a signed 64-bit number holds. 9223372036854775807 can be
// read, but it does not fit the date-time once shifted to 1601 and scaled. A missing key or
// timestamp gives eNotFound rather than eInvalidArgument.
TEST_F(ResponseRecordsTest, BoardItemFailuresKeepTheItemsReadBefore) {
  const struct {
    const char* item;
    uvo::result_t result;
  } cases[] = {
      {R"(<item key="k" timestamp="12a"/>)", uvo::eInvalidArgument},
      {R"(<item key="k" timestamp=""/>)", uvo::eInvalidArgument},
      {R"(<item key="k" timestamp=" 12"/>)", uvo::eInvalidArgument},
      {R"(<item key="k" timestamp="1.5"/>)", uvo::eInvalidArgument},
      {R"(<item key="k" timestamp="-"/>)", uvo::eInvalidArgument},
      {R"(<item key="k" timestamp="9223372036854775808"/>)", uvo::eInvalidArgument},
      // Beyond the date-time's range and before 1601: refused rather than wrapped.
      {R"(<item key="k" timestamp="9223372036854775807"/>)", uvo::eInvalidArgument},
      {R"(<item key="k" timestamp="1833029933771"/>)", uvo::eInvalidArgument},
      {R"(<item key="k" timestamp="-11644473601"/>)", uvo::eInvalidArgument},
      {R"(<item timestamp="1"/>)", uvo::eNotFound},
      {R"(<item key="k"/>)", uvo::eNotFound},
      {R"(<item KEY="k" timestamp="1"/>)", uvo::eNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    uvo::types::vector_t<QuorBoardRecord> records;
    // The item under test follows a good one, so the size check shows both that the good one stays
    // and that the failed one is not added.
    const std::string xml = std::string(R"(<items><item key="first" timestamp="1"/>)") + c.item + "</items>";
    EXPECT_EQ(ReadBoardRecords(Parse(xml), records), c.result);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Narrow(records[0].recordKey), "first");
  }
  // The largest time the date-time holds still reads.
  uvo::types::vector_t<QuorBoardRecord> records;
  ASSERT_EQ(ReadBoardRecords(Parse(R"(<items><item key="k" timestamp="1833029933770"/></items>)"), records), uvo::sOk);
  // The sum is 1844674407370 seconds, and times 10000000 that is 18446744073700000000, just below
  // the largest unsigned 64-bit number, 18446744073709551615. One second more would pass it, which
  // is why 1833029933771 is refused above.
  EXPECT_EQ(records[0].recordTimestamp, (1833029933770ull + 11644473600ull) * 10000000ull);

  EXPECT_EQ(ReadBoardRecords(ResponseTree(), records), uvo::eInvalidArgument);
  EXPECT_EQ(ReadBoardRecords(Parse("<items/><items/>"), records), uvo::eInvalidArgument);
}

// The rows show the order of reading: user, then role, then password. Without a user the role is
// not taken over either, while without a password the login and the role are already filled. Only
// top-level "account" elements count, so one nested in "accounts" is passed over and the call
// still succeeds with nothing read. When a later account has no role, the role of the earlier one
// stays.
TEST_F(ResponseRecordsTest, AccountTakesUserRoleAndPasswordAttributes) {
  const struct {
    const char* xml;
    uvo::result_t result;
    const char* login;
    const char* role;
    const char* password;
  } cases[] = {
      {R"(<account user="svc" role="admin" password="p&amp;w"/>)", uvo::sOk, "svc", "admin", "p&w"},
      // Without a role the caller's value stands.
      {R"(<account user="svc" password="pw"/>)", uvo::sOk, "svc", "caller", "pw"},
      // A later account overwrites an earlier one; other elements are skipped.
      {R"(<account user="a" role="r1" password="p1"/><other user="x" password="y"/><account user="b" password="p2"/>)",
       uvo::sOk, "b", "r1", "p2"},
      {R"(<accounts><account user="a" password="p"/></accounts>)", uvo::sOk, "", "caller", ""},
      {R"(<account role="admin" password="pw"/>)", uvo::eNotFound, "", "caller", ""},
      {R"(<account user="svc" role="admin"/>)", uvo::eNotFound, "svc", "admin", ""},
      // Children are not the account's vocabulary.
      {R"(<account><user>svc</user><password>pw</password></account>)", uvo::eNotFound, "", "caller", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    QuorAccountInfo account;
    // Filled beforehand, so that a role left alone can be told from a role read as empty.
    account.role = u"caller";
    EXPECT_EQ(ReadAccountInfo(Parse(c.xml), account), c.result);
    EXPECT_EQ(Narrow(account.login), c.login);
    EXPECT_EQ(Narrow(account.role), c.role);
    EXPECT_EQ(Narrow(account.password), c.password);
  }
  QuorAccountInfo account;
  EXPECT_EQ(ReadAccountInfo(ResponseTree(), account), uvo::eInvalidArgument);
}

// Attributes and child elements go straight into the caller's record. The answer's password is not
// taken over, and warnings are added behind those already there.
TEST_F(ResponseRecordsTest, InfrastructureFillsTheRecordInPlace) {
  const ResponseTree tree = Parse(
      R"(<infrastructure id="i-1" type="VCENTER"><address>10.0.0.1</address><username>root</username>)"
      R"(<name>vc</name><version>7.0</version><edition>std</edition><connectionStatus>CONNECTING</connectionStatus>)"
      R"(<connectionError>ACCESS_DENIED</connectionError><updatePeriodSeconds>+15</updatePeriodSeconds>)"
      R"(<password>never</password><warnings><infrastructureWarning type="NSX_CERTIFICATE_PROBLEM" detectionDate="x"/>)"
      R"(<other type="NSX_CONNECTION_PROBLEM"/><infrastructureWarning type="nsx_connection_problem"/></warnings>)"
      R"(</infrastructure>)");
  ASSERT_EQ(tree.size(), 1u);
  InfrastructureItem item;
  item.password = u"caller";
  item.warnings.emplace_back().type = 1;
  ASSERT_EQ(ReadInfrastructure(tree[0], item), uvo::sOk);
  EXPECT_EQ(Narrow(item.id), "i-1");
  EXPECT_EQ(Narrow(item.type), "VCENTER");
  EXPECT_EQ(Narrow(item.address), "10.0.0.1");
  EXPECT_EQ(Narrow(item.username), "root");
  EXPECT_EQ(Narrow(item.name), "vc");
  EXPECT_EQ(Narrow(item.version), "7.0");
  EXPECT_EQ(Narrow(item.edition), "std");
  EXPECT_EQ(Narrow(item.password), "caller");
  // The connection texts become numbers: CONNECTING is 3 and, on the next line, ACCESS_DENIED is
  // 5. The table in the next test gives more of them.
  EXPECT_EQ(item.state, 3);
  EXPECT_EQ(item.error, 5);
  EXPECT_EQ(item.updatePeriod, 15);
  // The caller's own warning and the two "infrastructureWarning" elements. The element named
  // "other" is skipped although its type is a known text.
  ASSERT_EQ(item.warnings.size(), 3u);
  EXPECT_EQ(item.warnings[1].type, 2);
  // The unreadable date "x" leaves 0 and does not end the reading.
  EXPECT_EQ(item.warnings[1].date, 0u);
  // Type texts match by case, so the lower-case one is kept as a warning of type 0.
  EXPECT_EQ(item.warnings[2].type, 0);
}

// A status or error text that is not known to the letter gives 0 and the read still succeeds, even
// for a difference in case or a leading blank. A period that is not a whole number within 32 bits
// gives 300. The last row shows that a later unreadable period replaces the 60 read before it with
// 300.
TEST_F(ResponseRecordsTest, InfrastructureTextsMapExactlyAndNumbersFallBack) {
  const struct {
    const char* child;
    std::int32_t state;
    std::int32_t error;
    // The smallest value is written in its row as -2147483647 - 1, because the literal 2147483648
    // does not fit a 32-bit int before the minus is applied.
    std::int32_t updatePeriod;
  } cases[] = {
      {"<connectionStatus>CONNECTED</connectionStatus>", 2, 0, 300},
      {"<connectionStatus>NONE</connectionStatus>", 1, 0, 300},
      {"<connectionStatus>connected</connectionStatus>", 0, 0, 300},
      {"<connectionStatus> CONNECTED</connectionStatus>", 0, 0, 300},
      {"<connectionError>NO_ERROR</connectionError>", 0, 1, 300},
      {"<connectionError>SERVER_ERROR</connectionError>", 0, 2, 300},
      {"<connectionError>NETWORK_ERROR</connectionError>", 0, 3, 300},
      {"<connectionError>INVALID_CERTIFICATE</connectionError>", 0, 4, 300},
      {"<connectionError>Access_Denied</connectionError>", 0, 0, 300},
      {"<updatePeriodSeconds>60</updatePeriodSeconds>", 0, 0, 60},
      {"<updatePeriodSeconds>-1</updatePeriodSeconds>", 0, 0, -1},
      {"<updatePeriodSeconds>abc</updatePeriodSeconds>", 0, 0, 300},
      {"<updatePeriodSeconds></updatePeriodSeconds>", 0, 0, 300},
      {"<updatePeriodSeconds>1.5</updatePeriodSeconds>", 0, 0, 300},
      {"<updatePeriodSeconds>1,000</updatePeriodSeconds>", 0, 0, 300},
      {"<updatePeriodSeconds>2147483647</updatePeriodSeconds>", 0, 0, 2147483647},
      {"<updatePeriodSeconds>-2147483648</updatePeriodSeconds>", 0, 0, -2147483647 - 1},
      {"<updatePeriodSeconds>2147483648</updatePeriodSeconds>", 0, 0, 300},
      {"<updatePeriodSeconds>+</updatePeriodSeconds>", 0, 0, 300},
      {"<updatePeriodSeconds>60</updatePeriodSeconds><updatePeriodSeconds>x</updatePeriodSeconds>", 0, 0, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    const ResponseTree tree = Parse(std::string(R"(<infrastructure id="i" type="t">)") + c.child + "</infrastructure>");
    InfrastructureItem item;
    ASSERT_EQ(ReadInfrastructure(tree[0], item), uvo::sOk);
    EXPECT_EQ(item.state, c.state);
    EXPECT_EQ(item.error, c.error);
    EXPECT_EQ(item.updatePeriod, c.updatePeriod);
  }
}

// The element's name is checked first, then the id is read, then the type. A missing type
// therefore leaves the id filled, and a missing id leaves it empty.
TEST_F(ResponseRecordsTest, InfrastructureRefusesOtherElementsAndMissingAttributes) {
  const struct {
    const char* xml;
    uvo::result_t result;
    const char* id;
    std::size_t warnings;
  } cases[] = {
      {R"(<Infrastructure id="i" type="t"/>)", uvo::eUnexpected, "", 0},
      {R"(<infrastructure type="t"/>)", uvo::eNotFound, "", 0},
      {R"(<infrastructure id="i"><name>n</name></infrastructure>)", uvo::eNotFound, "i", 0},
      // A warning without its type ends the reader; the ones before stay.
      {R"(<infrastructure id="i" type="t"><warnings><infrastructureWarning type="X"/><infrastructureWarning/>)"
       R"(</warnings></infrastructure>)",
       uvo::eNotFound, "i", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    const ResponseTree tree = Parse(c.xml);
    InfrastructureItem item;
    EXPECT_EQ(ReadInfrastructure(tree[0], item), c.result);
    EXPECT_EQ(Narrow(item.id), c.id);
    EXPECT_EQ(item.warnings.size(), c.warnings);
  }
  // The tree is a temporary, but it lives until the end of the whole expression, so the node taken
  // with [0] is still there during the call.
  uvo::types::vector_t<InfrastructureWarning> warnings;
  EXPECT_EQ(ReadInfrastructureWarnings(Parse(R"(<warning><infrastructureWarning type="X"/></warning>)")[0], warnings),
            uvo::eUnexpected);
  EXPECT_TRUE(warnings.empty());
  // The empty text and one with a trailing blank are no known errors, so both map to 0.
  EXPECT_EQ(InfrastructureErrorFromText(u""), 0);
  EXPECT_EQ(InfrastructureErrorFromText(u"NO_ERROR "), 0);
}

// Lists are known by the names addObjects, modifyObjects and removeObjects, and a list under
// another name is skipped. The objects in them may have any element name, since only their
// attributes and "property" children count. A list that occurs twice is read twice. Only the first
// top-level element is used, so the unreadable version of the second does not matter.
TEST_F(ResponseRecordsTest, InventoryUpdateAppendsTheThreeLists) {
  const ResponseTree tree = Parse(
      R"(<inventoryUpdate version="42"><addObjects>)"
      R"(<object type="Host" id="h1" parentId="c1"><property name="Address">10.0.0.2</property>)"
      R"(<property name="NumberOfCores">8</property><property name="NumberOfProcessors">2</property>)"
      R"(<property name="Uuid">u-1</property><property name="Name">host one</property><property name="Other">o</property>)"
      R"(<ignored name="Name">not this</ignored></object>)"
      R"(<anyName type="VirtualMachine" id="vm1"><property name="NumberOfCores">x</property></anyName>)"
      R"(</addObjects><modifyObjects><o type="Cluster" id="c1"/><o type="Folder" id="f"/><o type="Datacenter" id="d"/>)"
      R"(</modifyObjects><other><o type="Host" id="no"/></other><removeObjects><o type="VirtualInfrastructure" id="v"/>)"
      R"(<o type="host" id="h"/></removeObjects><addObjects/><addObjects><o type="Host" id="h2"/></addObjects>)"
      R"(</inventoryUpdate><inventoryUpdate version="x"/>)");
  std::int32_t version = 0;
  uvo::types::vector_t<InventoryItem> added, modified, removed;
  // This entry must still be first after the call: the reader adds to the caller's lists and does
  // not clear them.
  removed.emplace_back().id = u"earlier";
  ASSERT_EQ(ReadInventoryUpdate(tree, version, added, modified, removed), uvo::sOk);
  EXPECT_EQ(version, 42);
  // Two objects from the first addObjects, none from the empty one and one from the last.
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(Narrow(added[0].id), "h1");
  EXPECT_EQ(added[0].type, 1);
  EXPECT_EQ(Narrow(added[0].parent), "c1");
  EXPECT_EQ(Narrow(added[0].address), "10.0.0.2");
  EXPECT_EQ(added[0].numberOfCores, 8);
  EXPECT_EQ(added[0].numberOfCPUs, 2);
  EXPECT_EQ(Narrow(added[0].uuid), "u-1");
  // The element "ignored" carries the name "Name" as well, but it is not a "property" and so does
  // not replace this text. The unknown property "Other" is passed over.
  EXPECT_EQ(Narrow(added[0].name), "host one");
  // A number that does not read leaves 0 and the read goes on.
  EXPECT_EQ(Narrow(added[1].id), "vm1");
  EXPECT_EQ(added[1].type, 2);
  EXPECT_EQ(added[1].numberOfCores, 0);
  EXPECT_EQ(Narrow(added[1].parent), "");
  EXPECT_EQ(Narrow(added[2].id), "h2");
  ASSERT_EQ(modified.size(), 3u);
  // Cluster, Folder and Datacenter become 3, 4 and 5, beside Host as 1 and VirtualMachine as 2
  // above.
  EXPECT_EQ(modified[0].type, 3);
  EXPECT_EQ(modified[1].type, 4);
  EXPECT_EQ(modified[2].type, 5);
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_EQ(Narrow(removed[0].id), "earlier");
  EXPECT_EQ(removed[1].type, 6);
  // "host" in lower case is no known type. The object is kept with type 0, not refused.
  EXPECT_EQ(removed[2].type, 0);
}

// The version is stored before the lists are read, so a broken object leaves the new version
// behind together with the objects before it. An object is added only once it has been read in
// full: the last row has both type and id, but a property without a name keeps it out.
TEST_F(ResponseRecordsTest, InventoryUpdateFailures) {
  const struct {
    const char* xml;
    uvo::result_t result;
    std::int32_t version;
    std::size_t added;
  } cases[] = {
      {R"(<inventory version="1"/>)", uvo::eUnexpected, -5, 0},
      {R"(<inventoryUpdate/>)", uvo::eNotFound, -5, 0},
      {R"(<inventoryUpdate version="1a"/>)", uvo::eInvalidArgument, -5, 0},
      {R"(<inventoryUpdate version=""/>)", uvo::eInvalidArgument, -5, 0},
      {R"(<inventoryUpdate version="-1"/>)", uvo::sOk, -1, 0},
      {R"(<inventoryUpdate version="1"><addObjects><o type="Host" id="a"/><o id="b"/></addObjects></inventoryUpdate>)",
       uvo::eNotFound, 1, 1},
      {R"(<inventoryUpdate version="1"><addObjects><o type="Host" id="a"/><o type="Host"/></addObjects></inventoryUpdate>)",
       uvo::eNotFound, 1, 1},
      {R"(<inventoryUpdate version="1"><addObjects><o type="Host" id="a"><property>1</property></o></addObjects>)"
       R"(</inventoryUpdate>)",
       uvo::eNotFound, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    // A value that no row holds, so a version left unwritten shows up as -5. A negative version
    // such as -1 is a valid one.
    std::int32_t version = -5;
    uvo::types::vector_t<InventoryItem> added, modified, removed;
    EXPECT_EQ(ReadInventoryUpdate(Parse(c.xml), version, added, modified, removed), c.result);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(added.size(), c.added);
  }
  // An empty list has no update to read.
  std::int32_t version = -5;
  uvo::types::vector_t<InventoryItem> added, modified, removed;
  EXPECT_EQ(ReadInventoryUpdate(ResponseTree(), version, added, modified, removed), uvo::eInvalidArgument);
  EXPECT_EQ(version, -5);
  // An empty list of objects is fine, whereas the update around it must have an element.
  EXPECT_EQ(ReadInventoryObjects(ResponseTree(), added), uvo::sOk);
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(InventoryObjectTypeFromText(u"Datacenter"), 5);
  EXPECT_EQ(InventoryObjectTypeFromText(u"VirtualMachine "), 0);
}

// A minus sign is accepted, and the number then wraps within 16 bits: -1 gives 65535, and -65535
// gives 65536 - 65535 = 1. The digits themselves must not pass 65535, so both 65536 and -65536 are
// refused. Unlike in the inventory, an unreadable number ends the reader: in the fourth row the
// address after it is not read.
TEST_F(ResponseRecordsTest, HostInfoReadsUnsignedSixteenBitNumbers) {
  const struct {
    const char* properties;
    uvo::result_t result;
    std::uint16_t cores;
    std::uint16_t processors;
    const char* address;
  } cases[] = {
      {R"(<property name="Address">10.0.0.3</property><property name="NumberOfCores">16</property>)"
       R"(<property name="NumberOfProcessors">2</property><property name="Name">n</property><other/>)",
       uvo::sOk, 16, 2, "10.0.0.3"},
      {R"(<property name="NumberOfCores">-1</property><property name="NumberOfProcessors">+15</property>)", uvo::sOk,
       65535, 15, ""},
      {R"(<property name="NumberOfCores">65535</property><property name="NumberOfProcessors">-65535</property>)",
       uvo::sOk, 65535, 1, ""},
      {R"(<property name="NumberOfCores">x</property><property name="Address">a</property>)", uvo::eInvalidArgument, 0,
       0, ""},
      {R"(<property name="Address">a</property><property name="NumberOfProcessors">65536</property>)",
       uvo::eInvalidArgument, 0, 0, "a"},
      {R"(<property name="NumberOfCores"></property>)", uvo::eInvalidArgument, 0, 0, ""},
      {R"(<property name="NumberOfCores">-65536</property>)", uvo::eInvalidArgument, 0, 0, ""},
      {R"(<property name="NumberOfCores">4</property><property>1</property>)", uvo::eNotFound, 4, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    HostInfo host;
    // The element after the object is there to show that only the first top-level one is read.
    EXPECT_EQ(ReadHostInfo(Parse(std::string(R"(<object id="h-9">)") + c.properties + "</object><next/>"), host),
              c.result);
    // The id is read before the properties, so it is filled in the failing rows too.
    EXPECT_EQ(Narrow(host.id), "h-9");
    EXPECT_EQ(host.numberOfCores, c.cores);
    EXPECT_EQ(host.numberOfProcessors, c.processors);
    EXPECT_EQ(Narrow(host.address), c.address);
  }
  HostInfo host;
  EXPECT_EQ(ReadHostInfo(ResponseTree(), host), uvo::eInvalidArgument);
  // A wrong element name gives eUnexpected, and the right name without an id gives eNotFound.
  EXPECT_EQ(ReadHostInfo(Parse(R"(<host id="h"/>)"), host), uvo::eUnexpected);
  EXPECT_EQ(ReadHostInfo(Parse(R"(<object/>)"), host), uvo::eNotFound);
}

// Where a text occurs twice the last one wins, and a text the element lacks leaves the output as
// it was, with sOk. A caller that wants an empty text for a missing one has to pass in fresh
// strings. The element "user" is not taken for "username".
TEST_F(ResponseRecordsTest, NsxCredentialsTakeTheLastAddressAndUserName) {
  u16string_t address = u"a0";
  u16string_t userName = u"u0";
  EXPECT_EQ(ReadNsxCredentials(Parse("<NSX><address>a1</address></NSX>")[0], address, userName), uvo::eUnexpected);
  EXPECT_EQ(ReadNsxCredentials(Parse("<nsx><password>p</password></nsx>")[0], address, userName), uvo::sOk);
  // Checked after two calls: neither the refused "NSX" element nor the one holding just a password
  // touched the outputs.
  EXPECT_EQ(Narrow(address), "a0");
  EXPECT_EQ(Narrow(userName), "u0");
  EXPECT_EQ(ReadNsxCredentials(
                Parse("<nsx><address>a1</address><username>u1</username><address>a2</address><user>x</user></nsx>")[0],
                address, userName),
            uvo::sOk);
  EXPECT_EQ(Narrow(address), "a2");
  EXPECT_EQ(Narrow(userName), "u1");
}

// For a repeated name the first value stays, the opposite of the rule for the NSX credentials. An
// empty name is a valid one, but a property without a name attribute is an error.
TEST_F(ResponseRecordsTest, PropertiesKeepTheFirstValueOfANameAndReplaceTheMapOnlyOnSuccess) {
  PropertyMap properties{{u"stale", u"1"}};
  ASSERT_EQ(
      ReadProperties(Parse(R"(<properties><property name="b">2</property><property name="a">1</property>)"
                           R"(<property name="b">3</property><other name="c">4</other><property name="">e</property>)"
                           R"(</properties>)"),
                     properties),
      uvo::sOk);
  std::vector<std::string> read;
  for (const auto& [name, value] : properties) read.push_back(Narrow(name) + "=" + Narrow(value));
  // The map runs in the order of the names, so the empty name comes first, and "b" keeps its first
  // value 2. The stale entry is gone, because a successful read replaces the whole map.
  EXPECT_EQ(read, (std::vector<std::string>{"=e", "a=1", "b=2"}));

  const struct {
    const char* xml;
    uvo::result_t result;
  } refused[] = {
      {"<properties/><properties/>", uvo::eInvalidArgument},
      {R"(<property name="a">1</property>)", uvo::eUnexpected},
      {R"(<properties><property name="z">1</property><property>2</property></properties>)", uvo::eNotFound},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(ReadProperties(Parse(c.xml), properties), c.result);
    // The last row has read "z" by the time it fails. The size of 3 shows that this entry did not
    // get into the caller's map.
    EXPECT_EQ(properties.size(), 3u);
  }
  EXPECT_EQ(ReadProperties(ResponseTree(), properties), uvo::eInvalidArgument);
  // An element without children is a valid answer and empties the map, while the tree without
  // elements above is refused.
  ASSERT_EQ(ReadProperties(Parse("<properties/>"), properties), uvo::sOk);
  EXPECT_TRUE(properties.empty());
}

}  // namespace
}  // namespace quor_service::parsers
