/*
 * Serves automation scripts that read and drive GUI items through late-bound COM calls. A call
 * enters through the kMembers table, which unpacks VARIANT arguments and runs the matching
 * ICGUIItem method; CGUIAccessorBase refuses by default, and CComGUIItem overrides what an
 * ordinary item supports. Most methods wrap a small action function in a cGuiControllerEvent that
 * runs on the GUI root's thread. Reads send it and take results from the event afterwards; changes
 * probe the item first and then post. The event's nParam5 tells how far the call got, and Answer
 * turns that into an HRESULT and an error text.
 */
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

// A plain downcast, with no QueryInterface. It holds because QueryInterface and HandOut both give
// out the ICGUIItem base as the object's IDispatch, so a pointer from any other IDispatch must not
// get here.
ICGUIItem* Self(IDispatch* self) noexcept { return static_cast<ICGUIItem*>(self); }

// Each member's out value as the VARIANT the table answers with.
HRESULT AnswerLong(HRESULT called, LONG value, VARIANT* result) noexcept {
  // The value is stored whatever the HRESULT says, so a failing member still leaves a typed result
  // holding whatever the wrapper preset or the member wrote.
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
  // A null string leaves the result untouched, so a member that gave no text yields no VT_BSTR at
  // all. Otherwise the VARIANT takes over the BSTR and its receiver has to free it.
  if (value != nullptr) {
    result->vt = VT_BSTR;
    result->bstrVal = value;
  }
  return called;
}
HRESULT AnswerObject(HRESULT called, IDispatch* value, VARIANT* result) noexcept {
  // The reference moves into the VARIANT without an AddRef. Unlike a text, a null object is still
  // answered, as VT_DISPATCH with a null pointer.
  result->vt = VT_DISPATCH;
  result->pdispVal = value;
  return called;
}

// Property gets and argument-less methods, by the type of their one out value.
template <HRESULT (STDMETHODCALLTYPE ICGUIItem::*Member)(LONG*)>
HRESULT CallLong(IDispatch* self, const VARIANT*, VARIANT* result) {
  // The member is a template argument, so each instantiation is an ordinary function whose address
  // fits the table. The preset value matters: a member that returns E_NOTIMPL without writing then
  // gives 0 and not a random number.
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

// Handlers read their arguments by position, so the order here must match their indexes: GetItem
// takes vId from 0, nTimeout from 1 and bExact from 2. The VT type must match too, as it decides
// which VARIANT field the handler reads.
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

// Each row holds the name, the dispatch id, the call kind, the arguments and the handler. Ids are
// not in ascending order: 17 property gets use 1 to 17, 14 methods use 1001 to 1014, and the last
// four rows use 50 to 53, which makes 35. A new member needs both the bound here and the assertion
// below raised.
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
       // A search that found nothing comes back as S_FALSE with a null item, and the result is
       // then left untouched. Only S_OK or a real item fills in VT_DISPATCH.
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
       // DoCommand fills a VARIANT itself, so the result is passed straight through without one of
       // the Answer helpers.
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
  // All three ids must give the same pointer. COM compares IUnknown pointers to tell whether two
  // interfaces belong to one object, and Self relies on the IDispatch pointer being the ICGUIItem
  // base. IGUIItemType is a separate base with its own address, hence its own cast.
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
  // The count is kept in a local because the object, and its counter with it, is gone after the
  // delete.
  const ULONG left = InternalRelease();
  if (left == 0) delete this;
  return left;
}

// Lets code that holds only an interface pointer learn which kind of accessor is behind it;
// GuiItemKindOf is the caller's side of this.
HRESULT CGUIAccessorBase::GetItemType(LONG* pType) {
  if (pType == nullptr) return E_POINTER;
  *pType = kind_;
  return S_OK;
}

// Every member a kind does not stand for.
HRESULT CGUIAccessorBase::get_X(LONG*) { return E_NOTIMPL; }
// These defaults leave the out parameter unwritten. The table's wrappers preset theirs, but a
// direct caller has to look at the HRESULT before using the value.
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

// Takes over the reference that came with the new object. With no place to put it, the holder
// releases that reference on return and the object goes away; otherwise detach passes it on to the
// caller, who must release it.
void CGUIAccessorBase::HandOut(CGUIAccessorBase* made, IDispatch** out) noexcept {
  uvo::iface_ptr_t<CGUIAccessorBase> held = uvo::adopt_iface(made);
  if (held == nullptr || out == nullptr) return;
  *out = static_cast<ICGUIItem*>(held.detach());
}

// Builds a line such as pRoot: 0x0000000000001234, pItem: 0x0000000000005678, Id: "name" in a
// 64-bit build, followed by the tail a derived kind adds. The narrow pieces are widened character
// by character, which is right for ASCII only, so the tail must be plain ASCII.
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

namespace {

// These phrases are the end of the sentence Answer builds, after "found nothing: " or "went
// nowhere: ", so they start in lower case and have no full stop.
const char16_t* WhyUnreached(std::uintptr_t reach) noexcept {
  switch (reach) {
    case kGuiOffPage:
      return u"its item is no longer shown: its page was released or its dialog closed";
    case kGuiNotList:
      return u"its item is no list";
    case kGuiNodeGone:
      return u"its rows are no longer in the list";
    case kGuiRowGone:
      return u"its row is no longer in the list";
    case kGuiColumnGone:
      return u"its column is no longer in the list";
    case kGuiNotColumn:
      return u"its column is the list's header, no column of it";
    default:
      return u"the GUI did not run it";
  }
}

// What an accessor of the kind is called when it has no id text.
const char16_t* KindNoun(GuiItemKind kind) noexcept {
  switch (kind) {
    case kGuiItemKindListIterator:
      return u"a list row";
    case kGuiItemKindListCell:
      return u"a list cell";
    case kGuiItemKindListColumn:
      return u"a list column";
    case kGuiItemKindWeekPlan:
      return u"a week plan hour";
    default:
      return u"an item";
  }
}

// The thread's error object, for a caller that asks (the console host prints it).
void LeaveError(const std::u16string& text) {
  uvo::iface_ptr_t<ICreateErrorInfo> made;
  // Leaving an error text is best effort: each failure here just returns, and the HRESULT the
  // script gets is decided in Answer regardless.
  if (FAILED(CreateErrorInfo(made.put())) || made == nullptr) return;
  if (FAILED(made->SetDescription(const_cast<LPOLESTR>(text.c_str())))) return;
  uvo::iface_ptr_t<IErrorInfo> info;
  const HRESULT asked = made->QueryInterface(IID_IErrorInfo, info.put_void());
  // SetErrorInfo takes its own reference, so the local holders may let go of theirs on return.
  if (SUCCEEDED(asked) && info != nullptr) static_cast<void>(SetErrorInfo(0, info.get()));
}

}  // namespace

// Turns a reach code into what the script sees. Reading Text of "ok" after its page went gives
// E_FAIL and the text: Text of "ok" found nothing: its item is no longer shown, and so on. A Click
// on the same item gives S_OK, with a text that says it went nowhere. So a lost change shows up
// only in the error object, never in the HRESULT.
HRESULT CGUIAccessorBase::Answer(std::uintptr_t reach, GuiAccess access, const char16_t* member) {
  const bool rooted = pRoot != nullptr;
  // kGuiNoRow counts as reached, so it leaves no error text.
  if (rooted && (reach == kGuiReached || reach == kGuiNoRow)) return S_OK;
  const char16_t* const why = rooted ? WhyUnreached(reach) : u"the accessor has no GUI any more: the plug-in was unloaded";
  // The unload took the id text too.
  std::u16string subject;
  if (strId.Length() != 0) {
    subject = u"\"";
    subject.append(strId.Text(), strId.Length());
    subject += u"\"";
  } else {
    subject = KindNoun(kind_);
  }
  std::u16string text;
  // Edits are not named by their member: the text reads edit of "name", or just "an edit" for an
  // ordinary item without an id. Reads and other changes start with the member's name.
  if (access == GuiAccess::kEdit) {
    text = strId.Length() == 0 && kind_ == kGuiItemKindItem ? u"an edit" : u"edit of " + subject;
  } else {
    text = std::u16string(member) + u" of " + subject;
  }
  text += access == GuiAccess::kRead ? u" found nothing: " : u" went nowhere: ";
  text += why;
  LeaveError(text);
  // Without a root even a read answers S_OK. Callers that go on to use the root or the item
  // therefore have to test pRoot as well as this result.
  return rooted && access == GuiAccess::kRead ? E_FAIL : S_OK;
}

namespace {

// Does nothing on purpose: wrapped in Reaching, it leaves only the check of whether the item can
// be reached.
void NothingMore(CRootItem*, CItemBase*, void*) {}

}  // namespace

// Sends the event and judges it by the nParam5 it comes back with. Results stay in the event, so
// the caller reads them after this returns, also when it returns a failure.
HRESULT CGUIAccessorBase::Run(cGuiControllerEvent& event, GuiAccess access, const char16_t* member) {
  Send(event);
  return Answer(event.nParam5, access, member);
}

// Asks only how far a call would get, without reporting anything; the caller hands the code to
// Answer. A kind that needs more than the plain check passes its own action, with up to three
// parameters for it.
std::uintptr_t CGUIAccessorBase::Reach(ornwick::ControllerAction check, std::uintptr_t p1, std::uintptr_t p2,
                                       std::uintptr_t p3) {
  cGuiControllerEvent event(check != nullptr ? check : &Reaching<&NothingMore>);
  event.nParam1 = p1;
  event.nParam2 = p2;
  event.nParam3 = p3;
  Send(event);
  return event.nParam5;
}

// Climbs the parent links to the topmost item and compares that with the root, so an item cut off
// from the tree fails even if it still has parents of its own. A null item gives false. The items
// are dereferenced on the way, so they must be alive.
bool OnRootTree(CRootItem* root, CItemBase* item) {
  CItemBase* top = item;
  while (top != nullptr && top->GetParent() != nullptr) top = top->GetParent();
  return top != nullptr && top == root;
}

std::string PointerText(const void* pointer) {
  // Two hex digits per byte plus the terminator: 16 digits in a 64-bit build and 8 in a 32-bit
  // one. The zero padding keeps the width fixed, so a null pointer prints as all zeros.
  char digits[2 * sizeof(void*) + 1] = {};
  std::snprintf(digits, sizeof digits, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                reinterpret_cast<std::uintptr_t>(pointer));
  return digits;
}

HRESULT GiveText(const char16_t* text, std::size_t length, BSTR* out) noexcept {
  // A caller that passes no out pointer does not want the text, which is no error. A null text
  // becomes an empty BSTR, never a null one, and its length is forced to 0 so that nothing is read
  // past the empty literal. The caller owns the string.
  if (out == nullptr) return S_OK;
  *out = SysAllocStringLen(text != nullptr ? text : u"", static_cast<UINT>(text != nullptr ? length : 0));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Gives false for a null pointer or an object without IGUIItemType, and leaves kind as it was in
// both cases. That makes it usable on objects that come from a script.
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

// Bits of an item's m_nState. The last one means disabled when set, so Enable has to test for it
// being clear.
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
  // The event travels as a cSerializable pointer turned into void. It has to go back to exactly
  // that type first; casting straight to the event could give a wrong address if the base does not
  // sit at its start.
  return *static_cast<cGuiControllerEvent*>(static_cast<cSerializable*>(data));
}

// Automation's true is -1, not 1, so a C++ bool must not be stored in a VARIANT_BOOL directly.
VARIANT_BOOL Flag(bool on) noexcept { return on ? VARIANT_TRUE : VARIANT_FALSE; }

// The GUI keeps narrow text in an encoding that the root knows how to convert, so the root must
// not be null. The member later reads the UTF-16 text from the event; GuiTextOf goes the other way
// for text a script sent in.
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
  // The address of a rectangle on the calling member's stack. That works only while the caller
  // waits for the action to finish, so this action may be sent but never posted.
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
  // One flag chooses both the image slot and the name lookup: 1 is the background, anything else
  // the icon.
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
  // Actions that answer a number put it in nResult, where NumberOf picks it up as a LONG.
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
  // Cutting to 32 bits drops the high part: 5000000000 comes out as 705032704. A value of -1 is
  // stored as 0xFFFFFFFF, which get_ValueInteger turns back into -1.
  EventOf(data).nParam1 = static_cast<std::uint32_t>(number);
}

// Items handed back hold a lock for the accessor that the member drops once it made its own.
void Hand(CItemBase* found, cGuiControllerEvent& event) {
  if (found == nullptr) return;
  // Taken on the root's thread before the pointer crosses to the caller's. AccessorOverFound drops
  // it, so each item handed back must go through that function exactly once.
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
  // An empty path means the item itself, so GetItem with an empty id makes a second accessor over
  // the same item.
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
  // The climb starts at the item itself, so a menu counts as its own menu. It ends at the nearest
  // enclosing one, or at null for an item outside any menu.
  CItemBase* menu = item;
  while (menu != nullptr && menu->m_strItemType != "menu") menu = menu->GetParent();
  if (menu == nullptr) {
    // An item outside a menu may have one of its own. Clicking it then opens that menu and ends
    // there, whatever the mode.
    if (CItemBase* serving = item->Lookup(nullptr, "menu", 0)) {
      serving->ActivateMenu(nullptr);
      return;
    }
  }
  // Mode 0 tries three ways in turn: an entry goes through its menu, an item in a flagged window
  // runs its command, and anything else gets a simulated mouse click at its centre. Mode 1 has
  // only the simulated click, and only outside a menu. Other modes do nothing at this point.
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
    // The rectangle is asked for relative to the window, because the click goes to that window's
    // handle.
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
  // The call was posted, so the script is not told when a disabled item is passed over here.
  if (item != nullptr && !Disabled(*item)) item->Select();
}

void SetIntegerAction(CRootItem*, CItemBase* item, void* data) {
  if (item == nullptr) return;
  item->SetValueInt(static_cast<LONG>(EventOf(data).nParam1), 0, 1);
}

void SetStringAction(CRootItem*, CItemBase* item, void* data) {
  if (item == nullptr) return;
  const cNodeValue value(EventOf(data).strText.Text());
  // The value goes in before the notice, so whatever reacts to the change finds the new value.
  item->SetValue(value);
  item->OnValueChanged();
}

void CommandAction(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  const std::string command = GuiTextOf(root, event);
  // A name the root does not know as a command ends here, without running anything and without an
  // answer.
  if (!root->IsCommand(command.c_str())) return;
  // Here nResult is an input: it carries the address of the value that receives the command's
  // answer. In the other actions it is the output.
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
  // Clearing first means that no image, or one with id 0, gives an empty text and not what the
  // string held before.
  out.Clear();
  if (image == nullptr || image->id == 0) return;
  std::string text;
  if (background) {
    root.GetBackgroundName(image->id, text);
  } else {
    root.GetIconName(image->id, text);
  }
  // The numbers follow the name, separated by commas: the name ok with the numbers 1 to 6 gives
  // ok,1,2,3,4,5,6. An image without numbers gives the bare name.
  if (image->numbers != nullptr) {
    for (int i = 0; i < 6; ++i) {
      text += ',';
      text += std::to_string(image->numbers[i]);
    }
  }
  static_cast<void>(out.Assign(text.c_str(), quindle::kCodePageNarrow));
}

// Init comes before HandOut, so a caller never receives an accessor that has no root and item set.
// If the object cannot be made, out is left as it was.
HRESULT CComGUIItem::Create(CRootItem* root, CItemBase* item, const void* id, tCODEPAGE codePage, IDispatch** out) {
  CComGUIItem* made = nullptr;
  const HRESULT result = Make(made);
  if (FAILED(result)) return result;
  made->Init(root, item, id, codePage);
  HandOut(made, out);
  return S_OK;
}

// False when there is no item, so such an accessor takes the plain item path in the members that
// treat lists and week plans apart.
bool CComGUIItem::IsOfType(const char* type) const noexcept {
  return pItem != nullptr && pItem->m_strItemType == type;
}

// The action fills the caller's rectangle directly. If the item is not reached, the rectangle
// keeps what its constructor set, and the four getters still write a value from it next to the
// failure.
HRESULT CComGUIItem::Rect(CItemRect& rect, const char16_t* member) {
  cGuiControllerEvent event(&Reaching<&RectAction>);
  event.nParam1 = reinterpret_cast<std::uintptr_t>(&rect);
  return Run(event, GuiAccess::kRead, member);
}

HRESULT CComGUIItem::TextOf(ornwick::ControllerAction action, std::uintptr_t p1, BSTR* out, const char16_t* member) {
  cGuiControllerEvent event(action);
  event.nParam1 = p1;
  const HRESULT reached = Run(event, GuiAccess::kRead, member);
  const HRESULT given = GiveText(event.strText.Text(), event.strText.Length(), out);
  // The text is handed out even when the read failed, so the caller gets an empty string to free.
  // A failed read outranks a failed allocation in the result.
  return FAILED(reached) ? reached : given;
}

HRESULT CComGUIItem::NumberOf(ornwick::ControllerAction action, LONG* out, const char16_t* member) {
  cGuiControllerEvent event(action);
  const HRESULT reached = Run(event, GuiAccess::kRead, member);
  // Written on failure as well, so the result of the call is what tells a real 0 from an item that
  // was not reached.
  if (out != nullptr) *out = static_cast<LONG>(event.nResult);
  return reached;
}

HRESULT CComGUIItem::get_X(LONG* pVal) {
  CItemRect rect;
  const HRESULT reached = Rect(rect, u"X");
  if (pVal != nullptr) *pVal = rect.left;
  return reached;
}

HRESULT CComGUIItem::get_Y(LONG* pVal) {
  CItemRect rect;
  const HRESULT reached = Rect(rect, u"Y");
  if (pVal != nullptr) *pVal = rect.top;
  return reached;
}

HRESULT CComGUIItem::get_Width(LONG* pVal) {
  CItemRect rect;
  const HRESULT reached = Rect(rect, u"Width");
  if (pVal != nullptr) *pVal = rect.right - rect.left;
  return reached;
}

HRESULT CComGUIItem::get_Height(LONG* pVal) {
  CItemRect rect;
  const HRESULT reached = Rect(rect, u"Height");
  if (pVal != nullptr) *pVal = rect.bottom - rect.top;
  return reached;
}

HRESULT CComGUIItem::get_Text(BSTR* pVal) { return TextOf(&Reaching<&TextAction>, 0, pVal, u"Text"); }
HRESULT CComGUIItem::get_Icon(BSTR* pVal) { return TextOf(&Reaching<&ImageAction>, 0, pVal, u"Icon"); }
HRESULT CComGUIItem::get_Background(BSTR* pVal) { return TextOf(&Reaching<&ImageAction>, 1, pVal, u"Background"); }
// Always an empty text, given without asking the GUI, so an item that is gone causes no error
// here.
HRESULT CComGUIItem::get_ToolTip(BSTR* pVal) { return GiveText(u"", 0, pVal); }
HRESULT CComGUIItem::get_Id(BSTR* pVal) { return TextOf(&Reaching<&IdAction>, 0, pVal, u"Id"); }
HRESULT CComGUIItem::get_Type(BSTR* pVal) { return TextOf(&Reaching<&TypeAction>, 0, pVal, u"Type"); }

// The three flags are read here, on the automation thread, once the GUI's thread said the item is
// still on a page: an item gone is neither enabled, hidden nor selected.
HRESULT CComGUIItem::FlagOf(tDWORD bit, bool set, VARIANT_BOOL* pVal, const char16_t* member) {
  // The set parameter says which state of the bit counts as true. For an item with state 0x81,
  // Enable is false because 0x80 is set, Hide is false because 0x8 is clear, and Selected is true
  // because 0x1 is set.
  const HRESULT reached = Answer(Reach(), GuiAccess::kRead, member);
  if (pVal != nullptr) {
    *pVal = Flag(reached == S_OK && pRoot != nullptr && pItem != nullptr && ((pItem->m_nState & bit) != 0) == set);
  }
  return reached;
}

HRESULT CComGUIItem::get_Enable(VARIANT_BOOL* pVal) { return FlagOf(kStateDisabled, false, pVal, u"Enable"); }

HRESULT CComGUIItem::get_Hide(VARIANT_BOOL* pVal) { return FlagOf(kStateHidden, true, pVal, u"Hide"); }

HRESULT CComGUIItem::get_Selected(VARIANT_BOOL* pVal) { return FlagOf(kStateSelected, true, pVal, u"Selected"); }

HRESULT CComGUIItem::get_Check(LONG* pVal) { return NumberOf(&Reaching<&CheckAction>, pVal, u"Check"); }

HRESULT CComGUIItem::get_ValueInteger(LONG* pVal) {
  cGuiControllerEvent event(&Reaching<&ValueIntegerAction>);
  const HRESULT reached = Run(event, GuiAccess::kRead, u"ValueInteger");
  if (pVal != nullptr) *pVal = static_cast<LONG>(static_cast<std::uint32_t>(event.nParam1));
  return reached;
}

HRESULT CComGUIItem::get_Pos(LONG* pVal) { return NumberOf(&Reaching<&PositionAction>, pVal, u"Pos"); }

HRESULT CComGUIItem::GetItem(BSTR vId, LONG nTimeout, VARIANT_BOOL bExact, IDispatch** pItem) {
  // The length comes from the BSTR itself, and a null one counts as an empty path.
  const std::u16string_view wanted = vId != nullptr ? std::u16string_view(vId, SysStringLen(vId)) : u"";
  // On a list this one name is not searched as a path: it gives an accessor for the list's
  // columns. The timeout plays no part, as there is nothing to wait for.
  if (IsOfType("list") && wanted == u"cols") {
    const HRESULT reached = Answer(Reach(), GuiAccess::kRead, u"GetItem");
    return reached == S_OK && pRoot != nullptr ? CreateGuiListColumns(*this, pItem) : reached;
  }
  const std::u16string text(wanted);
  std::uintptr_t reach = kGuiNotRun;
  const auto find = [&] {
    // Each try needs a fresh event, since a used one still carries the reach and result of the try
    // before.
    cGuiControllerEvent event(&Reaching<&FindAction>);
    event.nParam1 = bExact != VARIANT_FALSE ? 1 : 0;
    static_cast<void>(event.strText.Assign(text.c_str(), quindle::kCodePageUtf16));
    const auto found = reinterpret_cast<CItemBase*>(Send(event));
    reach = event.nParam5;
    return found;
  };
  CItemBase* found = find();
  // Only a path not there yet is worth waiting for: an item off its page finds nothing again.
  if (found == nullptr && reach == kGuiReached) {
    const DWORD began = GetTickCount();
    const LONG limit = std::min(nTimeout, kFindLimitMs);
    // The unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // A timeout of 0 or less never enters the loop, so the path is tried just once. A timeout of
    // 200 allows about four more tries, 50 ms apart.
    while (found == nullptr && reach == kGuiReached && static_cast<LONG>(GetTickCount() - began) < limit) {
      // Only the calling thread sleeps. The GUI's thread stays free between tries, which it needs
      // to be for the awaited item to appear.
      Sleep(kFindRetryMs);
      found = find();
    }
  }
  if (found == nullptr) {
    // A path that is not there is an ordinary answer, not an error: S_FALSE, with no error text
    // left behind.
    if (reach == kGuiReached) return S_FALSE;
    const HRESULT reached = Answer(reach, GuiAccess::kRead, u"GetItem");
    // Without a root, a path is not found, as it never was.
    return pRoot == nullptr ? S_FALSE : reached;
  }
  return AccessorOverFound(pRoot, found, found->m_strItemId.c_str(), quindle::kCodePageNarrow, pItem);
}

HRESULT CComGUIItem::GetItemByIdx(LONG vId, IDispatch** pItem) {
  // Lists and week plans do not answer with child items. For a week plan the index picks a day; a
  // list answers a null item with S_OK, and its rows are had through Children.
  if (IsOfType("list") || IsOfType("weekplan")) {
    if (pItem != nullptr) *pItem = nullptr;
    const HRESULT reached = Answer(Reach(), GuiAccess::kRead, u"GetItemByIdx");
    if (reached != S_OK || pRoot == nullptr || IsOfType("list")) return reached;
    return CreateWeekPlanDay(*this, vId, pItem);
  }
  cGuiControllerEvent event(&Reaching<&ChildAction>);
  event.nParam1 = static_cast<std::uintptr_t>(vId);
  const HRESULT reached = Run(event, GuiAccess::kRead, u"GetItemByIdx");
  auto* const child = reinterpret_cast<CItemBase*>(event.nResult);
  // The GUI was reached but there is no such child, which is a failure here, unlike the S_FALSE of
  // GetItem. Without a root the S_OK from Answer is passed on.
  if (child == nullptr) return reached != S_OK || pRoot == nullptr ? reached : E_FAIL;
  return AccessorOverFound(pRoot, child, child->m_strItemId.c_str(), quindle::kCodePageNarrow, pItem);
}

HRESULT CComGUIItem::GetCount(LONG* pCount) {
  if (IsOfType("list") || IsOfType("weekplan")) {
    const HRESULT reached = Answer(Reach(), GuiAccess::kRead, u"GetCount");
    // A week plan counts its seven days. A list counts 0, even when it has rows, and so does
    // either one when it is not reached.
    if (pCount != nullptr) *pCount = reached == S_OK && IsOfType("weekplan") ? 7 : 0;
    return reached;
  }
  return NumberOf(&Reaching<&ChildCountAction>, pCount, u"GetCount");
}

HRESULT CComGUIItem::get_Children(IDispatch** pChildren) {
  if (pChildren != nullptr) *pChildren = nullptr;
  const HRESULT reached = Answer(Reach(), GuiAccess::kRead, u"Children");
  // Any item that is not a list answers null with S_OK, so a script has to test the object and not
  // only the result.
  if (reached != S_OK || pRoot == nullptr || !IsOfType("list")) return reached;
  return CreateGuiListChildren(*this, pChildren);
}

HRESULT CComGUIItem::GetParent(IDispatch** pItem) {
  cGuiControllerEvent event(&Reaching<&ParentAction>);
  const HRESULT reached = Run(event, GuiAccess::kRead, u"GetParent");
  auto* const parent = reinterpret_cast<CItemBase*>(event.nResult);
  // An item at the top of the tree has no parent, and asking for it answers E_FAIL.
  if (parent == nullptr) return reached != S_OK || pRoot == nullptr ? reached : E_FAIL;
  return AccessorOverFound(pRoot, parent, nullptr, quindle::kCodePageUtf16, pItem);
}

HRESULT CComGUIItem::PostChange(ornwick::ControllerAction action, std::uintptr_t p1, const char16_t* text,
                                GuiAccess access, const char16_t* member) {
  // The probe is waited for, the change itself is not, so a slow handler does not hold up the
  // script. S_OK therefore means at most that the item was there at the probe, not that the change
  // has taken effect. The posted action is wrapped in Reaching too, so the item is checked again
  // when it runs.
  const std::uintptr_t reach = Reach();
  // A post the GUI cannot place anywhere is not made.
  if (reach == kGuiReached) PostAction(action, p1, 0, 0, text);
  return Answer(reach, access, member);
}

HRESULT CComGUIItem::Click(LONG nMode) {
  return PostChange(&Reaching<&ClickAction>, static_cast<std::uintptr_t>(nMode), nullptr, GuiAccess::kChange, u"Click");
}

HRESULT CComGUIItem::Select(VARIANT_BOOL bSelect) {
  return PostChange(&Reaching<&SelectAction>, static_cast<std::uintptr_t>(bSelect), nullptr, GuiAccess::kChange,
                    u"Select");
}

// Any non-zero value checks the item, including the -1 the table gives as default, so SetCheck
// without an argument checks it. As it goes through SetValueInteger, a failure is reported as an
// edit.
HRESULT CComGUIItem::SetCheck(LONG newVal) { return SetValueInteger(newVal != 0 ? 1 : 0); }

HRESULT CComGUIItem::SetValueInteger(LONG newVal) {
  return PostChange(&Reaching<&SetIntegerAction>, static_cast<std::uintptr_t>(newVal), nullptr, GuiAccess::kEdit,
                    u"SetValueInteger");
}

HRESULT CComGUIItem::SetValueString(BSTR newVal) {
  // A null string is posted as an empty text, so it clears the value.
  return PostChange(&Reaching<&SetStringAction>, 0, newVal != nullptr ? newVal : u"", GuiAccess::kEdit,
                    u"SetValueString");
}

HRESULT CComGUIItem::DoCommand(BSTR pCmd, VARIANT_BOOL bSync, VARIANT* pVal) {
  cGuiControllerEvent event(&Reaching<&CommandAction>);
  // Without waiting, the event cannot be asked afterwards how far it got, so a separate probe goes
  // first and its code is the one reported. When waiting, the same event brings its own reach
  // back.
  if (bSync == VARIANT_FALSE) {
    const std::uintptr_t reach = Reach();
    if (reach == kGuiReached) CGUIItemId::DoCommand(event, pCmd, false, pVal);
    return Answer(reach, GuiAccess::kChange, u"DoCommand");
  }
  const HRESULT done = CGUIItemId::DoCommand(event, pCmd, true, pVal);
  const HRESULT reached = Answer(event.nParam5, GuiAccess::kChange, u"DoCommand");
  // A failure of the command call itself comes first; otherwise the reach decides.
  return FAILED(done) ? done : reached;
}

HRESULT CComGUIItem::Dump(BSTR* pVal) { return DumpWith({}, pVal); }

// Copies the accessor, not the item, and does not ask the GUI whether the item is still shown: a
// clone of an item that is gone is made all the same and reports that on its first read. The
// parameter hides the member of the same name, hence this->pItem.
HRESULT CComGUIItem::Clone(IDispatch** pItem) { return Create(pRoot, this->pItem, nullptr, quindle::kCodePageUtf16, pItem); }

}  // namespace plugin
