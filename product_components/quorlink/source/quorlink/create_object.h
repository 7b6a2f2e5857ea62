#pragma once
// Creation of the module's objects through the locator's factory, for their static Create.

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/object_impl.h>

#include <utility>

namespace quor_service {

// A new `Impl` constructed with `args`, its interface `I` stored in `*out` (cleared first). A null
// `out` or a failed creation is traced through the locator's tracer after `prefix` and returned as
// its code.
template <class Impl, class I, class... Args>
uvo::result_t CreateTracedObject(uvo::IServiceLocator* locator, const char* prefix, I** out, Args&&... args) noexcept {
  return uvo::GuardedWithTrace(locator, prefix, [&] {
    UVO_CHECK(out != nullptr);
    *out = nullptr;
    const uvo::result_t created = uvo::CreateObjectInstance<Impl, uvo::LocatorObjectFactory>(
        locator, I::Iid, reinterpret_cast<void**>(out), std::forward<Args>(args)...);
    if (UVO_FAILED(created)) UVO_THROW_RESULT(created);
    return uvo::sOk;
  });
}

}  // namespace quor_service
