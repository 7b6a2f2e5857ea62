#include "quor_certificate_receiver_impl.h"

#include "module_classes.h"
#include "test_text.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/result.h>
#include <quor_server/server.h>
#include <support/scoped_environment.h>
#include <support/test_services.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using quor_service::security::IQuorCertificateReceiver;
using quor_service::security::QuorCertificateChain;
using quor_service::security::QuorCertificateData;
using quor_service::test::Bytes;
using quor_service::test::Text;

uvo::types::u16string_t Wide(const std::string& text) { return uvo::types::u16string_t(std::u16string(text.begin(), text.end())); }

// A chain holding one marker element, to see that a call appends or leaves it alone.
QuorCertificateChain MarkedChain() {
  QuorCertificateChain chain;
  QuorCertificateData marker;
  marker.certificateInfo = Bytes("marker");
  chain.push_back(std::move(marker));
  return chain;
}

class CertificateReceiverTest : public ::testing::Test {
 protected:
  CertificateReceiverTest() {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
  }
  ~CertificateReceiverTest() override {
    EXPECT_EQ(tracer_.RefCount(), 1);
    EXPECT_EQ(locator_.RefCount(), 1);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  uvo::iface_ptr_t<IQuorCertificateReceiver> MakeReceiver(
      std::chrono::milliseconds timeout = quor_service::security::kCertificateReceiveTimeout) {
    uvo::iface_ptr_t<IQuorCertificateReceiver> receiver;
    EXPECT_EQ(quor_service::security::CreateCertificateReceiver(&locator_, timeout, receiver.put()), uvo::sOk);
    return receiver;
  }

  bool Traced(const std::string& part) const {
    for (const auto& text : tracer_.Texts())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

TEST_F(CertificateReceiverTest, ChainTextsInServerOrderAppendedForEveryAddressForm) {
  const auto& pki = quor_server::SharedTestPki();
  quor_server::Server::Options options;
  options.chain = {pki.leaf, pki.intermediate};
  quor_server::Server server(options);
  const std::string port = std::to_string(server.Port());
  // The port argument decides, whatever the address says; no answer is set, so the server says 404.
  for (const std::string address : {"127.0.0.1", "127.0.0.1:1", "https://127.0.0.1:1/some/path"}) {
    uvo::iface_ptr_t<IQuorCertificateReceiver> receiver = MakeReceiver();
    ASSERT_TRUE(receiver);
    QuorCertificateChain chain = MarkedChain();
    ASSERT_EQ(receiver->GetCertificateChain(Wide(address), server.Port(), chain), uvo::sOk) << address;
    ASSERT_EQ(chain.size(), 3u) << address;
    EXPECT_EQ(Text(chain[0].certificateInfo), "marker");
    const quor_server::Credential* expected[] = {&pki.leaf, &pki.intermediate};
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string info = Text(chain[i + 1].certificateInfo);
      std::string pem = expected[i]->certificatePem;
      while (!pem.empty() && pem.back() == '\n') pem.pop_back();
      EXPECT_NE(info.find("Cert:" + pem), std::string::npos) << address << " " << i;
      EXPECT_NE(info.find("Subject:"), std::string::npos);
      // Every entry ends with CR LF; no terminating zero.
      ASSERT_GE(info.size(), 2u);
      EXPECT_EQ(info.substr(info.size() - 2), "\r\n");
      EXPECT_EQ(info.find('\0'), std::string::npos);
    }
  }
  // Port 0 leaves the port to the address.
  uvo::iface_ptr_t<IQuorCertificateReceiver> receiver = MakeReceiver();
  QuorCertificateChain chain;
  EXPECT_EQ(receiver->GetCertificateChain(Wide("https://127.0.0.1:" + port), 0, chain), uvo::sOk);
  EXPECT_EQ(chain.size(), 2u);
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().method, "GET");
  EXPECT_TRUE(Traced("certr\tReceived 2 of certificates"));
}

TEST_F(CertificateReceiverTest, SelfSignedAndExpiredServersStillYieldTheirCertificate) {
  const auto& pki = quor_server::SharedTestPki();
  for (const quor_server::Credential* credential : {&pki.selfSigned, &pki.expired}) {
    quor_server::Server::Options options;
    options.chain = {*credential};
    quor_server::Server server(options);
    uvo::iface_ptr_t<IQuorCertificateReceiver> receiver = MakeReceiver();
    QuorCertificateChain chain;
    ASSERT_EQ(receiver->GetCertificateChain(u"127.0.0.1", server.Port(), chain), uvo::sOk);
    ASSERT_EQ(chain.size(), 1u);
    std::string pem = credential->certificatePem;
    while (!pem.empty() && pem.back() == '\n') pem.pop_back();
    EXPECT_NE(Text(chain[0].certificateInfo).find(pem), std::string::npos);
  }
}

// The host's test map of names reaches the receiver as it reaches the HTTP client; without it
// the name does not resolve.
TEST_F(CertificateReceiverTest, AHostNameMappedByTheHostsResolveMapReachesTheServer) {
  quor_server::Server server;
  const std::string mapped = "quor.test:" + std::to_string(server.Port()) + ":127.0.0.1";
  for (const std::string& map : {"other.test:1:127.0.0.1; " + mapped, std::string()}) {
    SCOPED_TRACE(map);
    uvo::test::ScopedEnvironmentVariable resolve("PILVAN_RESOLVE", map);
    uvo::iface_ptr_t<IQuorCertificateReceiver> receiver = MakeReceiver();
    QuorCertificateChain chain;
    const uvo::result_t result = receiver->GetCertificateChain(u"quor.test", server.Port(), chain);
    if (map.empty()) {
      EXPECT_TRUE(UVO_FAILED(result));
      EXPECT_TRUE(chain.empty());
    } else {
      ASSERT_EQ(result, uvo::sOk);
      ASSERT_EQ(chain.size(), 1u);
      std::string pem = quor_server::SharedTestPki().selfSigned.certificatePem;
      while (!pem.empty() && pem.back() == '\n') pem.pop_back();
      EXPECT_NE(Text(chain[0].certificateInfo).find(pem), std::string::npos);
    }
  }
}

TEST_F(CertificateReceiverTest, FailuresLeaveTheChainUnchanged) {
  // A port that refuses: the one a server had before it went away.
  std::uint16_t refusedPort = 0;
  {
    quor_server::Server gone;
    refusedPort = gone.Port();
  }
  quor_server::Server::Options plainOptions;
  plainOptions.tls = false;
  quor_server::Server plain(plainOptions);
  quor_server::Server stalling;
  stalling.SetStallAfterHandshake(true);

  const struct {
    const char* name;
    std::u16string address;
    std::uint16_t port;
    std::chrono::milliseconds timeout;
    uvo::result_t result;
    const char* traced;
  } cases[] = {
      {"empty address", u"", 443, quor_service::security::kCertificateReceiveTimeout, uvo::eInvalidArgument,
       "certr\tInvalid host address specified"},
      // Thrown by the URL parser, answered as a code: nothing crosses the interface.
      {"address that does not parse", u"https://[::1", 443, quor_service::security::kCertificateReceiveTimeout,
       uvo::eUnknownException, "certr\t"},
      {"refused port", u"127.0.0.1", refusedPort, quor_service::security::kCertificateReceiveTimeout, uvo::eNotFound,
       "certr\tCan't send http request. curlError = 7"},
      // No TLS, so no certificates: the framework's false.
      {"plain http", u"http://127.0.0.1", plain.Port(), quor_service::security::kCertificateReceiveTimeout,
       uvo::sFalse, "certr\tReceived 0 of certificates"},
      // Bounded by the overall time-out (made short here), not held forever.
      {"stalled after the handshake", u"127.0.0.1", stalling.Port(), std::chrono::milliseconds(300), uvo::eUnspecified,
       "certr\tCan't send http request. curlError = 28"},
  };
  for (const auto& c : cases) {
    tracer_.Clear();
    uvo::iface_ptr_t<IQuorCertificateReceiver> receiver = MakeReceiver(c.timeout);
    ASSERT_TRUE(receiver);
    QuorCertificateChain chain = MarkedChain();
    EXPECT_EQ(receiver->GetCertificateChain(uvo::types::u16string_t(c.address), c.port, chain), c.result) << c.name;
    ASSERT_EQ(chain.size(), 1u) << c.name;
    EXPECT_EQ(Text(chain[0].certificateInfo), "marker") << c.name;
    EXPECT_TRUE(Traced(c.traced)) << c.name;
  }
}

TEST_F(CertificateReceiverTest, PasswordInTheAddressStaysOutOfTheTrace) {
  quor_server::Server server;
  uvo::iface_ptr_t<IQuorCertificateReceiver> receiver = MakeReceiver();
  ASSERT_TRUE(receiver);
  for (const char16_t* address : {u"user:secret@127.0.0.1", u"https://user:secret@127.0.0.1/p@th"}) {
    tracer_.Clear();
    QuorCertificateChain chain;
    EXPECT_EQ(receiver->GetCertificateChain(uvo::types::u16string_t(address), server.Port(), chain), uvo::sOk);
    EXPECT_EQ(chain.size(), 1u);
    EXPECT_TRUE(Traced("hostAddress = "));
    EXPECT_TRUE(Traced("Receiving certificate from https://user:***@127.0.0.1"));
    EXPECT_FALSE(Traced("secret"));
  }
}

TEST_F(CertificateReceiverTest, OneReceiverServesCallsOnSeveralThreads) {
  quor_server::Server server;
  uvo::iface_ptr_t<IQuorCertificateReceiver> receiver = MakeReceiver();
  ASSERT_TRUE(receiver);
  constexpr int kThreads = 4;
  QuorCertificateChain chains[kThreads];
  uvo::result_t results[kThreads] = {};
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] { results[i] = receiver->GetCertificateChain(u"127.0.0.1", server.Port(), chains[i]); });
    for (auto& thread : threads) thread.join();
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], uvo::sOk) << i;
    ASSERT_EQ(chains[i].size(), 1u) << i;
    EXPECT_EQ(Text(chains[i][0].certificateInfo), Text(chains[0][0].certificateInfo));
  }
}

TEST_F(CertificateReceiverTest, CreatedThroughTheModuleFunctionWithTheLongTimeout) {
  uvo::iface_ptr_t<IQuorCertificateReceiver> receiver;
  ASSERT_EQ(quor_service::security::CreateCertificateReceiver(&locator_, receiver.put()), uvo::sOk);
  quor_server::Server server;
  QuorCertificateChain chain;
  EXPECT_EQ(receiver->GetCertificateChain(u"127.0.0.1", server.Port(), chain), uvo::sOk);
  EXPECT_EQ(chain.size(), 1u);
  EXPECT_TRUE(UVO_FAILED(quor_service::security::CreateCertificateReceiver(&locator_, nullptr)));
}

}  // namespace
