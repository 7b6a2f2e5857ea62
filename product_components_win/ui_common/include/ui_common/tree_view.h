// CSerTreeView: a recursive settings structure shown as a tree. The top object is held by
// reference; a node's children are the elements of the vector that the item's "childs"
// expression gives on it, when their type is the node's own. Rows are the list's row nodes: with
// the root shown, the list's first level holds the root's row and the first position of a row's
// index path stands for it.
#pragma once

#include <ui_common/list_view.h>

#include <vector>

class CSerTreeView : public CListViewSink {
 public:
  class cNodeMoveTo;
  class cNodeShowRoot;
  using tPath = std::vector<tDWORD>;

  static constexpr tDWORD kShowRoot = 0x1;

  CSerTreeView() noexcept = default;
  ~CSerTreeView() override;

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  // "showRoot": a variable node (the caller owns it); other names none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  bool OnSetType(tDWORD typeId) override;                                          // 39
  bool OnSetValue(cNodeValue& value) override;                                     // 40
  // 53: the child count of the index path (the word points at a tPath); 1 for the shown root.
  tDWORD Query53(tWord path) override;
  // 55: the data of the index path's row (first: a tPath; second: the as-tree flag).
  void* GetTreeData(tWord path, tWord asTree) override;
  bool InsertItem(const CListRow& row, void* object) override;                     // 71
  void RemoveItem(const CListRow& row) override;                                   // 72
  bool FindMatchingItem(CListRow* row, void** object, void* candidate) override;   // 73

  // The node's children when the children expression gives a vector of the node's own type.
  bool GetChildren(cSerializable* node, cVectorHnd& children);
  // The first node (depth first, each before its children) for which the root expression holds.
  cSerializable* FindFirstMatching(cSerializable* node);
  // From position `first` of the path to its end, into the child at each position.
  cSerializable* WalkPath(cSerializable* start, const tPath& path, std::size_t first);
  cSerializable* ItemFromPath(const tPath& path, bool asTree);
  // Moves the source node to the end of the target's children (a container row); false when
  // nothing moved.
  bool MoveTo(const CListRow& source, const CListRow& target);
  // Whether the path starts with the prefix (an empty prefix always does).
  static bool IsPathPrefix(const tPath& path, const tPath& prefix);
  // The row that shows the node, brought into view; the node becomes null (and the row stays as it
  // was) when no row leads to it.
  bool LocateItem(CListRow& row, cSerializable*& node);

  cSerializable* Root() const noexcept { return m_pRoot; }
  tDWORD Flags() const noexcept { return m_nFlags; }
  void SetFlags(tDWORD flags) noexcept { m_nFlags = flags; }
  bool RootShown() const noexcept { return (m_nFlags & kShowRoot) != 0; }

 private:
  void ReleaseRoot() noexcept;
  void HoldRoot(cSerializable* object) noexcept;
  // The row's index path as the tree reads it; false when the row's node left the list's tree.
  bool RowPath(const CListRow& row, tPath& path);
  // The row node that shows the node of the data path (root first), or null.
  CRowNode* RowNodeOfDataPath(const tPath& path);
  // Appends a copy of the source node under the parent (whose row node grows a row, selected),
  // then takes the source out of its parent. The copy is made before the children grow, as the
  // source may lie inside them.
  bool MoveNode(const tPath& sourcePath, cSerializable* parent, CRowNode* parentRow, const CListRow& sourceRow);
  bool RemoveAt(const tPath& path);
  // The row hook: a row for the node appended under the parent row, with rows for its subtree;
  // the new row becomes the selected one.
  void AddChildRow(CRowNode* parentRow, cSerializable* node);
  void AddRowsOf(CRowNode* row, cSerializable* node);
  // What an expression of the tree is evaluated against: the node under test.
  struct ChildCursor {
    CScriptExpression& expression;
    cSerializable* node;
    bool Holds() const { return expression.Evaluate(node); }
    bool Value(cNodeValue& value) const { return expression.EvaluateValue(node, &value); }
  };
  // The node (depth first) that the list's key test matches, and its data path.
  bool FindEqualInTree(cSerializable* node, tPath& path, CScriptExpression& test);
  // The node (depth first) a script expression holds for, and its data path.
  bool FindByExpression(cSerializable* node, tPath& path, CScriptExpression& expression);
  // The data path from the node down to the first node (depth first, each before its children)
  // the test holds for.
  template <class Test>
  bool FindPathWhere(cSerializable* node, tPath& path, const Test& test);
  // The data path from `from` down to the node itself (compared by address).
  bool FindNodePath(cSerializable* from, const cSerializable* node, tPath& path);

  cSerializable* m_pRoot = nullptr;
  tDWORD m_nFlags = kShowRoot;
  CScriptExpression* m_pChildren = nullptr;
  CScriptExpression* m_pRootFilter = nullptr;
};

// "moveTo"(target text): moves the focused node under the target.
class CSerTreeView::cNodeMoveTo : public cNodeArgs<2> {
 public:
  cNodeMoveTo(cNode** args, CSerTreeView& tree) noexcept : cNodeArgs<2>(args), m_tree(tree) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CSerTreeView& m_tree;
};

// "showRoot": reads or sets flag bit 0.
class CSerTreeView::cNodeShowRoot : public cNode {
 public:
  explicit cNodeShowRoot(CSerTreeView& tree) noexcept : m_tree(tree) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CSerTreeView& m_tree;
};

namespace product::ui {

// The sink factory's creator for a "tree" list: a tree view, owned by the caller until attached.
CItemSink* CreateTreeViewSink(CItemBase* item, void* context);

}  // namespace product::ui
