// The automation interface of every GUI accessor, ICGUIItem, with its member table; the kind
// interface IGUIItemType; the accessor base that every accessor class derives from; and the item
// accessor CComGUIItem.
#pragma once

#include <plugin/com_module.h>
#include <plugin/dispatch_table.h>
#include <plugin/gui_controller.h>

#include <pal/oleaut.h>
#include <pal/windows.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

namespace plugin {

inline constexpr IID IID_ICGUIItem{0x09899249u, 0x4B52u, 0x4ACEu, {0x80, 0x8D, 0xF7, 0x61, 0xD5, 0x1B, 0xD5, 0xE5}};
inline constexpr IID IID_IGUIItemType{0x8BD2F7A6u, 0x842Bu, 0x48E6u, {0x8B, 0xDC, 0xB3, 0x0F, 0x0A, 0x58, 0x26, 0x60}};
// The accessor class as the type library describes it; never created through COM.
inline constexpr CLSID kGuiItemClsid{0x854ABBFDu, 0x518Cu, 0x4FE3u, {0xAB, 0x60, 0xDB, 0xF6, 0x7A, 0xDF, 0x9C, 0x08}};

// One interface for every accessor kind; a kind answers E_NOTIMPL for what it does not stand for.
// Properties are read-only. Booleans are VARIANT_TRUE or VARIANT_FALSE.
struct ICGUIItem : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_X(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Y(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Width(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Height(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Icon(BSTR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ToolTip(BSTR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Enable(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Check(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Hide(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ValueInteger(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Id(BSTR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Pos(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Type(BSTR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Background(BSTR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Selected(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Expanded(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItem(BSTR vId, LONG nTimeout, VARIANT_BOOL bExact, IDispatch** pItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemByIdx(LONG vId, IDispatch** pItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* pCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE Click(LONG nMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Select(VARIANT_BOOL bSelect) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCheck(LONG newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetValueInteger(LONG newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetValueString(BSTR newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParent(IDispatch** pItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoCommand(BSTR pCmd, VARIANT_BOOL bSync, VARIANT* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE Expand(VARIANT_BOOL bExpand) = 0;
  virtual HRESULT STDMETHODCALLTYPE Dump(BSTR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForEnd(LONG nParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IDispatch** pItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE Next(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Children(IDispatch** pChildren) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasChildren(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cell(ICGUIItem* pCol, ICGUIItem** pCell) = 0;

 protected:
  ~ICGUIItem() = default;
};

// What an accessor stands for.
enum GuiItemKind : LONG {
  kGuiItemKindItem = 0,
  kGuiItemKindListIterator = 1,
  kGuiItemKindListCell = 2,
  kGuiItemKindListColumn = 3,
  kGuiItemKindWeekPlan = 4,
};

struct IGUIItemType : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetItemType(LONG* pType) = 0;

 protected:
  ~IGUIItemType() = default;
};

// What an action found of what its accessor stands for, left in the event's nParam5 on the GUI's
// thread; an event that no action ran keeps kGuiNotRun.
enum GuiReach : std::uintptr_t {
  kGuiNotRun = 0,
  kGuiReached = 1,
  kGuiOffPage = 2,     // the item left the root's tree: its page was released
  kGuiNotList = 3,     // the item is no list
  kGuiNodeGone = 4,    // the row node left the list
  kGuiRowGone = 5,     // no row at the position any more
  kGuiColumnGone = 6,  // the column left the list
  kGuiNoRow = 7,       // the position is before the first row: nothing to read, nothing gone
  kGuiNotColumn = 8,   // the column is the header root of a list that has columns
};

// A member reads, changes what it reaches, or edits a value (the three say so differently).
enum class GuiAccess { kRead, kChange, kEdit };

// The kind of an accessor handed in by a client; false when it is none of ours.
bool GuiItemKindOf(IUnknown* accessor, LONG& kind) noexcept;

// The base of every accessor class: the GUI root, item and id (CGUIItemId), the module lock while
// it lives (DllCanUnloadNow answers S_FALSE until the last accessor goes), IDispatch over the one
// member table, and every member of ICGUIItem answering E_NOTIMPL until a class overrides it.
class CGUIAccessorBase : public CGUIItemId,
                         public com::ObjectRoot,
                         public com::DispatchImpl<ICGUIItem, CGUIAccessorBase>,
                         public IGUIItemType {
 public:
  // ICGUIItem's 35 members in the interface's order, with their dispatch ids, optional arguments
  // and defaults.
  static const com::DispatchMember kMembers[35];

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetItemType(LONG* pType) override;

  HRESULT STDMETHODCALLTYPE get_X(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Y(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Width(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Height(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Icon(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ToolTip(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Enable(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Check(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Hide(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ValueInteger(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Pos(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Type(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Background(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Selected(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Expanded(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE GetItem(BSTR vId, LONG nTimeout, VARIANT_BOOL bExact, IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE GetItemByIdx(LONG vId, IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE GetCount(LONG* pCount) override;
  HRESULT STDMETHODCALLTYPE Click(LONG nMode) override;
  HRESULT STDMETHODCALLTYPE Select(VARIANT_BOOL bSelect) override;
  HRESULT STDMETHODCALLTYPE SetCheck(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE SetValueInteger(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE SetValueString(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE GetParent(IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE DoCommand(BSTR pCmd, VARIANT_BOOL bSync, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE Expand(VARIANT_BOOL bExpand) override;
  HRESULT STDMETHODCALLTYPE Dump(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE WaitForEnd(LONG nParam) override;
  HRESULT STDMETHODCALLTYPE Clone(IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE Next(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Children(IDispatch** pChildren) override;
  HRESULT STDMETHODCALLTYPE get_HasChildren(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE Cell(ICGUIItem* pCol, ICGUIItem** pCell) override;

  GuiItemKind Kind() const noexcept { return kind_; }

  // A new accessor of class T with one reference; E_OUTOFMEMORY when it cannot be made.
  template <class T, class... Args>
  static HRESULT Make(T*& made, Args&&... args) noexcept {
    made = uvo::iface_ptr_t<T>(new (std::nothrow) T(static_cast<Args&&>(args)...)).detach();
    return made != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // Hands the accessor's reference out as ICGUIItem's IDispatch (the reference dropped without
  // a place to put it).
  static void HandOut(CGUIAccessorBase* made, IDispatch** out) noexcept;

 protected:
  explicit CGUIAccessorBase(GuiItemKind kind) noexcept : kind_(kind) {}
  virtual ~CGUIAccessorBase();

  // The Dump text: "pRoot: 0x%p, pItem: 0x%p, Id: \"%S\"" of this accessor, then `tail`, as a new
  // BSTR in `out`; pointers print as the system prints %p, 16 upper-case hex digits.
  HRESULT DumpWith(std::string_view tail, BSTR* out) const;

  // What a member answers once its action ran, by what the action found (its GuiReach, or
  // kGuiNotRun when nothing was sent): S_OK when it reached what the accessor stands for.
  // Otherwise the thread's error object says that the member (`member`; an edit says "edit")
  // went nowhere or found nothing and why; a change still answers S_OK, as every posted action
  // does, a read E_FAIL, its data being missing; without a root both answer S_OK with empty
  // results, as every member of an accessor the unload left.
  HRESULT Answer(std::uintptr_t reach, GuiAccess access, const char16_t* member);
  // What a check action (by default: whether the item is on the root's tree) finds, sent now.
  std::uintptr_t Reach(ornwick::ControllerAction check = nullptr, std::uintptr_t p1 = 0, std::uintptr_t p2 = 0,
                       std::uintptr_t p3 = 0);
  // Sends the event (whose action is checked, as Reaching does) and answers as Answer.
  HRESULT Run(cGuiControllerEvent& event, GuiAccess access, const char16_t* member);

 private:
  const GuiItemKind kind_;
};

// What the accessors' actions share, on the root's thread: the event an action gets, GUI text
// converted by the root into the event's strText and the event's strText as GUI text.
cGuiControllerEvent& EventOf(void* data) noexcept;
void GiveGuiText(CRootItem* root, const std::string& text, cGuiControllerEvent& event);
std::string GuiTextOf(CRootItem* root, const cGuiControllerEvent& event);

VARIANT_BOOL Flag(bool on) noexcept;

// The image text of a picture (an item's or a cell's icon or background): empty for image id 0,
// else the root's icon or background name of the id, and when the picture has its six numbers,
// each after a comma in decimal. On the root's thread.
void GuiImageText(CRootItem& root, const CItemImage* image, bool background, cWString& out);

// Whether the item lies in the root's tree (a page's release takes its items out of it). On the
// root's thread.
bool OnRootTree(CRootItem* root, CItemBase* item);

// Runs `Action` when the accessor's item is still on the root's tree, with nParam5 kGuiReached
// (which the action may lower to what it found), else leaves kGuiOffPage.
template <void (*Action)(CRootItem*, CItemBase*, void*)>
void Reaching(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  if (!OnRootTree(root, item)) {
    event.nParam5 = kGuiOffPage;
    return;
  }
  event.nParam5 = kGuiReached;
  Action(root, item, data);
}

// The accessor of one GUI item: a dialog, a control, a menu entry, or a list or week plan as a
// whole. Its pItem is never null.
class CComGUIItem final : public CGUIAccessorBase {
 public:
  // A new item accessor over (root, item) with its id in its code page (null: none), handed out
  // with one reference; the controller's creator.
  static HRESULT Create(CRootItem* root, CItemBase* item, const void* id, tCODEPAGE codePage, IDispatch** out);

  HRESULT STDMETHODCALLTYPE get_X(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Y(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Width(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Height(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Icon(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ToolTip(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Enable(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Check(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Hide(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ValueInteger(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Pos(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Type(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Background(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Selected(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE GetItem(BSTR vId, LONG nTimeout, VARIANT_BOOL bExact, IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE GetItemByIdx(LONG vId, IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE GetCount(LONG* pCount) override;
  HRESULT STDMETHODCALLTYPE Click(LONG nMode) override;
  HRESULT STDMETHODCALLTYPE Select(VARIANT_BOOL bSelect) override;
  HRESULT STDMETHODCALLTYPE SetCheck(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE SetValueInteger(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE SetValueString(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE GetParent(IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE DoCommand(BSTR pCmd, VARIANT_BOOL bSync, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE Dump(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE Clone(IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE get_Children(IDispatch** pChildren) override;

  CComGUIItem() noexcept : CGUIAccessorBase(kGuiItemKindItem) {}

 private:
  bool IsOfType(const char* type) const noexcept;
  // The rectangle without a reference window, from the GUI's thread.
  HRESULT Rect(CItemRect& rect, const char16_t* member);
  // A text action's strText as a BSTR.
  HRESULT TextOf(ornwick::ControllerAction action, std::uintptr_t p1, BSTR* out, const char16_t* member);
  // A number action's nResult.
  HRESULT NumberOf(ornwick::ControllerAction action, LONG* out, const char16_t* member);
  // Whether the state bit is `set`, read here once the item was found on its page.
  HRESULT FlagOf(tDWORD bit, bool set, VARIANT_BOOL* pVal, const char16_t* member);
  // A posted change, made only when the item is still on a page.
  HRESULT PostChange(ornwick::ControllerAction action, std::uintptr_t p1, const char16_t* text, GuiAccess access,
                     const char16_t* member);
};

// `pointer` as the system's %p prints it: upper-case hex digits, as many as a pointer has.
std::string PointerText(const void* pointer);

// A BSTR copy of the UTF-16 text into *out (a null out is ignored): E_OUTOFMEMORY when it cannot
// be made.
HRESULT GiveText(const char16_t* text, std::size_t length, BSTR* out) noexcept;

// Whether the loader's message loop has been asked to stop: members that wait on the GUI (the
// list iterator's WaitForEnd) end then, as the loop's thread must come back to end the task.
bool GuiAutomationStopping() noexcept;

// The list accessors an item accessor of a list hands out: a row iterator on the list's root row
// node at index 0 (Children), and a column accessor on its column-header root (GetItem "cols").
// `list` is the item accessor (root, list item, id). Defined by the list accessors.
HRESULT CreateGuiListChildren(CGUIItemId& list, IDispatch** out);
HRESULT CreateGuiListColumns(CGUIItemId& list, IDispatch** out);

}  // namespace plugin
