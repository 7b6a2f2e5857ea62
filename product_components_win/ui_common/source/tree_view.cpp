// The tree view over serializable data and its script nodes.
#include <ui_common/tree_view.h>

#include <product/common/ser_obj.h>
#include <tgbgui/item_props.h>
#include <tgbgui/node_value.h>

#include <algorithm>
#include <cstring>

using namespace product::ui;

namespace {

// Shows a serializable object and its nested children as a tree, with a script expression naming
// the child vector of each node. OnSetType compiles the expressions, OnSetValue takes the root,
// and GetChildren is the step that path walking, searching, inserting, removing and moving all
// build on. Two kinds of index path are in use: a row path counts the root's own row when the root
// is shown, while a data path starts at the root's children. Edits change the data first and then
// add or delete the matching row nodes, so both sides keep the same child order.
cSerializable* Ser(void* object) noexcept { return static_cast<cSerializable*>(object); }

// A copy of the element into the end of the vector: the object itself for embedded elements, the
// cell holding it for pointers.
bool AppendCopy(cVectorHnd& children, cSerializable*& element) {
  void* const source = children.IsPointerVector() ? static_cast<void*>(&element) : static_cast<void*>(element);
  return children.Insert(children.Count(), source) >= 0;
}

}  // namespace

CSerTreeView::~CSerTreeView() {
  ReleaseRoot();
  for (CScriptExpression* expression : {m_pChildren, m_pRootFilter}) {
    if (expression != nullptr) expression->Destroy();
  }
}

void CSerTreeView::ReleaseRoot() noexcept { product::SerObjCell::Clear(m_pRoot); }

void CSerTreeView::HoldRoot(cSerializable* object) noexcept {
  if (object == nullptr) {
    ReleaseRoot();
    return;
  }
  // A node the root did not allocate cannot be referenced: the tree stays without root.
  if (product::SerObjCell::Adopt(m_pRoot, object) < 0) m_pRoot = nullptr;
}

cNode* CSerTreeView::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr && std::strcmp(name, "moveTo") == 0) return new cNodeMoveTo(args, *this);
  return CListViewSink::CreateOperator(name, args, allocator);
}

void* CSerTreeView::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "showRoot") != 0) return nullptr;
  return static_cast<cNode*>(new cNodeShowRoot(*this));
}

// Each expression is compiled once and kept, so a later call reuses it. The result says whether a
// child expression exists, since without one GetChildren fails for every node. The "noroot" word
// can clear kShowRoot, but its absence does not set the flag.
bool CSerTreeView::OnSetType(tDWORD typeId) {
  if (!CListViewSink::OnSetType(typeId)) return false;
  CListItem* const list = List();
  CRootItem* const root = list != nullptr ? list->GetRoot() : nullptr;
  if (root == nullptr) return m_pChildren != nullptr;
  CItemProps* const props = list->GetProps();
  if (m_pChildren == nullptr) {
    CItemPropVals& childs = props->Get("childs", false);
    if (childs.Count() != 0) m_pChildren = root->CompileExpression(childs.GetText(0));
  }
  if (m_pRootFilter == nullptr) {
    CItemPropVals& filter = props->Get("root", false);
    if (filter.Count() != 0) m_pRootFilter = root->CompileExpression(filter.GetText(0));
  }
  CItemPropVals& at = props->Get("at", false);
  for (tDWORD i = 0; i < at.Count(); ++i) {
    if (std::strcmp(at.GetText(i), "noroot") == 0) m_nFlags &= ~kShowRoot;
  }
  return m_pChildren != nullptr;
}

bool CSerTreeView::OnSetValue(cNodeValue& value) {
  cSerializable* const object = value.GetKind() == cNodeValue::kObject ? value.GetObject(0xFFFFFFFFu) : nullptr;
  // A data type of 0xFFFFFFFF accepts every object; otherwise the object must be based on that
  // type. A refused value drops the old root too, so the tree never goes on showing earlier data.
  if (object != nullptr && (m_nDataType == 0xFFFFFFFFu || object->IsBasedOn(m_nDataType))) {
    HoldRoot(object);
  } else {
    ReleaseRoot();
  }
  // The filter moves the root down to the first node it holds for, in depth-first order. If none
  // matches, FindFirstMatching gives null and the tree ends up without a root.
  if (m_pRoot != nullptr && m_pRootFilter != nullptr) HoldRoot(FindFirstMatching(m_pRoot));
  if (m_pRoot == nullptr) {
    // The rows go with the data.
    if (List() != nullptr) List()->ReloadRows();
    return false;
  }
  ++m_nChangeCounter;
  if (List() != nullptr) List()->ReloadRows();
  return true;
}

// Evaluates the child expression with the node as its subject and points the handle at the vector
// it yields. The handle refers to the node's own data, which is why RemoveAt, InsertItem and
// MoveNode can edit through it.
bool CSerTreeView::GetChildren(cSerializable* node, cVectorHnd& children) {
  if (node == nullptr || m_pChildren == nullptr) return false;
  cNodeValue value;
  if (!ChildCursor{*m_pChildren, node}.Value(value)) return false;
  const cNodeDataRef* const reference = value.GetDataRef();
  // The elements must have exactly the node's own type. The tree is therefore of one type
  // throughout, and callers can treat every element as another node.
  if (reference == nullptr || reference->data == nullptr || reference->typeId != node->GetSerId()) return false;
  InitTypedDataRef(children, reference->data, reference->typeId, reference->flags);
  return children.elementSize != 0;
}

bool CSerTreeView::IsPathPrefix(const tPath& path, const tPath& prefix) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

cSerializable* CSerTreeView::FindFirstMatching(cSerializable* node) {
  if (node == nullptr || m_pRootFilter == nullptr) return nullptr;
  if (ChildCursor{*m_pRootFilter, node}.Holds()) return node;
  cVectorHnd children;
  if (!GetChildren(node, children)) return nullptr;
  for (tDWORD i = 0; i < children.Count(); ++i) {
    if (cSerializable* found = FindFirstMatching(Ser(children.Element(i)))) return found;
  }
  return nullptr;
}

// Follows the indexes from the given position on, fetching the child vector anew at each level. An
// index beyond the children gives null, while an exhausted path gives the node reached, so an
// empty path returns the start itself.
cSerializable* CSerTreeView::WalkPath(cSerializable* start, const tPath& path, std::size_t first) {
  cSerializable* node = start;
  for (std::size_t i = first; i < path.size() && node != nullptr; ++i) {
    cVectorHnd children;
    if (!GetChildren(node, children) || path[i] >= children.Count()) return nullptr;
    node = Ser(children.Element(path[i]));
  }
  return node;
}

// Reads a row path. As a flat list, the last index alone picks the item. As a tree with the root
// shown, {} and {0} both mean the root, and {0, 2, 1} skips the leading 0 and reaches child 1 of
// the root's child 2; with the root hidden, the same node is {2, 1}.
cSerializable* CSerTreeView::ItemFromPath(const tPath& path, bool asTree) {
  if (!asTree) return path.empty() ? nullptr : Ser(GetItem(path.back()));
  if (RootShown() && path.size() <= 1) return m_pRoot;
  return WalkPath(m_pRoot, path, RootShown() ? 1 : 0);
}

tDWORD CSerTreeView::Query53(tWord word) {
  const auto* const path = reinterpret_cast<const tPath*>(word);
  if (path == nullptr || m_pRoot == nullptr) return 0;
  // Above the shown root there is exactly one row, the root's own; the root's children are counted
  // for path {0}.
  if (RootShown() && path->empty()) return 1;
  cVectorHnd children;
  return GetChildren(ItemFromPath(*path, true), children) ? children.Count() : 0;
}

void* CSerTreeView::GetTreeData(tWord word, tWord asTree) {
  const auto* const path = reinterpret_cast<const tPath*>(word);
  return path != nullptr ? ItemFromPath(*path, asTree != 0) : nullptr;
}

bool CSerTreeView::RowPath(const CListRow& row, tPath& path) {
  CListItem* const list = List();
  if (list == nullptr || row.node == nullptr) return false;
  row.node->GetIndexPath(path);
  // A node taken out with its parent still answers a path; only the node the path reaches is
  // still in the tree.
  CRowNode* node = list->GetRootRowNode();
  for (tDWORD index : path) {
    if (node == nullptr) return false;
    node = node->GetChild(index);
  }
  return node == row.node;
}

// Takes a data path, unlike ItemFromPath. With the root shown it first steps into the list's child
// 0, the root's row, so {2, 1} ends at the row whose own path is {0, 2, 1}.
CRowNode* CSerTreeView::RowNodeOfDataPath(const tPath& path) {
  CListItem* const list = List();
  CRowNode* node = list != nullptr ? list->GetRootRowNode() : nullptr;
  if (node != nullptr && RootShown()) node = node->GetChild(0);
  for (tDWORD index : path) {
    if (node == nullptr) return nullptr;
    node = node->GetChild(index);
  }
  return node;
}

bool CSerTreeView::RemoveAt(const tPath& path) {
  // With the root shown, a single position is the root's own row: the root stays.
  if (path.empty() || (RootShown() && path.size() == 1)) return false;
  // The element is removed from its parent's vector, so the path is split into the parent and a
  // last index: {0, 2, 1} removes element 1 of the node at {0, 2}.
  tPath parentPath(path.begin(), path.end() - 1);
  cVectorHnd children;
  if (!GetChildren(ItemFromPath(parentPath, true), children) || path.back() >= children.Count()) return false;
  return children.RemoveRange(path.back(), 1) >= 0;
}

// Changes the data alone; the row node is not deleted here, unlike in MoveNode.
void CSerTreeView::RemoveItem(const CListRow& row) {
  tPath path;
  if (row.number != 0 || !RowPath(row, path)) return;
  RemoveAt(path);
}

bool CSerTreeView::InsertItem(const CListRow& row, void* object) {
  CListItem* const list = List();
  tPath path;
  if (list == nullptr || object == nullptr || row.number != 0 || !RowPath(row, path)) return false;
  CRowNode* rowNode = row.node;
  // An empty path is the list's own level. ItemFromPath reads it as the root, so the new row must
  // go under the root's row to match.
  if (RootShown() && path.empty()) rowNode = rowNode->GetChild(0);
  cVectorHnd children;
  cSerializable* element = Ser(object);
  if (rowNode == nullptr || !GetChildren(ItemFromPath(path, true), children) || !AppendCopy(children, element)) {
    return false;
  }
  // The rows are built from the stored element, not from the caller's object, because the vector
  // received a copy.
  AddChildRow(rowNode, Ser(children.Element(children.Count() - 1)));
  return true;
}

// Mirrors the data below the node as row nodes, one per child and in the same order, so that index
// paths agree on both sides. A row that could not be added ends that branch through the null test.
void CSerTreeView::AddRowsOf(CRowNode* row, cSerializable* node) {
  cVectorHnd children;
  if (row == nullptr || !GetChildren(node, children)) return;
  for (tDWORD i = 0; i < children.Count(); ++i) AddRowsOf(row->AddChildNode(), Ser(children.Element(i)));
}

void CSerTreeView::AddChildRow(CRowNode* parentRow, cSerializable* node) {
  CRowNode* const added = parentRow != nullptr ? parentRow->AddChildNode() : nullptr;
  if (added == nullptr) return;
  AddRowsOf(added, node);
  const CListRow addedRow{added, 0};
  if (List() != nullptr) List()->SelectRow(&addedRow);
}

// Depth-first search that tests a node before its children. On success the path holds the indexes
// from the start node to the match, and stays empty if the start node itself matches; on failure
// each pushed index is taken back, so the path is as it was passed in.
template <class Test>
bool CSerTreeView::FindPathWhere(cSerializable* node, tPath& path, const Test& test) {
  if (node == nullptr) return false;
  if (test(node)) return true;
  cVectorHnd children;
  if (!GetChildren(node, children)) return false;
  for (tDWORD i = 0; i < children.Count(); ++i) {
    path.push_back(i);
    if (FindPathWhere(Ser(children.Element(i)), path, test)) return true;
    path.pop_back();
  }
  return false;
}

bool CSerTreeView::FindEqualInTree(cSerializable* node, tPath& path, CScriptExpression& test) {
  return FindPathWhere(node, path, [&test](cSerializable* candidate) { return ChildCursor{test, candidate}.Holds(); });
}

bool CSerTreeView::FindByExpression(cSerializable* node, tPath& path, CScriptExpression& expression) {
  return FindEqualInTree(node, path, expression);
}

bool CSerTreeView::FindNodePath(cSerializable* from, const cSerializable* node, tPath& path) {
  return FindPathWhere(from, path, [node](const cSerializable* candidate) { return candidate == node; });
}

// Finds the row of a node by identity, not by equal content, and scrolls it into view. The
// caller's node pointer is set to null when the node has no row in this tree.
bool CSerTreeView::LocateItem(CListRow& row, cSerializable*& node) {
  tPath path;
  CRowNode* const found = node != nullptr && FindNodePath(m_pRoot, node, path) ? RowNodeOfDataPath(path) : nullptr;
  if (found == nullptr) {
    node = nullptr;
    return false;
  }
  row = CListRow{found, 0};
  if (List() != nullptr) List()->EnsureVisible(&row);
  return true;
}

bool CSerTreeView::FindMatchingItem(CListRow* row, void** object, void*) {
  tPath path;
  if (m_pMatch == nullptr || !FindEqualInTree(m_pRoot, path, *m_pMatch)) return false;
  // The search began at the root, so the result is a data path and is walked from index 0 whether
  // or not the root is shown.
  if (object != nullptr) *object = WalkPath(m_pRoot, path, 0);
  if (row != nullptr) *row = CListRow{RowNodeOfDataPath(path), 0};
  return true;
}

// Moves by copying: the source is cloned, appended to the new parent and then removed from its old
// place. The callers have already refused a target inside the source, which would otherwise be
// deleted along with it.
bool CSerTreeView::MoveNode(const tPath& sourcePath, cSerializable* parent, CRowNode* parentRow,
                            const CListRow& sourceRow) {
  CListItem* const list = List();
  cSerializable* const source = ItemFromPath(sourcePath, true);
  cVectorHnd children;
  if (list == nullptr || source == nullptr || !GetChildren(parent, children)) return false;
  // The clone is made before the append because growing a vector may move its elements, and the
  // source may be one of them. After this point the source is reached by path, not by pointer.
  cSerializable* copy = Ser(NewElement());
  bool moved = copy != nullptr && AssignElement(copy, source) && AppendCopy(children, copy);
  ReleaseElement(copy);
  if (!moved) return false;
  AddChildRow(parentRow, Ser(children.Element(children.Count() - 1)));
  // The source's index path is unchanged by the append (the target is no container of it).
  moved = RemoveAt(sourcePath);
  // The row is deleted only once its data is gone, so a failed removal does not leave data without
  // a row.
  if (moved && sourceRow.node != nullptr) sourceRow.node->DeleteRow(0);
  list->ContentChanged();
  return moved;
}

bool CSerTreeView::MoveTo(const CListRow& source, const CListRow& target) {
  tPath sourcePath;
  tPath targetPath;
  if (target.number != 0 || source.number != 0 || !RowPath(source, sourcePath) || !RowPath(target, targetPath)) {
    return false;
  }
  CRowNode* targetRow = target.node;
  // With the root shown, the list's own level stands for the root's row.
  if (RootShown() && targetPath.empty()) {
    targetRow = targetRow->GetChild(0);
    targetPath = {0};
  }
  // True when the source is already a direct child of the target, as with source {0, 3} and target
  // {0}: the target is one index shorter and a prefix of the source. Such a move is refused.
  const bool inTarget = targetPath.size() + 1 == sourcePath.size() && IsPathPrefix(sourcePath, targetPath);
  if (sourcePath.empty() || targetRow == nullptr || inTarget) return false;
  if (!CanOperate(kListOpMove) || !CanOperateItem(source, kListOpMove)) return false;
  // Into itself or its own subtree.
  if (IsPathPrefix(targetPath, sourcePath)) return false;
  return MoveNode(sourcePath, ItemFromPath(targetPath, true), targetRow, source);
}

// Moves the focused row to the place named by the argument. It returns true on every path, so a
// refused or impossible move shows up neither in the return value nor in the cleared result.
bool CSerTreeView::cNodeMoveTo::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  CListItem* const list = m_tree.List();
  CListRow focused;
  if (!execute || list == nullptr || !list->GetFocusedRow(&focused)) return true;
  cNodeValue text;
  EvalArg(Argument(0), context, text);
  std::string name;
  text.ToString(name);
  // With an empty row table the argument is taken as a row text and resolved by the list;
  // otherwise it is compiled as an expression, and the first node it holds for becomes the target.
  if (list->GetRowTableSize() == 0) {
    CListRow target;
    if (list->ResolveRowText(name.c_str(), &target)) m_tree.MoveTo(focused, target);
    return true;
  }
  CRootItem* const root = list->GetRoot();
  CScriptExpression* const test = root != nullptr ? root->CompileExpression(name.c_str()) : nullptr;
  if (test == nullptr) return true;
  tPath found;
  tPath sourcePath;
  const bool matched = m_tree.FindByExpression(m_tree.Root(), found, *test);
  // The expression was compiled for this one search, so it is destroyed before the early returns
  // below.
  test->Destroy();
  if (!matched || focused.number != 0 || !m_tree.RowPath(focused, sourcePath)) return true;
  // As a row path, the found node's path starts at the shown root.
  tPath targetRows = found;
  // Both paths must be of the same kind before they are compared. The focused row's path already
  // counts the shown root, so a found {1, 2} becomes {0, 1, 2}; without that, the subtree test
  // would compare different levels.
  if (m_tree.RootShown()) targetRows.insert(targetRows.begin(), 0);
  if (sourcePath.empty() || IsPathPrefix(targetRows, sourcePath)) return true;
  if (!m_tree.CanOperate(kListOpMove) || !m_tree.CanOperateItem(focused, kListOpMove)) return true;
  m_tree.MoveNode(sourcePath, m_tree.WalkPath(m_tree.Root(), found, 0), m_tree.RowNodeOfDataPath(found), focused);
  return true;
}

// Works in both directions: with execute set it reports the flag, otherwise it takes the value in
// result and sets or clears the flag. No rows are reloaded here.
bool CSerTreeView::cNodeShowRoot::Exec(cNodeValue& result, cNodeContext*, bool execute) {
  if (execute) {
    result.SetUInt32(m_tree.Flags() & kShowRoot);
  } else {
    m_tree.SetFlags(result.ToBool() ? m_tree.Flags() | kShowRoot : m_tree.Flags() & ~kShowRoot);
  }
  return true;
}

CItemSink* product::ui::CreateTreeViewSink(CItemBase* /*item*/, void* /*context*/) { return new CSerTreeView(); }
