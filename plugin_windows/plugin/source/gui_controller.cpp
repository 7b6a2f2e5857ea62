/*
 * Lets automation reach the GUI's roots and items by controller events. Roots are entered in a
 * lock-guarded registry, CGUIRootRegistry::Find hands one out locked, and GuiControllerGetObject
 * wraps it in an accessor made by the installed creator. CGUIItemId holds an accessor's root and
 * item and carries its actions to the GUI, either by Send, which returns the handler's result, or
 * by Post. The registry exists only between Create and Destroy; outside that time lookups and
 * registrations fail quietly. SimulateMouseClick bypasses the events and works with window
 * messages.
 */
#include <plugin/gui_controller.h>

#include <gui_runtime/root_trace.h>
#include <plugin/plugin_module.h>

#include <tgbgui/node_value.h>

#include <component/uvo/rtl/critical_section.h>

#include <atomic>
#include <cstddef>
#include <utility>

_Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
static_assert(offsetof(cGuiControllerEvent, nResult) == ornwick::kControllerEventFieldsOffset);
static_assert(offsetof(cGuiControllerEvent, pfnAction) == ornwick::kControllerEventActionOffset);
static_assert(offsetof(cGuiControllerEvent, pItem) == ornwick::kControllerEventItemOffset);
static_assert(sizeof(cGuiControllerEvent) == ornwick::kControllerEventSize);
_Pragma("GCC diagnostic pop")

PLUGIN_GUI_CONTROLLER_ROWS(PRODUCT_DESCRIBE_SETTINGS_CLASS)

namespace {

::product::CatalogueNode g_nodes[] = {PLUGIN_GUI_CONTROLLER_ROWS(PRODUCT_CATALOGUE_NODE)};

}  // namespace

namespace plugin {

const product::CatalogueNode* const g_GuiControllerRecords = product::LinkNodes(g_nodes);

}  // namespace plugin

namespace {

// Has to stay below g_GuiControllerRecords: statics of one source file are initialised from top to
// bottom, and this one reads that pointer.
const SerDescriptorListLink g_guiControllerRecordsLink(plugin::g_GuiControllerRecords);

// ------------------------------------------------------------------------------- root registry

struct RootEntry {
  // Holds one lock on the root, taken by RegisterGuiRoot and given back by the destructor. Copying
  // is deleted because a second entry would give back the same lock again.
  CRootItem* root = nullptr;
  cWString name;

  RootEntry() noexcept = default;
  RootEntry(const RootEntry&) = delete;
  RootEntry& operator=(const RootEntry&) = delete;
  ~RootEntry() {
    if (root != nullptr) root->Unlock();
  }
};

struct RootRegistry {
  uvo::CriticalSection lock;
  // On the root heap; moved as bytes when it grows.
  cVector<RootEntry, cSimpleMover<RootEntry>> entries TSA_GUARDED_BY(lock);
};

// Made at library attach and destroyed at detach, both while no other thread runs the library.
RootRegistry* g_rootRegistry = nullptr;

void DropEntries(RootRegistry& registry) noexcept {
  uvo::CriticalSectionLock lock(registry.lock);
  registry.entries.Clear();
}

std::atomic<GuiItemAccessorCreator> g_accessorCreator{nullptr};

constexpr tDWORD kSync = 1;

// A new event of the root's with the source's fields: the GUI holds a posted event through the
// root until it has handled it. Null when the root refuses.
cGuiControllerEvent* RootEvent(IQuindleRoot* root, const cGuiControllerEvent* source) {
  // With a source the root copies it, without one it makes a blank event by id. The caller must
  // hand the result to DestroySerializable.
  cSerializable* made = nullptr;
  const tERROR result = source != nullptr ? root->CopySerializable(&made, source)
                                          : root->CreateSerializable(ornwick::kControllerEventId, &made);
  if (result < 0 || made == nullptr) return nullptr;
  return static_cast<cGuiControllerEvent*>(made);
}

// An action's event with its three parameters and its text (UTF-16; null: empty).
void SetUpAction(cGuiControllerEvent& event, std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3,
                 const char16_t* text) {
  event.nParam1 = p1;
  event.nParam2 = p2;
  event.nParam3 = p3;
  if (text != nullptr) static_cast<void>(event.strText.Assign(text, quindle::kCodePageUtf16));
}

}  // namespace

void CGUIRootRegistry::Create() {
  if (g_rootRegistry == nullptr) g_rootRegistry = new RootRegistry;
}

void CGUIRootRegistry::Destroy() noexcept {
  // The global is emptied first, so code that runs while the roots are unlocked finds no registry
  // instead of one being torn down.
  RootRegistry* const registry = g_rootRegistry;
  if (registry == nullptr) return;
  g_rootRegistry = nullptr;
  DropEntries(*registry);
  delete registry;
}

void CGUIRootRegistry::Clear() noexcept {
  // Keeps the registry itself, unlike Destroy, so roots can be registered again afterwards.
  if (g_rootRegistry != nullptr) DropEntries(*g_rootRegistry);
}

CRootItem* CGUIRootRegistry::Find(const char16_t* name) {
  RootRegistry* const registry = g_rootRegistry;
  if (registry == nullptr) return nullptr;
  // A null name counts as the empty one, which is the name that RegisterGuiRoot leaves on its
  // entries.
  const char16_t* const wanted = name != nullptr ? name : u"";
  uvo::CriticalSectionLock lock(registry->lock);
  for (const RootEntry& entry : registry->entries) {
    if (!entry.name.Equals(wanted)) continue;
    // Locked while the registry is still held; otherwise another thread could unregister the root
    // and drop its last lock before the caller has one. The caller must Unlock it.
    if (entry.root != nullptr) entry.root->Lock();
    return entry.root;
  }
  return nullptr;
}

bool RegisterGuiRoot(CRootItem* root) {
  RootRegistry* const registry = g_rootRegistry;
  if (registry == nullptr || root == nullptr) return false;
  uvo::CriticalSectionLock lock(registry->lock);
  for (const RootEntry& entry : registry->entries) {
    // The entry added below stays unnamed, so a second root is refused until the first is
    // unregistered.
    if (entry.name.IsEmpty()) return false;
  }
  RootEntry* const added = registry->entries.Add();
  if (added == nullptr) return false;
  // Taken only once the entry exists, so a failed Add leaves the root's lock count unchanged.
  root->Lock();
  added->root = root;
  return true;
}

void UnregisterGuiRoot(CRootItem* root) {
  RootRegistry* const registry = g_rootRegistry;
  if (registry == nullptr || root == nullptr) return;
  uvo::CriticalSectionLock lock(registry->lock);
  const tDWORD count = registry->entries.Count();
  for (tDWORD i = 0; i < count; ++i) {
    if (registry->entries[i].root != root) continue;
    // Leaves the loop at once, because the count and the indices no longer hold after a removal.
    registry->entries.Remove(i);
    return;
  }
}

// ------------------------------------------------------------------------------- accessor base

CGUIItemId::~CGUIItemId() {
  UnlistAndRelease();
}

void CGUIItemId::ReleaseQuindleObjects() noexcept {
  // Given back to the root's heap, not only emptied.
  strId = cWString();
  // The item goes before the root, which stays locked until last. Exchanging the pointers for null
  // makes a second call harmless.
  if (CItemBase* const item = std::exchange(pItem, nullptr)) item->Unlock();
  if (CRootItem* const root = std::exchange(pRoot, nullptr)) root->Unlock();
}

void CGUIItemId::Init(CRootItem* root, CItemBase* item, const void* id, tCODEPAGE codePage) {
  // New locks come before old ones are dropped: if the same root or item is passed again and this
  // object holds its last lock, unlocking first would destroy it.
  if (root != nullptr) root->Lock();
  if (item != nullptr) item->Lock();
  if (pItem != nullptr) pItem->Unlock();
  if (pRoot != nullptr) pRoot->Unlock();
  pRoot = root;
  pItem = item;
  strId.Clear();
  if (id != nullptr) static_cast<void>(strId.Assign(id, codePage));
}

void CGUIItemId::Address(cGuiControllerEvent& event, tDWORD sync) {
  // The event borrows the item without a lock of its own, which is why Post takes one for the time
  // the event is queued.
  event.pItem = pItem;
  static_cast<void>(event.strItemId.Assign(strId));
  event.bSync = sync;
}

std::uintptr_t CGUIItemId::Send(cGuiControllerEvent& event) {
  // Without a root the answer is 0, which the caller cannot tell from a handler's 0.
  if (pRoot == nullptr) return 0;
  Address(event, kSync);
  pRoot->SendEvent(ornwick::kControllerEventId, &event, ornwick::kControllerSend, nullptr, 0);
  return event.nResult;
}

void CGUIItemId::Post(const cGuiControllerEvent& event) {
  IQuindleRoot* const root = g_QuindleRoot;
  if (pRoot == nullptr || root == nullptr) return;
  // The caller's event may be gone before the GUI gets to it, so a copy made by the root is
  // posted. Results written to the copy do not come back.
  if (cGuiControllerEvent* const posted = RootEvent(root, &event)) {
    Address(*posted, 0);
    // The GUI drops this lock once it has handled the event; a post it did not take never reaches it.
    if (pItem != nullptr) pItem->Lock();
    const tERROR answer = pRoot->SendEvent(ornwick::kControllerEventId, posted, ornwick::kControllerPost, nullptr, 0);
    if (answer < 0 && pItem != nullptr) pItem->Unlock();
    root->DestroySerializable(posted);
  }
  // Events are handled in order: this returns once the posted one has run.
  if (cGuiControllerEvent* const empty = RootEvent(root, nullptr)) {
    // Sent even when the copy failed or the post was refused; the call then just waits behind what
    // is already queued.
    Address(*empty, kSync);
    pRoot->SendEvent(ornwick::kControllerEventId, empty, ornwick::kControllerSend, nullptr, 0);
    root->DestroySerializable(empty);
  }
}

std::uintptr_t CGUIItemId::SendAction(ornwick::ControllerAction action, std::uintptr_t p1, std::uintptr_t p2,
                                      std::uintptr_t p3, const char16_t* text) {
  cGuiControllerEvent event(action);
  SetUpAction(event, p1, p2, p3, text);
  return Send(event);
}

void CGUIItemId::PostAction(ornwick::ControllerAction action, std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3,
                            const char16_t* text) {
  if (pRoot == nullptr) return;
  cGuiControllerEvent event(action);
  SetUpAction(event, p1, p2, p3, text);
  Post(event);
}

HRESULT CGUIItemId::DoCommand(cGuiControllerEvent& event, BSTR command, bool sync, VARIANT* pVal) {
  event.strText.Clear();
  if (command != nullptr) {
    // The size is in bytes: a four-character command gives 4 * 2 = 8. Passing the length keeps
    // characters after an embedded null.
    static_cast<void>(event.strText.Assign(command, quindle::kCodePageUtf16, SysStringLen(command) * sizeof(OLECHAR)));
  }
  if (!sync) {
    Post(event);
    return S_OK;
  }
  cNodeValue result;
  // The handler gets the address of a local to write its value to, which works only because Send
  // waits. The field is zeroed afterwards so the caller's event does not keep a dangling address.
  event.nResult = reinterpret_cast<std::uintptr_t>(&result);
  Send(event);
  event.nResult = 0;
  if (pVal == nullptr) return S_OK;
  if (result.GetKind() == cNodeValue::kText) {
    cWString text;
    result.ToWString(text);
    const BSTR converted = SysAllocStringLen(text.Text(), text.Length());
    // Allocated before the caller's variant is cleared, so running out of memory leaves its old
    // value intact. A result that is neither text nor integer also leaves it untouched.
    if (converted == nullptr) return E_OUTOFMEMORY;
    VariantClear(pVal);
    pVal->vt = VT_BSTR;
    pVal->bstrVal = converted;
  } else if (result.GetKind() == cNodeValue::kInteger) {
    VariantClear(pVal);
    pVal->vt = VT_I4;
    pVal->lVal = static_cast<LONG>(result.ToInt64());
  }
  return S_OK;
}

// ------------------------------------------------------------------------------------- clicks

POINT RectCentre(const RECT& rect) noexcept {
  // Added in 64 bits, since two LONGs can overflow: 2000000000 + 2000000000 does not fit in 32
  // bits, yet its half does. Division rounds towards zero, so -3 and 0 give -1.
  const auto half = [](LONG a, LONG b) { return static_cast<LONG>((std::int64_t{a} + b) / 2); };
  return POINT{half(rect.left, rect.right), half(rect.top, rect.bottom)};
}

void SimulateMouseClick(HWND window, LONG x, LONG y, bool right, bool sync) {
  const HWND foreground = GetForegroundWindow();
  DWORD process = 0;
  // The comma operator fills in the process id before it is compared. If a window of this process
  // is already in front, it stays there.
  if (foreground == nullptr || (GetWindowThreadProcessId(foreground, &process), process != GetCurrentProcessId()))
    SetForegroundWindow(window);
  // Each coordinate keeps its low 16 bits, x in the low word: 10 and 20 give 0x0014000A. Mouse
  // messages take them relative to the window's client area.
  const LPARAM point = MAKELPARAM(x, y);
  const UINT sequence[] = {WM_MOUSEMOVE, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? WM_RBUTTONUP : WM_LBUTTONUP};
  for (const UINT message : sequence) {
    if (sync) {
      // Returns only when the window has handled the message, so a press that opens a modal loop
      // holds back the release until that loop ends.
      SendMessageW(window, message, 0, point);
    } else {
      PostMessageW(window, message, 0, point);
    }
  }
}

// ----------------------------------------------------------------------------- the controller

void SetGuiItemAccessorCreator(GuiItemAccessorCreator creator) noexcept {
  g_accessorCreator.store(creator);
}

HRESULT GuiControllerGetObject(BSTR name, IDispatch** page) {
  const char16_t* const wanted = name != nullptr ? name : u"";
  RootTrace(g_QuindleRoot, 400, "GUIController::GetObject(%S) called", wanted);
  if (page == nullptr) return E_POINTER;
  CRootItem* const root = CGUIRootRegistry::Find(wanted);
  // An unknown name gives E_FAIL, whereas a root found with no creator installed gives E_NOTIMPL.
  if (root == nullptr) return E_FAIL;
  const GuiItemAccessorCreator create = g_accessorCreator.load();
  HRESULT result = E_NOTIMPL;
  IDispatch* accessor = nullptr;
  // The root is passed as its own item, with no id. Find's lock covers the creation and is dropped
  // below whatever the outcome, so the accessor needs locks of its own, as CGUIItemId::Init takes
  // them.
  if (create != nullptr) result = create(root, root, nullptr, quindle::kCodePageUtf16, &accessor);
  if (SUCCEEDED(result)) *page = accessor;
  root->Unlock();
  return result;
}
