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

// Asks the locator for T (parameter 0) into `holder`, which is emptied first.
// A failure throws GetInterfaceException with T's id and the locator's code;
// a null locator gives eInvalidArgument.
template <class T>
void GetInterface(iface_ptr_t<T>& holder, IServiceLocator* locator) {
  holder.reset();
  result_t result = eInvalidArgument;
  if (locator != nullptr) result = locator->GetInterface(T::Iid, 0, holder.put_void());
  if (UVO_FAILED(result) || !holder) {
    holder.reset();
    throw GetInterfaceException(T::Iid, UVO_FAILED(result) ? result : eNoInterface);
  }
}

template <class T>
iface_ptr_t<T> GetInterface(IServiceLocator* locator) {
  iface_ptr_t<T> holder;
  GetInterface(holder, locator);
  return holder;
}

}  // namespace uvo
