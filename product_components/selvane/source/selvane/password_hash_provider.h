#pragma once
// The password hash provider: holds the crypto library for its SHA-256 and keeps no other state,
// so calls may run at the same time.

#include <selvane/password_hash.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

#include <zenhal_loader/loader.h>

namespace product::encryption {

class PasswordHashProvider : public IPasswordHashProvider {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IPasswordHashProvider>,
                                          uvo::InterfaceEntry<IPasswordHashProvider::Iid, IPasswordHashProvider>>;

  // Throws uvo::GetInterfaceException without an allocator or a tracer, std::runtime_error when the
  // crypto library cannot be loaded or bound.
  explicit PasswordHashProvider(uvo::IServiceLocator* locator);

  uvo::result_t GetPasswordHash(const uvo::types::u16string_t& password, const uvo::types::u16string_t& salt,
                                uvo::types::u16string_t& hash) override;

 protected:
  ~PasswordHashProvider() = default;

 private:
  // Declared in construction order; the library goes first when the object is destroyed.
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo_for_zenhal_loader::ZenhalLoadGuard library_;
};

}  // namespace product::encryption
