#pragma once
// Whether the certificate an integration server presents is acceptable for server authentication
// under the host name the user entered, and why not.

#include <quorlink/interfaces.h>

#include <zenhal_loader/loader.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

namespace quor_service::security {

class QuorCertificateValidatorImpl : public IQuorCertificateValidator {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorCertificateValidator>,
                                          uvo::InterfaceEntry<IQuorCertificateValidator::Iid, IQuorCertificateValidator>>;

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  explicit QuorCertificateValidatorImpl(uvo::IServiceLocator* locator);

  // Judges the chain's last entry, the server's own certificate as the receiver returns it.
  uvo::result_t Validate(const uvo::types::u16string_t& hostName, const QuorCertificateChain& chain,
                         ValidationResults& results) override;

 protected:
  ~QuorCertificateValidatorImpl() = default;

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  // Keeps the crypto library bound while the validator lives.
  uvo_for_zenhal_loader::ZenhalLoadGuard cryptoLibrary_;
};

}  // namespace quor_service::security
