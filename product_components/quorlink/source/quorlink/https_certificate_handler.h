#pragma once
// Decides whether an HTTPS connection to the integration server may go on when the HTTP client's
// own verification failed: the trusted certificate of the settings is pinned by its SHA-1 digest.

#include <pilvan/http_client.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

namespace quor_service::http::v1 {

class HttpsCertificateHandler : public pilvan::IHttpsCertificateHandler {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, pilvan::IHttpsCertificateHandler>,
                                          uvo::InterfaceEntry<pilvan::IHttpsCertificateHandler::Iid,
                                                              pilvan::IHttpsCertificateHandler>>;

  // A framework object on the locator's allocator.
  static uvo::result_t Create(uvo::IServiceLocator* locator, uvo::iface_ptr_t<HttpsCertificateHandler>& handler);

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  explicit HttpsCertificateHandler(uvo::IServiceLocator* locator);

  // PEM or DER. The pin stays as it was when the certificate does not parse.
  uvo::result_t SetCertificate(const uvo::types::byte_vector_t& certificate) noexcept;

  // The chain is the server's, its own certificate first. The pinned certificate must be the
  // last entry, and each entry before it must be signed by the one after it.
  uvo::result_t OnHttpsValidateCertificates(const uvo::types::u16string_t& url, std::uint32_t reserved,
                                            const pilvan::HttpsCertificateChain& chain, bool* verdict) override;

  const uvo::types::string_t& TrustedFingerprint() const noexcept { return fingerprint_; }

 protected:
  ~HttpsCertificateHandler() = default;

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::types::string_t fingerprint_;
};

}  // namespace quor_service::http::v1
