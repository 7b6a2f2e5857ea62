// Sessions against the test server: the cookie each request carries, expiry and renewal, domain
// requests, the generated certificate and the service objects a session hands out.

#include "client_fixture.h"
#include "quorlink_session_impl.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/system/datetime/windows/datetime.h>

#include <gtest/gtest.h>

#include <string>

namespace quor_service::test {
namespace {

using quor_server::CookieExpiry;
using quor_server::LetterCase;
using quor_server::MakeSetCookie;

// All bits set stands for "no expiry". As the largest unsigned value it lies after any current
// time, so such a cookie never compares as expired.
constexpr std::uint64_t kNotSet = 0xFFFFFFFFFFFFFFFFull;
constexpr const char* kDataPath = "/api/1.0/data";

// Callers pass the month as people write it, 1 to 12, while SetFromFields takes it from zero: June
// goes in as 5. The two trailing fields stay zero because a cookie date has nothing finer than
// seconds, so the result can be compared for equality.
std::uint64_t Utc(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
  uvo::datetime::TimeStamp time;
  time.SetFromFields(year, month - 1, day, hour, minute, second, 0, 0);
  return time.Value();
}

TEST(SessionCookieExpiry, TheExpiresAttributeInAnyLetterCase) {
  // Must stay the same instant as the date MakeSetCookie writes for CookieExpiry::Past; the
  // literal cookie below carries it too.
  const std::uint64_t past = Utc(2021, 6, 9, 10, 18, 14);
  for (const LetterCase letters : {LetterCase::Canonical, LetterCase::Lower, LetterCase::Upper})
    EXPECT_EQ(ParseCookieExpiration(MakeSetCookie("sid", "v", CookieExpiry::Past, letters)), past);
  EXPECT_EQ(ParseCookieExpiration("sid=v; expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/"), past);
  // An empty attribute between two semicolons, spaces around the name and the equals sign, and
  // spaces after the date are all skipped over.
  EXPECT_EQ(ParseCookieExpiration("sid=v;;  expires = Fri, 31 Dec 2049 23:59:59 GMT  "), Utc(2049, 12, 31, 23, 59, 59));
}

TEST(SessionCookieExpiry, ACookieWithoutExpiryNeverExpires) {
  // A missing attribute is an ordinary case with its own value, unlike an unreadable date, which
  // throws.
  EXPECT_EQ(ParseCookieExpiration(MakeSetCookie("sid", "v", CookieExpiry::Missing)), kNotSet);
  EXPECT_EQ(ParseCookieExpiration("sid=v"), kNotSet);
  // The cookie's own name or value is not an attribute.
  EXPECT_EQ(ParseCookieExpiration("expires=Wed, 09 Jun 2021 10:18:14 GMT; Path=/"), kNotSet);
  EXPECT_FALSE(IsSessionExpired(kNotSet, uvo::datetime::TimeStamp::Now().Value()));
}

TEST(SessionCookieExpiry, AnUnreadableDateFails) {
  // In turn: no date at all, a word, a date without a time, a day that February lacks, and text
  // left over after a full date. Each must throw instead of giving kNotSet, or a garbled date
  // would turn into a session that never expires.
  for (const char* cookie : {"sid=v; expires=", "sid=v; expires=tomorrow", "sid=v; expires=Wed, 09 Jun 2021",
                             "sid=v; expires=Wed, 31 Feb 2021 10:18:14 GMT", "sid=v; expires=Wed, 09 Jun 2021 10:18:14 GMT x"})
    EXPECT_THROW(ParseCookieExpiration(cookie), uvo::Exception) << cookie;
}

TEST(SessionCookieExpiry, TheSameInstantHasNotExpiredOneSecondEarlierHas) {
  // The comparison is strict: a session is still good at its very expiry instant and expired one
  // second of ticks later.
  const std::uint64_t now = Utc(2026, 12, 14, 23, 0, 0);
  EXPECT_FALSE(IsSessionExpired(now, now));
  EXPECT_TRUE(IsSessionExpired(now - uvo::datetime::kTicksPerSecond, now));
  // Zero is a plain early time here, not a second way to say "not set".
  EXPECT_TRUE(IsSessionExpired(0, now));
}

// Adds one session to the client and test server of the base fixture. A test scripts the login
// answer, opens the session with Login, scripts what comes next, calls Send, and then reads the
// server's request log to see what went out and in which order.
class SessionTest : public ClientFixture {
 protected:
  // A derived destructor runs before the base parts are destroyed, so the session is let go while
  // the client, the server and the trace services of ClientFixture still exist.
  ~SessionTest() override { session.reset(); }

  void SetUp() override {
    ClientFixture::SetUp();
    Construct();
    // A standing good answer, so tests about cookies and logins script the data path only when
    // they need another status.
    server.SetResponse(kDataPath, Answer(200, "<data/>"));
  }

  // CreateSession logs in at once, and clearing the log afterwards means tests count only later
  // requests. The login answer stays in force, so a later renewal gets the same cookie unless the
  // test calls AnswerLogin again. A failed ASSERT here leaves only this helper, not the calling
  // test.
  void Login(const std::string& cookie) {
    AnswerLogin(cookie);
    ASSERT_EQ(client->CreateSession("user", "secret", session.put()), uvo::sOk);
    server.ClearRequests();
  }

  // The returned code tells whether an exchange took place; the HTTP status is in the response. A
  // 401 or 404 can therefore come with sOk, and tests check both. The sender interface is checked
  // with EXPECT because ASSERT cannot be used in a function that returns a value.
  uvo::result_t Send(http::ResponseParams& response, http::QuorHttpMethod method = http::QuorHttpMethod::Get) {
    uvo::iface_ptr_t<rest::IQuorClientSessionRequestSender> sender;
    EXPECT_EQ(session->QueryInterface(rest::IQuorClientSessionRequestSender::Iid, sender.put_void()), uvo::sOk);
    rest::QuorRestRequest request;
    request.requestType = method;
    request.path = u"/api/1.0/data";
    return sender->SendRequest(request, response);
  }

  uvo::iface_ptr_t<IQuorClientSession> session;
};

TEST_F(SessionTest, AValidCookieIsSentWholeWithEveryRequest) {
  const std::string cookie = MakeSetCookie("sid", "first", CookieExpiry::Future);
  Login(cookie);
  http::ResponseParams response;
  ASSERT_EQ(Send(response), uvo::sOk);
  // The second send shows that the cookie is kept for later requests and that no login slips in
  // between: the log must hold exactly two entries.
  ASSERT_EQ(Send(response), uvo::sOk);
  EXPECT_EQ(response.statusCode, 200);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, kDataPath);
    // The Cookie header repeats the whole text of the login's cookie, attributes included, not
    // just the name and value.
    EXPECT_EQ(HeaderOf(request, "Cookie"), cookie);
  }
}

TEST_F(SessionTest, AnExpiredCookieIsRenewedBeforeTheRequest) {
  // The upper-case attribute ties this to the parser: if the name were matched by case, the cookie
  // would count as never expiring and no renewal would follow.
  Login(MakeSetCookie("sid", "old", CookieExpiry::Past, LetterCase::Upper));
  const std::string renewed = MakeSetCookie("sid", "new", CookieExpiry::Future);
  // Has to come after Login, which scripts its own answer for the same path.
  AnswerLogin(renewed);
  http::ResponseParams response;
  ASSERT_EQ(Send(response), uvo::sOk);
  const auto requests = server.Requests();
  // Login first, then the data request with the new cookie. The expired cookie never reaches the
  // data path, so no 401 is needed to start the renewal.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kLoginPath);
  EXPECT_EQ(requests[1].path, kDataPath);
  EXPECT_EQ(HeaderOf(requests[1], "Cookie"), renewed);
  EXPECT_TRUE(services.Traced(" Session has expired."));
  uvo::types::string_t id;
  ASSERT_EQ(session->GetSessionId(id), uvo::sOk);
  // The session id is the full cookie text, and it is replaced by the renewal.
  EXPECT_EQ(std::string(id.view()), renewed);
}

TEST_F(SessionTest, OneUnauthorizedAnswerRenewsOnceAndRepeatsTheRequest) {
  // A cookie without expiry never expires, yet a 401 still renews it.
  Login(MakeSetCookie("sid", "old", CookieExpiry::Missing));
  const std::string renewed = MakeSetCookie("sid", "new", CookieExpiry::Missing);
  AnswerLogin(renewed);
  // Only the first request to the path gets a 401; after that the answer set in SetUp applies
  // again.
  server.RespondUnauthorized(kDataPath, 1);
  http::ResponseParams response;
  // A POST is used to show that the repeat keeps the method of the original request.
  ASSERT_EQ(Send(response, http::QuorHttpMethod::Post), uvo::sOk);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(std::u16string(response.body.view()), u"<data/>");
  const auto requests = server.Requests();
  // The sequence is data with 401, login, data with 200. The caller sees only the last answer, its
  // status and its body.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, kDataPath);
  EXPECT_EQ(requests[1].path, kLoginPath);
  EXPECT_EQ(requests[2].path, kDataPath);
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(HeaderOf(requests[2], "Cookie"), renewed);
}

TEST_F(SessionTest, TwoUnauthorizedAnswersGiveTheSecondBack) {
  Login(MakeSetCookie("sid", "old", CookieExpiry::Future));
  // One more refusal than the session will retry. After the login and one repeat it stops, which
  // keeps a server that always answers 401 from causing an endless loop.
  server.RespondUnauthorized(kDataPath, 2);
  http::ResponseParams response;
  // The second 401 is handed over as an answer, so the call itself succeeds.
  ASSERT_EQ(Send(response), uvo::sOk);
  EXPECT_EQ(response.statusCode, 401);
  EXPECT_EQ(RequestsTo(kLoginPath).size(), 1u);
  EXPECT_EQ(RequestsTo(kDataPath).size(), 2u);
}

TEST_F(SessionTest, ARefusedRenewalFailsTheRequestAndTheNextOneTriesAgain) {
  Login(MakeSetCookie("sid", "old", CookieExpiry::Past));
  // The refused login also carries a cookie with a future date. It must not be adopted, since only
  // the status decides whether the login worked.
  AnswerLogin(MakeSetCookie("sid", "refused", CookieExpiry::Future), 401);
  http::ResponseParams response;
  EXPECT_EQ(Send(response), uvo::eAccessDenied);
  // With no valid session the data request is not even tried.
  EXPECT_TRUE(RequestsTo(kDataPath).empty());
  // Starts non-empty so that the check below proves GetSessionId overwrote it.
  uvo::types::string_t id("x");
  ASSERT_EQ(session->GetSessionId(id), uvo::sOk);
  // The old id is dropped when renewal fails, so the session is left without one and the next
  // request has to log in again.
  EXPECT_TRUE(id.empty());

  const std::string renewed = MakeSetCookie("sid", "new", CookieExpiry::Future);
  AnswerLogin(renewed);
  ASSERT_EQ(Send(response), uvo::sOk);
  const auto data = RequestsTo(kDataPath);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(HeaderOf(data[0], "Cookie"), renewed);
  // The log was not cleared in between: one login is the refused one, the other the renewal that
  // worked.
  EXPECT_EQ(RequestsTo(kLoginPath).size(), 2u);
}

TEST_F(SessionTest, SessionIdsAreTracedByLengthOnly) {
  // The expired first cookie forces a renewal, so both the old and the new id pass through the
  // trace of the change.
  Login(MakeSetCookie("sid", "TOPSECRETVALUE", CookieExpiry::Past));
  AnswerLogin(MakeSetCookie("sid", "OTHERSECRETVALUE", CookieExpiry::Future));
  http::ResponseParams response;
  ASSERT_EQ(Send(response), uvo::sOk);
  // These two matches also show that the lines about ids were written at all; without them the
  // absence checks below would prove nothing.
  EXPECT_TRUE(services.Traced(" Session id will be changed from = "));
  EXPECT_TRUE(services.Traced(",SessionId = (hidden, "));
  EXPECT_FALSE(services.Traced("TOPSECRETVALUE"));
  EXPECT_FALSE(services.Traced("OTHERSECRETVALUE"));
}

TEST_F(SessionTest, TheExpiryDateTextIsTracedBeforeItIsRead) {
  // Logging in is enough, because the expiry is read when the session is created. The traced text
  // is the date alone, without the attribute name.
  Login(MakeSetCookie("sid", "v", CookieExpiry::Future, LetterCase::Upper));
  EXPECT_TRUE(services.Traced(" valueToParse = Fri, 31 Dec 2049 23:59:59 GMT"));
}

TEST_F(SessionTest, ACookieSessionNeverLogsIn) {
  const std::string cookie = MakeSetCookie("sid", "given", CookieExpiry::Past);
  // This session is given a cookie and no user or password, so it has nothing to log in with. An
  // expired cookie is accepted at creation.
  ASSERT_EQ(client->CreateCookieSession(uvo::types::string_t(cookie), session.put()), uvo::sOk);
  std::uint64_t expiration = 0;
  ASSERT_EQ(session->GetExpirationDate(expiration), uvo::sOk);
  // The expiry is still read from the given cookie and reported, even though it cannot lead to a
  // renewal.
  EXPECT_EQ(expiration, Utc(2021, 6, 9, 10, 18, 14));

  server.RespondUnauthorized(kDataPath, 1);
  http::ResponseParams response;
  ASSERT_EQ(Send(response), uvo::sOk);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_TRUE(RequestsTo(kLoginPath).empty());
  const auto data = RequestsTo(kDataPath);
  // The 401 and one repeat, both with the unchanged cookie. Expiry is noticed and traced, but the
  // request goes out anyway.
  ASSERT_EQ(data.size(), 2u);
  for (const auto& request : data) EXPECT_EQ(HeaderOf(request, "Cookie"), cookie);
  EXPECT_TRUE(services.Traced(" Session has expired."));
}

TEST_F(SessionTest, ADomainRequestGoesOnceUnlessRefused) {
  ASSERT_EQ(client->CreateDomainSession(session.put()), uvo::sOk);
  http::ResponseParams response;
  // A second send of a request that succeeded would create twice.
  ASSERT_EQ(Send(response, http::QuorHttpMethod::Post), uvo::sOk);
  EXPECT_EQ(response.statusCode, 200);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Starts true so that only HeaderOf can make it false; a domain session sends no Cookie header.
  bool found = true;
  HeaderOf(requests[0], "Cookie", &found);
  EXPECT_FALSE(found);

  server.ClearRequests();
  // A 401 is the one status shown here to cause a second send, now with negotiate authorization,
  // and the caller gets the second answer.
  server.RespondUnauthorized(kDataPath, 1);
  ASSERT_EQ(Send(response), uvo::sOk);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_TRUE(services.Traced("Trying send a request with negotiate authorization"));

  // Other statuses are the caller's to judge.
  server.ClearRequests();
  server.SetResponse(kDataPath, Answer(404));
  ASSERT_EQ(Send(response, http::QuorHttpMethod::Delete), uvo::sOk);
  EXPECT_EQ(response.statusCode, 404);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(SessionTest, AFailedSendIsTheRestClientsCode) {
  // The cookie is still valid, so the failure below comes from the data request and not from a
  // login before it.
  Login(MakeSetCookie("sid", "v", CookieExpiry::Future));
  quor_server::Server other;
  QuorClientSettings settings = ServerSettings();
  {
    // This server lives only long enough to be given a port. Once the block ends nothing listens
    // there, and a connection to that port fails.
    quor_server::Server gone;
    settings.servicePort = gone.Port();
  }
  // Settings changed after the session was created still apply to its next request.
  ASSERT_EQ(As<IQuorClientSettings>()->SetSettings(&settings), uvo::sOk);
  http::ResponseParams response;
  EXPECT_EQ(Send(response), uvo::eNotFound);
}

// The service objects a session hands out, through a real session to the server.
TEST_F(SessionTest, EachServiceIsMadeOnceAndOutlivesItsSessionOnlyToRefuse) {
  const std::string cookie = MakeSetCookie("sid", "v", CookieExpiry::Future);
  Login(cookie);
  // Each getter refuses a null output pointer.
  EXPECT_EQ(session->GetBoardService(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(session->GetAccountService(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(session->GetInventoryService(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(session->GetTagsService(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(session->GetNsxService(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(session->GetTenantsReportService(nullptr), uvo::eInvalidArgument);

  uvo::iface_ptr_t<IQuorAccountService> account;
  uvo::iface_ptr_t<IQuorAccountService> again;
  ASSERT_EQ(session->GetAccountService(account.put()), uvo::sOk);
  ASSERT_EQ(session->GetAccountService(again.put()), uvo::sOk);
  // The same pointer twice: the session keeps the service it made and hands out further references
  // to it.
  EXPECT_EQ(account.get(), again.get());
  uvo::iface_ptr_t<IQuorBoardService> board;
  ASSERT_EQ(session->GetBoardService(board.put()), uvo::sOk);

  // Its requests go through the session, with the session's cookie.
  server.SetResponse(kLoginPath, Answer(200));
  // CheckCredentials uses the login path for another user but is an ordinary request of this
  // session. It carries the session's cookie, and the single entry in the log shows that no
  // renewal was involved.
  EXPECT_EQ(account->CheckCredentials("other", "pw"), uvo::sOk);
  const auto sent = RequestsTo(kLoginPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(HeaderOf(sent[0], "Cookie"), cookie);

  uvo::iface_ptr_t<IQuorClientService> serviceOf;
  ASSERT_EQ(account->QueryInterface(IQuorClientService::Iid, serviceOf.put_void()), uvo::sOk);
  uvo::iface_ptr_t<IQuorClientSession> owner;
  ASSERT_EQ(serviceOf->GetSession(owner.put()), uvo::sOk);
  EXPECT_EQ(owner.get(), session.get());
  // This reference would keep the session alive past the reset below, and the checks after it
  // would then fail.
  owner.reset();

  again.reset();
  // The account and board services are still held here, yet the session ends: a service does not
  // own its session.
  session.reset();
  server.ClearRequests();
  // A service without its session answers with an error and sends nothing. The two codes differ:
  // asking for the session gives eInvalidState, making a request gives eUnspecified.
  EXPECT_EQ(serviceOf->GetSession(owner.put()), uvo::eInvalidState);
  EXPECT_EQ(account->CheckCredentials("other", "pw"), uvo::eUnspecified);
  EXPECT_TRUE(server.Requests().empty());
}

// The generated certificate: two answers with base64 bodies.
class GeneratedCertificateTest : public SessionTest {
 protected:
  static constexpr const char* kCertificatePath = "/api/1.0/sslConfig/certificateProvider/commonrnhcertificate";
  static constexpr const char* kKeyPath = "/api/1.0/sslConfig/certificateProvider/commonrnhcertificate/privatekey";

  void SetUp() override {
    SessionTest::SetUp();
    // A cookie that is still valid keeps logins out of the log, so request counts cover the
    // certificate calls alone.
    Login(MakeSetCookie("sid", "v", CookieExpiry::Future));
    AnswerBoth();
  }

  void AnswerBoth() {
    server.SetResponse(kCertificatePath, Answer(200, "<certificate><body>Q0VSVA==</body></certificate>"));
    // Only the first child counts.
    server.SetResponse(kKeyPath,
                       Answer(200, "<certificate><privatekey>S0VZ</privatekey><body>WFg=</body></certificate>"));
    // Clearing here lets a test that calls this in a loop count each round from zero.
    server.ClearRequests();
  }

  // The bytes have no terminating zero, so the length must be passed along.
  static std::string Text(const uvo::types::byte_vector_t& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
};

TEST_F(GeneratedCertificateTest, BothAnswersFillTheRecord) {
  QuorGeneratedCertificateInfo info;
  ASSERT_EQ(session->GetGeneratedCertificate(info), uvo::sOk);
  EXPECT_EQ(Text(info.certificate), "CERT");
  EXPECT_EQ(Text(info.privateKey), "KEY");
  // The private key's answer is a secret; the certificate's is not.
  EXPECT_FALSE(services.Traced("S0VZ"));
  EXPECT_TRUE(services.Traced("Q0VSVA=="));
  const auto requests = server.Requests();
  // The certificate is asked for first and the key second; the error cases below rely on that
  // order.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, kCertificatePath);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, kKeyPath);
  for (const auto& request : requests) EXPECT_FALSE(HeaderOf(request, "Cookie").empty());

  // The paths are made once and reused.
  server.ClearRequests();
  // The answers themselves are not kept: a second call sends both requests again.
  ASSERT_EQ(session->GetGeneratedCertificate(info), uvo::sOk);
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(GeneratedCertificateTest, AnswersOtherThan200EndTheCallWithTheirCodes) {
  // The field named first picks which of the two answers gets the status; requests is how many
  // calls the server should then have seen.
  struct Case {
    const char* name;
    bool first;
    std::uint16_t status;
    uvo::result_t expected;
    std::size_t requests;
  };
  // Only 200 lets the call go on. A first answer of 201 therefore ends it after one request with
  // sOk and an unfilled record, so sOk alone does not promise a certificate.
  const Case cases[] = {
      {"first 201 stops", true, 201, uvo::sOk, 1},
      {"first 404", true, 404, uvo::eNotFound, 1},
      {"first 409", true, 409, uvo::eAlreadyExists, 1},
      {"second 205", false, 205, uvo::eProhibited, 2},
      {"second 500", false, 500, uvo::eUnspecified, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts both good answers back, since the previous case replaced one of them.
    AnswerBoth();
    server.SetResponse(c.first ? kCertificatePath : kKeyPath, Answer(c.status, "<certificate/>"));
    QuorGeneratedCertificateInfo info;
    // A marker to show that the record is left alone. In the "second" cases a good certificate has
    // already arrived, and it still must not be stored.
    info.certificate.push_back('x');
    EXPECT_EQ(session->GetGeneratedCertificate(info), c.expected);
    EXPECT_EQ(server.Requests().size(), c.requests);
    EXPECT_EQ(Text(info.certificate), "x");
    EXPECT_TRUE(info.privateKey.empty());
  }
}

TEST_F(GeneratedCertificateTest, AMissingKeyOrAnUnreadableAnswerFails) {
  // The first child is a body where a privatekey is expected; its content must not be taken for
  // the key.
  server.SetResponse(kKeyPath, Answer(200, "<certificate><body>WFg=</body></certificate>"));
  QuorGeneratedCertificateInfo info;
  EXPECT_EQ(session->GetGeneratedCertificate(info), uvo::eUnspecified);
  // The certificate had arrived intact, but nothing is written to the record unless the key can be
  // read as well.
  EXPECT_TRUE(info.certificate.empty());
  server.SetResponse(kKeyPath, Answer(200, "<certificate>"));
  // The document is not closed, so the failure comes from the XML parser and only the fact of
  // failing is checked.
  EXPECT_TRUE(UVO_FAILED(session->GetGeneratedCertificate(info)));
  EXPECT_TRUE(info.privateKey.empty());
}

}  // namespace
}  // namespace quor_service::test
