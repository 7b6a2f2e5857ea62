// The client object against the test server: settings, the service information and the three
// ways of opening a session.

#include "client_fixture.h"
#include "quorlink_session_impl.h"

#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/text/base64.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quor_service::test {
namespace {

// All bits set: what sessionCreateTime holds until a session has been created. DateTimeText turns
// it into an empty string.
constexpr std::uint64_t kNotSet = 0xFFFFFFFFFFFFFFFFull;

class ClientTest : public ClientFixture {};

TEST_F(ClientTest, BeforeConstructOnlySettingsWork) {
  QuorServiceInfo info;
  // SetUp has created the client but nobody has called Construct, so every call that needs the
  // service is refused.
  EXPECT_EQ(client->GetServiceInfo(info), uvo::eNotInitialized);
  uvo::iface_ptr_t<IQuorClientSession> session;
  EXPECT_EQ(client->CreateSession("user", "secret", session.put()), uvo::eNotInitialized);
  EXPECT_EQ(client->CreateDomainSession(session.put()), uvo::eNotInitialized);
  EXPECT_EQ(client->CreateCookieSession("sid=1", session.put()), uvo::eNotInitialized);
  QuorClientSettings settings;
  // Reading the settings is refused as well at this point, although setting them is already
  // possible below.
  EXPECT_EQ(As<IQuorClientSettings>()->GetSettings(&settings), uvo::eNotInitialized);
  QuorClientStatistics statistics;
  EXPECT_EQ(As<IQuorClientStatistics>()->GetStatistics(&statistics), uvo::eNotInitialized);
  // The trace carries the text of the checked expression, so this string has to follow a rename of
  // that member.
  EXPECT_TRUE(services.Traced("uvo::AtomicRead(&m_isInitialized)"));

  // The defaults equal the current settings: nothing changes, yet Construct accepts them.
  const QuorClientSettings defaults;
  EXPECT_EQ(As<IQuorClientSettings>()->SetSettings(&defaults), uvo::sFalse);
  EXPECT_EQ(As<IQuorClientConstruct>()->Construct(&defaults), uvo::sOk);
  // The same call that was refused above now succeeds and returns the defaults.
  EXPECT_EQ(As<IQuorClientSettings>()->GetSettings(&settings), uvo::sOk);
  EXPECT_EQ(settings.servicePort, 7271);
  // Neither the refused calls nor Construct itself contact the server.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ClientTest, SettingsAreKeptAndNullPointersRefused) {
  Construct();
  auto settingsOf = As<IQuorClientSettings>();
  EXPECT_EQ(settingsOf->SetSettings(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(settingsOf->GetSettings(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(As<IQuorClientStatistics>()->GetStatistics(nullptr), uvo::eInvalidArgument);

  QuorClientSettings changed = ServerSettings();
  changed.userAgent.buildVersion = "0.1";
  // The first call differs from the constructed settings in buildVersion, 0.0 against 0.1, and is
  // a change. The second passes the same record again and gets sFalse, a success code meaning that
  // nothing changed.
  EXPECT_EQ(settingsOf->SetSettings(&changed), uvo::sOk);
  EXPECT_EQ(settingsOf->SetSettings(&changed), uvo::sFalse);
  // One more byte at the end of the certificate is enough to count as a change, so the certificate
  // takes part in the comparison.
  changed.certificate.push_back('\n');
  EXPECT_EQ(settingsOf->SetSettings(&changed), uvo::sOk);

  QuorClientSettings read;
  ASSERT_EQ(settingsOf->GetSettings(&read), uvo::sOk);
  EXPECT_EQ(std::string(read.userAgent.buildVersion.view()), "0.1");
  EXPECT_EQ(read.certificate.size(), changed.certificate.size());
  EXPECT_EQ(read.servicePort, server.Port());
}

TEST_F(ClientTest, SettingsTheRestClientRefusesAreNotKept) {
  QuorClientSettings refused = ServerSettings();
  // The bracket of the IPv6 address is never closed, so the address cannot be parsed.
  refused.serviceAddress = u"https://[::1";
  // Failure codes are negative. The test asks for a refusal without fixing which code it is.
  EXPECT_LT(As<IQuorClientConstruct>()->Construct(&refused), 0);
  QuorServiceInfo info;
  // A refused Construct leaves the client uninitialized, and a later Construct with good settings
  // still works.
  EXPECT_EQ(client->GetServiceInfo(info), uvo::eNotInitialized);

  Construct();
  // On a client that already has settings, the refusal must leave the old ones in force; the
  // address read back below is still the first one.
  EXPECT_LT(As<IQuorClientSettings>()->SetSettings(&refused), 0);
  QuorClientSettings read;
  ASSERT_EQ(As<IQuorClientSettings>()->GetSettings(&read), uvo::sOk);
  EXPECT_EQ(std::u16string(read.serviceAddress.view()), u"127.0.0.1");
}

TEST_F(ClientTest, AnEmptyAddressIsKeptButRequestsStillGoToThePreviousServer) {
  Construct();
  server.SetResponse("/api/about", Answer(200, "<about><name>Q</name><version>1</version><supportedApi><api "
                                               "version=\"1.0\" location=\"/api/1.0\"/></supportedApi></about>"));
  QuorClientSettings empty = ServerSettings();
  empty.serviceAddress = u"";
  auto settingsOf = As<IQuorClientSettings>();
  // The empty address differs from the current one, so this is a change and answers sOk, not
  // sFalse.
  EXPECT_EQ(settingsOf->SetSettings(&empty), uvo::sOk);
  QuorClientSettings read;
  ASSERT_EQ(settingsOf->GetSettings(&read), uvo::sOk);
  EXPECT_TRUE(read.serviceAddress.empty());

  QuorServiceInfo info;
  // Here the settings record and the address in use part ways: the record reads back empty, yet
  // the request arrives at the server that Construct named.
  EXPECT_EQ(client->GetServiceInfo(info), uvo::sOk);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(ClientTest, ServiceInfoIsReadAndAppendedAfterEntriesTheRecordHolds) {
  Construct();
  server.SetResponse("/api/about", Answer(200,
                                          "<about><name>Quor</name><version>2.1</version><supportedApi>"
                                          "<api version=\"1.0\" location=\"/api/1.0\"/><other/>"
                                          "<api version=\"2.0\" location=\"/api/2.0\"/></supportedApi></about>"));
  // The record is filled beforehand to show the two ways of writing to it: name and version are
  // replaced, while the list of APIs is appended to.
  QuorServiceInfo info;
  info.serviceName = u"old";
  info.supportedApi.push_back(QuorApiInfo{u"0.9", u"/api/0.9"});
  ASSERT_EQ(client->GetServiceInfo(info), uvo::sOk);
  EXPECT_EQ(std::u16string(info.serviceName.view()), u"Quor");
  EXPECT_EQ(std::u16string(info.serviceVersion.view()), u"2.1");
  // One entry was there and two were read, which makes 3. The <other/> element between them is
  // skipped without ending the list.
  ASSERT_EQ(info.supportedApi.size(), 3u);
  EXPECT_EQ(std::u16string(info.supportedApi[0].apiVersion.view()), u"0.9");
  EXPECT_EQ(std::u16string(info.supportedApi[1].apiLocation.view()), u"/api/1.0");
  EXPECT_EQ(std::u16string(info.supportedApi[2].apiVersion.view()), u"2.0");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/about");
  // Built from the three userAgent settings as product, a dot, component, a slash and version.
  EXPECT_EQ(HeaderOf(requests[0], "User-Agent"), "Windows.quorlink/0.0");
}

TEST_F(ClientTest, ServiceInfoFailuresComeBackAsTheirCodes) {
  Construct();
  struct Case {
    const char* name;
    std::uint16_t status;
    const char* body;
    uvo::result_t expected;
  };
  // The three bodies are well-formed XML answered with 200, so the codes come from the content. An
  // api element without its location is eNotFound; a missing supportedApi element is
  // eInvalidArgument.
  const Case cases[] = {
      {"api without location", 200,
       "<about><name>Q</name><version>1</version><supportedApi><api version=\"1\"/></supportedApi></about>",
       uvo::eNotFound},
      {"no supportedApi", 200, "<about><name>Q</name><version>1</version></about>", uvo::eInvalidArgument},
      {"a root without children", 200, "<a/>", uvo::eInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetResponse("/api/about", Answer(c.status, c.body));
    // A new record for each case, because a successful read would append to what an earlier one
    // left.
    QuorServiceInfo info;
    EXPECT_EQ(client->GetServiceInfo(info), c.expected);
  }
  // Not XML at all, and an empty body: the parser's refusal.
  for (const char* body : {"not xml", ""}) {
    server.SetResponse("/api/about", Answer(200, body));
    QuorServiceInfo info;
    // Any failure code will do here, as the parser chooses it.
    EXPECT_TRUE(UVO_FAILED(client->GetServiceInfo(info))) << body;
  }
}

TEST_F(ClientTest, ATransportFailureIsTheRestClientsCode) {
  QuorClientSettings settings = ServerSettings();
  {
    // A port nobody listens on any more.
    quor_server::Server gone;
    // The port must be read while this server lives. The end of the block shuts it down, which
    // leaves a port number that refuses connections.
    settings.servicePort = gone.Port();
  }
  // Construct does not connect, so a dead port is noticed only by the first request.
  ASSERT_EQ(As<IQuorClientConstruct>()->Construct(&settings), uvo::sOk);
  QuorServiceInfo info;
  EXPECT_EQ(client->GetServiceInfo(info), uvo::eNotFound);
  uvo::iface_ptr_t<IQuorClientSession> session;
  EXPECT_EQ(client->CreateSession("user", "secret", session.put()), uvo::eNotFound);
  // A failed login must not leave a session object behind in the out pointer.
  EXPECT_FALSE(session);
}

TEST_F(ClientTest, ALoginSendsBasicAuthorizationAndKeepsTheWholeCookie) {
  Construct();
  const std::string cookie = quor_server::MakeSetCookie("JSESSIONID", "abc123", quor_server::CookieExpiry::Future);
  // The header name comes back in any letter case.
  server.SetResponse(kLoginPath, Answer(200, {}, {{"set-cookie", cookie}}));

  QuorClientStatistics statistics;
  ASSERT_EQ(As<IQuorClientStatistics>()->GetStatistics(&statistics), uvo::sOk);
  // Construct alone does not count as creating a session.
  EXPECT_EQ(statistics.sessionCreateTime, kNotSet);

  // Taken before the login to give the creation time a lower bound.
  const std::uint64_t before = uvo::datetime::TimeStamp::Now().Value();
  uvo::iface_ptr_t<IQuorClientSession> session;
  // The password holds a colon and a non-ASCII letter in UTF-8. Both must go into the Basic
  // credentials unchanged; only the first colon separates user from password.
  ASSERT_EQ(client->CreateSession("user", "p\xC3\xA4ss:word", session.put()), uvo::sOk);
  ASSERT_TRUE(session);

  const auto logins = RequestsTo(kLoginPath);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].method, "GET");
  EXPECT_EQ(HeaderOf(logins[0], "Authorization"),
            "Basic " + std::string(uvo::text::EncodeBase64(std::string("user:p\xC3\xA4ss:word")).view()));

  uvo::types::string_t id;
  ASSERT_EQ(session->GetSessionId(id), uvo::sOk);
  // The session id is the complete Set-Cookie value with its attributes, not just the name=value
  // pair.
  EXPECT_EQ(std::string(id.view()), cookie);
  uvo::types::string_t user;
  ASSERT_EQ(session->GetCurrentUser(user), uvo::sOk);
  EXPECT_EQ(std::string(user.view()), "user");
  std::uint64_t expiration = 0;
  ASSERT_EQ(session->GetExpirationDate(expiration), uvo::sOk);
  uvo::datetime::TimeStamp expected;
  // Months count from 0, so 11 is December and the expected expiration is 2049-12-31 23:59:59.
  expected.SetFromFields(2049, 11, 31, 23, 59, 59, 0, 0);
  EXPECT_EQ(expiration, expected.Value());

  ASSERT_EQ(As<IQuorClientStatistics>()->GetStatistics(&statistics), uvo::sOk);
  EXPECT_GE(statistics.sessionCreateTime, before);
  // kNotSet is the largest 64-bit value and would pass the comparison with `before`, so it has to
  // be ruled out separately.
  EXPECT_NE(statistics.sessionCreateTime, kNotSet);
  EXPECT_EQ(std::u16string(statistics.lastRequest.view()).find(u"/api/1.0/auth/test") != std::u16string::npos, true);
  EXPECT_EQ(statistics.lastHttpResponseCode, 200);

  uvo::iface_ptr_t<IQuorClient> owner;
  ASSERT_EQ(session->GetClient(owner.put()), uvo::sOk);
  // The session hands out the very object that created it, not a copy or a wrapper.
  EXPECT_EQ(owner.get(), client.get());
}

TEST_F(ClientTest, RefusedLoginsCreateNoSession) {
  Construct();
  const std::string cookie = quor_server::MakeSetCookie("sid", "1", quor_server::CookieExpiry::Future);
  struct Case {
    const char* name;
    std::uint16_t status;
    bool withCookie;
    uvo::result_t expected;
  };
  // A refusal that still carries a cookie is a refusal.
  const Case cases[] = {
      {"401 with a cookie", 401, true, uvo::eAccessDenied},
      {"500 with a cookie", 500, true, uvo::eUnspecified},
      {"200 without a cookie", 200, false, uvo::eAccessDenied},
  };
  // A session needs both a good status and a cookie: 401 and 500 fail although the cookie is
  // there, and 200 without one is treated like a denied login.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetResponse(kLoginPath, Answer(c.status, {}, c.withCookie ? quor_server::HeaderList{{"Set-Cookie", cookie}}
                                                                     : quor_server::HeaderList{}));
    uvo::iface_ptr_t<IQuorClientSession> session;
    EXPECT_EQ(client->CreateSession("user", "secret", session.put()), c.expected);
    EXPECT_FALSE(session);
  }
  QuorClientStatistics statistics;
  ASSERT_EQ(As<IQuorClientStatistics>()->GetStatistics(&statistics), uvo::sOk);
  // Three failed attempts must not touch the creation time.
  EXPECT_EQ(statistics.sessionCreateTime, kNotSet);
}

TEST_F(ClientTest, SessionArgumentsAreCheckedBeforeAnythingIsSent) {
  Construct();
  // The login answer is ready from the start, so the early refusals come from the argument checks
  // and the last call can succeed.
  AnswerLogin(quor_server::MakeSetCookie("sid", "1", quor_server::CookieExpiry::Future));
  uvo::iface_ptr_t<IQuorClientSession> session;
  EXPECT_EQ(client->CreateSession("", "secret", session.put()), uvo::eInvalidArgument);
  EXPECT_TRUE(services.Traced(" Invalid user login"));
  EXPECT_EQ(client->CreateDomainSession(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(client->CreateCookieSession("sid=1", nullptr), uvo::eInvalidArgument);
  EXPECT_TRUE(services.Traced(" Invalid session pointer"));
  // Checked before the valid login below, which does send a request.
  EXPECT_TRUE(server.Requests().empty());
  // An empty password is a password.
  EXPECT_EQ(client->CreateSession("user", "", session.put()), uvo::sOk);
}

TEST_F(ClientTest, DomainAndCookieSessionsAreMadeWithoutALogin) {
  Construct();
  uvo::iface_ptr_t<IQuorClientSession> domain;
  ASSERT_EQ(client->CreateDomainSession(domain.put()), uvo::sOk);
  // Starts non-empty to prove that the session overwrites it with an empty text and does not
  // merely leave it alone.
  uvo::types::string_t text("x");
  EXPECT_EQ(domain->GetCurrentUser(text), uvo::sOk);
  EXPECT_TRUE(text.empty());
  text = "x";
  EXPECT_EQ(domain->GetSessionId(text), uvo::sOk);
  EXPECT_TRUE(text.empty());
  std::uint64_t expiration = 7;
  // sFalse says there is no expiration date, and the caller's 7 stays untouched.
  EXPECT_EQ(domain->GetExpirationDate(expiration), uvo::sFalse);
  EXPECT_EQ(expiration, 7u);

  // An empty id still reaches the session.
  uvo::iface_ptr_t<IQuorClientSession> cookie;
  ASSERT_EQ(client->CreateCookieSession("", cookie.put()), uvo::sOk);
  EXPECT_EQ(cookie->GetSessionId(text), uvo::sOk);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(client->CreateCookieSession("sid=42", cookie.put()), uvo::sOk);
  EXPECT_EQ(cookie->GetSessionId(text), uvo::sOk);
  EXPECT_EQ(std::string(text.view()), "sid=42");
  EXPECT_TRUE(server.Requests().empty());

  QuorClientStatistics statistics;
  ASSERT_EQ(As<IQuorClientStatistics>()->GetStatistics(&statistics), uvo::sOk);
  // The creation time is recorded for these sessions too, although no request was sent.
  EXPECT_NE(statistics.sessionCreateTime, kNotSet);
}

TEST_F(ClientTest, TheTransportGivesTheRestClientAndTheParser) {
  // Construct is not called in this test: the REST client and the parser exist as soon as the
  // client does.
  auto transport = As<IQuorClientTransport>();
  uvo::iface_ptr_t<rest::IQuorRestClient> rest;
  EXPECT_EQ(transport->GetRestClient(rest.put()), uvo::sOk);
  EXPECT_TRUE(rest);
  uvo::iface_ptr_t<IQuorResponseParser> parser;
  EXPECT_EQ(transport->GetResponseParser(parser.put()), uvo::sOk);
  EXPECT_TRUE(parser);
}

// Settings change while requests of the same client are in flight on other threads: the client's
// lock is taken before the REST client's, never after.
TEST_F(ClientTest, SettingsRequestsAndStatisticsFromSeveralThreads) {
  Construct();
  server.SetResponse("/api/about", Answer(200, "<about><name>Q</name><version>1</version><supportedApi><api "
                                               "version=\"1.0\" location=\"/api/1.0\"/></supportedApi></about>"));
  AnswerLogin(quor_server::MakeSetCookie("sid", "1", quor_server::CookieExpiry::Future));
  // Threads only count their failures here; the number is checked once, after all of them have
  // been joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Thread 0 changes settings, thread 1 reads the service information, and thread 2 logs in and
  // reads the statistics. `t` is captured by value because the loop goes on while the threads run.
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        if (t == 0) {
          QuorClientSettings settings = ServerSettings();
          settings.requestTimeOut = 60000 + i;
          // With i = 0 the settings equal those from Construct and the answer is sFalse, so this
          // tests for failure and not for anything other than sOk.
          if (UVO_FAILED(As<IQuorClientSettings>()->SetSettings(&settings))) ++failures;
        } else if (t == 1) {
          QuorServiceInfo info;
          if (client->GetServiceInfo(info) != uvo::sOk) ++failures;
        } else {
          uvo::iface_ptr_t<IQuorClientSession> session;
          if (client->CreateSession("user", "secret", session.put()) != uvo::sOk) ++failures;
          QuorClientStatistics statistics;
          if (As<IQuorClientStatistics>()->GetStatistics(&statistics) != uvo::sOk) ++failures;
        }
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Four service information requests and four logins make 8; changing settings sends nothing.
  EXPECT_EQ(server.Requests().size(), 8u);
}

TEST(ClientDateTimeText, IsUtcWithZeroPaddedFieldsAndEmptyWhenNotSet) {
  uvo::datetime::TimeStamp time;
  // Month 5 counts from 0 and comes out as 06. Minute 3 and second 7 show the padding to two
  // digits.
  time.SetFromFields(2021, 5, 29, 14, 3, 7, 0, 0);
  EXPECT_EQ(DateTimeText(time.Value()), "2021-06-29T14:03:07");
  EXPECT_EQ(DateTimeText(kNotSet), "");
}

}  // namespace
}  // namespace quor_service::test
