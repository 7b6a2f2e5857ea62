/*
 * Checks the Basic authorization and HTTP status helpers, then drives a REST client whose platform
 * HTTP layer is a fake. The fixture registers the fake's factory in a service locator, creates the
 * client from it and queries the same object for its settings and statistics interfaces. Tests
 * push settings in, send a request, and then look at what the fake recorded or what the statistics
 * report. The order matters: the factory must be registered before creation, and the extra
 * interface pointers must be released before the teardown checks.
 */
#include "rest_client.h"

#include "client_services.h"
#include "fake_http_client.h"
#include "http_client_v1.h"
#include "test_text.h"

#include <quor_server/server.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quor_service::rest {
namespace {

using test::ClientServices;
using test::FakeHttpClient;
using test::FakeHttpClientFactory;
using test::Bytes;
using test::Text;

TEST(MakeBasicAuthorization, EncodesLoginColonPasswordWithPadding) {
  // The encoding works on groups of three bytes. "abc:de" is six bytes, two full groups, so it
  // gets no padding. In the last row the bytes D0 96 and the separator ":" form the first group
  // and give "0JY6", which shows that the login is not converted before encoding.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"", "", "Basic Og=="},         // the lone ":" still goes
      {"a", "", "Basic YTo="},        // two bytes left: one "="
      {"ab", "c", "Basic YWI6Yw=="},  // one byte left: "=="
      {"abc", "de", "Basic YWJjOmRl"},
      {"\xD0\x96", "p:w", "Basic 0JY6cDp3"},  // bytes as given; a ":" in the password stays
  };
  for (const auto& [login, password, expected] : cases)
    EXPECT_EQ(Text(MakeBasicAuthorization(login, password)), expected) << login << ":" << password;
}

// Other 2xx statuses count as failures too: 202 and 204 give 0x8000004B, the same code as 500, 403
// and a status of 0.
TEST(HttpStatusToResult, OnlyOkAndCreatedSucceed) {
  const std::pair<std::uint32_t, uvo::result_t> cases[] = {
      {200, uvo::sOk},   {201, uvo::sOk},   {205, 0x80000066}, {400, 0x80000046}, {401, 0x80000045},
      {404, 0x8000004C}, {405, 0x80000043}, {409, 0x80010105}, {202, 0x8000004B}, {204, 0x8000004B},
      {500, 0x8000004B}, {0, 0x8000004B},   {403, 0x8000004B},
  };
  for (const auto& [status, result] : cases) EXPECT_EQ(HttpStatusToResult(status), result) << status;
}

// The REST client over a fake platform client.
class RestClientTest : public ::testing::Test {
 protected:
  RestClientTest() : services(false), factory(platform) {
    services.locator.Set(pilvan::IHttpClientFactory::Iid, static_cast<pilvan::IHttpClientFactory*>(&factory));
  }
  // The client is released by hand because members are destroyed after this body runs, too late
  // for the checks. A count of 1 on each fake means the client gave back the references it took.
  ~RestClientTest() override {
    client.reset();
    EXPECT_EQ(platform.handler, nullptr) << "the handler outlives its REST client";
    EXPECT_EQ(platform.refs, 1);
    EXPECT_EQ(factory.refs, 1);
  }

  // A fatal failure here keeps the test body from running with null interface pointers.
  void SetUp() override {
    ASSERT_EQ(RestClient::Create(&services.locator, client.put()), uvo::sOk);
    ASSERT_EQ(client->QueryInterface(IQuorClientSettings::Iid, settingsOf.put_void()), uvo::sOk);
    ASSERT_EQ(client->QueryInterface(IQuorClientStatistics::Iid, statisticsOf.put_void()), uvo::sOk);
  }
  // Both pointers hold references to the client object. If they survived until the destructor,
  // resetting `client` there would not destroy it, and the handler and reference checks would
  // fail.
  void TearDown() override {
    settingsOf.reset();
    statisticsOf.reset();
  }

  static QuorClientSettings Settings(const char16_t* address, std::uint16_t port) {
    QuorClientSettings settings;
    settings.serviceAddress = address;
    settings.servicePort = port;
    return settings;
  }

  // The request is taken by value, so setting the path changes a private copy. The response is
  // dropped; tests that need it call SendRequest themselves.
  uvo::result_t Send(const char16_t* path, QuorRestRequest request = {}) {
    request.path = path;
    http::ResponseParams response;
    return client->SendRequest(request, response);
  }

  // Needs at least one recorded call, so send a request first.
  const FakeHttpClient::Call& LastCall() const { return platform.calls.back(); }

  // Declaration order is significant: the factory is built on `platform`, and the interface
  // pointers come last so that they are destroyed before the services and fakes.
  ClientServices services;
  FakeHttpClient platform;
  FakeHttpClientFactory factory;
  uvo::iface_ptr_t<IQuorRestClient> client;
  uvo::iface_ptr_t<IQuorClientSettings> settingsOf;
  uvo::iface_ptr_t<IQuorClientStatistics> statisticsOf;
};

// The scheme and host survive, with https as the default scheme, while user info, path, query and
// fragment are dropped. The port is taken from the settings even when it is 0 or the address names
// another: 9443 in the address with 7271 in the settings gives 7271.
TEST_F(RestClientTest, ServiceUrlFromAddressAndPort) {
  const std::tuple<const char16_t*, std::uint16_t, std::u16string> cases[] = {
      {u"10.0.0.5", 7271, u"https://10.0.0.5:7271"},
      {u"http://quor.example/ignored/path?q=1#f", 80, u"http://quor.example:80"},
      {u"https://quor.example:9443", 7271, u"https://quor.example:7271"},  // the settings' port wins
      {u"URL:https://quor.example", 1, u"https://quor.example:1"},
      {u"[fe80::1]", 443, u"https://[fe80::1]:443"},
      {u"https://[::1]:8443/x", 0, u"https://[::1]:0"},
      {u"https://user:pw@quor.example", 7271, u"https://quor.example:7271"},
  };
  for (const auto& [address, port, expected] : cases) {
    const QuorClientSettings settings = Settings(address, port);
    ASSERT_EQ(settingsOf->SetSettings(&settings), uvo::sOk);
    ASSERT_EQ(Send(u"/api/about"), uvo::sOk);
    EXPECT_EQ(LastCall().url, expected + u"/api/about");
  }
}

// A refused address is not a full rollback: the service URL is cleared, so the path goes out
// alone, yet the time-out stays at 10 and does not become 20.
TEST_F(RestClientTest, AnEmptyAddressFailsAndLeavesTheBarePath) {
  QuorClientSettings good = Settings(u"quor.example", 7271);
  good.connectionTimeOut = 10;
  ASSERT_EQ(settingsOf->SetSettings(&good), uvo::sOk);
  QuorClientSettings empty = Settings(u"", 7271);
  empty.connectionTimeOut = 20;
  EXPECT_EQ(settingsOf->SetSettings(&empty), uvo::eInvalidArgument);
  EXPECT_TRUE(services.Traced("restc\tInvalid service address specified"));
  ASSERT_EQ(Send(u"/api/about"), uvo::sOk);
  EXPECT_EQ(LastCall().url, u"/api/about");
  EXPECT_EQ(LastCall().request.connectionTimeOut, 10u);  // kept from the good settings

  // The bracket is never closed, so the address cannot be parsed. Failure codes have the top bit
  // set and compare below zero, which lets the check accept whichever code is returned.
  const QuorClientSettings refused = Settings(u"https://[::1", 7271);
  EXPECT_LT(settingsOf->SetSettings(&refused), 0);
  ASSERT_EQ(Send(u"/api/about"), uvo::sOk);
  EXPECT_EQ(LastCall().url, u"/api/about");
}

// Header names match without regard to case: the caller's "user-agent" is removed and the client's
// own is appended, which leaves Accept at index 0. The time-outs of the settings likewise replace
// the request's 1 and 2.
TEST_F(RestClientTest, UserAgentAndTimeOutsComeFromTheSettings) {
  QuorClientSettings settings = Settings(u"quor.example", 7271);
  settings.connectionTimeOut = 1234;
  settings.requestTimeOut = 5678;
  settings.userAgent.productName = "Product";
  settings.userAgent.componentName = "Console";
  settings.userAgent.buildVersion = "1.2.3";
  ASSERT_EQ(settingsOf->SetSettings(&settings), uvo::sOk);
  EXPECT_TRUE(services.Traced("quor_service::rest::RestClient::SetSettings User-Agent:Product.Console/1.2.3"));

  QuorRestRequest request;
  request.headers.push_back({uvo::types::string_t("user-agent"), uvo::types::string_t("caller's")});
  request.headers.push_back({uvo::types::string_t("Accept"), uvo::types::string_t("text/xml")});
  request.connectionTimeOut = 1;
  request.requestTimeOut = 2;
  request.path = u"/api/about";
  const QuorRestRequest original = request;
  http::ResponseParams response;
  ASSERT_EQ(client->SendRequest(request, response), uvo::sOk);
  const auto& sent = LastCall().request;
  ASSERT_EQ(sent.headers.size(), 2u);
  EXPECT_EQ(Text(sent.headers[0].name), "Accept");
  EXPECT_EQ(Text(sent.headers[1].name), "User-Agent");
  EXPECT_EQ(Text(sent.headers[1].value), "Product.Console/1.2.3");
  EXPECT_EQ(sent.connectionTimeOut, 1234u);
  EXPECT_EQ(sent.requestTimeOut, 5678u);
  EXPECT_EQ(request.headers.size(), original.headers.size());  // the caller's record is untouched
  EXPECT_EQ(request.connectionTimeOut, 1u);

  settings.userAgent.productName = "";  // a component alone names no agent
  ASSERT_EQ(settingsOf->SetSettings(&settings), uvo::sOk);
  ASSERT_EQ(Send(u"/api/about"), uvo::sOk);
  EXPECT_TRUE(LastCall().request.headers.empty());
}

// Before any exchange the record reads status 200 and time 0.
TEST_F(RestClientTest, StatisticsKeepTheLastExchange) {
  QuorClientStatistics statistics;
  ASSERT_EQ(statisticsOf->GetStatistics(&statistics), uvo::sOk);
  EXPECT_EQ(statistics.lastHttpResponseCode, 200);
  EXPECT_EQ(statistics.lastRequestTime, 0u);

  platform.answer.statusCode = 500;
  ASSERT_EQ(Send(u"/api/1.0/boards?x=1"), uvo::sOk);  // a status is no failure here
  ASSERT_EQ(statisticsOf->GetStatistics(&statistics), uvo::sOk);
  EXPECT_EQ(Text(statistics.lastRequest), u"/api/1.0/boards?x=1");
  EXPECT_EQ(statistics.lastRequestResult, uvo::sOk);
  EXPECT_EQ(statistics.lastHttpResponseCode, 500);
  EXPECT_NE(statistics.lastRequestTime, 0u);

  // Here the transport itself fails, so the error reaches the caller and is recorded as well.
  // Presetting the status to 0 tells the caller's record apart from the 500 left by the previous
  // exchange.
  platform.result = uvo::eOperationTimeout;
  QuorRestRequest request;
  request.path = u"/api/about";
  http::ResponseParams response;
  response.statusCode = 0;
  EXPECT_EQ(client->SendRequest(request, response), uvo::eOperationTimeout);
  ASSERT_EQ(statisticsOf->GetStatistics(&statistics), uvo::sOk);
  EXPECT_EQ(Text(statistics.lastRequest), u"/api/about");
  EXPECT_EQ(statistics.lastRequestResult, uvo::eOperationTimeout);
  EXPECT_EQ(statistics.lastHttpResponseCode, 0);  // the caller's record's
}

TEST_F(RestClientTest, RefusesNullRecordsAndDoesNotReadSettingsBack) {
  EXPECT_EQ(settingsOf->SetSettings(nullptr), uvo::eInvalidArgument);
  EXPECT_TRUE(services.Traced("(settings),(bool) failed: result = false Invalid settings pointer"));
  EXPECT_EQ(statisticsOf->GetStatistics(nullptr), uvo::eInvalidArgument);
  EXPECT_TRUE(services.Traced("(statistics),(bool) failed: result = false"));
  QuorClientSettings settings;
  EXPECT_EQ(settingsOf->GetSettings(&settings), uvo::eNotImplemented);
  uvo::iface_ptr_t<uvo::IObject> none;
  EXPECT_EQ(client->QueryInterface(0x12345678, none.put_void()), uvo::eNoInterface);
}

// The certificate reaches the HTTP layer as a file path in the request. An empty certificate in
// later settings means "keep the current one", so the third send carries the same path as the
// second.
TEST_F(RestClientTest, TheCertificateIsPinnedAndKeptUntilReplaced) {
  ASSERT_NE(platform.handler, nullptr);  // installed at creation
  QuorClientSettings settings = Settings(u"127.0.0.1", 7271);
  ASSERT_EQ(Send(u"/a"), uvo::sOk);
  EXPECT_TRUE(LastCall().request.certificatesFile.empty());

  settings.certificate = Bytes(quor_server::SharedTestPki().selfSigned.certificatePem);
  ASSERT_EQ(settingsOf->SetSettings(&settings), uvo::sOk);
  ASSERT_EQ(Send(u"/b"), uvo::sOk);
  const std::u16string file = Text(LastCall().request.certificatesFile);
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(file)));

  settings.certificate.clear();
  ASSERT_EQ(settingsOf->SetSettings(&settings), uvo::sOk);
  ASSERT_EQ(Send(u"/c"), uvo::sOk);
  EXPECT_EQ(Text(LastCall().request.certificatesFile), file);

  settings.certificate = Bytes("not a certificate");
  EXPECT_LT(settingsOf->SetSettings(&settings), 0);
}

// Each thread sends the same path, so the last request reads the same whichever thread finished
// most recently. The fake flags overlapping calls, and 4 threads of 50 requests must leave 200
// records.
TEST_F(RestClientTest, ExchangesOfOneClientRunOneAtATime) {
  const QuorClientSettings settings = Settings(u"quor.example", 7271);
  ASSERT_EQ(settingsOf->SetSettings(&settings), uvo::sOk);
  platform.answerBody = "<r/>";
  constexpr int kThreads = 4;
  constexpr int kRequests = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(Send(u"/api/about"), uvo::sOk);
        QuorClientStatistics statistics;
        EXPECT_EQ(statisticsOf->GetStatistics(&statistics), uvo::sOk);
        EXPECT_EQ(Text(statistics.lastRequest), u"/api/about");
      }
    });
  }
  // Joining first ensures that no thread is still adding to the fake's records when they are read.
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(platform.overlapped);
  EXPECT_EQ(platform.calls.size(), static_cast<std::size_t>(kThreads * kRequests));
}

// Unlike the fixture, this registers no HTTP client factory. Creation must then fail, leave a
// trace and keep the output pointer empty; a locator with nothing in it gives eNoInterface.
TEST(RestClientCreation, FailsWithoutItsServices) {
  ClientServices services(false);
  uvo::iface_ptr_t<IQuorRestClient> client;
  EXPECT_LT(RestClient::Create(&services.locator, client.put()), 0);
  EXPECT_FALSE(client);
  EXPECT_TRUE(services.Traced("restc\t"));
  uvo::test::TestLocator empty;
  EXPECT_EQ(RestClient::Create(&empty, client.put()), uvo::eNoInterface);
}

}  // namespace
}  // namespace quor_service::rest
