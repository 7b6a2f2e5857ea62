#pragma once
// The HTTP layer: carries one exchange of the client's own request and response records through
// the host's HTTP client, converting bodies between UTF-16 and UTF-8 and tracing the exchange.

#include "http_records.h"
#include "internal_interfaces.h"

#include <pilvan/http_client.h>
#include <zenhal_loader/loader.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>
#include <string_view>

namespace uvo {
struct SerObjDescriptor;
namespace trace {
class TraceStream;
}
}  // namespace uvo

namespace quor_service::http {

// Whether two header or cookie-attribute names are equal, letter case aside.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// The first header named `name`, letter case aside; headers.end() when there is none.
HeaderList::iterator FindHeader(HeaderList& headers, std::string_view name);
HeaderList::const_iterator FindHeader(const HeaderList& headers, std::string_view name);

// Removes the first header named `name` (any letter case) and appends {name, value}.
void SetHeader(HeaderList& headers, std::string_view name, std::string_view value);

// Headers whose values are secrets: traced by their lengths only.
bool IsSecretHeader(std::string_view name);

// Writes a secret as "(hidden, <length>)": its length only, never its text.
uvo::trace::TraceStream& WriteHidden(uvo::trace::TraceStream& s, std::uint64_t length);

namespace v1 {

inline constexpr const char* kTracePrefix = "quor_http_v1\t";

class HttpClient : public IQuorHttpClient, public pilvan::IHttpsCertificateHandlerController {
 public:
  using interface_map = uvo::InterfaceMap<
      uvo::InterfaceEntry<0, IQuorHttpClient>, uvo::InterfaceEntry<IQuorHttpClient::Iid, IQuorHttpClient>,
      uvo::InterfaceEntry<pilvan::IHttpsCertificateHandlerController::Iid, pilvan::IHttpsCertificateHandlerController>>;
  static constexpr const char* kConstructionFailureContext = kTracePrefix;

  // A new HTTP layer over the locator's pilvan client factory; loads the crypto library.
  static uvo::result_t Create(uvo::IServiceLocator* locator, IQuorHttpClient** client) noexcept;

  // Throws uvo::GetInterfaceException without an allocator or a tracer, std::runtime_error when
  // the crypto library cannot be loaded.
  explicit HttpClient(uvo::IServiceLocator* locator);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  uvo::result_t FinalConstruct() noexcept;

  uvo::result_t MakeRequest(const uvo::types::u16string_t& url, const RequestParams& request,
                            ResponseParams& response) noexcept override;
  uvo::result_t SetCertificateHandler(pilvan::IHttpsCertificateHandler* handler) noexcept override;

 protected:
  ~HttpClient() = default;

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  pilvan::NtlmCredentials ntlmCredentials_;
  const uvo::SerObjDescriptor* ntlmDescriptor_ = nullptr;
  uvo::iface_ptr_t<pilvan::IHttpClient> client_;
  pilvan::NegotiateCredentials negotiateCredentials_;
  const uvo::SerObjDescriptor* negotiateDescriptor_ = nullptr;
  // Last, so that it goes first: nothing above calls the crypto library while it is released.
  uvo_for_zenhal_loader::ZenhalLoadGuard cryptoLibrary_;
};

}  // namespace v1
}  // namespace quor_service::http
