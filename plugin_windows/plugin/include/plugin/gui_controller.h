// What every object of the GUI automation server shares: the records in which an accessor hands an
// action to the GUI's thread, the registry of named GUI roots in which the controller looks a page
// up, the accessor base that sends the actions, and the controller's GetObject.
//
// Automation calls arrive on the loader's message-loop thread, while GUI items may only be touched
// on the GUI's own thread: an accessor packs each action with its parameters and its target into a
// cGuiControllerEvent and gives it to the GUI root item, which runs it there.
#pragma once

#include <plugin/quindle_dependent.h>

#include <ornwick/controller_event.h>
#include <ornwick/items.h>

#include <product/common/catalogue.h>

#include <pal/oleaut.h>
#include <pal/windows.h>

#include <cstdint>

// Six pointer-sized numbers (actions pass items, nodes and out pointers in them) and seven texts;
// only nResult, nParam1 to nParam4 and strText carry anything between accessors and actions.
#define cGuiParams_FIELDS(F)             \
  F(Value, nResult, std::uintptr_t, 0)   \
  F(Value, nParam1, std::uintptr_t, 0)   \
  F(Value, nParam2, std::uintptr_t, 0)   \
  F(Value, nParam3, std::uintptr_t, 0)   \
  F(Value, nParam4, std::uintptr_t, 0)   \
  F(Value, nParam5, std::uintptr_t, 0)   \
  F(Text, strText, , nullptr)            \
  F(Text, strText2, , nullptr)           \
  F(Text, strText3, , nullptr)           \
  F(Text, strText4, , nullptr)           \
  F(Text, strText5, , nullptr)           \
  F(Text, strText6, , nullptr)           \
  F(Text, strText7, , nullptr)
PRODUCT_SETTINGS_CLASS(cGuiParams, ornwick::kGuiParamsId, product::catalogue::RowBase)
};

// The event's words between its parameters and its id text; the action and the item are no kinds
// of the catalogue, so the part is written by hand and only the wait flag is described.
struct cGuiControllerEventPart {
  ornwick::ControllerAction pfnAction = nullptr;  // null for an empty event
  tDWORD bSync = 0;                               // 1 when sent and waited for, 0 when posted
  CItemBase* pItem = nullptr;                     // the target item
};
#define cGuiControllerEventPart_FIELDS(F) F(Value, bSync, tDWORD, 0)

#define cGuiControllerEvent_FIELDS(F) F(Text, strItemId, , nullptr)
PRODUCT_SETTINGS_CLASS_WITH_PART(cGuiControllerEvent, ornwick::kControllerEventId, cGuiParams,
                                 cGuiControllerEventPart)
  // Everything zero but the action.
  explicit cGuiControllerEvent(ornwick::ControllerAction action) noexcept { pfnAction = action; }
};

#define PLUGIN_GUI_CONTROLLER_ROWS(ROW)                  \
  ROW(cGuiParams, product_catalogue_NoPart)              \
  ROW(cGuiControllerEvent, cGuiControllerEventPart)

namespace plugin {

// The two records' descriptors, which the loader registers with the root.
extern const product::CatalogueNode* const g_GuiControllerRecords;

}  // namespace plugin

// The registry of named GUI roots: one per process, from library attach to detach. Each entry
// holds a lock on its root item and a name; a lookup takes the first entry of a name.
class CGUIRootRegistry {
 public:
  // At library attach: the empty registry and its lock.
  static void Create();
  // At library detach: the entries dropped (through the root, while there is one), then the
  // registry and its lock.
  static void Destroy() noexcept;
  // When the automation server stops: every entry dropped, the storage given back.
  static void Clear() noexcept;
  // The root item of the first entry named `name` (UTF-16; null is empty), with a lock taken for
  // the caller; null when there is no registry, no entry of that name, or the entry has no root.
  static CRootItem* Find(const char16_t* name);
};

// Lists `root` as the unnamed entry, with a lock taken on it. False when an unnamed entry is
// listed already, or without registry, root item or root heap.
bool RegisterGuiRoot(CRootItem* root);
// Removes the root's entry and drops the registry's lock on it; nothing when it is not listed.
void UnregisterGuiRoot(CRootItem* root);

// The base of every accessor object: the GUI root to which its events go, the item it stands for
// and that item's id text. Without a root every action is a no-op. An accessor the console keeps
// past the unload lets go of all three while the base GUI is still there, and goes on without.
class CGUIItemId : public CQuindleDependent {
 public:
  CGUIItemId() noexcept = default;
  // The id text freed, then the item's lock dropped, then the root's.
  ~CGUIItemId();
  CGUIItemId(const CGUIItemId&) = delete;
  CGUIItemId& operator=(const CGUIItemId&) = delete;

  // Takes a lock on the root and on the item (what it held before is dropped) and copies the id
  // text in its code page: -12 for ids read from a GUI item, 1200 for those of another accessor.
  void Init(CRootItem* root, CItemBase* item, const void* id, tCODEPAGE codePage);

  // Runs the action on the GUI's thread and answers its nResult; 0 without a root.
  std::uintptr_t SendAction(ornwick::ControllerAction action, std::uintptr_t p1 = 0, std::uintptr_t p2 = 0,
                            std::uintptr_t p3 = 0, const char16_t* text = nullptr);
  // Posts the action, then waits for an empty event behind it: the action has run on return,
  // while a modal loop it opens keeps the GUI's thread handling events.
  void PostAction(ornwick::ControllerAction action, std::uintptr_t p1 = 0, std::uintptr_t p2 = 0,
                  std::uintptr_t p3 = 0, const char16_t* text = nullptr);

  // The transport of the DoCommand members, whose action runs the command in the event's strText.
  // Posted unless `sync`, and then pVal is left alone; sent otherwise with nResult pointing at the
  // script value the action fills: a text becomes a VT_BSTR (E_OUTOFMEMORY when it cannot be
  // made), an integer a VT_I4, anything else leaves pVal as it was.
  HRESULT DoCommand(cGuiControllerEvent& event, BSTR command, bool sync, VARIANT* pVal);

  // The transport of all of them: the event addressed to this accessor's item, sent and waited for;
  // nResult, or 0 without a root (nothing sent). The caller reads the event's other results.
  std::uintptr_t Send(cGuiControllerEvent& event);
  // A copy of the event made through the root, addressed and posted with a lock on the item for
  // the GUI (dropped again when the post fails), then an empty event sent behind it. Nothing
  // without a root.
  void Post(const cGuiControllerEvent& event);

  CRootItem* pRoot = nullptr;
  CItemBase* pItem = nullptr;
  cWString strId;

 private:
  // The id text freed, the item's and the root's locks dropped, all three cleared.
  void ReleaseQuindleObjects() noexcept final;
  void Address(cGuiControllerEvent& event, tDWORD sync);
};

// The point a click goes to: the rectangle's centre, each half truncated toward zero.
POINT RectCentre(const RECT& rect) noexcept;

// The mouse sequence of a click at (x, y) on the window: the window made the foreground window
// when there is none or it belongs to another process, then WM_MOUSEMOVE, the button's down and up
// (the right button's when `right`), wParam 0 and y in the high word of lParam; sent and waited
// for when `sync`, else posted.
void SimulateMouseClick(HWND window, LONG x, LONG y, bool right, bool sync);

// Makes a new item accessor over (root, item) with its id text in its code page, handed out with
// one reference. The item accessor class sets it; without one GetObject answers E_NOTIMPL.
using GuiItemAccessorCreator = HRESULT (*)(CRootItem* root, CItemBase* item, const void* id, tCODEPAGE codePage,
                                           IDispatch** accessor);
void SetGuiItemAccessorCreator(GuiItemAccessorCreator creator) noexcept;

// The controller's GetObject: an accessor for the GUI root listed under `name` (null is empty),
// standing for the root item itself with an empty id. E_FAIL for a name that no entry holds,
// E_POINTER for no place to put it, else the creator's answer.
HRESULT GuiControllerGetObject(BSTR name, IDispatch** page);
