/*
 * Runs the test server in-process and talks to it over loopback sockets with a deliberately simple
 * client. Client connects, performs the TLS handshake if asked, sends raw bytes and cuts the
 * replies out of one receive buffer, so tests can compare exact wire text. The parameterized tests
 * run once plain and once over TLS; the others cover hang-ups, certificate chains, cookie text and
 * parallel clients. Answers are set on the server before the request that needs them is sent.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../source/openssl_util.h"
#include "quor_server/server.h"

namespace {

using quor_server::CookieExpiry;
using quor_server::Credential;
using quor_server::LetterCase;
using quor_server::Response;
using quor_server::Server;
using quor_server::SharedTestPki;

struct SslCtxDeleter {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct SslDeleter {
  void operator()(SSL* p) const { SSL_free(p); }
};

// The bare client's TLS writes go through write(2): a server that went away must fail them, not
// end the test program.
[[maybe_unused]] const bool kSigpipeIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// A bare client: one connection, plain or TLS without verification, raw bytes both ways.
class Client {
 public:
  Client(const Server& server, bool tls) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.Port());
    ::inet_pton(AF_INET, server.Host().c_str(), &address.sin_addr);
    // Tests must look at Connected(), since the constructor reports no failure. For TLS the flag
    // is overwritten below, so true then means that the handshake finished too.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (tls && connected_) {
      context_.reset(SSL_CTX_new(TLS_client_method()));
      ssl_.reset(SSL_new(context_.get()));
      SSL_set_fd(ssl_.get(), fd_);
      SSL_set_tlsext_host_name(ssl_.get(), "localhost");
      connected_ = SSL_connect(ssl_.get()) == 1;
    }
  }
  ~Client() {
    // The SSL object goes first, while its descriptor is still open. SSL_set_fd does not take over
    // the descriptor, so it is closed exactly once, here.
    ssl_.reset();
    ::close(fd_);
  }

  bool Connected() const { return connected_; }

  // The peer's chain as sent, server first, as DER.
  std::vector<std::vector<std::uint8_t>> PeerChain() const {
    std::vector<std::vector<std::uint8_t>> chain;
    // Borrowed from the connection, so it is not freed. On the client side it includes the
    // server's own certificate; a null stack gives an empty result.
    STACK_OF(X509)* stack = SSL_get_peer_cert_chain(ssl_.get());
    for (int i = 0; stack != nullptr && i < sk_X509_num(stack); ++i) {
      // Starting from null makes i2d_X509 allocate the buffer, which must then be released with
      // OPENSSL_free.
      unsigned char* der = nullptr;
      const int length = i2d_X509(sk_X509_value(stack, i), &der);
      chain.emplace_back(der, der + length);
      OPENSSL_free(der);
    }
    return chain;
  }

  // A failed ASSERT leaves only this helper, not the calling test, which then carries on to its
  // next read.
  void Send(const std::string& bytes) {
    if (ssl_) {
      ASSERT_EQ(SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())),
                static_cast<int>(bytes.size()));
    } else {
      ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(bytes.size()));
    }
  }

  // Reads one response framed by its Content-Length; empty at end of stream.
  std::string ReadResponse() {
    // Looks at the buffer before reading, because one receive may already have brought in the next
    // response. Only the returned bytes are erased; the rest stays for the next call.
    for (;;) {
      const auto headEnd = buffer_.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        const auto at = buffer_.find("Content-Length: ");
        // The number starts 16 characters after the match, the length of "Content-Length: ", and
        // stoul stops at the CR. A missing header gives npos, which is not below headEnd, so the
        // length is 0. For "HTTP/1.1 200 OK", "Content-Length: 4" and "fine", headEnd is 34 and
        // the response is 34 + 4 + 4 = 42 bytes.
        const std::size_t length =
            at < headEnd ? std::stoul(buffer_.substr(at + 16)) : 0;
        if (buffer_.size() >= headEnd + 4 + length) {
          std::string response = buffer_.substr(0, headEnd + 4 + length);
          buffer_.erase(0, response.size());
          return response;
        }
      }
      if (!Fill()) return {};
    }
  }

  // Everything until the server closes.
  std::string ReadToEnd() {
    // Blocks until the server closes, so a test using it also proves that the connection ended.
    // Bytes left over from ReadResponse come first in the result.
    while (Fill()) {
    }
    return std::move(buffer_);
  }

 private:
  bool Fill() {
    char chunk[4096];
    const long got = ssl_ ? SSL_read(ssl_.get(), chunk, sizeof chunk)
                          : ::recv(fd_, chunk, sizeof chunk, 0);
    // A clean close, a reset and a TLS error all count as the end, so callers cannot tell them
    // apart.
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> context_;
  std::unique_ptr<SSL, SslDeleter> ssl_;
  std::string buffer_;
};

// TLS has to be switched off explicitly: a default Server speaks TLS, as the tests with a TLS
// client and untouched options rely on.
Server::Options Plain() {
  Server::Options options;
  options.tls = false;
  return options;
}

// The parameter is true for TLS and false for plain; each test passes the same value to the server
// and the client.
class ServerTest : public ::testing::TestWithParam<bool> {};

TEST_P(ServerTest, AnswersEachPathAndLogsTheRequest) {
  Server::Options options;
  options.tls = GetParam();
  Server server(options);
  Response answer;
  answer.status = 201;
  answer.headers = {{"X-Test", "one"}};
  // The explicit length keeps the embedded NUL: 2 + 4 + 1 + 5 = 12 bytes. The first two are not
  // valid UTF-8, so the body must travel as bytes, not as text.
  answer.body = std::string("\xC3\x28 bad\0utf-8", 12);
  server.SetResponse("/api/item", answer);

  Client client(server, GetParam());
  ASSERT_TRUE(client.Connected());
  client.Send("POST /api/item?a=1&b=2 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
              "Cookie:  s=1 \r\n\r\nhello");
  EXPECT_EQ(client.ReadResponse(),
            "HTTP/1.1 201 Created\r\nX-Test: one\r\nContent-Length: 12\r\n\r\n" + answer.body);
  // Same connection: a path without an answer gets 404; a chunked body arrives joined.
  client.Send("PUT /nothing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
              "3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\n");
  EXPECT_EQ(client.ReadResponse(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");

  // Taken after both answers were read, when both requests are expected to be in the log.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/item");
  EXPECT_EQ(requests[0].query, "a=1&b=2");
  // Order and spelling are kept, but the blanks around the cookie value are gone.
  const quor_server::HeaderList expectedHeaders = {
      {"Host", "x"}, {"Content-Length", "5"}, {"Cookie", "s=1"}};
  EXPECT_EQ(requests[0].headers, expectedHeaders);
  EXPECT_EQ(requests[0].body, "hello");
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].query, "");
  // Chunk sizes are hexadecimal, so "A" announces ten bytes: 3 + 10 = 13 in all. The chunk
  // extension and the trailer leave no trace in the body.
  EXPECT_EQ(requests[1].body, "abc0123456789");
  EXPECT_EQ(requests[0].connection, requests[1].connection);
  EXPECT_EQ(server.AcceptedConnections(), 1u);

  server.ClearRequests();
  EXPECT_TRUE(server.Requests().empty());
}

TEST_P(ServerTest, UnauthorizedCountsDownThenAnswers) {
  Server::Options options;
  options.tls = GetParam();
  Server server(options);
  Response ok;
  ok.body = "fine";
  server.SetResponse("/auth", ok);
  // The count takes precedence over the answer already set for the path: two requests get 401,
  // then the normal answer returns.
  server.RespondUnauthorized("/auth", 2,
                             {{"Set-Cookie", quor_server::MakeSetCookie("sid", "7", CookieExpiry::Past)}});
  Client client(server, GetParam());
  ASSERT_TRUE(client.Connected());
  const std::string request = "GET /auth HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string denied =
      "HTTP/1.1 401 Unauthorized\r\nSet-Cookie: sid=7; Expires=Wed, 09 Jun 2021 10:18:14 GMT; "
      "Path=/\r\nContent-Length: 0\r\n\r\n";
  for (const std::string& expected :
       {denied, denied, std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfine"),
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfine")}) {
    client.Send(request);
    EXPECT_EQ(client.ReadResponse(), expected);
  }
  // Refused requests are logged as well, so all four appear.
  EXPECT_EQ(server.Requests().size(), 4u);
}

TEST_P(ServerTest, ConnectionCloseAndMalformedRequestsEndTheConnection) {
  Server::Options options;
  options.tls = GetParam();
  Server server(options);
  struct Case {
    std::string request;
    std::string expected;
  };
  // The first request is valid and only asks to close. The next three break the request line, a
  // header and a chunk size and get 400. The last two are too large and get 431: a length beyond
  // what 64 bits can hold, and a header of 71680 bytes.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"GARBAGE\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"GET / HTTP/1.1\r\nno colon\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: "
       "close\r\n\r\n"},
      {"GET / HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: "
       "close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // A fresh connection for each case, because every one of them ends with the server closing.
    Client client(server, GetParam());
    ASSERT_TRUE(client.Connected());
    client.Send(c.request);
    // Comparing everything up to the close shows that nothing follows the one answer. The message
    // is cut to 40 characters because one request is about 70 KB long.
    EXPECT_EQ(client.ReadToEnd(), c.expected) << c.request.substr(0, 40);
  }
}

TEST_P(ServerTest, PipelinedRequestsGivenLengthsAndRawAnswers) {
  Server::Options options;
  options.tls = GetParam();
  Server server(options);
  Response givenLength;
  // A length given by the test must be sent once, without the server adding its own.
  givenLength.headers = {{"Content-Length", "2"}};
  givenLength.body = "ab";
  server.SetResponse("/given", givenLength);
  Response raw;
  // Sent byte for byte in place of a built response. It has no blank line, so ReadResponse could
  // not frame it and the test reads to the end.
  raw.raw = "HTTP/1.1 2OO\r\n\xFF\r\n";
  server.SetResponse("/raw", raw);

  Client client(server, GetParam());
  ASSERT_TRUE(client.Connected());
  // Both requests in one write: the second is read from what the first left in the buffer.
  client.Send("GET /given HTTP/1.1\r\n\r\nGET /raw HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.ReadResponse(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab");
  EXPECT_EQ(client.ReadToEnd(), *raw.raw);
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_P(ServerTest, StallsAfterTheHandshakeUntilDestroyed) {
  Server::Options options;
  options.tls = GetParam();
  // Held by pointer so that the server can be destroyed in mid-test while the client is still
  // open.
  auto server = std::make_unique<Server>(options);
  server->SetStallAfterHandshake(true);
  Client client(*server, GetParam());
  // The stall starts only after the handshake, so connecting succeeds in both modes.
  ASSERT_TRUE(client.Connected());
  client.Send("GET / HTTP/1.1\r\n\r\n");
  // The destructor must end the stalled connection rather than wait for the client.
  server.reset();
  EXPECT_EQ(client.ReadToEnd(), "");
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ServerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST(Server, StalledConnectionEndsWhenTheClientHangsUp) {
  Server server(Plain());
  server.SetStallAfterHandshake(true);
  {
    // The block closes this client while the server is stalling its connection.
    Client client(server, false);
    ASSERT_TRUE(client.Connected());
  }
  // Switched off before the second client connects, so that one gets an answer.
  server.SetStallAfterHandshake(false);
  Client second(server, false);
  second.Send("GET /x HTTP/1.1\r\n\r\n");
  EXPECT_EQ(second.ReadResponse(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(server.AcceptedConnections(), 2u);
}

TEST(Server, SendsTheConfiguredChainAsGiven) {
  const auto& pki = SharedTestPki();
  const std::vector<std::vector<Credential>> chains = {
      {},  // the default: the shared self-signed certificate alone
      {pki.leaf},
      {pki.leaf, pki.intermediate},
      {pki.leaf, pki.intermediate, pki.ca},
      {pki.leaf, pki.selfSigned},  // a foreign certificate behind the leaf goes out too
      {pki.expired},
  };
  for (const auto& chain : chains) {
    Server::Options options;
    options.chain = chain;
    Server server(options);
    Client client(server, true);
    ASSERT_TRUE(client.Connected());
    std::vector<std::vector<std::uint8_t>> expected;
    // The wire order must equal the configured order, so the DER lists are compared whole, without
    // sorting or verifying.
    for (const Credential& credential : chain) expected.push_back(credential.certificateDer);
    if (chain.empty()) expected.push_back(pki.selfSigned.certificateDer);
    EXPECT_EQ(client.PeerChain(), expected) << chain.size();
  }
}

TEST(Server, SetCookieValues) {
  using quor_server::MakeSetCookie;
  struct Case {
    CookieExpiry expiry;
    LetterCase letterCase;
    const char* expected;
  };
  // The letter case changes the attribute names only, not the cookie name or the date. Missing
  // drops Expires and keeps Path. The dates are constants, so the expected text does not depend on
  // the clock.
  const Case cases[] = {
      {CookieExpiry::Past, LetterCase::Canonical,
       "id=v; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Path=/"},
      {CookieExpiry::Future, LetterCase::Lower,
       "id=v; expires=Fri, 31 Dec 2049 23:59:59 GMT; path=/"},
      {CookieExpiry::Future, LetterCase::Upper,
       "id=v; EXPIRES=Fri, 31 Dec 2049 23:59:59 GMT; PATH=/"},
      {CookieExpiry::Missing, LetterCase::Canonical, "id=v; Path=/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeSetCookie("id", "v", c.expiry, c.letterCase), c.expected);
  }
}

TEST(Server, ManyClientsAtOnceAndShutdownWithOpenConnections) {
  Server server;
  Response ok;
  ok.body = "x";
  server.SetResponse("/", ok);
  std::vector<std::unique_ptr<Client>> clients;
  // All eight handshakes finish before any request is sent. A server that dealt with one
  // connection at a time would block the second client here.
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<Client>(server, true));
    ASSERT_TRUE(clients.back()->Connected());
  }
  // Sending to all before reading from any keeps eight requests outstanding together.
  for (auto& client : clients) client->Send("GET / HTTP/1.1\r\n\r\n");
  for (auto& client : clients) {
    EXPECT_EQ(client->ReadResponse(), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
  }
  EXPECT_EQ(server.AcceptedConnections(), 8u);
  // The clients stay connected while the server goes away at the end of the test.
}

}  // namespace
