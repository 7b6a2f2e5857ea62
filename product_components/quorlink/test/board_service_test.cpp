// The board service through a fake session to the test server, and the request helpers it shares
// with the other services.

#include "quor_board_service_impl.h"

#include "fake_session.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace quor_service::services {
namespace {

using test::ServiceBench;
using uvo::types::u16string_t;
using uvo::types::vector_t;

// The type selects the name sent in the query, as TheQueryOfMasks shows: 1 gives biosid, 2 gives
// mask, 3 gives locality, and 0 marks a parameter to skip. The values 4 and -1 are refused.
QuorQueryParameter Parameter(std::int32_t type, const char16_t* value) {
  QuorQueryParameter parameter;
  parameter.type = type;
  parameter.value = value;
  return parameter;
}

// Keeps the parameters in the order given, which is also their order in the query string.
QuorQuery Query(std::initializer_list<QuorQueryParameter> parameters) {
  QuorQuery query;
  for (const auto& parameter : parameters) query.parameters.push_back(parameter);
  return query;
}

// Leaves the timestamp unset: the body that WriteBoardData sends holds just the key and the value.
// Timestamps are filled when records are read.
QuorBoardRecord Record(const char16_t* key, const char16_t* value) {
  QuorBoardRecord record;
  record.recordKey = key;
  record.recordValue = value;
  return record;
}

// 1 January 1970 counted in 100-ns units from 1 January 1601, the Windows file time scale:
// 11,644,473,600 seconds times 10,000,000.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;

using BoardServiceTest = test::ServiceTest<IQuorBoardService, CreateBoardService>;

// The name and the timeout travel as attributes of one element, with the query left empty. The
// single request is checked before the second call adds another one to the log.
TEST_F(BoardServiceTest, CreateBoardPostsTheBoardElement) {
  bench.Answer("/api/1.0/boards", 201);
  EXPECT_EQ(service->CreateBoard(u"Board_1", 3600), uvo::sOk);
  ExpectOnlyRequest("POST", "/api/1.0/boards", "", "<board name=\"Board_1\" timeout=\"3600\" />");
  EXPECT_TRUE(
      bench.services.Traced("quor_bs\tquor_service::services::QuorBoardServiceImpl::CreateBoard boardName = Board_1,timeOut = 3600"));

  // The same path now answers 409, which must come back as eAlreadyExists. The timeout of 0 is
  // passed on without complaint.
  bench.Answer("/api/1.0/boards", 409);
  EXPECT_EQ(service->CreateBoard(u"Board_1", 0), uvo::eAlreadyExists);
}

// Names go into the request path, so a character such as "/", "?" or "%" could change which
// resource is addressed. Every method that takes a name must refuse these before sending; the
// valid name at the end shows that the check lets proper ones through.
TEST_F(BoardServiceTest, BoardNamesOfLettersDigitsAndUnderscoresOnly) {
  bench.Answer("/api/1.0/boards", 200);
  bench.Answer("/api/1.0/boards/ok_9Z/items", 200, "<items/>");
  for (const char16_t* name : {u"", u"a b", u"a-b", u"a.b", u"a/b", u"a?b", u"a\"b", u"a%b"}) {
    vector_t<QuorBoardRecord> records;
    vector_t<u16string_t> keys;
    EXPECT_EQ(service->CreateBoard(name, 1), uvo::eInvalidArgument);
    // The list needs a record here, because an empty one is reported before the name is looked at
    // and the name check would not be reached.
    EXPECT_EQ(service->WriteBoardData(name, {}, vector_t<QuorBoardRecord>{Record(u"k", u"v")}), uvo::eInvalidArgument);
    EXPECT_EQ(service->ReadBoardData(name, {}, records), uvo::eInvalidArgument);
    EXPECT_EQ(service->DeleteBoardData(name, {}, keys), uvo::eInvalidArgument);
  }
  EXPECT_TRUE(bench.server.Requests().empty());
  // CreateBoard puts its own name directly before the message, while the shorter form without a
  // method name is traced as well. Both texts are matched literally, so changing the wording
  // breaks the test.
  EXPECT_TRUE(bench.services.Traced("quor_bs\tquor_service::services::QuorBoardServiceImpl::CreateBoardInvalid board's name"));
  EXPECT_TRUE(bench.services.Traced("quor_bs\tInvalid board's name"));

  EXPECT_EQ(service->CreateBoard(u"ok_9Z", 1), uvo::sOk);
  vector_t<QuorBoardRecord> records;
  // An empty items element gives sFalse: the call succeeded but the list holds no records.
  EXPECT_EQ(service->ReadBoardData(u"ok_9Z", {}, records), uvo::sFalse);
  EXPECT_EQ(bench.server.Requests().size(), 2u);
}

// The five XML special characters become entities in keys and values alike, a line break stays as
// it is, and the accented letter goes out as UTF-8 bytes C3 A9. The one line break added by the
// service follows the opening items tag.
TEST_F(BoardServiceTest, WriteBoardDataEscapesKeysAndValues) {
  bench.Answer("/api/1.0/boards/b/items", 200);
  vector_t<QuorBoardRecord> items;
  items.push_back(Record(u"k&1", u"<b>&'\""));
  items.push_back(Record(u"k2", u"line\nbreak\u00E9"));
  EXPECT_EQ(service->WriteBoardData(u"b", Query({Parameter(2, u"m")}), items), uvo::sOk);
  ExpectOnlyRequest(
      "POST", "/api/1.0/boards/b/items", "mask=m",
      "<items>\n<item key=\"k&amp;1\">&lt;b&gt;&amp;&apos;&quot;</item><item key=\"k2\">line\nbreak\xC3\xA9</item>"
      "</items>");
  // "break" occurs in a record's value, so finding it in the trace would mean that board data is
  // logged.
  EXPECT_FALSE(bench.services.Traced("break"));
}

// Both arguments are wrong and both faults have the same code, so the trace is what tells which
// check ran first.
TEST_F(BoardServiceTest, WriteBoardDataReportsAnEmptyListBeforeTheName) {
  EXPECT_EQ(service->WriteBoardData(u"bad name", {}, {}), uvo::eInvalidArgument);
  EXPECT_TRUE(bench.services.Traced("WriteBoardDataInvalid board items vector"));
  EXPECT_FALSE(bench.services.Traced("Invalid board's name"));
  EXPECT_TRUE(bench.server.Requests().empty());
}

// Values are percent-encoded so that a value cannot add parameters or end the query; a skipped
// parameter keeps its "&".
TEST_F(BoardServiceTest, TheQueryOfMasks) {
  bench.Answer("/api/1.0/boards/b/items", 200, "<items/>");
  // The "&" is placed by position, not by what was written: two parameters always give one
  // separator, hence "mask=x&" or "&mask=x" when one of them is skipped. In values, "*" stays
  // readable while "&", "=", "#", "+", "%", "/" and "?" are encoded; the euro sign becomes the
  // three bytes E2 82 AC.
  const struct {
    QuorQuery query;
    const char* sent;
  } cases[] = {
      {Query({}), ""},
      {Query({Parameter(2, u"x"), Parameter(0, u"y")}), "mask=x&"},
      {Query({Parameter(0, u"y"), Parameter(2, u"x")}), "&mask=x"},
      {Query({Parameter(1, u"B-1"), Parameter(2, u"*.dat"), Parameter(3, u"eu")}), "biosid=B-1&mask=*.dat&locality=eu"},
      {Query({Parameter(2, u"a b&c=d#e+f%g/h?i")}), "mask=a%20b%26c%3Dd%23e%2Bf%25g%2Fh%3Fi"},
      {Query({Parameter(2, u"\u00E9\u20AC")}), "mask=%C3%A9%E2%82%AC"},
  };
  for (const auto& c : cases) {
    bench.server.ClearRequests();
    vector_t<QuorBoardRecord> records;
    EXPECT_EQ(service->ReadBoardData(u"b", c.query, records), uvo::sFalse) << c.sent;
    SCOPED_TRACE(c.sent);
    ExpectOnlyRequest("GET", "/api/1.0/boards/b/items", c.sent, "");
  }
  // An unknown type stops the call before anything goes out.
  bench.server.ClearRequests();
  // These values lie just outside the accepted range of 0 to 3. The delete call puts a good
  // parameter in front of the bad one to show that the whole call stops instead of going out with
  // a shortened query, which would match more items than intended.
  for (std::int32_t type : {4, -1}) {
    vector_t<QuorBoardRecord> records;
    vector_t<u16string_t> keys;
    EXPECT_EQ(service->ReadBoardData(u"b", Query({Parameter(type, u"x")}), records), uvo::eInvalidType);
    EXPECT_EQ(service->DeleteBoardData(u"b", Query({Parameter(2, u"x"), Parameter(type, u"x")}), keys),
              uvo::eInvalidType);
    EXPECT_EQ(service->WriteBoardData(u"b", Query({Parameter(type, u"x")}), vector_t<QuorBoardRecord>{Record(u"k", u"v")}),
              uvo::eInvalidType);
  }
  EXPECT_TRUE(bench.server.Requests().empty());
}

// Records are added behind those the caller already has, and elements other than item are passed
// over. Timestamps arrive in seconds since 1970: 1700000000 times 10,000,000 plus the epoch offset
// gives 133444736000000000.
TEST_F(BoardServiceTest, ReadBoardDataAppendsRecordsWithTimestamps) {
  bench.Answer("/api/1.0/boards/b/items", 200,
               "<items><item key=\"k1\" timestamp=\"0\">v&amp;1</item><other/>"
               "<item key=\"k2\" timestamp=\"1700000000\">v2</item></items>");
  vector_t<QuorBoardRecord> records;
  records.push_back(Record(u"prior", u"p"));
  ASSERT_EQ(service->ReadBoardData(u"b", {}, records), uvo::sOk);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(std::u16string(records[0].recordKey.view()), u"prior");
  EXPECT_EQ(std::u16string(records[1].recordKey.view()), u"k1");
  EXPECT_EQ(std::u16string(records[1].recordValue.view()), u"v&1");
  EXPECT_EQ(records[1].recordTimestamp, kUnixEpoch);
  EXPECT_EQ(std::u16string(records[2].recordKey.view()), u"k2");
  EXPECT_EQ(records[2].recordTimestamp, kUnixEpoch + 1700000000ull * 10000000ull);
  EXPECT_FALSE(bench.services.Traced("v&amp;1"));
}

// Whether success is sOk or sFalse depends on the list after the call, earlier records included:
// an empty items element gives sFalse for an empty list but sOk when one record was there before.
// A 201 leaves its body unread, so its item is not added. An item lacking its key or its timestamp
// gives eNotFound, and two root elements give eInvalidArgument.
TEST_F(BoardServiceTest, ReadBoardDataAnswers) {
  const struct {
    std::uint16_t status;
    const char* body;
    bool prior;
    uvo::result_t result;
  } cases[] = {
      {201, "<items><item key=\"k\" timestamp=\"1\">v</item></items>", false, uvo::sFalse},
      {201, "", true, uvo::sOk},
      {200, "<items/>", false, uvo::sFalse},
      {200, "<items/>", true, uvo::sOk},
      {200, "<a/><b/>", false, uvo::eInvalidArgument},
      {200, "<items><item timestamp=\"1\">v</item></items>", false, uvo::eNotFound},
      {200, "<items><item key=\"k\">v</item></items>", false, uvo::eNotFound},
      {205, "", false, uvo::eProhibited},
      {400, "", false, uvo::eInvalidArgument},
      {401, "", false, uvo::eAccessDenied},
      {404, "", false, uvo::eNotFound},
      {405, "", false, uvo::eNotImplemented},
      {409, "", false, uvo::eAlreadyExists},
      {500, "", false, uvo::eUnspecified},
  };
  for (const auto& c : cases) {
    bench.Answer("/api/1.0/boards/b/items", c.status, c.body);
    vector_t<QuorBoardRecord> records;
    if (c.prior) records.push_back(Record(u"prior", u"p"));
    EXPECT_EQ(service->ReadBoardData(u"b", {}, records), c.result) << c.status << " " << c.body;
    // For statuses other than 200 the list must keep its size. Rows with a 200 are judged by their
    // result code alone.
    if (c.status != 200) {
      EXPECT_EQ(records.size(), c.prior ? 1u : 0u) << c.status;
    }
  }
}

// An item needs just its key here: the second one has no timestamp, which ReadBoardData would
// refuse. The keys are unescaped and added behind the one already in the list.
TEST_F(BoardServiceTest, DeleteBoardDataAppendsTheDeletedKeys) {
  bench.Answer("/api/1.0/boards/b/items", 200,
               "<items><item key=\"k1\" timestamp=\"1\">v</item><other key=\"no\"/><item key=\"k&amp;2\"/></items>");
  vector_t<u16string_t> keys;
  keys.push_back(u"prior");
  ASSERT_EQ(service->DeleteBoardData(u"b", Query({Parameter(3, u"l")}), keys), uvo::sOk);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(std::u16string(keys[1].view()), u"k1");
  EXPECT_EQ(std::u16string(keys[2].view()), u"k&2");
  ExpectOnlyRequest("DELETE", "/api/1.0/boards/b/items", "locality=l", "");

  const struct {
    std::uint16_t status;
    const char* body;
    uvo::result_t result;
  } cases[] = {
      {201, "", uvo::sOk},
      {200, "<items/>", uvo::sOk},
      {200, "<a/><b/>", uvo::eInvalidArgument},
      {200, "<items><item>v</item></items>", uvo::eNotFound},
      {404, "", uvo::eNotFound},
      {409, "", uvo::eAlreadyExists},
  };
  for (const auto& c : cases) {
    bench.Answer("/api/1.0/boards/b/items", c.status, c.body);
    vector_t<u16string_t> none;
    EXPECT_EQ(service->DeleteBoardData(u"b", {}, none), c.result) << c.status << " " << c.body;
    if (c.result == uvo::sOk) {
      EXPECT_TRUE(none.empty());
    }
  }
}

// The bench still holds the session, so this shows that cutting the link is enough by itself.
// Names and records are valid, so eUnspecified can't come from the argument checks.
TEST_F(BoardServiceTest, AServiceKeptAfterItsSessionWentSendsNothing) {
  uvo::iface_ptr_t<IQuorServiceSessionLink> link;
  ASSERT_EQ(service->QueryInterface(IQuorServiceSessionLink::Iid, link.put_void()), uvo::sOk);
  link->DetachSession();
  vector_t<QuorBoardRecord> records;
  vector_t<u16string_t> keys;
  EXPECT_EQ(service->CreateBoard(u"b", 1), uvo::eUnspecified);
  EXPECT_EQ(service->WriteBoardData(u"b", {}, vector_t<QuorBoardRecord>{Record(u"k", u"v")}), uvo::eUnspecified);
  EXPECT_EQ(service->ReadBoardData(u"b", {}, records), uvo::eUnspecified);
  EXPECT_EQ(service->DeleteBoardData(u"b", {}, keys), uvo::eUnspecified);
  EXPECT_TRUE(bench.server.Requests().empty());
  uvo::iface_ptr_t<IQuorClientService> common;
  ASSERT_EQ(service->QueryInterface(0, common.put_void()), uvo::sOk);
  uvo::iface_ptr_t<IQuorClientSession> session;
  EXPECT_EQ(common->GetSession(session.put()), uvo::eInvalidState);
}

TEST(ServiceRequestHelpers, EscapeXmlAndUrlValues) {
  // Control characters pass through unchanged. The "z" ends the hex escape in the literal, as it
  // is no hex digit.
  EXPECT_EQ(std::u16string(EscapeXml(u"<b>&'\"\r\n\x01z").view()), u"&lt;b&gt;&amp;&apos;&quot;\r\n\x01z");
  u16string_t path;
  // Punctuation that is harmless within a segment stays as it is, while the space, the DEL
  // character and the non-ASCII letter are encoded, the last as its two UTF-8 bytes C3 BF.
  AppendUrlValue(path, std::u16string_view(u"Az09-._~!$'()*,;:@ \x7F\u00FF"));
  EXPECT_EQ(std::u16string(path.view()), u"Az09-._~!$'()*,;:@%20%7F%C3%BF");
  // A value that is a dot segment keeps its place only with its dots encoded.
  for (const auto& [value, sent] : {std::pair<std::u16string_view, std::u16string_view>{u".", u"%2E"},
                                    {u"..", u"%2E%2E"},
                                    {u"...", u"..."},
                                    {u"a..", u"a.."}}) {
    // Only the exact values "." and ".." have a special meaning as segments; three dots, or dots
    // after a letter, are ordinary names and stay readable.
    u16string_t appended;
    AppendUrlValue(appended, value);
    EXPECT_EQ(std::u16string(appended.view()), sent);
  }
  u16string_t broken;
  // A lone surrogate has no UTF-8 form, so the helper throws instead of adding a replacement.
  // IsValidBoardName answers false for such text and doesn't throw.
  EXPECT_THROW(AppendUrlValue(broken, std::u16string_view(u"\xD800")), std::exception);
  EXPECT_TRUE(IsValidBoardName(u"abc_XYZ_019"));
  EXPECT_FALSE(IsValidBoardName(u"a\xD800"));
}

}  // namespace
}  // namespace quor_service::services
