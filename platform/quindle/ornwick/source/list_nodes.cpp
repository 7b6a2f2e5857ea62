// A list's row tree, header tree and cells, the list operations over them, and their test API.
#include "list_nodes.h"

#include "internal.h"

#include <ornwick/product_calls.h>


#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <unistd.h>

namespace ornwick {

namespace {

// One log serves all lists, so calls made on different lists keep their common order. The mutex
// guards this log alone, not the rows, cells or selection of a list.
tsa::Mutex g_listCallsMutex;
std::vector<test::ListCall> g_listCalls TSA_GUARDED_BY(g_listCallsMutex);

// Used in two ways: GetNext returns it when the selection walk is over, and a sink's child count
// equals it when the sink gives no tree. Zero would not do for either, since 0 is a node's own row
// number and also a valid child count.
constexpr tDWORD kNoRow = 0xFFFFFFFFu;

// The cast gives null both for a null pointer and for an object of another class, so callers test
// the result. Elsewhere a plain static_cast to RowNode is used only after HasVirtualRow or
// IsNodeRow has accepted the row.
RowNode* RowNodeOf(CRowNode* node) { return dynamic_cast<RowNode*>(node); }
HeaderNode* HeaderNodeOf(CHeaderNode* node) { return dynamic_cast<HeaderNode*>(node); }
ListOperations* ListOf(CListItem* list) { return dynamic_cast<ListOperations*>(list); }

// These two let an operation log its call before it checks its arguments: a null row is recorded
// as a null node with number 0.
const CRowNode* NodeOfRow(const CListRow* row) { return row != nullptr ? row->node : nullptr; }
tDWORD NumberOfRow(const CListRow* row) { return row != nullptr ? row->number : 0; }

}  // namespace

// What number, column and value mean depends on the operation. The entry, with the calling
// thread's id, is built before the lock is taken, so the lock is held just for the append.
void ListOperations::Record(const char* op, const void* node, std::uintptr_t number, const void* column,
                            std::uintptr_t value) {
  test::ListCall call{op, this, node, number, column, value, static_cast<tDWORD>(gettid())};
  tsa::Lock lock(g_listCallsMutex);
  g_listCalls.push_back(std::move(call));
}

// ---------------------------------------------------------------------------------- row nodes

tDWORD RowNode::GetChildCount() {
  list_.Record("GetChildCount", this);
  return static_cast<tDWORD>(children_.size());
}

CRowNode* RowNode::GetChild(tDWORD index) {
  list_.Record("GetChild", this, index);
  return index < children_.size() ? children_[index] : nullptr;
}

// Index 0 of states_ is the node's own row, and virtual rows count from 1. A node with three
// virtual rows has four states and three data pointers, and row n has states_[n] and data_[n - 1].
// Code that changes one vector must change the other, and states_ must never become empty or this
// subtraction wraps.
tDWORD RowNode::GetVirtualRowCount() {
  list_.Record("GetVirtualRowCount", this);
  return static_cast<tDWORD>(states_.size() - 1);
}

tDWORD RowNode::GetRowState(tDWORD subRow) {
  list_.Record("GetRowState", this, subRow);
  return subRow < states_.size() ? states_[subRow] : 0;
}

bool RowNode::IsVisible() {
  list_.Record("IsVisible", this);
  return visible_;
}

bool RowNode::IsExpanded() {
  list_.Record("IsExpanded", this);
  return expanded_;
}

void RowNode::Expand(bool expand) {
  list_.Record("Expand", this, 0, nullptr, expand);
  expanded_ = expand;
}

void RowNode::SetRowSelection(tDWORD subRow, bool selected, tDWORD notify) {
  // The log packs both arguments into one value: bit 0 is the selection and notify starts at bit
  // 8, so selecting with notify 2 is logged as 0x201. Apart from this, notify has no effect here.
  list_.Record("SetRowSelection", this, subRow, nullptr, (selected ? 1u : 0u) | (std::uintptr_t{notify} << 8));
  // The range is checked before the selection is touched, so a bad row number cannot clear what
  // was selected.
  if (subRow >= states_.size()) return;
  // A bound list keeps one row selected unless its state word allows several.
  if (selected && list_.DescribedField() && (list_.m_nState & kListMultipleSelection) == 0) list_.ClearSelection();
  // This must follow the clearing above, which would otherwise wipe the new bit as well.
  states_[subRow] = selected ? states_[subRow] | kRowSelected : states_[subRow] & ~kRowSelected;
  // The order of selection is kept for the root's virtual rows alone. Selected child nodes are
  // found by their state bit when SelectedRows walks the tree.
  if (this == list_.RootRows() && subRow != 0) list_.Reselect(subRow, selected);
}

tDWORD RowNode::GetStamp() {
  list_.Record("GetStamp", this);
  return stamp_;
}

tDWORD RowNode::GetOwnerStamp() {
  list_.Record("GetOwnerStamp", this);
  return ownerStamp_;
}

// Climbs from the node to the top, noting its place among its siblings at each level, then
// reverses the result. The third child of the root's first child collects 2, then 0, and ends as
// {0, 2}. The root gives an empty path, and so does a detached node, so a caller that needs to
// tell them apart must check InTree first.
void RowNode::GetIndexPath(std::vector<tDWORD>& path) {
  list_.Record("GetIndexPath", this);
  path.clear();
  for (const RowNode* node = this; node->parent_ != nullptr; node = node->parent_) {
    const auto& siblings = node->parent_->children_;
    path.push_back(static_cast<tDWORD>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin()));
  }
  std::reverse(path.begin(), path.end());
}

tDWORD RowNode::AddRow() {
  list_.Record("AddRow", this);
  const auto subRow = static_cast<tDWORD>(states_.size());
  // The new row's number is the old size of states_, taken before either vector grows. With two
  // virtual rows states_ has three entries, so the new row is number 3 and its data lands in
  // data_[2].
  data_.push_back(list_.SinkRowData(*this, subRow));
  states_.push_back(0);
  return subRow;
}

// Row 0 stands for the node itself, so deleting it takes the whole node out of the tree; for the
// root that fails and returns false.
bool RowNode::DeleteRow(tDWORD subRow) {
  list_.Record("DeleteRow", this, subRow);
  if (subRow == 0) return Detach();
  if (subRow >= states_.size()) return false;
  states_.erase(states_.begin() + subRow);
  // Deleting row 2 of three erases states_[2] and data_[1], and the old row 3 becomes row 2.
  // RowRemoved then renumbers the focus and the selection order to match.
  data_.erase(data_.begin() + (subRow - 1));
  list_.RowRemoved(*this, subRow);
  return true;
}

CRowNode* RowNode::AddChildNode() {
  list_.Record("AddChildNode", this);
  return list_.AddRowNode(this);
}

CRowNode* RowNode::GetParentNode() {
  list_.Record("GetParentNode", this);
  return parent_;
}

// A detached node has no parent yet is not the root, so it fails this test together with
// everything below it.
bool RowNode::InTree() const {
  const RowNode* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  return node == list_.RootRows();
}

// Only the link to the parent is cut: the node's own children stay attached to it, and rowNodes_
// still owns the object. The root, or a node already detached, returns false.
bool RowNode::Detach() {
  if (parent_ == nullptr) return false;
  std::erase(parent_->children_, this);
  parent_ = nullptr;
  return true;
}

// ------------------------------------------------------------------------------- header nodes

const char* HeaderNode::GetTitle() {
  list_.Record("GetTitle", nullptr, 0, this);
  return title_.c_str();
}

tDWORD HeaderNode::GetSubColumnCount() {
  list_.Record("GetSubColumnCount", nullptr, 0, this);
  return static_cast<tDWORD>(subColumns_.size());
}

CHeaderNode* HeaderNode::GetSubColumn(tDWORD index) {
  list_.Record("GetSubColumn", nullptr, index, this);
  return index < subColumns_.size() ? subColumns_[index] : nullptr;
}

// Depth first, testing the node itself before its sub-columns, so of two columns with the same
// name the earlier one wins. The recursion does no logging, which keeps one FindSubColumn call to
// one log entry.
HeaderNode* HeaderNode::Find(const std::string& name) {
  if (name_ == name) return this;
  for (HeaderNode* sub : subColumns_) {
    if (HeaderNode* found = sub->Find(name)) return found;
  }
  return nullptr;
}

CHeaderNode* HeaderNode::FindSubColumn(const char* name) {
  list_.Record("FindSubColumn", nullptr, 0, this);
  return name != nullptr ? Find(name) : nullptr;
}

tDWORD HeaderNode::GetState() {
  list_.Record("GetHeaderState", nullptr, 0, this);
  return state_;
}

void HeaderNode::Expand(bool expand) {
  list_.Record("HeaderExpand", nullptr, 0, this, expand);
  state_ = expand ? state_ | kColumnExpanded : state_ & ~kColumnExpanded;
}

// -------------------------------------------------------------------------------------- cells

const char* Cell::GetText() {
  list_.Record("CellText");
  return text_.c_str();
}

tDWORD Cell::GetState() {
  list_.Record("CellState");
  return state_;
}

const cNodeValue* Cell::GetValue() {
  list_.Record("CellValue");
  return value_.get();
}

const CItemImage* Cell::GetImage(tDWORD which) {
  list_.Record("CellImage", nullptr, which);
  if (which > 1) return nullptr;
  const test::ListCellImage& image = images_[which];
  // The view lives in the cell and is rebuilt on each call. Its numbers pointer leads into the
  // cell's own image data, so it must not be used after SetCell has replaced that image. An image
  // without numbers gives a null pointer.
  imageViews_[which] = CItemImage{image.id, image.numbers.empty() ? nullptr : image.numbers.data()};
  return &imageViews_[which];
}

// -------------------------------------------------------------------------------------- lists

ListOperations::ListOperations() : selection_(*this) {
  // The root row node and the root header are made first and have no parent. Detach and
  // RemoveColumn refuse a node without a parent, so neither root can be taken out.
  rowNodes_.push_back(std::make_unique<RowNode>(*this, nullptr));
  headers_.push_back(std::make_unique<HeaderNode>(*this, nullptr, std::string(), std::string()));
}

ListOperations::~ListOperations() = default;

// Counts the same walk that GetNext steps through, so the two agree on selected child nodes too.
tDWORD ListOperations::Selection::GetCount() { return static_cast<tDWORD>(list_.SelectedRows().size()); }

// The walk goes in the order the rows were selected; rows whose state a test set directly come
// after them in row order.
std::vector<tDWORD> ListOperations::SelectionOrder() {
  // The state bits decide what is selected and order_ only sorts it. With order_ {3, 1} and bits
  // set on rows 1, 2 and 3 the walk is {3, 1, 2}; a number in order_ whose bit is clear is
  // skipped.
  const std::vector<tDWORD>& states = RootRows()->states_;
  const auto selected = [&](tDWORD n) { return n < states.size() && (states[n] & kRowSelected) != 0; };
  std::vector<tDWORD> walk;
  for (tDWORD n : order_) {
    if (selected(n)) walk.push_back(n);
  }
  for (tDWORD n = 1; n < states.size(); ++n) {
    if (selected(n) && std::find(order_.begin(), order_.end(), n) == order_.end()) walk.push_back(n);
  }
  return walk;
}

// The row passed in is the cursor: a null node starts the walk, and each call replaces the row
// with the next selected one. The result can be 0 for a selected child node, so a caller must
// compare with kNoRow to detect the end.
tDWORD ListOperations::Selection::GetNext(CListRow* row) {
  if (row == nullptr) return kNoRow;
  const std::vector<CListRow> walk = list_.SelectedRows();
  std::size_t next = 0;
  if (row->node != nullptr) {
    const auto at = std::find_if(walk.begin(), walk.end(), [row](const CListRow& selected) {
      return selected.node == row->node && selected.number == row->number;
    });
    // The walk is built anew at each call, so if the cursor's row was deselected in between, its
    // place is lost and the walk ends here.
    if (at == walk.end()) return kNoRow;
    next = static_cast<std::size_t>(at - walk.begin()) + 1;
  }
  if (next >= walk.size()) return kNoRow;
  *row = walk[next];
  return row->number;
}

void ListOperations::Reselect(tDWORD subRow, bool selected) {
  // Erasing first keeps each number in the order once and moves a row selected again to the end:
  // {1, 2} becomes {2, 1} when row 1 is selected.
  std::erase(order_, subRow);
  if (selected) order_.push_back(subRow);
}

// Accepts numbers 1 to the size of data_, and only on nodes of this list, so a row of another list
// is refused. Unlike IsNodeRow, it does not ask whether the node is still in the tree.
bool ListOperations::HasVirtualRow(const CListRow* row) {
  if (row == nullptr || row->number == 0) return false;
  RowNode* const node = RowNodeOf(row->node);
  return node != nullptr && &node->list_ == this && row->number <= node->data_.size();
}

// Number 0 means the node as a row of its own. The root is excluded because it only holds the
// others, and a detached node because it has no place in the tree to find its data by.
bool ListOperations::IsNodeRow(const CListRow* row) {
  if (row == nullptr || row->number != 0) return false;
  RowNode* const node = RowNodeOf(row->node);
  return node != nullptr && &node->list_ == this && node != RootRows() && node->InTree();
}

void* ListOperations::GetRowData(const CListRow* row) {
  if (IsNodeRow(row)) {
    if (m_pSink == nullptr) return nullptr;
    std::vector<tDWORD> path;
    row->node->GetIndexPath(path);
    return sinks::TreeRowData(m_pSink, this, path);
  }
  if (!HasVirtualRow(row)) return nullptr;
  RowNode* const node = static_cast<RowNode*>(row->node);
  // The stored pointer is the answer for rows of child nodes, for a list without a sink, and for
  // rows given through SetRows, which the sink knows nothing about.
  if (node != RootRows() || m_pSink == nullptr || !rowsOfSink_) return node->data_[row->number - 1];
  // Another page over the same field may have added or removed rows, moving the elements: the
  // sink is asked afresh, and while its count is not the list's the rows are stale and hold none.
  std::vector<void*> rows;
  if (!sinks::ListRows(m_pSink, this, rows)) return node->data_[row->number - 1];
  // With equal counts row 2 gets the sink's rows[1], even if that pointer differs from the one
  // stored at the last reload. If the list has five rows and the sink now gives four, every root
  // row yields null until the rows are reloaded.
  return rows.size() == node->data_.size() ? rows[row->number - 1] : nullptr;
}

CRowNode* ListOperations::GetRootRowNode() {
  Record("GetRootRowNode");
  return RootRows();
}

CHeaderNode* ListOperations::GetHeaderRoot() {
  Record("GetHeaderRoot");
  return headers_.front().get();
}

void ListOperations::GetRowKey(const CListRow* row, cNodeValue* key) {
  Record("GetRowKey", NodeOfRow(row), NumberOfRow(row));
  if (key == nullptr) return;
  const auto found = keys_.find({NodeOfRow(row), NumberOfRow(row)});
  if (found != keys_.end()) {
    found->second.CopyTo(*key);
  } else {
    // Without a stored key the output is cleared, so the caller cannot mistake an old value for
    // this row's key.
    ClearScriptValue(*key);
  }
}

void ListOperations::EnsureVisible(const CListRow* row) { Record("EnsureVisible", NodeOfRow(row), NumberOfRow(row)); }

bool ListOperations::GetPartRect(const CListRow* row, CHeaderNode* column, CItemRect* rect, tDWORD flags) {
  Record("GetPartRect", NodeOfRow(row), NumberOfRow(row), column, flags);
  if (rect == nullptr) return false;
  // The flags are part of the key, so a rectangle is found only when asked for with exactly the
  // flags it was set with.
  const auto found = rects_.find({NodeOfRow(row), NumberOfRow(row), column, flags});
  *rect = found != rects_.end() ? found->second : CItemRect{};
  return found != rects_.end();
}

void* ListOperations::GetWindowHandle() {
  Record("GetWindowHandle");
  return window_;
}

void ListOperations::SetCurrentRow(const CListRow* row, tDWORD flags, tDWORD notify) {
  Record("SetCurrentRow", NodeOfRow(row), NumberOfRow(row), nullptr, flags | (std::uintptr_t{notify} << 8));
  // The row is stored unchecked. GetFocusedRow tests it when asked, because the row may be removed
  // in the meantime.
  if (row != nullptr) current_ = *row;
}

// With make false a missing cell stays missing, so questions about a cell do not create it. Each
// cell is allocated on its own, and its pointer stays good while the map grows.
Cell* ListOperations::CellAt(const CListRow& row, CHeaderNode* column, bool make) {
  const CellKey key{row.node, row.number, column};
  const auto found = cells_.find(key);
  if (found != cells_.end()) return found->second.get();
  return make ? cells_.emplace(key, std::make_unique<Cell>(*this)).first->second.get() : nullptr;
}

bool ListOperations::GetCellInfo(const CListRow* row, CHeaderNode* column, CListCellInfo* info, tDWORD flags) {
  Record("GetCellInfo", NodeOfRow(row), NumberOfRow(row), column, flags);
  if (row == nullptr || info == nullptr) return false;
  // A column bound to a field reads the row's element at each call; other columns show only cells
  // that were stored earlier by SetCell or SetCellValue.
  if (const std::string* rowPath = ColumnField(column)) return FillFieldCell(*row, column, *rowPath, info);
  info->cell = CellAt(*row, column, false);
  return info->cell != nullptr;
}

bool ListOperations::IsCheckCell(const CListRow* row, CHeaderNode* column, bool* check) {
  Record("IsCheckCell", NodeOfRow(row), NumberOfRow(row), column);
  if (row == nullptr || check == nullptr) return false;
  const Cell* const cell = CellAt(*row, column, false);
  if (cell == nullptr) return false;
  *check = cell->check_;
  return true;
}

void ListOperations::SetCellValue(const CListRow* row, CHeaderNode* column, const cNodeValue* value) {
  const ProductCalls* const calls = PublishedProductCalls();
  Record("SetCellValue", NodeOfRow(row), NumberOfRow(row), column,
         value != nullptr && calls != nullptr ? static_cast<std::uintptr_t>(calls->toInt64(*value)) : 0);
  if (row == nullptr || value == nullptr) return;
  if (const std::string* rowPath = ColumnField(column)) {
    // For a bound column the value goes into the row's element and not into the cell, which picks
    // it up at the next GetCellInfo.
    EditFieldCell(*row, *rowPath, *value);
    return;
  }
  CellAt(*row, column, true)->value_.Assign(*value);
}

bool ListOperations::GetFocusedRow(CListRow* row) {
  Record("GetFocusedRow");
  if (row == nullptr) return false;
  // A focused child node that was detached, or a virtual row past the end, fails its test here,
  // and the caller gets an empty row and false.
  const bool known = current_.node != nullptr && (current_.number == 0 ? IsNodeRow(&current_)
                                                                        : HasVirtualRow(&current_));
  *row = known ? current_ : CListRow{};
  return known;
}

void ListOperations::RefreshRow(const CListRow* row) {
  Record("RefreshRow", NodeOfRow(row), NumberOfRow(row));
  if (HasVirtualRow(row)) ++counters_.refreshes;
}

void ListOperations::ClearSelection() {
  // Goes through all nodes the list owns, detached ones included, and clears their own and their
  // virtual rows. order_ has to be emptied along with the bits.
  for (const auto& node : rowNodes_) {
    for (tDWORD& state : node->states_) state &= ~kRowSelected;
  }
  order_.clear();
}

void ListOperations::SelectRow(const CListRow* row) {
  Record("SelectRow", NodeOfRow(row), NumberOfRow(row));
  if (!HasVirtualRow(row) && !IsNodeRow(row)) return;
  ClearSelection();
  // Works for both kinds of row, since a child node's own state is at index 0. A root row that
  // gets here has number 1 or more, because IsNodeRow refuses the root itself.
  static_cast<RowNode*>(row->node)->states_[row->number] |= kRowSelected;
  if (row->node == RootRows()) order_.push_back(row->number);
  current_ = *row;
}

// The rows of a list bound to a field are that field: the page hears of their change.
void ListOperations::ContentChanged() {
  Record("ContentChanged");
  ++counters_.changes;
  if (describedField_) edits::ReportListChange(*this);
}

void ListOperations::ReloadRows() {
  Record("ReloadRows");
  ++counters_.reloads;
  std::vector<void*> rows;
  // A sink that gives a tree is handled entirely by ReloadTreeRows. If it gives neither a tree nor
  // a row list, the old rows stay as they are and only the reload counter has moved.
  if (m_pSink == nullptr || ReloadTreeRows() || !sinks::ListRows(m_pSink, this, rows)) return;
  RowNode* const root = RootRows();
  root->data_ = std::move(rows);
  rowsOfSink_ = true;
  // States stay with row numbers, not with elements. Going from five rows to three, a selected row
  // 2 stays selected, while row 4 loses its state here and its place in order_ below.
  root->states_.resize(root->data_.size() + 1, 0);
  const auto size = static_cast<tDWORD>(root->data_.size());
  std::erase_if(order_, [size](tDWORD n) { return n > size; });
  if (current_.node == root && current_.number > size) current_ = CListRow{};
}

bool ListOperations::ReloadTreeRows() {
  std::vector<tDWORD> path;
  // Zero is a valid answer: a tree without children, which still removes the old nodes below.
  if (sinks::TreeChildCount(m_pSink, this, path) == kNoRow) return false;
  RowNode* const root = RootRows();
  // The old nodes keep their memory (as every node taken out does); the rows are new.
  for (RowNode* child : std::vector<RowNode*>(root->children_)) child->Detach();
  // A focus on any node other than the root is dropped because the old nodes have just left the
  // tree; a focused virtual row of the root is kept.
  if (current_.node != root) current_ = CListRow{};
  AddTreeNodes(root, path);
  return true;
}

// Asks the sink for the child count at each path and adds the nodes depth first. For two children
// of which the first has one child, the paths asked are {}, {0}, {0, 0} and {1}. The one path
// vector is shared by the whole recursion, so each push needs its pop.
void ListOperations::AddTreeNodes(RowNode* parent, std::vector<tDWORD>& path) {
  const tDWORD count = sinks::TreeChildCount(m_pSink, this, path);
  if (count == kNoRow) return;
  for (tDWORD i = 0; i < count; ++i) {
    RowNode* const node = AddRowNode(parent);
    path.push_back(i);
    AddTreeNodes(node, path);
    path.pop_back();
  }
}

tDWORD ListOperations::GetRowTableSize() {
  Record("GetRowTableSize");
  return rowTableSize_;
}

bool ListOperations::ResolveRowText(const char* text, CListRow* row) {
  Record("ResolveRowText");
  if (row == nullptr) return false;
  const auto found = text != nullptr ? rowTexts_.find(text) : rowTexts_.end();
  *row = found != rowTexts_.end() ? found->second : CListRow{};
  return found != rowTexts_.end();
}

tDWORD ListOperations::FindRows(tDWORD start, const cWString& column, const cWString& value,
                                std::vector<CListRow>* hits) {
  Record("FindRows", nullptr, start);
  // No search takes place: the query is remembered for LastFind, and the hits are those set
  // beforehand by SetFindHits, whatever start says. The query is kept even when hits is null.
  lastFind_ = test::ListFind{true, start, TextOf(column), TextOf(value)};
  if (hits == nullptr) return 0;
  *hits = findHits_;
  return static_cast<tDWORD>(hits->size());
}

// The root's virtual rows come first, in selection order, then the selected child nodes, each
// parent before its children. Selected virtual rows of child nodes are not included.
std::vector<CListRow> ListOperations::SelectedRows() {
  std::vector<CListRow> rows;
  for (tDWORD n : SelectionOrder()) rows.push_back(CListRow{RootRows(), n});
  const auto walk = [&rows](const auto& self, RowNode* node) -> void {
    for (RowNode* child : node->children_) {
      if ((child->states_[0] & kRowSelected) != 0) rows.push_back(CListRow{child, 0});
      self(self, child);
    }
  };
  walk(walk, RootRows());
  return rows;
}

// The reverse of GetIndexPath: an empty path gives the root, and an index past the children gives
// null.
RowNode* ListOperations::NodeAt(const std::vector<tDWORD>& path) {
  RowNode* node = RootRows();
  for (tDWORD index : path) {
    if (index >= node->children_.size()) return nullptr;
    node = node->children_[index];
  }
  return node;
}

bool ListOperations::SetDataType(tDWORD typeId) {
  Record("SetDataType", nullptr, 0, nullptr, typeId);
  dataType_ = typeId;
  return true;
}

// A root row added past the rows the list holds takes the sink's element of that index, as the
// list would on its next reload; other nodes' rows hold no data of the sink.
void* ListOperations::SinkRowData(RowNode& node, tDWORD subRow) {
  if (&node != RootRows() || m_pSink == nullptr) return nullptr;
  std::vector<void*> rows;
  // If the list holds two rows and AddRow asks for row 3, a sink with three elements gives
  // rows[2], and one with two gives null.
  return sinks::ListRows(m_pSink, this, rows) && subRow <= rows.size() ? rows[subRow - 1] : nullptr;
}

void ListOperations::RowRemoved(RowNode& node, tDWORD subRow) {
  // Moves a row up by one if it stood after the removed one, and returns false only for the
  // removed row itself. After removing row 2, the order {3, 2, 1} becomes {2, 1}.
  const auto shift = [&](CListRow& row) {
    if (row.node != &node || row.number < subRow) return true;
    if (row.number == subRow) return false;
    --row.number;
    return true;
  };
  // The focus may be on any node, so it is adjusted before the return for nodes other than the
  // root, whose numbers are not in order_.
  if (!shift(current_)) current_ = CListRow{};
  if (&node != RootRows()) return;
  std::vector<tDWORD> kept;
  for (tDWORD n : order_) {
    CListRow row{&node, n};
    if (shift(row)) kept.push_back(row.number);
  }
  order_ = std::move(kept);
}

void ListOperations::SetRows(std::vector<void*> rows) {
  RowNode* const root = RootRows();
  root->data_ = std::move(rows);
  // From here GetRowData returns the given pointers without asking the sink, until a reload fills
  // the rows from it. Unlike a reload, this also resets all states, the focus and the counters.
  rowsOfSink_ = false;
  root->states_.assign(root->data_.size() + 1, 0);
  order_.clear();
  current_ = CListRow{};
  counters_ = test::ListCounters{};
}

void ListOperations::SelectRows(const std::vector<tDWORD>& numbers) {
  std::vector<tDWORD>& states = RootRows()->states_;
  for (std::size_t i = 1; i < states.size(); ++i) states[i] &= ~kRowSelected;
  order_.clear();
  for (tDWORD number : numbers) {
    // Numbers out of range and repeats are skipped. In a list of four rows {3, 1, 3, 9} selects
    // {3, 1}, and row 3 becomes the focused one.
    if (number < 1 || number >= states.size() || (states[number] & kRowSelected) != 0) continue;
    states[number] |= kRowSelected;
    order_.push_back(number);
  }
  current_ = order_.empty() ? CListRow{} : CListRow{RootRows(), order_.front()};
}

RowNode* ListOperations::AddRowNode(RowNode* parent) {
  if (parent == nullptr) parent = RootRows();
  rowNodes_.push_back(std::make_unique<RowNode>(*this, parent));
  // The parent holds a plain pointer while rowNodes_ owns the node. Since each node is allocated
  // separately, such pointers survive the growth of rowNodes_.
  parent->children_.push_back(rowNodes_.back().get());
  return rowNodes_.back().get();
}

HeaderNode* ListOperations::AddColumn(HeaderNode* parent, const char* name, const char* title) {
  if (parent == nullptr) parent = headers_.front().get();
  headers_.push_back(std::make_unique<HeaderNode>(*this, parent, name != nullptr ? name : "",
                                                  title != nullptr ? title : ""));
  parent->subColumns_.push_back(headers_.back().get());
  return headers_.back().get();
}

void ListOperations::SetRect(const CListRow* row, CHeaderNode* column, tDWORD flags, const CItemRect& rect) {
  rects_[{NodeOfRow(row), NumberOfRow(row), column, flags}] = rect;
}

// ----------------------------------------------------------------------------------- test API

namespace test {

std::vector<ListCall> ListCalls() {
  // The copy is made under the lock, so the caller can read it while other threads go on logging.
  tsa::Lock lock(g_listCallsMutex);
  return g_listCalls;
}

void ClearListCalls() {
  tsa::Lock lock(g_listCallsMutex);
  g_listCalls.clear();
}

void SetListRows(CListItem* list, std::vector<void*> rows) {
  if (ListOperations* impl = ListOf(list)) impl->SetRows(std::move(rows));
}

void SelectListRows(CListItem* list, std::vector<tDWORD> numbers) {
  if (ListOperations* impl = ListOf(list)) impl->SelectRows(numbers);
}

CRowNode* AddRowNode(CListItem* list, CRowNode* parent) {
  ListOperations* const impl = ListOf(list);
  if (impl == nullptr) return nullptr;
  RowNode* const parentNode = parent != nullptr ? RowNodeOf(parent) : nullptr;
  // A null parent means the root, but a parent that is not a row node of this list is refused
  // rather than replaced by the root.
  if (parent != nullptr && (parentNode == nullptr || &parentNode->list_ != impl)) return nullptr;
  return impl->AddRowNode(parentNode);
}

void SetVirtualRows(CRowNode* node, tDWORD count) {
  if (RowNode* impl = RowNodeOf(node)) {
    // Also resets the node's own state at index 0. The count is widened before the addition, so
    // the largest tDWORD does not wrap to an empty vector.
    impl->states_.assign(std::size_t{count} + 1, 0);
    impl->data_.assign(count, nullptr);
  }
}

void RemoveRowNode(CRowNode* node) {
  if (RowNode* impl = RowNodeOf(node)) impl->Detach();
}

void SetRowState(CRowNode* node, tDWORD subRow, tDWORD state) {
  RowNode* const impl = RowNodeOf(node);
  // Replaces the whole state word and leaves order_ alone, which is why SelectionOrder has to look
  // for selected rows that order_ lacks.
  if (impl != nullptr && subRow < impl->states_.size()) impl->states_[subRow] = state;
}

void SetRowVisible(CRowNode* node, bool visible) {
  if (RowNode* impl = RowNodeOf(node)) impl->visible_ = visible;
}

void SetRowStamps(CRowNode* node, tDWORD own, tDWORD owner) {
  if (RowNode* impl = RowNodeOf(node)) {
    impl->stamp_ = own;
    impl->ownerStamp_ = owner;
  }
}

void SetRowKey(CListItem* list, CListRow row, const cNodeValue& key) {
  if (ListOperations* impl = ListOf(list)) impl->SetRowKey(row, key);
}

CHeaderNode* AddColumn(CListItem* list, CHeaderNode* parent, const char* name, const char* title) {
  ListOperations* const impl = ListOf(list);
  if (impl == nullptr) return nullptr;
  HeaderNode* const parentNode = parent != nullptr ? HeaderNodeOf(parent) : nullptr;
  if (parent != nullptr && (parentNode == nullptr || &parentNode->list_ != impl)) return nullptr;
  return impl->AddColumn(parentNode, name, title);
}

void RemoveColumn(CHeaderNode* column) {
  HeaderNode* const impl = HeaderNodeOf(column);
  // The header root has no parent and cannot be removed. A removed column stays owned by headers_,
  // so pointers to it remain valid.
  if (impl == nullptr || impl->parent_ == nullptr) return;
  std::erase(impl->parent_->subColumns_, impl);
  impl->parent_ = nullptr;
}

void SetCell(CListItem* list, CListRow row, CHeaderNode* column, const ListCellSpec& spec) {
  ListOperations* const impl = ListOf(list);
  if (impl == nullptr) return;
  Cell* const cell = impl->CellAt(row, column, true);
  cell->text_ = spec.text;
  cell->state_ = spec.state;
  if (spec.value != nullptr) {
    cell->value_.Assign(*spec.value);
  } else {
    cell->value_.Clear();
  }
  cell->check_ = spec.check;
  cell->images_[0] = spec.icon;
  cell->images_[1] = spec.background;
  for (test::ListCellImage& image : cell->images_) {
    // A non-empty number list is brought to exactly six entries, padded or cut, so whoever reads
    // through the view's bare pointer can count on six. An empty one stays empty and is shown as
    // null.
    if (!image.numbers.empty()) image.numbers.resize(6);
  }
}

void SetListRect(CListItem* list, const CListRow* row, CHeaderNode* column, tDWORD flags, const CItemRect& rect) {
  if (ListOperations* impl = ListOf(list)) impl->SetRect(row, column, flags, rect);
}

void SetListWindow(CListItem* list, void* window) {
  if (ListOperations* impl = ListOf(list)) impl->SetWindow(window);
}

ListCounters ListCallCounts(CListItem* list) {
  ListOperations* const impl = ListOf(list);
  return impl != nullptr ? impl->Counters() : ListCounters{};
}

std::vector<void*> ListRowData(CListItem* list) {
  ListOperations* const impl = ListOf(list);
  // These are the pointers stored at the last fill, not a fresh answer from the sink, so they can
  // differ from what GetRowData returns.
  return impl != nullptr ? impl->RootRows()->data_ : std::vector<void*>{};
}

std::vector<tDWORD> ListSelection(CListItem* list) {
  ListOperations* const impl = ListOf(list);
  // Gives the root's virtual row numbers only; selected child nodes appear in SelectedRows.
  return impl != nullptr ? impl->SelectionOrder() : std::vector<tDWORD>{};
}

void SetListColumns(CListItem* list, std::vector<CListColumn> columns) {
  if (ListOperations* impl = ListOf(list)) impl->SetColumns(std::move(columns));
}


CRowNode* RowNodeAt(CListItem* list, const std::vector<tDWORD>& path) {
  ListOperations* const impl = ListOf(list);
  return impl != nullptr ? impl->NodeAt(path) : nullptr;
}

std::vector<CListRow> SelectedRows(CListItem* list) {
  ListOperations* const impl = ListOf(list);
  return impl != nullptr ? impl->SelectedRows() : std::vector<CListRow>{};
}

void SetRowTableSize(CListItem* list, tDWORD size) {
  if (ListOperations* impl = ListOf(list)) impl->SetRowTableSize(size);
}

void SetFindHits(CListItem* list, std::vector<CListRow> hits) {
  if (ListOperations* impl = ListOf(list)) impl->SetFindHits(std::move(hits));
}

ListFind LastFind(CListItem* list) {
  ListOperations* impl = ListOf(list);
  return impl != nullptr ? impl->LastFind() : ListFind{};
}

void SetRowText(CListItem* list, const char* text, CListRow row) {
  if (ListOperations* impl = ListOf(list); impl != nullptr && text != nullptr) impl->SetRowText(text, row);
}

}  // namespace test

}  // namespace ornwick
