/*
 * Runs the test server: one thread accepts connections and each connection gets a thread of its
 * own that does the TLS handshake, reads requests in a loop and writes the answers. Answers, the
 * request log and the connection list are shared under one mutex, so a test can change or read
 * them while clients are connected. The mutex is held only for short steps, not during socket
 * reads and writes. Destruction shuts down the open sockets, wakes the accept thread through an
 * eventfd and joins the threads before the descriptors close.
 */
#include "quor_server/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include <thread_safety/thread_safety.h>

#include "openssl_util.h"
#include "request_reader.h"

namespace quor_server {

using detail::FindHeaderValue;
using detail::kMaxBodyBytes;
using detail::Lower;
using detail::ReadOutcome;

namespace {


struct SslCtxDeleter {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct SslDeleter {
  void operator()(SSL* p) const { SSL_free(p); }
};

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::runtime_error(std::string("quor_server: ") + what + " failed, errno " +
                           std::to_string(errno));
}

// A write to a socket the client closed must fail with EPIPE, not end the test program; OpenSSL
// writes with write(2), so the server's threads block the signal instead of passing MSG_NOSIGNAL.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}


const char* ReasonPhrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // A status without an entry still gets a phrase, so a test may set any number.
    default: return "Status";
  }
}

// One accepted connection's byte stream, plain or TLS, with a read buffer for the parser.

class SocketStream : public detail::Stream {
 public:
  SocketStream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  long ReadSome(char* into, std::size_t size) override {
    // SSL_read gives zero or less on a close or a failure, which Stream takes as the end of the
    // stream.
    if (ssl_ != nullptr) return SSL_read(ssl_, into, static_cast<int>(size));
    long got;
    do {
      got = ::recv(fd_, into, size, 0);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  // Loops because send may take only part of the bytes. False means that the connection can no
  // longer be written to.
  bool Write(const std::string& bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      long sent;
      if (ssl_ != nullptr) {
        sent = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
      } else {
        sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
      }
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

// Puts the headers out in the order given. A Content-Length set by the test wins even if it
// differs from the body's size; otherwise the real size is added, which tells the client where the
// answer ends on a reused connection.
std::string FormatResponse(const Response& response, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    ReasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  if (FindHeaderValue(response.headers, "Content-Length") == nullptr) {
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

}  // namespace

std::string MakeSetCookie(const std::string& name, const std::string& value, CookieExpiry expiry,
                          LetterCase letterCase) {
  // Changes the case of attribute names only, never of the dates or the cookie itself. For "a",
  // "b", Past and Lower the result is "a=b; expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/".
  auto attribute = [letterCase](std::string canonical) {
    switch (letterCase) {
      case LetterCase::Canonical:
        return canonical;
      case LetterCase::Lower:
        return Lower(canonical);
      case LetterCase::Upper:
        std::transform(canonical.begin(), canonical.end(), canonical.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return canonical;
    }
    return canonical;
  };
  std::string cookie = name + "=" + value;
  switch (expiry) {
    case CookieExpiry::Past:
      cookie += "; " + attribute("Expires") + "=Wed, 09 Jun 2021 10:18:14 GMT";
      break;
    case CookieExpiry::Future:
      cookie += "; " + attribute("Expires") + "=Fri, 31 Dec 2049 23:59:59 GMT";
      break;
    case CookieExpiry::Missing:
      break;
  }
  cookie += "; " + attribute("Path") + "=/";
  return cookie;
}

// Holds the sockets, the threads and the state they share. The port, the context and the
// descriptors are set before the accept thread starts and stay unchanged until the threads are
// joined, so they need no lock.
struct Server::Impl {
  struct Connection {
    std::thread thread;
    // Set under the mutex as the thread's last step; the accept thread then joins it and drops the
    // entry.
    bool done = false;
  };

  struct Unauthorized {
    unsigned remaining = 0;
    HeaderList headers;
  };

  Options options;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> context;
  int listenFd = -1;
  // An eventfd that the destructor writes to, so that the accept thread's endless poll returns.
  int wakeFd = -1;
  std::uint16_t port = 0;

  mutable tsa::Mutex mutex;
  bool stopping TSA_GUARDED_BY(mutex) = false;
  bool stall TSA_GUARDED_BY(mutex) = false;
  std::map<std::string, Response> responses TSA_GUARDED_BY(mutex);
  std::map<std::string, Unauthorized> unauthorized TSA_GUARDED_BY(mutex);
  std::vector<LoggedRequest> log TSA_GUARDED_BY(mutex);
  std::set<int> openFds TSA_GUARDED_BY(mutex);
  // A list because each thread keeps a reference to its entry: adding, removing or splicing other
  // entries does not move it.
  std::list<Connection> connections TSA_GUARDED_BY(mutex);
  std::uint64_t accepted TSA_GUARDED_BY(mutex) = 0;
  std::thread acceptThread;

  explicit Impl(Options given) : options(std::move(given)) {
    // Comes before any descriptor is opened: the destructor does not run when a constructor
    // throws, so a bad chain leaves nothing to close.
    if (options.tls) MakeContext();
    wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) ThrowErrno("eventfd");
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
      CloseSockets();
      ThrowErrno("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below writes the chosen one back into
    // the address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, SOMAXCONN) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // Closing may overwrite errno, which ThrowErrno reports.
      const int error = errno;
      CloseSockets();
      errno = error;
      ThrowErrno("listen");
    }
    port = ntohs(address.sin_port);
    // Started last, when the members it uses are ready. The socket already listens, so clients can
    // connect as soon as the constructor returns.
    acceptThread = std::thread([this] { AcceptLoop(); });
  }

  ~Impl() {
    {
      // The lock is released before the joins below, because each connection thread needs it to
      // finish.
      tsa::Lock lock(mutex);
      stopping = true;
      // Wakes every connection thread from its read or its stall.
      for (int fd : openFds) ::shutdown(fd, SHUT_RDWR);
    }
    // Nobody reads the eventfd, so it stays readable and the wake-up is kept even if the accept
    // thread is not in poll yet.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    acceptThread.join();
    // The accept thread is gone: the list no longer grows.
    for (auto& connection : connections) connection.thread.join();
    CloseSockets();
  }

  void CloseSockets() {
    if (listenFd >= 0) ::close(listenFd);
    if (wakeFd >= 0) ::close(wakeFd);
    listenFd = wakeFd = -1;
  }

  void MakeContext() {
    if (options.chain.empty()) options.chain.push_back(SharedTestPki().selfSigned);
    context.reset(SSL_CTX_new(TLS_server_method()));
    Require(context != nullptr, "SSL_CTX_new");
    // The chain goes out exactly as configured, never completed from a store.
    SSL_CTX_set_mode(context.get(), SSL_MODE_NO_AUTO_CHAIN);
    X509Ptr server = ReadCertificatePem(options.chain.front().certificatePem);
    EvpPkeyPtr key = ReadPrivateKeyPem(options.chain.front().privateKeyPem);
    // The certificate goes in before its key, and OpenSSL then refuses a key that does not match
    // it.
    Require(SSL_CTX_use_certificate(context.get(), server.get()) == 1, "SSL_CTX_use_certificate");
    Require(SSL_CTX_use_PrivateKey(context.get(), key.get()) == 1, "SSL_CTX_use_PrivateKey");
    // "add1" takes a reference of its own, so `next` may release its one at the end of each round.
    for (std::size_t i = 1; i < options.chain.size(); ++i) {
      X509Ptr next = ReadCertificatePem(options.chain[i].certificatePem);
      Require(SSL_CTX_add1_chain_cert(context.get(), next.get()) == 1, "SSL_CTX_add1_chain_cert");
    }
  }

  void AcceptLoop() {
    BlockSigpipe();
    for (;;) {
      pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the listening socket, so stopping wins over waiting connections.
      if (fds[1].revents != 0) return;
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::list<Connection> finished;
      {
        tsa::Lock lock(mutex);
        // The destructor may have run its shutdown loop between poll and here. This descriptor was
        // not in openFds then, so its thread would never be woken.
        if (stopping) {
          ::close(fd);
          return;
        }
        // Collects ended connections on each accept, so their threads do not pile up. The
        // successor is taken first, since splicing moves the entry to the other list.
        for (auto it = connections.begin(); it != connections.end();) {
          auto next = std::next(it);
          if (it->done) finished.splice(finished.end(), connections, it);
          it = next;
        }
        openFds.insert(fd);
        const std::uint64_t number = ++accepted;
        connections.emplace_back();
        Connection& connection = connections.back();
        // The lock is still held here, so even a thread that ends at once cannot set `done` before
        // its handle is stored in the entry.
        connection.thread = std::thread([this, fd, number, &connection] {
          Serve(fd, number);
          tsa::Lock lock(mutex);
          // Erasing and closing under one lock keeps openFds to descriptors that are still open;
          // otherwise the destructor could shut down a number the system has already given to
          // something else.
          openFds.erase(fd);
          ::close(fd);
          connection.done = true;
        });
      }
      // Joined outside the lock, so other threads are not held up; a std::thread destroyed
      // unjoined would end the program.
      for (auto& connection : finished) connection.thread.join();
    }
  }

  // Handles one connection from handshake to close. It does not close the descriptor: that is left
  // to the thread's lambda, after the SSL object is gone.
  void Serve(int fd, std::uint64_t number) {
    BlockSigpipe();
    std::unique_ptr<SSL, SslDeleter> ssl;
    if (context) {
      ssl.reset(SSL_new(context.get()));
      // A client that rejects the certificate ends here. Its connection is already counted, but no
      // request is logged.
      if (ssl == nullptr || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) return;
    }
    bool stallNow;
    {
      tsa::Lock lock(mutex);
      // Read once per connection: a later change affects only connections that have not come this
      // far.
      stallNow = stall;
    }
    if (stallNow) {
      StallUntilClosed(fd);
      return;
    }
    SocketStream stream(fd, ssl.get());
    for (;;) {
      LoggedRequest request;
      request.connection = number;
      const ReadOutcome outcome = detail::ReadRequest(stream, request);
      if (outcome == ReadOutcome::Closed) break;
      // After a refused request the start of the next one is unknown, so the connection always
      // closes. Such requests do not reach Answer and are not logged.
      if (outcome != ReadOutcome::Request) {
        Response refusal;
        refusal.status = outcome == ReadOutcome::TooLarge ? 431 : 400;
        stream.Write(FormatResponse(refusal, true));
        break;
      }
      const std::string* connectionHeader = FindHeaderValue(request.headers, "Connection");
      // Worked out before the request is moved into Answer, because the pointer leads into its
      // headers.
      const bool close = connectionHeader != nullptr && Lower(*connectionHeader) == "close";
      const Response response = Answer(std::move(request));
      if (response.raw) {
        stream.Write(*response.raw);
        break;
      }
      if (!stream.Write(FormatResponse(response, close)) || close) break;
    }
    // Sends the TLS close notice while the socket can still be written to; LingeringClose ends the
    // write side next.
    if (ssl) SSL_shutdown(ssl.get());
    LingeringClose(fd);
  }

  // Closing with unread bytes would reset the connection and could drop the answer before the
  // client reads it: the write side ends first and the rest is read until the client closes.
  static void LingeringClose(int fd) {
    ::shutdown(fd, SHUT_WR);
    char discard[16 * 1024];
    std::size_t drained = 0;
    // The cap of 64 MiB keeps a client that never stops sending from holding the thread forever.
    while (drained < kMaxBodyBytes) {
      const long got = ::recv(fd, discard, sizeof discard, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      drained += static_cast<std::size_t>(got);
    }
  }

  static void StallUntilClosed(int fd) {
    // Only a hang-up ends the stall: data from the client stays unread.
    for (;;) {
      // POLLRDHUP reports that the client closed or ended its write side. The destructor's
      // shutdown ends the wait too.
      pollfd entry{fd, POLLRDHUP, 0};
      const int ready = ::poll(&entry, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready != 0) return;
    }
  }

  // Logs the request and picks its answer under one lock. Logging comes first, so a client that
  // has its answer finds the request in Requests(), whether it got 401, 404 or the set response.
  Response Answer(LoggedRequest request) {
    tsa::Lock lock(mutex);
    // Copied because the request is moved into the log on the next line.
    const std::string path = request.path;
    log.push_back(std::move(request));
    auto denied = unauthorized.find(path);
    // With a count of 2, the first two requests get 401 and the third falls through to the
    // response below.
    if (denied != unauthorized.end() && denied->second.remaining > 0) {
      --denied->second.remaining;
      Response response;
      response.status = 401;
      response.headers = denied->second.headers;
      return response;
    }
    auto found = responses.find(path);
    // Returned as a copy, since SetResponse may replace the entry once the lock is released.
    if (found != responses.end()) return found->second;
    Response notFound;
    notFound.status = 404;
    return notFound;
  }
};

Server::Server() : Server(Options{}) {}

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Defined here because unique_ptr needs the complete Impl to destroy it. This blocks until the
// server's threads have ended.
Server::~Server() = default;

std::uint16_t Server::Port() const { return impl_->port; }

std::string Server::Host() const { return "127.0.0.1"; }

void Server::SetResponse(const std::string& path, Response response) {
  tsa::Lock lock(impl_->mutex);
  impl_->responses[path] = std::move(response);
}

void Server::RespondUnauthorized(const std::string& path, unsigned count, HeaderList headers) {
  tsa::Lock lock(impl_->mutex);
  // Replaces what is left of an earlier call for the path; a count of 0 switches the refusals off.
  impl_->unauthorized[path] = Impl::Unauthorized{count, std::move(headers)};
}

void Server::SetStallAfterHandshake(bool stall) {
  tsa::Lock lock(impl_->mutex);
  impl_->stall = stall;
}

std::vector<LoggedRequest> Server::Requests() const {
  tsa::Lock lock(impl_->mutex);
  // The copy is made under the lock, so the caller's list does not change as more requests arrive.
  return impl_->log;
}

void Server::ClearRequests() {
  tsa::Lock lock(impl_->mutex);
  // Only the log is emptied; the connection count and the answers stay.
  impl_->log.clear();
}

std::uint64_t Server::AcceptedConnections() const {
  tsa::Lock lock(impl_->mutex);
  return impl_->accepted;
}

}  // namespace quor_server
