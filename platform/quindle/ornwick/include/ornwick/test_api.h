// What tests do with ornwick.so: make a root item over a root sink, register description
// sections, build and remove items, read the calls the base GUI made on sinks.
#pragma once

#include <ornwick/items.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#define ORNWICK_TEST_API __attribute__((visibility("default")))

namespace ornwick::test {

// One call the base GUI made on a sink: the slot's name, the sink, and the item it was about
// (the new item for CreateSink and SetItem, else the sink's item) with that item's identifier.
struct SinkCall {
  std::string slot;
  CItemSink* sink = nullptr;
  CItemBase* item = nullptr;
  std::string itemId;
};

// A root item bound to the root sink (SetItem, OnInitProps, OnCreate, OnInit, OnInited), with its
// top item; flags go to its state word. Removed through its Destroy (slot 10).
ORNWICK_TEST_API CRootItem* CreateRoot(CItemSink* rootSink, bool owned = true, tDWORD flags = 0);
// Registers (or replaces) a description section of the root (format: README.md); false for a
// text that does not describe exactly one item.
ORNWICK_TEST_API bool AddSection(CRootItem* root, const char* name, const char* text);
// The identifier the root gives a name of a kind (slot 85); unset names give 0.
ORNWICK_TEST_API void SetIdentifier(CRootItem* root, const char* name, tDWORD kind, tDWORD id);
// Sets (or replaces) a key/value table of the root's description, read with scope -2.
ORNWICK_TEST_API void SetTable(CRootItem* root, const char* name, CItemTablePairs pairs);
// How often the root was asked for the named table, in any scope.
ORNWICK_TEST_API std::size_t TableReads(CRootItem* root, const char* name);
// Builds the section's item under the parent (null: the root's top item); null for an unknown
// section. Context is handed to every CreateSink.
ORNWICK_TEST_API CItemBase* Build(CRootItem* root, const char* section, CItemBase* parent = nullptr,
                                  void* context = nullptr);
// A headless window for the item (GetWindow's answer and the item's window handle from now on): a
// registered window message sent to it reaches the item's sink as kWindowMessageEvent
// (<ornwick/window_messages.h>). It is destroyed with the item; a second call gives the same one,
// as does a call for an item LoadItem made, which has one from the start.
ORNWICK_TEST_API CItemWindow* OpenItemWindow(CItemBase* item);
// The first item of that identifier in the tree under `from` (itself first, then depth first).
ORNWICK_TEST_API CItemBase* FindItem(CItemBase* from, const char* id);

// Binds the item to a field: index `fieldIndex` of the holder's class (the holder, made through
// the root, or null for a binding without an object), under `parent`. The root keeps the binding;
// null for an item that is not in a tree.
ORNWICK_TEST_API CFieldBinding* BindField(CItemBase* item, cSerializable* holder, tDWORD fieldIndex,
                                          CFieldBinding* parent = nullptr);

// What an expression of the root's description evaluates to over a data object: false when it
// cannot be evaluated. The root evaluates only the expressions a test set; the same for icons.
using ExpressionText = std::function<bool(cSerializable* data, std::string& text)>;
ORNWICK_TEST_API void SetExpression(CRootItem* root, const char* expression, ExpressionText text);
ORNWICK_TEST_API void SetIcon(CRootItem* root, const char* name, void* handle);

// Roots made while withheld get no thread service.
ORNWICK_TEST_API void WithholdThreadService(bool withheld);

ORNWICK_TEST_API std::vector<SinkCall> SinkCalls();
ORNWICK_TEST_API void ClearSinkCalls();
// Items (the root items too) whose memory is not yet given back.
ORNWICK_TEST_API std::size_t LiveItems();

// ---- Description nodes, texts and lists ----

// The element of that identifier in the section (the first in description order; null or "" for
// the section's top element); null when there is none. It lives as long as the section.
ORNWICK_TEST_API CDescriptionNode* FindNode(CRootItem* root, const char* section, const char* id = nullptr);
// The text that a raw text stands for in the section (LookupText, slot 40).
ORNWICK_TEST_API void SetSectionText(CRootItem* root, const char* section, const char* text, const char* value);
// The rows of a list item with the data of each, in order; none selected.
ORNWICK_TEST_API void SetListRows(CListItem* list, std::vector<void*> rows);
// Selects the rows of these numbers (counted from 1), in place of the selection there was.
ORNWICK_TEST_API void SelectListRows(CListItem* list, std::vector<tDWORD> numbers);

// ---- Dialogs ----

// One item operation asked for (bind data, update, show, modal run, end, bring to front, and the
// root item's slots 169, 210 and 212): the pointer is the bound object or the owner window of the
// run; the words are its arguments.
struct ItemCall {
  std::string op;
  CItemBase* item = nullptr;
  std::string itemId;
  void* pointer = nullptr;
  std::uintptr_t first = 0;
  std::uintptr_t second = 0;
  std::string text;   // the text an operation was given, where it takes one
  tDWORD thread = 0;  // the thread that asked (the Windows layer's thread id)
};

ORNWICK_TEST_API std::vector<ItemCall> ItemCalls();
// Clears the log and the modal actions not yet taken.
ORNWICK_TEST_API void ClearItemCalls();
// The owner window of the root's top item.
ORNWICK_TEST_API void SetOwnerWindow(CRootItem* root, void* window);
// What the user does in the next modal run (one action a run, in order); a run without one ends
// with 0.
ORNWICK_TEST_API void PushModalAction(std::function<void(CDialogItem*)> action);

// ---- Events (the root's SendEvent) ----

// One SendEvent call as the sender made it.
struct EventCall {
  tDWORD eventId = 0;
  cSerializable* object = nullptr;
  tDWORD flags = 0;
  CItemBase* target = nullptr;
  std::uintptr_t word = 0;
};

ORNWICK_TEST_API std::vector<EventCall> EventCalls();
ORNWICK_TEST_API void ClearEventCalls();
// The root's pump, called on the root's thread (elsewhere it handles nothing): waits up to `wait`
// for a first event, then handles every queued one, and those that arrive meanwhile, in order;
// how many it handled.
ORNWICK_TEST_API std::size_t PumpEvents(CRootItem* root, std::chrono::milliseconds wait = {});
// While refused, every post (a send without flag bit 0) answers 0x800000C7 and is not queued.
ORNWICK_TEST_API void RefusePosts(bool refused);

// ---- The base GUI's functions and the root item's checks ----

// What the roots the base GUI makes answer from now on (the defaults until set).
struct RootAnswers {
  bool create = true;          // false: the creation function makes no root
  bool checkCreated = true;    // slot 169
  bool checkPrepared = true;   // slot 210
  tDWORD globalsValue = 0;     // slot 212
};
ORNWICK_TEST_API void SetRootAnswers(const RootAnswers& answers);

// One call of the base GUI's functions: "init" and "unload" with the session's name, "create" with
// the root name, the flags, the sink and the root made (or null).
struct BaseGuiCall {
  std::string op;
  std::string name;
  std::u16string rootName;
  tDWORD flags = 0;
  CItemSink* sink = nullptr;
  CRootItem* root = nullptr;
};
ORNWICK_TEST_API std::vector<BaseGuiCall> BaseGuiCalls();
ORNWICK_TEST_API void ClearBaseGuiCalls();

// ---- Items and the root item as the automation server reads and drives them ----
// (item slots 12 to 26, root slots 72 to 77; every call is in ItemCalls, with the asking thread)

// What an item shows. The root's thread reads it when the item is asked; a test sets it first.
struct ItemData {
  tDWORD position = 0;
  tDWORD iconId = 0;
  std::vector<tDWORD> iconNumbers;  // none, or the six numbers of a strip
  tDWORD backgroundId = 0;
  std::vector<tDWORD> backgroundNumbers;
  CItemRect rect;  // on the screen
  std::string text;
  tDWORD check = 0;
  std::function<void(cNodeValue&)> readValue;        // fills GetValue's value; none leaves it
  std::function<void(const cNodeValue&)> valueSet;  // hears SetValue
  CItemWindow* window = nullptr;                     // GetWindow's answer
  std::vector<std::pair<std::string, CItemBase*>> lookups;  // Lookup's answers by text
  std::function<bool(tDWORD, cNodeValue&)> eventHandler;   // the script event handler; none: no handler
  CDataChange* change = nullptr;                            // GetDataChange's answer (not owned)
  std::shared_ptr<cSerializable> record;                    // what record(...) of its description bound
};
// The item's data, made on first use; it goes with the item's memory.
ORNWICK_TEST_API ItemData& DataOf(CItemBase* item);

// A command run as the root was asked for it.
struct CommandRun {
  std::string text;
  std::int32_t length = 0;
  tDWORD flags = 0;
  std::string arguments;
  CItemBase* context = nullptr;
  cNodeValue* result = nullptr;
  tDWORD first = 0;
  tDWORD second = 0;
};
// What the root answers the automation server.
struct RootData {
  std::vector<std::pair<tDWORD, std::string>> iconNames;  // by image id
  std::vector<std::pair<tDWORD, std::string>> backgroundNames;
  std::function<bool(const std::string&)> accepts;          // IsCommand; none accepts nothing
  std::function<tDWORD(const CommandRun&)> run;              // ExecuteCommand; none answers 0
};
ORNWICK_TEST_API RootData& RootDataOf(CRootItem* root);

// Called on the asking thread after each item call is logged (none: nothing); a test moves its
// clock with it, or looks at the GUI while an action runs.
ORNWICK_TEST_API void OnItemCall(std::function<void(const ItemCall&)> hook);


// ---- Object resolution (the root's slot 96) ----

// The object of that name (narrow text) is known to the root, with this display name (UTF-8; may be
// empty), written into a resolved record's second further text; a null display name forgets it.
ORNWICK_TEST_API void SetObjectInfo(CRootItem* root, const char* name, const char* displayName);
// The names the root was asked to resolve, oldest first.
ORNWICK_TEST_API std::vector<std::string> ObjectInfoRequests(CRootItem* root);

}  // namespace ornwick::test

// ---- Menus, owner lookups, the object browse and text output (reset by ClearItemCalls) ----
// Logged in ItemCalls: "GetOwner" (the object, the two words), "CreatePopupMenu" (on the owner,
// the menu made), "LoadData <name>" (the answer), "TrackMenu" or "TrackMenuAt" (the entry chosen,
// x and y), the root's "BrowseObject" (the record, the answer) and "OutputText" (the caller's
// string, the code page).
namespace ornwick::test {

// The entry that shown menus answer: the identifier of an item of the menu; null: none chosen.
ORNWICK_TEST_API void ChooseMenuEntry(const char* id);
// What an item's data operation of that name answers (false until set).
ORNWICK_TEST_API void SetDataAnswer(const char* name, bool answer);
// Whether items ask for positioned menus (false until set).
ORNWICK_TEST_API void SetPositionedMenus(bool positioned);
// The position items give for the item's window (none until set).
ORNWICK_TEST_API void SetWindowPosition(CItemBase* item, std::int32_t x, std::int32_t y);
// What the object browse answers, and the name the user chose (UTF-8) when it answers true.
ORNWICK_TEST_API void SetObjectBrowse(bool answer, const std::string& name);
// The element the user selects when the browse answers true: its kind (the record's object type)
// and value name (its first further text, UTF-8); until set the record keeps both.
ORNWICK_TEST_API void SetObjectBrowseSelection(tDWORD kind, const std::string& valueName);
// One object browse as the record asked for it.
struct ObjectBrowseCall {
  std::string section;
  tDWORD browseFlags = 0;
  CItemBase* item = nullptr;
  std::u16string name;  // the record's name when the browse began
  // With a callback: the object kinds it offered (from 0 on, each asked with the one before), and
  // its steps once the user chose ("CanSelect", "CanClose", "Accept", "OnAddObject"), up to the
  // first that refused.
  std::vector<tDWORD> offeredTypes;
  // "TransferData" last when the owner lookup (0, 0) handed a callback over: it moves the
  // caller's object into the record before the browse (then logged here) and back after a choice.
  std::vector<std::string> callbackSteps;
  std::u16string valueName;  // the record's first further text when the browse began
};
ORNWICK_TEST_API std::vector<ObjectBrowseCall> ObjectBrowses();
// The drives every root reports (root slot 121), in order; none until set, forgotten by
// ClearItemCalls.
ORNWICK_TEST_API void SetDrives(std::vector<std::u16string> drives);
// What the root's path test (root slot 91) answers for every path, logged as "TestPath" with the
// path; true until set, again after ClearItemCalls. Root slot 90 names the drives of SetDrives.
ORNWICK_TEST_API void SetPathTestAnswer(bool answer);

}  // namespace ornwick::test

// ---- List rows, columns and cells (the list's slots 64 and on) ----
namespace ornwick::test {

// One operation asked of a list, of a row or header node of it, or of one of its cells, with the
// thread that asked (the Windows layer's thread id).
struct ListCall {
  std::string op;                // "GetPartRect", "Expand", "SetRowSelection", "HeaderExpand", ...
  CListItem* list = nullptr;
  const void* node = nullptr;    // the row node (a row's or the node asked), or null
  std::uintptr_t number = 0;     // the sub-row or the index
  const void* column = nullptr;  // the header node, or null
  std::uintptr_t value = 0;      // the flag, the flags or the value passed
  tDWORD thread = 0;
};
ORNWICK_TEST_API std::vector<ListCall> ListCalls();
ORNWICK_TEST_API void ClearListCalls();

// A new row node at the end of the parent's child nodes (null: the list's root row node).
ORNWICK_TEST_API CRowNode* AddRowNode(CListItem* list, CRowNode* parent = nullptr);
// The node's count of virtual rows (their states cleared).
ORNWICK_TEST_API void SetVirtualRows(CRowNode* node, tDWORD count);
// Takes the node out of its parent's child nodes; its memory stays as long as the list.
ORNWICK_TEST_API void RemoveRowNode(CRowNode* node);
// The state word of a sub-row (0: the node's own row).
ORNWICK_TEST_API void SetRowState(CRowNode* node, tDWORD subRow, tDWORD state);
ORNWICK_TEST_API void SetRowVisible(CRowNode* node, bool visible);
ORNWICK_TEST_API void SetRowStamps(CRowNode* node, tDWORD own, tDWORD owner);
// The row's key (a copy of the value).
ORNWICK_TEST_API void SetRowKey(CListItem* list, CListRow row, const cNodeValue& key);

// A new column at the end of the parent's sub-columns (null: the list's column-header root).
ORNWICK_TEST_API CHeaderNode* AddColumn(CListItem* list, CHeaderNode* parent, const char* name, const char* title);
// Takes the column out of its parent's sub-columns; its memory stays as long as the list.
ORNWICK_TEST_API void RemoveColumn(CHeaderNode* column);

// A cell's picture: the image id (0: none) and, when not empty, its six numbers.
struct ListCellImage {
  tDWORD id = 0;
  std::vector<tDWORD> numbers;
};
// A cell as the list shows it.
struct ListCellSpec {
  std::string text;
  tDWORD state = 0;                   // bit 7 disabled
  const cNodeValue* value = nullptr;  // copied; null: empty
  bool check = false;                 // shown as a check box
  ListCellImage icon;
  ListCellImage background;
};
ORNWICK_TEST_API void SetCell(CListItem* list, CListRow row, CHeaderNode* column, const ListCellSpec& cell);
// The rectangle the list answers for a row, a header (no row) or a cell, asked with these flags.
ORNWICK_TEST_API void SetListRect(CListItem* list, const CListRow* row, CHeaderNode* column, tDWORD flags,
                                  const CItemRect& rect);
ORNWICK_TEST_API void SetListWindow(CListItem* list, void* window);

// List views: what they ask of the rows, columns, item scripts and the root's expressions.
// SetListRows and SelectListRows set the root row node's rows; the selection walks in the order
// it was made and its first row becomes the current one. Item scripts and expressions are forgotten
// by ClearItemCalls.

// What the list was asked to do since its rows were set.
struct ListCounters {
  std::size_t refreshes = 0;  // RefreshRow
  std::size_t changes = 0;    // ContentChanged
  std::size_t reloads = 0;    // ReloadRows
};
ORNWICK_TEST_API ListCounters ListCallCounts(CListItem* list);
// The root row node's rows' data in order, and its selected sub-rows in selection order.
ORNWICK_TEST_API std::vector<void*> ListRowData(CListItem* list);
ORNWICK_TEST_API std::vector<tDWORD> ListSelection(CListItem* list);
// The columns the list file reads and writes (a list without a call has none).
ORNWICK_TEST_API void SetListColumns(CListItem* list, std::vector<CListColumn> columns);
// The script property of an item (10: its edit step): called with the data, its answer is the
// script value's truth.
ORNWICK_TEST_API void SetItemScript(CItemBase* item, tDWORD property, std::function<bool(void* data)> script);
// The script of an event in the event-script table of each item built from the element `itemId` of
// the section: every such item gets its own node from `make` when first asked and destroys it when
// it goes. Forgotten with the root.
ORNWICK_TEST_API void SetEventScript(CRootItem* root, const char* section, const char* itemId, tDWORD event,
                                     std::function<cNode*()> make);
// What compiling the text gives: an expression evaluated over the current object.
ORNWICK_TEST_API void SetCompiledExpression(CRootItem* root, const char* text,
                                            std::function<bool(void* current)> expression);
// The object a name is bound to on the root; null when unbound.
ORNWICK_TEST_API void* BoundVariable(CRootItem* root, const char* name);
// Lines the root prepared for import, in order.
ORNWICK_TEST_API std::vector<std::u16string> PreparedLines(CRootItem* root);

}  // namespace ornwick::test

// ---- Message boxes (the root's slot 151) ----
namespace ornwick::test {

// One message box as the root was asked for it, with the root and the asking thread.
struct MessageBoxCall {
  CItemBase* parent = nullptr;
  std::string textId;
  std::uintptr_t argument = 0;  // a caption's identifier travels as its address
  tDWORD iconFlags = 0;
  cSerializable* parameters = nullptr;
  std::uintptr_t first = 0;
  std::uintptr_t second = 0;
  CRootItem* root = nullptr;
  tDWORD thread = 0;
};
ORNWICK_TEST_API std::vector<MessageBoxCall> MessageBoxCalls();
ORNWICK_TEST_API void ClearMessageBoxCalls();
// What the root's message boxes answer from now on (0 until set).
ORNWICK_TEST_API void SetMessageBoxAnswer(CRootItem* root, tDWORD answer);

}  // namespace ornwick::test

// ---- File and principal browses, the items' data lookup (reset by ClearItemCalls) ----
// Logged in ItemCalls as well: the root's "BrowseFile" (the path string, the answer),
// "BrowsePrincipals" (the record, the answer), "BrowsePrincipal" (the record, the answer, the
// kind), "InvalidateData" (the value), "RefreshData" (the two words) and the item's "GetItemData"
// (the object answered, the type).
namespace ornwick::test {

// A principal as the browsers answer it: the name and the second text (UTF-8).
struct ScriptedPrincipal {
  std::string name;
  std::string secondText;
};
// What the file browse answers, and the path the user chose (UTF-8) when it answers true.
ORNWICK_TEST_API void SetFileBrowse(bool answer, const std::string& path);
// What the principal browser answers, and the principals picked, in order, when it answers true.
ORNWICK_TEST_API void SetPrincipalsBrowse(bool answer, const std::vector<ScriptedPrincipal>& principals);
// What the single-principal browser answers, and the principal picked when it answers true.
ORNWICK_TEST_API void SetPrincipalBrowse(bool answer, const ScriptedPrincipal& principal);
// The settings object the item's data lookup answers for the type -1 (null: none, until set).
ORNWICK_TEST_API void SetItemData(CItemBase* item, cSerializable* object);

struct FileBrowseCall {
  CItemBase* item = nullptr;
  std::string title;
  std::string filter;
  std::u16string path;  // the path handed in
  bool save = false;
  bool top = false;
};
ORNWICK_TEST_API std::vector<FileBrowseCall> FileBrowses();

// A browse of principals: the owning dialog item and, for the single-principal browser, the kind.
struct PrincipalBrowseCall {
  CItemBase* owner = nullptr;
  tDWORD kind = 0;
  bool several = false;  // the principal browser (several principals)
};
ORNWICK_TEST_API std::vector<PrincipalBrowseCall> PrincipalBrowses();

}  // namespace ornwick::test

// ---- Script properties holding objects (settings dialogs read "data"); forgotten with the item ----
namespace ornwick::test {

// The object the item's property of that name holds (not owned); null removes it.
ORNWICK_TEST_API void SetPropertyObject(CItemBase* item, const char* name, cSerializable* object);

// Binds the object (not owned) to the item for its fields binder, one object per serialization id;
// null removes what is bound under that id.
ORNWICK_TEST_API void BindFieldObject(CItemBase* item, tDWORD serializationId, cSerializable* object);
// The script value the item's property of that name answers (slot 63).
ORNWICK_TEST_API void SetPropertyValue(CItemBase* item, const char* name, const cNodeValue& value);
// What the item answers when asked whether one of its cells is being edited (slot 48; false until
// set). Its child updates (slot 49, the child as pointer) and control updates (slot 50, the
// direction as first word) are logged in ItemCalls as "UpdateChild" and "UpdateView".
ORNWICK_TEST_API void SetEditing(CItemBase* item, bool editing);
// What the item answers when asked whether it takes new data (slot 46; true until set).
ORNWICK_TEST_API void SetAcceptsData(CItemBase* item, bool accepts);
// One tick of the item's timer: its tick counter (from 1) goes to its sink's OnTimer (slot 31);
// answers the counter.
ORNWICK_TEST_API std::uintptr_t TickTimer(CItemBase* item);

}  // namespace ornwick::test

// ---- Tree rows: node rows, the row table, target texts, value expressions ----
// A tree list's rows are row nodes (sub-row 0). On reload a list whose sink answers a child count
// for the empty path (its slot 53) rebuilds its row nodes from the counts of each path; a node
// row's data is the sink's slot 55 for the node's index path. Node rows select like root rows.
namespace ornwick::test {

// An expression that gives a value: fills `value` and answers whether it gave one.
using ValueExpression = std::function<bool(void* current, cNodeValue& value)>;
ORNWICK_TEST_API void SetCompiledValueExpression(CRootItem* root, const char* text, ValueExpression expression);
// The node at the index path under the list's root row node (the empty path: the root row node);
// null when the path leaves the tree.
ORNWICK_TEST_API CRowNode* RowNodeAt(CListItem* list, const std::vector<tDWORD>& path);
// Every selected row (root virtual rows in selection order, then node rows depth first).
ORNWICK_TEST_API std::vector<CListRow> SelectedRows(CListItem* list);
// The size the list's row table answers (0 until set), and the row a target text names.
ORNWICK_TEST_API void SetRowTableSize(CListItem* list, tDWORD size);
ORNWICK_TEST_API void SetRowText(CListItem* list, const char* text, CListRow row);
// The rows the list's search answers (FindRows), whatever it is asked; and what it was last asked.
struct ListFind {
  bool asked = false;
  tDWORD start = 0;
  std::u16string column;
  std::u16string value;
};
ORNWICK_TEST_API void SetFindHits(CListItem* list, std::vector<CListRow> hits);
ORNWICK_TEST_API ListFind LastFind(CListItem* list);

}  // namespace ornwick::test

// ---- What an item shows by itself (item slots 52 to 56); forgotten with the item ----
namespace ornwick::test {

struct ItemShown {
  const cSerDescriptor* descriptor = nullptr;
  cSerializable* data = nullptr;  // the bound data; null when released
  std::size_t bindings = 0;       // binds and releases
  std::size_t refreshes = 0;
  std::string text;
  int redrawOff = 0;              // open suspensions of redrawing
};
ORNWICK_TEST_API ItemShown ShownBy(const CItemBase* item);

}  // namespace ornwick::test

// ---- Pages: the scripts' variables and change notifications (pages.cpp) ----
// Item slots 27 to 29 and 36 to 38 and root slots 78 to 81 log "ShowItem", "HideItem",
// "LoadChildItem" and "LoadItem" (the item made as the pointer, the flags as the first word, the
// section and "/" and the item name as the text) in ItemCalls. An item's window handle is its
// DataOf window's; localized strings are the section's texts (SetSectionText); FormatText answers
// the root's expressions (SetExpression), else a script call from the text table of its name.
namespace ornwick::test {

// A script's assignment of a boolean variable: the sinks from the item up are asked for the
// binding of the name; the first that answers must have made it through the root (slot 64) with
// type 6, and the 32-bit field it binds takes 0 or 1. False when nothing bound it that way.
ORNWICK_TEST_API bool SetScriptVariable(CItemBase* item, const char* name, bool value);
// A change of the item as its scripts make it: every sink from the item up, nearest first, hears
// OnItemChanged (slot 23) about it, as after an edit.
ORNWICK_TEST_API void NotifyItemChanged(CItemBase* item);

}  // namespace ornwick::test
