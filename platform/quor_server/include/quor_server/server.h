#pragma once
// A stand-in for the integration server in tests: an HTTP/1.1 server on 127.0.0.1, over real TLS
// or plain HTTP, run on threads of its own inside the test process. It logs every request and
// answers each path with what the test set. Certificates are made at run time; no key is kept
// anywhere but in memory.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor_server {

// One certificate with its private key.
struct Credential {
  std::string certificatePem;
  std::string privateKeyPem;
  std::vector<std::uint8_t> certificateDer;
};

struct CertificateOptions {
  std::string commonName;
  std::vector<std::string> dnsNames;     // subject alternative names
  std::vector<std::string> ipAddresses;  // subject alternative names
  std::string organizationalUnit;        // left out when empty
  bool isCa = false;
  std::string extendedKeyUsage = "serverAuth";  // not for a CA
  // Validity relative to now; a negative end makes an expired certificate.
  std::chrono::seconds notBefore{-3600};
  std::chrono::seconds notAfter{std::chrono::hours(24 * 365)};
  std::uint64_t serialNumber = 1;
  const Credential* issuer = nullptr;  // null: self-signed
};

// An EC P-256 key and a certificate signed with SHA-256.
Credential MakeCertificate(const CertificateOptions& options);

// The usual cast of a test: a self-signed server certificate, a CA with an intermediate and a leaf
// issued by it, and an expired self-signed one. Server certificates name "localhost" and 127.0.0.1.
struct TestPki {
  Credential selfSigned;
  Credential ca;
  Credential intermediate;
  Credential leaf;  // issued by the intermediate
  Credential expired;
};
const TestPki& SharedTestPki();  // made once per process

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Response {
  std::uint16_t status = 200;
  HeaderList headers;  // Content-Length is added unless given here
  std::string body;    // bytes as they go out: invalid UTF-8 is allowed
  // When set, these bytes go out instead of the answer above and the connection closes: for
  // answers that are not well-formed HTTP.
  std::optional<std::string> raw;
};

struct LoggedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", empty without one
  HeaderList headers;
  std::string body;          // chunked bodies arrive joined
  std::uint64_t connection = 0;  // the accepted connection's number, from 1
};

enum class CookieExpiry { Past, Future, Missing };
enum class LetterCase { Canonical, Lower, Upper };
// A Set-Cookie header value: "name=value; Path=/" plus an Expires attribute as asked (past:
// "Wed, 09 Jun 2021 10:18:14 GMT", future: "Fri, 31 Dec 2049 23:59:59 GMT"), the attribute names
// written in the given letter case ("Expires", "expires", "EXPIRES").
std::string MakeSetCookie(const std::string& name, const std::string& value, CookieExpiry expiry,
                          LetterCase letterCase = LetterCase::Canonical);

class Server {
 public:
  struct Options {
    bool tls = true;
    // The chain sent in the handshake, server certificate first; empty: SharedTestPki().selfSigned.
    std::vector<Credential> chain;
  };

  Server();  // TLS with the shared self-signed certificate
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t Port() const;
  std::string Host() const;  // "127.0.0.1"

  // Answers for a path (without the query); a path without an answer gets 404.
  void SetResponse(const std::string& path, Response response);
  // The next `count` requests to the path are answered 401 with these headers (and an empty
  // body) before its response.
  void RespondUnauthorized(const std::string& path, unsigned count,
                           HeaderList headers = {{"WWW-Authenticate", "Basic realm=\"quor\""}});
  // After the handshake, read nothing and answer nothing until the connection is closed or the
  // server is destroyed.
  void SetStallAfterHandshake(bool stall);

  std::vector<LoggedRequest> Requests() const;
  void ClearRequests();
  // Connections accepted so far (a client that reuses its connection adds none).
  std::uint64_t AcceptedConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quor_server
