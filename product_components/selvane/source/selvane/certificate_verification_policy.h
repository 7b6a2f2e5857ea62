#pragma once
// The revocation checks the host's HTTP client makes, from the host environment's CRLVerifyMode.

#include <pilvan/certificate_verification_policy.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>
#include <string_view>

namespace product {

class CertificateVerificationPolicy : public pilvan::http_client::kostyl::ICertificateVerificationPolicy {
 public:
  using Interface = pilvan::http_client::kostyl::ICertificateVerificationPolicy;
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, Interface>, uvo::InterfaceEntry<Interface::Iid, Interface>>;

  // Reads the mode once; a value that cannot be read is traced and leaves "OCSP stapling". Throws
  // uvo::GetInterfaceException without an allocator or a tracer.
  explicit CertificateVerificationPolicy(uvo::IServiceLocator* locator);

  uvo::result_t GetRevocationMode(std::int32_t* mode) override;

  // The number at the start of `text` as std::stoi reads it in base 10: white space and a sign
  // first, digits up to the first other character. Throws std::invalid_argument without digits,
  // std::out_of_range beyond 32 bits.
  static std::int32_t ParseMode(std::u16string_view text);
  // "none", "OCSP", "OCSP stapling", "CRL", "full" or "unknown".
  static const char* ModeName(std::int32_t mode) noexcept;

 protected:
  ~CertificateVerificationPolicy() = default;

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  std::int32_t mode_ = pilvan::http_client::kostyl::kRevocationOcspStapling;
};

}  // namespace product
