/*
 * Reads typed entries from parameter containers and arrays, giving null for a missing name, a
 * wrong type or a thrown library error. The Entry functions hand the caller a reference to the
 * value object; the Value functions go through them, drop that reference and return a borrowed
 * pointer to the content. ParamsGetByPath repeats the borrowed lookup step by step.
 */
#include <product/common/params_access.h>

#include <component/uvo/rtl/iface_ptr.h>

namespace plugin {
namespace {

// The value of an existing name when it has the type, with a reference for the caller.
template <class T>
T* Entry(const QNPAR::Params* params, const char16_t* name, QNPAR::Value::Types type) {
  if (params == nullptr || name == nullptr) return nullptr;
  try {
    if (!params->DoesExist(name)) return nullptr;
    uvo::iface_ptr_t<QNPAR::Value> value;
    if (!params->GetValueNoThrow(name, value.put()) || value == nullptr) return nullptr;
    // The type must be proved before the static_cast, which checks nothing itself.
    if (value->GetType() != type) return nullptr;
    return static_cast<T*>(value.detach());
  } catch (QNERR::Error* error) {
    // The error arrives as a pointer with a reference; adopting it releases it on leaving.
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    return nullptr;
  }
}

// What a value holds, the caller's reference to the value given back.
template <class V>
auto HeldBy(V* value) -> decltype(value->GetValue()) {
  const uvo::iface_ptr_t<V> given = uvo::adopt_iface(value);
  // The value object is released on return, so the result lives only while the container keeps
  // that value.
  return given != nullptr ? given->GetValue() : nullptr;
}

}  // namespace

QNPAR::StringValue* ParamsGetStringEntry(const QNPAR::Params* params, const char16_t* name) {
  return Entry<QNPAR::StringValue>(params, name, QNPAR::Value::STRING_T);
}
QNPAR::ParamsValue* ParamsGetParamsEntry(const QNPAR::Params* params, const char16_t* name) {
  return Entry<QNPAR::ParamsValue>(params, name, QNPAR::Value::PARAMS_T);
}
QNPAR::ArrayValue* ParamsGetArrayEntry(const QNPAR::Params* params, const char16_t* name) {
  return Entry<QNPAR::ArrayValue>(params, name, QNPAR::Value::ARRAY_T);
}

QNPAR::ParamsValue* ArrayGetParamsEntry(const QNPAR::ArrayValue* array, std::size_t index) {
  if (array == nullptr) return nullptr;
  try {
    if (index >= array->GetSize()) return nullptr;
    uvo::iface_ptr_t<QNPAR::Value> value;
    array->GetAt(index, value.put());
    if (value == nullptr) return nullptr;
    if (value->GetType() != QNPAR::Value::PARAMS_T) return nullptr;
    return static_cast<QNPAR::ParamsValue*>(value.detach());
  } catch (QNERR::Error* error) {
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    return nullptr;
  }
}

const char16_t* ParamsGetStringValue(const QNPAR::Params* params, const char16_t* name) {
  return HeldBy(ParamsGetStringEntry(params, name));
}
QNPAR::Params* ParamsGetParamsValue(const QNPAR::Params* params, const char16_t* name) {
  return HeldBy(ParamsGetParamsEntry(params, name));
}
QNPAR::Params* ArrayGetParamsValue(const QNPAR::ArrayValue* array, std::size_t index) {
  return HeldBy(ArrayGetParamsEntry(array, index));
}

QNPAR::Params* ParamsGetParamsRef(QNPAR::Params* params, const char16_t* name) {
  // Takes over the caller's reference to params, released even when the name is missing. The
  // child's reference is taken before that release, so the child outlives a parent freed here.
  const uvo::iface_ptr_t<QNPAR::Params> given = uvo::adopt_iface(params);
  return uvo::iface_ptr_t<QNPAR::Params>(ParamsGetParamsValue(params, name)).detach();
}

QNPAR::Params* ParamsGetByPath(const QNPAR::Params* params, std::size_t count, const char16_t* const* names) {
  if (count != 0 && names == nullptr) return nullptr;
  const QNPAR::Params* reached = params;
  // A missing step ends the walk with null; a count of 0 gives back params itself. No reference is
  // added.
  for (std::size_t i = 0; i < count && reached != nullptr; ++i) reached = ParamsGetParamsValue(reached, names[i]);
  return const_cast<QNPAR::Params*>(reached);
}

}  // namespace plugin
