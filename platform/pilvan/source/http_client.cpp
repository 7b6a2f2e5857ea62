// The host's HTTP client on libcurl's easy interface. curl's own certificate checks are off: OpenSSL
// calls back into this file during each handshake, the chain is checked here against the system's
// anchors and the request's certificates file, and the installed handler has the last word.

#include <pilvan/factory.h>
#include <pilvan/http_client.h>
#include <pilvan/resolve_map.h>

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/text/utf8.h>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace pilvan {
namespace {

using uvo::result_t;

// Without a time-out of its own, a connection attempt gives up after this long.
constexpr long kDefaultConnectTimeOutMs = 30000;
constexpr std::uint32_t kBodyChunk = 16384;

struct CurlDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = CurlListPtr;
struct StoreDeleter {
  void operator()(X509_STORE* store) const noexcept { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreDeleter>;
struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

// The local static makes curl_global_init run once, even if several threads arrive together, and
// keeps its result: a failed start is reported again on each later call and not retried.
result_t EnsureCurlInitialized() noexcept {
  static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
  return initialized == CURLE_OK ? uvo::sOk : uvo::eNotInitialized;
}

// Transport failures as result codes; the README lists them.
result_t TransportResult(CURLcode code) noexcept {
  // Perform passes failed option calls through here too, not just failed transfers. Codes without
  // a case, such as CURLE_WRITE_ERROR or CURLE_SSL_CONNECT_ERROR, end as eUnspecified, which is
  // why Perform looks at the callbacks' own results first.
  switch (code) {
    case CURLE_OK:
      return uvo::sOk;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return uvo::eNotSupported;
    case CURLE_FAILED_INIT:
      return uvo::eNotInitialized;
    case CURLE_URL_MALFORMAT:
      return uvo::eInvalidArgument;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return uvo::eNotFound;
    case CURLE_REMOTE_ACCESS_DENIED:
      return uvo::eAccessDenied;
    case CURLE_OUT_OF_MEMORY:
      return uvo::eOutOfMemory;
    case CURLE_OPERATION_TIMEDOUT:
      return uvo::eOperationTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
      return uvo::eObjectIsUntrusted;
    case CURLE_ABORTED_BY_CALLBACK:
      return uvo::eOperationCancelled;
    default:
      return uvo::eUnspecified;
  }
}

HttpsValidationError ValidationErrorOf(int x509Error) noexcept {
  switch (x509Error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_SUBJECT_ISSUER_MISMATCH:
    case X509_V_ERR_AKID_SKID_MISMATCH:
    case X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return HttpsValidationError::ErrorIssuer;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return HttpsValidationError::ErrorValidityPeriod;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return HttpsValidationError::ErrorSignature;
    // A host name or address mismatch lands here as well, as does a self-signed certificate.
    default:
      return HttpsValidationError::ErrorUntrusted;
  }
}

// A CR or LF would end the line and let the value start another header; a zero byte would cut the
// C string given to curl_slist_append.
bool IsHeaderText(std::string_view text) noexcept {
  for (const char c : text)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Takes visible ASCII without ':' and ';': curl reads the first as the end of the name and a
// trailing ';' as its mark for an empty header. "X-Id" passes, "X Id" fails at the blank (0x20).
bool IsHeaderName(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == ':' || c == ';') return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// What one exchange collects; curl's callbacks see it.
struct Exchange {
  const uvo::types::u16string_t* url = nullptr;
  uvo::iface_ptr_t<IHttpsCertificateHandler> handler;
  X509_STORE* trust = nullptr;
  std::string host;
  bool hostIsAddress = false;
  uvo::IIO* responseBody = nullptr;
  HttpHeaderList headers;

  bool overridden = false;  // accepted only by the handler's verdict
  bool refused = false;
  result_t callbackFailure = uvo::sOk;  // of the handler, the body sink or a callback's allocation
};

// Errors that OpenSSL reports during one chain check, by certificate.
struct ErrorCollector {
  // The certificate is a borrowed pointer, good only while OpenSSL's verification context lives;
  // Decide uses it up before it returns.
  struct Entry {
    X509* certificate;
    HttpsValidationError error;
  };
  std::vector<Entry> entries;
};

// OpenSSL calls this during the chain check, with ok 1 when it has no complaint and 0 for an
// error. The collector comes from the context's app data, which Decide sets just before
// X509_verify_cert.
int CollectError(int ok, X509_STORE_CTX* storeContext) {
  if (ok == 1) return 1;
  auto* collector = static_cast<ErrorCollector*>(X509_STORE_CTX_get_app_data(storeContext));
  if (collector == nullptr) return 0;
  // No exception may pass through OpenSSL's C frames. Returning 0 stops the check, so an error
  // that could not be stored still counts against the chain.
  try {
    collector->entries.push_back(
        {X509_STORE_CTX_get_current_cert(storeContext), ValidationErrorOf(X509_STORE_CTX_get_error(storeContext))});
  } catch (...) {
    return 0;
  }
  // Keep going so that every certificate's errors are seen; the verdict is taken afterwards.
  return 1;
}

// One object behind two interfaces, IHttpClient and the handler's controller. Requests run one at
// a time under requestLock_, and stateLock_ guards only the short settings, so a handler can be
// set while a request is under way; a request that has already taken its copy keeps the old one.
// Perform carries the request through its steps, and the static functions at the end are the
// callbacks that curl and OpenSSL make from inside curl_easy_perform.
class HttpClient : public IHttpClient, public IHttpsCertificateHandlerController {
 public:
  using interface_map = uvo::InterfaceMap<
      uvo::InterfaceEntry<0, IHttpClient>, uvo::InterfaceEntry<IHttpClient::Iid, IHttpClient>,
      uvo::InterfaceEntry<IHttpsCertificateHandlerController::Iid, IHttpsCertificateHandlerController>>;

  HttpClient() = default;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  result_t SetNegotiateAuthorization(bool enable, std::uint32_t) noexcept override {
    uvo::CriticalSectionLock lock(stateLock_);
    negotiate_ = enable;
    return uvo::sOk;
  }

  result_t SetCertificateHandler(IHttpsCertificateHandler* handler) noexcept override {
    uvo::CriticalSectionLock lock(stateLock_);
    // Installing a handler again says that its verdicts may have changed.
    handler_.assign(handler);
    handlerChanged_ = true;
    return uvo::sOk;
  }

  result_t MakeRequest(const uvo::types::u16string_t& url, const HttpRequestParams& request, std::uint32_t& method,
                       uvo::IIO* requestBody, uvo::IIO* responseBody, HttpResponseParams& response) noexcept override {
    // Held for the whole exchange, including the calls into the handler and the body streams. The
    // method is noexcept, so whatever Perform throws, such as std::bad_alloc, has to end in
    // Guarded.
    uvo::CriticalSectionLock lock(requestLock_);
    return uvo::Guarded([&] { return Perform(url, request, method, requestBody, responseBody, response); });
  }

 private:
  // Checks the URL, headers and credentials before it reads the body, then prepares the trust
  // store and the handle, runs the transfer and copies the answer out. Bad input thus returns
  // before the network is touched, and response is written only after success. The body sink may
  // already hold part of a body when an error comes back.
  result_t Perform(const uvo::types::u16string_t& url, const HttpRequestParams& request, std::uint32_t method,
                   uvo::IIO* requestBody, uvo::IIO* responseBody, HttpResponseParams& response) {
    if (method > kDelete) return uvo::eNotSupported;
    const result_t initialized = EnsureCurlInitialized();
    if (UVO_FAILED(initialized)) return initialized;

    Exchange exchange;
    exchange.url = &url;
    exchange.responseBody = responseBody;
    std::string urlText;
    result_t step = uvo::text::Utf16ToUtf8(url.view(), urlText);
    if (UVO_FAILED(step)) return step;
    step = ReadHost(urlText, exchange);
    if (UVO_FAILED(step)) return step;

    SlistPtr headers;
    step = BuildHeaders(request.headers, headers);
    if (UVO_FAILED(step)) return step;
    bool useNegotiate = false;
    step = CheckCredentials(request, useNegotiate);
    if (UVO_FAILED(step)) return step;

    std::string body;
    const bool hasBody = requestBody != nullptr;
    if (hasBody) {
      step = ReadAll(*requestBody, body);
      if (UVO_FAILED(step)) return step;
    }

    std::string certificatesFile;
    step = uvo::text::Utf16ToUtf8(request.certificatesFile.view(), certificatesFile);
    if (UVO_FAILED(step)) return step;
    StorePtr trust;
    step = MakeTrustStore(certificatesFile, trust);
    if (UVO_FAILED(step)) return step;
    exchange.trust = trust.get();

    const std::string resolve = ResolveMapText();
    // curl keeps only the pointer to this list, as it does for the headers list and the body, so
    // all three must live until curl_easy_perform returns.
    const SlistPtr resolveList = ResolveCurlList(resolve);

    {
      uvo::CriticalSectionLock lock(stateLock_);
      exchange.handler = handler_;
      useNegotiate = useNegotiate && negotiate_;
      // Connections made under another handler, trust file or address map are not reused.
      if (handlerChanged_ || resolve != lastResolve_ || certificatesFile != lastCertificatesFile_) handle_.reset();
      handlerChanged_ = false;
    }
    lastResolve_ = resolve;
    lastCertificatesFile_ = certificatesFile;
    if (!handle_) handle_.reset(curl_easy_init());
    if (!handle_) return uvo::eNotInitialized;
    CURL* handle = handle_.get();
    // Drops the options of the last exchange, among them pointers to its lists, body and Exchange,
    // which are gone by now. Open connections and the DNS cache survive the reset, which is why a
    // changed address map needs a new handle above.
    curl_easy_reset(handle);

    CURLcode set = CURLE_OK;
    // Keeps the first failure and skips the rest, so one check after the last option is enough.
    // curl_easy_setopt is variadic, so each value must have exactly the type its option takes,
    // hence the casts to long and curl_off_t.
    auto option = [&](CURLoption name, auto value) {
      if (set == CURLE_OK) set = curl_easy_setopt(handle, name, value);
    };
    option(CURLOPT_URL, urlText.c_str());
    // The path goes out as the caller built it: curl would otherwise take "." and ".." segments
    // away, and with them the segment before.
    option(CURLOPT_PATH_AS_IS, 1L);
    option(CURLOPT_PROTOCOLS_STR, "http,https");
    option(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A redirect goes back to the caller as its status. Following it here would check the new
    // server's certificate against exchange.host, which ReadHost took from the first URL.
    option(CURLOPT_FOLLOWLOCATION, 0L);
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_PROXY, "");
    option(CURLOPT_HTTPHEADER, headers.get());
    option(CURLOPT_CONNECTTIMEOUT_MS,
           request.connectionTimeOut != 0 ? static_cast<long>(request.connectionTimeOut) : kDefaultConnectTimeOutMs);
    option(CURLOPT_TIMEOUT_MS, static_cast<long>(request.requestTimeOut));
    if (resolveList) option(CURLOPT_RESOLVE, resolveList.get());
    // Verification happens in VerifyChain; a resumed session would skip it.
    option(CURLOPT_SSL_VERIFYPEER, 0L);
    option(CURLOPT_SSL_VERIFYHOST, 0L);
    option(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    option(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    option(CURLOPT_SSL_CTX_FUNCTION, &HttpClient::PrepareTls);
    // The client and not the exchange: a TLS connection can stay in the handle after this exchange
    // is gone, so the callbacks find the running one through current_.
    option(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
    option(CURLOPT_WRITEFUNCTION, &HttpClient::WriteBody);
    option(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
    option(CURLOPT_HEADERFUNCTION, &HttpClient::ReadHeader);
    option(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
    if (useNegotiate) {
      option(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NEGOTIATE));
      // curl starts Negotiate only when a user name is set; ":" sets name and password empty, so
      // the default credentials of GSS-API are used. The user, domain and password in the record
      // are not read.
      option(CURLOPT_USERPWD, ":");
    }
    switch (method) {
      case kGet:
        option(CURLOPT_HTTPGET, 1L);
        break;
      case kPost:
      case kPut:
        option(CURLOPT_POST, 1L);
        // With the size given, zero bytes in the body do not end it early, and an empty body goes
        // out with length 0.
        option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        option(CURLOPT_POSTFIELDS, body.data());
        if (method == kPut) option(CURLOPT_CUSTOMREQUEST, "PUT");
        break;
      case kDelete:
        option(CURLOPT_CUSTOMREQUEST, "DELETE");
        if (hasBody) {
          option(CURLOPT_POST, 1L);
          option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
          option(CURLOPT_POSTFIELDS, body.data());
        }
        break;
      default:
        break;
    }
    if (set != CURLE_OK) return TransportResult(set);

    // PrepareTls and VerifyChain work on this pointer and refuse when it is null, so it is set
    // just around the one call that may run them.
    current_ = &exchange;
    const CURLcode performed = curl_easy_perform(handle);
    current_ = nullptr;
    // Read before the handle may go: curl owns these texts.
    long status = 0;
    std::string contentType;
    std::string address;
    if (performed == CURLE_OK) {
      char* text = nullptr;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text != nullptr) contentType = text;
      text = nullptr;
      if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &text) == CURLE_OK && text != nullptr) address = text;
    }
    // A connection that only the handler accepted must not carry a later request: its pin may change.
    if (exchange.overridden || performed != CURLE_OK) handle_.reset();
    // The callbacks' results come first because curl knows less: a full sink makes WriteBody
    // return 0, curl reports a write error, and TransportResult would turn that into eUnspecified
    // instead of eOutOfSpace.
    if (UVO_FAILED(exchange.callbackFailure)) return exchange.callbackFailure;
    if (exchange.refused) return uvo::eObjectIsUntrusted;
    if (performed != CURLE_OK) return TransportResult(performed);
    for (HttpHeader& header : exchange.headers) response.headers.push_back(std::move(header));
    response.contentType.assign(contentType);
    response.statusCode = static_cast<std::uint16_t>(status);
    response.serverAddress.assign(address);
    return uvo::sOk;
  }

  static result_t ReadHost(const std::string& urlText, Exchange& exchange) {
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed) throw std::bad_alloc();
    if (curl_url_set(parsed.get(), CURLUPART_URL, urlText.c_str(), 0) != CURLUE_OK) return uvo::eInvalidArgument;
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return uvo::eInvalidArgument;
    const std::string schemeText = scheme;
    curl_free(scheme);
    if (schemeText != "http" && schemeText != "https") return uvo::eNotSupported;
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return uvo::eInvalidArgument;
    std::string hostText = host;
    curl_free(host);
    // curl returns an IPv6 host in its brackets, which inet_pton and the certificate check do not
    // take: "[::1]" becomes "::1".
    if (hostText.size() >= 2 && hostText.front() == '[' && hostText.back() == ']')
      hostText = hostText.substr(1, hostText.size() - 2);
    // A zone index ("%25eth0") is no part of the address a certificate names.
    if (const auto zone = hostText.find('%'); zone != std::string::npos) hostText.resize(zone);
    unsigned char address[16];
    exchange.hostIsAddress =
        inet_pton(AF_INET, hostText.c_str(), address) == 1 || inet_pton(AF_INET6, hostText.c_str(), address) == 1;
    exchange.host = std::move(hostText);
    return uvo::sOk;
  }

  // The caller's headers and nothing else: curl's own (Accept, Expect, a form content type) are
  // suppressed unless the caller gives them. An empty value is sent as an empty header.
  static result_t BuildHeaders(const HttpHeaderList& given, SlistPtr& list) {
    bool hasAccept = false;
    bool hasContentType = false;
    auto append = [&](const std::string& line) {
      curl_slist* grown = curl_slist_append(list.get(), line.c_str());
      if (grown == nullptr) throw std::bad_alloc();
      // curl_slist_append returns the same head once the list has one, so the old pointer must be
      // let go first: reset alone would free the list it is about to hold.
      static_cast<void>(list.release());
      list.reset(grown);
    };
    for (const HttpHeader& header : given) {
      const std::string_view name = header.name.view();
      const std::string_view value = header.value.view();
      if (!IsHeaderName(name) || !IsHeaderText(value)) return uvo::eInvalidArgument;
      auto same = [&](std::string_view other) {
        if (other.size() != name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i)
          if (std::tolower(static_cast<unsigned char>(name[i])) != other[i]) return false;
        return true;
      };
      hasAccept = hasAccept || same("accept");
      hasContentType = hasContentType || same("content-type");
      std::string line(name);
      if (value.empty()) {
        // curl takes "X-Id;" as a header without a value and sends "X-Id:"; written as "X-Id:" it
        // would mean that the header is to be left out.
        line += ';';
      } else {
        line += ": ";
        line += value;
      }
      append(line);
    }
    if (!hasAccept) append("Accept:");
    if (!hasContentType) append("Content-Type:");
    append("Expect:");
    return uvo::sOk;
  }

  // No record means no authorization and is no error. A record is recognised by its descriptor's
  // id alone, and both kinds lead to Negotiate; the setting made with SetNegotiateAuthorization is
  // applied later, under stateLock_.
  static result_t CheckCredentials(const HttpRequestParams& request, bool& useNegotiate) noexcept {
    useNegotiate = false;
    if (request.authorizationData == nullptr) return uvo::sOk;
    if (request.authorizationDescriptor == nullptr) return uvo::eInvalidArgument;
    const std::uint32_t id = request.authorizationDescriptor->serializationId;
    if (id != NtlmCredentials::SerializationId && id != NegotiateCredentials::SerializationId)
      return uvo::eNotSupported;
    useNegotiate = true;
    return uvo::sOk;
  }

  static result_t ReadAll(uvo::IIO& source, std::string& body) {
    char chunk[kBodyChunk];
    for (;;) {
      std::uint32_t read = 0;
      const result_t got = source.Read(chunk, kBodyChunk, &read);
      if (UVO_FAILED(got)) return got;
      // A read of 0 bytes is the end. A 40000-byte source that fills each chunk gives 16384,
      // 16384, 7232 and then 0.
      if (read == 0) return uvo::sOk;
      body.append(chunk, read);
    }
  }

  // The system's anchors, read once: reading the bundle takes a while.
  static X509_STORE* SystemStore() noexcept {
    // Shared by all clients and kept until the process ends. A failed load is kept as null too, so
    // later requests then get eNotInitialized without another try.
    static X509_STORE* const system = [] {
      X509_STORE* made = X509_STORE_new();
      if (made != nullptr && X509_STORE_set_default_paths(made) != 1) {
        X509_STORE_free(made);
        made = nullptr;
      }
      return made;
    }();
    return system;
  }

  static result_t MakeTrustStore(const std::string& certificatesFile, StorePtr& store) {
    X509_STORE* system = SystemStore();
    if (system == nullptr) return uvo::eNotInitialized;
    if (certificatesFile.empty()) {
      // StorePtr frees one reference at the end of the request, and this one is for it; without it
      // the shared store would be destroyed under the static pointer.
      if (X509_STORE_up_ref(system) != 1) return uvo::eNotInitialized;
      store.reset(system);
      return uvo::sOk;
    }
    // Asked beforehand to tell a missing file from an unreadable one; a file that can be read but
    // holds no usable certificates fails in the load below with eInvalidArgument.
    if (access(certificatesFile.c_str(), R_OK) != 0) return errno == ENOENT ? uvo::eFileNotFound : uvo::eAccessDenied;
    // A store of its own: the system's anchors, the system's folder and the file's certificates.
    store.reset(X509_STORE_new());
    if (!store) throw std::bad_alloc();
    STACK_OF(X509)* anchors = X509_STORE_get1_all_certs(system);
    if (anchors == nullptr) throw std::bad_alloc();
    bool added = true;
    for (int i = 0; i < sk_X509_num(anchors); ++i)
      added = added && X509_STORE_add_cert(store.get(), sk_X509_value(anchors, i)) == 1;
    sk_X509_pop_free(anchors, X509_free);
    if (!added) throw std::bad_alloc();
    // The folder is searched on demand by hashed subject name, so certificates in it that no check
    // has asked for yet are not among the anchors copied above.
    X509_LOOKUP* folder = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
    if (folder == nullptr || X509_LOOKUP_add_dir(folder, X509_get_default_cert_dir(), X509_FILETYPE_PEM) != 1)
      return uvo::eNotInitialized;
    if (X509_STORE_load_file(store.get(), certificatesFile.c_str()) != 1) return uvo::eInvalidArgument;
    return uvo::sOk;
  }

  // curl calls this for each new TLS connection after its own set-up, so the settings here replace
  // curl's.
  static CURLcode PrepareTls(CURL*, void* sslContext, void* client) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    const Exchange* exchange = static_cast<HttpClient*>(client)->current_;
    if (exchange == nullptr || exchange->trust == nullptr) return CURLE_ABORTED_BY_CALLBACK;
    // SSL_CTX_set_cert_store takes over one reference, while Perform's StorePtr keeps its own.
    if (X509_STORE_up_ref(exchange->trust) != 1) return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set_cert_store(context, exchange->trust);
    // Switching off CURLOPT_SSL_VERIFYPEER leaves OpenSSL in a mode that goes on after a failed
    // check; SSL_VERIFY_PEER makes a 0 from VerifyChain end the handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, &HttpClient::VerifyChain, client);
    // A renegotiation would check certificates again after the exchange's state is gone.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    return CURLE_OK;
  }

  static int VerifyChain(X509_STORE_CTX* storeContext, void* client) {
    Exchange* exchange = static_cast<HttpClient*>(client)->current_;
    if (exchange == nullptr) return 0;
    try {
      const bool accepted = Decide(storeContext, *exchange);
      exchange->refused = !accepted;
      X509_STORE_CTX_set_error(storeContext, accepted ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
      return accepted ? 1 : 0;
    } catch (...) {
      exchange->callbackFailure = uvo::ManageException();
      exchange->refused = true;
      X509_STORE_CTX_set_error(storeContext, X509_V_ERR_CERT_REJECTED);
      return 0;
    }
  }

  static bool Decide(X509_STORE_CTX* storeContext, Exchange& exchange) {
    X509* serverCertificate = X509_STORE_CTX_get0_cert(storeContext);
    STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(storeContext);
    if (serverCertificate == nullptr) return false;

    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(storeContext);
    const int named = exchange.hostIsAddress
                          ? X509_VERIFY_PARAM_set1_ip_asc(parameters, exchange.host.c_str())
                          : X509_VERIFY_PARAM_set1_host(parameters, exchange.host.c_str(), exchange.host.size());
    ErrorCollector collector;
    X509_STORE_CTX_set_verify_cb(storeContext, &CollectError);
    X509_STORE_CTX_set_app_data(storeContext, &collector);
    const int checked = X509_verify_cert(storeContext);
    X509_STORE_CTX_set_app_data(storeContext, nullptr);
    // CollectError lets the check go on after an error, so X509_verify_cert can return 1 for a bad
    // chain. An expired certificate leaves checked at 1 and an entry in the collector, and the
    // empty-entries condition is what rejects it.
    bool verdict = checked == 1 && named == 1 && collector.entries.empty();

    // The chain as the server sent it, its own certificate first.
    HttpsCertificateChain chain;
    const int sentCount = sent != nullptr ? sk_X509_num(sent) : 0;
    auto appendCertificate = [&](X509* certificate) {
      const int length = i2d_X509(certificate, nullptr);
      if (length <= 0) throw std::bad_alloc();
      HttpsCertificate entry;
      entry.certificate.resize(static_cast<std::uint32_t>(length));
      unsigned char* out = entry.certificate.data();
      i2d_X509(certificate, &out);
      chain.push_back(std::move(entry));
    };
    // Keeps the chain from being empty, which chain.size() - 1 and chain.front() below rely on.
    if (sentCount == 0) appendCertificate(serverCertificate);
    for (int i = 0; i < sentCount; ++i) appendCertificate(sk_X509_value(sent, i));
    // An error on a certificate the server did not send (an anchor from the store) counts for the
    // last one it did send.
    for (const ErrorCollector::Entry& error : collector.entries) {
      // With two certificates sent, an error on the first finds index 0, and one on a root from
      // the store matches neither and stays at index 1.
      std::uint32_t index = chain.size() - 1;
      for (int i = 0; i < sentCount; ++i) {
        if (error.certificate != nullptr && X509_cmp(sk_X509_value(sent, i), error.certificate) == 0) {
          index = static_cast<std::uint32_t>(i);
          break;
        }
      }
      auto& errors = chain[index].errors;
      bool known = false;
      for (const HttpsValidationError e : errors) known = known || e == error.error;
      if (!known) errors.push_back(error.error);
    }
    // No certificate error, yet no acceptance: the host name could not be set. The handler gets
    // ErrorUntrusted on the server's certificate as the reason.
    if (!verdict && checked == 1 && collector.entries.empty())
      chain.front().errors.push_back(HttpsValidationError::ErrorUntrusted);

    // The handler can turn the verdict either way. From false to true sets overridden, so Perform
    // drops the connection afterwards; from true to false refuses the chain; a failed call refuses
    // it too, and its result goes back to the caller.
    if (exchange.handler) {
      bool handlerVerdict = verdict;
      const result_t asked = exchange.handler->OnHttpsValidateCertificates(*exchange.url, 0, chain, &handlerVerdict);
      if (UVO_FAILED(asked)) {
        exchange.callbackFailure = asked;
        return false;
      }
      exchange.overridden = handlerVerdict && !verdict;
      verdict = handlerVerdict;
    }
    return verdict;
  }

  static std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    const std::size_t total = size * count;
    if (exchange->responseBody == nullptr || total == 0) return total;
    std::size_t done = 0;
    while (done < total) {
      const std::size_t left = total - done;
      // Write counts in 32 bits, so larger blocks go in pieces of at most 0x40000000 bytes. A
      // short write continues where it stopped: of 10 bytes with 6 taken, the next call gets the
      // last 4.
      const auto piece = static_cast<std::uint32_t>(left > 0x40000000u ? 0x40000000u : left);
      std::uint32_t written = 0;
      const result_t wrote = exchange->responseBody->Write(data + done, piece, &written);
      // A success that wrote nothing would loop forever, so it ends as eOutOfSpace.
      if (UVO_FAILED(wrote) || written == 0) {
        exchange->callbackFailure = UVO_FAILED(wrote) ? wrote : uvo::eOutOfSpace;
        return 0;
      }
      done += written;
    }
    return total;
  }

  // One header line at a time; a new status line (an interim or an authentication round) starts over.
  static std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    const std::size_t total = size * count;
    try {
      const std::string_view line(data, total);
      if (line.empty()) return total;
      if (line.starts_with("HTTP/")) {
        // After a 401 round and then a 200, only the 200's headers remain.
        exchange->headers.clear();
        return total;
      }
      if ((line.front() == ' ' || line.front() == '\t') && !exchange->headers.empty()) {
        HttpHeader& last = exchange->headers.back();
        last.value.append(" ");
        last.value.append(TrimBlanks(line));
        return total;
      }
      const std::size_t colon = line.find(':');
      // The blank line that ends the headers has no colon and is passed over here.
      if (colon == std::string_view::npos) return total;
      HttpHeader header;
      header.name.assign(TrimBlanks(line.substr(0, colon)));
      header.value.assign(TrimBlanks(line.substr(colon + 1)));
      exchange->headers.push_back(std::move(header));
      return total;
    } catch (...) {
      exchange->callbackFailure = uvo::ManageException();
      return 0;
    }
  }

  // Taken before stateLock_ when both are needed. It covers the handle, the current exchange and
  // the two remembered texts, which the callbacks and Perform use on the one thread that holds it.
  uvo::CriticalSection requestLock_;
  uvo::CriticalSection stateLock_;  // the handler and the negotiate switch
  uvo::iface_ptr_t<IHttpsCertificateHandler> handler_ TSA_GUARDED_BY(stateLock_);
  bool handlerChanged_ TSA_GUARDED_BY(stateLock_) = false;
  bool negotiate_ TSA_GUARDED_BY(stateLock_) = false;
  // Owned by the thread in MakeRequest.
  CurlPtr handle_;
  // Points into Perform's stack and is null outside curl_easy_perform.
  Exchange* current_ = nullptr;
  std::string lastResolve_;
  std::string lastCertificatesFile_;
};

class HttpClientFactory : public IHttpClientFactory {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IHttpClientFactory>,
                                          uvo::InterfaceEntry<IHttpClientFactory::Iid, IHttpClientFactory>>;

  result_t CreateHttpClient(IHttpClient** client) noexcept override {
    if (client == nullptr) return uvo::eInvalidArgument;
    *client = nullptr;
    const result_t initialized = EnsureCurlInitialized();
    if (UVO_FAILED(initialized)) return initialized;
    // IHttpClient::Iid asks for the very interface the output pointer has, which the cast to
    // void** depends on, as HttpClient has two interface bases.
    return uvo::CreateObjectInstance<HttpClient, uvo::SimpleObjectFactory>(nullptr, IHttpClient::Iid,
                                                                           reinterpret_cast<void**>(client));
  }
};

}  // namespace

uvo::result_t CreateHttpClientFactory(IHttpClientFactory** factory) {
  if (factory == nullptr) return uvo::eInvalidArgument;
  *factory = nullptr;
  return uvo::CreateObjectInstance<HttpClientFactory, uvo::SimpleObjectFactory>(nullptr, IHttpClientFactory::Iid,
                                                                                reinterpret_cast<void**>(factory));
}

}  // namespace pilvan
