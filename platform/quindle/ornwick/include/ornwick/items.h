// The items of the older framework's base GUI (ornwick) as the plug-in's sinks see them: every
// element of a dialog description is an item; the root item owns a tree of them. Interface
// tables are C++ virtual tables without a virtual destructor: slot i is the i-th virtual function,
// counted from 0. Slots that nothing calls yet are placeholders (ORNWICK_UNUSED_SLOT) that answer
// 0x80000043; the classes are abstract and have nothing out of line, so that a module that only
// calls them needs nothing of ornwick.so.
#pragma once

#include <quindle/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CItemSink;
class CItemProps;
class CRootItem;
class cNodeValue;
class cNode;
struct CObjectInfo;
struct CPrincipalsInfo;
struct cSerializable;
struct cSerDescriptor;
class CBrowseCallBack;
struct CBrowseObjectInfo;
class cWString;

#define ORNWICK_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;

// The placeholder slots of each class, for the implementation (X(n) for each).
#define ORNWICK_ITEM_UNUSED_SLOTS(X) X(7) X(45)
#define ORNWICK_DIALOG_UNUSED_SLOTS(X) X(71)

class CItemDataRoot;

// The change an edit made to an item's bound data, as the item's sink reads it while the change is
// reported (item slot 62).
class CDataChange {
 public:
  virtual tDWORD GetType() = 0;            // 0: 0x21 and 0x22 are field value changes
  virtual const char* GetFieldName() = 0;  // 1: the changed field's name; null when none
  virtual bool GetValue(cNodeValue& value) = 0;  // 2: the new value; false when there is none
  virtual cSerializable* GetSource() = 0;  // 3: the object whose field changed; null when none
  // 4: whether the changed object lies in the data the root offers (the containment test).
  virtual bool IsSourceIn(CItemDataRoot* root) = 0;
  // 5: the record of that kind enclosing the changed field (36: the profile); null when none.
  virtual cSerializable* FindRecord(tDWORD kind, tDWORD flags) = 0;

 protected:
  CDataChange() = default;
  ~CDataChange() = default;
};

// An item's binding to a settings field: the object that holds the field, the field's index in
// that object's class, and the binding of the data the object lies in.
class CFieldBinding {
 public:
  // 0: the object holding the field, with one root reference the caller gives back (root slot
  // 31); null when there is none. `root` is the GUI root whose values the binding reads.
  virtual cSerializable* GetDataObject(CRootItem* root) = 0;
  virtual tDWORD GetFieldIndex() = 0;       // 1
  virtual CFieldBinding* GetParent() = 0;   // 2: null at the top

 protected:
  CFieldBinding() = default;
  ~CFieldBinding() = default;
  CFieldBinding(const CFieldBinding&) = delete;
  CFieldBinding& operator=(const CFieldBinding&) = delete;
};

// The data objects an item and its parents have bound, by name: the nearest item first, then up
// through its parents.
class CItemDataRoot {
 public:
  // 0: the object bound under the name (null: bound without a name) whose class is based on the
  // serialization id; null when none. No reference is added for the caller.
  virtual cSerializable* FindObject(const char* name, tDWORD serId) = 0;

 protected:
  CItemDataRoot() = default;
  ~CItemDataRoot() = default;
  CItemDataRoot(const CItemDataRoot&) = delete;
  CItemDataRoot& operator=(const CItemDataRoot&) = delete;
};

// What an item's fields are bound to: the objects bind-data gave it and its parents.
class CFieldsBinder {
 public:
  // 0: the bound object whose class is based on the serialization id, the nearest item first (in
  // the order bound, named or not); null when none. No reference is added for the caller.
  virtual cSerializable* GetBoundObject(tDWORD serId) = 0;

 protected:
  CFieldsBinder() = default;
  ~CFieldsBinder() = default;
  CFieldsBinder(const CFieldsBinder&) = delete;
  CFieldsBinder& operator=(const CFieldsBinder&) = delete;
};

// A row of a scan-object list as the list shows it: the root sink fills the icon and the display
// name for the object type.
struct CScanObjectView {
  tDWORD objectType = 0;
  void* icon = nullptr;  // the GUI library's icon handle; null when none
  std::string displayName;
};

// An item's picture (its icon or its background): the image id (0 for none) and, when the
// picture is drawn from a strip, six numbers that place it (null otherwise).
struct CItemImage {
  tDWORD id = 0;
  const tDWORD* numbers = nullptr;
};

// A rectangle in pixels.
struct CItemRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// The window object an item lies in (or is owned by): its window handle and its flags word, and
// where its client area starts, from which rectangles relative to it are measured.
struct CItemWindow {
  void* m_hWnd = nullptr;
  tDWORD m_nFlags = 0;
  std::int32_t m_nLeft = 0;
  std::int32_t m_nTop = 0;
};

// The slots 0 to 63 of every item.
class CItemBase {
 public:
  // 0: attaches a sink (owned: the item destroys it when it goes); a sink it had before goes as
  // at removal. Then the sink's SetItem with this item.
  virtual void SetSink(CItemSink* sink, bool owned) = 0;
  virtual CItemBase* GetParent() = 0;                  // 1: null for the root item
  virtual CRootItem* GetRoot() = 0;                    // 2
  virtual tDWORD GetChildCount() = 0;                  // 3
  virtual CItemBase* GetChild(tDWORD index) = 0;       // 4: in order; null past the end
  virtual const char* GetPropsText() = 0;              // 5: the description's property text
  virtual CItemProps* GetProps() = 0;                  // 6: the bag parsed from it
  ORNWICK_UNUSED_SLOT(7)
  // 8, 9: holds the item's memory (not its place in the tree) while work that reports to it runs.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // 10: removes the item: its children first (newest first), then its sink's OnDestroy and the
  // sink's Destroy when owned (an unowned sink only gets SetItem(null)).
  virtual void Destroy() = 0;
  // 11: the binding of the settings field the item shows; null when it shows none.
  virtual CFieldBinding* GetFieldBinding() = 0;
  // What the automation server reads and drives, on the root's thread (12 to 26).
  virtual tDWORD GetPosition() = 0;                     // 12: the item's position number
  virtual const CItemImage* GetImage(tDWORD which) = 0;  // 13: 0 the icon, 1 the background
  // 14: the item at the path below this one (names joined by '.', each the identifier of an item
  // below the one before, depth first; not exact: a name may be the start of the identifier);
  // null when there is none.
  virtual CItemBase* FindByPath(const char* path, tDWORD flags, bool exact) = 0;
  // 15: the item's rectangle, relative to the window object's client area, or to the screen
  // without one.
  virtual void GetRect(CItemRect* rect, CItemWindow* relativeTo) = 0;
  virtual void GetText(std::string& text) = 0;            // 16: all of it
  virtual tDWORD GetCheck() = 0;                          // 17
  virtual void GetValue(cNodeValue& value) = 0;           // 18: as a script value
  virtual void SetValue(const cNodeValue& value) = 0;     // 19
  virtual void OnValueChanged() = 0;                      // 20
  virtual void SetValueInt(std::int64_t value, tDWORD first, tDWORD second) = 0;  // 21
  virtual void Select() = 0;                              // 22
  virtual CItemWindow* GetWindow(tDWORD first, tDWORD second) = 0;  // 23: null when it has none
  virtual void RunCommand(tDWORD first, tDWORD second, std::uint64_t value) = 0;  // 24
  // 25: the item that answers to `text` from this one (the menu that serves it for "menu"); null
  // when none does.
  virtual CItemBase* Lookup(void* start, const char* text, tDWORD flags) = 0;
  // 26: on a menu, activates the entry (null: the menu itself).
  virtual void ActivateMenu(CItemBase* entry) = 0;
  // Pages (pages.cpp) ----------------------------------------------------------------------------
  // 27: the handle of the item's window; null when it has none.
  virtual void* GetItemWindowHandle() = 0;
  virtual void ShowItem() = 0;  // 28
  virtual void HideItem() = 0;  // 29
  // ---------------------------------------------------------------------------------------------
  // Menus and owners (menus.cpp) ---------------------------------------------------------------
  // 30: the item that owns this item's dialog (asked with 1, 0): the nearest dialog from the item
  // up, else the root's top item; the object and callback travel with other questions (logged).
  virtual CItemBase* GetOwner(tDWORD first, tDWORD second, cSerializable* object, CBrowseCallBack* callback) = 0;
  // 31: a popup menu item built from the section under this item; null for an unknown section.
  virtual CItemBase* CreatePopupMenu(const char* section) = 0;
  // 32: the item's data operation of that name (the menu's "AppList" fills its entries); false
  // when it cannot be done.
  virtual bool LoadData(const char* name) = 0;
  // 33: shows the item as a popup menu, at (x, y) when positioned, and answers the entry the user
  // chose; null for none.
  virtual CItemBase* TrackMenu(bool positioned, std::int32_t x, std::int32_t y) = 0;
  // 34: whether menus are to be shown at a position this item gives (the top item answers).
  virtual bool UsesPositionedMenus() = 0;
  // 35: the position this item gives for the window of `item`; false when it gives none.
  virtual bool GetWindowPosition(CItemBase* item, std::int32_t* x, std::int32_t* y) = 0;
  // ---------------------------------------------------------------------------------------------
  // Pages (pages.cpp) ----------------------------------------------------------------------------
  // 36: the raw text of the named property's first value; false when the item has no such property.
  virtual bool GetItemProperty(const char* name, std::string& out) = 0;
  // 37: the item's text: its "text" property as the text table of its section expands it (empty
  // without the property).
  virtual void GetItemText(std::string& out) = 0;
  // 38: loads an item of a section under this item (the element of that identifier, the section's
  // top element for none); the tree owns it. Null for an unknown section or element.
  virtual CItemBase* LoadChildItem(const char* section, const char* itemName, tDWORD flags) = 0;
  // ---------------------------------------------------------------------------------------------
  // 39: marks the item's data as changed (or not) and whether to tell the item's owners (logged).
  virtual void SetDataChanged(tDWORD changed, tDWORD notify) = 0;
  // 40: the text that a raw text of the description stands for in the section (the root's text
  // table of the section); a raw text the table does not hold stands for itself.
  virtual void LookupText(const char* section, const char* text, std::string& out) = 0;
  // 41: runs the item's script property of that number (10: its edit or confirmation step) over
  // the data; false when the item has none. `answer` is whether the script's value is true.
  virtual bool RunScript(tDWORD property, void* data, bool* answer) = 0;
  // 42: asks the item's script event handler the query with the value (in and out); false when
  // the item has no handler.
  virtual bool QueryEventHandler(tDWORD query, cNodeValue& value) = 0;
  // 43: the item's script for the event in its event-script table (0: its reset expression, 15:
  // its reset step); null when it has none. The item owns the node.
  virtual cNode* GetEventScript(tDWORD event) = 0;
  // 44: the item after `current` in a walk of this item's tree, parents before their children;
  // null past the last one or when `current` is not in the tree.
  virtual CItemBase* GetNextItem(CItemBase* current) = 0;
  ORNWICK_UNUSED_SLOT(45)
  // 46: whether the item takes new data now (its window is there to show it).
  virtual bool AcceptsData() = 0;
  // 47: a new child of the item built from the section, its sink the one given (not owned; the
  // sink gets OnCreate while the child is built); the caller removes it (slot 10). Null for an
  // unknown section. The four words are the script's kind arguments, logged.
  virtual CItemBase* CreateChild(CItemSink* sink, const char* section, tDWORD first, tDWORD second, tDWORD third,
                                 tDWORD fourth) = 0;
  // 48: whether one of the item's cells is being edited in place.
  virtual bool IsEditing() = 0;
  // 49: brings the child item (one with a sink) up to date with the item.
  virtual void UpdateChild(CItemBase* child) = 0;
  // 50: the update between the controls and the data: 0 loads the controls from the data, 1 writes
  // the controls into it.
  virtual void UpdateView(tDWORD direction) = 0;
  // 51: the object that the item's script property of that name holds; null when it holds none.
  virtual cSerializable* GetPropertyObject(const char* name) = 0;
  // The data an item shows by itself (a list's detail panel, list_panels.cpp):
  // 52: the descriptor of the data's type (null: none).
  virtual void SetDataDescriptor(const cSerDescriptor* descriptor) = 0;
  // 53: binds the object as the item's data (not owned); null releases the binding.
  virtual void BindItemData(cSerializable* data) = 0;
  virtual void Refresh() = 0;                      // 54: shows the data again
  virtual void SetText(const char* text) = 0;      // 55: GUI text
  // 56: suspends (false) or resumes (true) redrawing; suspensions nest.
  virtual void SetRedraw(bool redraw) = 0;
  // 57: the item's data of a type; for -1 the settings object bound to the item (no reference is
  // added for the caller), or null (browses.cpp).
  virtual cSerializable* GetItemData(tDWORD type) = 0;
  // Bound data (bind-data of a dialog or the root, and named bindings):
  // 58: the data root of the item: null when neither it nor a parent has data bound.
  virtual CItemDataRoot* GetDataRoot() = 0;
  // 59: the fields binder of the item: null when neither it nor a parent has data bound.
  virtual CFieldsBinder* GetFieldsBinder() = 0;
  // 60: binds the object (not owned) to the item under the name; null unbinds the name. An unnamed
  // binding is what bind-data makes.
  virtual void BindNamedData(const char* name, cSerializable* object) = 0;
  // 61: binds one more object (not owned) under the name beside those bound under it already;
  // lookups by class find each.
  virtual void AddNamedData(const char* name, cSerializable* object) = 0;
  // 62: the data change being reported to the item's sink; null when none is.
  virtual CDataChange* GetDataChange() = 0;
  // Property values (properties.cpp) ------------------------------------------------------------
  // 63: the named property's value as a script value: what the test set (text or integer), else
  // the raw text of the property's first value; an item without the property gives an empty value.
  virtual void GetPropertyValue(const char* name, cNodeValue& value) = 0;

  // The tree's data changed (slot 20).
  void NotifyDataChanged() { OnValueChanged(); }

  // What sinks and factories read directly.
  std::string m_strItemId;      // the identifier
  std::string m_strItemAlias;   // the third name
  std::string m_strItemType;    // the type ("dialog", "list", ...)
  CItemSink* m_pSink = nullptr;  // null while the item has no sink; the sink's destructor clears it
  // state flags: bit 0 selected, bit 3 (0x8) hidden (several rows selectable on a list), bit 6
  // (0x40) on a list: add needs a row and the first binding reloads, bit 7 (0x80) disabled
  tDWORD m_nState = 0;
  // The window object the item's rectangles are measured against when it is clicked with the
  // right button; null when it has none.
  CItemWindow* m_pOwner = nullptr;

 protected:
  CItemBase() = default;
  ~CItemBase() = default;
  CItemBase(const CItemBase&) = delete;
  CItemBase& operator=(const CItemBase&) = delete;
};

// Holds an item's memory (slots 8 and 9) for a scope: the Unlock comes however the scope is left,
// also when what ran in it (a sink called while the item is removed) threw.
class CLockedItem {
 public:
  explicit CLockedItem(CItemBase& item) : m_item(item) { m_item.Lock(); }
  ~CLockedItem() { m_item.Unlock(); }
  CLockedItem(const CLockedItem&) = delete;
  CLockedItem& operator=(const CLockedItem&) = delete;

 private:
  CItemBase& m_item;
};

// A dialog: slots 64 and on.
class CDialogItem : public CItemBase {
 public:
  // 64: binds the item tree's fields to a settings object (logged); it becomes the dialog's
  // unnamed bound data (null unbinds it).
  virtual tERROR BindData(void* object, std::uintptr_t first, std::uintptr_t second) = 0;
  // 65: refreshes the controls from the bound data (logged).
  virtual tERROR UpdateData(std::uintptr_t first, std::uintptr_t second) = 0;
  // 66: ends the modal run with the result once the sink's OnClosing agrees (a dialog ended in its
  // set-up returns from its run at once); false when it refuses or the run is over.
  virtual bool EndDialog(tDWORD result) = 0;
  virtual void BringToFront() = 0;  // 67
  virtual void Show() = 0;          // 68
  // 69: the modal loop with the owner window set for its duration: the result EndDialog gave, or
  // 0 when nothing ended it.
  virtual tDWORD RunModal(void* ownerWindow) = 0;
  // 70: the dialog's state operation (logged); its effect is the GUI library's.
  virtual void SetDialogState(bool state) = 0;
  ORNWICK_DIALOG_UNUSED_SLOTS(ORNWICK_UNUSED_SLOT)

 protected:
  CDialogItem() = default;
  ~CDialogItem() = default;
};

// A row of a list item: the row node that holds it and its sub-row number, counted from 1 among
// the node's virtual rows; 0 is the node's own row. A flat list's rows are the virtual rows of its
// root row node. A zeroed row ({null, 0}) is before the first row.
class CRowNode;
struct CListRow {
  CRowNode* node = nullptr;
  tDWORD number = 0;
};

// The selection of a list item: counts its selected rows and steps through them in row order.
class CListSelection {
 public:
  virtual tDWORD GetCount() = 0;  // 0: selected rows
  // 1: the first selected row after `row` written into it, answering its number; 0xFFFFFFFF (and
  // `row` as it was) when there is none.
  virtual tDWORD GetNext(CListRow* row) = 0;

 protected:
  CListSelection() = default;
  ~CListSelection() = default;
};

// ---- The row and column trees of a list ----
// A row node's rows: its child nodes first (each a row of its own, sub-row 0 of that node), then
// its virtual rows (sub-rows 1 to the count), which it holds without nodes.
class CRowNode {
 public:
  virtual tDWORD GetChildCount() = 0;             // 0
  virtual CRowNode* GetChild(tDWORD index) = 0;   // 1: in order; null past the end
  virtual tDWORD GetVirtualRowCount() = 0;        // 2
  virtual tDWORD GetRowState(tDWORD subRow) = 0;  // 3: bit 31 selected; 0 past the end
  virtual bool IsVisible() = 0;                   // 4
  virtual bool IsExpanded() = 0;                  // 5
  virtual void Expand(bool expand) = 0;           // 6: collapses with false
  // 7: selects or clears the sub-row (sub-row, flag, 1: tell the list).
  virtual void SetRowSelection(tDWORD subRow, bool selected, tDWORD notify) = 0;
  // 8, 9: a stamp of the node's own, and the one its owner keeps; they differ while the owner
  // still works on the node.
  virtual tDWORD GetStamp() = 0;
  virtual tDWORD GetOwnerStamp() = 0;
  // 10: the positions from the list's first level down to this node, each the node's index among
  // its parent's child nodes (from 0); empty for the root row node.
  virtual void GetIndexPath(std::vector<tDWORD>& path) = 0;
  // 11: appends a virtual row (its data the list asks of its sink); answers its sub-row.
  virtual tDWORD AddRow() = 0;
  // 12: removes the virtual row (0: the node itself from its parent); false when there is none.
  virtual bool DeleteRow(tDWORD subRow) = 0;
  // 13: a new child node at the end of this node's child nodes (a tree row of its own).
  virtual CRowNode* AddChildNode() = 0;
  // 14: the node this one hangs under; null for the root row node and a node out of the tree.
  virtual CRowNode* GetParentNode() = 0;

 protected:
  CRowNode() = default;
  ~CRowNode() = default;
};
inline constexpr tDWORD kRowSelected = 0x80000000u;
// A list item's state word: several rows may be selected.
inline constexpr tDWORD kListMultipleSelection = 0x8u;

// A column of a list's header tree.
class CHeaderNode {
 public:
  virtual const char* GetTitle() = 0;                   // 0: GUI text
  virtual tDWORD GetSubColumnCount() = 0;               // 1
  virtual CHeaderNode* GetSubColumn(tDWORD index) = 0;  // 2: in order; null past the end
  // 3: the column of that name: this one, else the first under it (depth first); null for none.
  virtual CHeaderNode* FindSubColumn(const char* name) = 0;
  virtual tDWORD GetState() = 0;                        // 4: bit 0 expanded
  virtual void Expand(bool expand) = 0;                 // 5: collapses with false

 protected:
  CHeaderNode() = default;
  ~CHeaderNode() = default;
};
inline constexpr tDWORD kColumnExpanded = 0x1u;

// A cell of a list: a row and a column.
class CListCell {
 public:
  virtual const char* GetText() = 0;          // 0: the whole text (GUI text)
  virtual tDWORD GetState() = 0;              // 1: state flags as an item's (bit 7 disabled)
  virtual const cNodeValue* GetValue() = 0;   // 2: its script value (never null)
  virtual const CItemImage* GetImage(tDWORD which) = 0;  // 3: 0 the icon, 1 the background

 protected:
  CListCell() = default;
  ~CListCell() = default;
};
inline constexpr tDWORD kCellDisabled = 0x80u;

// What the list tells of a cell (the caller zeroes it).
struct CListCellInfo {
  CListCell* cell = nullptr;
};

// One field a list column shows: its type id (as in cSerDescField) and its field name.
struct CListFieldBinding {
  tDWORD typeId = 0;
  std::string field;
};
// A column of a list as its list file reads and writes it: up to two field bindings (the second
// one may be absent).
struct CListColumn {
  std::vector<CListFieldBinding> bindings;
};

// Rectangle flags of a list: 2 asks for the part of a header that takes a click.
inline constexpr tDWORD kListRectClickArea = 0x2u;

// A list item ("list" in a description): slots 64 and on.
class CListItem : public CItemBase {
 public:
  virtual CListSelection* GetSelection() = 0;  // 64
  // 65: the data the list holds for the row (for a vector list, its element); null for no row.
  virtual void* GetRowData(const CListRow* row) = 0;
  virtual CRowNode* GetRootRowNode() = 0;    // 66
  virtual CHeaderNode* GetHeaderRoot() = 0;  // 67
  // 68: the row's key into `key` (empty when the row has none).
  virtual void GetRowKey(const CListRow* row, cNodeValue* key) = 0;
  virtual void EnsureVisible(const CListRow* row) = 0;  // 69: scrolls the row into view
  // 70: the rectangle of a row, of a column's header (no row) or of a cell, in the list window's
  // coordinates; false (and an empty rectangle) when the list shows none.
  virtual bool GetPartRect(const CListRow* row, CHeaderNode* column, CItemRect* rect, tDWORD flags) = 0;
  virtual void* GetWindowHandle() = 0;  // 71: the list's window
  // 72: makes the row the current one (row, 0, 1).
  virtual void SetCurrentRow(const CListRow* row, tDWORD flags, tDWORD notify) = 0;
  // 73: the cell at the row and column into `info`; false when there is none.
  virtual bool GetCellInfo(const CListRow* row, CHeaderNode* column, CListCellInfo* info, tDWORD flags) = 0;
  // 74: whether the list shows the cell as a check box, into `check`; false for no cell.
  virtual bool IsCheckCell(const CListRow* row, CHeaderNode* column, bool* check) = 0;
  // 75: sets the cell's value (made when the row and column have none yet).
  virtual void SetCellValue(const CListRow* row, CHeaderNode* column, const cNodeValue* value) = 0;
  // 76: the current row into `row`; false (and {null, 0}) when there is none.
  virtual bool GetFocusedRow(CListRow* row) = 0;
  virtual void RefreshRow(const CListRow* row) = 0;  // 77: shows the row's data again
  // 78: the row becomes the only selected one and the current one.
  virtual void SelectRow(const CListRow* row) = 0;
  virtual void ContentChanged() = 0;  // 79: redraws
  // 80: asks the sink for the root node's rows again (its element count, GetItem for each).
  virtual void ReloadRows() = 0;
  // 81: the columns the list file reads and writes, in display order; null when the list has none.
  virtual const std::vector<CListColumn>* GetColumns() = 0;
  // 82: the type of the rows' data; false when the list refuses it.
  virtual bool SetDataType(tDWORD typeId) = 0;
  // 83: how many rows the list's row table holds (the rows it has materialized for display).
  virtual tDWORD GetRowTableSize() = 0;
  // 84: the row a target text names (a row of this list); false (and {null, 0}) when none.
  virtual bool ResolveRowText(const char* text, CListRow* row) = 0;
  // 85: the rows from `start` on whose cell in the column (by name; "All": any column) matches the
  // value, in row order, into `hits` (replaced); answers their count.
  virtual tDWORD FindRows(tDWORD start, const cWString& column, const cWString& value, std::vector<CListRow>* hits) = 0;

  // The row selection as the list's own operations (over slot 64); 0 and 0xFFFFFFFF without one.
  tDWORD GetSelectedCount() {
    CListSelection* const selection = GetSelection();
    return selection != nullptr ? selection->GetCount() : 0;
  }
  tDWORD GetNextSelected(CListRow* row) {
    CListSelection* const selection = GetSelection();
    return selection != nullptr ? selection->GetNext(row) : 0xFFFFFFFFu;
  }
  // Moves the selected row on to the last of the selected rows that follow directly under it, so
  // that the next GetNextSelected passes them; false when no selected row follows them.
  bool SkipSubtree(CListRow* row) {
    for (CListRow next = *row;;) {
      if (GetNextSelected(&next) == 0xFFFFFFFFu) return false;
      if (next.node == nullptr) return true;
      const CRowNode* const parent = next.number != 0 ? next.node : next.node->GetParentNode();
      if (parent != row->node) return true;
      *row = next;
    }
  }
  void RefreshRows() { ReloadRows(); }  // 80

 protected:
  CListItem() = default;
  ~CListItem() = default;
};

// An element of a description section as it stands in the description, apart from any item built
// from it.
class CDescriptionNode {
 public:
  // 0: the raw text of the property's first value; null when the element has no such property.
  virtual const char* GetProperty(const char* name) = 0;
  virtual const char* GetSection() = 0;  // 1: the section that describes the element

 protected:
  CDescriptionNode() = default;
  ~CDescriptionNode() = default;
};

// A handle of the root item's binding factory: a member of a sink that a description's variable
// names.
struct CItemBinding {
  void* address = nullptr;
  tDWORD typeId = 0;
  tDWORD flags = 0;
};

// CItemBinding::flags: the member is a vector of the type id's records.
inline constexpr tDWORD kBindingVector = 0x20;

#define ORNWICK_ROOT_UNUSED_SLOTS(X) \
  ORNWICK_ROOT_UNUSED_SLOTS_82_84(X) X(94) X(95) ORNWICK_ROOT_UNUSED_SLOTS_97_99(X) \
  ORNWICK_ROOT_UNUSED_SLOTS_101_110(X) ORNWICK_ROOT_UNUSED_SLOTS_114_120(X) ORNWICK_ROOT_UNUSED_SLOTS_122_130(X) \
  ORNWICK_ROOT_UNUSED_SLOTS_137_150(X) ORNWICK_ROOT_UNUSED_SLOTS_152_155(X) ORNWICK_ROOT_UNUSED_SLOTS_156_168(X) \
  ORNWICK_ROOT_UNUSED_SLOTS_170_209(X) X(211) ORNWICK_ROOT_UNUSED_SLOTS_213_262(X)
#define ORNWICK_ROOT_UNUSED_SLOTS_82_84(X) X(82) X(83) X(84)
#define ORNWICK_ROOT_UNUSED_SLOTS_97_99(X) X(97) X(98) X(99)
#define ORNWICK_ROOT_UNUSED_SLOTS_101_110(X) \
  X(101) X(102) X(103) X(104) X(105) X(106) X(107) X(108) X(109) X(110)
#define ORNWICK_ROOT_UNUSED_SLOTS_114_120(X) X(114) X(115) X(116) X(117) X(118) X(119) X(120)
#define ORNWICK_ROOT_UNUSED_SLOTS_122_130(X) \
  X(122) X(123) X(124) X(125) X(126) X(127) X(128) X(129) X(130)
#define ORNWICK_ROOT_UNUSED_SLOTS_137_150(X) \
  X(137) X(138) X(139) X(140) X(141) X(142) X(143) X(144) X(145) X(146) X(147) X(148) X(149) X(150)
#define ORNWICK_ROOT_UNUSED_SLOTS_152_155(X) X(152) X(153) X(154) X(155)
#define ORNWICK_ROOT_UNUSED_SLOTS_156_168(X) \
  X(156) X(157) X(158) X(159) X(160) X(161) X(162) X(163) X(164) X(165) X(166) X(167) X(168)
#define ORNWICK_ROOT_UNUSED_SLOTS_170_209(X) \
  X(170) X(171) X(172) X(173) X(174) X(175) X(176) X(177) X(178) X(179) X(180) X(181) X(182) X(183) X(184) \
  X(185) X(186) X(187) X(188) X(189) X(190) X(191) X(192) X(193) X(194) X(195) X(196) X(197) X(198) X(199) \
  X(200) X(201) X(202) X(203) X(204) X(205) X(206) X(207) X(208) X(209)
#define ORNWICK_ROOT_UNUSED_SLOTS_213_262(X) \
  X(213) X(214) X(215) X(216) X(217) X(218) X(219) X(220) X(221) X(222) X(223) X(224) X(225) X(226) X(227) \
  X(228) X(229) X(230) X(231) X(232) X(233) X(234) X(235) X(236) X(237) X(238) X(239) X(240) X(241) X(242) \
  X(243) X(244) X(245) X(246) X(247) X(248) X(249) X(250) X(251) X(252) X(253) X(254) X(255) X(256) X(257) \
  X(258) X(259) X(260) X(261) X(262)

// A compiled expression of a description: evaluated over an object as the context's current item;
// the answer is whether its value is true (non-empty text, non-zero number or object).
class CScriptExpression {
 public:
  virtual bool Evaluate(void* current) = 0;  // 0
  virtual void Destroy() = 0;                // 1
  // 2: the expression's value over the object into `value`; false when it gives none.
  virtual bool EvaluateValue(void* current, cNodeValue* value) = 0;

 protected:
  CScriptExpression() = default;
  ~CScriptExpression() = default;
};

// A key/value table of a description: its pairs in the order the description gives them.
using CItemTablePairs = std::vector<std::pair<std::string, std::string>>;
inline constexpr std::int32_t kItemTableScopeDescription = -2;

// The GUI root item: an item whose tree holds the top item, under which dialogs are built. Slots
// 64 and on are its own; the plug-in calls 169, 210 and 212 right after creation, and 263 to send
// events.
class CRootItem : public CItemBase {
 public:
  // 64: a binding handle over a member of a sink; the root keeps it until it goes.
  virtual CItemBinding* CreateBinding(void* address, tDWORD typeId, tDWORD flags) = 0;
  // 65: a new item from the section, under the root item, bound to the sink (not owned) and
  // owned by the window; null for an unknown section.
  virtual CItemBase* CreateItem(const char* section, CItemSink* sink, void* ownerWindow) = 0;
  // 66: an open dialog made from the section: among all dialogs of the tree (topLevel), else
  // among the root item's children.
  virtual CDialogItem* FindDialog(const char* section, bool topLevel) = 0;
  virtual bool HasDescription() = 0;                // 67: a section is loaded
  virtual void* GetOwnerWindow(CItemBase* item) = 0;  // 68: the item's owner window, or null
  // 69: binds the root's values to an object (logged, and bound as a dialog's bind-data).
  virtual tERROR BindData(void* object, std::uintptr_t first, std::uintptr_t second) = 0;
  // 70: the text of a description expression evaluated over the data object; false when the
  // expression cannot be evaluated (the text is then empty).
  virtual bool EvaluateText(const char* expression, cSerializable* data, std::string* text) = 0;
  virtual void* GetIcon(const char* name) = 0;  // 71: the icon handle of that name, or null
  // What the automation server asks of the root (72 to 77).
  // 72: UTF-16 text as GUI text (UTF-8 here); null gives an empty text.
  virtual void WideToGuiText(const char16_t* text, std::string& out) = 0;
  virtual void GetIconName(tDWORD imageId, std::string& name) = 0;        // 73: empty when unknown
  virtual void GetBackgroundName(tDWORD imageId, std::string& name) = 0;  // 74: empty when unknown
  virtual bool IsCommand(const char* text) = 0;  // 75: whether the root runs that command
  // 76: runs the command (text, its length or -2 up to the terminator, flags, arguments, the item
  // as its script context, the value that receives its result, and two words); its answer.
  virtual tDWORD ExecuteCommand(const char* text, std::int32_t length, tDWORD flags, const char* arguments,
                                CItemBase* context, cNodeValue* result, tDWORD first, tDWORD second) = 0;
  // 77: what follows a command run on the item, with the run's answer.
  virtual void AfterCommand(CItemBase* item, tDWORD answer) = 0;
  // Pages (pages.cpp) ----------------------------------------------------------------------------
  // 78: loads the item that the section describes under the name (the section's top element for
  // none) under the root's top item, bound to the sink (not owned; none: the parents' sinks are
  // asked). True and the item, which the caller removes (slot 10), when found; the three words
  // are unused. Flag 0x40 loads a section read for its structure (a grouping).
  virtual bool LoadItem(CItemSink* sink, CItemBase** item, const char* section, const char* itemName, tDWORD flags,
                        tDWORD, tDWORD, tDWORD) = 0;
  // 79: the localized string of the key in the section (item id -2: the description's), or the
  // default when there is none.
  virtual void GetLocString(std::string& out, std::int32_t itemId, const char* section, const char* key,
                            const char* defaultText, tDWORD, tDWORD, tDWORD) = 0;
  // 80: the script text expanded against the record: the root's expression of that text when it
  // has one, else the text as it stands.
  virtual void FormatText(std::string& out, const char* text, cSerializable* record, tDWORD flag) = 0;
  // 81: one formatted line through the runtime's trace, on behalf of the root.
  virtual void Trace(tDWORD level, const char* format, ...) = 0;
  // ---------------------------------------------------------------------------------------------
  ORNWICK_ROOT_UNUSED_SLOTS_82_84(ORNWICK_UNUSED_SLOT)
  // 85: the identifier the description gives a name of that kind (4: a 32-bit value); 0 for none.
  virtual tDWORD GetIdentifier(const char* name, tDWORD kind) = 0;
  // Object browse and text output (menus.cpp) -------------------------------------------------
  // 86: the browse dialog the record describes; true when the user chose an object, whose name
  // then stands in the record's name.
  virtual bool BrowseObject(CBrowseObjectInfo* info) = 0;
  // 87: the narrow text of the code page into the caller's string.
  virtual tERROR OutputText(cWString* value, const char* text, tCODEPAGE codePage) = 0;
  tERROR StoreText(cWString* value, const char* text, tCODEPAGE codePage) { return OutputText(value, text, codePage); }
  // ---------------------------------------------------------------------------------------------
  // 88: a hint balloon with the localized text of the key at the item (logged as "ShowBalloon").
  virtual void ShowBalloon(CItemBase* item, const char* textId, tDWORD flags) = 0;
  // 89: opens the URL for the calling item (logged as "OpenUrl"); `out` gets what the browser
  // reports (nothing here).
  virtual void OpenUrl(const char* url, CItemBase* item, std::string* out) = 0;
  // 90: the next of the default object names (the drives, as GUI text) after the cookie, which
  // starts at 0 and moves on with each name; false when there is no more.
  virtual bool EnumDefaultObjects(std::string& name, std::uintptr_t& cookie) = 0;
  // 91: whether the path passes the GUI library's check (an object it can reach).
  virtual bool TestPath(const char16_t* path) = 0;
  // 92: a new item of the type under the parent (owned by the tree), named, with the style bits in
  // its state word; the parents' sinks are asked for its sink. Null without a parent or type.
  virtual CItemBase* CreateChildItem(CItemBase* parent, const char* type, const char* name, tDWORD style) = 0;
  // 93: where a popup menu over the item is to stand; false when the root gives no position.
  virtual bool GetPopupPosition(CItemBase* item, std::int32_t* x, std::int32_t* y) = 0;
  ORNWICK_UNUSED_SLOT(94) ORNWICK_UNUSED_SLOT(95)
  // 96: resolves the object the record names (its name, with its flags): true when the object is
  // known, its display name then in the record's second further text. The test sets what is known
  // (ornwick::test::SetObjectInfo).
  virtual bool GetObjectInfo(CObjectInfo* info) = 0;
  ORNWICK_ROOT_UNUSED_SLOTS_97_99(ORNWICK_UNUSED_SLOT)
  // 100: GUI text (UTF-8 here) as UTF-16; a text that is not UTF-8 gives an empty one.
  virtual void GuiTextToWide(const char* text, std::u16string& out) = 0;
  ORNWICK_ROOT_UNUSED_SLOTS_101_110(ORNWICK_UNUSED_SLOT)
  // List scripts (list_scripts.cpp) ---------------------------------------------------------------
  // 111: makes the object visible to expressions under the name; null unbinds the name.
  virtual void BindVariable(const char* name, void* object) = 0;
  // 112: compiles an expression of the description; null when the text is empty or not one.
  virtual CScriptExpression* CompileExpression(const char* text) = 0;
  // 113: what the root does to a line read from a list file before it becomes a row (in place).
  virtual void PrepareImportedLine(cWString& line) = 0;
  // ---------------------------------------------------------------------------------------------
  ORNWICK_ROOT_UNUSED_SLOTS_114_120(ORNWICK_UNUSED_SLOT)
  // 121: the drives the machine has, each as its root path ("C:\\"), in order; answers their count.
  virtual tDWORD EnumDrives(std::vector<std::u16string>* drives) = 0;
  ORNWICK_ROOT_UNUSED_SLOTS_122_130(ORNWICK_UNUSED_SLOT)
  // 131: the named key/value table of the description (scope -2, the whole description) into
  // `pairs`, replacing them; false for an unknown name or another scope.
  virtual bool ReadTable(const char* name, std::int32_t scope, CItemTablePairs& pairs) = 0;
  // File and principal browses, the data refresh (browses.cpp) ---------------------------------
  // 132: the file dialog for the item: title, file-type filter, the path in and out, save (else
  // open), top (above the other windows); true when the user confirmed, the chosen path then in
  // `path`.
  virtual bool BrowseFile(CItemBase* item, const char* title, const char* filter, cWString* path, bool save,
                          bool top) = 0;
  // 133: the principal browser over the owning dialog; true when the user confirmed, the record
  // then holding the picked principals.
  virtual bool BrowsePrincipals(CItemBase* owner, CPrincipalsInfo* info) = 0;
  // 134: the single-principal browser (kind 3 any principal, 1 users only); true when the user
  // confirmed, the record then holding the name and, in its second further text, the second text.
  virtual bool BrowsePrincipal(CItemBase* owner, CObjectInfo* info, tDWORD kind) = 0;
  // 135: marks what the next refresh reloads (16: the report databases).
  virtual tERROR InvalidateData(tDWORD what) = 0;
  // 136: reloads the data the dialogs show.
  virtual tERROR RefreshData(tDWORD first, tDWORD second) = 0;
  // ---------------------------------------------------------------------------------------------
  ORNWICK_ROOT_UNUSED_SLOTS_137_150(ORNWICK_UNUSED_SLOT)
  // Message boxes (message_box.cpp) ---------------------------------------------------------------
  // 151: a message box over the parent item: the description's text of the identifier, with the
  // argument (a 32-bit value, or the address of a caption's text identifier) and the parameters
  // record; icon flags as Windows has them (0x10 error, 0x30 warning, 0x40 information). Its answer
  // is the button chosen (what the test set, 0 until then).
  virtual tDWORD ShowMessageBox(CItemBase* parent, const char* textId, std::uintptr_t argument, tDWORD iconFlags,
                                cSerializable* parameters, std::uintptr_t first, std::uintptr_t second) = 0;
  tDWORD ShowMsgBox(CItemBase* parent, const char* textId, std::uintptr_t argument, tDWORD iconFlags,
                    cSerializable* parameters, std::uintptr_t first, std::uintptr_t second) {
    return ShowMessageBox(parent, textId, argument, iconFlags, parameters, first, second);
  }
  ORNWICK_ROOT_UNUSED_SLOTS_152_155(ORNWICK_UNUSED_SLOT)
  // ---------------------------------------------------------------------------------------------
  ORNWICK_ROOT_UNUSED_SLOTS_156_168(ORNWICK_UNUSED_SLOT)
  // 169 and 210: the two checks the plug-in makes of a new root (with 0, then with 1); false
  // refuses the root. They answer as the test set (ornwick::test::SetRootAnswers).
  virtual bool CheckCreated(tDWORD value) = 0;
  ORNWICK_ROOT_UNUSED_SLOTS_170_209(ORNWICK_UNUSED_SLOT)
  virtual bool CheckPrepared(tDWORD value) = 0;
  ORNWICK_UNUSED_SLOT(211)
  // 212 (with 0): a 32-bit value the root sink keeps in its globals.
  virtual tDWORD GlobalsValue(tDWORD value) = 0;
  ORNWICK_ROOT_UNUSED_SLOTS_213_262(ORNWICK_UNUSED_SLOT)
  // 263: hands an event to the sinks on the root's thread, in the order events arrive: the
  // target's sink, or every sink of the tree when there is no target. Flag bit 0 returns once it
  // has been handled (at once on the root's own thread; from another thread when the root's thread
  // pumps); without it the event waits for the root's next pump and the root holds a reference to
  // the object until then (0x800000C7 when the post is not accepted). Class 0x3f100 with a
  // controller event runs the event's action instead (controller_event.h); after a posted one the
  // root drops the reference on the event's item that the poster added.
  virtual tERROR SendEvent(tDWORD eventId, cSerializable* object, tDWORD flags, CItemBase* target,
                           std::uintptr_t word) = 0;

  CItemBase* m_pTopItem = nullptr;
  tDWORD m_nFlags = 0;     // state flags; the plug-in sets its own bits in it
  tDWORD m_nThreadId = 0;  // the thread that made the root (the Windows layer's thread id)
  // The product's data area of the GUI root, which the root sink offers scripts as "product".
  unsigned char m_ProductData[64] = {};

  // The thread service of the older framework behind the root: a pool 0xEE52 created with the
  // root and closed with it (its tasks finished first); null when a test withholds it.
  hOBJECT m_hThreadService = nullptr;

 protected:
  CRootItem() = default;
  ~CRootItem() = default;
};
