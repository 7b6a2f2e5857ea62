/*
 * Checks the time interval list of device control and the dialog that writes intervals back into
 * the settings. The list view works on an interval vector owned by the caller and keeps one
 * display row per interval. Allowed-operation records are spread over those rows by interval
 * number when a value is set, and gathered from them again when it is read. The view has to be
 * attached, typed and initialised, in that order here, before rows are used. The dialog tests work
 * on a copy of the settings' intervals, which reaches the settings when the dialog is written
 * back.
 */
#include <ui_common/dc_time_intervals.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <tgbgui/node_value.h>

#include "gui_root_fixture.h"
#include "list_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using Intervals = CDcTimeIntervals::Intervals;
using Operations = CDcTimeIntervals::AllowedOperations;

// A failed ASSERT leaves just this helper, not the test that called it, so the test goes on and
// its later expectations report the missing interval.
void AddInterval(Intervals& intervals, tDWORD id, const char* name) {
  cDcTimeInterval* const added = intervals.Add();
  ASSERT_NE(added, nullptr);
  added->Number = id;
  added->Name = name;
}

// Numbers come out in storage order, so comparing the result with a literal vector checks order as
// well as content.
std::vector<tDWORD> Ids(const Intervals& intervals) {
  std::vector<tDWORD> ids;
  for (const cDcTimeInterval& interval : intervals) ids.push_back(interval.Number);
  return ids;
}

// The default of 1 for the active field sets a record apart from a reset row, which shows 0 with
// the same 15 for the operations.
void AddOperations(Operations& records, tDWORD id, tDWORD operations = 15, tDWORD active = 1) {
  cDcAllowedOperations* const record = records.Add();
  ASSERT_NE(record, nullptr);
  record->IntervalNumber = id;
  record->Operations = operations;
  record->Active = active;
}

// The view holds a pointer to intervals_, so intervals_ is declared before it and outlives it.
// Tests fill intervals_ first and then call MakeView.
class DcTimeIntervalsTest : public test::CatalogueGuiFixture {
 protected:
  void SetUp() override {
    CatalogueGuiFixture::SetUp();
    // The list has to stay the first child, because it is fetched below as child 0.
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s",
                                          "dialog d\n  list vector.DcTimeIntervalsSecond\n  button Add\n  button Edit\n"
                                          "  button Delete\n"));
    dialog_ = ornwick::test::Build(gui_, "s");
    ASSERT_NE(dialog_, nullptr);
    list_ = dynamic_cast<CListItem*>(dialog_->GetChild(0));
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, hence the null check. The order matters: the list
    // lets go of the view, the view is destroyed, and then the vector it points to is emptied. The
    // vector is cleared by hand because fixture members outlive the base TearDown.
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    view_.reset();
    intervals_.Clear();
    CatalogueGuiFixture::TearDown();
  }

  // The list over the intervals, typed, with one row per interval.
  void MakeView() {
    // The view gets the address of intervals_, so whatever it adds, edits or deletes can be read
    // straight from the fixture's vector.
    view_ = std::make_unique<CDcTimeIntervals>(&intervals_);
    // False leaves ownership with view_; with true the list would free the sink as well.
    list_->SetSink(view_.get(), false);
    ASSERT_TRUE(view_->OnSetType(cDcAllowedOperations::kSerId));
    view_->OnInit();
    ASSERT_EQ(view_->GetItemCount(), intervals_.Count());
  }
  // This index starts at 0, while the numbers in CListRow and SelectListRows start at 1: Row(1) is
  // the list row with number 2.
  const cDcTimeIntervalForUI& Row(tDWORD index) const { return view_->GetRows()[index]; }
  CItemBase* Button(CListViewSink::Button button) const { return view_->ButtonItem(button); }

  CItemBase* dialog_ = nullptr;
  CListItem* list_ = nullptr;
  Intervals intervals_;
  std::unique_ptr<CDcTimeIntervals> view_;
};

// The next number is one above the highest in use and at least 2, which keeps 0 and 1 free for the
// reserved intervals.
TEST_F(DcTimeIntervalsTest, NewIntervalsNeverTakeTheTwoReservedIds) {
  struct Case {
    std::vector<tDWORD> ids;
    tDWORD expected;
  };
  // With {0} the highest plus one would be 1, so the lower bound lifts it to 2. With {9, 3} the
  // answer is 10, which shows that the highest number counts and not the last one.
  const Case cases[] = {{{}, 2}, {{0}, 2}, {{0, 1}, 2}, {{0, 7}, 8}, {{9, 3}, 10}};
  for (const Case& c : cases) {
    Intervals intervals;
    for (const tDWORD id : c.ids) AddInterval(intervals, id, "i");
    EXPECT_EQ(CDcTimeIntervals::NextIntervalId(intervals), c.expected) << ::testing::PrintToString(c.ids);
  }
}

TEST_F(DcTimeIntervalsTest, AddingThroughTheDialogAppendsANumberedIntervalAndItsRow) {
  MakeView();
  // The script stands in for the dialog that the Add button opens. It receives the row being
  // edited, and its return value is the dialog's answer: true for OK, false for cancel.
  ornwick::test::SetItemScript(Button(CListViewSink::kAdd), 10, [](void* data) {
    auto* row = static_cast<cDcTimeIntervalForUI*>(data);
    // The dialog starts over a fresh row.
    EXPECT_EQ(row->Active, 0u);
    EXPECT_EQ(row->Operations, 15u);
    row->Name = "Nights";
    row->Schedule.Mode = 3;
    return true;
  });
  ASSERT_EQ(view_->AddItem(nullptr, nullptr), quindle::kOk);
  // The vector was empty, so the first interval gets number 2. The name and schedule set on the
  // row must arrive in the interval too, not just in the display row.
  ASSERT_EQ(Ids(intervals_), std::vector<tDWORD>{2});
  EXPECT_EQ(intervals_[0].Name.ToStdString(), u"Nights");
  EXPECT_EQ(intervals_[0].Schedule.Mode, 3u);
  ASSERT_EQ(view_->GetItemCount(), 1u);
  EXPECT_EQ(Row(0).Number, 2u);
  EXPECT_EQ(Row(0).Name.ToStdString(), u"Nights");

  // A cancelled dialog adds nothing.
  ornwick::test::SetItemScript(Button(CListViewSink::kAdd), 10, [](void*) { return false; });
  EXPECT_NE(view_->AddItem(nullptr, nullptr), quindle::kOk);
  EXPECT_EQ(Ids(intervals_), std::vector<tDWORD>{2});
}

// Records are matched to rows by interval number and not by position. The input order 9, 5, 0 is
// therefore deliberately different from the row order 0, 4, 5.
TEST_F(DcTimeIntervalsTest, RowsShowTheRecordsOfTheirIntervalsAndWriteThemBackInRowOrder) {
  AddInterval(intervals_, 0, "Always");
  AddInterval(intervals_, 4, "Weekdays");
  AddInterval(intervals_, 5, "Nights");
  MakeView();
  Operations records;
  AddOperations(records, 9, 1, 1);  // no row: ignored
  AddOperations(records, 5, 3, 1);
  AddOperations(records, 0, 7, 1);
  cNodeValue value;
  // The value refers to the records vector and does not own it. The same value is used for reading
  // further down, so the view writes its result into this very vector.
  value.SetDataRef(cNodeDataRef{&records, cDcAllowedOperations::kSerId, 0x20});
  // Setting a value counts as one change, however many records or rows it touches.
  const std::uint64_t counter = view_->ChangeCounter();
  ASSERT_TRUE(view_->OnSetValue(value));
  EXPECT_EQ(view_->ChangeCounter(), counter + 1);
  struct Expected {
    tDWORD active;
    tDWORD operations;
  };
  // Row 0 takes 7 from the record for interval 0 and row 2 takes 3 from the one for interval 5.
  // Interval 4 has no record, so row 1 stays inactive with the default 15.
  const Expected expected[] = {{1, 7}, {0, 15}, {1, 3}};
  for (tDWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(Row(i).Active, expected[i].active) << i;
    EXPECT_EQ(Row(i).Operations, expected[i].operations) << i;
  }

  // A second value resets every row first.
  Operations second;
  // This value names interval 4 alone, so the 7 that row 0 took from the first value must give way
  // to the default 15.
  AddOperations(second, 4, 2, 1);
  cNodeValue secondValue;
  secondValue.SetDataRef(cNodeDataRef{&second, cDcAllowedOperations::kSerId, 0x20});
  ASSERT_TRUE(view_->OnSetValue(secondValue));
  EXPECT_EQ(Row(0).Active, 0u);
  EXPECT_EQ(Row(0).Operations, 15u);
  EXPECT_EQ(Row(1).Operations, 2u);

  // Reading replaces the old content of records, which also had three entries, so the numbers and
  // not the count prove it: 9 is gone. Inactive rows are written as well, giving one record per
  // row.
  ASSERT_TRUE(view_->OnGetValue(value));
  ASSERT_EQ(records.Count(), 3u);
  const tDWORD ids[] = {0, 4, 5};
  for (tDWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].IntervalNumber, ids[i]);
    EXPECT_EQ(records[i].Operations, Row(i).Operations);
    EXPECT_EQ(records[i].Active, Row(i).Active);
  }
}

TEST_F(DcTimeIntervalsTest, OnlyAllowedOperationListsBind) {
  // The view is set up by hand, since MakeView already asserts that the type is accepted.
  view_ = std::make_unique<CDcTimeIntervals>(&intervals_);
  list_->SetSink(view_.get(), false);
  EXPECT_FALSE(view_->OnSetType(cDcTimeInterval::kSerId));
  EXPECT_TRUE(view_->OnSetType(cDcAllowedOperations::kSerId));
  // The accepted type is that of the records, but the list is bound to the view's own row type,
  // which joins interval and record.
  EXPECT_EQ(view_->Binding().typeId, cDcTimeIntervalForUI::kSerId);
}

TEST_F(DcTimeIntervalsTest, TheFirstIntervalCannotBeDeletedTheOthersGoWithTheirRows) {
  AddInterval(intervals_, 0, "Always");
  AddInterval(intervals_, 1, "Work");
  AddInterval(intervals_, 6, "Nights");
  MakeView();
  EXPECT_FALSE(view_->CanOperateItem(CListRow{list_->GetRootRowNode(), 1}, kListOpDelete));
  EXPECT_TRUE(view_->CanOperateItem(CListRow{list_->GetRootRowNode(), 1}, kListOpEdit));
  EXPECT_TRUE(view_->CanOperateItem(CListRow{list_->GetRootRowNode(), 2}, kListOpDelete));
  // The selection includes the protected first row. DeleteItems skips it and still deletes the
  // second, so interval 1 goes and 0 and 6 stay. Number 1 is kept from new intervals but can be
  // deleted.
  ornwick::test::SelectListRows(list_, {1, 2});
  view_->DeleteItems();
  EXPECT_EQ(Ids(intervals_), (std::vector<tDWORD>{0, 6}));
  ASSERT_EQ(view_->GetItemCount(), 2u);
  EXPECT_EQ(Row(0).Number, 0u);
  EXPECT_EQ(Row(1).Number, 6u);
}

TEST_F(DcTimeIntervalsTest, EditingChangesTheSelectedIntervalAndCopyingAddsANewOne) {
  AddInterval(intervals_, 0, "Always");
  AddInterval(intervals_, 3, "Work");
  MakeView();
  std::u16string seenName;
  // One script serves both the edit and the copy below. It notes the name the dialog opened with
  // and then overwrites it, so seenName tells the two cases apart.
  ornwick::test::SetItemScript(Button(CListViewSink::kEdit), 10, [&seenName](void* data) {
    auto* row = static_cast<cDcTimeIntervalForUI*>(data);
    seenName = row->Name.ToStdString();
    row->Name = "Late work";
    return true;
  });
  // Row number 2 is intervals_[1], the interval with number 3.
  ornwick::test::SelectListRows(list_, {2});
  ASSERT_EQ(view_->EditItem(Button(CListViewSink::kEdit), nullptr), quindle::kOk);
  EXPECT_EQ(seenName, u"Work");
  EXPECT_EQ(Ids(intervals_), (std::vector<tDWORD>{0, 3}));
  EXPECT_EQ(intervals_[1].Name.ToStdString(), u"Late work");
  EXPECT_EQ(Row(1).Name.ToStdString(), u"Late work");

  // The copy's dialog starts without a name; the copied interval stays.
  ornwick::test::SelectListRows(list_, {2});
  cNode* args[2] = {};
  // Copying opens its dialog through the Edit button, so the script above runs again. The operator
  // gives back an empty value.
  const cNodeValue result = test::RunViewOperator(*view_, gui_, Button(CListViewSink::kEdit), "copy", args);
  EXPECT_EQ(result.GetKind(), cNodeValue().GetKind());
  EXPECT_EQ(seenName, u"");
  // The highest number is 3, so the copy gets 4 and goes to the end.
  EXPECT_EQ(Ids(intervals_), (std::vector<tDWORD>{0, 3, 4}));
  EXPECT_EQ(intervals_[1].Name.ToStdString(), u"Late work");
  // This name comes from the script, which types the same text each time, and not from the copied
  // interval.
  EXPECT_EQ(intervals_[2].Name.ToStdString(), u"Late work");
  ASSERT_EQ(view_->GetItemCount(), 3u);
  EXPECT_EQ(Row(2).Number, 4u);
}

TEST_F(DcTimeIntervalsTest, TheDefaultRuleNameIsItsOnlyVariable) {
  MakeView();
  auto* binding = static_cast<CItemBinding*>(view_->GetBinding("defaultRuleName", 0, 0));
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->typeId, 0x38u);
  // The binding points at the view's own string, so a bound control works on that field directly.
  // The lookup is case-sensitive and answers null for an unknown or null name.
  EXPECT_EQ(binding->address, &view_->DefaultRuleName());
  EXPECT_EQ(view_->GetBinding("DefaultRuleName", 0, 0), nullptr);
  EXPECT_EQ(view_->GetBinding(nullptr, 0, 0), nullptr);
}

// ---- The dialog's OK ----

class DeviceTypeWriteBackTest : public test::CatalogueGuiFixture {
 protected:
  void SetUp() override {
    CatalogueGuiFixture::SetUp();
    // The outer dialog carries the bound settings and access rule. The inner one is the item that
    // the dialog under test is attached to, and it finds the data through its parent.
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  dialog inner\n"));
    dialog_ = dynamic_cast<CDialogItem*>(ornwick::test::Build(gui_, "s"));
    ASSERT_NE(dialog_, nullptr);
  }
  CDialogItem* dialog_ = nullptr;
};

TEST_F(DeviceTypeWriteBackTest, DeletedIntervalsLeaveOnlyTheRulesWhoseFirstFieldIsSet) {
  {
    cDeviceControlSettings settings;
    // The settings hold intervals 0, 2 and 3. Two rules follow that differ just in Access1, each
    // with records for 0, 2, 3 and 2 again, so a repeated number is covered.
    for (const tDWORD id : {0u, 2u, 3u}) AddInterval(settings.TimeIntervals, id, "i");
    const tDWORD firstFields[] = {1, 0};
    for (const tDWORD first : firstFields) {
      cDcAccessRule* rule = settings.AccessRules.Add();
      ASSERT_NE(rule, nullptr);
      rule->Access1 = first;
      cDcRuleAttributes* entry = rule->Attributes.Add();
      ASSERT_NE(entry, nullptr);
      for (const tDWORD id : {0u, 2u, 3u, 2u}) AddOperations(entry->AllowedOperations, id);
    }
    cDcAccessRule deviceType;
    deviceType.Access1 = 1;
    dialog_->BindData(&settings, 0, 0);
    dialog_->BindNamedData("deviceType", &deviceType);
    CItemBase* const inner = dialog_->GetChild(0);
    CSettingsDcDeviceTypeDlg dialog(nullptr, inner);
    inner->SetSink(&dialog, false);
    // The dialog takes its copy of the intervals here, so the settings have to be bound before
    // this call.
    dialog.OnInitProps(inner->GetProps());
    ASSERT_EQ(dialog.TimeIntervals().Count(), 3u);
    // The copy loses interval 2 and gains 5.
    dialog.TimeIntervals().Remove(1);
    AddInterval(dialog.TimeIntervals(), 5, "new");

    ASSERT_EQ(WriteBackDeviceTypeIntervals(dialog), quindle::kOk);
    EXPECT_EQ(Ids(settings.TimeIntervals), (std::vector<tDWORD>{0, 3, 5}));
    // Interval 2 was deleted. The rule with Access1 set to 1 loses its first record for 2 and
    // keeps the repeated one, giving 0, 3, 2. The rule with Access1 set to 0 keeps all four. The
    // new interval 5 gets no record in either.
    const std::vector<tDWORD> expected[] = {{0, 3, 2}, {0, 2, 3, 2}};
    for (tDWORD r = 0; r < 2; ++r) {
      std::vector<tDWORD> ids;
      for (const cDcAllowedOperations& record : settings.AccessRules[r].Attributes[0].AllowedOperations) {
        ids.push_back(record.IntervalNumber);
      }
      EXPECT_EQ(ids, expected[r]) << "rule " << r;
    }
    // The items outlive this block, while the dialog, the settings and the rule are locals. They
    // are unhooked first so that no item keeps a pointer to a destroyed object.
    inner->SetSink(nullptr, false);
    dialog_->BindData(nullptr, 0, 0);
    dialog_->BindNamedData("deviceType", nullptr);
  }
  // Without settings nothing is written.
  CSettingsDcDeviceTypeDlg alone(nullptr, nullptr);
  EXPECT_EQ(WriteBackDeviceTypeIntervals(alone), static_cast<tERROR>(0x8000004Bu));
  // Without the access rule an OK only answers yes.
  EXPECT_TRUE(alone.OnOk());
  EXPECT_EQ(alone.State(), 0u);
}

TEST_F(DeviceTypeWriteBackTest, TheInstalledPartsMakeTheListAndWriteBackOnOk) {
  // The list creator and the write-back are static hooks shared by all dialogs, so the end of the
  // test sets them back to null.
  InstallDeviceTypeDialogParts();
  {
    cDeviceControlSettings settings;
    AddInterval(settings.TimeIntervals, 0, "Always");
    AddInterval(settings.TimeIntervals, 4, "Work");
    cDcAccessRule deviceType;
    dialog_->BindData(&settings, 0, 0);
    dialog_->BindNamedData("deviceType", &deviceType);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "t", "dialog e\n  list vector.DcTimeIntervalsSecond\n"));
    // Built under dialog_, so the settings and the rule bound there can be found from the new
    // items.
    CItemBase* const inner = ornwick::test::Build(gui_, "t", dialog_);
    ASSERT_NE(inner, nullptr);
    CSettingsDcDeviceTypeDlg dialog(nullptr, inner);
    inner->SetSink(&dialog, false);
    dialog.OnInitProps(inner->GetProps());
    CItemBase* const list = inner->GetChild(0);
    // The installed creator attaches the interval list here. The test then finds the view through
    // the item's sink pointer.
    dialog.CreateSink(list, nullptr);
    auto* const view = dynamic_cast<CDcTimeIntervals*>(list->m_pSink);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->OnSetType(cDcAllowedOperations::kSerId));
    view->OnInit();
    EXPECT_EQ(view->GetItemCount(), 2u);
    // Just the dialog's copy loses interval 4 here. The settings follow when OnOk runs the
    // installed write-back, and the state then goes from 0 to 2.
    dialog.TimeIntervals().Remove(1);
    EXPECT_EQ(dialog.State(), 0u);
    EXPECT_TRUE(dialog.OnOk());
    EXPECT_EQ(dialog.State(), 2u);
    EXPECT_EQ(Ids(settings.TimeIntervals), std::vector<tDWORD>{0});
    inner->SetSink(nullptr, false);
    inner->Destroy();
    dialog_->BindData(nullptr, 0, 0);
    dialog_->BindNamedData("deviceType", nullptr);
  }
  CSettingsDcDeviceTypeDlg::SetIntervalsListCreator(nullptr);
  CSettingsDcDeviceTypeDlg::SetOkWriteBack(nullptr);
}

}  // namespace
}  // namespace product::ui
