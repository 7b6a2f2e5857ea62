// The NSX manager service through a fake session to the test server, whose request log is the oracle.

#include "quor_nsx_service_impl.h"

#include "empty_answer_parser.h"
#include "fake_session.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quor_service::services {
namespace {

using test::ServiceBench;
using test::Text;

// This is the path for the id "i1" that most calls here pass. The escaping test uses another id
// and spells its own path out.
constexpr const char* kNsxPath = "/api/1.0/virtualization/infrastructures/i1/nsx";

using NsxServiceTest = test::ServiceTest<IQuorNsxService, CreateNsxService>;

// Nothing is set up to answer, so each call ends in the server's 404, which the service returns as
// eNotFound. The request is logged all the same, and the log is what the test judges. The lambdas
// hold address and username by reference, so both are declared before the table. An empty password
// is sent as an empty element, unlike an empty address or user name, which
// ArgumentChecksSendNothing shows to be refused.
TEST_F(NsxServiceTest, EachCallsMethodPathAndBody) {
  uvo::types::u16string_t address, username;
  const struct {
    const char* name;
    std::function<uvo::result_t()> call;
    const char* method;
    const char* body;
  } cases[] = {
      {"add", [&] { return service->Add(u"i1", u"nsx.example", u"admin", u"pw"); }, "PUT",
       "<nsx>  <address>nsx.example</address>  <username>admin</username>  <password>pw</password></nsx>"},
      {"add without password", [&] { return service->Add(u"i1", u"nsx.example", u"admin", u""); }, "PUT",
       "<nsx>  <address>nsx.example</address>  <username>admin</username>  <password></password></nsx>"},
      {"get", [&] { return service->Get(u"i1", address, username); }, "GET", ""},
      {"remove", [&] { return service->Remove(u"i1"); }, "DELETE", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log must hold just this case's request, or ExpectOnlyRequest would also see those of the
    // earlier rows.
    bench.server.ClearRequests();
    EXPECT_EQ(c.call(), uvo::eNotFound);
    ExpectOnlyRequest(c.method, kNsxPath, "", c.body);
  }
}

TEST_F(NsxServiceTest, AddEscapesTheBodyAndNeverTracesThePassword) {
  // The answer is registered under the encoded path: "/" becomes %2F and the space %20, so the id
  // "a/b c" stays one segment. Were the id sent as it is, the request would miss this answer and
  // Add could not return sOk.
  bench.Answer("/api/1.0/virtualization/infrastructures/a%2Fb%20c/nsx", 201);
  EXPECT_EQ(service->Add(u"a/b c", u"h&o", u"<u>", u"s3cr</password>t"), uvo::sOk);
  EXPECT_EQ(OnlyRequest().body,
            "<nsx>  <address>h&amp;o</address>  <username>&lt;u&gt;</username>  "
            "<password>s3cr&lt;/password&gt;t</password></nsx>");
  // The trace shows the id, address and user name as the caller gave them, neither percent-encoded
  // nor escaped for XML.
  EXPECT_TRUE(bench.services.Traced(
      "quor_nsx\tquor_service::services::QuorNsxServiceImpl::Add infraId=a/b c address=h&o username=<u>"));
  // Only the start of the password is searched for, because the raw text and its escaped form in
  // the body both begin with it. One check therefore covers a leak of either.
  EXPECT_FALSE(bench.services.Traced("s3cr"));

  // An id that is no text (a lone surrogate) has no bytes for the path.
  bench.server.ClearRequests();
  // 0xDC00 is the second half of a surrogate pair with no first half before it, so the text has no
  // UTF-8 form. The final 0 ends the string.
  const char16_t lone[] = {u'i', char16_t(0xDC00), 0};
  EXPECT_TRUE(UVO_FAILED(service->Add(lone, u"a", u"u", u"p")));
  EXPECT_TRUE(bench.server.Requests().empty());
}

// Each row leaves one required argument empty. The call must return eInvalidArgument, trace its
// own message and send nothing.
TEST_F(NsxServiceTest, ArgumentChecksSendNothing) {
  uvo::types::u16string_t address(u"kept"), username(u"kept");
  const struct {
    const char* trace;
    std::function<uvo::result_t()> call;
  } cases[] = {
      {"Add invalid empty values", [&] { return service->Add(u"", u"a", u"u", u"p"); }},
      {"Add invalid empty values", [&] { return service->Add(u"i1", u"", u"u", u"p"); }},
      {"Add invalid empty values", [&] { return service->Add(u"i1", u"a", u"", u"p"); }},
      {"Get invalid empty infraId", [&] { return service->Get(u"", address, username); }},
      {"Remove invalid empty value", [&] { return service->Remove(u""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    // The three Add rows expect the same message, so without clearing, the first row's trace would
    // satisfy the two after it.
    bench.services.tracer.Clear();
    EXPECT_EQ(c.call(), uvo::eInvalidArgument);
    EXPECT_TRUE(bench.services.Traced(std::string("quor_nsx\tquor_service::services::QuorNsxServiceImpl::") + c.trace));
  }
  // The tracer now holds only what the last row, Remove, traced. Its message ends in "value", so
  // the plural wording of Add must be absent.
  EXPECT_FALSE(bench.services.Traced("invalid empty values"));
  // The request log is not cleared inside the loop, so this one check covers the calls of every
  // row.
  EXPECT_TRUE(bench.server.Requests().empty());
  EXPECT_EQ(Text(address), u"kept");
}

// The body is broken XML on purpose. Add and Remove still succeed with 200 and 201, which shows
// that they do not parse it. Success is not the whole 2xx range: 205 gives eProhibited.
TEST_F(NsxServiceTest, AddAndRemoveJudgeTheStatusOnly) {
  const test::StatusCase cases[] = {
      {200, uvo::sOk},           {201, uvo::sOk},       {205, uvo::eProhibited},     {400, uvo::eInvalidArgument},
      {401, uvo::eAccessDenied}, {404, uvo::eNotFound}, {405, uvo::eNotImplemented}, {409, uvo::eAlreadyExists},
      {502, uvo::eUnspecified}};
  for (const auto& c : cases) {
    bench.Answer(kNsxPath, c.status, "<not-xml");
    EXPECT_EQ(service->Add(u"i1", u"a", u"u", u"p"), c.result) << c.status;
    EXPECT_EQ(service->Remove(u"i1"), c.result) << c.status;
  }
}

// Get reads the body for status 200 only. With 201 it succeeds but leaves the outputs alone, and
// with 500 a well-formed body changes nothing. When the body is read and refused, the caller's
// texts stay as they were.
TEST_F(NsxServiceTest, GetAnswers) {
  const struct {
    std::uint16_t status;
    const char* body;
    uvo::result_t result;
    const char16_t* address;  // the outputs after the call, both "kept" before it
    const char16_t* username;
  } cases[] = {
      {200, "<nsx><address>nsx.example</address><username>admin</username><password>x</password></nsx>", uvo::sOk,
       u"nsx.example", u"admin"},
      // A text the answer lacks comes back empty: the reader starts from fresh texts.
      {200, "<nsx><address>nsx.example</address></nsx>", uvo::sOk, u"nsx.example", u""},
      {200, "<nsx/><nsx/>", uvo::eMoreThan, u"kept", u"kept"},
      {200, "<manager><address>a</address></manager>", uvo::eUnexpected, u"kept", u"kept"},
      {200, "<nsx>", uvo::eUnknownException, u"kept", u"kept"},
      {201, "<nsx><address>a</address><username>u</username></nsx>", uvo::sOk, u"kept", u"kept"},
      {205, "", uvo::eProhibited, u"kept", u"kept"},
      {400, "", uvo::eInvalidArgument, u"kept", u"kept"},
      {401, "", uvo::eAccessDenied, u"kept", u"kept"},
      {404, "", uvo::eNotFound, u"kept", u"kept"},
      {405, "", uvo::eNotImplemented, u"kept", u"kept"},
      {409, "", uvo::eAlreadyExists, u"kept", u"kept"},
      {500, "<nsx><address>a</address><username>u</username></nsx>", uvo::eUnspecified, u"kept", u"kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    bench.Answer(kNsxPath, c.status, c.body);
    bench.services.tracer.Clear();
    uvo::types::u16string_t address(u"kept"), username(u"kept");
    EXPECT_EQ(service->Get(u"i1", address, username), c.result);
    EXPECT_EQ(Text(address), c.address);
    EXPECT_EQ(Text(username), c.username);
    // Comparing two truth values checks both ways: the trace must be there for eMoreThan and
    // absent for the other results.
    EXPECT_EQ(bench.services.Traced("Get Too many records returned"), c.result == uvo::eMoreThan);
    // In this table eNotFound comes with 404 only, so the trace must stay absent in each row. The
    // 200 answer without elements, which does write it, has its own test below.
    EXPECT_EQ(bench.services.Traced("Get No records returned"), c.result == uvo::eNotFound && c.status == 200);
  }
}

// The registered body does hold an nsx element, and GetAnswers reads one like it with sOk. The
// eNotFound here comes from the session that the helper builds, whose answers have no elements.
TEST(NsxServiceEmptyAnswer, GetOfAnAnswerWithoutElementsFindsNothing) {
  ServiceBench bench;
  uvo::iface_ptr_t<IQuorClientSession> session;
  ASSERT_EQ(test::CreateEmptyAnswerSession(bench, session), uvo::sOk);
  uvo::iface_ptr_t<IQuorNsxService> service;
  ASSERT_EQ(CreateNsxService(&bench.services.locator, session.get(), service.put()), uvo::sOk);
  bench.Answer(kNsxPath, 200, "<nsx><address>a</address></nsx>");
  uvo::types::u16string_t address(u"kept"), username(u"kept");
  EXPECT_EQ(service->Get(u"i1", address, username), uvo::eNotFound);
  EXPECT_EQ(Text(address), u"kept");
  EXPECT_EQ(Text(username), u"kept");
  EXPECT_TRUE(bench.services.Traced("quor_nsx\tquor_service::services::QuorNsxServiceImpl::Get No records returned"));
  // The service is released before the session it was created from, and both before the bench that
  // owns the locator.
  service.reset();
  session.reset();
}

TEST_F(NsxServiceTest, InterfacesAndASessionThatWent) {
  uvo::iface_ptr_t<IQuorClientService> common;
  ASSERT_EQ(service->QueryInterface(IQuorClientService::Iid, common.put_void()), uvo::sOk);
  uvo::iface_ptr_t<IQuorNsxService> again;
  ASSERT_EQ(common->QueryInterface(IQuorNsxService::Iid, again.put_void()), uvo::sOk);
  // Going to the common interface and back must give the very pointer the test started from.
  EXPECT_EQ(again.get(), service.get());
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(service->QueryInterface(IQuorInventoryService::Iid, &other), uvo::eNoInterface);

  uvo::iface_ptr_t<IQuorServiceSessionLink> link;
  ASSERT_EQ(service->QueryInterface(IQuorServiceSessionLink::Iid, link.put_void()), uvo::sOk);
  // The service is told to let go of the session before the test drops its own reference. The
  // service object lives on, and its later calls must fail with eUnspecified, send nothing and
  // leave the outputs alone.
  link->DetachSession();
  bench.session.reset();
  uvo::types::u16string_t address(u"kept"), username(u"kept");
  EXPECT_EQ(service->Get(u"i1", address, username), uvo::eUnspecified);
  EXPECT_EQ(service->Remove(u"i1"), uvo::eUnspecified);
  EXPECT_EQ(Text(address), u"kept");
  EXPECT_TRUE(bench.server.Requests().empty());
}

}  // namespace
}  // namespace quor_service::services
