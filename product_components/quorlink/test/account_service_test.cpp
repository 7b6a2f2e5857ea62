// The account service and the service base it is built on, through a fake session to the test server.

#include "quor_account_service_impl.h"

#include "fake_session.h"

#include <component/uvo/text/base64.h>

#include <gtest/gtest.h>

#include <string>

namespace quor_service::services {
namespace {

using test::ServiceBench;

using AccountServiceTest = test::ServiceTest<IQuorAccountService, CreateAccountService>;

// The password holds a colon, a space and a two-byte UTF-8 letter. Basic authorization splits at
// the first colon, so "admin:p:ss..." still means login "admin", and the bytes are encoded exactly
// as passed in.
TEST_F(AccountServiceTest, CheckCredentialsSendsBasicAuthorizationAndJudgesTheStatus) {
  bench.Answer("/api/1.0/auth/test", 200);
  bench.Fake().cookie = "session=abc";
  EXPECT_EQ(service->CheckCredentials("admin", "p:ss w\xC3\xB6rd"), uvo::sOk);
  const auto requests = bench.server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/1.0/auth/test");
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(ServiceBench::HeaderOf(requests[0], "Authorization"),
            "Basic " + std::string(uvo::text::EncodeBase64(std::string_view("admin:p:ss w\xC3\xB6rd")).view()));
  // The session's own authentication travels beside the checked one.
  EXPECT_EQ(ServiceBench::HeaderOf(requests[0], "Cookie"), "session=abc");
  // The trace may name the login but must hold neither the password nor the encoded credentials,
  // since base64 is readable by anyone who decodes it.
  EXPECT_TRUE(bench.services.Traced("quor_as\tquor_service::services::QuorAccountServiceImpl::CheckCredentials login = admin"));
  EXPECT_FALSE(bench.services.Traced("w\xC3\xB6rd"));
  EXPECT_FALSE(bench.services.Traced(std::string(uvo::text::EncodeBase64(std::string_view("admin:p:ss w\xC3\xB6rd")).view())));
}

// Runs the status table shared with the other service tests. Each round registers a new answer for
// the same path, which replaces the previous one, and the status is printed so that a failing row
// can be told from the rest.
TEST_F(AccountServiceTest, CheckCredentialsStatusTable) {
  for (const auto& c : test::kStatusRule) {
    bench.Answer("/api/1.0/auth/test", c.status);
    EXPECT_EQ(service->CheckCredentials("admin", "secret"), c.result) << c.status;
  }
}

// The answer carries the password as XML text, so "s3cr&amp;t" must come back as "s3cr&t". The
// trace is searched for "s3cr", the part before the escaped character, which would match the raw
// and the decoded form alike.
TEST_F(AccountServiceTest, GetAccountInfoReadsTheAccountWithItsPassword) {
  bench.Answer("/api/1.0/security/accounts/admin", 200,
               "<account user=\"admin\" role=\"operator\" password=\"s3cr&amp;t\"/>");
  QuorAccountInfo info;
  ASSERT_EQ(service->GetAccountInfo("admin", info), uvo::sOk);
  EXPECT_EQ(std::u16string(info.login.view()), u"admin");
  EXPECT_EQ(std::u16string(info.role.view()), u"operator");
  EXPECT_EQ(std::u16string(info.password.view()), u"s3cr&t");
  const auto requests = bench.server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/1.0/security/accounts/admin");
  EXPECT_EQ(requests[0].query, "password=1");
  EXPECT_EQ(requests[0].body, "");
  // This call takes no credentials to check, so unlike CheckCredentials it adds no Authorization
  // header.
  EXPECT_FALSE(ServiceBench::HeaderOf(requests[0], "Authorization").has_value());
  EXPECT_FALSE(bench.services.Traced("s3cr"));
}

// A login is one path segment whatever it holds: the characters that would end or split it are
// percent-encoded, non-ASCII as its UTF-8 bytes.
TEST_F(AccountServiceTest, GetAccountInfoEncodesTheLoginInThePath) {
  // No answer is registered for these paths, so the calls end in eNotFound. That doesn't matter
  // here: the request is still logged, and its raw path is what the test compares. For example the
  // "/" in "d/e" must arrive as %2F, or it would start another segment.
  const struct {
    const char* login;
    const char* path;
  } cases[] = {
      {"user_1.a-b~", "/api/1.0/security/accounts/user_1.a-b~"},
      {"a b&c?d/e", "/api/1.0/security/accounts/a%20b%26c%3Fd%2Fe"},
      {"x#y=z+w%", "/api/1.0/security/accounts/x%23y%3Dz%2Bw%25"},
      {"DOM\\us\xC3\xA9r", "/api/1.0/security/accounts/DOM%5Cus%C3%A9r"},
      {"tab\there", "/api/1.0/security/accounts/tab%09here"},
  };
  for (const auto& c : cases) {
    // Drops the previous login's request, so that requests[0] belongs to this round.
    bench.server.ClearRequests();
    QuorAccountInfo info;
    EXPECT_EQ(service->GetAccountInfo(c.login, info), uvo::eNotFound) << c.login;
    const auto requests = bench.server.Requests();
    ASSERT_EQ(requests.size(), 1u) << c.login;
    // The server decodes nothing: the logged path is the raw one.
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].query, "password=1");
  }
}

// The bytes C0 AF are an overlong form of "/", which UTF-8 forbids. A lenient conversion could
// turn them into a path separator, so the login has to be refused before a request is built.
TEST_F(AccountServiceTest, GetAccountInfoRefusesALoginThatIsNotUtf8WithoutSending) {
  QuorAccountInfo info;
  EXPECT_EQ(service->GetAccountInfo("bad\xC0\xAF", info), uvo::eInvalidArgument);
  EXPECT_TRUE(bench.server.Requests().empty());
}

TEST_F(AccountServiceTest, GetAccountInfoAnswersAndTheRecord) {
  // A broken answer gives whatever code the parser gives it.
  const auto BrokenAnswerCode = [this] {
    // Asks the bench's parser directly, with a tree of its own, so the expected code follows the
    // parser instead of being fixed here.
    parsers::ResponseTree tree;
    return bench.parser->ParseResponse(u"<account", tree);
  };
  // Makes sure the borrowed code is a failure; otherwise the broken-answer row below would prove
  // nothing.
  EXPECT_TRUE(UVO_FAILED(BrokenAnswerCode()));
  // Marker values that none of the answers contain, so any write to the record shows.
  QuorAccountInfo prior;
  prior.login = u"kept";
  prior.password = u"kept-password";
  // A 201 succeeds without its body being read, and so does a 200 whose root is another element:
  // both leave the record alone. An account without its user attribute gives eNotFound, and that
  // row makes no claim about the record's content. The 500 row has a well-formed account to show
  // that a failed status keeps the body from being used.
  const struct {
    std::uint16_t status;
    const char* body;
    uvo::result_t result;
    bool untouched;
  } cases[] = {
      {201, "<account user=\"x\" password=\"y\"/>", uvo::sOk, true},
      {200, "<other/>", uvo::sOk, true},
      {200, "<account role=\"r\" password=\"y\"/>", uvo::eNotFound, false},
      {200, "", uvo::eInvalidArgument, true},
      {200, "<account", BrokenAnswerCode(), true},
      {205, "", uvo::eProhibited, true},
      {400, "", uvo::eInvalidArgument, true},
      {401, "", uvo::eAccessDenied, true},
      {404, "", uvo::eNotFound, true},
      {405, "", uvo::eNotImplemented, true},
      {409, "", uvo::eAlreadyExists, true},
      {500, "<account user=\"x\" password=\"y\"/>", uvo::eUnspecified, true},
  };
  for (const auto& c : cases) {
    bench.Answer("/api/1.0/security/accounts/kept", c.status, c.body);
    // Each row starts from a fresh copy, so a record changed by one row cannot affect the next.
    QuorAccountInfo info = prior;
    EXPECT_EQ(service->GetAccountInfo("kept", info), c.result) << c.status << " " << c.body;
    if (c.untouched) {
      EXPECT_EQ(std::u16string(info.login.view()), u"kept") << c.status << " " << c.body;
      EXPECT_EQ(std::u16string(info.password.view()), u"kept-password");
    }
  }
}

// The fake session refuses to send, and its code must reach the caller unchanged from both
// methods. The trace has to mention the failure as well.
TEST_F(AccountServiceTest, FailuresOfTheSessionComeBackAsTheirCodes) {
  bench.Fake().sendFailure = uvo::eAccessDenied;
  QuorAccountInfo info;
  EXPECT_EQ(service->CheckCredentials("admin", "secret"), uvo::eAccessDenied);
  EXPECT_EQ(service->GetAccountInfo("admin", info), uvo::eAccessDenied);
  EXPECT_TRUE(bench.server.Requests().empty());
  EXPECT_TRUE(bench.services.Traced("CheckResultFailedException"));
}

// The base: interfaces, the session link and a session that cannot send.
TEST_F(AccountServiceTest, QueryInterfaceGivesOneObjectAndRefusesOtherIds) {
  // Id 0 asks for the primary interface. It must give the same pointer as the common service id,
  // and going back from there to the account interface must end at the original pointer.
  uvo::iface_ptr_t<IQuorClientService> common;
  ASSERT_EQ(service->QueryInterface(IQuorClientService::Iid, common.put_void()), uvo::sOk);
  uvo::iface_ptr_t<IQuorClientService> primary;
  ASSERT_EQ(service->QueryInterface(0, primary.put_void()), uvo::sOk);
  EXPECT_EQ(common.get(), primary.get());
  uvo::iface_ptr_t<IQuorAccountService> again;
  ASSERT_EQ(common->QueryInterface(IQuorAccountService::Iid, again.put_void()), uvo::sOk);
  EXPECT_EQ(again.get(), service.get());
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(service->QueryInterface(IQuorBoardService::Iid, &other), uvo::eNoInterface);

  uvo::iface_ptr_t<IQuorClientSession> session;
  ASSERT_EQ(common->GetSession(session.put()), uvo::sOk);
  EXPECT_EQ(session.get(), bench.session.get());
  EXPECT_EQ(common->GetSession(nullptr), uvo::eInvalidArgument);
}

// The service holds the session by plain pointer, so DetachSession has to come before the session
// is released, or the pointer would dangle. The 200 answer is registered so that a request sent by
// mistake would succeed and fail the eUnspecified check.
TEST_F(AccountServiceTest, AServiceKeptAfterItsSessionWentSendsNothing) {
  bench.Answer("/api/1.0/auth/test", 200);
  uvo::iface_ptr_t<IQuorServiceSessionLink> link;
  ASSERT_EQ(service->QueryInterface(IQuorServiceSessionLink::Iid, link.put_void()), uvo::sOk);
  link->DetachSession();
  bench.session.reset();

  uvo::iface_ptr_t<IQuorClientService> common;
  ASSERT_EQ(service->QueryInterface(IQuorClientService::Iid, common.put_void()), uvo::sOk);
  uvo::iface_ptr_t<IQuorClientSession> session;
  // The two paths report the missing session differently: GetSession gives eInvalidState, the
  // calls that need to send give eUnspecified.
  EXPECT_EQ(common->GetSession(session.put()), uvo::eInvalidState);
  EXPECT_EQ(service->CheckCredentials("admin", "secret"), uvo::eUnspecified);
  QuorAccountInfo info;
  EXPECT_EQ(service->GetAccountInfo("admin", info), uvo::eUnspecified);
  EXPECT_TRUE(bench.server.Requests().empty());
}

// Builds its own bench and service, because the fixture would connect the service to the ordinary
// fake session. The result equals that of a detached service: eUnspecified and no request.
TEST(AccountServiceBase, ASessionWithoutARequestChannelSendsNothing) {
  ServiceBench bench;
  // Declared before the service and so destroyed after it, since the service keeps no reference to
  // its session.
  uvo::iface_ptr_t<IQuorClientSession> silent;
  ASSERT_EQ(test::BasicFakeSession<false>::Create(&bench.services.locator, bench.restClient.get(), bench.parser.get(),
                                                  silent),
            uvo::sOk);
  uvo::iface_ptr_t<IQuorAccountService> service;
  ASSERT_EQ(CreateAccountService(&bench.services.locator, silent.get(), service.put()), uvo::sOk);
  EXPECT_EQ(service->CheckCredentials("admin", "secret"), uvo::eUnspecified);
  EXPECT_TRUE(bench.server.Requests().empty());
}

}  // namespace
}  // namespace quor_service::services
