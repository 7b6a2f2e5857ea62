/*
 * Holds the module lock count and the searches behind interface lookup and class creation. The two
 * dispatchers treat eNotImplemented as "not here, go on" and return whatever else they get,
 * failures included.
 */
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>

namespace uvo::detail {

std::atomic<std::int32_t> g_moduleLockCount{0};

void* FindInterfaceOffset(void* object, iid_t iid, const iid_t* ids, const std::ptrdiff_t* offsets,
                          std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    // The offset moves the pointer to the base subobject that implements the interface; the first
    // matching id wins.
    if (ids[i] == iid) return static_cast<char*>(object) + offsets[i];
  }
  return nullptr;
}

}  // namespace uvo::detail

namespace uvo {

result_t DispatchModuleClass(std::span<const ModuleClassEntry> classes, IServiceLocator* locator, clsid_t classId,
                             IObject** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  for (const ModuleClassEntry& entry : classes) {
    if (entry.classId != classId) continue;
    iface_ptr_t<IObjectFactory> factory;
    const result_t result = entry.createFactory(locator, factory.put());
    // An entry that declines does not end the search, so a later entry with the same class id
    // still gets its turn.
    if (result != eNotImplemented) {
      *out = factory.detach();
      return result;
    }
  }
  return eNotImplemented;
}

result_t DispatchModuleChain(std::span<const GetObjectFactoryFn> chain, IServiceLocator* locator, clsid_t classId,
                             IObject** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  for (const GetObjectFactoryFn dispatch : chain) {
    const result_t result = dispatch(locator, classId, out);
    // A real failure also stops the chain, which keeps its code from being replaced by
    // eNotImplemented.
    if (result != eNotImplemented) return result;
    *out = nullptr;
  }
  return eNotImplemented;
}

}  // namespace uvo
