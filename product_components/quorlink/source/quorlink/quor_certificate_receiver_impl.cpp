/*
 * Fetches a server's certificate chain by making one libcurl request to it and keeping only what
 * libcurl recorded of the TLS handshake; the answer's body is thrown away. GetCertificateChain
 * completes the address, runs the transfer and turns each recorded certificate into one block of
 * text lines. The chain is passed on as the server sent it, without verification. libcurl's global
 * setup runs in the creation function, so an object obtained there finds it done.
 */
#include "quor_certificate_receiver_impl.h"

#include "create_object.h"
#include "module_classes.h"

#include <component/uvo/net/url.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

#include <pilvan/resolve_map.h>

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace quor_service::security {

namespace {

constexpr const char* kPrefix = "certr\t";
constexpr std::u16string_view kHttps = u"https";

struct CurlDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};

// Claiming the full size keeps the transfer going: a smaller number would make libcurl abort, and
// without a callback it would write the body to stdout.
std::size_t WriteDiscardingCallback(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A text without a scheme is an authority (and path) of an "https" URL.
uvo::types::u16string_t EnsureUrlScheme(const uvo::types::u16string_t& address) {
  const std::u16string_view text(address.data(), address.size());
  uvo::network::Url parts;
  uvo::network::ParseUrl(text, parts);
  // An address that names a scheme is returned unchanged, even when it is not https.
  if (!parts.scheme.empty()) return address;
  parts.scheme = {kHttps.data(), kHttps.data() + kHttps.size()};
  return uvo::network::ComposeUrl(parts);
}

// The address as traced: a password in its user information is masked.
std::u16string WithoutPassword(std::u16string_view address) {
  const std::size_t schemeEnd = address.find(u"://");
  const std::size_t start = schemeEnd == address.npos ? 0 : schemeEnd + 3;
  // Cutting at the first slash, question mark or hash keeps an @ of the path out of the search,
  // and taking the last @ masks a password that contains one. bob:pw@host/x has its colon at 3 and
  // its @ at 6 and becomes bob:***@host/x.
  const std::size_t at = address.substr(0, address.find_first_of(u"/?#", start)).rfind(u'@');
  const std::size_t colon = address.find(u':', start);
  // A first colon behind the @ belongs to a port, as in bob@host:443, so there is no password to
  // mask.
  if (at == address.npos || at < start || colon >= at) return std::u16string(address);
  std::u16string masked(address.substr(0, colon + 1));
  masked += u"***";
  masked += address.substr(at);
  return masked;
}

uvo::result_t CurlCodeToResult(CURLcode code) {
  switch (code) {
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
    default:
      return uvo::eUnspecified;
  }
}

// Once for the module's lifetime, so that first creations on two threads cannot race in it.
CURLcode InitializeCurl() noexcept {
  // The first result is kept, so a failed setup is reported to later creations too and is not
  // tried again.
  static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
  return initialized;
}

}  // namespace

QuorCertificateReceiverImpl::QuorCertificateReceiverImpl(uvo::IServiceLocator* locator,
                                                         std::chrono::milliseconds timeout)
    : locator_(locator), tracer_(uvo::GetInterface<uvo::ITracer>(locator)), timeout_(timeout) {}

uvo::result_t QuorCertificateReceiverImpl::GetCertificateChain(const uvo::types::u16string_t& hostAddress,
                                                               std::uint16_t hostPort, QuorCertificateChain& chain) {
  // Exceptions (a URL that does not parse, memory) must not cross the interface.
  return uvo::GuardedWithTrace(locator_.get(), kPrefix, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kPrefix << "quor_service::security::QuorCertificateReceiverImpl::GetCertificateChain"
                      << " hostAddress = " << WithoutPassword(hostAddress.view())
                      << " hostPort = " << static_cast<unsigned>(hostPort));
    if (hostAddress.empty()) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError, kPrefix << "Invalid host address specified");
      return uvo::eInvalidArgument;
    }

    const uvo::types::u16string_t url = EnsureUrlScheme(hostAddress);
    std::string utf8Url;
    if (UVO_FAILED(uvo::text::Utf16ToUtf8(std::u16string_view(url.data(), url.size()), utf8Url))) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError, kPrefix << "Can't transform url to utf8 encoding");
      return uvo::eUnspecified;
    }

    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError, kPrefix << "Can't initialize curlPtr object.");
      return uvo::eNotInitialized;
    }
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, utf8Url.c_str());
    curl_easy_setopt(handle, CURLOPT_PORT, static_cast<long>(hostPort));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteDiscardingCallback);
    // With these checks on, a certificate that is not trusted yet or names another host would fail
    // the transfer, and the method would return before reading the chain.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    // Must be set before the transfer, since libcurl records the chain during the handshake.
    curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    // Threads of a host process must not see signals from libcurl's resolver.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // libcurl keeps the pointer and not a copy, so the list must outlive curl_easy_perform.
    const pilvan::CurlListPtr resolve = pilvan::ResolveCurlList(pilvan::ResolveMapText());
    if (resolve) curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve.get());

    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kPrefix << "Receiving certificate from " << WithoutPassword(url.view())
                      << ", port = " << static_cast<unsigned>(hostPort));
    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                kPrefix << "Can't send http request. curlError = " << static_cast<int>(code));
      return CurlCodeToResult(code);
    }

    // The handle owns this structure, so the records are copied out below before the handle is
    // cleaned up on return.
    curl_certinfo* info = nullptr;
    code = curl_easy_getinfo(handle, CURLINFO_CERTINFO, &info);
    if (code != CURLE_OK || info == nullptr) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                kPrefix << "Can't get certificates info. curlError = " << static_cast<int>(code));
      // CURLE_OK with a null info must still come out as a failure; CURLE_GOT_NOTHING falls to the
      // default case and gives eUnspecified.
      return CurlCodeToResult(code == CURLE_OK ? CURLE_GOT_NOTHING : code);
    }
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kPrefix << "Received " << info->num_of_certs << " of certificates");
    // A transfer without TLS, such as one to a plain http address, ends here with a success code
    // and the caller's chain unchanged.
    if (info->num_of_certs <= 0) return uvo::sFalse;

    // Built aside so that the caller's chain only grows when every element was made.
    QuorCertificateChain received;
    for (int i = 0; i < info->num_of_certs; ++i) {
      QuorCertificateData data;
      data.certificateInfo.reserve(4096);
      // Each entry is a line of name and value, so the block holds the recorded properties of one
      // certificate, not just its encoding. Version:2 adds 9 bytes and 2 for the line end, 11
      // together.
      for (const curl_slist* entry = info->certinfo[i]; entry != nullptr; entry = entry->next) {
        const std::string_view text(entry->data);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        data.certificateInfo.append(bytes, bytes + text.size());
        constexpr std::uint8_t kLineEnd[] = {0x0D, 0x0A};
        data.certificateInfo.append(kLineEnd, kLineEnd + 2);
      }
      received.push_back(std::move(data));
    }
    // The allocation that can fail comes before the first push, so the caller is not left with
    // part of a chain.
    chain.reserve(chain.size() + received.size());
    for (auto& data : received) chain.push_back(std::move(data));
    return uvo::sOk;
  });
}

uvo::result_t CreateCertificateReceiver(uvo::IServiceLocator* locator, std::chrono::milliseconds timeout,
                                        IQuorCertificateReceiver** receiver) {
  const uvo::result_t created = CreateTracedObject<QuorCertificateReceiverImpl>(locator, kPrefix, receiver, timeout);
  if (UVO_FAILED(created)) return created;
  if (InitializeCurl() != CURLE_OK) {
    // The object was already handed out, so its reference is taken back and the caller's pointer
    // nulled; dropped releases it on return, and the caller has nothing to release.
    const uvo::iface_ptr_t<IQuorCertificateReceiver> dropped = uvo::adopt_iface(std::exchange(*receiver, nullptr));
    return uvo::eNotInitialized;
  }
  return uvo::sOk;
}

// Supplies the default timeout; this two-argument form has the signature that the module's class
// table needs.
uvo::result_t CreateCertificateReceiver(uvo::IServiceLocator* locator, IQuorCertificateReceiver** receiver) {
  return CreateCertificateReceiver(locator, kCertificateReceiveTimeout, receiver);
}

}  // namespace quor_service::security
