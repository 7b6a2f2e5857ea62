// The threat tags service through a fake session to the test server.

#include "quor_tags_service_impl.h"

#include "fake_session.h"

#include <gtest/gtest.h>

#include <string>

namespace quor_service::services {
namespace {

using test::ServiceBench;
using uvo::types::string_t;
using uvo::types::u16string_t;

// Time stamps count ticks of 100 nanoseconds from the start of 1601; this is the start of 1970 on
// that scale.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
// The segments i1 and u1 are the infraId and uuid arguments that the tests pass.
constexpr const char* kThreatsPath = "/api/1.0/virtualization/infrastructures/i1/u1/threats";

using TagsServiceTest = test::ServiceTest<IQuorTagsService, CreateTagsService>;

TEST_F(TagsServiceTest, RegisterTagPostsTheThreatWithSecondsSince1970) {
  bench.Answer(kThreatsPath, 201);
  // The value sent is (timeStamp - kUnixEpoch) / 10000000 in signed arithmetic. 15000000 ticks
  // before 1970 is -1.5 seconds and gives -1; a stamp of 0 gives -11644473600. Unsigned
  // subtraction would turn every time before 1970 into a huge number.
  const struct {
    std::uint64_t timeStamp;
    const char* seconds;
  } cases[] = {
      {kUnixEpoch, "0"},
      {kUnixEpoch + 10000000, "1"},
      {116444735990000000ull, "-1"},
      // Fractions are dropped toward zero on both sides of 1970.
      {kUnixEpoch + 19999999, "1"},
      {kUnixEpoch - 5000000, "0"},
      {kUnixEpoch - 15000000, "-1"},
      {0, "-11644473600"},
      {kUnixEpoch + 17000000000000000ull, "1700000000"},
  };
  for (const auto& c : cases) {
    // ExpectOnlyRequest needs a log with a single entry, so each case starts from an empty one.
    bench.server.ClearRequests();
    EXPECT_EQ(service->RegisterTag(u"i1", u"u1", "virus", c.timeStamp), uvo::sOk) << c.seconds;
    SCOPED_TRACE(c.seconds);
    ExpectOnlyRequest("POST", kThreatsPath, "",
                      std::string("<threat type=\"virus\" timestamp=\"") + c.seconds + "\"/>");
  }
  EXPECT_TRUE(bench.services.Traced(
      "quor_tags\tquor_service::services::QuorTagsServiceImpl::RegisterTag infraId=i1 uuid=u1 threat=virus"));
}

TEST_F(TagsServiceTest, UnRegisterTagDeletesWithTheTypeInTheQuery) {
  bench.Answer(kThreatsPath, 200);
  EXPECT_EQ(service->UnRegisterTag(u"i1", u"u1", "abc"), uvo::sOk);
  // The threat type travels in the query here and the body is empty, unlike registration, which
  // puts it in an XML body.
  ExpectOnlyRequest("DELETE", kThreatsPath, "type=abc", "");
  EXPECT_TRUE(bench.services.Traced(
      "quor_tags\tquor_service::services::QuorTagsServiceImpl::UnRegisterTag infraId=i1 uuid=u1 threat=abc"));
}

// Values that would otherwise change the path, the query or the element are encoded.
TEST_F(TagsServiceTest, CallerValuesArePercentEncodedAndEscaped) {
  // The slash and question mark inside the ids become %2F and %3F, so they stay within their path
  // segment. The accented letter is converted to UTF-8 first and then encoded as its two bytes.
  const char* path = "/api/1.0/virtualization/infrastructures/a%2Fb%3Fc/u%20%23%C3%A9/threats";
  bench.Answer(path, 200);
  EXPECT_EQ(service->RegisterTag(u"a/b?c", u"u #\u00E9", "a b&c\"<\xC3\xA9", kUnixEpoch), uvo::sOk);
  EXPECT_EQ(service->UnRegisterTag(u"a/b?c", u"u #\u00E9", "a b&c=d+e"), uvo::sOk);
  const auto requests = bench.server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, path);
  // In the body the same kind of text is escaped for XML instead: the ampersand, quotation mark
  // and less-than sign change, while the space and the UTF-8 bytes stay.
  EXPECT_EQ(requests[0].body, "<threat type=\"a b&amp;c&quot;&lt;\xC3\xA9\" timestamp=\"0\"/>");
  EXPECT_EQ(requests[1].path, path);
  // A space is written as %20 and a plus sign as %2B, so a reader that takes plus for a space
  // still gets the right text.
  EXPECT_EQ(requests[1].query, "type=a%20b%26c%3Dd%2Be");
}

TEST_F(TagsServiceTest, RefusedArgumentsSendNothing) {
  // Each row empties a different argument, so each of the three checks is exercised alone.
  const struct {
    const char16_t* infraId;
    const char16_t* uuid;
    const char* threat;
  } empties[] = {{u"", u"u1", "t"}, {u"i1", u"", "t"}, {u"i1", u"u1", ""}};
  for (const auto& c : empties) {
    EXPECT_EQ(service->RegisterTag(c.infraId, c.uuid, c.threat, kUnixEpoch), uvo::eInvalidArgument);
    EXPECT_EQ(service->UnRegisterTag(c.infraId, c.uuid, c.threat), uvo::eInvalidArgument);
  }
  EXPECT_TRUE(bench.services.Traced("quor_tags\tquor_service::services::QuorTagsServiceImpl::RegisterTag invalid empty values"));
  EXPECT_TRUE(bench.services.Traced("quor_tags\tquor_service::services::QuorTagsServiceImpl::UnRegisterTag invalid empty value"));
  // Traced looks for a part of the text, so the check for "value" above would also match "values".
  // This line pins the different wording of the two methods.
  EXPECT_FALSE(bench.services.Traced("UnRegisterTag invalid empty values"));

  // All bits set is refused as a time instead of being converted to seconds.
  EXPECT_EQ(service->RegisterTag(u"i1", u"u1", "t", ~std::uint64_t{0}), uvo::eInvalidArgument);
  EXPECT_TRUE(bench.services.Traced("quor_tags\tquor_service::services::QuorTagsServiceImpl::RegisterTag invalid timeStamp"));

  // A threat type that is no UTF-8 text.
  EXPECT_EQ(service->RegisterTag(u"i1", u"u1", "\xFF", kUnixEpoch), uvo::eInvalidArgument);
  // The bytes C0 80 are an overlong form of the zero character, which UTF-8 forbids; the check has
  // to reject more than stray bytes such as FF.
  EXPECT_EQ(service->UnRegisterTag(u"i1", u"u1", "a\xC0\x80"), uvo::eInvalidArgument);
  EXPECT_TRUE(bench.server.Requests().empty());
}

TEST_F(TagsServiceTest, StatusesGiveTheirCodesAndTheBodyIsNotRead) {
  const test::StatusCase cases[] = {
      {200, uvo::sOk},
      {201, uvo::sOk},
      {205, uvo::MakeResult(0x80000066)},
      {400, uvo::eInvalidArgument},
      {401, uvo::eAccessDenied},
      {404, uvo::eNotFound},
      {405, uvo::eNotImplemented},
      {409, uvo::MakeResult(0x80010105)},
      {500, uvo::eUnspecified},
  };
  for (const auto& c : cases) {
    // The body is broken XML on purpose: if either method parsed it, the successful statuses would
    // fail too.
    bench.Answer(kThreatsPath, c.status, "<not xml");
    EXPECT_EQ(service->RegisterTag(u"i1", u"u1", "t", kUnixEpoch), c.result) << c.status;
    EXPECT_EQ(service->UnRegisterTag(u"i1", u"u1", "t"), c.result) << c.status;
  }
  // One POST and one DELETE per status, so no status leads to a repeat.
  EXPECT_EQ(bench.server.Requests().size(), 2 * std::size(cases));
}

TEST_F(TagsServiceTest, ASendFailureIsTheResult) {
  // The fake session returns this code without passing the request on, and the service must hand
  // it back unchanged.
  bench.Fake().sendFailure = uvo::eAccessDenied;
  EXPECT_EQ(service->RegisterTag(u"i1", u"u1", "t", kUnixEpoch), uvo::eAccessDenied);
  EXPECT_EQ(service->UnRegisterTag(u"i1", u"u1", "t"), uvo::eAccessDenied);
  EXPECT_EQ(bench.Fake().sendCalls, 2);
  EXPECT_TRUE(bench.server.Requests().empty());

  // Turned off again so that the failures below can come only from the detached session.
  bench.Fake().sendFailure = uvo::sOk;
  uvo::iface_ptr_t<IQuorServiceSessionLink> link;
  ASSERT_EQ(service->QueryInterface(IQuorServiceSessionLink::Iid, link.put_void()), uvo::sOk);
  link->DetachSession();
  EXPECT_EQ(service->RegisterTag(u"i1", u"u1", "t", kUnixEpoch), uvo::eUnspecified);
  EXPECT_EQ(service->UnRegisterTag(u"i1", u"u1", "t"), uvo::eUnspecified);
  // The count has not moved since the detach: the service fails before it reaches the session.
  EXPECT_EQ(bench.Fake().sendCalls, 2);
}

TEST_F(TagsServiceTest, InterfacesOfTheObject) {
  uvo::iface_ptr_t<IQuorClientService> common;
  // The ids are written as numbers to pin them; a changed interface id would break callers that
  // were built with the old one.
  ASSERT_EQ(service->QueryInterface(0xD1959F81, common.put_void()), uvo::sOk);
  uvo::iface_ptr_t<IQuorTagsService> again;
  ASSERT_EQ(common->QueryInterface(0xB8F89670, again.put_void()), uvo::sOk);
  EXPECT_EQ(again.get(), service.get());
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(service->QueryInterface(tenants::IQuorReportService::Iid, &other), uvo::eNoInterface);
}

}  // namespace
}  // namespace quor_service::services
