#include <plugin/gui_item_accessor.h>

#include <plugin/quindleloader.h>

#include <cinttypes>
#include <cstdio>
#include <span>
#include <string>

namespace plugin {

namespace {

using com::DispatchArgument;
using com::DispatchMember;

ICGUIItem* Self(IDispatch* self) noexcept { return static_cast<ICGUIItem*>(self); }

// Each member's out value as the VARIANT the table answers with.
HRESULT AnswerLong(HRESULT called, LONG value, VARIANT* result) noexcept {
  result->vt = VT_I4;
  result->lVal = value;
  return called;
}
HRESULT AnswerBool(HRESULT called, VARIANT_BOOL value, VARIANT* result) noexcept {
  result->vt = VT_BOOL;
  result->boolVal = value;
  return called;
}
HRESULT AnswerText(HRESULT called, BSTR value, VARIANT* result) noexcept {
  if (value != nullptr) {
    result->vt = VT_BSTR;
    result->bstrVal = value;
  }
  return called;
}
HRESULT AnswerObject(HRESULT called, IDispatch* value, VARIANT* result) noexcept {
  result->vt = VT_DISPATCH;
  result->pdispVal = value;
  return called;
}

// Property gets and argument-less methods, by the type of their one out value.
template <HRESULT (STDMETHODCALLTYPE ICGUIItem::*Member)(LONG*)>
HRESULT CallLong(IDispatch* self, const VARIANT*, VARIANT* result) {
  LONG value = 0;
  const HRESULT called = (Self(self)->*Member)(&value);
  return AnswerLong(called, value, result);
}
template <HRESULT (STDMETHODCALLTYPE ICGUIItem::*Member)(VARIANT_BOOL*)>
HRESULT CallBool(IDispatch* self, const VARIANT*, VARIANT* result) {
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT called = (Self(self)->*Member)(&value);
  return AnswerBool(called, value, result);
}
template <HRESULT (STDMETHODCALLTYPE ICGUIItem::*Member)(BSTR*)>
HRESULT CallText(IDispatch* self, const VARIANT*, VARIANT* result) {
  BSTR value = nullptr;
  const HRESULT called = (Self(self)->*Member)(&value);
  return AnswerText(called, value, result);
}
template <HRESULT (STDMETHODCALLTYPE ICGUIItem::*Member)(IDispatch**)>
HRESULT CallObject(IDispatch* self, const VARIANT*, VARIANT* result) {
  IDispatch* value = nullptr;
  const HRESULT called = (Self(self)->*Member)(&value);
  return AnswerObject(called, value, result);
}

constexpr DispatchArgument kGetItemArguments[] = {
    {u"vId", VT_BSTR, false, 0, nullptr},
    {u"nTimeout", VT_I4, true, 0, nullptr},
    {u"bExact", VT_BOOL, true, VARIANT_TRUE, nullptr},
};
constexpr DispatchArgument kIndexArgument[] = {{u"vId", VT_I4, false, 0, nullptr}};
constexpr DispatchArgument kModeArgument[] = {{u"nMode", VT_I4, true, 0, nullptr}};
constexpr DispatchArgument kSelectArgument[] = {{u"bSelect", VT_BOOL, true, VARIANT_TRUE, nullptr}};
constexpr DispatchArgument kCheckArgument[] = {{u"newVal", VT_I4, true, -1, nullptr}};
constexpr DispatchArgument kIntegerArgument[] = {{u"newVal", VT_I4, false, 0, nullptr}};
constexpr DispatchArgument kStringArgument[] = {{u"newVal", VT_BSTR, false, 0, nullptr}};
constexpr DispatchArgument kCommandArguments[] = {
    {u"pCmd", VT_BSTR, false, 0, nullptr},
    {u"bSync", VT_BOOL, true, VARIANT_FALSE, nullptr},
};
constexpr DispatchArgument kExpandArgument[] = {{u"bExpand", VT_BOOL, true, VARIANT_TRUE, nullptr}};
constexpr DispatchArgument kWaitArgument[] = {{u"nParam", VT_I4, true, 0, nullptr}};
constexpr DispatchArgument kCellArgument[] = {{u"pCol", VT_DISPATCH, false, 0, nullptr}};

constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kMethod = DISPATCH_METHOD;

std::span<const DispatchArgument> None() noexcept { return {}; }

}  // namespace

const DispatchMember CGUIAccessorBase::kMembers[35] = {
    {u"X", 1, kGet, None(), &CallLong<&ICGUIItem::get_X>},
    {u"Y", 2, kGet, None(), &CallLong<&ICGUIItem::get_Y>},
    {u"Width", 3, kGet, None(), &CallLong<&ICGUIItem::get_Width>},
    {u"Height", 4, kGet, None(), &CallLong<&ICGUIItem::get_Height>},
    {u"Text", 5, kGet, None(), &CallText<&ICGUIItem::get_Text>},
    {u"Icon", 6, kGet, None(), &CallText<&ICGUIItem::get_Icon>},
    {u"ToolTip", 7, kGet, None(), &CallText<&ICGUIItem::get_ToolTip>},
    {u"Enable", 8, kGet, None(), &CallBool<&ICGUIItem::get_Enable>},
    {u"Check", 9, kGet, None(), &CallLong<&ICGUIItem::get_Check>},
    {u"Hide", 10, kGet, None(), &CallBool<&ICGUIItem::get_Hide>},
    {u"ValueInteger", 11, kGet, None(), &CallLong<&ICGUIItem::get_ValueInteger>},
    {u"Id", 12, kGet, None(), &CallText<&ICGUIItem::get_Id>},
    {u"Pos", 13, kGet, None(), &CallLong<&ICGUIItem::get_Pos>},
    {u"Type", 14, kGet, None(), &CallText<&ICGUIItem::get_Type>},
    {u"Background", 15, kGet, None(), &CallText<&ICGUIItem::get_Background>},
    {u"Selected", 16, kGet, None(), &CallBool<&ICGUIItem::get_Selected>},
    {u"Expanded", 17, kGet, None(), &CallBool<&ICGUIItem::get_Expanded>},
    {u"GetItem", 1001, kMethod, kGetItemArguments,
     [](IDispatch* self, const VARIANT* arguments, VARIANT* result) -> HRESULT {
       IDispatch* item = nullptr;
       const HRESULT called =
           Self(self)->GetItem(arguments[0].bstrVal, arguments[1].lVal, arguments[2].boolVal, &item);
       return item != nullptr || called == S_OK ? AnswerObject(called, item, result) : called;
     }},
    {u"GetItemByIdx", 1002, kMethod, kIndexArgument,
     [](IDispatch* self, const VARIANT* arguments, VARIANT* result) -> HRESULT {
       IDispatch* item = nullptr;
       const HRESULT called = Self(self)->GetItemByIdx(arguments[0].lVal, &item);
       return AnswerObject(called, item, result);
     }},
    {u"GetCount", 1003, kMethod, None(), &CallLong<&ICGUIItem::GetCount>},
    {u"Click", 1004, kMethod, kModeArgument,
     [](IDispatch* self, const VARIANT* arguments, VARIANT*) -> HRESULT { return Self(self)->Click(arguments[0].lVal); }},
    {u"Select", 1005, kMethod, kSelectArgument,
     [](IDispatch* self, const VARIANT* arguments, VARIANT*) -> HRESULT {
       return Self(self)->Select(arguments[0].boolVal);
     }},
    {u"SetCheck", 1006, kMethod, kCheckArgument,
     [](IDispatch* self, const VARIANT* arguments, VARIANT*) -> HRESULT {
       return Self(self)->SetCheck(arguments[0].lVal);
     }},
    {u"SetValueInteger", 1007, kMethod, kIntegerArgument,
     [](IDispatch* self, const VARIANT* arguments, VARIANT*) -> HRESULT {
       return Self(self)->SetValueInteger(arguments[0].lVal);
     }},
    {u"SetValueString", 1008, kMethod, kStringArgument,
     [](IDispatch* self, const VARIANT* arguments, VARIANT*) -> HRESULT {
       return Self(self)->SetValueString(arguments[0].bstrVal);
     }},
    {u"GetParent", 1009, kMethod, None(), &CallObject<&ICGUIItem::GetParent>},
    {u"DoCommand", 1010, kMethod, kCommandArguments,
     [](IDispatch* self, const VARIANT* arguments, VARIANT* result) -> HRESULT {
       return Self(self)->DoCommand(arguments[0].bstrVal, arguments[1].boolVal, result);
     }},
    {u"Expand", 1011, kMethod, kExpandArgument,
     [](IDispatch* self, const VARIANT* arguments, VARIANT*) -> HRESULT {
       return Self(self)->Expand(arguments[0].boolVal);
     }},
    {u"Dump", 1012, kMethod, None(), &CallText<&ICGUIItem::Dump>},
    {u"WaitForEnd", 1013, kMethod, kWaitArgument,
     [](IDispatch* self, const VARIANT* arguments, VARIANT*) -> HRESULT {
       return Self(self)->WaitForEnd(arguments[0].lVal);
     }},
    {u"Clone", 1014, kMethod, None(), &CallObject<&ICGUIItem::Clone>},
    {u"Next", 50, kMethod, None(), &CallBool<&ICGUIItem::Next>},
    {u"Children", 51, kGet, None(), &CallObject<&ICGUIItem::get_Children>},
    {u"HasChildren", 52, kGet, None(), &CallBool<&ICGUIItem::get_HasChildren>},
    {u"Cell", 53, kMethod, kCellArgument,
     [](IDispatch* self, const VARIANT* arguments, VARIANT* result) -> HRESULT {
       // A client's object that is no accessor comes in as null, which Cell refuses.
       ICGUIItem* column = nullptr;
       if (IDispatch* given = arguments[0].pdispVal; given != nullptr) {
         static_cast<void>(given->QueryInterface(IID_ICGUIItem, reinterpret_cast<void**>(&column)));
       }
       ICGUIItem* cell = nullptr;
       const HRESULT called = Self(self)->Cell(column, &cell);
       if (column != nullptr) column->Release();
       return AnswerObject(called, cell, result);
     }},
};

static_assert(std::size(CGUIAccessorBase::kMembers) == 35);

CGUIAccessorBase::~CGUIAccessorBase() = default;

HRESULT CGUIAccessorBase::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, IID_ICGUIItem)) {
    *object = static_cast<ICGUIItem*>(this);
  } else if (IsEqualGUID(riid, IID_IGUIItemType)) {
    *object = static_cast<IGUIItemType*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CGUIAccessorBase::AddRef() { return InternalAddRef(); }

ULONG CGUIAccessorBase::Release() {
  const ULONG left = InternalRelease();
  if (left == 0) delete this;
  return left;
}

HRESULT CGUIAccessorBase::GetItemType(LONG* pType) {
  if (pType == nullptr) return E_POINTER;
  *pType = kind_;
  return S_OK;
}

// Every member a kind does not stand for.
HRESULT CGUIAccessorBase::get_X(LONG*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Y(LONG*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Width(LONG*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Height(LONG*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Text(BSTR*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Icon(BSTR*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_ToolTip(BSTR*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Enable(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Check(LONG*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Hide(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_ValueInteger(LONG*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Id(BSTR*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Pos(LONG*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Type(BSTR*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Background(BSTR*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Selected(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Expanded(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::GetItem(BSTR, LONG, VARIANT_BOOL, IDispatch**) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::GetItemByIdx(LONG, IDispatch**) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::GetCount(LONG*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::Click(LONG) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::Select(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::SetCheck(LONG) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::SetValueInteger(LONG) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::SetValueString(BSTR) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::GetParent(IDispatch**) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::DoCommand(BSTR, VARIANT_BOOL, VARIANT*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::Expand(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::Dump(BSTR*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::WaitForEnd(LONG) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::Clone(IDispatch**) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::Next(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_Children(IDispatch**) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::get_HasChildren(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CGUIAccessorBase::Cell(ICGUIItem*, ICGUIItem**) { return E_NOTIMPL; }

void CGUIAccessorBase::HandOut(CGUIAccessorBase* made, IDispatch** out) noexcept {
  if (made == nullptr) return;
  if (out == nullptr) {
    made->Release();
    return;
  }
  *out = static_cast<ICGUIItem*>(made);
}

HRESULT CGUIAccessorBase::DumpWith(std::string_view tail, BSTR* out) const {
  std::u16string text = u"pRoot: 0x";
  const auto append = [&text](std::string_view narrow) { text.append(narrow.begin(), narrow.end()); };
  append(PointerText(pRoot));
  append(", pItem: 0x");
  append(PointerText(pItem));
  append(", Id: \"");
  text.append(strId.Text() != nullptr ? strId.Text() : u"", strId.Length());
  append("\"");
  append(tail);
  return GiveText(text.data(), text.size(), out);
}

std::string PointerText(const void* pointer) {
  char digits[2 * sizeof(void*) + 1] = {};
  std::snprintf(digits, sizeof digits, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                reinterpret_cast<std::uintptr_t>(pointer));
  return digits;
}

HRESULT GiveText(const char16_t* text, std::size_t length, BSTR* out) noexcept {
  if (out == nullptr) return S_OK;
  *out = SysAllocStringLen(text != nullptr ? text : u"", static_cast<UINT>(text != nullptr ? length : 0));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool GuiItemKindOf(IUnknown* accessor, LONG& kind) noexcept {
  if (accessor == nullptr) return false;
  IGUIItemType* type = nullptr;
  if (FAILED(accessor->QueryInterface(IID_IGUIItemType, reinterpret_cast<void**>(&type))) || type == nullptr) {
    return false;
  }
  const bool known = SUCCEEDED(type->GetItemType(&kind));
  type->Release();
  return known;
}

bool GuiAutomationStopping() noexcept { return TheQuindleLoader().MessageLoopStopping(); }

}  // namespace plugin
