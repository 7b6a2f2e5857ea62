// The REST client, the HTTP layer and the certificate handler over the real HTTP client against
// the test server on 127.0.0.1.

#include "rest_client.h"

#include "client_services.h"
#include "test_text.h"

#include <quor_server/server.h>

#include <gtest/gtest.h>

#include <string>

namespace quor_service::rest {
namespace {

using quor_server::Credential;
using quor_server::Server;
using quor_server::SharedTestPki;
using test::Bytes;
using test::Text;

// The texts are taken by value and moved on, so the escaped bytes in the tests' literals reach the
// response unchanged.
quor_server::Response Answer(std::uint16_t status, std::string body, quor_server::HeaderList headers = {}) {
  quor_server::Response response;
  response.status = status;
  response.headers = std::move(headers);
  response.body = std::move(body);
  return response;
}

// A server certificate for "localhost" and 127.0.0.1 that nobody in the shared cast issued.
const Credential& ForeignLeaf() {
  // Built on the first call and kept for the program's life, so the returned reference stays valid
  // and repeated calls give the same certificate.
  static const Credential leaf = [] {
    quor_server::CertificateOptions options;
    options.commonName = "localhost";
    options.dnsNames = {"localhost"};
    // The address the client connects to is listed here, so a refusal of this leaf cannot be put
    // down to a name that does not match.
    options.ipAddresses = {"127.0.0.1"};
    options.serialNumber = 77;
    return quor_server::MakeCertificate(options);
  }();
  return leaf;
}

class TransportEndToEnd : public ::testing::Test {
 protected:
  // Both references are released while services, whose locator the client was created from, still
  // exists.
  ~TransportEndToEnd() override {
    settingsOf.reset();
    client.reset();
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests use both pointers
    // without checking them.
    ASSERT_EQ(RestClient::Create(&services.locator, client.put()), uvo::sOk);
    ASSERT_EQ(client->QueryInterface(IQuorClientSettings::Iid, settingsOf.put_void()), uvo::sOk);
  }

  // Points the client at the server, pinning `pinned` (PEM) when it is not empty.
  void Connect(const Server& server, const std::string& pinned) {
    QuorClientSettings settings;
    settings.serviceAddress = u"127.0.0.1";
    // The port is read from the running server, so the server must exist before Connect is called.
    settings.servicePort = server.Port();
    settings.connectionTimeOut = 30000;
    settings.requestTimeOut = 60000;
    settings.userAgent.productName = "Product";
    settings.userAgent.componentName = "Tests";
    settings.userAgent.buildVersion = "1.0";
    settings.certificate = Bytes(pinned);
    ASSERT_EQ(settingsOf->SetSettings(&settings), uvo::sOk);
  }

  // Sets the path alone and leaves the rest of the request at its defaults. The result tells
  // whether the exchange worked; the HTTP status is in the response.
  uvo::result_t Get(const char16_t* path, http::ResponseParams& response) {
    QuorRestRequest request;
    request.path = path;
    return client->SendRequest(request, response);
  }

  test::ClientServices services;
  uvo::iface_ptr_t<IQuorRestClient> client;
  uvo::iface_ptr_t<IQuorClientSettings> settingsOf;
};

TEST_F(TransportEndToEnd, AnUnpinnedSelfSignedServerIsRefused) {
  Server server;
  server.SetResponse("/api/about", Answer(200, "<about/>"));
  Connect(server, "");
  http::ResponseParams response;
  EXPECT_EQ(Get(u"/api/about", response), uvo::eObjectIsUntrusted);
  EXPECT_EQ(response.statusCode, 0);
  // Status 0 and an empty request list together show that the refusal came before any request was
  // sent.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(TransportEndToEnd, APinnedServerAnswersWithItsStatusAndUtf8Body) {
  Server server;
  // D0 96 is the UTF-8 form of U+0416 and E2 82 AC that of U+20AC, so the body check below covers
  // two-byte and three-byte sequences.
  server.SetResponse("/api/about", Answer(200, "<about>\xD0\x96\xE2\x82\xAC</about>", {{"Content-Type", "text/xml"}}));
  Connect(server, SharedTestPki().selfSigned.certificatePem);

  QuorRestRequest request;
  request.requestType = http::QuorHttpMethod::Post;
  request.path = u"/api/about?x=1";
  request.body = u"<q>\u20AC</q>";
  http::ResponseParams response;
  ASSERT_EQ(client->SendRequest(request, response), uvo::sOk);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(Text(response.body), u"<about>\u0416\u20AC</about>");
  EXPECT_EQ(Text(response.contentType), "text/xml");

  const auto requests = server.Requests();
  // Fatal, because the checks below index the first element.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/about");
  EXPECT_EQ(requests[0].query, "x=1");
  EXPECT_EQ(requests[0].body, "<q>\xE2\x82\xAC</q>");
  // Starts false, so a missing User-Agent header fails the test just as a wrong value does.
  bool agent = false;
  for (const auto& [name, value] : requests[0].headers)
    if (name == "User-Agent") agent = value == "Product.Tests/1.0";
  EXPECT_TRUE(agent);

  // Status codes are the callers' to judge.
  server.SetResponse("/api/missing", Answer(404, ""));
  // The same response object is used again, so 404 must replace the 200 left by the first
  // exchange.
  ASSERT_EQ(Get(u"/api/missing", response), uvo::sOk);
  EXPECT_EQ(response.statusCode, 404);
}

TEST_F(TransportEndToEnd, ACaIssuedChainPinnedByItsLastCertificatePasses) {
  const auto& pki = SharedTestPki();
  // The server presents leaf, intermediate and CA in that order, and the pin is the last of them
  // rather than the leaf.
  Server server(Server::Options{true, {pki.leaf, pki.intermediate, pki.ca}});
  server.SetResponse("/api/about", Answer(200, "<about/>"));
  Connect(server, pki.ca.certificatePem);
  http::ResponseParams response;
  ASSERT_EQ(Get(u"/api/about", response), uvo::sOk);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(Text(response.body), u"<about/>");
}

TEST_F(TransportEndToEnd, InvalidUtf8FailsEvenWithStatus200) {
  Server server;
  // C0 AF is an overlong two-byte form of "/" (2F), which UTF-8 forbids.
  server.SetResponse("/api/about", Answer(200, "<about>\xC0\xAF</about>"));
  Connect(server, SharedTestPki().selfSigned.certificatePem);
  http::ResponseParams response;
  EXPECT_EQ(Get(u"/api/about", response), uvo::eInvalidArgument);
  EXPECT_TRUE(response.body.empty());
  // The request did arrive, so the error stems from the answer's text and not from the connection.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(TransportEndToEnd, APinnedCertificatesCopyBehindAForeignLeafIsRefused) {
  const auto& pki = SharedTestPki();
  // The pinned certificate is in the chain but only in second place, so finding it somewhere in
  // the chain must not be enough to pass.
  Server server(Server::Options{true, {ForeignLeaf(), pki.selfSigned}});
  server.SetResponse("/api/about", Answer(200, "<about/>"));
  Connect(server, pki.selfSigned.certificatePem);
  http::ResponseParams response;
  EXPECT_EQ(Get(u"/api/about", response), uvo::eObjectIsUntrusted);
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace quor_service::rest
