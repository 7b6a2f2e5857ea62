#pragma once
// The tool's class table. Nothing is loaded from a module: the compiled-in dispatch functions of
// the framework are chained, and the first one that knows a class id answers for it.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>

namespace ostinel {

// The contract of a module's uvoGetObjectFactory over the whole chain: a new factory object for
// a class id that one of the modules knows (or that module's failure), else *out null and
// 0x80000043.
uvo::result_t GetModuleObjectFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out);

// The factory of `classId` from the chain, as uvo::IObjectFactory in *out; the chain's failure
// (0x80000043 for an unknown id), or 0x80000001 when the factory is no object factory.
uvo::result_t CreateToolObject(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObjectFactory** out);

// A creating call that succeeded without an object counts as the interface not answered: `result`,
// or eNoInterface then. Pass the call's result in a statement of its own, so that `holder` has
// adopted what the call wrote.
template <class T>
uvo::result_t Answered(uvo::result_t result, const uvo::iface_ptr_t<T>& holder) noexcept {
  return UVO_SUCCEEDED(result) && !holder ? uvo::eNoInterface : result;
}

}  // namespace ostinel
