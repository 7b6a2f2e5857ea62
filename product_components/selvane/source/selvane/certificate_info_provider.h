#pragma once
// The fields of a certificate for the framework host.

#include <selvane/certificates.h>

#include <zenhal_loader/loader.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

namespace product {

class CertificateInfoProvider : public ICertificateInfoProvider {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, ICertificateInfoProvider>,
                                          uvo::InterfaceEntry<ICertificateInfoProvider::Iid, ICertificateInfoProvider>>;

  // Throws uvo::GetInterfaceException without an allocator or a tracer, std::runtime_error when the
  // crypto library cannot be bound.
  explicit CertificateInfoProvider(uvo::IServiceLocator* locator);

  uvo::result_t GetCertificateInfo(const uvo::types::byte_vector_t& certificate, CertificateInfo& info) override;

 protected:
  ~CertificateInfoProvider() = default;

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  // Last, so that the library goes first when the object goes.
  uvo_for_zenhal_loader::ZenhalLoadGuard cryptoLibrary_;
};

}  // namespace product
