// A list's row tree, header tree and cells, through the slots the plug-in calls.
#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <tgbgui/list_item_sink.h>
#include <tgbgui/node_value.h>

#include <quindle/plugin.h>

#include "ornwick_fixture.h"

#include <gtest/gtest.h>

#include <pal/windows.h>

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using ornwick::test::AddColumn;
using ornwick::test::AddRowNode;

// Slots as the plug-in counts them: the N-th operation is slot N-1.
template <class R, class... Args>
R Slot(void* object, std::size_t slot, Args... args) {
  // The object's first word points to its table of virtual functions, and each entry is called as
  // a plain function with the object as first argument. Nothing checks the signature: Args come
  // from the call site, so arguments must already have the exact parameter type, which is why
  // callers write tDWORD{0} or cast a null pointer.
  auto* const table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<R (*)(void*, Args...)>(table[slot])(object, args...);
}

// A list item in a dialog of a root made on this thread, over the loaded runtime and ornwick.so.
class ListNodesTest : public ornwick::test::OrnwickFixture {
 protected:
  // The base SetUp loads the module that makes roots, so it runs first. In the section text the
  // two-space indent puts list l under dialog d. The call log is cleared last, so each test starts
  // with an empty one.
  void SetUp() override {
    OrnwickFixture::SetUp();
    gui_ = ornwick::test::CreateRoot(nullptr);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  list l"));
    list_ = dynamic_cast<CListItem*>(ornwick::test::FindItem(ornwick::test::Build(gui_, "s"), "l"));
    ASSERT_NE(list_, nullptr);
    ornwick::test::ClearListCalls();
  }
  // The root goes first because the base TearDown expects no live items and then releases the
  // module. The check covers a SetUp that stopped before a root was made.
  void TearDown() override {
    if (gui_ != nullptr) gui_->Destroy();
    OrnwickFixture::TearDown();
  }

  // The operations logged, in order.
  static std::vector<std::string> Ops() {
    std::vector<std::string> ops;
    for (const ornwick::test::ListCall& call : ornwick::test::ListCalls()) ops.push_back(call.op);
    return ops;
  }

  CRootItem* gui_ = nullptr;
  // Borrowed from the tree of gui_; it goes when the root is destroyed.
  CListItem* list_ = nullptr;
};

// Most operations are tried both by slot number and by method name, so a slot that no longer
// matches its method shows up as a differing answer.
TEST_F(ListNodesTest, RowTreeWithChildNodesVirtualRowsStatesAndStamps) {
  CRowNode* rows = Slot<CRowNode*>(list_, 66);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows, list_->GetRootRowNode());
  CRowNode* first = AddRowNode(list_);
  CRowNode* second = AddRowNode(list_);
  CRowNode* nested = AddRowNode(list_, first);
  // Virtual rows are a plain count on one node, kept apart from child nodes: the root node then
  // has 2 children and 3 virtual rows, while first still has none.
  ornwick::test::SetVirtualRows(rows, 3);
  EXPECT_EQ(Slot<tDWORD>(rows, 0), 2u);
  EXPECT_EQ(Slot<CRowNode*>(rows, 1, tDWORD{0}), first);
  EXPECT_EQ(Slot<CRowNode*>(rows, 1, tDWORD{1}), second);
  EXPECT_EQ(Slot<CRowNode*>(rows, 1, tDWORD{2}), nullptr);
  EXPECT_EQ(Slot<tDWORD>(rows, 2), 3u);
  EXPECT_EQ(first->GetChild(0), nested);
  EXPECT_EQ(first->GetVirtualRowCount(), 0u);

  // Selection of a sub-row is bit 31 of its state word; the other bits stay.
  ornwick::test::SetRowState(rows, 2, 0x5);
  // 0x5 with bit 31 added reads 0x80000005; taking the selection back leaves 0x5.
  Slot<void>(rows, 7, tDWORD{2}, true, tDWORD{1});
  EXPECT_EQ(Slot<tDWORD>(rows, 3, tDWORD{2}), 0x80000005u);
  rows->SetRowSelection(2, false, 1);
  EXPECT_EQ(rows->GetRowState(2), 0x5u);
  // Row number 0 means the node itself; virtual rows are numbered from 1.
  first->SetRowSelection(0, true, 1);  // a child node's own row
  EXPECT_EQ(first->GetRowState(0), kRowSelected);
  EXPECT_EQ(rows->GetRowState(4), 0u);  // past the end

  // A new row node starts visible and collapsed.
  EXPECT_TRUE(Slot<bool>(second, 4));
  ornwick::test::SetRowVisible(second, false);
  EXPECT_FALSE(second->IsVisible());
  EXPECT_FALSE(Slot<bool>(first, 5));
  Slot<void>(first, 6, true);
  EXPECT_TRUE(first->IsExpanded());
  first->Expand(false);
  EXPECT_FALSE(first->IsExpanded());

  ornwick::test::SetRowStamps(second, 7, 9);
  EXPECT_EQ(Slot<tDWORD>(second, 8), 7u);
  EXPECT_EQ(Slot<tDWORD>(second, 9), 9u);

  // The parent step of a tree position: the nested node's parent, then the root, then none.
  EXPECT_EQ(Slot<CRowNode*>(nested, 14), first);
  EXPECT_EQ(first->GetParentNode(), rows);
  EXPECT_EQ(rows->GetParentNode(), nullptr);

  // A node taken out is no child any more; its memory stays with the list.
  ornwick::test::RemoveRowNode(first);
  // With first gone, second moves from index 1 to index 0. The removed node keeps its own child
  // and loses only its parent.
  EXPECT_EQ(rows->GetChildCount(), 1u);
  EXPECT_EQ(rows->GetChild(0), second);
  EXPECT_EQ(first->GetChild(0), nested);
  EXPECT_EQ(first->GetParentNode(), nullptr);
}

TEST_F(ListNodesTest, FlatRowsAreTheRootNodesVirtualRowsAndShareTheirSelection) {
  int a = 0, b = 0;
  // Two flat rows become virtual rows 1 and 2 of the root node, so row 2 carries &b.
  ornwick::test::SetListRows(list_, {&a, &b});
  CRowNode* rows = list_->GetRootRowNode();
  EXPECT_EQ(rows->GetVirtualRowCount(), 2u);
  rows->SetRowSelection(2, true, 1);
  // A default row, with no node, starts the walk. GetNext fills in the row it finds and returns
  // its number.
  CListRow row;
  EXPECT_EQ(list_->GetSelection()->GetCount(), 1u);
  EXPECT_EQ(list_->GetSelection()->GetNext(&row), 2u);
  EXPECT_EQ(row.node, rows);
  EXPECT_EQ(list_->GetRowData(&row), &b);
  // This replaces the selection instead of adding to it: row 1 gains the selected bit and row 2,
  // selected above, loses it.
  ornwick::test::SelectListRows(list_, {1});
  EXPECT_EQ(rows->GetRowState(1), kRowSelected);
  EXPECT_EQ(rows->GetRowState(2), 0u);
}

TEST_F(ListNodesTest, HeaderTreeTitlesFindByNameAndExpansion) {
  CHeaderNode* header = Slot<CHeaderNode*>(list_, 67);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(Slot<tDWORD>(header, 1), 0u);
  // A null parent puts the column directly under the header root. With kb and bytes nested under
  // size, the header counts 2 sub-columns, not 4.
  CHeaderNode* name = AddColumn(list_, nullptr, "name", "Name");
  CHeaderNode* size = AddColumn(list_, nullptr, "size", "Size");
  CHeaderNode* sizeKb = AddColumn(list_, size, "kb", "KB");
  CHeaderNode* sizeBytes = AddColumn(list_, size, "bytes", "Bytes");
  EXPECT_STREQ(Slot<const char*>(size, 0), "Size");
  EXPECT_EQ(header->GetSubColumnCount(), 2u);
  EXPECT_EQ(Slot<CHeaderNode*>(header, 2, tDWORD{1}), size);
  EXPECT_EQ(header->GetSubColumn(2), nullptr);
  EXPECT_EQ(size->GetSubColumn(1), sizeBytes);

  struct Find {
    CHeaderNode* from;
    const char* name;
    CHeaderNode* found;
  };
  // A search covers the starting column and everything below it, never its parent or siblings:
  // size finds itself and kb, but not name. A null name finds nothing.
  const Find finds[] = {
      {header, "kb", sizeKb},  // depth first under the sub-columns
      {header, "name", name},  {size, "size", size},  // the column itself
      {size, "name", nullptr}, {name, "kb", nullptr}, {header, nullptr, nullptr},
  };
  for (const Find& f : finds) {
    // The message replaces a null name with a word, since a null character pointer must not be
    // streamed.
    EXPECT_EQ(Slot<CHeaderNode*>(f.from, 3, f.name), f.found) << (f.name != nullptr ? f.name : "null");
  }

  EXPECT_EQ(Slot<tDWORD>(size, 4), 0u);
  Slot<void>(size, 5, true);
  EXPECT_EQ(size->GetState(), kColumnExpanded);
  size->Expand(false);
  EXPECT_EQ(size->GetState(), 0u);

  // Removing a column takes its whole subtree out of reach, so kb is no longer found from the
  // header either.
  ornwick::test::RemoveColumn(size);
  EXPECT_EQ(header->GetSubColumnCount(), 1u);
  EXPECT_EQ(header->FindSubColumn("kb"), nullptr);
}

TEST_F(ListNodesTest, CellsKeysRectanglesAndTheWindow) {
  CRowNode* rows = list_->GetRootRowNode();
  ornwick::test::SetVirtualRows(rows, 2);
  CHeaderNode* column = AddColumn(list_, nullptr, "c", "C");
  const CListRow row{rows, 2};
  const cNodeValue seven(tDWORD{7});
  // In order: text, the 0x80 that slot 1 answers, value, check state, then two pictures, each an
  // id with its numbers. The second has no numbers, so its pointer comes back null.
  ornwick::test::SetCell(list_, row, column, {"text", 0x80, &seven, true, {4, {1, 2, 3}}, {5, {}}});

  CListCellInfo info;
  ASSERT_TRUE(Slot<bool>(list_, 73, &row, column, &info, tDWORD{0}));
  ASSERT_NE(info.cell, nullptr);
  EXPECT_STREQ(Slot<const char*>(info.cell, 0), "text");
  EXPECT_EQ(Slot<tDWORD>(info.cell, 1), 0x80u);
  EXPECT_EQ(Slot<const cNodeValue*>(info.cell, 2)->ToInt64(), 7);
  // Pictures: the numbers come as six, filled with zeros; none without them.
  const CItemImage* icon = Slot<const CItemImage*>(info.cell, 3, tDWORD{0});
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->id, 4u);
  ASSERT_NE(icon->numbers, nullptr);
  EXPECT_EQ(std::vector<tDWORD>(icon->numbers, icon->numbers + 6), (std::vector<tDWORD>{1, 2, 3, 0, 0, 0}));
  const CItemImage* background = info.cell->GetImage(1);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->id, 5u);
  EXPECT_EQ(background->numbers, nullptr);
  EXPECT_EQ(info.cell->GetImage(2), nullptr);
  // Starts false so that the true read below proves the call wrote it.
  bool check = false;
  EXPECT_TRUE(Slot<bool>(list_, 74, &row, column, &check));
  EXPECT_TRUE(check);

  // No cell at another row or without the column; setting a value makes one.
  const CListRow other{rows, 1};
  CListCellInfo none;
  EXPECT_FALSE(list_->GetCellInfo(&other, column, &none, 0));
  EXPECT_EQ(none.cell, nullptr);
  EXPECT_FALSE(list_->GetCellInfo(&row, nullptr, &none, 0));
  EXPECT_FALSE(list_->IsCheckCell(&other, column, &check));
  const cNodeValue three(tDWORD{3});
  // Slot 75 makes the missing cell at row 1. Only its value is set, so its text is an empty string
  // and not null.
  Slot<void>(list_, 75, &other, column, &three);
  ASSERT_TRUE(list_->GetCellInfo(&other, column, &none, 0));
  EXPECT_EQ(none.cell->GetValue()->ToInt64(), 3);
  EXPECT_STREQ(none.cell->GetText(), "");

  // Keys: a copy of what was set; none gives an empty value.
  ornwick::test::SetRowKey(list_, row, cNodeValue("key-2"));
  // The key starts with a value of its own, and the same object is used for both reads, so each
  // result must have overwritten what was there.
  cNodeValue key(tDWORD{1});
  Slot<void>(list_, 68, &row, &key);
  EXPECT_STREQ(key.GetText(), "key-2");
  list_->GetRowKey(&other, &key);
  EXPECT_EQ(key.GetKind(), cNodeValue::kEmpty);

  // Rectangles by row, column and flags.
  ornwick::test::SetListRect(list_, nullptr, column, 2, CItemRect{1, 2, 3, 4});
  ornwick::test::SetListRect(list_, &row, nullptr, 0, CItemRect{5, 6, 7, 8});
  CItemRect rect{9, 9, 9, 9};
  EXPECT_TRUE(Slot<bool>(list_, 70, static_cast<const CListRow*>(nullptr), column, &rect, tDWORD{2}));
  EXPECT_EQ(rect.right, 3);
  EXPECT_FALSE(list_->GetPartRect(nullptr, column, &rect, 0));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.bottom, 0);
  EXPECT_TRUE(list_->GetPartRect(&row, nullptr, &rect, 0));
  EXPECT_EQ(rect.top, 6);

  EXPECT_EQ(Slot<void*>(list_, 71), nullptr);
  // A made-up handle that is only stored and compared here.
  auto* const window = reinterpret_cast<void*>(0x1234);
  ornwick::test::SetListWindow(list_, window);
  EXPECT_EQ(list_->GetWindowHandle(), window);
}

TEST_F(ListNodesTest, CallsAreLoggedWithTheirArgumentsAndThread) {
  CRowNode* rows = list_->GetRootRowNode();
  ornwick::test::SetVirtualRows(rows, 1);
  CHeaderNode* column = AddColumn(list_, nullptr, "c", "C");
  // Cleared again after the set-up calls, so the log holds just the five operations below.
  ornwick::test::ClearListCalls();
  const CListRow row{rows, 1};
  Slot<void>(list_, 69, &row);
  Slot<void>(list_, 72, &row, tDWORD{0}, tDWORD{1});
  rows->SetRowSelection(1, true, 1);
  const cNodeValue five(tDWORD{5});
  list_->SetCellValue(&row, column, &five);
  column->Expand(true);
  const std::vector<ornwick::test::ListCall> calls = ornwick::test::ListCalls();
  EXPECT_EQ(Ops(), (std::vector<std::string>{"EnsureVisible", "SetCurrentRow", "SetRowSelection", "SetCellValue",
                                             "HeaderExpand"}));
  // Stops the test here on a wrong count, because the checks below index the entries directly.
  ASSERT_EQ(calls.size(), 5u);
  for (const ornwick::test::ListCall& call : calls) {
    EXPECT_EQ(call.list, list_);
    EXPECT_EQ(call.thread, GetCurrentThreadId()) << call.op;
  }
  EXPECT_EQ(calls[0].node, rows);
  EXPECT_EQ(calls[0].number, 1u);
  EXPECT_EQ(calls[1].value, 0x100u);  // flags 0, then 1 in the second byte
  // The selection flag true fills the low byte and the last argument, 1, the second byte: 0x001 +
  // 0x100 = 0x101.
  EXPECT_EQ(calls[2].value, 0x101u);
  EXPECT_EQ(calls[3].column, column);
  EXPECT_EQ(calls[3].value, 5u);
  EXPECT_EQ(calls[4].value, 1u);
}

// A tree sink: a fixed shape of child counts by index path; a row's data is its path's text.
class TreeSink final : public CListItemSink {
 public:
  // The word carries a pointer to the index path. A path without an entry counts 0 children, which
  // ends the tree there.
  tDWORD Query53(tWord word) override {
    const auto* path = reinterpret_cast<const std::vector<tDWORD>*>(word);
    const auto found = counts.find(*path);
    return found != counts.end() ? found->second : 0;
  }
  void* GetTreeData(tWord word, tWord asTree) override {
    const auto* path = reinterpret_cast<const std::vector<tDWORD>*>(word);
    asked.push_back(asTree);
    texts.emplace_back();
    // Path {0, 0, 0} gives "0/0/0/"; the empty path gives an empty text.
    for (tDWORD index : *path) texts.back() += std::to_string(index) + "/";
    return texts.back().data();
  }

  std::map<std::vector<tDWORD>, tDWORD> counts;
  std::vector<CItemSink::tWord> asked;
  // A deque, because growing it at the end leaves the earlier strings in place. The list is handed
  // pointers into them, and a vector could move them.
  std::deque<std::string> texts;
};

TEST_F(ListNodesTest, TreeRowsComeFromTheSinksCountsAndSelectAsNodes) {
  TreeSink sink;
  // The empty path is the root node, with children 0 and 1. Node 0 leads through 0/0 to 0/0/0, and
  // node 1 has none, so {0, 0, 0} exists and {1, 0} does not.
  sink.counts = {{{}, 2}, {{0}, 1}, {{1}, 0}, {{0, 0}, 1}};
  list_->SetSink(&sink, false);
  list_->ReloadRows();
  CRowNode* rows = list_->GetRootRowNode();
  ASSERT_EQ(rows->GetChildCount(), 2u);
  CRowNode* deep = ornwick::test::RowNodeAt(list_, {0, 0, 0});
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(ornwick::test::RowNodeAt(list_, {1, 0}), nullptr);
  const CListRow deepRow{deep, 0};
  EXPECT_STREQ(static_cast<const char*>(list_->GetRowData(&deepRow)), "0/0/0/");
  EXPECT_EQ(sink.asked, (std::vector<CItemSink::tWord>{1}));
  // The root node's own row holds no data.
  const CListRow rootRow{rows, 0};
  EXPECT_EQ(list_->GetRowData(&rootRow), nullptr);

  // Node rows select and focus like flat rows; the walk goes depth first.
  list_->SelectRow(&deepRow);
  CListRow focused;
  ASSERT_TRUE(list_->GetFocusedRow(&focused));
  EXPECT_EQ(focused.node, deep);
  // This adds to the selection, so two nodes are now selected.
  ornwick::test::RowNodeAt(list_, {1})->SetRowSelection(0, true, 0);
  CListSelection* selection = list_->GetSelection();
  EXPECT_EQ(selection->GetCount(), 2u);
  CListRow row;
  // Node rows return their row number, 0, so it is the node that tells them apart; 0xFFFFFFFF
  // marks the end of the walk.
  EXPECT_EQ(selection->GetNext(&row), 0u);
  EXPECT_EQ(row.node, deep);
  selection->GetNext(&row);
  EXPECT_EQ(row.node, ornwick::test::RowNodeAt(list_, {1}));
  EXPECT_EQ(selection->GetNext(&row), 0xFFFFFFFFu);

  // Slot 13 grows a node; a reload rebuilds the nodes and forgets the old ones' focus.
  CRowNode* added = Slot<CRowNode*>(rows->GetChild(1), 13);
  EXPECT_EQ(ornwick::test::RowNodeAt(list_, {1, 0}), added);
  const CListRow addedRow{added, 0};
  EXPECT_STREQ(static_cast<const char*>(list_->GetRowData(&addedRow)), "1/0/");
  list_->ReloadRows();
  EXPECT_FALSE(list_->GetFocusedRow(&focused));
  EXPECT_EQ(ornwick::test::RowNodeAt(list_, {1, 0}), nullptr);
  EXPECT_EQ(list_->GetRowData(&deepRow), nullptr);  // left the tree
  // The sink lives in this test's frame while the list lasts until TearDown, so it must be
  // detached before the frame ends.
  list_->SetSink(nullptr, false);
}

TEST_F(ListNodesTest, RowTableAndTargetTexts) {
  // Starts at a real node, so the null after the failed lookup shows that a miss clears the row.
  CListRow row{list_->GetRootRowNode(), 3};
  EXPECT_EQ(Slot<tDWORD>(list_, 83), 0u);
  EXPECT_FALSE(Slot<bool>(list_, 84, "to b", &row));
  EXPECT_EQ(row.node, nullptr);
  CRowNode* b = AddRowNode(list_);
  // The table size is set on its own: it reads 4 although the list has one row node.
  ornwick::test::SetRowTableSize(list_, 4);
  ornwick::test::SetRowText(list_, "to b", CListRow{b, 0});
  EXPECT_EQ(Slot<tDWORD>(list_, 83), 4u);
  EXPECT_TRUE(Slot<bool>(list_, 84, "to b", &row));
  EXPECT_EQ(row.node, b);
}

TEST_F(ListNodesTest, ValueExpressionsGiveValuesAndTheirTruth) {
  // A value expression fills in a value or refuses by returning false, here for null data. The
  // plain expression below gives only a truth.
  ornwick::test::SetCompiledValueExpression(gui_, "number", [](void* current, cNodeValue& value) {
    if (current == nullptr) return false;
    value.SetUInt32(*static_cast<tDWORD*>(current));
    return true;
  });
  ornwick::test::SetCompiledExpression(gui_, "truth", [](void* current) { return current != nullptr; });
  CScriptExpression* number = gui_->CompileExpression("number");
  CScriptExpression* truth = gui_->CompileExpression("truth");
  ASSERT_NE(number, nullptr);
  ASSERT_NE(truth, nullptr);
  tDWORD zero = 0;
  tDWORD seven = 7;
  cNodeValue value;
  EXPECT_TRUE(Slot<bool>(number, 2, static_cast<void*>(&seven), &value));
  EXPECT_EQ(value.ToInt64(), 7);
  // Each kind also answers the other call: a value counts as true unless it is zero, so 7 is true
  // and 0 false, and a truth comes back as a value that converts to bool.
  EXPECT_TRUE(number->Evaluate(&seven));
  EXPECT_FALSE(number->Evaluate(&zero));
  EXPECT_FALSE(number->EvaluateValue(nullptr, &value));
  EXPECT_TRUE(truth->EvaluateValue(&seven, &value));
  EXPECT_TRUE(value.ToBool());
  // The test destroys the expressions it compiled while the root they came from still exists.
  number->Destroy();
  truth->Destroy();
}

TEST_F(ListNodesTest, ItemsShowTheirBoundDataTextAndRedrawState) {
  CItemBase* dialog = list_->GetParent();
  cSerializable* data = reinterpret_cast<cSerializable*>(&dialog);  // compared only
  Slot<void>(list_, 52, static_cast<const cSerDescriptor*>(nullptr));
  Slot<void>(list_, 53, data);
  Slot<void>(list_, 54);
  Slot<void>(list_, 55, "shown");
  // Redraw is switched off on the dialog, not the list. The state is a count: 1 after this call,
  // and back to 0 once redraw is turned on.
  Slot<void>(dialog, 56, false);
  ornwick::test::ItemShown shown = ornwick::test::ShownBy(list_);
  EXPECT_EQ(shown.data, data);
  EXPECT_EQ(shown.bindings, 1u);
  EXPECT_EQ(shown.refreshes, 1u);
  EXPECT_EQ(shown.text, "shown");
  EXPECT_EQ(ornwick::test::ShownBy(dialog).redrawOff, 1);
  dialog->SetRedraw(true);
  list_->BindItemData(nullptr);
  EXPECT_EQ(ornwick::test::ShownBy(dialog).redrawOff, 0);
  EXPECT_EQ(ornwick::test::ShownBy(list_).data, nullptr);
}

}  // namespace
