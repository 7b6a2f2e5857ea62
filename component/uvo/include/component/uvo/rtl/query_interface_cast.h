#pragma once
// Data-driven QueryInterface. A class lists the interfaces it answers as
// (interface id, interface type) pairs:
//
//   class Tracer : public ITracer, public tracer::ITracerControl {
//    public:
//     using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, ITracer>,
//                                             uvo::InterfaceEntry<ITracer::Iid, ITracer>,
//                                             uvo::InterfaceEntry<tracer::ITracerControl::Iid, tracer::ITracerControl>>;
//   };
//
// uvo::Object (object_impl.h) answers QueryInterface from that list. A class
// whose answers are not a fixed list provides `void* FindInterface(iid_t)`
// instead (the matching interface pointer, or null).

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>

#include <cstddef>
#include <cstdint>

namespace uvo {

template <iid_t Id, class Interface>
struct InterfaceEntry {
  static constexpr iid_t id = Id;
  using type = Interface;
};

template <class... Entries>
struct InterfaceMap {};

namespace detail {

// The object pointer advanced by the byte offset of the first id that equals
// `iid`; null when no id matches.
void* FindInterfaceOffset(void* object, iid_t iid, const iid_t* ids, const std::ptrdiff_t* offsets,
                          std::size_t count) noexcept;

template <class Interface, class Class>
std::ptrdiff_t InterfaceOffset(Class* object) noexcept {
  static_assert(std::is_base_of_v<IObject, Interface>, "interface entries name IObject-derived interfaces");
  return reinterpret_cast<const char*>(static_cast<Interface*>(object)) - reinterpret_cast<const char*>(object);
}

template <class Class, iid_t... Ids, class... Interfaces>
void* FindInMap(Class* object, iid_t iid, InterfaceMap<InterfaceEntry<Ids, Interfaces>...>) noexcept {
  static constexpr iid_t ids[] = {Ids...};
  // Constant pointer adjustments; the compiler folds them.
  const std::ptrdiff_t offsets[] = {InterfaceOffset<Interfaces>(object)...};
  return FindInterfaceOffset(object, iid, ids, offsets, sizeof...(Ids));
}

template <class Class>
concept HasInterfaceMap = requires { typename Class::interface_map; };

// The interface of `object` that `iid` names, or null. Takes no reference.
template <class Class>
void* FindObjectInterface(Class* object, iid_t iid) noexcept {
  if constexpr (HasInterfaceMap<Class>)
    return FindInMap(object, iid, typename Class::interface_map{});
  else
    return object->FindInterface(iid);
}

}  // namespace detail

// QueryInterface of `object` from its interface list; `addRef` is called on
// success (all interfaces of an object share one reference count).
template <class Class, class AddRefFn>
result_t QueryInterfaceFromMap(Class* object, iid_t iid, void** out, AddRefFn&& addRef) noexcept {
  if (out == nullptr) return eInvalidArgument;
  void* found = detail::FindObjectInterface(object, iid);
  *out = found;
  if (found == nullptr) return eNoInterface;
  addRef();
  return sOk;
}

// Asks `source` for interface T; null when it does not answer it.
template <class T>
iface_ptr_t<T> query_interface_cast(IObject* source) noexcept {
  iface_ptr_t<T> result;
  if (source != nullptr) (void)source->QueryInterface(T::Iid, result.put_void());
  return result;
}

}  // namespace uvo
