#pragma once
// A session for service tests: it sends each request through a real REST client to the test server
// (adding a fixed cookie when it has one) and hands out the real response parser, without logins or
// renewals. It is its own client too, so the services reach the parser the way they do in the
// product: session, GetClient, IQuorClientTransport. ServiceBench wires it to a quor_server::Server.

#include "client_services.h"
#include "http_client_v1.h"
#include "response_parser.h"
#include "rest_client.h"
#include "services.h"

#include <quor_server/server.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace quor_service::test {

// `WithSender` false makes a session that does not answer IQuorClientSessionRequestSender.
template <bool WithSender>
class BasicFakeSession : public IQuorClientSession,
                         public rest::IQuorClientSessionRequestSender,
                         public IQuorClient,
                         public IQuorClientTransport {
  using SenderEntry =
      std::conditional_t<WithSender,
                         uvo::InterfaceEntry<rest::IQuorClientSessionRequestSender::Iid,
                                             rest::IQuorClientSessionRequestSender>,
                         uvo::InterfaceEntry<IQuorClientSession::Iid, IQuorClientSession>>;

 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorClientSession>,
                                          uvo::InterfaceEntry<IQuorClientSession::Iid, IQuorClientSession>,
                                          SenderEntry, uvo::InterfaceEntry<IQuorClient::Iid, IQuorClient>,
                                          uvo::InterfaceEntry<IQuorClientTransport::Iid, IQuorClientTransport>>;

  BasicFakeSession(rest::IQuorRestClient* restClient, IQuorResponseParser* parser)
      : restClient_(restClient), parser_(parser) {}
  virtual ~BasicFakeSession() = default;

  static uvo::result_t Create(uvo::IServiceLocator* locator, rest::IQuorRestClient* restClient,
                              IQuorResponseParser* parser, uvo::iface_ptr_t<IQuorClientSession>& session) {
    return uvo::CreateObjectInstance<BasicFakeSession, uvo::SimpleObjectFactory>(locator, session, restClient, parser);
  }

  // Added as the "Cookie" header of every request when not empty.
  std::string cookie;
  // Returned by SendRequest without sending when it is a failure code.
  uvo::result_t sendFailure = uvo::sOk;
  // Requests that reached SendRequest.
  int sendCalls = 0;

  // IQuorClientSessionRequestSender
  uvo::result_t SendRequest(rest::QuorRestRequest& request, rest::ResponseParams& response) noexcept override {
    ++sendCalls;
    if (UVO_FAILED(sendFailure)) return sendFailure;
    if (!cookie.empty()) http::SetHeader(request.headers, "Cookie", cookie);
    return restClient_->SendRequest(request, response);
  }

  // IQuorClientSession
  uvo::result_t GetCurrentUser(uvo::types::string_t& login) noexcept override {
    login = "tester";
    return uvo::sOk;
  }
  uvo::result_t GetClient(IQuorClient** client) noexcept override {
    if (client == nullptr) return uvo::eInvalidArgument;
    return QueryInterfaceOf(IQuorClient::Iid, reinterpret_cast<void**>(client));
  }
  uvo::result_t GetSessionId(uvo::types::string_t& sessionId) noexcept override {
    sessionId = uvo::types::string_t(cookie);
    return uvo::sOk;
  }
  uvo::result_t GetExpirationDate(std::uint64_t& expiration) noexcept override {
    expiration = ~std::uint64_t{0};
    return uvo::sOk;
  }
  uvo::result_t GetGeneratedCertificate(QuorGeneratedCertificateInfo&) noexcept override {
    return uvo::eNotImplemented;
  }
  // Services are made by the tests themselves (services.h), so that each test program links only the
  // services it tests; they cut a service's link with DetachSession where a session would.
  uvo::result_t GetBoardService(IQuorBoardService**) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t GetAccountService(IQuorAccountService**) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t GetInventoryService(IQuorInventoryService**) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t GetTagsService(IQuorTagsService**) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t GetNsxService(IQuorNsxService**) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t GetTenantsReportService(tenants::IQuorReportService**) noexcept override {
    return uvo::eNotImplemented;
  }

  // IQuorClient: only what the services reach.
  uvo::result_t GetServiceInfo(QuorServiceInfo&) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t CreateSession(const uvo::types::string_t&, const uvo::types::string_t&,
                              IQuorClientSession**) noexcept override {
    return uvo::eNotImplemented;
  }
  uvo::result_t CreateDomainSession(IQuorClientSession**) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t CreateCookieSession(const uvo::types::string_t&, IQuorClientSession**) noexcept override {
    return uvo::eNotImplemented;
  }

  // IQuorClientTransport
  uvo::result_t GetRestClient(rest::IQuorRestClient** client) noexcept override {
    if (client == nullptr) return uvo::eInvalidArgument;
    restClient_->AddRef();
    *client = restClient_.get();
    return uvo::sOk;
  }
  uvo::result_t GetResponseParser(IQuorResponseParser** parser) noexcept override {
    if (parser == nullptr) return uvo::eInvalidArgument;
    parser_->AddRef();
    *parser = parser_.get();
    return uvo::sOk;
  }

 private:
  uvo::result_t QueryInterfaceOf(uvo::iid_t iid, void** out) noexcept {
    return static_cast<IQuorClientSession*>(this)->QueryInterface(iid, out);
  }

  uvo::iface_ptr_t<rest::IQuorRestClient> restClient_;
  uvo::iface_ptr_t<IQuorResponseParser> parser_;
};

using FakeSession = BasicFakeSession<true>;

// A test server, a REST client pinned to it and a fake session over them. Release every service
// before the bench goes (the bench's fixture checks the locator's services were given back).
class ServiceBench {
 public:
  ServiceBench() {
    EXPECT_EQ(rest::RestClient::Create(&services.locator, restClient.put()), uvo::sOk);
    EXPECT_EQ(parsers::CreateResponseParser(&services.locator, parser), uvo::sOk);
    if (!restClient || !parser) return;
    uvo::iface_ptr_t<IQuorClientSettings> settingsOf;
    EXPECT_EQ(restClient->QueryInterface(IQuorClientSettings::Iid, settingsOf.put_void()), uvo::sOk);
    QuorClientSettings settings;
    settings.serviceAddress = u"127.0.0.1";
    settings.servicePort = server.Port();
    settings.connectionTimeOut = 30000;
    settings.requestTimeOut = 60000;
    const std::string& pem = quor_server::SharedTestPki().selfSigned.certificatePem;
    settings.certificate = uvo::types::byte_vector_t(reinterpret_cast<const unsigned char*>(pem.data()),
                                                     reinterpret_cast<const unsigned char*>(pem.data()) + pem.size());
    if (settingsOf) {
      EXPECT_EQ(settingsOf->SetSettings(&settings), uvo::sOk);
    }
    EXPECT_EQ(FakeSession::Create(&services.locator, restClient.get(), parser.get(), session), uvo::sOk);
  }

  ~ServiceBench() {
    session.reset();
    parser.reset();
    restClient.reset();
  }

  ServiceBench(const ServiceBench&) = delete;
  ServiceBench& operator=(const ServiceBench&) = delete;

  // The fake behind `session`, for its knobs.
  FakeSession& Fake() { return *static_cast<FakeSession*>(session.get()); }

  // Answers `path` with `status` and `body`.
  void Answer(const std::string& path, std::uint16_t status, std::string body = {},
              quor_server::HeaderList headers = {}) {
    quor_server::Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    server.SetResponse(path, std::move(response));
  }

  // The value of the first header `name` (any letter case) of a logged request, or nullopt.
  static std::optional<std::string> HeaderOf(const quor_server::LoggedRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers)
      if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return value;
    return std::nullopt;
  }

  ClientServices services;
  quor_server::Server server;
  uvo::iface_ptr_t<rest::IQuorRestClient> restClient;
  uvo::iface_ptr_t<IQuorResponseParser> parser;
  uvo::iface_ptr_t<IQuorClientSession> session;
};

// An answer's status and the code the services' status rule gives for it.
struct StatusCase {
  std::uint16_t status;
  uvo::result_t result;
};

// Every status the rule names, and one it does not.
inline constexpr StatusCase kStatusRule[] = {
    {200, uvo::sOk},           {201, uvo::sOk},       {205, uvo::eProhibited},     {400, uvo::eInvalidArgument},
    {401, uvo::eAccessDenied}, {404, uvo::eNotFound}, {405, uvo::eNotImplemented}, {409, uvo::eAlreadyExists},
    {500, uvo::eUnspecified}};

// A service test's fixture: a fresh bench and the service `Create` makes over its session, released
// before the bench goes.
template <class I, uvo::result_t (*Create)(uvo::IServiceLocator*, IQuorClientSession*, I**)>
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Create(&bench.services.locator, bench.session.get(), service.put()), uvo::sOk); }
  void TearDown() override { service.reset(); }

  // The one request the server saw.
  quor_server::LoggedRequest OnlyRequest() {
    const auto requests = bench.server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? quor_server::LoggedRequest{} : requests[0];
  }

  // The one request the server saw has this method, path, query and body.
  void ExpectOnlyRequest(const std::string& method, const std::string& path, const std::string& query,
                         const std::string& body) {
    const auto request = OnlyRequest();
    EXPECT_EQ(request.method, method);
    EXPECT_EQ(request.path, path);
    EXPECT_EQ(request.query, query);
    EXPECT_EQ(request.body, body);
  }

  ServiceBench bench;
  uvo::iface_ptr_t<I> service;
};

}  // namespace quor_service::test
