#pragma once
// Service lookups of framework objects: an object takes the services it
// keeps (allocator, tracer, ...) from the locator it was created with.
//
//   iface_ptr_t<IAllocator> allocator;
//   uvo::GetInterface(allocator, locator);   // throws GetInterfaceException when missing

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>

namespace uvo {

// Asks the locator for T (parameter 0; `iid` where the service is served under an id of its
// own) into `holder`, which is emptied first. Returns the locator's code, eNoInterface for a
// success without an object and eInvalidArgument for a null locator; `holder` is empty on failure.
template <class T>
result_t TryGetInterface(iface_ptr_t<T>& holder, IServiceLocator* locator, iid_t iid = T::Iid) noexcept {
  holder.reset();
  if (locator == nullptr) return eInvalidArgument;
  const result_t result = locator->GetInterface(iid, 0, holder.put_void());
  if (UVO_FAILED(result) || !holder) {
    holder.reset();
    return UVO_FAILED(result) ? result : eNoInterface;
  }
  return result;
}

// The same, throwing GetInterfaceException with T's id and the code on failure.
template <class T>
void GetInterface(iface_ptr_t<T>& holder, IServiceLocator* locator) {
  const result_t result = TryGetInterface(holder, locator);
  if (UVO_FAILED(result)) throw GetInterfaceException(T::Iid, result);
}

template <class T>
iface_ptr_t<T> GetInterface(IServiceLocator* locator) {
  iface_ptr_t<T> holder;
  GetInterface(holder, locator);
  return holder;
}

}  // namespace uvo
