// What tests do with ornwick.so: make a root item over a root sink, register description
// sections, build and remove items, read the calls the base GUI made on sinks.
#pragma once

#include <ornwick/items.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// Sets (or replaces) a key/value table of the root's description, read with scope -2.
ORNWICK_TEST_API void SetTable(CRootItem* root, const char* name, CItemTablePairs pairs);
// How often the root was asked for the named table, in any scope.
ORNWICK_TEST_API std::size_t TableReads(CRootItem* root, const char* name);
// Builds the section's item under the parent (null: the root's top item); null for an unknown
// section. Context is handed to every CreateSink.
ORNWICK_TEST_API CItemBase* Build(CRootItem* root, const char* section, CItemBase* parent = nullptr,
                                  void* context = nullptr);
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
// One object browse as the record asked for it.
struct ObjectBrowseCall {
  std::string section;
  tDWORD browseFlags = 0;
  CItemBase* item = nullptr;
  std::u16string name;  // the record's name when the browse began
};
ORNWICK_TEST_API std::vector<ObjectBrowseCall> ObjectBrowses();

}  // namespace ornwick::test

// ---- Pages: the scripts' variables and change notifications (pages.cpp) ----
// Item slots 27 to 29 and 36 to 38 and root slots 78 to 81 log "ShowItem", "HideItem",
// "LoadChildItem" and "LoadItem" (the item made as the pointer, the flags as the first word, the
// section and "/" and the item name as the text) in ItemCalls. An item's window handle is its
// DataOf window's; localized strings are the section's texts (SetSectionText); FormatText answers
// the root's expressions (SetExpression).
namespace ornwick::test {

// A script's assignment of a boolean variable: the sinks from the item up are asked for the
// binding of the name; the first that answers must have made it through the root (slot 64) with
// type 6, and the 32-bit field it binds takes 0 or 1. False when nothing bound it that way.
ORNWICK_TEST_API bool SetScriptVariable(CItemBase* item, const char* name, bool value);
// A change of the item as its scripts make it: the nearest sink from the item up hears
// OnItemChanged (slot 23) about it.
ORNWICK_TEST_API void NotifyItemChanged(CItemBase* item);

}  // namespace ornwick::test
