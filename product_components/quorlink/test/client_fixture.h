/*
 * Gives derived tests a client object together with the services and the test server it talks to.
 * SetUp only creates the client; a test then calls Construct, or passes its own variant of
 * ServerSettings, before it expects requests to work. Answers are scripted on the server
 * beforehand, and RequestsTo and HeaderOf read back what arrived.
 */
#pragma once
// A client object pointed at a test server over TLS with the server's certificate pinned, for the
// client's and the sessions' tests.

#include "client_services.h"
#include "quorlink_impl.h"

#include <quor_server/server.h>
#include <quorlink/interfaces.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quor_service::test {

inline constexpr const char* kLoginPath = "/api/1.0/auth/test";

inline quor_server::Response Answer(std::uint16_t status, std::string body = {},
                                    quor_server::HeaderList headers = {}) {
  quor_server::Response response;
  response.status = status;
  response.headers = std::move(headers);
  response.body = std::move(body);
  return response;
}

// Takes the length from the string, so no terminating zero is added and embedded zeros are kept.
inline uvo::types::byte_vector_t Bytes(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  return uvo::types::byte_vector_t(bytes, bytes + text.size());
}

// The value of the first header of that exact name in a logged request; empty when missing.
inline std::string HeaderOf(const quor_server::LoggedRequest& request, const std::string& name, bool* found = nullptr) {
  for (const auto& [key, value] : request.headers)
    if (key == name) {
      if (found != nullptr) *found = true;
      return value;
    }
  if (found != nullptr) *found = false;
  return {};
}

class ClientFixture : public ::testing::Test {
 protected:
  // The client has to go before `services`, whose destructor expects the reference counts of
  // allocator and locator to be back at 1.
  ~ClientFixture() override { client.reset(); }

  // A fatal failure here makes gtest skip the test body, so tests may use `client` without a
  // check.
  void SetUp() override { ASSERT_EQ(QuorClientImpl::Create(&services.locator, client.put()), uvo::sOk); }

  QuorClientSettings ServerSettings() const {
    QuorClientSettings settings;
    settings.serviceAddress = u"127.0.0.1";
    settings.servicePort = server.Port();
    settings.connectionTimeOut = 30000;
    settings.requestTimeOut = 60000;
    settings.certificate = Bytes(quor_server::SharedTestPki().selfSigned.certificatePem);
    settings.userAgent.productName = "Windows";
    settings.userAgent.componentName = "quorlink";
    settings.userAgent.buildVersion = "0.0";
    return settings;
  }

  // A failed query is recorded but does not stop the test.
  template <class I>
  uvo::iface_ptr_t<I> As() {
    uvo::iface_ptr_t<I> found;
    EXPECT_EQ(client->QueryInterface(I::Iid, found.put_void()), uvo::sOk);
    return found;
  }

  // ASSERT leaves only this helper: after a failed Construct the calling test still goes on.
  void Construct() {
    const QuorClientSettings settings = ServerSettings();
    ASSERT_EQ(As<IQuorClientConstruct>()->Construct(&settings), uvo::sOk);
  }

  // The login answer: 200 with the cookie.
  void AnswerLogin(const std::string& cookie, std::uint16_t status = 200) {
    server.SetResponse(kLoginPath, Answer(status, {}, {{"Set-Cookie", cookie}}));
  }

  // Compares the whole path, in the order the server logged the requests.
  std::vector<quor_server::LoggedRequest> RequestsTo(const std::string& path) const {
    std::vector<quor_server::LoggedRequest> found;
    for (auto& request : server.Requests())
      if (request.path == path) found.push_back(request);
    return found;
  }

  ClientServices services;
  quor_server::Server server;
  uvo::iface_ptr_t<IQuorClient> client;
};

}  // namespace quor_service::test
