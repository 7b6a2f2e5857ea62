/*
 * Drives a tree view over an in-memory tree of serializable nodes and checks that the data and the
 * list rows stay in step. A test first binds a list and a view with MakeTree, then fills the root
 * object with Build from a short text such as "a(a1,a2),b", and hands it over with SetData.
 * Operators and direct calls then change or search the tree. Describe prints the data and Rows
 * prints what the list shows, in the same notation, so the two can be compared directly. The root
 * object is shared by every MakeTree call within a test, so loops clear its children between
 * passes.
 */
#include <ui_common/tree_view.h>

#include <product/common/ser_obj.h>
#include <product/common/wstring.h>
#include <tgbgui/node_value.h>

#include "gui_root_fixture.h"
#include "list_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tPath = CSerTreeView::tPath;

// The two ids have to differ: descriptors, IsBasedOn and the type of a children vector are told
// apart by them alone.
constexpr tDWORD kNodeId = 0x7E5C0300;
constexpr tDWORD kOtherId = 0x7E5C0400;

// A tree node: a name, embedded children ("kids") and owned pointers to children ("pkids").
struct TreeNode : cSerializable {
  static constexpr tDWORD kSerId = kNodeId;
  TreeNode() noexcept = default;
  // Copies go through CopyFrom, so each node gets elements of its own, which its destructor then
  // clears.
  TreeNode(const TreeNode& other) : cSerializable(other) { CopyFrom(other); }
  TreeNode& operator=(const TreeNode& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  // Both vectors are cleared through typed handles, which carry the element type and say whether
  // the elements are embedded or pointers.
  ~TreeNode() {
    Kids(false).Clear();
    Kids(true).Clear();
  }
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cSerializable::IsBasedOn(serId); }
  // Refuses null and unrelated types before the cast, which relies on that test. With checkOnly
  // set it only answers whether the assignment would be accepted and leaves this node unchanged.
  tERROR Assign(const cSerializable* source, bool /*strict*/, bool checkOnly) override {
    if (source == nullptr || !source->IsBasedOn(kSerId)) return static_cast<tERROR>(0x800000C0u);
    if (!checkOnly) *this = static_cast<const TreeNode&>(*source);
    return quindle::kOk;
  }
  tDWORD GetSize() const override { return sizeof(*this); }

  // Returns a handle onto the node's own vector, not a copy, so inserting or clearing through it
  // changes the node. The flag must match the vector: pkids holds pointers, kids holds the nodes
  // themselves.
  cVectorHnd Kids(bool pointers) {
    cVectorHnd view;
    InitTypedDataRef(view, pointers ? &pkids : &kids, kSerId, pointers ? quindle::kFieldPointer : 0);
    return view;
  }
  TreeNode* Kid(bool pointers, tDWORD index) { return static_cast<TreeNode*>(Kids(pointers).Element(index)); }
  // Clears the own children before inserting the other's, so copying a node onto itself would lose
  // them; operator= checks for that first. The const_cast is needed because Kids hands out handles
  // from non-const nodes only; the source is just read.
  void CopyFrom(const TreeNode& other) {
    name = other.name;
    for (bool pointers : {false, true}) {
      cVectorHnd mine = Kids(pointers);
      cVectorHnd theirs = const_cast<TreeNode&>(other).Kids(pointers);
      mine.Clear();
      for (tDWORD i = 0; i < theirs.Count(); ++i) mine.Insert(mine.Count(), theirs.At(i));
    }
  }

  cWString name;
  QlVectorData kids{};
  QlVectorData pkids{};
};

// A registered type unrelated to TreeNode, used as data that the view has to refuse.
struct OtherNode : cSerializable {
  static constexpr tDWORD kSerId = kOtherId;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cSerializable::IsBasedOn(serId); }
  tDWORD GetSize() const override { return sizeof(*this); }
};

tERROR RegisterNodes() {
  // The field list holds only its end marker, so neither type describes any fields. The tables are
  // static because their addresses are passed to the root and must stay valid after the return.
  static const cSerDescField fields[] = {{0, nullptr, quindle::kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0}};
  static const cSerDescriptor node = {kNodeId, "TreeNode", sizeof(TreeNode), fields,
                                      QuindleSerObjDescriptorImpl<TreeNode>::Instance()};
  static const cSerDescriptor other = {kOtherId, "OtherNode", sizeof(OtherNode), fields,
                                       QuindleSerObjDescriptorImpl<OtherNode>::Instance()};
  for (const cSerDescriptor* descriptor : {&node, &other}) {
    // Stops at the first negative code, so SetUp sees the failure itself.
    if (const tERROR registered = g_QuindleRoot->RegisterDescriptor(descriptor); registered < 0) return registered;
  }
  return quindle::kOk;
}

// Keeps only the low byte of each UTF-16 unit, which is enough for the ASCII names used in these
// tests.
std::string Narrow(const cWString& text) {
  std::string out;
  for (char16_t c : text.ToStdString()) out.push_back(static_cast<char>(c));
  return out;
}

// A tree in text: name(child,child...), children in order.
std::string Describe(TreeNode* node, bool pointers) {
  // A missing node prints as "-". A leaf prints as its bare name, and an unnamed root with two
  // children prints as "(a,b)".
  if (node == nullptr) return "-";
  std::string text = Narrow(node->name);
  cVectorHnd kids = node->Kids(pointers);
  if (kids.Count() == 0) return text;
  text += '(';
  for (tDWORD i = 0; i < kids.Count(); ++i) text += (i != 0 ? "," : "") + Describe(node->Kid(pointers, i), pointers);
  return text + ')';
}

class TreeViewTest : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_EQ(RegisterNodes(), quindle::kOk);
    // The typed vectors need a size function for their elements; TearDown sets the global pointer
    // back to null.
    product::ui::test::UseRuntimeTypeSizes();
    ASSERT_NE(g_QlTypeSizeFunction, nullptr);
    // "kids" and "pkids" give a node's children; "others" a vector of another type.
    for (bool pointers : {false, true}) {
      // Stands in for a compiled expression: childs(kids) in the list properties leads here with
      // the current node, and the result refers to that node's own vector.
      ornwick::test::SetCompiledValueExpression(gui_, pointers ? "pkids" : "kids",
                                                [pointers](void* current, cNodeValue& value) {
                                                  auto* node = static_cast<TreeNode*>(current);
                                                  value.SetDataRef({pointers ? &node->pkids : &node->kids, kNodeId,
                                                                    pointers ? quindle::kFieldPointer : 0});
                                                  return true;
                                                });
    }
    // Refers to the same kids vector but labels it with the other type's id, so the view meets
    // children whose declared type does not match.
    ornwick::test::SetCompiledValueExpression(gui_, "others", [](void* current, cNodeValue& value) {
      value.SetDataRef({&static_cast<TreeNode*>(current)->kids, kOtherId, 0});
      return true;
    });
    ASSERT_EQ(product::SerObjCell::Create(data_, kNodeId), quindle::kOk);
  }
  void TearDown() override {
    // The list lets go of the view before the view is destroyed, and the view goes before the data
    // it was showing.
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    view_.reset();
    product::SerObjCell::Clear(data_);
    g_QlTypeSizeFunction = nullptr;
    GuiRootFixture::TearDown();
  }

  // A list with the properties, a tree view on it typed for the nodes; false when the type
  // binding refuses.
  bool MakeTree(const std::string& props) {
    // The list is the first item of the dialog, which is why GetChild(0) finds it below.
    const std::string section = "dialog d\n  list tree - | " + props + "\n  button Delete\n";
    // A test may call MakeTree several times, so each section gets a fresh name: s1, s2 and so on.
    const std::string name = "s" + std::to_string(++sections_);
    if (!ornwick::test::AddSection(gui_, name.c_str(), section.c_str())) return false;
    CItemBase* dialog = ornwick::test::Build(gui_, name.c_str());
    // The previous list still points at the current view, which make_unique replaces further down,
    // so it is detached first.
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    list_ = dialog != nullptr ? dynamic_cast<CListItem*>(dialog->GetChild(0)) : nullptr;
    if (list_ == nullptr) return false;
    list_->SetSink(nullptr, false);
    view_ = std::make_unique<CSerTreeView>();
    list_->SetSink(view_.get(), false);
    view_->OnInit();
    // The type is bound last, when the view already has its list and its properties; the answer
    // tells whether those properties suit a tree.
    return view_->OnSetType(kNodeId);
  }
  bool SetData(cSerializable* object) {
    cNodeValue value;
    value.SetObject(object);
    return view_->OnSetValue(value);
  }
  TreeNode& Root() { return *static_cast<TreeNode*>(data_); }
  // Builds the children from a description: "a(a1,a2),b".
  void Build(TreeNode& parent, const std::string& spec, bool pointers = false) {
    std::size_t at = 0;
    BuildAt(parent, spec, at, pointers);
  }
  // Recursive descent over the text, with one position shared by all levels. A level ends at ')'
  // without consuming it, and the caller steps over it. For "a(a1,a2),b" the outer level reads a,
  // the inner one adds a1 and a2 and stops at ')', then the outer one skips that and the comma and
  // reads b.
  void BuildAt(TreeNode& parent, const std::string& spec, std::size_t& at, bool pointers) {
    while (at < spec.size() && spec[at] != ')') {
      std::string name;
      while (at < spec.size() && spec[at] != ',' && spec[at] != '(' && spec[at] != ')') name += spec[at++];
      cVectorHnd kids = parent.Kids(pointers);
      if (pointers) {
        // The pointer vector takes the address of a pointer. The local cell is cleared afterwards,
        // and the child is reached through the vector from then on.
        cSerializable* fresh = nullptr;
        ASSERT_EQ(product::SerObjCell::Create(fresh, kNodeId), quindle::kOk);
        ASSERT_GE(kids.Insert(kids.Count(), &fresh), 0);
        product::SerObjCell::Clear(fresh);
      } else {
        ASSERT_NE(kids.Insert(kids.Count()), nullptr);
      }
      // Fetched after the insertion, since embedded elements may move when their vector grows. The
      // recursion below grows only the child's own vectors, so this pointer holds until the next
      // child is added.
      TreeNode* child = parent.Kid(pointers, kids.Count() - 1);
      child->name = name.c_str();
      if (at < spec.size() && spec[at] == '(') {
        ++at;
        BuildAt(*child, spec, at, pointers);
        ++at;
      }
      if (at < spec.size() && spec[at] == ',') ++at;
    }
  }
  // The list's rows in the same text form, read through the rows' data.
  std::string DescribeRows(CRowNode* node) {
    // Starts below the given row node, whose own name is not printed. A row without data shows as
    // "?", so a lost link between row and node becomes visible in the compared text.
    std::string text;
    for (tDWORD i = 0; i < node->GetChildCount(); ++i) {
      CRowNode* child = node->GetChild(i);
      const CListRow row{child, 0};
      auto* data = static_cast<TreeNode*>(list_->GetRowData(&row));
      text += (i != 0 ? "," : "") + (data != nullptr ? Narrow(data->name) : std::string("?"));
      if (child->GetChildCount() != 0) text += "(" + DescribeRows(child) + ")";
    }
    return text;
  }
  std::string Rows() { return DescribeRows(list_->GetRootRowNode()); }
  // A path holds one child index per level. With the root shown, {0} is the root and {0, 1} its
  // second child; with the root hidden, {1} is that same child.
  CListRow RowAt(const tPath& path) { return CListRow{ornwick::test::RowNodeAt(list_, path), 0}; }
  void Focus(const tPath& path) {
    const CListRow row = RowAt(path);
    ASSERT_NE(row.node, nullptr);
    list_->SelectRow(&row);
  }
  cNodeValue Run(const char* name, cNode* argument = nullptr) {
    // The operator gets a null-terminated argument list. The argument node is handed over with it
    // and is not deleted here.
    cNode* args[2] = {argument, nullptr};
    return product::ui::test::RunViewOperator(*view_, gui_, list_, name, args);
  }

  // The root node, owned by the fixture. The view only gets a reference to it, so it is cleared
  // after the view.
  cSerializable* data_ = nullptr;
  int sections_ = 0;
  CListItem* list_ = nullptr;
  std::unique_ptr<CSerTreeView> view_;
};

// A constant text argument.
class TextNode : public cNode {
 public:
  explicit TextNode(const char* text) : text_(text) {}
  // Ignores the context and the read or write flag, and yields the same text on each call.
  bool Exec(cNodeValue& result, cNodeContext*, bool) override {
    result.SetString(text_);
    return true;
  }

 private:
  std::string text_;
};

TEST_F(TreeViewTest, TypeBindingNeedsAChildrenExpressionAndReadsNoroot) {
  EXPECT_FALSE(MakeTree(""));
  // A root expression alone is not enough: without childs the view has no way to reach any node's
  // children.
  EXPECT_FALSE(MakeTree("root(x)"));
  ASSERT_TRUE(MakeTree("childs(kids)"));
  EXPECT_TRUE(view_->RootShown());
  // The word noroot counts at any place in the at() list, here as the second entry.
  ASSERT_TRUE(MakeTree("childs(kids) at(x,noroot)"));
  EXPECT_FALSE(view_->RootShown());
}

TEST_F(TreeViewTest, RowsFollowTheDataWithTheRootShownOrHidden) {
  struct Case {
    const char* props;
    const char* rows;
  };
  for (const Case& c : {Case{"childs(kids)", "r(a(a1,a2),b)"}, Case{"childs(kids) at(noroot)", "a(a1,a2),b"}}) {
    SCOPED_TRACE(c.props);
    ASSERT_TRUE(MakeTree(c.props));
    Root().name = "r";
    Build(Root(), "a(a1,a2),b");
    ASSERT_TRUE(SetData(data_));
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(view_->Root(), data_);
    // Build appends to the children already there, so these have to go before the next pass uses
    // the same root.
    Root().Kids(false).Clear();
  }
}

TEST_F(TreeViewTest, DataOfAnotherTypeLeavesTheTreeEmpty) {
  ASSERT_TRUE(MakeTree("childs(kids)"));
  Build(Root(), "a,b");
  ASSERT_TRUE(SetData(data_));
  // The root has no name here, so its row contributes only the brackets.
  ASSERT_EQ(Rows(), "(a,b)");
  cSerializable* other = nullptr;
  ASSERT_EQ(product::SerObjCell::Create(other, kOtherId), quindle::kOk);
  // A refusal does more than return false: the view also drops the earlier root and its rows, so
  // no stale tree stays on show.
  EXPECT_FALSE(SetData(other));
  EXPECT_EQ(view_->Root(), nullptr);
  EXPECT_EQ(Rows(), "");
  cNodeValue text("r");
  EXPECT_FALSE(view_->OnSetValue(text));
  product::SerObjCell::Clear(other);
}

TEST_F(TreeViewTest, ChildrenOfAnotherTypeMakeALeaf) {
  ASSERT_TRUE(MakeTree("childs(others)"));
  Build(Root(), "a,b");
  ASSERT_TRUE(SetData(data_));
  cVectorHnd children;
  EXPECT_FALSE(view_->GetChildren(data_, children));
  EXPECT_EQ(Rows(), "");  // the shown root without children
  // The empty text above could also mean no rows at all; the count shows that the root's row is
  // there and simply has an empty name.
  EXPECT_EQ(list_->GetRootRowNode()->GetChildCount(), 1u);
}

TEST_F(TreeViewTest, PathsResolveFromTheRoot) {
  ASSERT_TRUE(MakeTree("childs(kids)"));
  Build(Root(), "a(a1,a2),b");
  ASSERT_TRUE(SetData(data_));
  struct Case {
    tPath path;
    const char* name;
  };
  // The empty path and {0} both give the root. {0, 0, 1} goes root, a, a2. The last two must give
  // null: {0, 2} is past the last child, and {0, 1, 0} asks for a child of the leaf b.
  for (const Case& c : {Case{{}, ""}, Case{{0}, ""}, Case{{0, 0}, "a"}, Case{{0, 0, 1}, "a2"}, Case{{0, 1}, "b"},
                        Case{{0, 2}, nullptr}, Case{{0, 1, 0}, nullptr}}) {
    auto* node = static_cast<TreeNode*>(view_->ItemFromPath(c.path, true));
    if (c.name == nullptr) {
      EXPECT_EQ(node, nullptr) << c.path.size();
    } else {
      ASSERT_NE(node, nullptr) << c.path.size();
      EXPECT_EQ(Narrow(node->name), c.name);
    }
  }
  tPath root;
  // The path travels by address inside the message word, so it has to live until the call returns.
  EXPECT_EQ(view_->Query53(reinterpret_cast<CItemSink::tWord>(&root)), 1u);
}

TEST_F(TreeViewTest, ShowRootVariableReadsAndSetsBitZero) {
  ASSERT_TRUE(MakeTree("childs(kids)"));
  EXPECT_EQ(view_->GetBinding("other", 0, 0), nullptr);
  cNode* variable = static_cast<cNode*>(view_->GetBinding("showRoot", 0, 0));
  ASSERT_NE(variable, nullptr);
  cNodeValue value;
  // The third argument selects the direction: true reads the variable into the value, false
  // assigns the value to it.
  variable->Exec(value, nullptr, true);
  EXPECT_EQ(value.ToInt64(), 1);
  struct Case {
    cNodeValue assigned;
    bool shown;
  };
  // Text counts as true when it is not empty, a number when it is not zero, and a value holding
  // nothing counts as false.
  const Case cases[] = {{cNodeValue(""), false}, {cNodeValue("x"), true}, {cNodeValue(0u), false},
                        {cNodeValue(7u), true}, {cNodeValue(), false}};
  for (const Case& c : cases) {
    // Exec takes a modifiable value, so each constant case is copied first.
    cNodeValue assigned = c.assigned;
    variable->Exec(assigned, nullptr, false);
    EXPECT_EQ(view_->RootShown(), c.shown);
  }
  // The binding created the node for the caller, who also has to destroy it.
  variable->Destroy();
}

TEST_F(TreeViewTest, ShownRootCannotMoveUp) {
  ASSERT_TRUE(MakeTree("childs(kids)"));
  Build(Root(), "a,b");
  ASSERT_TRUE(SetData(data_));
  Focus({0});
  // The shown root has no siblings, so the query denies the move, and running the operator anyway
  // must leave the data as it was.
  EXPECT_FALSE(Run("canMoveUp").ToBool());
  Run("moveUp");
  EXPECT_EQ(Describe(&Root(), false), "(a,b)");
}

TEST_F(TreeViewTest, MoveToMovesWholeSubtreesAndRefusesCycles) {
  struct Case {
    const char* name;
    tPath source;
    tPath target;
    bool moved;
    const char* after;
  };
  // The start tree is r(a(a1(x(y),z),a2),b), so {0, 0, 0} is a1, {0, 0, 0, 0} is x and {0, 1} is
  // b. A moved node becomes the last child of its target and keeps its subtree: b moved into x,
  // which has y, gives x(y,b). Refused cases need no text of their own, as they are compared with
  // the state before the call.
  const Case cases[] = {
      {"under its grandparent", {0, 0, 0}, {0}, true, "r(a(a2),b,a1(x(y),z))"},
      {"under a sibling", {0, 1}, {0, 0}, true, "r(a(a1(x(y),z),a2,b))"},
      {"into a cousin's subtree", {0, 1}, {0, 0, 0, 0}, true, "r(a(a1(x(y,b),z),a2))"},
      {"the list level stands for the shown root", {0, 0, 0}, {}, true, "r(a(a2),b,a1(x(y),z))"},
      {"into its own subtree", {0, 0}, {0, 0, 0, 0}, false, nullptr},
      {"onto itself", {0, 0}, {0, 0}, false, nullptr},
      {"into the container it lies in", {0, 0, 1}, {0, 0}, false, nullptr},
      {"the shown root", {0}, {0, 1}, false, nullptr},
  };
  ASSERT_TRUE(MakeTree("childs(kids)"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Root().Kids(false).Clear();
    Root().name = "r";
    Build(Root(), "a(a1(x(y),z),a2),b");
    ASSERT_TRUE(SetData(data_));
    const std::string before = Describe(&Root(), false);
    const CListRow source = RowAt(c.source);
    const CListRow target = RowAt(c.target);
    // The name is read before the move, because afterwards the source path may lead to another
    // node or to none.
    const std::string moving = Narrow(static_cast<TreeNode*>(view_->ItemFromPath(c.source, true))->name);
    EXPECT_EQ(view_->MoveTo(source, target), c.moved);
    EXPECT_EQ(Describe(&Root(), false), c.moved ? c.after : before);
    EXPECT_EQ(Rows(), Describe(&Root(), false));
    if (c.moved) {
      // After a move the focus must be on the moved node's own row, wherever it landed.
      CListRow focused;
      ASSERT_TRUE(list_->GetFocusedRow(&focused));
      EXPECT_EQ(focused.number, 0u);
      const auto* node = static_cast<TreeNode*>(list_->GetRowData(&focused));
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(Narrow(node->name), moving);
    }
  }
}

TEST_F(TreeViewTest, MoveToOperatorResolvesTheTargetByRowTextOrByExpression) {
  ASSERT_TRUE(MakeTree("childs(kids)"));
  Root().name = "r";
  Build(Root(), "a(a1),b");
  ASSERT_TRUE(SetData(data_));
  // Without a row table the list names the row.
  ornwick::test::SetRowText(list_, "to b", RowAt({0, 1}));
  // The operator moves the focused row's node, here a1, so the focus decides the source and the
  // argument only the target.
  Focus({0, 0, 0});
  Run("moveTo", new TextNode("to b"));
  EXPECT_EQ(Describe(&Root(), false), "r(a,b(a1))");
  EXPECT_EQ(Rows(), "r(a,b(a1))");
  // With one, the text is an expression over the data.
  ornwick::test::SetRowTableSize(list_, 3);
  // The expression is looked up by its text and run with a node as the current object; it is true
  // for the node named a.
  ornwick::test::SetCompiledExpression(gui_, "name == a", [](void* current) {
    return static_cast<TreeNode*>(current)->name.ToStdString() == u"a";
  });
  // Now b is the source, and it takes its child a1 along below a.
  Focus({0, 1});
  Run("moveTo", new TextNode("name == a"));
  EXPECT_EQ(Describe(&Root(), false), "r(a(b(a1)))");
  EXPECT_EQ(Rows(), "r(a(b(a1)))");
  // Under its own descendant: nothing moves.
  ornwick::test::SetCompiledExpression(gui_, "name == a1", [](void* current) {
    return static_cast<TreeNode*>(current)->name.ToStdString() == u"a1";
  });
  // Here a is the source and a1 lies two levels below it, so the move would put a under itself.
  Focus({0, 0});
  Run("moveTo", new TextNode("name == a1"));
  EXPECT_EQ(Describe(&Root(), false), "r(a(b(a1)))");
}

TEST_F(TreeViewTest, DeletingRemovesTheSelectedNodesOnly) {
  struct Case {
    const char* name;
    std::vector<tPath> selected;
    const char* after;
  };
  // When a and the deeper x are both selected, removing a already takes x with it, so the second
  // selected row must not lead to another removal: r(b) remains. Selecting the shown root removes
  // nothing.
  const Case cases[] = {
      {"the only child of the shown root", {{0, 0}}, "r"},
      {"a node and one deep below it", {{0, 0}, {0, 0, 0, 0}}, "r(b)"},
      {"the shown root itself", {{0}}, "r(a(a1(x)),b)"},
  };
  ASSERT_TRUE(MakeTree("childs(kids)"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Root().Kids(false).Clear();
    Root().name = "r";
    // Only the first case has one path of two levels; it gets the small tree, so that a really is
    // the root's only child. The others get the larger tree.
    Build(Root(), c.selected.size() == 1 && c.selected[0].size() == 2 ? "a(a1)" : "a(a1(x)),b");
    ASSERT_TRUE(SetData(data_));
    // The selection is set on the row nodes directly, so several rows can be selected at once
    // without moving the focus.
    for (const tPath& path : c.selected) RowAt(path).node->SetRowSelection(0, true, 0);
    Run("delete");
    EXPECT_EQ(Describe(&Root(), false), c.after);
    EXPECT_EQ(Rows(), Describe(&Root(), false));
  }
}

TEST_F(TreeViewTest, InsertAppendsUnderTheRowsNodeAndSelectsIt) {
  ASSERT_TRUE(MakeTree("childs(kids) at(noroot)"));
  Build(Root(), "a,b");
  ASSERT_TRUE(SetData(data_));
  TreeNode fresh;
  fresh.name = "n";
  // The root is hidden, so {1} is b. The same local node goes in twice, which works because the
  // embedded vectors store copies.
  EXPECT_TRUE(view_->InsertItem(RowAt({1}), &fresh));
  // Row 0 of the list's root level stands for the hidden root, so the node lands at the top; row 1
  // of that level stands for no node and is refused.
  EXPECT_TRUE(view_->InsertItem(CListRow{list_->GetRootRowNode(), 0}, &fresh));
  EXPECT_FALSE(view_->InsertItem(CListRow{list_->GetRootRowNode(), 1}, &fresh));
  EXPECT_EQ(Describe(&Root(), false), "(a,b(n),n)");
  EXPECT_EQ(Rows(), "a,b(n),n");
  CListRow focused;
  ASSERT_TRUE(list_->GetFocusedRow(&focused));
  // The selection follows the last insertion that succeeded, the third row at the top.
  EXPECT_EQ(focused.node, RowAt({2}).node);
}

TEST_F(TreeViewTest, FindsTheFirstEqualNodeDepthFirst) {
  // Compares the current node with whatever is bound as newItem and is false while nothing is
  // bound, so the candidate has to be bound before the search.
  ornwick::test::SetCompiledExpression(gui_, "same", [this](void* current) {
    auto* wanted = static_cast<TreeNode*>(ornwick::test::BoundVariable(gui_, "newItem"));
    return wanted != nullptr && static_cast<TreeNode*>(current)->name.ToStdString() == wanted->name.ToStdString();
  });
  ASSERT_TRUE(MakeTree("childs(kids) unique(same)"));
  Root().name = "r";
  Build(Root(), "a(k),k");
  ASSERT_TRUE(SetData(data_));
  TreeNode candidate;
  candidate.name = "k";
  gui_->BindVariable("newItem", &candidate);
  CListRow row;
  void* found = nullptr;
  ASSERT_TRUE(view_->FindMatchingItem(&row, &found, &candidate));
  // There are two nodes named k. Depth first, the one below a comes before the one beside it, and
  // both the node and its row must be that one.
  EXPECT_EQ(found, Root().Kid(false, 0)->Kid(false, 0));
  EXPECT_EQ(row.node, RowAt({0, 0, 0}).node);
  candidate.name = "none";
  EXPECT_FALSE(view_->FindMatchingItem(&row, &found, &candidate));
  // The candidate is a local object, so its binding ends before it goes out of scope.
  gui_->BindVariable("newItem", nullptr);
}

TEST_F(TreeViewTest, RootExpressionPicksTheFirstMatchingNode) {
  ornwick::test::SetCompiledExpression(gui_, "is b", [](void* current) {
    return static_cast<TreeNode*>(current)->name.ToStdString() == u"b";
  });
  ornwick::test::SetCompiledExpression(gui_, "is z", [](void*) { return false; });
  ASSERT_TRUE(MakeTree("childs(pkids) root(is b)"));
  Root().name = "r";
  Build(Root(), "a(b(b1)),b", true);
  ASSERT_TRUE(SetData(data_));
  // The b below a is found before the b beside it, so the rows begin there and include its child
  // b1. The nodes are held by pointer here, which also runs that kind of vector through the view.
  EXPECT_EQ(view_->Root(), Root().Kid(true, 0)->Kid(true, 0));
  EXPECT_EQ(Rows(), "b(b1)");
}

}  // namespace
