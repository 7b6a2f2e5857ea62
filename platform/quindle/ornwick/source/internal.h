// What the sources of ornwick.so share.
#pragma once

#include <ornwick/controller_event.h>
#include <ornwick/items.h>
#include <ornwick/product_calls.h>
#include <ornwick/test_api.h>

#include <quindle/types.h>

#include <thread_safety/thread_safety.h>

#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CItemProps;
class IQuindleRoot;
struct cSerializable;

namespace ornwick {

// One item of a description section and the items under it.
struct ItemDescription {
  std::string type;
  std::string id;
  std::string alias;
  std::string props;
  std::vector<ItemDescription> children;
};

// The entry's steps: the base GUI's functions published on the root (reason 100) and withdrawn
// (reason 101, with the root).
std::int32_t LoadBaseGui(IQuindleRoot& root, tERROR& result);
void UnloadBaseGui(void* root);
// The root of those steps (null outside them).
IQuindleRoot* ModuleRoot() noexcept;
// What new roots answer.
test::RootAnswers RootAnswers();

// Reads a section's text (README.md); false when it does not describe exactly one item or nests
// deeper than kMaxSectionDepth.
inline constexpr std::size_t kMaxSectionDepth = 64;
bool ParseSection(const char* text, ItemDescription& item);

// A sections file (README.md): "[name]" lines open the sections, each followed by its text, and
// "[texts NAME]" lines the text tables, each followed by "KEY = TEXT" lines. False (and nothing
// kept) when it is larger than kMaxSectionsFileSize, has text before the first name, an empty name,
// a section ParseSection refuses or a table line without '=' or key.
inline constexpr std::size_t kMaxSectionsFileSize = 1u << 20;
using NamedSections = std::vector<std::pair<std::string, ItemDescription>>;
// Table name, then key: the text it stands for.
using TextTables = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;
struct SectionsFile {
  NamedSections sections;
  TextTables texts;
};
bool ParseSectionsFile(const std::string& bytes, SectionsFile& file);
// The sections of the file $ORNWICK_SECTIONS names; none without it or when it cannot be read.
inline constexpr char kSectionsFileVariable[] = "ORNWICK_SECTIONS";
SectionsFile SectionsFromEnvironment();
// record(SERID,FIELD=VALUE,...) in an item's property text: the text between the parentheses (to
// the first ')'), the serialization id when it is a whole number of 32 bits (decimal, or "0x" and
// hexadecimal digits), and each field with its value (`valued` false without '='). False when the
// property text has no "record(".
struct DescribedRecord {
  struct Field {
    std::string name;
    std::string value;
    bool valued = false;
  };
  std::string text;
  bool validId = false;
  tDWORD serId = 0;
  std::vector<Field> fields;
};
bool ParseDescribedRecord(std::string_view props, DescribedRecord& record);
// A root item with the sections and text tables, then the root sink's creation calls
// (test::CreateRoot).
CRootItem* NewRoot(CItemSink* rootSink, bool owned, tDWORD flags, SectionsFile file);

// The events of one root item (its slot 263 and its pump). Events are handled on the root's
// thread, one at a time, in the order they arrived.
class EventQueue {
 public:
  explicit EventQueue(CRootItem& root) : root_(root) {}
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  ~EventQueue() { Close(); }

  tERROR Send(tDWORD eventId, cSerializable* object, tDWORD flags, CItemBase* target, std::uintptr_t word);
  // On the root's thread: handles what is queued, including what arrives meanwhile, after waiting
  // up to `wait` for a first event; how many it handled. On another thread it handles nothing.
  std::size_t Pump(std::chrono::milliseconds wait = {});
  // At the root's removal: what is queued is dropped (its references released) and senders still
  // waiting are answered 0x800000C7; later sends are refused alike.
  void Close();

 private:
  // What a sender that waits learns.
  struct Completion {
    tsa::Mutex mutex;
    std::condition_variable done;
    bool finished TSA_GUARDED_BY(mutex) = false;
    tERROR result TSA_GUARDED_BY(mutex) = 0;
  };
  struct Event {
    tDWORD id = 0;
    cSerializable* object = nullptr;
    tDWORD flags = 0;
    CItemBase* target = nullptr;  // locked while queued
    std::uintptr_t word = 0;
    bool objectHeld = false;       // the root's reference on the object
    bool controller = false;       // a controller event: its action runs
    CItemBase* posterItem = nullptr;  // a posted controller event's item reference, dropped after
    std::shared_ptr<Completion> completion;
  };

  bool OnRootThread() const;
  // Hands the event to its sinks or runs its action, then lets go of what it held.
  void Handle(Event& event);
  static void Release(Event& event, bool handled);

  CRootItem& root_;
  tsa::Mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Event> queue_ TSA_GUARDED_BY(mutex_);
  bool closed_ TSA_GUARDED_BY(mutex_) = false;
};

// Logs an item operation (test::ItemCalls) with the asking thread, then calls the test's hook.
void RecordItemCall(const char* op, CItemBase* item, void* pointer, std::uintptr_t first, std::uintptr_t second,
                    std::string text = {});

// The automation server's item and root operations (automation.cpp), over the test's data.
namespace automation {
tDWORD Position(CItemBase& item);
const CItemImage* Image(CItemBase& item, tDWORD which);
CItemBase* FindByPath(CItemBase& item, const char* path, tDWORD flags, bool exact);
void Rect(CItemBase& item, CItemRect* rect, CItemWindow* relativeTo);
void Text(CItemBase& item, std::string& text);
tDWORD Check(CItemBase& item);
void GetValue(CItemBase& item, cNodeValue& value);
void SetValue(CItemBase& item, const cNodeValue& value);
void ValueChanged(CItemBase& item);
void SetValueInt(CItemBase& item, std::int64_t value, tDWORD first, tDWORD second);
void Select(CItemBase& item);
CItemWindow* Window(CItemBase& item, tDWORD first, tDWORD second);
void RunCommand(CItemBase& item, tDWORD first, tDWORD second, std::uint64_t value);
CItemBase* Lookup(CItemBase& item, void* start, const char* text, tDWORD flags);
void ActivateMenu(CItemBase& item, CItemBase* entry);
// The command kind of a click, and the window flag of an item that runs its command when clicked.
inline constexpr tDWORD kCommandClick = 1;
inline constexpr tDWORD kWindowRunsCommands = 0x8000;
// Gives the item a window object of its own (no handle) that runs its command when clicked.
void OpenCommandWindow(CItemBase& item);

void WideToGuiText(CRootItem& root, const char16_t* text, std::string& out);
void ImageName(CRootItem& root, bool background, tDWORD imageId, std::string& name);
bool IsCommand(CRootItem& root, const char* text);
tDWORD ExecuteCommand(CRootItem& root, const test::CommandRun& run);
void AfterCommand(CRootItem& root, CItemBase* item, tDWORD answer);

// At the end of an item's memory: its data goes.
void Forget(CItemBase* item);
// What the base GUI keeps of an item's disabled state (pages::RefreshDisabled).
struct DisabledMarks {
  bool described = false;  // bit 7 of the state word was set from disabled(NAME)
  bool unpublishedTraced = false;
};
DisabledMarks& DisabledMarksOf(CItemBase& item);
}  // namespace automation

// The automation slots of every item class, and of the root item, over the functions above.
template <class Interface>
class ItemAutomationSlots : public Interface {
 public:
  tDWORD GetPosition() override { return automation::Position(*this); }
  const CItemImage* GetImage(tDWORD which) override { return automation::Image(*this, which); }
  CItemBase* FindByPath(const char* path, tDWORD flags, bool exact) override {
    return automation::FindByPath(*this, path, flags, exact);
  }
  void GetRect(CItemRect* rect, CItemWindow* relativeTo) override { automation::Rect(*this, rect, relativeTo); }
  void GetText(std::string& text) override { automation::Text(*this, text); }
  tDWORD GetCheck() override { return automation::Check(*this); }
  void GetValue(cNodeValue& value) override { automation::GetValue(*this, value); }
  void SetValue(const cNodeValue& value) override { automation::SetValue(*this, value); }
  void OnValueChanged() override { automation::ValueChanged(*this); }
  void SetValueInt(std::int64_t value, tDWORD first, tDWORD second) override {
    automation::SetValueInt(*this, value, first, second);
  }
  void Select() override { automation::Select(*this); }
  CItemWindow* GetWindow(tDWORD first, tDWORD second) override { return automation::Window(*this, first, second); }
  void RunCommand(tDWORD first, tDWORD second, std::uint64_t value) override {
    automation::RunCommand(*this, first, second, value);
  }
  CItemBase* Lookup(void* start, const char* text, tDWORD flags) override {
    return automation::Lookup(*this, start, text, flags);
  }
  void ActivateMenu(CItemBase* entry) override { automation::ActivateMenu(*this, entry); }

 protected:
  ItemAutomationSlots() = default;
  ~ItemAutomationSlots() { automation::Forget(this); }
};

template <class Interface>
class AutomationSlots : public ItemAutomationSlots<Interface> {};

template <>
class AutomationSlots<CRootItem> : public ItemAutomationSlots<CRootItem> {
 public:
  void WideToGuiText(const char16_t* text, std::string& out) override { automation::WideToGuiText(*this, text, out); }
  void GetIconName(tDWORD imageId, std::string& name) override { automation::ImageName(*this, false, imageId, name); }
  void GetBackgroundName(tDWORD imageId, std::string& name) override {
    automation::ImageName(*this, true, imageId, name);
  }
  bool IsCommand(const char* text) override { return automation::IsCommand(*this, text); }
  tDWORD ExecuteCommand(const char* text, std::int32_t length, tDWORD flags, const char* arguments,
                        CItemBase* context, cNodeValue* result, tDWORD first, tDWORD second) override {
    return automation::ExecuteCommand(*this, {text != nullptr ? text : "", length, flags,
                                              arguments != nullptr ? arguments : "", context, result, first, second});
  }
  void AfterCommand(CItemBase* item, tDWORD answer) override { automation::AfterCommand(*this, item, answer); }
};


// The root's object resolution (slot 96, objects.cpp) over the names a test set for the root, which
// go with the root.
bool ResolveObjectInfo(CRootItem* root, CObjectInfo* info);
void ForgetObjectInfos(CRootItem* root);

// The root's message box (slot 151, message_box.cpp): each call logged with the answer the test
// set for the root, which goes with the root.
namespace message_box {
tDWORD Show(CRootItem& root, const test::MessageBoxCall& call);
void Forget(CRootItem& root);
}  // namespace message_box

// The base GUI's calls on the plug-in's sinks, each recorded for the tests and made through the
// product's table.
namespace sinks {
inline constexpr tDWORD kNoTree = 0xFFFFFFFFu;
// Without the product's table each call is refused (RefuseWithoutProduct): it answers false, null
// or kNoTree. `item` is the item the call is about.
void CreateSink(CItemSink* sink, CItemBase* item, void* context);
void SetItem(CItemSink* sink, CItemBase* item);
void OnInitProps(CItemSink* sink, CItemBase* item, CItemProps* props);
void OnCreate(CItemSink* sink, CItemBase* item);
void OnInit(CItemSink* sink, CItemBase* item);
void OnInited(CItemSink* sink, CItemBase* item);
void OnDestroy(CItemSink* sink, CItemBase* item);
void Destroy(CItemSink* sink, CItemBase* item);
// The dialog sink's OnClosing (slot 50): whether the dialog may close.
bool OnClosing(CItemSink* sink, CItemBase* item, tDWORD* reason);
void OnEvent(CItemSink* sink, CItemBase* item, tDWORD eventId, void* data);
// A list sink's rows (its GetInfo count, GetItem for each) into `rows`; false when the sink keeps
// none.
bool ListRows(CItemSink* sink, CItemBase* item, std::vector<void*>& rows);
// A tree sink's child count of the index path (0xFFFFFFFF: the sink shows no tree) and the data of
// the path's row.
tDWORD TreeChildCount(CItemSink* sink, CItemBase* item, const std::vector<tDWORD>& path);
void* TreeRowData(CItemSink* sink, CItemBase* item, const std::vector<tDWORD>& path);
// A list sink's set-type (slot 39) and set-value (slot 40): false when refused.
bool SetType(CItemSink* sink, CItemBase* item, tDWORD typeId);
bool SetValue(CItemSink* sink, CItemBase* item, cNodeValue& value);
// Slot 18: a command on `item` (event 1: a click); true when the sink took it.
bool OnClicked(CItemSink* sink, CItemBase* item, std::uintptr_t point, std::uintptr_t event);
// The sink's variable binding of that name (slot 0), or null.
void* GetBinding(CItemSink* sink, CItemBase* item, const char* name);
// Slot 21: whether the sink lets the item's data change.
bool OnChangingData(CItemSink* sink, CItemBase* item);
// Slot 22: whether the sink took the change the item reports as its own.
bool OnChangedData(CItemSink* sink, CItemBase* item);
void OnItemChanged(CItemSink* sink, CItemBase* item);  // slot 23, about `item`
// Slot 44 of the root item's sink: whether the policy enforces the field bound to `item`.
bool IsFieldLocked(CItemSink* sink, CItemBase* item);
void OnTimer(CItemSink* sink, CItemBase* item, std::uintptr_t tick);  // slot 31
// A script node of the plug-in's (an item's event script) let go; not recorded.
void DestroyNode(cNode* node);
}  // namespace sinks

// The plug-in's event objects (not recorded), compiled apart without checks of their dynamic types:
// the type information of their classes lives in the plug-in.
namespace events {
bool IsBasedOn(const cSerializable* object, tDWORD serId);
void RunAction(ControllerAction action, CRootItem* root, CItemBase* item, cSerializable* event);
}  // namespace events

// Popup menus, owner lookups, the root's object browse and text output (menus.cpp): the slots of
// items.h forward here, with the item they were called on.
namespace menus {
CItemBase* Owner(CItemBase& item, tDWORD first, tDWORD second, cSerializable* object, CBrowseCallBack* callback);
CItemBase* CreatePopupMenu(CItemBase& owner, const char* section);
bool LoadData(CItemBase& item, const char* name);
CItemBase* Track(CItemBase& menu, bool positioned, std::int32_t x, std::int32_t y);
bool UsesPositionedMenus(CItemBase& item);
bool WindowPosition(CItemBase& item, CItemBase* of, std::int32_t* x, std::int32_t* y);
bool BrowseObject(CRootItem& root, CBrowseObjectInfo* info);
tDWORD EnumDrives(CRootItem& root, std::vector<std::u16string>* drives);
bool EnumDefaultObjects(CRootItem& root, std::string& name, std::uintptr_t& cookie);
bool TestPath(CRootItem& root, const char16_t* path);
tERROR OutputText(CRootItem& root, cWString* value, const char* text, tCODEPAGE codePage);
// Forgets what the tests scripted (with the item log).
void Reset();
}  // namespace menus

// A list button's editor (editors.cpp): the section its description names (editor(SECTION)) run
// as a modal dialog over a copy of the element, which OK assigns to the element. False when the
// button names no editor; else `accepted` tells whether the dialog closed with OK, and an editor
// that cannot run is refused with a trace that says why.
namespace editors {
bool Run(CItemBase& button, void* element, bool& accepted);
}  // namespace editors

// Item scripts and the root's expressions (list_scripts.cpp).
namespace lists {

bool RunScript(CItemBase& item, tDWORD property, void* data, bool* answer);
void BindVariable(CRootItem& root, const char* name, void* object);
CScriptExpression* Compile(CRootItem& root, const char* text);
void PrepareImportedLine(CRootItem& root, cWString& line);
// Item slot 43: the item's script of the event, built at the first ask; null when it has none.
cNode* EventScript(CItemBase& item, tDWORD event);
// At the item's removal: its scripts go (a root's: those set for its sections too).
void ForgetEventScripts(CItemBase* item);
// Forgets what the tests scripted.
void Reset();

}  // namespace lists

// The root's file and principal browses and the items' data lookup (browses.cpp).
namespace browses {
bool BrowseFile(CRootItem& root, CItemBase* item, const char* title, const char* filter, cWString* path, bool save,
                bool top);
bool BrowsePrincipals(CRootItem& root, CItemBase* owner, CPrincipalsInfo* info);
bool BrowsePrincipal(CRootItem& root, CItemBase* owner, CObjectInfo* info, tDWORD kind);
cSerializable* ItemData(CItemBase& item, tDWORD type);
// Forgets what the tests scripted and the browse logs (with the item log).
void Reset();
}  // namespace browses

// Script properties that hold objects (properties.cpp): what a test set for an item.
namespace properties {
cSerializable* Object(CItemBase* item, const char* name);
// Slot 63.
void Value(CItemBase* item, const char* name, cNodeValue& value);
// Slot 48.
bool Editing(CItemBase* item);
// Slot 46.
bool AcceptsData(CItemBase* item);
void Forget(CItemBase* item);
}  // namespace properties

// Item slots 52 to 56 (list_panels.cpp).
namespace panels {
void SetDataDescriptor(const CItemBase* item, const cSerDescriptor* descriptor);
void BindData(const CItemBase* item, cSerializable* data);
void Refresh(const CItemBase* item);
void SetText(const CItemBase* item, const char* text);
void SetRedraw(const CItemBase* item, bool redraw);
void Forget(const CItemBase* item);
}  // namespace panels

// The headless window of an item (item_windows.cpp): a page's, or one a test opened; destroyed
// with the item. Open answers the item's window, made at the first ask; null when none can be made.
namespace windows {
CItemWindow* Open(CItemBase* item);
void Forget(const CItemBase* item);
}  // namespace windows

// What the tree of items.cpp lends to the page operations.
// Builds the element of that identifier of the section (its top element for null or "") under
// `parent`, bound to `sink` (not owned) when given; null for an unknown section or element.
CItemBase* BuildFromSection(CRootItem* root, const char* section, const char* id, CItemBase* parent,
                            CItemSink* sink);
// The top element of the root's section of that name; null when the root has none.
const ItemDescription* FindSection(CRootItem* root, const std::string& section);
// The first value of the property of that name in the element's property text (parsed as an
// item's bag is); false when it has none.
bool DescribedProperty(const ItemDescription& description, const char* name, std::string& out);
// A dialog of the section under the root item, owned by the top item's owner window, with `data`
// bound to it before its items are built (as a dialog's sink binds its object when it is made),
// closing with `described` when nothing else ends its run (ornwick/modal_hook.h); null when the
// section describes no dialog. The caller runs and removes it.
CDialogItem* OpenDialog(CRootItem& root, const std::string& section, cSerializable* data, tDWORD described);
// Whether the item was removed (its memory kept by a lock); its parents are then not to be asked.
bool IsRemoved(CItemBase* item);
// The section an item was built from (its loaded ancestor's); empty when none.
std::string SectionOf(CItemBase* item);
// The text of the section's text table for the raw text; false when the table does not hold it.
bool FindSectionText(CRootItem* root, const char* section, const char* text, std::string& out);
// Whether the root made that binding handle (slot 64).
bool IsRootBinding(CRootItem* root, const void* binding);
// The objects bound to the item and its parents, the nearest item first, each item's in the order
// bound (named or not).
std::vector<cSerializable*> BoundObjects(CItemBase* item);
// Whether the object is bound at the data root's item or at one of its parents.
bool IsBoundAtOrAbove(CItemDataRoot* dataRoot, const cSerializable* object);


// The product's table on the module's root (ornwick/product_calls.h); null when it published none.
struct ProductCalls;
const ProductCalls* PublishedProductCalls() noexcept;
// Traces (kRefusalTraceLevel) that `what` was refused because the product published no table.
inline constexpr tDWORD kRefusalTraceLevel = 200;
// Below the refusals' level, which hosts do not count as a refused step: what is no fault of the
// description (an empty view, a second editor of one section).
inline constexpr tDWORD kNoteTraceLevel = 500;
void RefuseWithoutProduct(const char* what) noexcept;

// The runtime's trace on the object's behalf (its export 0x5EC5256C); 0x800000C2 without a root.
tERROR VTrace(const void* object, tDWORD level, const char* format, va_list args) noexcept;
tERROR Trace(const void* object, tDWORD level, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

// Empties the product's value; nothing without the product's table.
void ClearScriptValue(cNodeValue& value);
// A text of the product's as UTF-16 (empty for null or without the product's table), and a
// text of the given code page written into one (0x800000C2 without the table).
std::u16string TextOf(const cWString* text);
inline std::u16string TextOf(const cWString& text) { return TextOf(&text); }
tERROR AssignText(cWString& text, const void* bytes, tCODEPAGE codePage);

// A script value of the product's, made and let go through the table it was made with; empty
// (no value) when the product published none.
class ScriptValue {
 public:
  ScriptValue();
  ScriptValue(const cNodeValue& value);  // NOLINT: a copy of the product's value
  ScriptValue(const ScriptValue& other);
  ScriptValue& operator=(const ScriptValue& other);
  ~ScriptValue();

  cNodeValue* get() const noexcept { return value_; }
  // Copies `source` in; nothing without a value.
  void Assign(const cNodeValue& source);
  // Copies the value out; nothing without a value.
  void CopyTo(cNodeValue& target) const;
  void Clear();

 private:
  const ProductCalls* calls_ = nullptr;
  cNodeValue* value_ = nullptr;
};

// Items that edit a settings field (field_edits.cpp): an item whose description gives field(PATH)
// writes a value set on it into that field of its nearest bound object that has one, asking and
// telling the sinks as the GUI library does, and reads its value from there; an item without it
// is left alone.
namespace edits {
void SetValue(CItemBase& item, const cNodeValue& value);
void SetInteger(CItemBase& item, std::int64_t value);
// The value of the field the item edits, read from the object an edit would write: integers as
// numbers (booleans 0 or 1), texts as text. False, and the value untouched, for an item without a
// field, a field no bound object has, or one of a type no edit writes.
bool GetValue(CItemBase& item, cNodeValue& value);
// The same as the item's text: numbers in decimal, texts as they stand (UTF-8).
bool GetText(CItemBase& item, std::string& text);
// The check state of a box over a number field: 1 while it is not zero. False, and `check`
// untouched, where GetValue reads no number (a text has no check state).
bool GetCheck(CItemBase& item, tDWORD& check);

// The vector field a list's description names (field(PATH)), as its sink binds it.
struct ListVector {
  std::string path;
  cSerializable* bound = nullptr;  // the bound object the path starts from
  FieldPlace place;
  ScriptValue reference;  // the product's data reference of the vector
  tDWORD elementType = 0;
};
// False with the reason when the list names no field, no bound object has it (`unbound`), or it
// is no vector.
bool FindListVector(CItemBase& list, ListVector& vector, std::string& why, bool* unbound = nullptr);
// Writes the value into the field at the row's path of a row's element of the list, asking and
// telling the sinks as an item's edit does; the change reported is the list field's. A row path
// that reaches no field (a null pointer on the way) is a refused edit with its reason.
void EditRowField(CItemBase& list, cSerializable* element, const std::string& rowPath, const cNodeValue& value);
// What the field at the row's path of the element holds, as a value and as the cell's text.
bool ReadRowField(cSerializable* element, const std::string& rowPath, cNodeValue& value, std::string& text);
// An edit of the item that cannot be made: logged ("EditRefused" with the path) and traced with why.
void Refuse(CItemBase& item, const std::string& path, const std::string& why);
// Whether the root item's sink holds the field the item's description names locked (or mandatory)
// by policy; false for an item without field(...) or whose field no bound object has.
bool IsFieldLocked(CItemBase& item);
// Tells the sinks from the list up that the list's vector changed (rows added, moved or removed).
void ReportListChange(CItemBase& list);
}  // namespace edits

// One part of a field's path: the object holding it and its index in that object's field masks.
struct FieldLevel {
  cSerializable* holder = nullptr;
  tDWORD index = 0;
};
// The root item's sink asked whether the item's field is locked (slot 44), the item's field binding
// being, for the question, the chain of the levels (outermost first) unless a test bound it.
bool AskFieldLocked(CItemBase& item, const std::vector<FieldLevel>& levels);

// The first value of the item's property of that name; null when it has none.
const char* ItemPropertyText(CItemBase& item, const char* name);

// The sink of the item, else of its nearest parent that has one; null when none has (pages.cpp).
CItemSink* NearestSink(CItemBase* item);

// The item and its parents up to the root, nearest first, each locked while the chain lives: the
// sinks told of a change may remove items meanwhile, and an item removed has no sink left to tell.
class LockedChain {
 public:
  explicit LockedChain(CItemBase* item);
  LockedChain(const LockedChain&) = delete;
  LockedChain& operator=(const LockedChain&) = delete;
  ~LockedChain();
  const std::vector<CItemBase*>& Items() const noexcept { return items_; }

 private:
  std::vector<CItemBase*> items_;
};

// Page operations (pages.cpp): the slots of items.h forward here.
namespace pages {
void* WindowHandle(CItemBase& item);
void Show(CItemBase& item, bool shown);
bool Property(CItemBase& item, const char* name, std::string& out);
void Text(CItemBase& item, std::string& out);
CItemBase* LoadChild(CItemBase& parent, const char* section, const char* itemName, tDWORD flags);
CItemBase* CreateChild(CItemBase& parent, CItemSink* sink, const char* section, tDWORD first, tDWORD second);
bool LoadItem(CRootItem& root, CItemSink* sink, CItemBase** item, const char* section, const char* itemName,
              tDWORD flags);
void LocString(CRootItem& root, std::string& out, std::int32_t itemId, const char* section, const char* key,
               const char* defaultText);
void FormatText(CRootItem& root, std::string& out, const char* text, cSerializable* record, tDWORD flag);
void Trace(CRootItem& root, tDWORD level, const char* format, va_list args);

// An item whose description gives var(NAME) shows the variable NAME that the nearest sink from the
// item up publishes (its GetBinding): numbers (booleans 0 or 1, date-times as their count) and
// texts. Each is false, with nothing touched, for an item without var(...) or a name no sink binds.
bool VariableValue(CItemBase& item, cNodeValue& value);
bool VariableText(CItemBase& item, std::string& text);
// 1 for a number that is not zero, else 0; false for a text.
bool VariableCheck(CItemBase& item, tDWORD& check);
// Whether the item's description or a parent's gives disabled(NAME) and the variable NAME, as the
// sinks from that item up publish it, holds a number other than 0 (a page's "PageIsReadOnly");
// `name` then names it.
bool DisabledBy(CItemBase& item, std::string& name);
// One notion of disabled, bit 7 of the state word (what the automation server answers as Enable):
// set on an item whose description or a parent's disables it by a variable that is set, and on
// every item under a disabled one; cleared again where the base GUI set it and the reason went (a
// bit that a sink or a test set stays). Refreshes the item and the items under it; a disabled(NAME)
// whose variable no sink publishes is traced as refused, once per item.
void RefreshDisabled(CItemBase& item);
// The same over the root's whole tree.
void RefreshDisabledTree(CItemBase& anyItem);
// Whether the item takes no edit and no click now (its state refreshed first): it or a parent is
// disabled; `why` then says so, naming the variable when one is the reason.
bool IsDisabled(CItemBase& item, std::string& why);

// An item whose description gives record(SERID,FIELD=VALUE,...) binds a new object of that
// serialization id with those fields set, as the dialog that opens a view binds what the view
// shows; the object goes with the item's memory. A record that cannot be made is traced with why.
void BindDescribedRecord(CItemBase& item);
}  // namespace pages

}  // namespace ornwick
