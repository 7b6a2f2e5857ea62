// The HTTP client against the test server: what goes out on the wire, what comes back, and who
// decides about a server's certificates.

#include <pilvan/factory.h>
#include <pilvan/http_client.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/system/metainfo_registry.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <quor_server/server.h>
#include <sys/socket.h>
#include <unistd.h>
#include <support/scoped_environment.h>
#include <support/temp_directory.h>
#include <support/test_services.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using pilvan::HttpRequestParams;
using pilvan::HttpResponseParams;
using pilvan::HttpsValidationError;
using quor_server::Server;
using quor_server::SharedTestPki;

// Records what the client hands over and answers as the test says.
class RecordingHandler : public pilvan::IHttpsCertificateHandler {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, pilvan::IHttpsCertificateHandler>,
                        uvo::InterfaceEntry<pilvan::IHttpsCertificateHandler::Iid, pilvan::IHttpsCertificateHandler>>;

  // certificates[i] and errors[i] come from the same chain entry, so the tests index both with one
  // number. The contents are copied, so a Call can be read after the callback's arguments are
  // gone.
  struct Call {
    std::u16string url;
    std::vector<std::vector<std::uint8_t>> certificates;
    std::vector<std::vector<HttpsValidationError>> errors;
    bool verdictIn = false;
  };

  // The verdict is an in-out argument: on entry it holds what the client decided by itself, and
  // what it holds on return is the handler's decision. The call is recorded before the answer is
  // applied, so a refused or failed request still leaves a trace in calls.
  uvo::result_t OnHttpsValidateCertificates(const uvo::types::u16string_t& url, std::uint32_t,
                                            const pilvan::HttpsCertificateChain& chain,
                                            bool* verdict) noexcept override {
    Call call;
    call.url.assign(url.data(), url.size());
    for (const pilvan::HttpsCertificate& entry : chain) {
      call.certificates.emplace_back(entry.certificate.begin(), entry.certificate.end());
      call.errors.emplace_back(entry.errors.begin(), entry.errors.end());
    }
    // This must be read before the answer is written below, or the client's own judgement would be
    // lost.
    call.verdictIn = *verdict;
    calls.push_back(std::move(call));
    if (answer) *verdict = *answer;
    return result;
  }

  std::optional<bool> answer;  // empty: leave the client's verdict
  // Returned whatever the verdict says, so a test can combine an accepting answer with a failing
  // code.
  uvo::result_t result = uvo::sOk;
  std::vector<Call> calls;
};
using HandlerObject = uvo::Object<RecordingHandler, uvo::SimpleObjectFactory>;

// The check is an EXPECT because the fatal ASSERT macros need a function that returns void. The
// caller keeps the typed pointer, so it can change the answer and read the calls after the handler
// has been installed.
uvo::iface_ptr_t<HandlerObject> MakeHandler(std::optional<bool> answer) {
  uvo::iface_ptr_t<HandlerObject> handler;
  EXPECT_EQ(HandlerObject::Create(nullptr, handler.put()), uvo::sOk);
  handler->answer = answer;
  return handler;
}

uvo::types::u16string_t Wide(const std::string& text) {
  uvo::types::u16string_t wide;
  // Each byte becomes one UTF-16 unit without any UTF-8 decoding, which is right for the ASCII
  // URLs and file paths used here. The step through unsigned char prevents sign extension: where
  // char is signed, byte 0xD0 would otherwise become 0xFFD0 instead of 0x00D0.
  for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

// Order and duplicates are kept, and names and values are not checked, so the tests can hand
// malformed headers to the client.
pilvan::HttpHeaderList Headers(const std::vector<std::pair<std::string, std::string>>& given) {
  pilvan::HttpHeaderList list;
  for (const auto& [name, value] : given) list.push_back({uvo::types::string_t(name), uvo::types::string_t(value)});
  return list;
}

quor_server::Response Answer(std::uint16_t status, quor_server::HeaderList headers, std::string body) {
  quor_server::Response response;
  response.status = status;
  response.headers = std::move(headers);
  response.body = std::move(body);
  return response;
}

// The body is filled in whatever the result is, so a test can also check that a failed request
// delivered no bytes.
struct Reply {
  uvo::result_t result = uvo::sOk;
  HttpResponseParams response;
  std::string body;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own client and no
// handler or connection set up by an earlier one. Both pointers come from the same client: the
// controller is obtained from it through QueryInterface.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uvo::iface_ptr_t<pilvan::IHttpClientFactory> factory;
    ASSERT_EQ(pilvan::CreateHttpClientFactory(factory.put()), uvo::sOk);
    ASSERT_EQ(factory->CreateHttpClient(client_.put()), uvo::sOk);
    ASSERT_EQ(client_->QueryInterface(pilvan::IHttpsCertificateHandlerController::Iid, controller_.put_void()),
              uvo::sOk);
  }

  // A failed ASSERT leaves only this helper, not the calling test. Null is accepted too: tests use
  // it to detach their handler before their own pointer goes out of scope.
  void Install(pilvan::IHttpsCertificateHandler* handler) {
    ASSERT_EQ(controller_->SetCertificateHandler(handler), uvo::sOk);
  }

  // An absent body gives the client a null source, while an empty string would give it a source
  // with no bytes. The result is returned and not asserted, since many tests expect a failure.
  Reply Send(const std::string& url, const HttpRequestParams& request, std::uint32_t method = pilvan::kGet,
             const std::optional<std::string>& body = std::nullopt) {
    Reply reply;
    // Declared before the IO object made over it, so it is destroyed after that object. The
    // response buffer and its sink below follow the same order.
    uvo::types::byte_vector_t requestBytes;
    uvo::iface_ptr_t<uvo::IIO> source;
    if (body) {
      requestBytes.append(reinterpret_cast<const unsigned char*>(body->data()),
                          reinterpret_cast<const unsigned char*>(body->data()) + body->size());
      EXPECT_EQ(uvo::memory_io::CreateReadOnlyMemoryIO(requestBytes, source), uvo::sOk);
    }
    uvo::types::byte_vector_t responseBytes;
    uvo::iface_ptr_t<uvo::IIO> sink;
    EXPECT_EQ(uvo::memory_io::CreateMemoryIO(responseBytes, sink), uvo::sOk);
    reply.result = client_->MakeRequest(Wide(url), request, method, source.get(), sink.get(), reply.response);
    // The sink wrote into responseBytes during the request, so the bytes are picked up here
    // without reading the sink back.
    reply.body.assign(responseBytes.begin(), responseBytes.end());
    return reply;
  }

  // The path is appended untouched, so it must bring its own leading slash and may carry a query.
  static std::string Url(const Server& server, const std::string& path, const char* scheme = "https") {
    return std::string(scheme) + "://" + server.Host() + ":" + std::to_string(server.Port()) + path;
  }

  // Gives the first match, comparing names case-sensitively. The marker keeps a header that is
  // missing apart from one sent with an empty value, which comes back as "".
  static std::string Header(const quor_server::LoggedRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers)
      if (key == name) return value;
    return "<absent>";
  }

  uvo::iface_ptr_t<pilvan::IHttpClient> client_;
  uvo::iface_ptr_t<pilvan::IHttpsCertificateHandlerController> controller_;
};

// The order given here is the order the handler test expects to see, with the leaf first.
Server::Options Tls(std::vector<quor_server::Credential> chain) {
  Server::Options options;
  options.chain = std::move(chain);
  return options;
}

Server::Options Plain() {
  Server::Options options;
  options.tls = false;
  return options;
}

// The registry gets its allocator and tracer through the locator, which is given plain addresses.
// All three are declared before the registry pointer, so they are still alive when it is released.
TEST(PilvanCredentials, DescriptorsDescribeTheRecordsOfTheirIds) {
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  locator.Set(uvo::ITracer::Iid, &tracer);
  uvo::iface_ptr_t<uvo::IMetaInfoProvider> registry;
  ASSERT_EQ((uvo::CreateObjectInstance<uvo::services::MetaInfoRegistryImpl, uvo::SimpleObjectFactory>(
                &locator, uvo::IMetaInfoProvider::Iid, registry.put_void(), &locator)),
            uvo::sOk);
  ASSERT_EQ(pilvan::RegisterCredentialDescriptors(*registry), uvo::sOk);

  struct Case {
    std::uint32_t id;
    const char* name;
    std::uint32_t size;
  };
  // The ids are written as numbers and not taken from the record types, so a changed constant in a
  // type would make the lookup fail here.
  for (const Case& c : {Case{0x35965149, "NtlmCredentials", sizeof(pilvan::NtlmCredentials)},
                        Case{0x6821BAE3, "NegotiateCredentials", sizeof(pilvan::NegotiateCredentials)}}) {
    SCOPED_TRACE(c.name);
    const uvo::SerObjDescriptor* descriptor = nullptr;
    ASSERT_EQ(registry->GetMetaInfo(c.id, &descriptor), uvo::sOk);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->name, c.name);
    EXPECT_EQ(descriptor->size, c.size);
    std::vector<std::string> fields;
    // The field table has no count: it ends at an entry whose flags are kFlagsEnd, and that
    // entry's name is not read.
    for (const uvo::SerFieldDescriptor* field = descriptor->fields; field->flags != uvo::ser::kFlagsEnd; ++field) {
      EXPECT_EQ(field->type, uvo::ser::kTypeWideString);
      fields.emplace_back(field->name);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"user", "domain", "password"}));
  }
}

TEST_F(HttpClientTest, SendsTheHeadersAsGivenAndNothingOfCurlsOwn) {
  Server server(Plain());
  // The spaces in X-Trace test trimming: " a  b " must come back as "a  b", without the outer
  // blanks but with both inner ones.
  server.SetResponse("/api/about", Answer(200, {{"Content-Type", "text/xml"}, {"X-Trace", " a  b "}}, "<about/>"));
  HttpRequestParams request;
  // The empty value matters because libcurl takes a custom header line with nothing after the
  // colon as an order to drop that header. X-Empty must still reach the server.
  request.headers = Headers({{"User-Agent", "agent/1.0"}, {"X-Empty", ""}, {"Authorization", "Basic dTpw"}});

  const Reply reply = Send(Url(server, "/api/about?x=1", "http"), request);

  ASSERT_EQ(reply.result, uvo::sOk);
  EXPECT_EQ(reply.response.statusCode, 200);
  EXPECT_EQ(reply.body, "<about/>");
  EXPECT_EQ(std::string(reply.response.contentType.view()), "text/xml");
  EXPECT_EQ(std::string(reply.response.serverAddress.view()), "127.0.0.1");
  std::vector<std::pair<std::string, std::string>> received;
  for (const pilvan::HttpHeader& header : reply.response.headers)
    received.emplace_back(std::string(header.name.view()), std::string(header.value.view()));
  // Looks for a pair anywhere in the list, so further response headers from the server and their
  // order do not affect the test.
  const auto has = [&](const std::string& name, const std::string& value) {
    return std::find(received.begin(), received.end(), std::make_pair(name, value)) != received.end();
  };
  EXPECT_TRUE(has("Content-Type", "text/xml"));
  EXPECT_TRUE(has("X-Trace", "a  b"));

  const std::vector<quor_server::LoggedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/about");
  EXPECT_EQ(requests[0].query, "x=1");
  // Host is HTTP/1.1's own; everything else is the caller's, in the caller's order.
  std::vector<std::string> names;
  for (const auto& [name, value] : requests[0].headers)
    if (name != "Host") names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"User-Agent", "X-Empty", "Authorization"}));
  EXPECT_EQ(Header(requests[0], "X-Empty"), "");
  EXPECT_EQ(Header(requests[0], "Authorization"), "Basic dTpw");
}

// Each case pins the Content-Length exactly. A POST without a body must still announce 0, while
// GET and DELETE without one must send no length at all.
TEST_F(HttpClientTest, MethodsCarryTheirBodiesWithoutAddedHeaders) {
  Server server(Plain());
  server.SetResponse("/item", Answer(201, {}, "done"));
  struct Case {
    std::uint32_t method;
    const char* name;
    std::optional<std::string> body;
    const char* contentLength;
  };
  // Lengths count bytes, not characters: the board element is 17 bytes long, and the PUT body is
  // one Cyrillic letter that takes two bytes in UTF-8, hence "2".
  const Case cases[] = {
      {pilvan::kGet, "GET", std::nullopt, "<absent>"},
      {pilvan::kPost, "POST", std::string("<board name=\"b\"/>"), "17"},
      {pilvan::kPost, "POST", std::nullopt, "0"},
      {pilvan::kPut, "PUT", std::string("\xD0\x96"), "2"},
      {pilvan::kDelete, "DELETE", std::nullopt, "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.body ? " with a body" : " without a body"));
    // The server is shared by all cases, so its log is emptied for the count of one below to hold.
    server.ClearRequests();
    const Reply reply = Send(Url(server, "/item", "http"), HttpRequestParams{}, c.method, c.body);
    ASSERT_EQ(reply.result, uvo::sOk);
    EXPECT_EQ(reply.response.statusCode, 201);
    EXPECT_EQ(reply.body, "done");
    const std::vector<quor_server::LoggedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.name);
    EXPECT_EQ(requests[0].body, c.body.value_or(""));
    EXPECT_EQ(Header(requests[0], "Content-Length"), c.contentLength);
    // libcurl can add such headers by itself, for example Accept on requests, a form Content-Type
    // on POST or chunked Transfer-Encoding when the size is unknown. None may appear, as the
    // caller gave no headers.
    for (const char* added : {"Accept", "Expect", "Content-Type", "User-Agent", "Transfer-Encoding"})
      EXPECT_EQ(Header(requests[0], added), "<absent>") << added;
  }
}

// The path is the caller's: dot segments and encoded dots arrive as given, none taken away.
TEST_F(HttpClientTest, ThePathGoesOutAsGiven) {
  Server server(Plain());
  // The last entry has dot segments in its query as well: it splits into the path "/a/b/." and the
  // query "c=/../d", and both parts must stay as they are.
  const char* const paths[] = {"/a/./b", "/a/../b", "/a/..", "/a/%2E%2E/b", "/./a//b/", "/a/b/.?c=/../d"};
  for (const char* given : paths) {
    SCOPED_TRACE(given);
    server.ClearRequests();
    for (const std::uint32_t method : {pilvan::kGet, pilvan::kDelete}) {
      const Reply reply = Send(Url(server, given, "http"), HttpRequestParams{}, method);
      ASSERT_EQ(reply.result, uvo::sOk);
      // No response is set for these paths, so the server answers 404. It logs the request all the
      // same, and the log is what this test needs.
      EXPECT_EQ(reply.response.statusCode, 404);
    }
    const std::vector<quor_server::LoggedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const quor_server::LoggedRequest& request : requests) {
      // The server logs path and query apart, so they are joined again for the comparison. The "?"
      // is added only for a non-empty query, so a given path ending in a bare "?" could not match.
      const std::string query = request.query.empty() ? "" : "?" + request.query;
      EXPECT_EQ(request.path + query, given) << request.method;
    }
  }
}

// Malformed input must give eInvalidArgument, while a well-formed request for a method or scheme
// the client does not offer must give eNotSupported.
TEST_F(HttpClientTest, RefusesRequestsItCannotSendAsGiven) {
  Server server(Plain());
  struct Case {
    const char* what;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::uint32_t method;
    uvo::result_t expected;
  };
  const std::string url = Url(server, "/", "http");
  const Case cases[] = {
      {"a line break in a value", url, {{"X-A", "1\r\nX-Injected: 2"}}, pilvan::kGet, uvo::eInvalidArgument},
      {"a colon in a name", url, {{"X:A", "1"}}, pilvan::kGet, uvo::eInvalidArgument},
      {"an empty name", url, {{"", "1"}}, pilvan::kGet, uvo::eInvalidArgument},
      {"method 4", url, {}, 4, uvo::eNotSupported},
      {"another scheme", "ftp://127.0.0.1/", {}, pilvan::kGet, uvo::eNotSupported},
      {"no URL", "not a url", {}, pilvan::kGet, uvo::eInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequestParams request;
    request.headers = Headers(c.headers);
    EXPECT_EQ(Send(c.url, request, c.method).result, c.expected);
  }
  // Four of the cases use this server's URL, so an empty log shows that they were refused before
  // anything was sent, not after.
  EXPECT_TRUE(server.Requests().empty());
}

// The record is passed as bare data, and the descriptor beside it tells the client what it is. A
// missing descriptor is an invalid argument, and one with a foreign id is not supported, though
// the data is the same valid record both times.
TEST_F(HttpClientTest, CredentialsMustComeWithTheirDescriptor) {
  Server server(Plain());
  server.SetResponse("/", Answer(200, {}, ""));
  pilvan::NtlmCredentials credentials;
  uvo::SerObjDescriptor other{0x12345678, "Other", 1, nullptr, nullptr};
  HttpRequestParams request;
  request.authorizationData = &credentials;
  EXPECT_EQ(Send(Url(server, "/", "http"), request).result, uvo::eInvalidArgument);
  request.authorizationDescriptor = &other;
  EXPECT_EQ(Send(Url(server, "/", "http"), request).result, uvo::eNotSupported);
  EXPECT_TRUE(server.Requests().empty());
}

// Without a Kerberos ticket the negotiation cannot answer the challenge: the 401 comes back as the
// answer, and only a request with a credentials record, with negotiate on, asks for it.
TEST_F(HttpClientTest, NegotiateOnlyForRequestsWithCredentialsWhenEnabled) {
  Server server(Plain());
  server.SetResponse("/auth", Answer(200, {}, "in"));
  // KRB5CCNAME names the Kerberos credential cache. Pointing it at a missing file keeps a real
  // ticket of the account running the tests from answering the challenge.
  uvo::test::ScopedEnvironmentVariable noTicket("KRB5CCNAME", "FILE:/nonexistent/pilvan-test-ccache");
  pilvan::NegotiateCredentials credentials;
  // The id is the record's real one, while the size of 1 and the null field table are fillers.
  uvo::SerObjDescriptor descriptor{pilvan::NegotiateCredentials::SerializationId, "NegotiateCredentials", 1, nullptr,
                                   nullptr};
  struct Case {
    const char* what;
    bool enabled;
    bool withRecord;
    std::uint16_t status;
  };
  for (const Case& c : {Case{"disabled", false, true, 401}, Case{"no record", true, false, 401},
                        Case{"enabled with a record", true, true, 401}}) {
    SCOPED_TRACE(c.what);
    server.ClearRequests();
    // The challenge is set up again in each pass, so no case depends on what an earlier one used
    // up.
    server.RespondUnauthorized("/auth", 1, {{"WWW-Authenticate", "Negotiate"}});
    ASSERT_EQ(client_->SetNegotiateAuthorization(c.enabled, 0), uvo::sOk);
    HttpRequestParams request;
    if (c.withRecord) {
      request.authorizationData = &credentials;
      request.authorizationDescriptor = &descriptor;
    }
    const Reply reply = Send(Url(server, "/auth", "http"), request);
    ASSERT_EQ(reply.result, uvo::sOk);
    EXPECT_EQ(reply.response.statusCode, c.status);
    // The number of requests is left open. What is fixed is that the first one goes out without
    // Authorization, even when credentials are present.
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(Header(server.Requests()[0], "Authorization"), "<absent>");
  }
}

// A port on 127.0.0.1 that refuses connections: bound but not listening. Holding it keeps
// another process (tests run in parallel) from taking the port and answering.
class RefusingPort {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free port and getsockname writes the
  // chosen number back into address. The && chain stops at the first failure and leaves bound_
  // false, so check Bound() before using Port().
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the buffer size before it writes the actual length, so it must be
    // set beforehand.
    socklen_t length = sizeof address;
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close the same number twice, possibly
  // after it has been reused for something else.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  bool Bound() const { return bound_; }
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

TEST_F(HttpClientTest, TransportFailuresAreResultCodes) {
  // Must stay in scope until the request below is done, since destroying it frees the port for
  // others.
  const RefusingPort closed;
  ASSERT_TRUE(closed.Bound());
  EXPECT_EQ(Send("http://127.0.0.1:" + std::to_string(closed.Port()) + "/", HttpRequestParams{}).result,
            uvo::eNotFound);

  Server server(Plain());
  server.SetStallAfterHandshake(true);
  HttpRequestParams request;
  request.requestTimeOut = 200;
  const Reply reply = Send(Url(server, "/", "http"), request);
  EXPECT_EQ(reply.result, uvo::eOperationTimeout);
  // The time-out struck before a status arrived, so the code stays 0 and cannot be taken for an
  // HTTP answer.
  EXPECT_EQ(reply.response.statusCode, 0);
}

TEST_F(HttpClientTest, ResolveMapSendsANameToTheTestServer) {
  Server server(Plain());
  server.SetResponse("/", Answer(200, {}, "mapped"));
  const std::string port = std::to_string(server.Port());
  // The value has the form name:port:address. It is set after SetUp has created the client, so the
  // mapping must be picked up later than that, by the time of the request.
  uvo::test::ScopedEnvironmentVariable resolve("PILVAN_RESOLVE", "quor.test:" + port + ":127.0.0.1");
  const Reply reply = Send("http://quor.test:" + port + "/", HttpRequestParams{});
  ASSERT_EQ(reply.result, uvo::sOk);
  EXPECT_EQ(reply.body, "mapped");
  ASSERT_EQ(server.Requests().size(), 1u);
  // Only the connection is redirected: the Host header still carries the name from the URL, not
  // 127.0.0.1.
  EXPECT_EQ(Header(server.Requests()[0], "Host"), "quor.test:" + port);
}

// With no handler installed the client's own verdict is final. The empty log shows that the
// refusal comes before the request is sent, so the server learns neither path nor headers.
TEST_F(HttpClientTest, UnknownServerCertificateIsRefusedWithoutAHandler) {
  Server server;
  server.SetResponse("/", Answer(200, {}, "secret"));
  const Reply reply = Send(Url(server, "/"), HttpRequestParams{});
  EXPECT_EQ(reply.result, uvo::eObjectIsUntrusted);
  EXPECT_EQ(reply.body, "");
  EXPECT_TRUE(server.Requests().empty());
}

// Three handlers meet the same server and chain in turn, so any difference in outcome comes from
// the handler alone.
TEST_F(HttpClientTest, HandlerSeesTheChainAsSentAndItsVerdictDecides) {
  const auto& pki = SharedTestPki();
  Server server(Tls({pki.leaf, pki.intermediate, pki.ca}));
  server.SetResponse("/", Answer(200, {}, "ok"));

  auto refusing = MakeHandler(false);
  Install(refusing.get());
  EXPECT_EQ(Send(Url(server, "/"), HttpRequestParams{}).result, uvo::eObjectIsUntrusted);
  ASSERT_EQ(refusing->calls.size(), 1u);
  const RecordingHandler::Call& call = refusing->calls[0];
  EXPECT_EQ(call.url, u"https://127.0.0.1:" + std::u16string(Wide(std::to_string(server.Port())).view()) + u"/");
  // The client had already judged the chain as bad, so the accepting handler below really
  // overturns a refusal.
  EXPECT_FALSE(call.verdictIn);
  ASSERT_EQ(call.certificates.size(), 3u);
  EXPECT_EQ(call.certificates[0], pki.leaf.certificateDer);
  EXPECT_EQ(call.certificates[1], pki.intermediate.certificateDer);
  EXPECT_EQ(call.certificates[2], pki.ca.certificateDer);
  // The root the server sent is not an anchor here.
  EXPECT_EQ(call.errors[2], std::vector<HttpsValidationError>{HttpsValidationError::ErrorUntrusted});
  // The handler is asked during connection setup, so its refusal keeps the request off the wire.
  EXPECT_TRUE(server.Requests().empty());

  auto accepting = MakeHandler(true);
  Install(accepting.get());
  const Reply reply = Send(Url(server, "/"), HttpRequestParams{});
  ASSERT_EQ(reply.result, uvo::sOk);
  EXPECT_EQ(reply.body, "ok");
  ASSERT_EQ(accepting->calls.size(), 1u);

  auto failing = MakeHandler(true);
  // The verdict says yes but the call itself fails. The failure wins, and its code reaches the
  // caller unchanged instead of becoming eObjectIsUntrusted.
  failing->result = uvo::eAccessDenied;
  Install(failing.get());
  EXPECT_EQ(Send(Url(server, "/"), HttpRequestParams{}).result, uvo::eAccessDenied);
  Install(nullptr);
}

// The observer gives no answer, so the outcomes here are the client's own and the recorded calls
// show how it reached them.
TEST_F(HttpClientTest, CertificatesFileIsATrustAnchorBesidesTheSystemStore) {
  const auto& pki = SharedTestPki();
  // The root is left out of the chain, so the client can complete it only from its own anchors.
  Server server(Tls({pki.leaf, pki.intermediate}));
  server.SetResponse("/", Answer(200, {}, "trusted"));
  uvo::test::TempDirectory folder;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the client reads it.
  std::ofstream(folder.File("ca.pem")) << pki.ca.certificatePem;
  auto observer = MakeHandler(std::nullopt);
  Install(observer.get());

  HttpRequestParams request;
  EXPECT_EQ(Send(Url(server, "/"), request).result, uvo::eObjectIsUntrusted);
  ASSERT_EQ(observer->calls.size(), 1u);
  // Entry 1 is the intermediate. Its issuer is neither sent nor known, so the error is
  // ErrorIssuer, whereas a root that is sent but not an anchor gets ErrorUntrusted.
  EXPECT_EQ(observer->calls[0].errors[1], std::vector<HttpsValidationError>{HttpsValidationError::ErrorIssuer});

  request.certificatesFile = Wide(folder.File("ca.pem"));
  const Reply reply = Send(Url(server, "/"), request);
  ASSERT_EQ(reply.result, uvo::sOk);
  EXPECT_EQ(reply.body, "trusted");
  ASSERT_EQ(observer->calls.size(), 2u);
  // With the CA file given, the client itself accepts the chain: the verdict is already true on
  // entry and no entry carries an error.
  EXPECT_TRUE(observer->calls[1].verdictIn);
  for (const auto& errors : observer->calls[1].errors) EXPECT_TRUE(errors.empty());

  // A file that is named but missing must fail the request with its own code, not fall back to the
  // other anchors.
  request.certificatesFile = Wide(folder.File("missing.pem"));
  EXPECT_EQ(Send(Url(server, "/"), request).result, uvo::eFileNotFound);
  Install(nullptr);
}

TEST_F(HttpClientTest, ValidityAndNameErrorsAreReportedPerCertificate) {
  const auto& pki = SharedTestPki();
  Server server(Tls({pki.expired}));
  auto observer = MakeHandler(std::nullopt);
  Install(observer.get());
  EXPECT_EQ(Send(Url(server, "/"), HttpRequestParams{}).result, uvo::eObjectIsUntrusted);
  ASSERT_EQ(observer->calls.size(), 1u);
  ASSERT_EQ(observer->calls[0].errors.size(), 1u);
  const auto& errors = observer->calls[0].errors[0];
  // One certificate can carry several errors, so each is searched for on its own. Comparing the
  // whole list would tie the test to the order and to any further errors.
  EXPECT_NE(std::find(errors.begin(), errors.end(), HttpsValidationError::ErrorValidityPeriod), errors.end());
  EXPECT_NE(std::find(errors.begin(), errors.end(), HttpsValidationError::ErrorUntrusted), errors.end());
  Install(nullptr);
}

// A connection that only the handler let through must not serve a request after the handler
// changes its mind, nor after another handler is installed.
TEST_F(HttpClientTest, NoConnectionOutlivesAChangeOfVerdict) {
  Server server;
  server.SetResponse("/", Answer(200, {}, "ok"));
  auto handler = MakeHandler(true);
  Install(handler.get());
  ASSERT_EQ(Send(Url(server, "/"), HttpRequestParams{}).result, uvo::sOk);
  ASSERT_EQ(Send(Url(server, "/"), HttpRequestParams{}).result, uvo::sOk);
  // Two requests give two calls: a connection that only the handler let through is not reused, so
  // the second request goes through a new check.
  EXPECT_EQ(handler->calls.size(), 2u);

  handler->answer = false;
  EXPECT_EQ(Send(Url(server, "/"), HttpRequestParams{}).result, uvo::eObjectIsUntrusted);
  EXPECT_EQ(handler->calls.size(), 3u);

  handler->answer = true;
  ASSERT_EQ(Send(Url(server, "/"), HttpRequestParams{}).result, uvo::sOk);
  auto refusing = MakeHandler(false);
  Install(refusing.get());
  EXPECT_EQ(Send(Url(server, "/"), HttpRequestParams{}).result, uvo::eObjectIsUntrusted);
  EXPECT_EQ(refusing->calls.size(), 1u);
  // Five requests were made, but the two refused ones never reached the server: two before the
  // change of mind and one after it make three.
  EXPECT_EQ(server.Requests().size(), 3u);
  Install(nullptr);
}

// A connection that the client's own check accepted serves later requests, until a handler is
// installed again: then the next request checks a new handshake.
TEST_F(HttpClientTest, TrustedConnectionIsKeptUntilTheHandlerIsSetAgain) {
  const auto& pki = SharedTestPki();
  Server server(Tls({pki.leaf, pki.intermediate}));
  server.SetResponse("/", Answer(200, {}, "ok"));
  uvo::test::TempDirectory folder;
  std::ofstream(folder.File("ca.pem")) << pki.ca.certificatePem;
  auto observer = MakeHandler(std::nullopt);
  Install(observer.get());
  HttpRequestParams request;
  request.certificatesFile = Wide(folder.File("ca.pem"));

  ASSERT_EQ(Send(Url(server, "/"), request).result, uvo::sOk);
  ASSERT_EQ(Send(Url(server, "/"), request).result, uvo::sOk);
  // Two requests but one call: the second went over the kept connection, with no new handshake to
  // judge.
  EXPECT_EQ(observer->calls.size(), 1u);
  // This is the same handler as before, and setting it again must still end the reuse, so the
  // client may not skip the reset when the pointer is unchanged.
  Install(observer.get());
  ASSERT_EQ(Send(Url(server, "/"), request).result, uvo::sOk);
  EXPECT_EQ(observer->calls.size(), 2u);
  EXPECT_EQ(server.Requests().size(), 3u);
  Install(nullptr);
}

TEST_F(HttpClientTest, BodiesPassAsBytes) {
  Server server(Plain());
  // This is not valid UTF-8: 0xC3 opens a two-byte sequence that 0x28 cannot continue, and 0xFF
  // and 0xFE occur in no UTF-8 text. A text conversion on the way would change the bytes or fail.
  const std::string invalid = "\xC3\x28 \xFF\xFE";
  server.SetResponse("/", Answer(200, {}, invalid));
  const Reply reply = Send(Url(server, "/", "http"), HttpRequestParams{});
  ASSERT_EQ(reply.result, uvo::sOk);
  EXPECT_EQ(reply.body, invalid);
}

}  // namespace
