// The list sinks of the scripted dialogs over tgbgui's CListItemSink: CListSinkMaster (the link to a partner list), CListViewSink (buttons, add, edit,
// delete, move, uniqueness, script operators), CVectorView (rows over one older-framework vector,
// with the list file) and CSerVectorViewMappedBase (an own vector followed by a read-only source).
// The declaration order is the slot order of the contract with the GUI library.
#pragma once

#include <tgbgui/list_item_sink.h>
#include <tgbgui/node.h>

#include <ornwick/items.h>
#include <product/common/vector_data.h>
#include <quindle/serializable.h>
#include <quindle/types.h>

#include <cstdint>
#include <vector>

class cWString;

namespace product::ui {

// Operation codes of the availability slots and the script operators.
inline constexpr tDWORD kListOpAdd = 0;
inline constexpr tDWORD kListOpEdit = 1;
inline constexpr tDWORD kListOpDelete = 2;
inline constexpr tDWORD kListOpMove = 3;
inline constexpr tDWORD kListOpExport = 4;
inline constexpr tDWORD kListOpImport = 5;
inline constexpr tDWORD kListOpRestore = 6;
inline constexpr tDWORD kListOpUpBit = 0x10;
inline constexpr tDWORD kListOpDownBit = 0x20;
inline constexpr tDWORD kListOpMoveUp = kListOpMove | kListOpUpBit;
inline constexpr tDWORD kListOpMoveDown = kListOpMove | kListOpDownBit;

// Result codes of the edit path.
using quindle::kErrListReloaded;
using quindle::kErrNotSupported;
using quindle::kMerged;

// List item state: bit 0x8 several rows may be selected, 0x40 add only with a selection (and
// reload on the first binding), 0x80 disabled.
inline constexpr tDWORD kListStateMultiSelect = 0x8;
inline constexpr tDWORD kListStateAddNeedsRow = 0x40;
inline constexpr tDWORD kItemStateDisabled = 0x80;

}  // namespace product::ui

// What a list hands its focused row's element to: a partner list or a detail panel.
class CListLinkTarget {
 public:
  // The element to show (null: none); true when taken.
  virtual bool OnLinkData(void* object) = 0;
  // Writes the target's edits into the element; false when it gives none.
  virtual bool SetInfo(void* element) = 0;
  virtual CItemBase* LinkItem() const = 0;

 protected:
  ~CListLinkTarget() = default;
};

// A list linked to one partner: the focused row's data goes to the partner.
class CListSinkMaster : public CListItemSink, public CListLinkTarget {
 public:
  void SetLink(CListLinkTarget* link) noexcept { m_pLink = link; }
  CListLinkTarget* Link() const noexcept { return m_pLink; }

  // 23: for the partner's item, the partner writes its edits into the focused row (refreshed and
  // redrawn when it did); for the list's own item, the focused row's element goes to the partner.
  void OnItemChanged(CItemBase* item) override;
  using CListItemSink::OnItemChanged;

  bool OnLinkData(void* /*object*/) override { return false; }
  bool SetInfo(void* /*element*/) override { return false; }
  CItemBase* LinkItem() const override { return m_pItem; }

 protected:
  // The focused row's element; null without one.
  void* FocusedData(CListRow& row);

  CListLinkTarget* m_pLink = nullptr;
};

// The editable list view.
class CListViewSink : public CListSinkMaster {
 public:
  enum Button : unsigned { kAdd, kEdit, kDelete, kMoveUp, kMoveDown, kExport, kImport, kButtonCount };

  CListViewSink() noexcept = default;
  ~CListViewSink() override;

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  void OnDestroy() override { ResetView(); }                                       // 9
  void OnInit() override;                                                          // 12
  void Notify14(tWord word) override;                                              // 14: load settings
  bool OnClicked(CItemBase* item, tWord point, tWord event) override;              // 18
  bool OnKeyDown(tDWORD key, tWord word) override;                                 // 19
  bool OnSetType(tDWORD typeId) override;                                          // 39
  void* GetCurrentData() override;                                                 // 57
  bool IsNewItemEdited() override;                                                 // 58
  bool OnListMasterEvent(tDWORD event, tWord word) override;                       // 60
  tDWORD GetElementType() override;                                                // 64

  virtual tERROR AddItem(CItemBase* item, cNode* argument);   // 74
  virtual tERROR EditItem(CItemBase* item, cNode* argument);  // 75
  virtual void DeleteItems();                                 // 76
  virtual bool IsOperationAvailable(tDWORD operation);        // 77

  tDWORD GetDataType() const noexcept { return m_nDataType; }
  // Clears the edit state and unlinks.
  bool ResetView();
  // 0, 0x48 (merged) or 0x80000067 (refused); flag 0x10 selects the matching row.
  tERROR ResolveUniqueness(void* object, tDWORD flags);
  // The edit step over the element. The row may move (the view's own moves and deletions) or go
  // while the step runs, in a modal dialog: with `rowNow` the caller learns where it is now;
  // without it, a row that moved refuses the edit as one that went does (0x80000052).
  tERROR EditItemData(CItemBase* item, void* object, const CListRow& row, cNode* argument,
                      CListRow* rowNow = nullptr);
  bool SwapItems(const CListRow& a, const CListRow& b);
  void MoveSelectedItem(bool up);
  // The selected row: the first selected one when several may be, else the only one; false for none.
  bool SelectedRow(CListRow& row);
  // The same operations under the names the list's editors use.
  tERROR EditElement(CItemBase* item, void* object, const CListRow& row, cNode* argument) {
    return EditItemData(item, object, row, argument);
  }
  tERROR CheckUnique(void* object, tDWORD flags) { return ResolveUniqueness(object, flags); }
  bool SwapRows(const CListRow& a, const CListRow& b) { return SwapItems(a, b); }
  // 0x13 moves up, 0x23 down.
  void MoveFocused(tDWORD operation) { MoveSelectedItem((operation & product::ui::kListOpUpBit) != 0); }
  CItemBase* ButtonItem(Button button) const noexcept { return m_pButtons[button]; }
  // Whether the innermost edit in progress may still be committed: its row is where the caller
  // of the edit step looks for it (or it edits a new element) and the data was not replaced. A
  // button's editor asks before it takes the dialog's OK (the button sink's slot 21).
  bool EditedRowHolds() const;
  std::uint64_t ChangeCounter() const noexcept { return m_nChangeCounter; }

 protected:
  // The row no longer holds an element of the list's field (another page changed it): `refused`
  // names what is not done.
  static void TraceRowGone(const char* refused);
  // A new default object of the data type (null when there is none).
  void* NewElement();
  void ReleaseElement(void* object);
  // dst takes src's data by the typed assignment.
  bool AssignElement(void* target, const void* source);
  // Names the object "newItem" on the root (null unbinds).
  void BindNewItem(void* object);

  tDWORD m_nDataType = 0xFFFFFFFFu;
  std::uint64_t m_nChangeCounter = 0;
  void* m_pEditObject = nullptr;
  CListRow m_EditRow;
  CItemBase* m_pEditItem = nullptr;
  // The "unique" rule: match test, merge confirmation, merge action (null when absent); a rule
  // exists when its match test compiled.
  CScriptExpression* m_pMatch = nullptr;
  CScriptExpression* m_pConfirm = nullptr;
  CScriptExpression* m_pMerge = nullptr;
  CItemBase* m_pButtons[kButtonCount] = {};
  CItemSink* m_pButtonSinks[kButtonCount] = {};

 private:
  // One edit in progress, innermost last: the row it started on and where that row is now.
  struct EditedRow {
    CListRow start;
    CListRow now;
    bool gone = false;
    bool followsMoves = false;
    std::uint64_t counter = 0;
  };
  static bool SameRow(const CListRow& a, const CListRow& b) noexcept {
    return a.node == b.node && a.number == b.number;
  }
  // 0 while the edit's row holds, else why the commit is refused (0x80000052).
  tERROR EditedRowVerdict(const EditedRow& edited) const;
  bool MergesAfterReload(const EditedRow& edited, void* object) const;
  static void TraceRowChanged();
  // Add and Edit of a list whose element type is a plain value are disabled.
  void DisableElementButtons();
  // The view's own row operations keep the edits' rows.
  void FollowSwap(const CListRow& a, const CListRow& b);
  void FollowRemoval(const CListRow& removed);
  void FollowInsertion();
  std::vector<EditedRow*> m_editedRows;
};

// The script operators of a list view: "add", "edit", "delete", "moveUp", "moveDown".
class cNodeListViewOp : public cNodeArgs<2> {
 public:
  cNodeListViewOp(cNode** args, CListViewSink& view, tDWORD operation) noexcept
      : cNodeArgs<2>(args), m_view(view), m_nOperation(operation) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CListViewSink& m_view;
  tDWORD m_nOperation;
};

// "canAdd", "canEdit" ...: whether the operation is available now.
class cNodeListViewCanOp : public cNode {
 public:
  cNodeListViewCanOp(CListViewSink& view, tDWORD operation) noexcept : m_view(view), m_nOperation(operation) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }

 private:
  CListViewSink& m_view;
  tDWORD m_nOperation;
};

// What a list checks its elements with.
class CDataValidator {
 public:
  virtual bool Validate(void* element, std::uintptr_t word) = 0;

 protected:
  ~CDataValidator() = default;
};

// The vector a view shows, as the dialog hands it: the vector itself, the elements' type id and
// the descriptor flags (0x10: pointers to serializables). Unbound: no vector, type 1, flags 0.
struct cVectorHnd : cVectorData {
  cVectorHnd() noexcept { typeId = 1; }
  bool IsPointerVector() const noexcept { return (flags & quindle::kFieldPointer) != 0; }
  // The element's address (the stored pointer for a pointer vector); null out of range.
  void* Element(tDWORD index) const noexcept;
  // A copy of the object at the end (a pointer vector holds a pointer to a new copy); false when
  // nothing was added.
  bool AppendCopy(const void* object);
};

class CVectorView : public CListViewSink, protected cVectorHnd, protected CDataValidator {
 public:
  class cNodeImportExport;
  class cNodeImportExportCSV;

  CVectorView() noexcept = default;
  ~CVectorView() override;

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  void OnDestroy() override;                                                       // 9: also unbinds
  bool OnSetType(tDWORD typeId) override;                                          // 39
  bool OnSetValue(cNodeValue& value) override;                                     // 40
  bool Query43() override { return true; }                                         // 43
  bool GetInfo(tWord record) override;                                             // 48
  void* GetItem(tDWORD index) override;                                            // 49
  bool IsPointerVector() override { return cVectorHnd::IsPointerVector(); }        // 59
  bool InsertItem(const CListRow& row, void* object) override;                     // 71
  void RemoveItem(const CListRow& row) override;                                   // 72
  bool FindMatchingItem(CListRow* row, void** object, void* candidate) override;   // 73
  virtual tDWORD GetItemCount();                                                   // 78

  bool Validate(void* /*element*/, std::uintptr_t /*word*/) override { return true; }

  const cVectorHnd& Binding() const noexcept { return *this; }
  // Unbinds: no vector, type 1, flags 0.
  void Unbind() noexcept;
};

class CSerVectorViewMappedBase : public CVectorView {
 public:
  class cNodeIsDefSrc;

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  bool CanOperateItem(const CListRow& row, tDWORD operation) override;

  // The second, read-only source: its elements and byte size.
  void SetSecondSource(const void* elements, tDWORD bytes) noexcept {
    m_pSecond = elements;
    m_nSecondBytes = bytes;
  }

 protected:
  const void* m_pSecond = nullptr;
  tDWORD m_nSecondBytes = 0;
};

namespace product::ui {

// The sink factory's creator for a "vector" list: a default vector view, owned by the caller
// until attached.
CItemSink* CreateVectorViewSink(CItemBase* item, void* context);

}  // namespace product::ui
