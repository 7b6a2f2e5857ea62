// IDispatch over a table of members, which stands for the type library of the module's dual
// interfaces: names and dispatch ids, arguments with their types and the defaults of optional
// ones, and the function each member runs.
#pragma once

#include <pal/windows.h>

#include <span>

namespace plugin::com {

struct DispatchArgument {
  const char16_t* name;
  VARTYPE type;  // VT_BSTR, VT_I4, VT_BOOL, VT_DISPATCH or VT_VARIANT
  bool optional;
  LONG defaultNumber;            // an optional number's or flag's default
  const char16_t* defaultText;   // an optional text's default (null: an empty text)
};

// Runs a member on `self` with its arguments in declared order, each of its declared type (texts
// and interfaces borrowed for the call), and writes its result, if any, into `result` (empty on
// entry).
using DispatchCall = HRESULT (*)(IDispatch* self, const VARIANT* arguments, VARIANT* result);

struct DispatchMember {
  const char16_t* name;
  DISPID id;
  WORD kinds;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, ...
  std::span<const DispatchArgument> arguments;
  DispatchCall call;
};

// The member's id for names[0] and the argument positions for the names after it, compared
// without regard to ASCII case; DISP_E_UNKNOWNNAME (with DISPID_UNKNOWN in place) when any is
// unknown.
HRESULT GetIDsOfNamesFromTable(std::span<const DispatchMember> members, LPOLESTR* names, UINT count, DISPID* ids);

// Runs the member with that id as the kinds of call allow, the arguments taken from the back of
// `params` (the last first) and converted to the declared types: DISP_E_MEMBERNOTFOUND,
// DISP_E_UNKNOWNINTERFACE (riid not null), DISP_E_NONAMEDARGS, DISP_E_BADPARAMCOUNT,
// DISP_E_PARAMNOTOPTIONAL, DISP_E_TYPEMISMATCH and DISP_E_OVERFLOW (with the argument's index in
// `params` in *argError); otherwise the member's own result. A result nobody asked for is cleared.
HRESULT InvokeFromTable(std::span<const DispatchMember> members, IDispatch* self, DISPID id, REFIID riid, WORD kinds,
                        DISPPARAMS* params, VARIANT* result, UINT* argError);

// IDispatch over Derived::kMembers for a class whose dual interface is Interface. There is one
// type description (the table); type information objects are not handed out.
template <class Interface, class Derived>
class DispatchImpl : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return GetIDsOfNamesFromTable(Derived::kMembers, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD kinds, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT* argError) override {
    return InvokeFromTable(Derived::kMembers, this, id, riid, kinds, params, result, argError);
  }

 protected:
  ~DispatchImpl() = default;
};

}  // namespace plugin::com
