#pragma once
// The crypto factory: creates one cipher object per call; keeps nothing between calls.

#include <selvane/crypto.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

#include <zenhal_loader/loader.h>

namespace encryption {

class CryptoFactory : public ICryptoFactory {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, ICryptoFactory>,
                                          uvo::InterfaceEntry<ICryptoFactory::Iid, ICryptoFactory>>;

  // Throws uvo::GetInterfaceException without an allocator or a tracer, std::runtime_error when
  // the crypto library cannot be bound.
  explicit CryptoFactory(uvo::IServiceLocator* locator);

  uvo::result_t CreateCrypto(const uvo::types::string_t& cipherName, const uvo::types::byte_vector_t& iv,
                             const uvo::types::byte_vector_t& key, ICrypto** out) override;

 protected:
  ~CryptoFactory() = default;

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo_for_zenhal_loader::ZenhalLoadGuard library_;
};

}  // namespace encryption
