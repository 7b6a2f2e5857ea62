#include <product/common/params_access.h>

namespace plugin {
namespace {

// The value of an existing name when it has the type, with a reference for the caller.
template <class T>
T* Entry(const QNPAR::Params* params, const char16_t* name, QNPAR::Value::Types type) {
  if (params == nullptr || name == nullptr) return nullptr;
  try {
    if (!params->DoesExist(name)) return nullptr;
    QNPAR::Value* value = nullptr;
    if (!params->GetValueNoThrow(name, &value) || value == nullptr) return nullptr;
    if (value->GetType() != type) {
      value->Release();
      return nullptr;
    }
    return static_cast<T*>(value);
  } catch (QNERR::Error* error) {
    if (error != nullptr) error->Release();
    return nullptr;
  }
}

// What a value holds, the caller's reference to the value given back.
template <class V>
auto HeldBy(V* value) -> decltype(value->GetValue()) {
  if (value == nullptr) return nullptr;
  auto* const held = value->GetValue();
  value->Release();
  return held;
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
    QNPAR::Value* value = nullptr;
    array->GetAt(index, &value);
    if (value == nullptr) return nullptr;
    if (value->GetType() != QNPAR::Value::PARAMS_T) {
      value->Release();
      return nullptr;
    }
    return static_cast<QNPAR::ParamsValue*>(value);
  } catch (QNERR::Error* error) {
    if (error != nullptr) error->Release();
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
  QNPAR::Params* const held = ParamsGetParamsValue(params, name);
  if (held != nullptr) held->AddRef();
  if (params != nullptr) params->Release();
  return held;
}

QNPAR::Params* ParamsGetByPath(const QNPAR::Params* params, std::size_t count, const char16_t* const* names) {
  if (count != 0 && names == nullptr) return nullptr;
  const QNPAR::Params* reached = params;
  for (std::size_t i = 0; i < count && reached != nullptr; ++i) reached = ParamsGetParamsValue(reached, names[i]);
  return const_cast<QNPAR::Params*>(reached);
}

}  // namespace plugin
