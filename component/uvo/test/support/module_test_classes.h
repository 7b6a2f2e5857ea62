#pragma once
// A small class for the module-entry tests: a service created by a module's
// generic factory, and the class table both test modules expand.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include <span>

namespace uvo::test {

struct IProbe : IObject {
  static constexpr iid_t Iid = 0x7E57AB1E;
  virtual int Answer() = 0;

 protected:
  ~IProbe() = default;
};

class Probe : public IProbe {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IProbe>, InterfaceEntry<IProbe::Iid, IProbe>>;

  explicit Probe(IServiceLocator* locator) { GetInterface(allocator_, locator); }
  int Answer() override { return 42; }

 private:
  iface_ptr_t<IAllocator> allocator_;
};

inline constexpr clsid_t kProbeClassId = 0x0000C1A5;
// A class whose first creator declines (eNotImplemented); the second answers.
inline constexpr clsid_t kDeclinedClassId = 0x0000DEC1;

inline result_t DeclineFactory(IServiceLocator*, IObjectFactory** out) noexcept {
  *out = nullptr;
  return eNotImplemented;
}

inline constexpr ModuleClassEntry kTestModuleClasses[] = {
    ModuleClass<Probe>(kProbeClassId),
    {kDeclinedClassId, &DeclineFactory},
    ModuleClass<Probe>(kDeclinedClassId),
};

}  // namespace uvo::test
