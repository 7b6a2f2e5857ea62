// The list view over a vector: availability, moves, add and edit with the uniqueness rule, the
// double click and deleting a selection.
#include "list_fixture.h"

#include <ornwick/test_api.h>
#include <quindle/type_ids.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace product::ui::test {
namespace {

class ListViewTest : public ListFixture {
 protected:
  std::vector<std::u16string> Keys() const {
    std::vector<std::u16string> keys;
    for (tDWORD i = 0; i < RowCount(); ++i) keys.push_back(Key(i));
    return keys;
  }
};

TEST_F(ListViewTest, OperatorsAnswerForTheSelection) {
  AddRow("a");
  AddRow("b");
  AddRow("c");
  struct Case {
    std::vector<tDWORD> selected;
    tDWORD state;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {{}, 0, "canAdd", true},           {{}, 0x40, "canAdd", false},        {{}, 0, "canImport", true},
      {{}, 0, "canEdit", false},         {{}, 0, "canDelete", false},        {{}, 0, "canExport", false},
      {{2}, 0x40, "canAdd", true},       {{2}, 0, "canExport", true},        {{2}, 0, "canEdit", true},
      {{1}, 0, "canMoveUp", false},      {{1}, 0, "canMoveDown", true},      {{3}, 0, "canMoveDown", false},
      {{3}, 0, "canMoveUp", true},       {{1, 2}, 0x8, "canMoveUp", false},  {{1, 2}, 0x8, "canEdit", false},
      {{1, 2}, 0x8, "canDelete", true},
  };
  for (const Case& c : cases) {
    ornwick::test::SelectListRows(list_, c.selected);
    list_->m_nState = c.state;
    EXPECT_EQ(RunOperator(c.name).ToBool(), c.expected) << c.name << " with " << c.selected.size() << " state " << c.state;
  }
}

TEST_F(ListViewTest, MovesStayInsideTheList) {
  AddRow("a");
  AddRow("b");
  AddRow("c");
  struct Case {
    tDWORD selected;
    const char* name;
    std::vector<std::u16string> keys;
  };
  const Case cases[] = {
      {1, "moveUp", {u"a", u"b", u"c"}},
      {3, "moveDown", {u"a", u"b", u"c"}},
      {2, "moveUp", {u"b", u"a", u"c"}},
  };
  for (const Case& c : cases) {
    ornwick::test::SelectListRows(list_, {c.selected});
    RunOperator(c.name);
    EXPECT_EQ(Keys(), c.keys) << c.name << ' ' << c.selected;
  }
  EXPECT_EQ(ornwick::test::ListSelection(list_), std::vector<tDWORD>{1});
}

TEST_F(ListViewTest, DeletesExactlyTheSelectedRowsWhateverTheirOrder) {
  for (const char* key : {"1", "2", "3", "4", "5", "6"}) AddRow(key);
  list_->m_nState = kListStateMultiSelect;
  ornwick::test::SelectListRows(list_, {5, 2});
  RunOperator("delete");
  EXPECT_EQ(Keys(), (std::vector<std::u16string>{u"1", u"3", u"4", u"6"}));
  EXPECT_EQ(ornwick::test::ListRowData(list_).size(), 4u);
}

TEST_F(ListViewTest, DoubleClickEditsOnlyThroughAnEnabledEditButton) {
  AddRow("a");
  CItemBase* edit = view_->ButtonItem(CListViewSink::kEdit);
  ASSERT_NE(edit, nullptr);
  int edits = 0;
  ornwick::test::SetItemScript(edit, 10, [&](void* data) {
    ++edits;
    static_cast<TestRow*>(data)->number = 9;
    return true;
  });
  ornwick::test::SelectListRows(list_, {1});
  const CListRow first{list_->GetRootRowNode(), 1};
  ornwick::test::SetListRect(list_, &first, nullptr, 0, CItemRect{0, 0, 199, 15});
  const std::uintptr_t inside = (std::uintptr_t{4} << 32) | 10;
  const std::uintptr_t below = (std::uintptr_t{40} << 32) | 10;
  struct Case {
    tDWORD editState;
    std::uintptr_t point;
    int edits;
  };
  const Case cases[] = {{kItemStateDisabled, inside, 0}, {0, below, 0}, {0, inside, 1}};
  for (const Case& c : cases) {
    edits = 0;
    edit->m_nState = c.editState;
    view_->OnClicked(list_, c.point, 5);
    EXPECT_EQ(edits, c.edits) << c.editState << ' ' << c.point;
  }
  EXPECT_EQ(Row(0)->number, 9u);
}

// An edit whose dialog is open while the list changes under it (the user clicks the list's buttons
// meanwhile): OK writes the edited row where it is now, or is refused when that row went or the
// data was replaced; no other row changes, none is lost. The button's sink tells the editor before
// it takes OK.
TEST_F(ListViewTest, AnEditCommitsToItsRowWhereverItIsNow) {
  using Rows = std::vector<std::pair<std::u16string, tDWORD>>;
  struct Case {
    const char* name;
    tDWORD edited;  // from 1
    std::function<void()> meanwhile;
    tERROR result;
    Rows rows;
  };
  const auto select = [this](tDWORD row, const char* operation) {
    ornwick::test::SelectListRows(list_, {row});
    RunOperator(operation);
  };
  const auto rebind = [this] {
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{&vector_, kRowId, 0});
    view_->OnSetValue(value);
  };
  const Case cases[] = {
      {"nothing", 2, [] {}, quindle::kOk, {{u"a", 1}, {u"b", 9}, {u"c", 3}}},
      {"moved up", 2, [&] { select(2, "moveUp"); }, quindle::kOk, {{u"b", 9}, {u"a", 1}, {u"c", 3}}},
      {"moved down", 2, [&] { select(2, "moveDown"); }, quindle::kOk, {{u"a", 1}, {u"c", 3}, {u"b", 9}}},
      {"moved by another", 1, [&] { select(3, "moveUp"); }, quindle::kOk, {{u"a", 9}, {u"c", 3}, {u"b", 2}}},
      {"moved twice", 1, [&] { select(1, "moveDown"), select(2, "moveDown"); }, quindle::kOk,
       {{u"b", 2}, {u"c", 3}, {u"a", 9}}},
      {"deleted", 2, [&] { select(2, "delete"); }, kErrListReloaded, {{u"a", 1}, {u"c", 3}}},
      {"another deleted above", 3, [&] { select(1, "delete"); }, quindle::kOk, {{u"b", 2}, {u"c", 9}}},
      {"another deleted below", 1, [&] { select(3, "delete"); }, quindle::kOk, {{u"a", 9}, {u"b", 2}}},
      {"added", 2, [&] { view_->AddItem(nullptr, nullptr); }, quindle::kOk,
       {{u"a", 1}, {u"b", 9}, {u"c", 3}, {u"d", 4}}},
      {"reloaded", 2, rebind, kErrListReloaded, {{u"a", 1}, {u"b", 2}, {u"c", 3}}},
  };
  CItemBase* const edit = view_->ButtonItem(CListViewSink::kEdit);
  CItemBase* const add = view_->ButtonItem(CListViewSink::kAdd);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(add, nullptr);
  ornwick::test::SetItemScript(add, 10, [](void* data) {
    static_cast<TestRow*>(data)->key = "d";
    static_cast<TestRow*>(data)->number = 4;
    return true;
  });
  for (const Case& c : cases) {
    cVectorData rows;
    InitTypedDataRef(rows, &vector_, kRowId, 0);
    rows.Clear();
    AddRow("a", 1);
    AddRow("b", 2);
    AddRow("c", 3);
    bool holds = false;
    ornwick::test::SetItemScript(edit, 10, [&](void* data) {
      c.meanwhile();
      holds = edit->m_pSink->OnChangingData(edit);
      static_cast<TestRow*>(data)->number = 9;
      return true;
    });
    ornwick::test::SelectListRows(list_, {c.edited});
    EXPECT_EQ(view_->EditItem(edit, nullptr), c.result) << c.name;
    EXPECT_EQ(holds, c.result == quindle::kOk) << c.name;
    Rows now;
    for (tDWORD i = 0; i < RowCount(); ++i) now.emplace_back(Key(i), Row(i)->number);
    EXPECT_EQ(now, c.rows) << c.name;
  }
}

// An edit step whose caller writes the row back itself by the position it gave refuses a row that
// moved as one that went: a list that cannot follow its row overwrites none.
TEST_F(ListViewTest, AnEditThatCannotFollowItsRowRefusesOneThatMoved) {
  AddRow("a", 1);
  AddRow("b", 2);
  CItemBase* const edit = view_->ButtonItem(CListViewSink::kEdit);
  ornwick::test::SetItemScript(edit, 10, [this](void*) {
    ornwick::test::SelectListRows(list_, {1});
    RunOperator("moveDown");
    return true;
  });
  TestRow copy;
  EXPECT_EQ(view_->EditItemData(edit, &copy, CListRow{list_->GetRootRowNode(), 1}, nullptr), kErrListReloaded);
  CListRow now;
  EXPECT_EQ(view_->EditItemData(edit, &copy, CListRow{list_->GetRootRowNode(), 1}, nullptr, &now), quindle::kOk);
  EXPECT_EQ(now.number, 2u);
}

// The "unique" rule: rows with the same key are one row.
class UniqueListTest : public ListViewTest {
 protected:
  std::string ListProps() override { return "unique(sameKey, confirm)"; }
  void SetUp() override {
    ornwick::test::ClearItemCalls();
    ListViewTest::SetUp();
  }
  void CompileRule(bool withConfirm, bool confirmAnswer) {
    ornwick::test::SetCompiledExpression(gui_, "sameKey", [this](void* current) {
      auto* candidate = static_cast<TestRow*>(ornwick::test::BoundVariable(gui_, "newItem"));
      return candidate != nullptr && static_cast<TestRow*>(current)->key.Equals(candidate->key);
    });
    if (withConfirm) ornwick::test::SetCompiledExpression(gui_, "confirm", [=](void*) { return confirmAnswer; });
    // The rule is compiled by the first type binding: a fresh view takes it.
    MakeView();
  }
  // The Add button's edit step fills the new row.
  void FillNewRowsWith(const char* key, tDWORD number) {
    ornwick::test::SetItemScript(view_->ButtonItem(CListViewSink::kAdd), 10, [=](void* data) {
      static_cast<TestRow*>(data)->key = key;
      static_cast<TestRow*>(data)->number = number;
      return true;
    });
  }
};

TEST_F(UniqueListTest, AddingAnExistingKeyMergesUnlessRefused) {
  struct Case {
    bool withConfirm;
    bool confirmAnswer;
    tERROR result;
    tDWORD numberOfB;
  };
  const Case cases[] = {
      {false, false, kMerged, 7}, {true, false, quindle::kErrAlreadyDone, 2}, {true, true, kMerged, 7}};
  for (const Case& c : cases) {
    cVectorData rows;
    InitTypedDataRef(rows, &vector_, kRowId, 0);
    rows.Clear();
    AddRow("a", 1);
    AddRow("b", 2);
    CompileRule(c.withConfirm, c.confirmAnswer);
    FillNewRowsWith("b", 7);
    EXPECT_EQ(view_->AddItem(nullptr, nullptr), c.result) << c.withConfirm << c.confirmAnswer;
    EXPECT_EQ(RowCount(), 2u);
    EXPECT_EQ(Row(1)->number, c.numberOfB);
    EXPECT_EQ(ornwick::test::BoundVariable(gui_, "newItem"), nullptr);
  }
  // A new key is added as a row of its own, at the end, and selected.
  FillNewRowsWith("c", 3);
  EXPECT_EQ(view_->AddItem(nullptr, nullptr), quindle::kOk);
  ASSERT_EQ(RowCount(), 3u);
  EXPECT_EQ(Key(2), u"c");
  EXPECT_EQ(ornwick::test::ListSelection(list_), std::vector<tDWORD>{3});
}

TEST_F(UniqueListTest, EditingOntoAnotherKeyMergesIntoThatRow) {
  AddRow("a", 1);
  AddRow("b", 2);
  CompileRule(false, false);
  CItemBase* edit = view_->ButtonItem(CListViewSink::kEdit);
  ornwick::test::SetItemScript(edit, 10, [](void* data) {
    static_cast<TestRow*>(data)->key = "b";
    static_cast<TestRow*>(data)->number = 5;
    return true;
  });
  ornwick::test::SelectListRows(list_, {1});
  EXPECT_EQ(view_->EditItem(edit, nullptr), kMerged);
  EXPECT_EQ(Key(0), u"a");
  EXPECT_EQ(Row(0)->number, 1u);
  EXPECT_EQ(Row(1)->number, 5u);
  EXPECT_EQ(ornwick::test::ListSelection(list_), std::vector<tDWORD>{2});
}

TEST_F(ListViewTest, RebindingWithAnotherTypeOrFlagsIsRefused) {
  AddRow("a");
  QlVectorData other{};
  struct Case {
    tDWORD type;
    tDWORD flags;
    bool accepted;
  };
  const Case cases[] = {{kRowId, quindle::kFieldPointer, false}, {kRowBaseId, 0, false}, {kRowId, 0, true}};
  for (const Case& c : cases) {
    const std::uint64_t counter = view_->ChangeCounter();
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{&other, c.type, c.flags});
    EXPECT_EQ(view_->OnSetValue(value), c.accepted) << c.type << ' ' << c.flags;
    EXPECT_EQ(view_->ChangeCounter(), counter + (c.accepted ? 1 : 0));
    EXPECT_EQ(view_->Binding().vector, c.accepted ? &other : &vector_);
  }
  cNodeValue back;
  back.SetDataRef(cNodeDataRef{&vector_, kRowId, 0});
  EXPECT_TRUE(view_->OnSetValue(back));
  EXPECT_EQ(RowCount(), 1u);

  // Removing the item unbinds: a later value binds afresh, whatever its type.
  view_->OnDestroy();
  EXPECT_EQ(view_->Binding().vector, nullptr);
  EXPECT_EQ(view_->Binding().typeId, 1u);
  cNodeValue pointers;
  pointers.SetDataRef(cNodeDataRef{&other, kRowId, quindle::kFieldPointer});
  EXPECT_TRUE(view_->OnSetValue(pointers));
  view_->Unbind();
}

// What every list sink answers for its list slots until a view overrides them.
TEST(ListItemSinkTest, ListSlotsKeepTheirDefaults) {
  CListItemSink sink;
  const CListRow row;
  EXPECT_FALSE(sink.GetInfo(0));
  EXPECT_EQ(sink.GetItem(0), nullptr);
  EXPECT_FALSE(sink.Query51(0));
  EXPECT_EQ(sink.Query53(0), 0xFFFFFFFFu);
  EXPECT_FALSE(sink.Query54(0, 0, 0));
  EXPECT_EQ(sink.GetTreeData(0, 0), nullptr);
  EXPECT_EQ(sink.GetCurrentData(), nullptr);
  EXPECT_FALSE(sink.IsNewItemEdited());
  EXPECT_FALSE(sink.IsPointerVector());
  EXPECT_TRUE(sink.OnListMasterEvent(0, 0));
  EXPECT_TRUE(sink.Query62(0, 0));
  EXPECT_FALSE(sink.Query63(0, 0, 0));
  EXPECT_TRUE(sink.CanOperate(kListOpDelete));
  EXPECT_TRUE(sink.CanOperateItem(row, kListOpEdit));
  EXPECT_FALSE(sink.IsItemReadOnly(row, kListOpEdit));
  EXPECT_FALSE(sink.OnPostOperateItem(row, kListOpAdd, nullptr));
  EXPECT_EQ(sink.OnEditItem(nullptr), quindle::kErrNotImplemented);
  EXPECT_FALSE(sink.InsertItem(row, nullptr));
  EXPECT_FALSE(sink.FindMatchingItem(nullptr, nullptr, nullptr));
}

TEST_F(ListViewTest, TheVectorCreatorMakesAWorkingView) {
  CItemSink* created = CreateVectorViewSink(list_, nullptr);
  auto* view = dynamic_cast<CVectorView*>(created);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetItemCount(), 0u);
  EXPECT_EQ(view->Binding().typeId, 1u);
  created->Destroy();
}

// Buttons a list holds itself are its own, also beside another list that holds its own; buttons
// beside the list, under its parent, still serve a list without any.
TEST_F(ListViewTest, AListsOwnButtonsComeBeforeThoseBesideIt) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "two",
                                        "dialog two\n"
                                        "  list first\n"
                                        "    button Add\n"
                                        "    button Delete\n"
                                        "  list second\n"
                                        "    button Add\n"
                                        "  list third\n"));
  CItemBase* const dialog = ornwick::test::Build(gui_, "two");
  ASSERT_NE(dialog, nullptr);
  CVectorView views[3];
  for (tDWORD i = 0; i < 3; ++i) {
    dialog->GetChild(i)->SetSink(&views[i], false);
    views[i].OnInit();
  }
  CItemBase* const first = dialog->GetChild(0);
  CItemBase* const second = dialog->GetChild(1);
  EXPECT_EQ(views[0].ButtonItem(CListViewSink::kAdd), first->GetChild(0));
  EXPECT_EQ(views[0].ButtonItem(CListViewSink::kDelete), first->GetChild(1));
  EXPECT_EQ(views[1].ButtonItem(CListViewSink::kAdd), second->GetChild(0));
  // The second list has no Delete of its own: it takes the one under its parent.
  EXPECT_EQ(views[1].ButtonItem(CListViewSink::kDelete), first->GetChild(1));
  EXPECT_EQ(views[2].ButtonItem(CListViewSink::kAdd), first->GetChild(0));
  // The button sinks go with the views; the buttons keep none of theirs.
  for (tDWORD i = 0; i < 3; ++i) dialog->GetChild(i)->SetSink(nullptr, false);
  dialog->Destroy();
}

// A vector of plain values gives its rows no element to make or edit: Add and Edit are disabled
// (the base GUI then refuses their clicks), whether the buttons or the type come first; rows of a
// class keep them.
TEST_F(ListViewTest, AddAndEditOfPlainValuesAreDisabled) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "plain",
                                        "dialog plain\n"
                                        "  list values\n"
                                        "    button Add\n"
                                        "    button Edit\n"
                                        "    button Delete\n"));
  struct Case {
    const char* name;
    tDWORD type;
    bool typeFirst;
    bool disabled;
  };
  const Case cases[] = {
      {"texts, buttons first", quindle::kTypeWString, false, true},
      {"numbers, type first", quindle::kTypeUInt32, true, true},
      {"rows of a class", kRowId, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CItemBase* const dialog = ornwick::test::Build(gui_, "plain");
    ASSERT_NE(dialog, nullptr);
    CItemBase* const list = dialog->GetChild(0);
    CVectorView view;
    list->SetSink(&view, false);
    if (c.typeFirst) {
      EXPECT_TRUE(view.OnSetType(c.type));
    }
    view.OnInit();
    if (!c.typeFirst) {
      EXPECT_TRUE(view.OnSetType(c.type));
    }
    for (const auto button : {CListViewSink::kAdd, CListViewSink::kEdit}) {
      ASSERT_NE(view.ButtonItem(button), nullptr);
      EXPECT_EQ((view.ButtonItem(button)->m_nState & kItemStateDisabled) != 0, c.disabled) << button;
    }
    EXPECT_EQ(view.ButtonItem(CListViewSink::kDelete)->m_nState & kItemStateDisabled, 0u);
    EXPECT_EQ(view.IsOperationAvailable(kListOpAdd), !c.disabled);
    list->SetSink(nullptr, false);
    dialog->Destroy();
  }
}

}  // namespace
}  // namespace product::ui::test
