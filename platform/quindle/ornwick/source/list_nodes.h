// The list item's own operations (its slots 64 and on) over its row tree, its header tree and
// its cells. The item part (slots 0 to 63) comes from the item classes of items.cpp.
#pragma once

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include "internal.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ornwick {

class ListOperations;

class RowNode final : public CRowNode {
 public:
  RowNode(ListOperations& list, RowNode* parent) : list_(list), parent_(parent) {}

  tDWORD GetChildCount() override;
  CRowNode* GetChild(tDWORD index) override;
  tDWORD GetVirtualRowCount() override;
  tDWORD GetRowState(tDWORD subRow) override;
  bool IsVisible() override;
  bool IsExpanded() override;
  void Expand(bool expand) override;
  void SetRowSelection(tDWORD subRow, bool selected, tDWORD notify) override;
  tDWORD GetStamp() override;
  tDWORD GetOwnerStamp() override;
  void GetIndexPath(std::vector<tDWORD>& path) override;
  tDWORD AddRow() override;
  bool DeleteRow(tDWORD subRow) override;
  CRowNode* AddChildNode() override;
  CRowNode* GetParentNode() override;

  // Whether the node hangs under its list's root row node (or is it).
  bool InTree() const;
  // Takes the node out of its parent's child nodes; false when it has no parent.
  bool Detach();

  ListOperations& list_;
  RowNode* parent_;               // null for the root node and for a node taken out of the tree
  std::vector<RowNode*> children_;
  std::vector<tDWORD> states_{0};  // [0] the node's own row, [i] sub-row i
  std::vector<void*> data_;        // [i - 1] the data of sub-row i
  bool visible_ = true;
  bool expanded_ = false;
  tDWORD stamp_ = 0;
  tDWORD ownerStamp_ = 0;
};

class HeaderNode final : public CHeaderNode {
 public:
  HeaderNode(ListOperations& list, HeaderNode* parent, std::string name, std::string title)
      : list_(list), parent_(parent), name_(std::move(name)), title_(std::move(title)) {}

  const char* GetTitle() override;
  tDWORD GetSubColumnCount() override;
  CHeaderNode* GetSubColumn(tDWORD index) override;
  CHeaderNode* FindSubColumn(const char* name) override;
  tDWORD GetState() override;
  void Expand(bool expand) override;

  ListOperations& list_;
  HeaderNode* parent_;
  std::string name_;
  std::string title_;
  std::vector<HeaderNode*> subColumns_;
  tDWORD state_ = 0;

 private:
  HeaderNode* Find(const std::string& name);
};

class Cell final : public CListCell {
 public:
  explicit Cell(ListOperations& list) : list_(list) {}

  const char* GetText() override;
  tDWORD GetState() override;
  const cNodeValue* GetValue() override;
  const CItemImage* GetImage(tDWORD which) override;

  ListOperations& list_;
  std::string text_;
  tDWORD state_ = 0;
  ScriptValue value_;
  bool check_ = false;
  // The icon and the background, each with its six numbers when it has them.
  test::ListCellImage images_[2];
  CItemImage imageViews_[2];
};

// Slots 64 and on of a list item. Nodes and cells stay in memory as long as the list, so that a
// pointer to one that left the tree is still safe to compare.
// A list whose sink has not set its rows' type yet.
inline constexpr tDWORD kNoDataType = 0xFFFFFFFFu;

class ListOperations : public CListItem {
 public:
  ListOperations();
  ~ListOperations();

  CListSelection* GetSelection() override { return &selection_; }
  void* GetRowData(const CListRow* row) override;
  CRowNode* GetRootRowNode() override;
  CHeaderNode* GetHeaderRoot() override;
  void GetRowKey(const CListRow* row, cNodeValue* key) override;
  void EnsureVisible(const CListRow* row) override;
  bool GetPartRect(const CListRow* row, CHeaderNode* column, CItemRect* rect, tDWORD flags) override;
  void* GetWindowHandle() override;
  void SetCurrentRow(const CListRow* row, tDWORD flags, tDWORD notify) override;
  bool GetCellInfo(const CListRow* row, CHeaderNode* column, CListCellInfo* info, tDWORD flags) override;
  bool IsCheckCell(const CListRow* row, CHeaderNode* column, bool* check) override;
  void SetCellValue(const CListRow* row, CHeaderNode* column, const cNodeValue* value) override;
  bool GetFocusedRow(CListRow* row) override;
  void RefreshRow(const CListRow* row) override;
  void SelectRow(const CListRow* row) override;
  void ContentChanged() override;
  void ReloadRows() override;
  const std::vector<CListColumn>* GetColumns() override { return hasColumns_ ? &columns_ : nullptr; }
  bool SetDataType(tDWORD typeId) override;
  tDWORD GetRowTableSize() override;
  bool ResolveRowText(const char* text, CListRow* row) override;
  tDWORD FindRows(tDWORD start, const cWString& column, const cWString& value, std::vector<CListRow>* hits) override;

  // One call of the list's operations (of its nodes' and cells' too) into the log.
  void Record(const char* op, const void* node = nullptr, std::uintptr_t number = 0, const void* column = nullptr,
              std::uintptr_t value = 0);

  // ---- What the test API sets ----
  void SetRows(std::vector<void*> rows);
  void SelectRows(const std::vector<tDWORD>& numbers);
  RowNode* AddRowNode(RowNode* parent);
  HeaderNode* AddColumn(HeaderNode* parent, const char* name, const char* title);
  Cell* CellAt(const CListRow& row, CHeaderNode* column, bool make);
  void SetRowKey(const CListRow& row, const cNodeValue& key) { keys_.insert_or_assign({row.node, row.number}, key); }
  void SetRect(const CListRow* row, CHeaderNode* column, tDWORD flags, const CItemRect& rect);
  void SetWindow(void* window) { window_ = window; }
  RowNode* RootRows() noexcept { return rowNodes_.front().get(); }
  void SetColumns(std::vector<CListColumn> columns) {
    columns_ = std::move(columns);
    hasColumns_ = true;
  }
  test::ListCounters& Counters() noexcept { return counters_; }
  // The root node's selected sub-rows in the order the walk gives them.
  std::vector<tDWORD> SelectionOrder();
  // The whole walk: the root node's rows in that order, then selected node rows depth first.
  std::vector<CListRow> SelectedRows();
  // The node at the index path; null when the path leaves the tree.
  RowNode* NodeAt(const std::vector<tDWORD>& path);
  void SetRowTableSize(tDWORD size) { rowTableSize_ = size; }
  void SetRowText(const std::string& text, const CListRow& row) { rowTexts_[text] = row; }
  void SetFindHits(std::vector<CListRow> hits) { findHits_ = std::move(hits); }
  const test::ListFind& LastFind() const noexcept { return lastFind_; }

  // ---- A list bound to a vector field by its description (list_fields.cpp) ----
  // Its "column" children become header columns, each showing the field its field(ROWPATH) names
  // in a row's element; called once its children are built.
  void BindColumns();
  // Hands its sink the vector that its field(PATH) names in the nearest bound object, and loads
  // the rows; called once its sink is initialised. A list that cannot be bound says why in the trace.
  void BindDescribedField();
  // The row path of a column bound by the description; null for any other column.
  const std::string* ColumnField(const CHeaderNode* column) const;
  // The row's element while it is still one of the field's the list's sink was given; null, and
  // why, once the list left its page or the field's elements were freed under it.
  void* BoundElement(const CListRow& row, std::string& why);
  // Fills the cell of a bound column from the row's element; false without an element.
  bool FillFieldCell(const CListRow& row, CHeaderNode* column, const std::string& rowPath, CListCellInfo* info);
  // A value set on a cell of a bound column: an edit of the row element's field, or refused.
  void EditFieldCell(const CListRow& row, const std::string& rowPath, const cNodeValue& value);
  bool DescribedField() const noexcept { return describedField_; }
  // The rows' type its sink set (slot 82); kNoDataType before.
  tDWORD DataType() const noexcept { return dataType_; }

  // What a node's row changes do to the selection and the current row.
  void Reselect(tDWORD subRow, bool selected);
  // No row of any node selected.
  void ClearSelection();
  void RowRemoved(RowNode& node, tDWORD subRow);
  void* SinkRowData(RowNode& node, tDWORD subRow);

 private:
  class Selection final : public CListSelection {
   public:
    explicit Selection(ListOperations& list) : list_(list) {}
    tDWORD GetCount() override;
    tDWORD GetNext(CListRow* row) override;

   private:
    ListOperations& list_;
  };

  using RowKey = std::pair<const CRowNode*, tDWORD>;
  using CellKey = std::tuple<const CRowNode*, tDWORD, const CHeaderNode*>;
  using RectKey = std::tuple<const CRowNode*, tDWORD, const CHeaderNode*, tDWORD>;

  // Whether the row is a node of this list with that virtual row (sub-row 1 and on).
  bool HasVirtualRow(const CListRow* row);
  // Whether the row is the own row of a node in this list's tree, other than the root node.
  bool IsNodeRow(const CListRow* row);
  // Rebuilds the root node's child nodes from the tree sink's child counts; false when the sink
  // shows no tree.
  bool ReloadTreeRows();
  void AddTreeNodes(RowNode* parent, std::vector<tDWORD>& path);

  Selection selection_;
  std::vector<std::unique_ptr<RowNode>> rowNodes_;      // [0] the root row node
  std::vector<std::unique_ptr<HeaderNode>> headers_;    // [0] the column-header root
  std::map<CellKey, std::unique_ptr<Cell>> cells_;
  std::map<RowKey, ScriptValue> keys_;
  std::map<RectKey, CItemRect> rects_;
  void* window_ = nullptr;
  // The root node's selected sub-rows in the order they were selected; the walk keeps it.
  std::vector<tDWORD> order_;
  CListRow current_;
  std::vector<CListColumn> columns_;
  bool hasColumns_ = false;
  tDWORD dataType_ = kNoDataType;
  test::ListCounters counters_;
  tDWORD rowTableSize_ = 0;
  std::map<std::string, CListRow> rowTexts_;
  std::vector<CListRow> findHits_;
  test::ListFind lastFind_;
  bool describedField_ = false;
  // The vector field the sink was given: the rows' elements are its.
  const void* boundVector_ = nullptr;
  // The root rows are the sink's, in its order (filled from it, not handed in whole).
  bool rowsOfSink_ = false;
  std::map<const CHeaderNode*, std::string> columnFields_;
};

}  // namespace ornwick
