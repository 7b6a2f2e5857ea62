/*
 * Carries one HTTP exchange from the caller's records to the platform client and back, and holds
 * the shared helpers for header names and secret values. FinalConstruct has to succeed before
 * MakeRequest, since it fills client_ and the two authorization descriptors that later calls
 * share. MakeRequest traces the request, encodes its body as UTF-8, lets the platform client write
 * the answer into a memory buffer and decodes that buffer into the response. The Traced wrappers
 * give the records their trace form, with secret header values and bodies marked secret reduced to
 * their lengths.
 */
#include "http_client_v1.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <locale>

namespace quor_service::http {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must match first: this form of std::equal reads as many characters from b as a has,
  // so a shorter b would be read past its end. "Cookie" and "Cookie2" (6 and 7 characters) already
  // differ here.
  if (a.size() != b.size()) return false;
  // A copy of the global locale, taken once per call and used for both sides of each character
  // pair.
  const std::locale locale;
  return std::equal(a.begin(), a.end(), b.begin(),
                    [&locale](char x, char y) { return std::tolower(x, locale) == std::tolower(y, locale); });
}

namespace {

// Shared body of both FindHeader overloads. Iterator appears only as the return type and cannot be
// deduced, so callers name it; List is deduced as const or non-const from the argument.
template <class Iterator, class List>
Iterator FindIn(List& headers, std::string_view name) {
  return std::find_if(headers.begin(), headers.end(),
                      [name](const Header& header) { return SameNameIgnoringCase(header.name, name); });
}

}  // namespace

HeaderList::iterator FindHeader(HeaderList& headers, std::string_view name) {
  return FindIn<HeaderList::iterator>(headers, name);
}

HeaderList::const_iterator FindHeader(const HeaderList& headers, std::string_view name) {
  return FindIn<HeaderList::const_iterator>(headers, name);
}

void SetHeader(HeaderList& headers, std::string_view name, std::string_view value) {
  const auto found = FindHeader(headers, name);
  // The end iterator must not be passed to erase, hence the test. A replaced header is not updated
  // in place but moves to the end: setting B in [A, B, C] gives [A, C, B].
  if (found != headers.end()) headers.erase(found);
  headers.push_back(Header{uvo::types::string_t(name), uvo::types::string_t(value)});
}

// The trace of request and response headers asks this for each name, so a header added here is
// hidden in both directions. Cookie is what a client sends, Set-Cookie what a server answers with.
bool IsSecretHeader(std::string_view name) {
  return SameNameIgnoringCase(name, "Authorization") || SameNameIgnoringCase(name, "Cookie") ||
         SameNameIgnoringCase(name, "Set-Cookie");
}

uvo::trace::TraceStream& WriteHidden(uvo::trace::TraceStream& s, std::uint64_t length) {
  return s << "(hidden, " << length << ")";
}

namespace v1 {
namespace {

using uvo::trace::TraceStream;

// Trace items of the exchange's records.
struct TracedHeaders {
  const HeaderList& headers;
};
struct TracedBody {
  const uvo::types::u16string_t& body;
  bool secret;
};
struct TracedRequest {
  const RequestParams& request;
};
struct TracedResponse {
  const ResponseParams& response;
  // ResponseParams has no secrecy flag of its own, so MakeRequest passes on secretBodies from the
  // request that produced the answer.
  bool secretBody;
};
struct TracedMethod {
  QuorHttpMethod method;
};
struct TracedAuthorizationKind {
  AuthorizationType kind;
};
struct TracedStatus {
  std::uint16_t status;
};

// Used for trace text only; no decision depends on it. A code without a case, such as 306 or 429,
// gives "Unknown", and TracedStatus still prints its number beside the name.
const char* StatusName(std::uint16_t status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "SwitchProtocols";
    case 200:
      return "Ok";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Partial";
    case 204:
      return "NoContent";
    case 205:
      return "ResetContent";
    case 206:
      return "PartialContent";
    case 300:
      return "Ambiguous";
    case 301:
      return "Moved";
    case 302:
      return "Redirect";
    case 303:
      return "RedirectMethod";
    case 304:
      return "NotModified";
    case 305:
      return "UseProxy";
    case 307:
      return "RedirectKeepVerb";
    case 400:
      return "BadRequest";
    case 401:
      return "Denied";
    case 402:
      return "PaymentReq";
    case 403:
      return "Forbidden";
    case 404:
      return "NotFound";
    case 405:
      return "BadMethod";
    case 406:
      return "NoneAcceptable";
    case 407:
      return "ProxyAuthReq";
    case 408:
      return "RequestTimeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "LengthRequired";
    case 412:
      return "PrecondFailed";
    case 413:
      return "RequestTooLarge";
    case 414:
      return "UriTooLong";
    case 415:
      return "UnsupportedMedia";
    case 449:
      return "RetryWith";
    case 500:
      return "ServerError";
    case 501:
      return "NotSupported";
    case 502:
      return "BadGateway";
    case 503:
      return "ServiceUnavail";
    case 504:
      return "GatewayTimeout";
    case 505:
      return "VersionNotSup";
    default:
      return "Unknown";
  }
}

TraceStream& operator<<(TraceStream& s, const TracedHeaders& item) {
  s << "[";
  // Puts commas between entries only: an empty list gives "[]", two headers give
  // "[Header{...},Header{...}]".
  bool first = true;
  for (const Header& header : item.headers) {
    if (!first) s << ",";
    first = false;
    s << "Header{name=" << header.name << ",value=";
    // The name stays readable and only the value is hidden: a Cookie value of 12 bytes is written
    // as "Header{name=Cookie,value=(hidden, 12)}".
    if (IsSecretHeader(header.name))
      WriteHidden(s, header.value.size());
    else
      s << header.value;
    s << "}";
  }
  return s << "]";
}

TraceStream& operator<<(TraceStream& s, const TracedBody& item) {
  // The length counts UTF-16 units, not the UTF-8 bytes that are sent: a body holding the single
  // letter "é" gives 1 here but takes 2 bytes on the wire.
  if (item.secret) return WriteHidden(s, item.body.size());
  return s << item.body;
}

TraceStream& operator<<(TraceStream& s, const TracedMethod& item) {
  switch (item.method) {
    case QuorHttpMethod::Get:
      return s << "GET";
    case QuorHttpMethod::Post:
      return s << "POST";
    case QuorHttpMethod::Put:
      return s << "PUT";
    case QuorHttpMethod::Delete:
      return s << "DELETE";
  }
  // Reached when the enum holds a value outside its named ones. MakeRequest traces the request
  // before it checks the method, so a value of 4 is logged as "Unknown(4)" and then refused.
  return s << "Unknown(" << static_cast<unsigned>(item.method) << ")";
}

TraceStream& operator<<(TraceStream& s, const TracedAuthorizationKind& item) {
  switch (item.kind) {
    case AuthorizationType::Basic:
      return s << "Basic";
    case AuthorizationType::Ntlm:
      return s << "Ntlm";
    case AuthorizationType::Negotiate:
      return s << "Negotiate";
  }
  return s << "Unknown(" << static_cast<unsigned>(item.kind) << ")";
}

// Writes the number with its name, so 404 becomes "404(NotFound)" and 306 becomes "306(Unknown)".
TraceStream& operator<<(TraceStream& s, const TracedStatus& item) {
  return s << static_cast<unsigned>(item.status) << "(" << StatusName(item.status) << ")";
}

TraceStream& operator<<(TraceStream& s, const TracedRequest& item) {
  const RequestParams& r = item.request;
  return s << "RequestParams{requestType=" << TracedMethod{r.requestType} << ",headers=" << TracedHeaders{r.headers}
           << ",connectionTimeOut=" << r.connectionTimeOut << ",requestTimeOut=" << r.requestTimeOut
           << ",authorization="
           << "Autorization{authorizationType=" << TracedAuthorizationKind{r.authorization.authorizationType}
           << ",login=" << r.authorization.login << ",domain=" << r.authorization.domain << ",domain=}"
           << ",cerificatesFile=" << r.certificatesFile << ",body=" << TracedBody{r.body, r.secretBodies} << "}";
}

TraceStream& operator<<(TraceStream& s, const TracedResponse& item) {
  const ResponseParams& r = item.response;
  return s << "ResponseParams{headers=" << TracedHeaders{r.headers} << ",contentType=" << r.contentType
           << ",statusCode=" << TracedStatus{r.statusCode} << ",serverAddress=" << r.serverAddress
           << ",body=" << TracedBody{r.body, item.secretBody} << "}";
}

}  // namespace

// Only stores the services. The steps that report result codes, such as creating the platform
// client, are left to FinalConstruct.
HttpClient::HttpClient(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t HttpClient::Create(uvo::IServiceLocator* locator, IQuorHttpClient** client) noexcept {
  return uvo::GuardedWithTrace(locator, kTracePrefix, [&] {
    // The check stands inside the guard and before the first write through the pointer. After it
    // the output is set to null, so a caller does not keep an old pointer when creation fails.
    UVO_CHECK(client != nullptr);
    *client = nullptr;
    return uvo::CreateObjectInstance<HttpClient, uvo::LocatorObjectFactory>(locator, IQuorHttpClient::Iid,
                                                                            reinterpret_cast<void**>(client));
  });
}

uvo::result_t HttpClient::FinalConstruct() noexcept {
  return uvo::GuardedWithTrace(locator_.get(), kTracePrefix, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kTracePrefix << "quor_service::http::v1::HttpClient::FinalConstruct");
    uvo::iface_ptr_t<uvo::IMetaInfoProvider> provider;
    UVO_CHECK_RESULT(locator_->GetInterface(uvo::IMetaInfoProvider::Iid, 0, provider.put_void()));
    UVO_CHECK(provider);
    // The descriptors tell the platform client which credentials type authorizationData points to.
    // They are looked up once here and kept as raw pointers that this class does not release;
    // MakeRequest pairs each with its credentials member.
    UVO_CHECK_RESULT(provider->GetMetaInfo(pilvan::NtlmCredentials::SerializationId, &ntlmDescriptor_));
    UVO_CHECK(ntlmDescriptor_ != nullptr);
    UVO_CHECK_RESULT(provider->GetMetaInfo(pilvan::NegotiateCredentials::SerializationId, &negotiateDescriptor_));
    UVO_CHECK(negotiateDescriptor_ != nullptr);
    uvo::iface_ptr_t<pilvan::IHttpClientFactory> factory;
    UVO_CHECK_RESULT(locator_->GetInterface(pilvan::IHttpClientFactory::Iid, 0, factory.put_void()));
    UVO_CHECK(factory);
    UVO_CHECK_RESULT(factory->CreateHttpClient(client_.put()));
    UVO_CHECK(client_);
    // Starts with negotiate authorization off; MakeRequest sets it again for each request.
    UVO_CHECK_RESULT(client_->SetNegotiateAuthorization(false, 0));
    return uvo::sOk;
  });
}

uvo::result_t HttpClient::MakeRequest(const uvo::types::u16string_t& url, const RequestParams& request,
                                      ResponseParams& response) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), kTracePrefix, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kTracePrefix << "quor_service::http::v1::HttpClient::MakeRequest"
                           << " url=" << url << ",requestParams=" << (TracedRequest{request}));

    // The sink collects the answer's bytes in this vector. It is declared before the sink and so
    // outlives it, and it is read only after the platform call has returned.
    uvo::types::byte_vector_t received;
    uvo::iface_ptr_t<uvo::IIO> sink;
    UVO_CHECK_RESULT(uvo::memory_io::CreateMemoryIO(received, sink));

    uvo::types::byte_vector_t sent;
    // Stays null when the body is empty, and the platform client is then called without a source.
    uvo::iface_ptr_t<uvo::IIO> source;
    if (!request.body.empty()) {
      uvo::types::string_t utf8;
      UVO_CHECK_RESULT(uvo::text::Utf16ToUtf8(request.body.view(), utf8));
      if (!utf8.empty()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
        // The converted text lives only in this inner block, so its bytes are copied to the outer
        // vector, which lasts until the request is done.
        sent.append(bytes, bytes + utf8.size());
        UVO_CHECK_RESULT(uvo::memory_io::CreateReadOnlyMemoryIO(sent, source));
      }
    }

    pilvan::HttpRequestParams platformRequest;
    for (const Header& header : request.headers) platformRequest.headers.push_back({header.name, header.value});
    platformRequest.connectionTimeOut = request.connectionTimeOut;
    platformRequest.requestTimeOut = request.requestTimeOut;
    platformRequest.reserved = 30;
    // Credentials and descriptor must be set as a matching pair, because the data pointer alone
    // does not carry its type. Basic and unnamed kinds take the default branch and leave both
    // fields as the platform record initialises them.
    switch (request.authorization.authorizationType) {
      case AuthorizationType::Ntlm:
        platformRequest.authorizationData = &ntlmCredentials_;
        platformRequest.authorizationDescriptor = ntlmDescriptor_;
        break;
      case AuthorizationType::Negotiate:
        platformRequest.authorizationData = &negotiateCredentials_;
        platformRequest.authorizationDescriptor = negotiateDescriptor_;
        break;
      default:
        break;
    }
    platformRequest.certificatesFile = request.certificatesFile;

    // True for Ntlm as well as Negotiate, despite the name. The result is passed on for each
    // request, false included, so that a Basic request following an Ntlm one does not keep the
    // earlier setting on the shared client.
    const bool isNegotiate = request.authorization.authorizationType == AuthorizationType::Ntlm ||
                             request.authorization.authorizationType == AuthorizationType::Negotiate;
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kTracePrefix << "isNegotiateAuthorization = " << isNegotiate);
    UVO_CHECK_RESULT(client_->SetNegotiateAuthorization(isNegotiate, 0));

    // The enum's number goes to the platform client unchanged, so the values 0 to 3 are part of
    // the contract and must not be reordered. A new method needs this bound raised and a case in
    // the TracedMethod operator.
    if (static_cast<std::uint8_t>(request.requestType) > 3) UVO_THROW_RESULT(uvo::eNotSupported);
    std::uint32_t method = static_cast<std::uint32_t>(request.requestType);

    pilvan::HttpResponseParams platformResponse;
    const uvo::result_t sentResult =
        client_->MakeRequest(url, platformRequest, method, source.get(), sink.get(), platformResponse);
    // Leaves before the response is touched, so a failed exchange keeps the caller's record as it
    // was.
    if (UVO_FAILED(sentResult)) UVO_THROW_RESULT(sentResult);

    response.body.clear();
    // The strict conversion comes before the other fields are filled: if it fails, the call fails
    // and headers, content type and status are not copied.
    UVO_CHECK_RESULT(uvo::text::StrictUtf8ToUtf16(reinterpret_cast<const char*>(received.data()),
                                                  static_cast<std::uint32_t>(received.size()), response.body));
    for (const pilvan::HttpHeader& header : platformResponse.headers)
      response.headers.push_back(Header{header.name, header.value});
    response.contentType = platformResponse.contentType;
    // The status is handed over without being judged: a 404 that the platform client reports as a
    // completed exchange still ends in sOk, and the caller has to look at the code.
    response.statusCode = platformResponse.statusCode;
    response.serverAddress = platformResponse.serverAddress;

    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kTracePrefix << "quor_service::http::v1::HttpClient::MakeRequest"
                           << ",responseParams=" << (TracedResponse{response, request.secretBodies}));
    return uvo::sOk;
  });
}

// Forwards the handler to the platform client, which is asked for its controller interface at each
// call. The pointer is passed on as given, null included, and the controller's own result is
// returned.
uvo::result_t HttpClient::SetCertificateHandler(pilvan::IHttpsCertificateHandler* handler) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), kTracePrefix, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kTracePrefix << "quor_service::http::v1::HttpClient::SetCertificateHandler"
                           << " handler = " << static_cast<const void*>(handler));
    uvo::iface_ptr_t<pilvan::IHttpsCertificateHandlerController> controller;
    UVO_CHECK_RESULT(client_->QueryInterface(pilvan::IHttpsCertificateHandlerController::Iid, controller.put_void()));
    return controller->SetCertificateHandler(handler);
  });
}

}  // namespace v1
}  // namespace quor_service::http
