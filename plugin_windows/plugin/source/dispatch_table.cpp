/*
 * Serves automation calls from tables of members: one function turns names into ids, the other
 * finds a member by id and calls it. The caller's arguments are dereferenced, converted to the
 * declared types or replaced by defaults, and laid out in declared order before the member's
 * function gets them. Converted values are shallow copies, so texts and interfaces still belong to
 * the caller, while default texts made for a call are freed when it ends.
 */
#include <plugin/dispatch_table.h>

#include <tgbgui/modal_runs.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace plugin::com {

namespace {

// Member and argument names compare as automation clients expect: without regard to ASCII case.
bool SameName(const char16_t* a, const char16_t* b) noexcept {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  for (;; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
    // Both characters matched above, so the end of one name is the end of the other too; a name
    // that is only a prefix fails the comparison instead.
    if (*a == u'\0') return true;
  }
}

bool IsMissing(const VARIANT& given) noexcept { return given.vt == VT_ERROR && given.scode == DISP_E_PARAMNOTFOUND; }

// The value behind a reference the caller passed; false for a reference of a kind not read here.
bool Dereference(const VARIANT& given, VARIANT& value) noexcept {
  value = given;
  if ((given.vt & VT_BYREF) == 0) return true;
  if (given.byref == nullptr) return false;
  switch (given.vt & ~VT_BYREF) {
    case VT_VARIANT:
      value = *given.pvarVal;
      // One level of reference is followed. A variant that is itself a reference is refused, so on
      // success value carries no VT_BYREF.
      return (value.vt & VT_BYREF) == 0;
    case VT_I2:
      value.iVal = *static_cast<const SHORT*>(given.byref);
      break;
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
      // These four kinds are all 32 bits wide and share the union's bytes, so one read serves
      // them; the type set below keeps signed and unsigned apart.
      value.lVal = *static_cast<const LONG*>(given.byref);
      break;
    case VT_BOOL:
      value.boolVal = *static_cast<const VARIANT_BOOL*>(given.byref);
      break;
    case VT_BSTR:
      value.bstrVal = *static_cast<const BSTR*>(given.byref);
      break;
    case VT_DISPATCH:
      value.pdispVal = *static_cast<IDispatch* const*>(given.byref);
      break;
    default:
      return false;
  }
  value.vt = static_cast<VARTYPE>(given.vt & ~VT_BYREF);
  return true;
}

// A number the argument holds, for numeric and flag arguments.
HRESULT NumberOf(const VARIANT& value, LONG& number) noexcept {
  switch (value.vt) {
    case VT_I2:
      number = value.iVal;
      return S_OK;
    case VT_I4:
    case VT_INT:
      number = value.lVal;
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      // LONG ends at 2147483647, so an unsigned 2147483648 is reported as an overflow instead of
      // turning negative.
      if (value.ulVal > static_cast<ULONG>(std::numeric_limits<LONG>::max())) return DISP_E_OVERFLOW;
      number = static_cast<LONG>(value.ulVal);
      return S_OK;
    case VT_BOOL:
      // VARIANT_TRUE is -1, so True given for a VT_I4 argument arrives as -1, not 1.
      number = value.boolVal;
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT Convert(const VARIANT& given, VARTYPE type, VARIANT& out) noexcept {
  VARIANT value;
  if (!Dereference(given, value)) return DISP_E_TYPEMISMATCH;
  switch (type) {
    case VT_VARIANT:
      out = value;
      return S_OK;
    case VT_BSTR:
    case VT_DISPATCH:
      // Texts and objects are not coerced: a number given for a VT_BSTR argument is a type
      // mismatch.
      if (value.vt != type) return DISP_E_TYPEMISMATCH;
      out = value;
      return S_OK;
    case VT_I4: {
      LONG number = 0;
      if (const HRESULT read = NumberOf(value, number); FAILED(read)) return read;
      out.vt = VT_I4;
      out.lVal = number;
      return S_OK;
    }
    case VT_BOOL: {
      LONG number = 0;
      if (const HRESULT read = NumberOf(value, number); FAILED(read)) return read;
      out.vt = VT_BOOL;
      // Any nonzero number becomes VARIANT_TRUE, so 5 and -1 reach the member as the same value.
      out.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

// The default of an optional argument; texts are made for the call and freed after it.
HRESULT DefaultOf(const DispatchArgument& argument, VARIANT& out, std::vector<BSTR>& made) {
  out.vt = argument.type;
  switch (argument.type) {
    case VT_BSTR:
      // The room is made before the text is allocated: push_back then can't throw and leave the
      // new text without an owner.
      made.reserve(made.size() + 1);
      out.bstrVal = SysAllocString(argument.defaultText != nullptr ? argument.defaultText : u"");
      if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
      made.push_back(out.bstrVal);
      return S_OK;
    case VT_I4:
      out.lVal = argument.defaultNumber;
      return S_OK;
    case VT_BOOL:
      out.boolVal = argument.defaultNumber != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case VT_DISPATCH:
      out.pdispVal = nullptr;
      return S_OK;
    case VT_VARIANT:
      // The same mark IsMissing looks for, so a member taking a VARIANT can tell an omitted
      // argument from an empty one.
      out.vt = VT_ERROR;
      out.scode = DISP_E_PARAMNOTFOUND;
      return S_OK;
    default:
      return DISP_E_BADVARTYPE;
  }
}

struct MadeTexts {
  // Runs on each way out of InvokeMember, early returns and exceptions included. Only default
  // texts are listed here; freeing a caller's text would free it twice.
  ~MadeTexts() {
    for (BSTR text : texts) SysFreeString(text);
  }
  std::vector<BSTR> texts;
};

HRESULT InvokeMember(const DispatchMember& member, IDispatch* self, const DISPPARAMS& params, VARIANT* result,
                     UINT* argError) {
  const std::size_t declared = member.arguments.size();
  if (params.cArgs > declared) return DISP_E_BADPARAMCOUNT;
  std::vector<VARIANT> arguments(declared);
  MadeTexts made;
  for (std::size_t position = 0; position < declared; ++position) {
    const DispatchArgument& argument = member.arguments[position];
    VARIANT& out = arguments[position];
    VariantInit(&out);
    // Automation passes arguments last to first: with three given, position 0 is at index 2. Past
    // the given ones the subtraction wraps, but index is then not used.
    const UINT index = params.cArgs - 1 - static_cast<UINT>(position);
    const VARIANT* given = position < params.cArgs ? &params.rgvarg[index] : nullptr;
    HRESULT converted = S_OK;
    if (given == nullptr || IsMissing(*given)) {
      if (!argument.optional) {
        if (given == nullptr) return DISP_E_BADPARAMCOUNT;
        converted = DISP_E_PARAMNOTOPTIONAL;
      } else {
        converted = DefaultOf(argument, out, made.texts);
        if (FAILED(converted)) return converted;
      }
    } else {
      converted = Convert(*given, argument.type, out);
    }
    if (FAILED(converted)) {
      // The index reported is the one in rgvarg, counted from the last argument, as callers of
      // Invoke expect.
      if (argError != nullptr) *argError = index;
      return converted;
    }
  }
  VARIANT answer;
  VariantInit(&answer);
  const HRESULT called = member.call(self, arguments.data(), &answer);
  // The answer passes to the caller with whatever it owns, even when the call failed; if nobody
  // wants it, it is cleared here so that its text or object isn't leaked.
  if (result != nullptr) {
    *result = answer;
  } else {
    VariantClear(&answer);
  }
  return called;
}

}  // namespace

HRESULT GetIDsOfNamesFromTable(std::span<const DispatchMember> members, LPOLESTR* names, UINT count, DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  // Everything starts as unknown, so a name that isn't found needs no further step and no id is
  // left unset.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const DispatchMember* found = nullptr;
  for (const DispatchMember& member : members) {
    if (names[0] != nullptr && SameName(member.name, names[0])) {
      found = &member;
      break;
    }
  }
  if (found == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = found->id;
  HRESULT answer = S_OK;
  for (UINT i = 1; i < count; ++i) {
    for (std::size_t position = 0; position < found->arguments.size(); ++position) {
      if (names[i] != nullptr && SameName(found->arguments[position].name, names[i])) {
        ids[i] = static_cast<DISPID>(position);
        break;
      }
    }
    // One unknown argument name fails the answer, but the loop goes on and the other names still
    // get their positions as ids.
    if (ids[i] == DISPID_UNKNOWN) answer = DISP_E_UNKNOWNNAME;
  }
  return answer;
}

HRESULT InvokeFromTable(std::span<const DispatchMember> members, IDispatch* self, DISPID id, REFIID riid, WORD kinds,
                        DISPPARAMS* params, VARIANT* result, UINT* argError) {
  if (!IsEqualGUID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const DispatchMember* found = nullptr;
  for (const DispatchMember& member : members) {
    if (member.id == id) {
      found = &member;
      break;
    }
  }
  // One shared bit is enough: a caller asking for method or property get at once reaches a member
  // that is only one of them.
  if (found == nullptr || (found->kinds & kinds) == 0) return DISP_E_MEMBERNOTFOUND;
  if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr)) return E_INVALIDARG;
  // Named arguments would stand first in rgvarg and upset the reversed indexing in InvokeMember,
  // which counts positional ones alone.
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  // A member may open a modal run, in which the console acts: it may release this object (its
  // last reference, say) or deinitialise the plug-in. The object stays until the member returns,
  // the GUI's code until the console's outermost call is over.
  const tgbgui::ConsoleBoundary entry;
  // Declared after entry and so destroyed before it: a last release of the object still happens
  // inside the console boundary.
  const uvo::iface_ptr_t<IDispatch> held(self);
  try {
    return InvokeMember(*found, self, *params, result, argError);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace plugin::com
