// The accessors of a list's rows, cells and columns, driven from an automation thread while this
// thread, the GUI's, pumps the root's events.

#include <plugin/gui_item_accessor.h>
#include <plugin/gui_list_accessors.h>
#include <plugin/quindleloader.h>

#include <ornwick/controller_event.h>
#include <ornwick/test_api.h>

#include <tgbgui/node_value.h>
#include <ui_common/list_view.h>

#include <product/common/settings_catalogue.h>
#include <product/common/task_type_settings.h>

#include "type_sizes.h"

#include "gui_accessor_support.h"
#include "gui_controller_fixture.h"

#include <gtest/gtest.h>

#include <pal/oleaut.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ornwick::test::ListCall;
using plugin::CComGUIListCell;
using plugin::CComGUIListCol;
using plugin::CComGUIListIterator;
using plugin::ICGUIItem;
using plugin::test::Base;
using plugin::test::MouseMessages;
using plugin::test::ItemPtr;
using plugin::test::KindOf;
using plugin::test::MouseMessage;
using plugin::test::Taken;
using plugin::test::TakeErrorText;
using plugin::test::TextOf;

// The list is looked up as "rules" and is what the fixture works on. The button "plain" is there
// for the one test that asks an item of another kind for rows.
constexpr char kPage[] = "dialog page\n  list rules\n  button plain\n";

// Turns each char into one char16_t without decoding anything, so it is right for ASCII such as
// pointer digits, not for accented UTF-8. Narrow does the reverse by cutting each unit to a char,
// which suits the member names printed on failure.
std::u16string Wide(const std::string& narrow) { return std::u16string(narrow.begin(), narrow.end()); }
std::u16string PointerOf(const void* pointer) { return Wide(plugin::PointerText(pointer)); }
std::string Narrow(const std::u16string& wide) { return std::string(wide.begin(), wide.end()); }

// Both casts give null when the accessor is of another kind. A test that is not sure of the kind
// has to check the result before following it.
CComGUIListIterator* IteratorOf(ICGUIItem* item) { return dynamic_cast<CComGUIListIterator*>(Base(item)); }
CComGUIListCol* ColumnOf(ICGUIItem* item) { return dynamic_cast<CComGUIListCol*>(Base(item)); }

// A list in a page on this thread, whose window records clicks. The row tree most tests use:
// the root row node holds the child nodes a (which holds the node nested, with 2 virtual rows) and
// b, and 3 virtual rows, so 5 rows.
class ListAccessorTest : public plugin::test::GuiControllerTest {
 protected:
  // Builds the page before the list can be found, then the window, then the rows. A failed ASSERT
  // leaves SetUp at once, so the pointers after it stay null.
  void SetUp() override {
    GuiControllerTest::SetUp();
    gui_ = MakeRoot();
    ASSERT_NE(gui_, nullptr);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "page", kPage));
    page_ = ornwick::test::Build(gui_, "page");
    list_ = dynamic_cast<CListItem*>(ornwick::test::FindItem(page_, "rules"));
    ASSERT_NE(list_, nullptr);
    window_ = plugin::test::MakeClickedWindow();
    ornwick::test::SetListWindow(list_, window_);
    rows_ = list_->GetRootRowNode();
    // The order of adding decides the positions: a becomes row 1 and b row 2 of the root row node.
    // The node nested is added last but under a, so it takes no position in the root.
    a_ = ornwick::test::AddRowNode(list_);
    b_ = ornwick::test::AddRowNode(list_);
    nested_ = ornwick::test::AddRowNode(list_, a_);
    ornwick::test::SetVirtualRows(nested_, 2);
    // With two child nodes ahead of them, these virtual rows take positions 3, 4 and 5. The tests
    // number virtual rows from 1 within their node, so position 4 is the row {rows_, 2}; a child
    // node's own row has number 0, as in {a_, 0}.
    ornwick::test::SetVirtualRows(rows_, 3);
    // The logs are cleared last, so that what the building of the page and the rows left in them
    // is not counted by a test.
    MouseMessages().clear();
    ornwick::test::ClearListCalls();
    ornwick::test::ClearEventCalls();
  }
  void TearDown() override {
    // The window was made by this fixture, so it is destroyed here, before the base fixture takes
    // down its part.
    DestroyWindow(window_);
    GuiControllerTest::TearDown();
  }

  // The work captures locals of the test by reference and the test reads them right after this
  // call, so it must not return before the work has ended. An ASSERT inside the work leaves just
  // the lambda, not the test.
  void Automation(const std::function<void()>& work) { BesideGui(gui_, work); }

  ItemPtr AccessorOf(CItemBase* item) {
    IDispatch* made = nullptr;
    EXPECT_EQ(plugin::CComGUIItem::Create(gui_, item, item->m_strItemId.c_str(), quindle::kCodePageNarrow, &made),
              S_OK);
    return Taken(made);
  }
  // The list's rows, as its item accessor hands them out.
  ItemPtr Rows() {
    // The list's own accessor is dropped when this returns, so the rows handed out have to stay
    // usable without it. The same goes for RowAt and Columns.
    ItemPtr list = AccessorOf(list_);
    IDispatch* rows = nullptr;
    Automation([&] { EXPECT_EQ(list->get_Children(&rows), S_OK); });
    return Taken(rows);
  }
  // The row at a position (from 1) of the root row node.
  ItemPtr RowAt(LONG position) {
    ItemPtr rows = Rows();
    IDispatch* row = nullptr;
    // GetItemByIdx gives the row after the index, so position 1 is asked with index 0 and the
    // accessor it returns stands at nIdx 1.
    Automation([&] { EXPECT_EQ(rows->GetItemByIdx(position - 1, &row), S_OK); });
    return Taken(row);
  }
  ItemPtr Columns() {
    ItemPtr list = AccessorOf(list_);
    IDispatch* columns = nullptr;
    Automation([&] {
      // Asking the list's accessor for the name "cols" gives its columns, starting at the header
      // root. The caller keeps the string it passes in, so it is freed here after the call.
      BSTR cols = SysAllocString(u"cols");
      EXPECT_EQ(list->GetItem(cols, 0, VARIANT_TRUE, &columns), S_OK);
      SysFreeString(cols);
    });
    return Taken(columns);
  }

  // The list operations asked so far, each checked to have run on the GUI's thread; the log is
  // cleared.
  std::vector<ListCall> ListCalls() {
    // The calls are copied out before the log is cleared. The thread check compares with the
    // calling thread, so this has to be called from the test's own thread, never inside
    // Automation. Tests that ignore the result still use it to check the threads and to drop what
    // was logged so far.
    std::vector<ListCall> calls = ornwick::test::ListCalls();
    for (const ListCall& call : calls) EXPECT_EQ(call.thread, GetCurrentThreadId()) << call.op;
    ornwick::test::ClearListCalls();
    return calls;
  }
  // Those that change or show something (reads left out).
  std::vector<std::string> Changes() {
    // Goes through ListCalls and so empties the log too: a second call in a row gives nothing. The
    // order of the operations is kept, which lets tests compare it as a sequence.
    std::vector<std::string> ops;
    for (const ListCall& call : ListCalls()) {
      for (const char* op : {"EnsureVisible", "GetPartRect", "SetRowSelection", "SetCurrentRow", "Expand",
                             "HeaderExpand", "SetCellValue"}) {
        if (call.op == op) ops.push_back(call.op);
      }
    }
    return ops;
  }

  // Plain pointers that the fixture does not delete. Once a test has removed a node or column, its
  // pointer serves just for comparing and must not be followed.
  CRootItem* gui_ = nullptr;
  CItemBase* page_ = nullptr;
  CListItem* list_ = nullptr;
  HWND window_ = nullptr;
  CRowNode* rows_ = nullptr;
  CRowNode* a_ = nullptr;
  CRowNode* b_ = nullptr;
  CRowNode* nested_ = nullptr;
};

// Pos restarts at 0 where the virtual rows begin: the child nodes answer 0 and 1, then the virtual
// rows 0, 1 and 2. It is not the position in the walk, which nIdx counts from 1 to 5.
TEST_F(ListAccessorTest, RowsAreTheChildNodesThenTheVirtualRows) {
  ornwick::test::SetRowState(a_, 0, kRowSelected);
  // Another bit is set beside the selected one, so that the row reads as selected from that bit
  // alone and not from the whole state being equal to it.
  ornwick::test::SetRowState(rows_, 2, kRowSelected | 0x4);
  ornwick::test::SetRowVisible(b_, false);
  a_->Expand(true);
  ornwick::test::SetRowKey(list_, {a_, 0}, cNodeValue("a"));
  ornwick::test::SetRowKey(list_, {b_, 0}, cNodeValue(tDWORD{5}));  // not a text: no id
  ornwick::test::SetRowKey(list_, {rows_, 1}, cNodeValue(u"v\u00e9"));
  ornwick::test::SetRowKey(list_, {rows_, 2}, cNodeValue("v2"));
  struct Row {
    LONG pos;
    std::u16string id;
    VARIANT_BOOL selected;
    VARIANT_BOOL hidden;
    VARIANT_BOOL expanded;
    VARIANT_BOOL hasChildren;
  };
  constexpr VARIANT_BOOL T = VARIANT_TRUE;
  constexpr VARIANT_BOOL F = VARIANT_FALSE;
  const Row expected[] = {
      {0, u"a", T, F, T, T},        // a: holds a node
      {1, u"", F, T, F, F},         // b: hidden, holds nothing
      {0, u"v\u00e9", F, F, F, T},  // the virtual rows: their node holds rows
      {1, u"v2", T, F, F, T},
      {2, u"", F, F, F, T},
  };
  ItemPtr rows = Rows();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(KindOf(rows.get()), plugin::kGuiItemKindListIterator);
  EXPECT_EQ(IteratorOf(rows.get())->pNode, rows_);
  // A fresh iterator stands before the first row. The first Next moves it to 1, so a loop can
  // begin with Next and read the row after each success.
  EXPECT_EQ(IteratorOf(rows.get())->nIdx, 0u);
  ListCalls();

  LONG count = -1;
  std::vector<Row> seen;
  VARIANT_BOOL more = VARIANT_FALSE;
  Automation([&] {
    EXPECT_EQ(rows->GetCount(&count), S_OK);
    while (rows->Next(&more) == S_OK && more == VARIANT_TRUE) {
      // The flags start at 1, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). A getter
      // that answers S_OK without writing its result therefore fails the comparison below.
      Row row{-1, u"", 1, 1, 1, 1};
      BSTR id = nullptr;
      EXPECT_EQ(rows->get_Pos(&row.pos), S_OK);
      EXPECT_EQ(rows->get_Id(&id), S_OK);
      row.id = TextOf(id);
      EXPECT_EQ(rows->get_Selected(&row.selected), S_OK);
      EXPECT_EQ(rows->get_Hide(&row.hidden), S_OK);
      EXPECT_EQ(rows->get_Expanded(&row.expanded), S_OK);
      EXPECT_EQ(rows->get_HasChildren(&row.hasChildren), S_OK);
      seen.push_back(row);
      // Stops a walk that never reports its end. Five rows are expected, so eleven are enough to
      // show the failure without hanging the test.
      if (seen.size() > 10) break;
    }
  });
  EXPECT_EQ(count, 5);
  EXPECT_EQ(more, VARIANT_FALSE);
  EXPECT_EQ(IteratorOf(rows.get())->nIdx, 5u);  // stays on the last row
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(seen[i].pos, expected[i].pos);
    EXPECT_EQ(seen[i].id, expected[i].id);
    EXPECT_EQ(seen[i].selected, expected[i].selected);
    EXPECT_EQ(seen[i].hidden, expected[i].hidden);
    EXPECT_EQ(seen[i].expanded, expected[i].expanded);
    EXPECT_EQ(seen[i].hasChildren, expected[i].hasChildren);
  }
  ListCalls();
}

TEST_F(ListAccessorTest, GetItemByIdxGivesTheRowAfterTheIndexOrNothing) {
  ItemPtr rows = Rows();
  struct Case {
    LONG index;
    tDWORD position;  // 0: none handed out
  };
  // With 5 rows the indexes 0 to 4 give positions 1 to 5. Index 5 is past the end, and -1 would
  // lead to position 0, which is before the first row. Both still answer S_OK and hand out null,
  // where a column index out of range answers S_FALSE.
  for (const Case c : {Case{0, 1}, Case{4, 5}, Case{5, 0}, Case{-1, 0}}) {
    // The pointer starts as a value that is not null, so finding null afterwards proves that the
    // call wrote it.
    IDispatch* row = reinterpret_cast<IDispatch*>(0x1);
    HRESULT answer = E_UNEXPECTED;
    Automation([&] { answer = rows->GetItemByIdx(c.index, &row); });
    EXPECT_EQ(answer, S_OK) << c.index;
    // When no row is expected, the pointer is not passed on: if the call had left the start value
    // in place, releasing it would crash instead of giving a readable failure.
    ItemPtr taken = Taken(c.position != 0 ? row : nullptr);
    if (c.position == 0) {
      EXPECT_EQ(row, nullptr) << c.index;
      continue;
    }
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(IteratorOf(taken.get())->pNode, rows_);
    EXPECT_EQ(IteratorOf(taken.get())->nIdx, c.position);
  }
  // Looking up a row by index hands out new accessors and leaves the iterator it was asked of
  // where it stood, so it can be done in the middle of a walk.
  EXPECT_EQ(IteratorOf(rows.get())->nIdx, 0u);
}

TEST_F(ListAccessorTest, ChildrenOfAChildNodesRowWalkItsNodeAndVirtualRowsHaveNone) {
  struct Case {
    LONG position;
    CRowNode* children;  // the node the children walk
    LONG count;
  };
  const Case cases[] = {
      {1, a_, 1},       // a: its own node, holding the nested one
      {2, b_, 0},       // b: its own node, empty
      {3, nullptr, 0},  // a virtual row: nothing
  };
  for (const Case& c : cases) {
    ItemPtr row = RowAt(c.position);
    IDispatch* children = nullptr;
    LONG count = -1;
    VARIANT_BOOL more = VARIANT_TRUE;
    Automation([&] {
      EXPECT_EQ(row->get_Children(&children), S_OK);
      // The children come as a plain IDispatch and are used here before the smart pointer takes
      // them over below. Even a virtual row hands out an iterator, one without a node, so a script
      // can walk it without testing for null.
      auto* const iterator = static_cast<ICGUIItem*>(children);
      EXPECT_EQ(iterator->GetCount(&count), S_OK);
      EXPECT_EQ(iterator->Next(&more), S_OK);
    });
    ItemPtr taken = Taken(children);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(IteratorOf(taken.get())->pNode, c.children) << c.position;
    // Next moves to a row only if there is one: for a it goes from 0 to 1, for the empty b and the
    // virtual row it stays at 0.
    EXPECT_EQ(IteratorOf(taken.get())->nIdx, c.count != 0 ? 1u : 0u);  // from 0, moved by Next
    EXPECT_EQ(count, c.count) << c.position;
    EXPECT_EQ(more, c.count != 0 ? VARIANT_TRUE : VARIANT_FALSE) << c.position;
  }
  // Before the first row there is no row to take children of.
  ItemPtr rows = Rows();
  IDispatch* none = nullptr;
  Automation([&] { EXPECT_EQ(rows->get_Children(&none), S_OK); });
  ItemPtr noneTaken = Taken(none);
  ASSERT_NE(noneTaken, nullptr);
  EXPECT_EQ(IteratorOf(noneTaken.get())->pNode, nullptr);
}

TEST_F(ListAccessorTest, OnlyChildNodeRowsExpand) {
  ItemPtr childRow = RowAt(1);
  // Position 4 is the second virtual row of the root. Expanding it answers S_OK like a real
  // expansion, so the difference shows in the flag read back, which stays false, and in the log.
  ItemPtr virtualRow = RowAt(4);
  ListCalls();
  VARIANT_BOOL expanded[4] = {1, 1, 1, 1};
  Automation([&] {
    EXPECT_EQ(virtualRow->Expand(VARIANT_TRUE), S_OK);
    EXPECT_EQ(virtualRow->get_Expanded(&expanded[0]), S_OK);
    EXPECT_EQ(childRow->Expand(VARIANT_TRUE), S_OK);
    EXPECT_EQ(childRow->get_Expanded(&expanded[1]), S_OK);
    EXPECT_EQ(childRow->Expand(VARIANT_FALSE), S_OK);
    EXPECT_EQ(childRow->get_Expanded(&expanded[2]), S_OK);
  });
  EXPECT_EQ(expanded[0], VARIANT_FALSE);
  EXPECT_EQ(expanded[1], VARIANT_TRUE);
  EXPECT_EQ(expanded[2], VARIANT_FALSE);
  std::vector<ListCall> expands;
  // The reads of get_Expanded are in the log as well, so the Expand calls are picked out. Two are
  // expected, for opening and closing a, each on the node a itself.
  for (const ListCall& call : ListCalls()) {
    if (call.op == "Expand") expands.push_back(call);
  }
  ASSERT_EQ(expands.size(), 2u);  // none for the virtual row
  EXPECT_EQ(expands[0].node, a_);
  EXPECT_EQ(expands[0].value, 1u);
  EXPECT_EQ(expands[1].value, 0u);
}

TEST_F(ListAccessorTest, ANodeThatLeftTheListFailsEveryCheckAndIsNeverFollowed) {
  ornwick::test::SetRowState(nested_, 1, kRowSelected);
  // If WaitForEnd read these differing stamps, it would go on polling. Its failure below thus
  // shows that the node is checked first.
  ornwick::test::SetRowStamps(nested_, 1, 2);
  ItemPtr aRow = RowAt(1);
  IDispatch* children = nullptr;
  Automation([&] { EXPECT_EQ(aRow->get_Children(&children), S_OK); });
  ItemPtr nested = Taken(children);
  VARIANT_BOOL more = VARIANT_FALSE;
  // The iterator walks the children of a, so its pNode is a_ and after this Next it stands on the
  // row of the node nested. Both nodes are about to leave the list while the accessor still holds
  // the pointer.
  Automation([&] { EXPECT_EQ(nested->Next(&more), S_OK); });
  ASSERT_EQ(more, VARIANT_TRUE);

  ornwick::test::RemoveRowNode(a_);
  // Cleared after the removal, so that the log at the end holds just what the uses below asked of
  // the list.
  ListCalls();
  LONG count = -1, pos = -1;
  VARIANT_BOOL selected = 1, has = 1;
  BSTR id = nullptr;
  IDispatch* grandChildren = nullptr;
  // Reads find nothing and fail; changes go nowhere; each says so in the error object.
  struct Use {
    // The word the error text begins with, given without the get_ of the accessor's method.
    const char16_t* member;
    std::function<HRESULT()> call;
    HRESULT answer;
  };
  // Reads answer E_FAIL and set their results to empty values, while changes answer S_OK and do
  // nothing. A script tells a change without effect from a real one only by the error text.
  const std::vector<Use> uses = {
      {u"GetCount", [&] { return nested->GetCount(&count); }, E_FAIL},
      {u"Next", [&] { return nested->Next(&more); }, E_FAIL},
      {u"Pos", [&] { return nested->get_Pos(&pos); }, E_FAIL},
      {u"Id", [&] { return nested->get_Id(&id); }, E_FAIL},
      {u"Selected", [&] { return nested->get_Selected(&selected); }, E_FAIL},
      {u"HasChildren", [&] { return nested->get_HasChildren(&has); }, E_FAIL},
      {u"Children", [&] { return nested->get_Children(&grandChildren); }, E_FAIL},
      {u"WaitForEnd", [&] { return nested->WaitForEnd(0); }, E_FAIL},  // the stamps differ, but the node is gone
      {u"Click", [&] { return nested->Click(0); }, S_OK},
      {u"Select", [&] { return nested->Select(VARIANT_TRUE); }, S_OK},
  };
  for (const Use& use : uses) {
    std::u16string error;
    HRESULT answer = S_FALSE;
    Automation([&] {
      // Drops what an earlier call may have left, so that the text read after the call is its own.
      // Both readings are done on the thread that makes the call, since COM keeps the error object
      // per thread.
      static_cast<void>(TakeErrorText());
      answer = use.call();
      error = TakeErrorText();
    });
    const bool read = use.answer != S_OK;
    EXPECT_EQ(answer, use.answer) << Narrow(use.member);
    // For a click this gives "Click of a list row went nowhere: its rows are no longer in the
    // list", for a read such as Pos "Pos of a list row found nothing:" with the same reason.
    EXPECT_EQ(error, std::u16string(use.member) + u" of a list row " + (read ? u"found nothing" : u"went nowhere") +
                         u": its rows are no longer in the list");
  }
  ItemPtr grandTaken = Taken(grandChildren);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(more, VARIANT_FALSE);
  // The failed Next leaves the position where it was, at 1, instead of moving on or going back to
  // the start.
  EXPECT_EQ(IteratorOf(nested.get())->nIdx, 1u);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(TextOf(id), u"");
  EXPECT_EQ(selected, VARIANT_FALSE);
  EXPECT_EQ(has, VARIANT_FALSE);
  EXPECT_EQ(grandTaken, nullptr);
  EXPECT_TRUE(MouseMessages().empty());
  // Only the list's own tree was walked: nothing asked of the nodes that left it.
  for (const ListCall& call : ListCalls()) {
    EXPECT_NE(call.node, a_) << call.op;
    EXPECT_NE(call.node, nested_) << call.op;
  }
}

TEST_F(ListAccessorTest, AnythingButAListGivesNoRows) {
  ItemPtr plain = AccessorOf(ornwick::test::FindItem(page_, "plain"));
  IDispatch* rows = nullptr;
  LONG count = -1;
  Automation([&] {
    // The button's accessor is given directly to the function that makes list children. The result
    // is S_OK and an iterator without a node, not an error or null, so the caller can walk it as
    // an empty list.
    EXPECT_EQ(plugin::CreateGuiListChildren(*Base(plain.get()), &rows), S_OK);
    EXPECT_EQ(static_cast<ICGUIItem*>(rows)->GetCount(&count), S_OK);
  });
  ItemPtr taken = Taken(rows);
  EXPECT_EQ(IteratorOf(taken.get())->pNode, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(ListAccessorTest, ClickAndSelectBringTheRowIntoViewOnTheGuisThread) {
  ornwick::test::SetListRect(list_, nullptr, nullptr, 0, CItemRect{});
  const CListRow virtualRow{rows_, 2};
  const CListRow childRow{a_, 0};
  // The click goes to the middle, rounded down here: (10 + 30) / 2 = 20 and (20 + 41) / 2 = 30.
  ornwick::test::SetListRect(list_, &virtualRow, nullptr, 0, CItemRect{10, 20, 30, 41});
  // A negative edge shows how the middle is rounded: (-5 + 0) / 2 gives -2, cut towards zero.
  // Adding half the width to the left edge would give -5 + 2 = -3 and miss the expected point.
  ornwick::test::SetListRect(list_, &childRow, nullptr, 0, CItemRect{-5, 0, 0, 4});
  struct Case {
    LONG position;
    LONG mode;
    UINT down;
    LPARAM point;
  };
  // Mode 0 clicks with the left button, modes 1 and 2 with the right one. Position 4 is a virtual
  // row and position 1 a child node's row, so both ways of naming a row to the list are covered.
  const Case cases[] = {
      {4, 0, WM_LBUTTONDOWN, MAKELPARAM(20, 30)},
      {4, 2, WM_RBUTTONDOWN, MAKELPARAM(20, 30)},
      {1, 1, WM_RBUTTONDOWN, MAKELPARAM(-2, 2)},
  };
  for (const Case& c : cases) {
    ItemPtr row = RowAt(c.position);
    MouseMessages().clear();
    // RowAt itself asks the list things, so the logs are cleared after it and not at the top of
    // the loop.
    ListCalls();
    Automation([&] { EXPECT_EQ(row->Click(c.mode), S_OK); });
    // The order counts: bringing a row into view can move it, so a rectangle asked for earlier
    // could point at another place.
    EXPECT_EQ(Changes(), (std::vector<std::string>{"EnsureVisible", "GetPartRect"})) << c.position;
    // The button's up message is its down message plus 1, for the left button as for the right, so
    // c.down + 1 is the release. The move comes first and all three carry the same point.
    EXPECT_EQ(MouseMessages(), (std::vector<MouseMessage>{{WM_MOUSEMOVE, 0, c.point}, {c.down, 0, c.point}, {c.down + 1, 0, c.point}}))
        << c.position << " " << c.mode;
  }

  ItemPtr row = RowAt(4);
  ListCalls();
  VARIANT_BOOL selected[2] = {};
  Automation([&] {
    EXPECT_EQ(row->Select(VARIANT_TRUE), S_OK);
    EXPECT_EQ(row->get_Selected(&selected[0]), S_OK);
    EXPECT_EQ(row->Select(VARIANT_FALSE), S_OK);
    EXPECT_EQ(row->get_Selected(&selected[1]), S_OK);
  });
  EXPECT_EQ(selected[0], VARIANT_TRUE);
  EXPECT_EQ(selected[1], VARIANT_FALSE);
  std::vector<ListCall> changes;
  for (const ListCall& call : ListCalls()) {
    if (call.op == "EnsureVisible" || call.op == "SetRowSelection" || call.op == "SetCurrentRow") {
      changes.push_back(call);
    }
  }
  // Each Select makes three calls, in the order EnsureVisible, SetRowSelection, SetCurrentRow. Two
  // Selects give six, with the selection calls at 1 and 4.
  ASSERT_EQ(changes.size(), 6u);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].node, rows_) << i;
    // The list is told the virtual row's number within its node: position 4 less the 2 child nodes
    // is 2.
    EXPECT_EQ(changes[i].number, 2u) << i;
  }
  EXPECT_EQ(changes[0].op, "EnsureVisible");
  EXPECT_EQ(changes[1].op, "SetRowSelection");
  // The log packs two arguments into one value, the first plus 0x100 times the second: selected
  // (1) and told with 1 gives 0x101, and clearing gives 0x100.
  EXPECT_EQ(changes[1].value, 0x101u);  // selected, told with 1
  EXPECT_EQ(changes[2].op, "SetCurrentRow");
  EXPECT_EQ(changes[2].value, 0x100u);  // (row, 0, 1)
  EXPECT_EQ(changes[4].value, 0x100u);  // cleared, told with 1
}

TEST_F(ListAccessorTest, CellTakesOnlyAColumnAccessor) {
  ItemPtr row = RowAt(4);
  ItemPtr columns = Columns();
  ItemPtr item = AccessorOf(list_);
  ICGUIItem* cell = reinterpret_cast<ICGUIItem*>(0x1);
  Automation([&] {
    EXPECT_EQ(row->Cell(nullptr, &cell), E_INVALIDARG);
    EXPECT_EQ(row->Cell(item.get(), &cell), E_INVALIDARG);
    EXPECT_EQ(row->Cell(row.get(), &cell), E_INVALIDARG);
  });
  // A refused column leaves the caller's pointer as it was, unlike GetItemByIdx, which sets it to
  // null. A caller must go by the answer before it uses the pointer.
  EXPECT_EQ(cell, reinterpret_cast<ICGUIItem*>(0x1));
  Automation([&] { EXPECT_EQ(row->Cell(columns.get(), &cell), S_OK); });
  ItemPtr taken(cell);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(KindOf(taken.get()), plugin::kGuiItemKindListCell);
  auto* const made = dynamic_cast<CComGUIListCell*>(Base(taken.get()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->pNode, rows_);
  // The cell keeps the position in the walk, 4, and not the virtual row's number 2; the list is
  // given the number when a cell is used.
  EXPECT_EQ(made->nIdx, 4u);
  // The column accessor passed in stands on the header root, which is accepted as a column here
  // because this list has no columns of its own.
  EXPECT_EQ(made->pCol, list_->GetHeaderRoot());
  EXPECT_EQ(made->pRoot, gui_);
  EXPECT_EQ(made->pItem, list_);
}

// A cell of a row and a column, made through the iterator.
class CellTest : public ListAccessorTest {
 protected:
  void SetUp() override {
    ListAccessorTest::SetUp();
    name_ = ornwick::test::AddColumn(list_, nullptr, "name", "Name");
    size_ = ornwick::test::AddColumn(list_, nullptr, "size", "Size");
    // The names that icon and background ids are looked up in. The first cell below uses icon 3
    // and background 9 and so reads as "folder" and "stripes".
    auto& rootData = ornwick::test::RootDataOf(gui_);
    rootData.iconNames = {{3, "folder"}};
    rootData.backgroundNames = {{9, "stripes"}};
    // Too large for a LONG. Reading it as an integer is expected to give 7, its low 32 bits, and
    // not an error or the largest LONG.
    const cNodeValue big("4294967303");  // 2^32 + 7
    ornwick::test::SetCell(list_, {rows_, 2}, name_,
                           {"Caf\xc3\xa9", 0, &big, true, {3, {1, 2, 3, 4, 5, 6}}, {9, {}}});
    const cNodeValue fortyTwo("42");
    // The icon has id 0 but still carries six numbers. Its text must be empty, not a list of
    // sevens without a name.
    ornwick::test::SetCell(list_, {rows_, 2}, size_, {"", 0x80, &fortyTwo, false, {0, {7, 7, 7, 7, 7, 7}}, {}});
  }

  // Takes the row's position from 1 and one of the two columns; a column other than name_ counts
  // as size_. The accessors of the row and the column are gone when this returns, so the cell has
  // to hold what it needs itself.
  ItemPtr CellAt(LONG position, CHeaderNode* column) {
    ItemPtr row = RowAt(position);
    ItemPtr columns = Columns();
    IDispatch* found = nullptr;
    ICGUIItem* cell = nullptr;
    Automation([&] {
      EXPECT_EQ(columns->GetItemByIdx(column == name_ ? 0 : 1, &found), S_OK);
      ItemPtr col = Taken(found);
      EXPECT_EQ(row->Cell(col.get(), &cell), S_OK);
    });
    return ItemPtr(cell);
  }

  CHeaderNode* name_ = nullptr;
  CHeaderNode* size_ = nullptr;
};

TEST_F(CellTest, ACellsTextPicturesStateValueAndType) {
  struct Case {
    LONG position;
    CHeaderNode* column;
    const char16_t* text;
    const char16_t* icon;
    const char16_t* background;
    VARIANT_BOOL enabled;
    LONG value;
    const char16_t* type;
  };
  // An icon reads as its name followed by its six numbers, joined with commas. Where the list has
  // no cell, the reads still answer S_OK with empty texts, the value 0 and not enabled; such a
  // cell differs from one whose column has gone, which fails.
  const Case cases[] = {
      {4, name_, u"Caf\u00e9", u"folder,1,2,3,4,5,6", u"stripes", VARIANT_TRUE, 7, u"check"},
      {4, size_, u"", u"", u"", VARIANT_FALSE, 42, u""},  // disabled; an icon without id
      {1, name_, u"", u"", u"", VARIANT_FALSE, 0, u""},   // no cell there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << (c.column == name_ ? " name" : " size"));
    ItemPtr cell = CellAt(c.position, c.column);
    BSTR text = nullptr, icon = nullptr, background = nullptr, type = nullptr;
    VARIANT_BOOL enabled = 1;
    LONG value = -1, check = -1;
    Automation([&] {
      EXPECT_EQ(cell->get_Text(&text), S_OK);
      EXPECT_EQ(cell->get_Icon(&icon), S_OK);
      EXPECT_EQ(cell->get_Background(&background), S_OK);
      EXPECT_EQ(cell->get_Enable(&enabled), S_OK);
      EXPECT_EQ(cell->get_ValueInteger(&value), S_OK);
      EXPECT_EQ(cell->get_Check(&check), S_OK);
      EXPECT_EQ(cell->get_Type(&type), S_OK);
    });
    EXPECT_EQ(TextOf(text), c.text);
    EXPECT_EQ(TextOf(icon), c.icon);
    EXPECT_EQ(TextOf(background), c.background);
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(value, c.value);
    // Check gives the same number as ValueInteger, even for the size cell, whose type is not
    // "check": there both answer 42.
    EXPECT_EQ(check, c.value);
    EXPECT_EQ(TextOf(type), c.type);
  }
  ListCalls();
}

TEST_F(CellTest, SettingAValueWritesItThroughTheList) {
  ItemPtr cell = CellAt(4, size_);
  struct Case {
    const char* how;
    LONG written;
  };
  // A SetCheck called without its argument is expected to write -1, the value of VARIANT_TRUE, so
  // leaving the argument out means checked.
  const Case cases[] = {{"SetValueInteger", 9}, {"SetCheck", 0}, {"SetCheck without argument", -1}};
  for (const Case& c : cases) {
    LONG value = 12345;
    Automation([&] {
      if (std::string(c.how) == "SetValueInteger") {
        EXPECT_EQ(cell->SetValueInteger(c.written), S_OK);
      } else if (std::string(c.how) == "SetCheck") {
        EXPECT_EQ(cell->SetCheck(c.written), S_OK);
      } else {
        // A direct C++ call cannot leave the argument out, so this goes the way a script does: the
        // member is looked up by its name and invoked with no arguments.
        DISPID id = 0;
        OLECHAR member[] = u"SetCheck";
        LPOLESTR names[] = {member};
        ASSERT_EQ(cell->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id), S_OK);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXPECT_EQ(cell->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
      }
      EXPECT_EQ(cell->get_ValueInteger(&value), S_OK);
    });
    EXPECT_EQ(value, c.written) << c.how;
    std::vector<ListCall> sets;
    for (const ListCall& call : ListCalls()) {
      if (call.op == "SetCellValue") sets.push_back(call);
    }
    // ListCalls empties the log in each round, so this counts the writes of one case. A single
    // write is expected, since a second one would edit the field twice.
    ASSERT_EQ(sets.size(), 1u) << c.how;
    EXPECT_EQ(sets[0].node, rows_);
    EXPECT_EQ(sets[0].number, 2u);
    EXPECT_EQ(sets[0].column, size_);
  }
}

TEST_F(CellTest, AClickIsPostedAndLandsAtTheCellsCentre) {
  const CListRow row{rows_, 2};
  ornwick::test::SetListRect(list_, &row, name_, 0, CItemRect{0, 0, 8, 4});
  // Cells share the row's rule for the button: 0 is the left one and the other mode tried, 3, is
  // the right one. The row test covers 1 and 2.
  for (const LONG mode : {0, 3}) {
    ItemPtr cell = CellAt(4, name_);
    MouseMessages().clear();
    // CellAt sends events of its own, so the event log is cleared after the cell is made.
    // Otherwise the three flags expected below would follow others.
    ornwick::test::ClearEventCalls();
    ListCalls();
    Automation([&] { EXPECT_EQ(cell->Click(mode), S_OK); });
    std::vector<tDWORD> flags;
    for (const ornwick::test::EventCall& call : ornwick::test::EventCalls()) flags.push_back(call.flags);
    // The row and column checked first, then the click posted and an empty event sent behind it.
    EXPECT_EQ(flags, (std::vector<tDWORD>{ornwick::kControllerSend, ornwick::kControllerPost, ornwick::kControllerSend}))
        << mode;
    EXPECT_EQ(Changes(), (std::vector<std::string>{"EnsureVisible", "GetPartRect"})) << mode;
    const UINT down = mode == 0 ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    const LPARAM point = MAKELPARAM(4, 2);
    // The messages are compared without pumping any further, so the posted click must have been
    // handled before Click returned. The event sent behind it sees to that. The point is the
    // middle of the rectangle, 8 / 2 = 4 and 4 / 2 = 2.
    EXPECT_EQ(MouseMessages(), (std::vector<MouseMessage>{{WM_MOUSEMOVE, 0, point}, {down, 0, point}, {down + 1U, 0, point}})) << mode;
  }
}

TEST_F(CellTest, ACellWhoseColumnIsNoColumnOfItsListFailsItsChecks) {
  struct Case {
    const char* name;
    std::function<ItemPtr()> make;  // the cell, its column then made no column of the list
    const char16_t* why;
  };
  const Case cases[] = {
      // The header root holds the columns; a list with columns has no cells under it.
      {"header root",
       [&] {
         ItemPtr row = RowAt(4);
         ItemPtr columns = Columns();
         ICGUIItem* cell = nullptr;
         Automation([&] { EXPECT_EQ(row->Cell(columns.get(), &cell), S_OK); });
         return ItemPtr(cell);
       },
       u"its column is the list's header, no column of it"},
      {"column removed",
       [&] {
         // The cell is made while the column still exists, so it holds a pointer that the removal
         // makes stale. The cell must find that out by searching the list's columns, not by
         // following the pointer.
         ItemPtr cell = CellAt(4, size_);
         ornwick::test::RemoveColumn(size_);
         return cell;
       },
       u"its column is no longer in the list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemPtr cell = c.make();
    ASSERT_NE(cell, nullptr);
    // Taken as an address to compare with the log, never followed, because in the second case the
    // column is already removed.
    const CHeaderNode* const column = dynamic_cast<CComGUIListCell*>(Base(cell.get()))->pCol;
    ListCalls();
    BSTR text = nullptr;
    LONG value = -1;
    HRESULT read = S_OK, valueRead = S_OK, edit = E_FAIL;
    std::u16string readError, editError;
    Automation([&] {
      read = cell->get_Text(&text);
      readError = TakeErrorText();
      valueRead = cell->get_ValueInteger(&value);
      // Empties the error object after the failed read, so that the text taken after the edit is
      // that of the edit.
      static_cast<void>(TakeErrorText());
      edit = cell->SetValueInteger(5);
      editError = TakeErrorText();
    });
    EXPECT_EQ(read, E_FAIL);
    EXPECT_EQ(valueRead, E_FAIL);
    EXPECT_EQ(edit, S_OK);
    EXPECT_EQ(readError, std::u16string(u"Text of a list cell found nothing: ") + c.why);
    // A failed read names its member, "Text", while a failed change of the value is reported as
    // "edit". As with rows, the read answers E_FAIL and the change S_OK.
    EXPECT_EQ(editError, std::u16string(u"edit of a list cell went nowhere: ") + c.why);
    EXPECT_EQ(TextOf(text), u"");
    EXPECT_EQ(value, 0);
    for (const ListCall& call : ListCalls()) {
      // Finding whether a column is the list's walks the header root's columns.
      if (call.op != "GetSubColumnCount" && call.op != "GetSubColumn") {
        EXPECT_NE(call.column, column) << call.op;
      }
      EXPECT_NE(call.op, "GetCellInfo");
      EXPECT_NE(call.op, "SetCellValue");
    }
  }
}

TEST_F(CellTest, DumpAndCloneCarryTheRowAndColumn) {
  ItemPtr cell = CellAt(4, name_);
  ItemPtr row = RowAt(4);
  BSTR cellDump = nullptr, rowDump = nullptr;
  IDispatch* clone = nullptr;
  Automation([&] {
    EXPECT_EQ(cell->Dump(&cellDump), S_OK);
    EXPECT_EQ(row->Dump(&rowDump), S_OK);
    EXPECT_EQ(cell->Clone(&clone), S_OK);
  });
  // PointerText gives the digits alone, so the 0x is added here. A cell's dump is the row's dump
  // with the column after it, so both are built from this head.
  const std::u16string head = u"pRoot: 0x" + PointerOf(gui_) + u", pItem: 0x" + PointerOf(list_) + u", Id: \"\"";
  EXPECT_EQ(TextOf(rowDump), head + u", pNode: 0x" + PointerOf(rows_) + u", nIdx: 4");
  EXPECT_EQ(TextOf(cellDump), head + u", pNode: 0x" + PointerOf(rows_) + u", nIdx: 4, pCol: 0x" + PointerOf(name_));
  ItemPtr copy = Taken(clone);
  auto* const made = dynamic_cast<CComGUIListCell*>(Base(copy.get()));
  ASSERT_NE(made, nullptr);
  // The clone is an accessor of its own that stands on the same row and column. Releasing one
  // leaves the other usable.
  EXPECT_NE(copy.get(), cell.get());
  EXPECT_EQ(made->pNode, rows_);
  EXPECT_EQ(made->nIdx, 4u);
  EXPECT_EQ(made->pCol, name_);
  EXPECT_EQ(made->pItem, list_);
}

TEST_F(ListAccessorTest, DoCommandOfARowDoesNothing) {
  ItemPtr row = RowAt(1);
  for (const VARIANT_BOOL sync : {VARIANT_TRUE, VARIANT_FALSE}) {
    VARIANT value;
    VariantInit(&value);
    // The caller's VARIANT is filled beforehand so that the test can see it is left alone: type
    // and number must come back unchanged, whether the command is asked to run at once or not.
    value.vt = VT_I4;
    value.lVal = 77;
    BSTR command = SysAllocString(u"anything");
    Automation([&] { EXPECT_EQ(row->DoCommand(command, sync, &value), S_OK); });
    SysFreeString(command);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 77);
  }
  EXPECT_TRUE(Changes().empty());
}

// Asked for index 0, a header root without columns answers with itself, so a loop over the columns
// of a plain list runs once. Index 1 and an unknown name both answer S_FALSE and set the pointer
// to null.
TEST_F(ListAccessorTest, AHeaderRootWithoutColumnsIsItsOwnOneColumn) {
  ItemPtr columns = Columns();
  ASSERT_NE(columns, nullptr);
  EXPECT_EQ(KindOf(columns.get()), plugin::kGuiItemKindListColumn);
  EXPECT_EQ(ColumnOf(columns.get())->pCol, list_->GetHeaderRoot());
  LONG count = -1;
  IDispatch* first = nullptr;
  IDispatch* second = reinterpret_cast<IDispatch*>(0x1);
  IDispatch* named = reinterpret_cast<IDispatch*>(0x1);
  HRESULT answers[3] = {};
  Automation([&] {
    EXPECT_EQ(columns->GetCount(&count), S_OK);
    answers[0] = columns->GetItemByIdx(0, &first);
    answers[1] = columns->GetItemByIdx(1, &second);
    BSTR name = SysAllocString(u"nothing");
    answers[2] = columns->GetItem(name, 0, VARIANT_TRUE, &named);
    SysFreeString(name);
  });
  EXPECT_EQ(count, 1);
  EXPECT_EQ(answers[0], S_OK);
  ItemPtr itself = Taken(first);
  ASSERT_NE(itself, nullptr);
  EXPECT_EQ(ColumnOf(itself.get())->pCol, list_->GetHeaderRoot());
  // The root handed out by index is not marked as found by its own name, so it still counts as a
  // column holder. ColumnsFoundByNameOrIndex shows the mark's effect.
  EXPECT_FALSE(ColumnOf(itself.get())->bSelf);
  EXPECT_EQ(answers[1], S_FALSE);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(answers[2], S_FALSE);
  EXPECT_EQ(named, nullptr);
}

TEST_F(ListAccessorTest, ColumnsFoundByNameOrIndex) {
  // The tree is name, which holds first and läst, and size beside it. The names are given as UTF-8
  // bytes and searched for as UTF-16, so läst also tests the conversion.
  CHeaderNode* name = ornwick::test::AddColumn(list_, nullptr, "name", "N\xc3\xa4me");
  CHeaderNode* first = ornwick::test::AddColumn(list_, name, "first", "First");
  CHeaderNode* last = ornwick::test::AddColumn(list_, name, "l\xc3\xa4st", "Last");
  CHeaderNode* size = ornwick::test::AddColumn(list_, nullptr, "size", "Size");
  ItemPtr columns = Columns();
  struct Case {
    ICGUIItem* from;  // null: the column named "name"
    const char16_t* name;
    CHeaderNode* found;
    bool self;
    LONG count;
  };
  ItemPtr nameColumn;
  {
    IDispatch* found = nullptr;
    Automation([&] { EXPECT_EQ(columns->GetItemByIdx(0, &found), S_OK); });
    nameColumn = Taken(found);
  }
  // The same column is reached twice with different results: from the header root, name counts its
  // 2 sub-columns, but from name itself it is marked bSelf and counts 0. So a caller going down by
  // name can see that it got no further.
  const Case cases[] = {
      {columns.get(), u"size", size, false, 0},
      {columns.get(), u"l\u00e4st", last, false, 0},  // depth first, as GUI text
      {columns.get(), u"name", name, false, 2},
      {nameColumn.get(), u"name", name, true, 0},  // the very column: it counts nothing
      {nameColumn.get(), u"first", first, false, 0},
  };
  for (const Case& c : cases) {
    IDispatch* found = nullptr;
    LONG count = -1;
    LONG cloneCount = -1;
    HRESULT answer = E_UNEXPECTED;
    IDispatch* clone = nullptr;
    Automation([&] {
      BSTR text = SysAllocString(c.name);
      answer = c.from->GetItem(text, 300000, VARIANT_FALSE, &found);
      SysFreeString(text);
      if (found == nullptr) return;
      auto* const column = static_cast<ICGUIItem*>(found);
      EXPECT_EQ(column->GetCount(&count), S_OK);
      EXPECT_EQ(column->Clone(&clone), S_OK);
      // The clone must carry bSelf along. Without it, the clone of the column found from itself
      // would count 2 where the original counts 0.
      EXPECT_EQ(static_cast<ICGUIItem*>(clone)->GetCount(&cloneCount), S_OK);
    });
    ItemPtr taken = Taken(found);
    ItemPtr cloned = Taken(clone);
    // The message shows the first four characters of the name, so a name added to the cases needs
    // at least that many.
    ASSERT_EQ(answer, S_OK) << std::string(c.name, c.name + 4);
    EXPECT_EQ(ColumnOf(taken.get())->pCol, c.found);
    EXPECT_EQ(ColumnOf(taken.get())->bSelf, c.self);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(cloneCount, c.count);
  }
  // Sub-columns by index, the header root counting them.
  LONG count = -1;
  IDispatch* second = nullptr;
  Automation([&] {
    EXPECT_EQ(columns->GetCount(&count), S_OK);
    EXPECT_EQ(nameColumn->GetItemByIdx(1, &second), S_OK);
  });
  // The root counts its direct columns, name and size. The two under name are not included,
  // although a search by name from the root finds them.
  EXPECT_EQ(count, 2);
  ItemPtr secondTaken = Taken(second);
  EXPECT_EQ(ColumnOf(secondTaken.get())->pCol, last);
  ListCalls();
}

TEST_F(ListAccessorTest, AColumnsTitleExpansionAndDump) {
  CHeaderNode* name = ornwick::test::AddColumn(list_, nullptr, "name", "N\xc3\xa4me");
  ItemPtr columns = Columns();
  IDispatch* found = nullptr;
  Automation([&] { EXPECT_EQ(columns->GetItemByIdx(0, &found), S_OK); });
  ItemPtr column = Taken(found);
  BSTR title = nullptr, dump = nullptr;
  VARIANT_BOOL expanded[3] = {1, 1, 1};
  Automation([&] {
    EXPECT_EQ(column->get_Text(&title), S_OK);
    EXPECT_EQ(column->get_Expanded(&expanded[0]), S_OK);
    EXPECT_EQ(column->Expand(VARIANT_TRUE), S_OK);
    EXPECT_EQ(column->get_Expanded(&expanded[1]), S_OK);
    EXPECT_EQ(column->Expand(VARIANT_FALSE), S_OK);
    EXPECT_EQ(column->get_Expanded(&expanded[2]), S_OK);
    EXPECT_EQ(column->Dump(&dump), S_OK);
  });
  EXPECT_EQ(TextOf(title), u"N\u00e4me");
  EXPECT_EQ(expanded[0], VARIANT_FALSE);
  EXPECT_EQ(expanded[1], VARIANT_TRUE);
  EXPECT_EQ(expanded[2], VARIANT_FALSE);
  // A column belongs to no row, so its dump goes from the item straight to pCol, without the pNode
  // and nIdx that a cell's dump has.
  EXPECT_EQ(TextOf(dump), u"pRoot: 0x" + PointerOf(gui_) + u", pItem: 0x" + PointerOf(list_) + u", Id: \"\", pCol: 0x" +
                              PointerOf(name));
  // One HeaderExpand for opening and one for closing; reading the state adds no change.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"HeaderExpand", "HeaderExpand"}));
}

TEST_F(ListAccessorTest, AColumnsClickModes) {
  CHeaderNode* name = ornwick::test::AddColumn(list_, nullptr, "name", "Name");
  // Two rectangles that do not overlap tell the modes apart: the whole column has its middle at
  // (5, 5), its click area at ((20 + 30) / 2, 5) = (25, 5).
  ornwick::test::SetListRect(list_, nullptr, name, 0, CItemRect{0, 0, 10, 10});
  ornwick::test::SetListRect(list_, nullptr, name, kListRectClickArea, CItemRect{20, 0, 30, 10});
  ItemPtr columns = Columns();
  IDispatch* found = nullptr;
  Automation([&] { EXPECT_EQ(columns->GetItemByIdx(0, &found), S_OK); });
  ItemPtr column = Taken(found);
  struct Case {
    LONG mode;
    bool posted;       // the mouse messages wait in this thread's queue
    std::uintptr_t flags;  // of the rectangle; -1: none asked
    UINT down;
    LPARAM point;
  };
  // Mode 0 is a left click on the column, 1 a right click there, 2 a left click in the click area.
  // Mode 3 clicks nothing, yet its event is posted like the others, so the event flags are the
  // same for all four.
  const Case cases[] = {
      {0, true, 0, WM_LBUTTONDOWN, MAKELPARAM(5, 5)},
      {1, false, 0, WM_RBUTTONDOWN, MAKELPARAM(5, 5)},
      {2, false, kListRectClickArea, WM_LBUTTONDOWN, MAKELPARAM(25, 5)},
      {3, false, static_cast<std::uintptr_t>(-1), 0, 0},
  };
  for (const Case& c : cases) {
    MouseMessages().clear();
    ornwick::test::ClearEventCalls();
    ListCalls();
    Automation([&] { EXPECT_EQ(column->Click(c.mode), S_OK); });
    std::vector<tDWORD> sent;
    for (const ornwick::test::EventCall& call : ornwick::test::EventCalls()) sent.push_back(call.flags);
    // The column checked first, then the click posted and an empty event sent behind it.
    EXPECT_EQ(sent, (std::vector<tDWORD>{ornwick::kControllerSend, ornwick::kControllerPost, ornwick::kControllerSend}))
        << c.mode;
    std::vector<std::uintptr_t> rectFlags;
    for (const ListCall& call : ListCalls()) {
      if (call.op == "GetPartRect") {
        // A column's rectangle is asked for without a row, which tells it from that of a cell in
        // the same column.
        EXPECT_EQ(call.node, nullptr);
        EXPECT_EQ(call.column, name);
        rectFlags.push_back(call.value);
      }
    }
    // A down message of 0 marks a mode that clicks nothing: neither a rectangle nor a mouse
    // message may show up.
    if (c.down == 0) {
      EXPECT_TRUE(rectFlags.empty());
      EXPECT_TRUE(MouseMessages().empty());
      continue;
    }
    EXPECT_EQ(rectFlags, std::vector<std::uintptr_t>{c.flags}) << c.mode;
    if (c.posted) {
      // For mode 0 nothing may have reached the window yet. The three messages, move, down and up,
      // arrive when they are delivered from the queue; for modes 1 and 2 they are already there.
      EXPECT_TRUE(MouseMessages().empty());
      plugin::test::DeliverPosted(3);
    }
    EXPECT_EQ(MouseMessages(), (std::vector<MouseMessage>{{WM_MOUSEMOVE, 0, c.point}, {c.down, 0, c.point}, {c.down + 1U, 0, c.point}}))
        << c.mode;
  }
}

// ------------------------------------------------------------------------------- WaitForEnd

class WaitForEndTest : public ListAccessorTest {
 protected:
  void TearDown() override {
    // The stopping flag is set on the loader that all tests share. If it stayed on, waits in later
    // tests would end after their first read.
    TheQuindleLoader().SetMessageLoopStoppingForTesting(false);
    ListAccessorTest::TearDown();
  }
  // Reads the log directly and not through the fixture's ListCalls, which would clear it. The
  // number therefore grows over the whole wait, and the tests can compare it with the total
  // expected so far.
  static std::size_t StampReads() {
    std::size_t reads = 0;
    for (const ListCall& call : ornwick::test::ListCalls()) reads += call.op == "GetStamp" ? 1 : 0;
    return reads;
  }
  // Pumps until the row's stamp has been read `reads` times in all.
  void PumpUntilStampReads(std::size_t reads) {
    while (StampReads() < reads) ornwick::test::PumpEvents(gui_, std::chrono::milliseconds(10));
  }
};

TEST_F(WaitForEndTest, PollsEveryHundredMillisecondsUntilTheStampsAgree) {
  ornwick::test::SetRowStamps(a_, 1, 2);
  ItemPtr row = RowAt(1);
  ornwick::test::ClearListCalls();
  pal::test::ScopedMonotonicClock clock;
  // Set by the automation thread and read by this one, hence atomic.
  std::atomic<bool> done{false};
  // Automation is not used here because it would pump until the work is over. This test has to
  // pump and move the clock in turn, a step at a time.
  std::thread automation([&] {
    EXPECT_EQ(row->WaitForEnd(7), S_OK);
    done = true;
  });
  // The first three reads find 1 and 2 and go on waiting. The stamps are made equal during the
  // third pause, so the fourth read ends the wait.
  for (std::size_t poll = 1; poll <= 3; ++poll) {
    PumpUntilStampReads(poll);
    // The accessor now pauses on the frozen clock: short of 100 ms nothing more is asked.
    pal::test::WaitForMonotonicClockWaiters(1);
    clock.AdvanceMilliseconds(99);
    // At 99 ms no event may have come in, so there is nothing to pump and the count of reads is
    // unchanged.
    EXPECT_EQ(ornwick::test::PumpEvents(gui_), 0u) << poll;
    EXPECT_EQ(StampReads(), poll);
    // Changed while the accessor is paused and before the last millisecond is added, so the next
    // read is sure to see the agreement.
    if (poll == 3) ornwick::test::SetRowStamps(a_, 2, 2);
    clock.AdvanceMilliseconds(1);
  }
  while (!done) ornwick::test::PumpEvents(gui_, std::chrono::milliseconds(10));
  // Joined once done is set. Joining earlier would hang: the accessor's calls are answered by this
  // thread's pumping.
  automation.join();
  EXPECT_EQ(StampReads(), 4u);
}

TEST_F(WaitForEndTest, ReturnsAtTheFirstAgreementAndWhenTheLoopIsStopping) {
  struct Case {
    tDWORD own;
    bool stopping;
  };
  // Both cases end after a single read: in the first the stamps agree, 2 and 2, in the second they
  // differ, 1 and 2, but the loop is stopping and the accessor must not wait for an answer that
  // may not come.
  for (const Case c : {Case{2, false}, Case{1, true}}) {
    ornwick::test::SetRowStamps(a_, c.own, 2);
    TheQuindleLoader().SetMessageLoopStoppingForTesting(c.stopping);
    ItemPtr row = RowAt(1);
    ornwick::test::ClearListCalls();
    Automation([&] { EXPECT_EQ(row->WaitForEnd(0), S_OK); });
    EXPECT_EQ(StampReads(), 1u) << c.stopping;
  }
  // Without a root nothing is asked.
  CComGUIListIterator* bare = nullptr;
  ASSERT_EQ(plugin::CGUIAccessorBase::Make(bare), S_OK);
  // Called on this thread without any pumping, which works because an accessor without a root
  // sends no event. Make hands out a plain pointer, so it is released by hand below.
  EXPECT_EQ(bare->WaitForEnd(0), S_OK);
  bare->Release();
}

// A list bound by its description to a vector field of the page's settings, over the product's
// vector view: rows, columns and cells answer the rows' fields, a cell's value edits its field.
class BoundListTest : public plugin::test::GuiControllerTest {
 protected:
  // Gives a list whose third name is "vector" the product's vector view, as its sink factory does.
  class PageSink final : public CItemSink {
   public:
    void CreateSink(CItemBase* item, void* context) override {
      // The alias is the third word of an item's line in the description, here "vector" on the
      // list's line. Items with another alias get no sink from here.
      if (item->m_strItemAlias == "vector") item->SetSink(product::ui::CreateVectorViewSink(item, context), true);
    }
  };

  void SetUp() override {
    GuiControllerTest::SetUp();
    ASSERT_EQ(product::RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    ASSERT_TRUE(product::test::UseRuntimeTypeSizes());
    for (const char16_t* name : {u"System memory", u"Documents"}) {
      cScanObject* const row = settings_.ScanObjects.Add();
      ASSERT_NE(row, nullptr);
      row->Name = cWString(name);
    }
    // The second row gets a type of its own and the first keeps its default of 0, so a cell
    // reading the wrong row gives a different number.
    settings_.ScanObjects[1].Type = 4;
    gui_ = ornwick::test::CreateRoot(&pageSink_, false);
    ASSERT_NE(gui_, nullptr);
    // The root is created with this fixture's sink and not by MakeRoot, so it is added to the base
    // fixture's roots here.
    roots_.push_back(gui_);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "page",
                                          "dialog page\n"
                                          "  list ScanObjects vector | field(ScanObjects)\n"
                                          "    column Name - | field(Name)\n"
                                          "    column Type - | field(Type)\n"));
    // The settings are bound before the page is built. The root gets their address, so a value set
    // in a cell changes settings_ itself.
    gui_->BindData(&settings_, 0, 0);
    list_ = dynamic_cast<CListItem*>(ornwick::test::FindItem(ornwick::test::Build(gui_, "page"), "ScanObjects"));
    ASSERT_NE(list_, nullptr);
  }
  // The list goes before the rows it shows; the rows before the root's heap is checked.
  void TearDown() override {
    RemoveRoot(gui_);
    settings_.ScanObjects.Clear();
    GuiControllerTest::TearDown();
  }

  void Automation(const std::function<void()>& work) { BesideGui(gui_, work); }

  // The cell of the row at the index (from 0) and the named column, as a script reaches it.
  ItemPtr CellOf(LONG index, const char16_t* column) {
    IDispatch* made = nullptr;
    EXPECT_EQ(plugin::CComGUIItem::Create(gui_, list_, "ScanObjects", quindle::kCodePageNarrow, &made), S_OK);
    ItemPtr list = Taken(made);
    ICGUIItem* cell = nullptr;
    Automation([&] {
      IDispatch* rows = nullptr;
      IDispatch* row = nullptr;
      IDispatch* columns = nullptr;
      IDispatch* found = nullptr;
      BSTR cols = SysAllocString(u"cols");
      BSTR name = SysAllocString(column);
      EXPECT_EQ(list->get_Children(&rows), S_OK);
      EXPECT_EQ(list->GetItem(cols, 0, VARIANT_TRUE, &columns), S_OK);
      // Each accessor is taken over at once inside the work, so they are released on the
      // automation thread when it ends. Just the cell is carried out of it.
      ItemPtr rowsHeld = Taken(rows);
      ItemPtr columnsHeld = Taken(columns);
      EXPECT_EQ(rowsHeld->GetItemByIdx(index, &row), S_OK);
      EXPECT_EQ(columnsHeld->GetItem(name, 0, VARIANT_TRUE, &found), S_OK);
      ItemPtr rowHeld = Taken(row);
      ItemPtr columnHeld = Taken(found);
      // An index past the end gives a null row with S_OK. Then no cell is asked for, and the
      // caller gets null, which the last check of the first test relies on.
      if (rowHeld != nullptr) {
        EXPECT_EQ(rowHeld->Cell(columnHeld.get(), &cell), S_OK);
      }
      SysFreeString(cols);
      SysFreeString(name);
    });
    return ItemPtr(cell);
  }

  // The root holds the address of the sink and is bound to settings_, so both have to outlive it.
  // TearDown removes the root before these members are destroyed.
  PageSink pageSink_;
  CRootItem* gui_ = nullptr;
  CListItem* list_ = nullptr;
  cScanObjectsSettings settings_;
};

TEST_F(BoundListTest, CellsReadTheRowsFieldsAndAValueSetOnOneEditsIt) {
  struct Case {
    LONG row;
    const char16_t* column;
    const char16_t* text;
    LONG value;
  };
  // An integer field reads as its decimal text and its number. A text field gives its text, and
  // the number 0.
  const Case cases[] = {
      {0, u"Name", u"System memory", 0},
      {1, u"Name", u"Documents", 0},
      {0, u"Type", u"0", 0},
      {1, u"Type", u"4", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.value);
    ItemPtr cell = CellOf(c.row, c.column);
    ASSERT_NE(cell, nullptr);
    BSTR text = nullptr;
    LONG value = -1;
    Automation([&] {
      EXPECT_EQ(cell->get_Text(&text), S_OK);
      EXPECT_EQ(cell->get_ValueInteger(&value), S_OK);
    });
    EXPECT_EQ(TextOf(text), c.text);
    EXPECT_EQ(value, c.value);
  }

  // An integer field takes the number; a text field refuses it and keeps its text.
  ItemPtr type = CellOf(0, u"Type");
  ItemPtr name = CellOf(1, u"Name");
  BSTR text = nullptr;
  LONG value = -1;
  Automation([&] {
    EXPECT_EQ(type->SetValueInteger(7), S_OK);
    EXPECT_EQ(type->get_ValueInteger(&value), S_OK);
    // The refused edit still answers S_OK, so the script sees no failure. The refusal shows in the
    // trace and in the text, which stays as it was.
    EXPECT_EQ(name->SetValueInteger(7), S_OK);
    EXPECT_EQ(name->get_Text(&text), S_OK);
  });
  EXPECT_EQ(value, 7);
  // The setting itself is checked as well: reading the cell back would not tell whether the number
  // had reached the field.
  EXPECT_EQ(settings_.ScanObjects[0].Type, 7u);
  EXPECT_EQ(TextOf(text), u"Documents");
  EXPECT_TRUE(plugin::test::Traced("ornwick: edit of \"Name\" refused: the value does not fit the field's type or range",
                                   200));

  // A row past the end is no row: the index is checked before anything is asked.
  EXPECT_EQ(CellOf(2, u"Name"), nullptr);
}

// Rows whose elements the field freed under the list (its settings reloaded, its vector emptied):
// the cells read nothing of them and an edit is refused with the reason, the freed rows untouched.
TEST_F(BoundListTest, RowsTheFieldNoLongerHoldsAreNeitherReadNorEdited) {
  ItemPtr name = CellOf(1, u"Name");
  ItemPtr type = CellOf(1, u"Type");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(type, nullptr);
  // The cells were made while the rows existed and the list is not told of the change, so it still
  // has both rows. Each read has to check that its element is still in the field.
  settings_.ScanObjects.Clear();
  BSTR text = nullptr;
  LONG value = -1;
  Automation([&] {
    // The list's row and column are still there, so the accessor's checks pass and the reads
    // answer S_OK with empty results, not E_FAIL as for a row that left the list.
    EXPECT_EQ(name->get_Text(&text), S_OK);
    EXPECT_EQ(type->get_ValueInteger(&value), S_OK);
    EXPECT_EQ(type->SetValueInteger(9), S_OK);
  });
  EXPECT_EQ(TextOf(text), u"");
  EXPECT_EQ(value, 0);
  // The trace counts rows from 1, so the cell made with index 1 is reported as row 2.
  EXPECT_TRUE(plugin::test::Traced("ornwick: edit of \"Type\" refused: row 2 is no longer an element of the list's field",
                                   200));
}

}  // namespace
