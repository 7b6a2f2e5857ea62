/*
 * Makes COM automation objects from a ProgID and calls their members late bound, through
 * IDispatch. InvokeMember looks the name up, turns the arguments into variants, makes the call and
 * leaves the HRESULT, value and error text in an AutomationAnswer. An object returned that way
 * belongs to the answer until TakeObject moves it out.
 */
#include "automation_client.h"

#include "text.h"

#include <component/uvo/rtl/iface_ptr.h>

namespace console {

HRESULT CreateAutomationObject(const char16_t* progId, IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  CLSID clsid{};
  HRESULT result = CLSIDFromProgID(progId, &clsid);
  if (FAILED(result)) return result;
  uvo::iface_ptr_t<IClassFactory> factory;
  // Only a server in a process of its own is asked for; a class registered just as an in-process
  // DLL fails here.
  result = CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, factory.put_void());
  if (FAILED(result)) return result;
  if (factory == nullptr) return E_UNEXPECTED;
  result = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(object));
  factory.reset();
  // Success without an object becomes an error, so a caller can take success to mean a usable
  // pointer.
  if (SUCCEEDED(result) && *object == nullptr) result = E_UNEXPECTED;
  return result;
}

IDispatch* AutomationAnswer::TakeObject() noexcept {
  if (value.vt != VT_DISPATCH || value.pdispVal == nullptr) return nullptr;
  IDispatch* const object = value.pdispVal;
  // The answer's reference moves to the caller.
  value.pdispVal = nullptr;
  // With the type emptied, the destructor's VariantClear releases nothing and a second TakeObject
  // returns null.
  value.vt = VT_EMPTY;
  return object;
}

void InvokeMember(IDispatch* object, const std::u16string& member, const std::vector<AutomationArgument>& arguments,
                  AutomationAnswer& answer) {
  VariantClear(&answer.value);
  std::u16string name = member;
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  answer.result = object->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id);
  if (FAILED(answer.result)) return;

  // DISPPARAMS holds the last argument first.
  std::vector<VARIANT> values(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const AutomationArgument& argument = arguments[i];
    // With three arguments, the first (i = 0) lands in values[2] and the last in values[0].
    VARIANT& value = values[arguments.size() - 1 - i];
    VariantInit(&value);
    switch (argument.kind) {
      case AutomationArgument::Kind::Number:
        value.vt = VT_I4;
        value.lVal = argument.number;
        break;
      case AutomationArgument::Kind::Flag:
        value.vt = VT_BOOL;
        value.boolVal = argument.flag ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case AutomationArgument::Kind::Text:
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocStringLen(argument.text.data(), static_cast<UINT>(argument.text.size()));
        // The loop goes on after a failed allocation, so that every variant is initialized for the
        // cleanup; the recorded error then skips Invoke.
        if (value.bstrVal == nullptr) answer.result = E_OUTOFMEMORY;
        break;
      case AutomationArgument::Kind::Object:
        // Lent for the call: the script keeps its reference, so the variant is emptied unread below.
        value.vt = VT_DISPATCH;
        value.pdispVal = argument.object;
        break;
    }
  }
  if (SUCCEEDED(answer.result)) {
    DISPPARAMS params{values.data(), nullptr, static_cast<UINT>(values.size()), 0};
    static_cast<void>(SetErrorInfo(0, nullptr));
    answer.result = object->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                                   &answer.value, nullptr, nullptr);
    uvo::iface_ptr_t<IErrorInfo> left;
    BSTR description = nullptr;
    if (GetErrorInfo(0, left.put()) == S_OK && left != nullptr && SUCCEEDED(left->GetDescription(&description))) {
      const std::u16string text(description, SysStringLen(description));
      SysFreeString(description);
      answer.errorInfo = Utf8(text);
    }
  }
  for (VARIANT& value : values) {
    // VariantClear frees the text copies, but on VT_DISPATCH it would release a reference this
    // function never added.
    if (value.vt == VT_DISPATCH) value.vt = VT_EMPTY;
    VariantClear(&value);
  }
}

}  // namespace console
