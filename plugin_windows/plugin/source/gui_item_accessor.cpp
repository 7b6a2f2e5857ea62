#include <plugin/gui_item_accessor.h>

#include <plugin/gui_week_plan_accessor.h>
#include <plugin/quindleloader.h>

#include <tgbgui/node_value.h>

#include <pal/system_time.h>
#include <pal/thread.h>

#include <algorithm>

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
       uvo::iface_ptr_t<ICGUIItem> column;
       if (IDispatch* given = arguments[0].pdispVal; given != nullptr) {
         static_cast<void>(given->QueryInterface(IID_ICGUIItem, column.put_void()));
       }
       ICGUIItem* cell = nullptr;
       const HRESULT called = Self(self)->Cell(column.get(), &cell);
       column.reset();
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
  uvo::iface_ptr_t<CGUIAccessorBase> held = uvo::adopt_iface(made);
  if (held == nullptr || out == nullptr) return;
  *out = static_cast<ICGUIItem*>(held.detach());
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
  uvo::iface_ptr_t<IGUIItemType> type;
  const HRESULT asked = accessor->QueryInterface(IID_IGUIItemType, type.put_void());
  if (FAILED(asked) || type == nullptr) return false;
  return SUCCEEDED(type->GetItemType(&kind));
}

bool GuiAutomationStopping() noexcept { return TheQuindleLoader().MessageLoopStopping(); }

// ------------------------------------------------------------------------------ item accessor

namespace {

constexpr tDWORD kStateSelected = 0x1;
constexpr tDWORD kStateHidden = 0x8;
constexpr tDWORD kStateDisabled = 0x80;
// A window object with either bit runs the item's command in place of a click.
constexpr tDWORD kWindowCommandFlags = 0x28000;
// GetItem retries a missing path at most this long, every kFindRetryMs.
constexpr LONG kFindLimitMs = 120000;
constexpr DWORD kFindRetryMs = 50;

}  // namespace

cGuiControllerEvent& EventOf(void* data) noexcept {
  return *static_cast<cGuiControllerEvent*>(static_cast<cSerializable*>(data));
}

VARIANT_BOOL Flag(bool on) noexcept { return on ? VARIANT_TRUE : VARIANT_FALSE; }

void GiveGuiText(CRootItem* root, const std::string& text, cGuiControllerEvent& event) {
  std::u16string wide;
  root->GuiTextToWide(text.c_str(), wide);
  static_cast<void>(event.strText.Assign(wide.c_str(), quindle::kCodePageUtf16));
}

std::string GuiTextOf(CRootItem* root, const cGuiControllerEvent& event) {
  std::string narrow;
  root->WideToGuiText(event.strText.Text(), narrow);
  return narrow;
}

namespace {

bool Disabled(const CItemBase& item) noexcept { return (item.m_nState & kStateDisabled) != 0; }

// The actions, on the root's thread with (root, the accessor's item, the event).

void RectAction(CRootItem*, CItemBase* item, void* data) {
  auto* rect = reinterpret_cast<CItemRect*>(EventOf(data).nParam1);
  if (item != nullptr && rect != nullptr) item->GetRect(rect, nullptr);
}

void TextAction(CRootItem* root, CItemBase* item, void* data) {
  if (item == nullptr) return;
  std::string text;
  item->GetText(text);
  GiveGuiText(root, text, EventOf(data));
}

void ImageAction(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  if (item == nullptr) return;
  const bool background = event.nParam1 == 1;
  GuiImageText(*root, item->GetImage(background ? 1 : 0), background, event.strText);
}

void IdAction(CRootItem* root, CItemBase* item, void* data) {
  if (item != nullptr) GiveGuiText(root, item->m_strItemId, EventOf(data));
}

void TypeAction(CRootItem* root, CItemBase* item, void* data) {
  if (item != nullptr) GiveGuiText(root, item->m_strItemType, EventOf(data));
}

void CheckAction(CRootItem*, CItemBase* item, void* data) {
  if (item != nullptr) EventOf(data).nResult = item->GetCheck();
}

void PositionAction(CRootItem*, CItemBase* item, void* data) {
  if (item != nullptr) EventOf(data).nResult = item->GetPosition();
}

void ChildCountAction(CRootItem*, CItemBase* item, void* data) {
  if (item != nullptr) EventOf(data).nResult = item->GetChildCount();
}

// The value's low 32 bits: a text is parsed as a number, an integer taken, anything else 0.
void ValueIntegerAction(CRootItem*, CItemBase* item, void* data) {
  if (item == nullptr) return;
  cNodeValue value;
  item->GetValue(value);
  const tDWORD kind = value.GetKind();
  const std::int64_t number = kind == cNodeValue::kText || kind == cNodeValue::kInteger ? value.ToInt64() : 0;
  EventOf(data).nParam1 = static_cast<std::uint32_t>(number);
}

// Items handed back hold a lock for the accessor that the member drops once it made its own.
void Hand(CItemBase* found, cGuiControllerEvent& event) {
  if (found == nullptr) return;
  found->Lock();
  event.nResult = reinterpret_cast<std::uintptr_t>(found);
}

void ChildAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  if (item != nullptr) Hand(item->GetChild(static_cast<tDWORD>(event.nParam1)), event);
}

void ParentAction(CRootItem*, CItemBase* item, void* data) {
  if (item != nullptr) Hand(item->GetParent(), EventOf(data));
}

void FindAction(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  if (item == nullptr) return;
  if (event.strText.IsEmpty()) {
    Hand(item, event);
    return;
  }
  const std::string path = GuiTextOf(root, event);
  Hand(item->FindByPath(path.c_str(), 0, event.nParam1 != 0), event);
}

// A disabled item's edit or click goes on to the base GUI, which refuses it and says why.
void ClickAction(CRootItem*, CItemBase* item, void* data) {
  if (item == nullptr) return;
  const auto mode = static_cast<LONG>(EventOf(data).nParam1);
  CItemBase* menu = item;
  while (menu != nullptr && menu->m_strItemType != "menu") menu = menu->GetParent();
  if (menu == nullptr) {
    if (CItemBase* serving = item->Lookup(nullptr, "menu", 0)) {
      serving->ActivateMenu(nullptr);
      return;
    }
  }
  if (mode == 0) {
    if (menu != nullptr) {
      menu->ActivateMenu(item);
      return;
    }
    CItemWindow* const window = item->GetWindow(0, 0);
    if (window == nullptr) return;
    if ((window->m_nFlags & kWindowCommandFlags) != 0) {
      item->RunCommand(0, 1, 0);
      return;
    }
    CItemRect rect;
    item->GetRect(&rect, window);
    const POINT centre = RectCentre(RECT{rect.left, rect.top, rect.right, rect.bottom});
    SimulateMouseClick(static_cast<HWND>(window->m_hWnd), centre.x, centre.y, false, true);
  } else if (mode == 1 && menu == nullptr) {
    CItemWindow* const window = item->GetWindow(0, 0);
    if (window == nullptr) return;
    CItemRect rect;
    item->GetRect(&rect, item->m_pOwner);
    const POINT centre = RectCentre(RECT{rect.left, rect.top, rect.right, rect.bottom});
    SimulateMouseClick(static_cast<HWND>(window->m_hWnd), centre.x, centre.y, true, true);
  }
}

void SelectAction(CRootItem*, CItemBase* item, void*) {
  if (item != nullptr && !Disabled(*item)) item->Select();
}

// 1 while the item lies in the root's tree: a page's release takes its items out of it.
void AttachedAction(CRootItem* root, CItemBase* item, void* data) {
  CItemBase* top = item;
  while (top != nullptr && top->GetParent() != nullptr) top = top->GetParent();
  EventOf(data).nResult = top != nullptr && top == root ? 1 : 0;
}

// An edit answers S_OK whatever became of it; one that can reach no item leaves the thread's error
// object saying why, for a caller that asks.
void NoteLostEdit(CGUIItemId& id) {
  const char16_t* why = nullptr;
  if (id.pRoot == nullptr) {
    why = u"the accessor has no GUI any more: the plug-in was unloaded";
  } else if (id.SendAction(&AttachedAction) == 0) {
    why = u"its item is no longer on a page: the page was released";
  }
  if (why == nullptr) return;
  // The unload took the id text too.
  std::u16string text = u"an edit";
  if (id.strId.Length() != 0) {
    text = u"edit of \"";
    text.append(id.strId.Text(), id.strId.Length());
    text += u"\"";
  }
  text += u" went nowhere: ";
  text += why;
  uvo::iface_ptr_t<ICreateErrorInfo> made;
  if (FAILED(CreateErrorInfo(made.put())) || made == nullptr) return;
  if (FAILED(made->SetDescription(text.data()))) return;
  uvo::iface_ptr_t<IErrorInfo> info;
  const HRESULT asked = made->QueryInterface(IID_IErrorInfo, info.put_void());
  if (SUCCEEDED(asked) && info != nullptr) static_cast<void>(SetErrorInfo(0, info.get()));
}

void SetIntegerAction(CRootItem*, CItemBase* item, void* data) {
  if (item == nullptr) return;
  item->SetValueInt(static_cast<LONG>(EventOf(data).nParam1), 0, 1);
}

void SetStringAction(CRootItem*, CItemBase* item, void* data) {
  if (item == nullptr) return;
  const cNodeValue value(EventOf(data).strText.Text());
  item->SetValue(value);
  item->OnValueChanged();
}

void CommandAction(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  const std::string command = GuiTextOf(root, event);
  if (!root->IsCommand(command.c_str())) return;
  const tDWORD answer = root->ExecuteCommand(command.c_str(), -2, 0, "", item,
                                             reinterpret_cast<cNodeValue*>(event.nResult), 1, 0);
  root->AfterCommand(item, answer);
}

// A new item accessor over an item an action handed back, whose lock it then drops.
HRESULT AccessorOverFound(CRootItem* root, CItemBase* found, const void* id, tCODEPAGE codePage, IDispatch** out) {
  const HRESULT made = CComGUIItem::Create(root, found, id, codePage, out);
  found->Unlock();
  return made;
}

}  // namespace

void GuiImageText(CRootItem& root, const CItemImage* image, bool background, cWString& out) {
  out.Clear();
  if (image == nullptr || image->id == 0) return;
  std::string text;
  if (background) {
    root.GetBackgroundName(image->id, text);
  } else {
    root.GetIconName(image->id, text);
  }
  if (image->numbers != nullptr) {
    for (int i = 0; i < 6; ++i) {
      text += ',';
      text += std::to_string(image->numbers[i]);
    }
  }
  static_cast<void>(out.Assign(text.c_str(), quindle::kCodePageNarrow));
}

HRESULT CComGUIItem::Create(CRootItem* root, CItemBase* item, const void* id, tCODEPAGE codePage, IDispatch** out) {
  CComGUIItem* made = nullptr;
  const HRESULT result = Make(made);
  if (FAILED(result)) return result;
  made->Init(root, item, id, codePage);
  HandOut(made, out);
  return S_OK;
}

bool CComGUIItem::IsOfType(const char* type) const noexcept {
  return pItem != nullptr && pItem->m_strItemType == type;
}

CItemRect CComGUIItem::Rect() {
  CItemRect rect;
  SendAction(&RectAction, reinterpret_cast<std::uintptr_t>(&rect));
  return rect;
}

HRESULT CComGUIItem::TextOf(ornwick::ControllerAction action, std::uintptr_t p1, BSTR* out) {
  cGuiControllerEvent event(action);
  event.nParam1 = p1;
  Send(event);
  return GiveText(event.strText.Text(), event.strText.Length(), out);
}

HRESULT CComGUIItem::get_X(LONG* pVal) {
  if (pVal != nullptr) *pVal = Rect().left;
  return S_OK;
}

HRESULT CComGUIItem::get_Y(LONG* pVal) {
  if (pVal != nullptr) *pVal = Rect().top;
  return S_OK;
}

HRESULT CComGUIItem::get_Width(LONG* pVal) {
  const CItemRect rect = Rect();
  if (pVal != nullptr) *pVal = rect.right - rect.left;
  return S_OK;
}

HRESULT CComGUIItem::get_Height(LONG* pVal) {
  const CItemRect rect = Rect();
  if (pVal != nullptr) *pVal = rect.bottom - rect.top;
  return S_OK;
}

HRESULT CComGUIItem::get_Text(BSTR* pVal) { return TextOf(&TextAction, 0, pVal); }
HRESULT CComGUIItem::get_Icon(BSTR* pVal) { return TextOf(&ImageAction, 0, pVal); }
HRESULT CComGUIItem::get_Background(BSTR* pVal) { return TextOf(&ImageAction, 1, pVal); }
HRESULT CComGUIItem::get_ToolTip(BSTR* pVal) { return GiveText(u"", 0, pVal); }
HRESULT CComGUIItem::get_Id(BSTR* pVal) { return TextOf(&IdAction, 0, pVal); }
HRESULT CComGUIItem::get_Type(BSTR* pVal) { return TextOf(&TypeAction, 0, pVal); }

// The three flags are read here, on the automation thread.
HRESULT CComGUIItem::get_Enable(VARIANT_BOOL* pVal) {
  if (pVal != nullptr) *pVal = Flag(pItem == nullptr || !Disabled(*pItem));
  return S_OK;
}

HRESULT CComGUIItem::get_Hide(VARIANT_BOOL* pVal) {
  if (pVal != nullptr) *pVal = Flag(pItem != nullptr && (pItem->m_nState & kStateHidden) != 0);
  return S_OK;
}

HRESULT CComGUIItem::get_Selected(VARIANT_BOOL* pVal) {
  if (pVal != nullptr) *pVal = Flag(pItem != nullptr && (pItem->m_nState & kStateSelected) != 0);
  return S_OK;
}

HRESULT CComGUIItem::get_Check(LONG* pVal) {
  const auto check = static_cast<LONG>(SendAction(&CheckAction));
  if (pVal != nullptr) *pVal = check;
  return S_OK;
}

HRESULT CComGUIItem::get_ValueInteger(LONG* pVal) {
  cGuiControllerEvent event(&ValueIntegerAction);
  Send(event);
  if (pVal != nullptr) *pVal = static_cast<LONG>(static_cast<std::uint32_t>(event.nParam1));
  return S_OK;
}

HRESULT CComGUIItem::get_Pos(LONG* pVal) {
  const auto position = static_cast<LONG>(SendAction(&PositionAction));
  if (pVal != nullptr) *pVal = position;
  return S_OK;
}

HRESULT CComGUIItem::GetItem(BSTR vId, LONG nTimeout, VARIANT_BOOL bExact, IDispatch** pItem) {
  const std::u16string_view wanted = vId != nullptr ? std::u16string_view(vId, SysStringLen(vId)) : u"";
  if (IsOfType("list") && wanted == u"cols") return CreateGuiListColumns(*this, pItem);
  const std::u16string text(wanted);
  const auto find = [&] {
    return reinterpret_cast<CItemBase*>(SendAction(&FindAction, bExact != VARIANT_FALSE ? 1 : 0, 0, 0, text.c_str()));
  };
  CItemBase* found = find();
  if (found == nullptr) {
    const DWORD began = GetTickCount();
    const LONG limit = std::min(nTimeout, kFindLimitMs);
    while (found == nullptr && static_cast<LONG>(GetTickCount() - began) < limit) {
      Sleep(kFindRetryMs);
      found = find();
    }
  }
  if (found == nullptr) return S_FALSE;
  return AccessorOverFound(pRoot, found, found->m_strItemId.c_str(), quindle::kCodePageNarrow, pItem);
}

HRESULT CComGUIItem::GetItemByIdx(LONG vId, IDispatch** pItem) {
  if (IsOfType("list")) {
    if (pItem != nullptr) *pItem = nullptr;
    return S_OK;
  }
  if (IsOfType("weekplan")) return CreateWeekPlanDay(*this, vId, pItem);
  auto* const child = reinterpret_cast<CItemBase*>(SendAction(&ChildAction, static_cast<std::uintptr_t>(vId)));
  if (child == nullptr) return E_FAIL;
  return AccessorOverFound(pRoot, child, child->m_strItemId.c_str(), quindle::kCodePageNarrow, pItem);
}

HRESULT CComGUIItem::GetCount(LONG* pCount) {
  LONG count = 0;
  if (IsOfType("weekplan")) {
    count = 7;
  } else if (!IsOfType("list")) {
    count = static_cast<LONG>(SendAction(&ChildCountAction));
  }
  if (pCount != nullptr) *pCount = count;
  return S_OK;
}

HRESULT CComGUIItem::get_Children(IDispatch** pChildren) {
  if (IsOfType("list")) return CreateGuiListChildren(*this, pChildren);
  if (pChildren != nullptr) *pChildren = nullptr;
  return S_OK;
}

HRESULT CComGUIItem::GetParent(IDispatch** pItem) {
  auto* const parent = reinterpret_cast<CItemBase*>(SendAction(&ParentAction));
  if (parent == nullptr) return E_FAIL;
  return AccessorOverFound(pRoot, parent, nullptr, quindle::kCodePageUtf16, pItem);
}

HRESULT CComGUIItem::Click(LONG nMode) {
  PostAction(&ClickAction, static_cast<std::uintptr_t>(nMode));
  return S_OK;
}

HRESULT CComGUIItem::Select(VARIANT_BOOL bSelect) {
  PostAction(&SelectAction, static_cast<std::uintptr_t>(bSelect));
  return S_OK;
}

HRESULT CComGUIItem::SetCheck(LONG newVal) { return SetValueInteger(newVal != 0 ? 1 : 0); }

HRESULT CComGUIItem::SetValueInteger(LONG newVal) {
  NoteLostEdit(*this);
  PostAction(&SetIntegerAction, static_cast<std::uintptr_t>(newVal));
  return S_OK;
}

HRESULT CComGUIItem::SetValueString(BSTR newVal) {
  NoteLostEdit(*this);
  PostAction(&SetStringAction, 0, 0, 0, newVal != nullptr ? newVal : u"");
  return S_OK;
}

HRESULT CComGUIItem::DoCommand(BSTR pCmd, VARIANT_BOOL bSync, VARIANT* pVal) {
  cGuiControllerEvent event(&CommandAction);
  return CGUIItemId::DoCommand(event, pCmd, bSync != VARIANT_FALSE, pVal);
}

HRESULT CComGUIItem::Dump(BSTR* pVal) { return DumpWith({}, pVal); }

HRESULT CComGUIItem::Clone(IDispatch** pItem) { return Create(pRoot, this->pItem, nullptr, quindle::kCodePageUtf16, pItem); }

}  // namespace plugin
