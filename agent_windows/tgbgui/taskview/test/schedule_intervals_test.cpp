// The week-schedule dialog of web control: selecting, creating, changing and deleting the stored
// schedules the rules refer to.
#include <taskview/schedule_intervals.h>

#include <ornwick/test_api.h>
#include <product/common/gui_records.h>
#include <tgbgui/node_value.h>

#include "remote_agent_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the week-schedule view's script operators and checks what they leave in the settings, in
// the rules that refer to schedules and in the view's own current schedule. A test fills the
// settings, selects a schedule and has an operator created by name over up to two answer nodes,
// which stand for the dialog and the confirmation. A node gives a fixed answer and may alter the
// object it runs over, which imitates typing. The fixture owns the settings and lends the view a
// raw pointer, so they must outlive it. The constant is the result expected from a declined
// operator.
constexpr tERROR kRefused = static_cast<tERROR>(0x8000004Bu);

// A dialog or confirmation expression: sees the object it runs over, answers the given value.
class AnswerNode : public cNode {
 public:
  AnswerNode(cNodeValue answer, std::function<void(cSerializable*)> onRun = {})
      : answer_(std::move(answer)), onRun_(std::move(onRun)) {}
  // A call with execute false succeeds without counting a run, calling back or touching the
  // result, so the counter holds real executions alone. The callback gets null when there is no
  // context and has to cope with that.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    if (!execute) return true;
    ++*runs_;
    if (onRun_) onRun_(context != nullptr ? context->data : nullptr);
    result = answer_;
    return true;
  }
  // The node is handed over to the operator, so the test reads the count from an int of its own,
  // which must live until the run is over.
  void CountRunsIn(int* runs) noexcept { runs_ = runs; }

 private:
  cNodeValue answer_;
  std::function<void(cSerializable*)> onRun_;
  int ownRuns_ = 0;
  // Points at the node's own counter until a test supplies one, so Exec can increment without a
  // null check.
  int* runs_ = &ownRuns_;
};

class ScheduleIntervalsTest : public tgbgui::test::RemoteAgentFixture {
 protected:
  // The base set-up comes first because the view is constructed over its gui_.
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    settings_ = std::make_unique<cQlWebCtrlSettings>();
    view_ = std::make_unique<CScheduleIntervals>(0, gui_);
    view_->SetSettings(settings_.get());
  }
  // Set-up in reverse: the view holds the raw settings pointer, so it goes before the settings,
  // and both go before the base fixture ends.
  void TearDown() override {
    view_.reset();
    settings_.reset();
    RemoteAgentFixture::TearDown();
  }

  void AddSchedule(tDWORD number, const char16_t* name) {
    cQlWebControlSchedule* const schedule = settings_->Schedules.Add();
    schedule->Number = number;
    schedule->Name = cWString(name);
    // Derives the first mask byte from the number so that a test can tell whose grid was loaded:
    // schedule 7 gets the byte 7.
    schedule->Mask[0] = static_cast<std::uint8_t>(number);
  }
  // Rule9 is the rule's reference to a schedule by number; RuleSchedules reads the same field
  // back.
  void AddRule(tDWORD schedule) { settings_->Rules.Add()->Rule9 = schedule; }
  // Keeps the stored order, so comparisons also catch a schedule put in the wrong place.
  std::vector<tDWORD> Numbers() const {
    std::vector<tDWORD> numbers;
    for (const cQlWebControlSchedule& schedule : settings_->Schedules) numbers.push_back(schedule.Number);
    return numbers;
  }
  std::vector<tDWORD> RuleSchedules() const {
    std::vector<tDWORD> numbers;
    for (const cQlWebCtrlRule& rule : settings_->Rules) numbers.push_back(rule.Rule9);
    return numbers;
  }
  // The operator run once over the nodes (handed over to it): its result value.
  std::int64_t Run(const char* name, cNode* first = nullptr, cNode* second = nullptr) {
    // Both slots are passed in every case; a missing operand is a null entry, not a shorter array.
    cNode* args[2] = {first, second};
    cNode* const node = view_->CreateOperator(name, args, nullptr);
    EXPECT_NE(node, nullptr) << name;
    // An ASSERT cannot leave a function that returns a value, so the failure is recorded above and
    // -1, which is neither success nor kRefused, goes back to the caller.
    if (node == nullptr) return -1;
    cNodeContext context;
    context.rootItem = gui_;
    cNodeValue result;
    node->Exec(result, &context, true);
    node->Destroy();
    return result.ToInt64();
  }
  static AnswerNode* Yes(int* runs = nullptr, std::function<void(cSerializable*)> onRun = {}) {
    auto* const node = new AnswerNode(cNodeValue(1u), std::move(onRun));
    if (runs != nullptr) node->CountRunsIn(runs);
    return node;
  }

  std::unique_ptr<cQlWebCtrlSettings> settings_;
  std::unique_ptr<CScheduleIntervals> view_;
};

TEST_F(ScheduleIntervalsTest, ANewScheduleNumberIsOneMoreThanTheLargest) {
  EXPECT_EQ(product::NewWebControlScheduleNumber(settings_->Schedules), 1u);
  // The largest number stands in the middle, so a result taken from the last entry (3) or from the
  // count (4) would fail; 5 + 1 gives 6.
  for (const tDWORD number : {1u, 5u, 2u}) AddSchedule(number, u"");
  EXPECT_EQ(product::NewWebControlScheduleNumber(settings_->Schedules), 6u);
}

TEST_F(ScheduleIntervalsTest, CreateStoresTheGridUnderTheEnteredNameAndTheNextNumber) {
  AddSchedule(1, u"one");
  AddSchedule(5, u"five");
  AddSchedule(2, u"two");
  // Marks one byte of the view's grid, as an edit on screen would, to prove that this grid is what
  // gets stored.
  view_->CurrentSchedule().Mask[3] = 0x5A;
  EXPECT_EQ(Run("create_schedule", Yes(nullptr, [](cSerializable* object) {
              static_cast<cQlWebControlSchedule*>(object)->Name = cWString(u"evenings");
            })),
            0);
  EXPECT_EQ(Numbers(), (std::vector<tDWORD>{1, 5, 2, 6}));
  // Index 3 is the appended entry; the three earlier schedules keep their places.
  const cQlWebControlSchedule& stored = settings_->Schedules[3];
  EXPECT_EQ(stored.Name.ToStdString(), u"evenings");
  EXPECT_EQ(stored.Mask[3], 0x5A);
  // The created schedule becomes the selected one, which is also why CanChange turns to 1.
  EXPECT_EQ(view_->CurrentSchedule().Number, 6u);
  EXPECT_EQ(view_->CanChange(), 1u);

  // A cancelled dialog stores nothing.
  EXPECT_EQ(Run("create_schedule", new AnswerNode(cNodeValue(0u))), kRefused);
  EXPECT_EQ(Numbers(), (std::vector<tDWORD>{1, 5, 2, 6}));
}

TEST_F(ScheduleIntervalsTest, DeletingASharedScheduleAsksOnceAndFreesItsRules) {
  AddSchedule(1, u"one");
  AddSchedule(2, u"two");
  // Three of the four rules refer to schedule 2; the rule on schedule 1 shows that others are left
  // alone.
  for (const tDWORD schedule : {2u, 1u, 2u, 2u}) AddRule(schedule);
  ASSERT_EQ(view_->SelectSchedule(2, false), 0);
  int asked = 0;
  tDWORD count = 0;
  EXPECT_EQ(Run("delete_schedule", Yes(&asked, [&](cSerializable* object) {
              // The confirmation runs over a progress record whose Progress carries the number of
              // affected rules. A null object yields 0, so the check below fails instead of the
              // test crashing.
              count = object != nullptr ? static_cast<cProgressInfo*>(object)->Progress : 0;
            })),
            0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Numbers(), std::vector<tDWORD>{1});
  // Freed rules stay in the list with schedule number 0; from 2, 1, 2, 2 comes 0, 1, 0, 0.
  EXPECT_EQ(RuleSchedules(), (std::vector<tDWORD>{0, 1, 0, 0}));
  EXPECT_EQ(view_->CurrentSchedule().Number, 0u);
  EXPECT_EQ(view_->CanChange(), 0u);
}

TEST_F(ScheduleIntervalsTest, EditingAScheduleOfOneRuleAsksNothing) {
  AddSchedule(3, u"three");
  // A single rule means the schedule is not shared, so the confirmation passed as second operand
  // must stay unused.
  AddRule(3);
  ASSERT_EQ(view_->SelectSchedule(3, false), 0);
  int asked = 0;
  auto* const confirmation = Yes(&asked);
  EXPECT_EQ(Run("edit_schedule", Yes(nullptr, [](cSerializable* object) {
              static_cast<cQlWebControlSchedule*>(object)->Name = cWString(u"renamed");
            }),
                confirmation),
            0);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(settings_->Schedules[0].Name.ToStdString(), u"renamed");
  // The rename has to reach both the stored schedule and the view's current one.
  EXPECT_EQ(view_->CurrentSchedule().Name.ToStdString(), u"renamed");
}

TEST_F(ScheduleIntervalsTest, RefusalsChangeNothing) {
  AddSchedule(2, u"two");
  // Two rules make schedule 2 shared, which brings the confirmation into play for the edit rows.
  AddRule(2);
  AddRule(2);
  struct Case {
    const char* what;
    tDWORD selected;
    const char* name;
    // Factories instead of nodes, because a node is handed over to the operator and a fresh one is
    // needed for the run.
    std::function<cNode*()> first;
    std::function<cNode*()> second;
  };
  const auto no = [] { return new AnswerNode(cNodeValue(0u)); };
  const auto yes = [] { return Yes(); };
  const auto none = []() -> cNode* { return nullptr; };
  const Case cases[] = {
      {"delete without a selection", 0, "delete_schedule", yes, none},
      {"delete without a confirmation", 2, "delete_schedule", none, none},
      {"delete not confirmed", 2, "delete_schedule", no, none},
      {"edit not confirmed", 2, "edit_schedule", yes, no},
      {"edit cancelled", 2, "edit_schedule", no, yes},
      {"edit without a selection", 0, "edit_schedule", yes, yes},
  };
  for (const Case& c : cases) {
    // Selecting 0 clears the selection and succeeds, so the rows without a selection pass this
    // check too.
    ASSERT_EQ(view_->SelectSchedule(c.selected, false), 0);
    EXPECT_EQ(Run(c.name, c.first(), c.second()), kRefused) << c.what;
    EXPECT_EQ(Numbers(), std::vector<tDWORD>{2}) << c.what;
    EXPECT_EQ(settings_->Schedules[0].Name.ToStdString(), u"two") << c.what;
    EXPECT_EQ(RuleSchedules(), (std::vector<tDWORD>{2, 2})) << c.what;
  }
  // Without settings there is nowhere to store, so even an accepted dialog is refused.
  view_->SetSettings(nullptr);
  EXPECT_EQ(Run("create_schedule", Yes()), kRefused);
}

TEST_F(ScheduleIntervalsTest, ChangeScheduleIdSelectsByNumberOrText) {
  AddSchedule(7, u"seven");
  // The id arrives as text here and has to be converted to the number 7 before the lookup.
  EXPECT_EQ(Run("change_schedule_id", new tgbgui::test::TestNode(cNodeValue("7"))), 0);
  EXPECT_EQ(view_->CurrentSchedule().Number, 7u);
  EXPECT_EQ(view_->CurrentSchedule().Name.ToStdString(), u"seven");
  EXPECT_EQ(view_->CurrentSchedule().Mask[0], 7u);
  EXPECT_EQ(view_->CanChange(), 1u);
  // A missing id changes nothing.
  EXPECT_EQ(Run("change_schedule_id", new tgbgui::test::TestNode(cNodeValue(9u))), 0);
  EXPECT_EQ(view_->CurrentSchedule().Number, 7u);
  // 0 is not treated as a missing id like 9 above: it clears the selection.
  EXPECT_EQ(Run("change_schedule_id", new tgbgui::test::TestNode(cNodeValue(0u))), 0);
  EXPECT_EQ(view_->CurrentSchedule().Number, 0u);
  EXPECT_EQ(view_->CanChange(), 0u);
}

TEST_F(ScheduleIntervalsTest, ChangeScheduleComparesWithTheEveryHourSchedule) {
  EXPECT_EQ(Run("change_schedule"), 0);
  // An untouched grid equals the every-hour schedule, so it does not count as changed, although
  // NeedSave already answers 1.
  EXPECT_EQ(view_->Changed(), 0u);
  EXPECT_EQ(view_->NeedSave(), 1u);
  view_->CurrentSchedule().Mask[0] = 0;
  EXPECT_EQ(Run("change_schedule"), 0);
  EXPECT_EQ(view_->Changed(), 1u);
  // Editing the grid does not make CanChange true while no stored schedule is selected.
  EXPECT_EQ(view_->CanChange(), 0u);
}

TEST_F(ScheduleIntervalsTest, ScheduleIdPropertyIsReadOnCreate) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "Schedules", "dialog d\n"));
  AddSchedule(4, u"four");
  struct Case {
    cNodeValue property;
    tDWORD selected;
  };
  // The number is accepted as text or as an integer; text that is no number, such as "four",
  // selects nothing.
  const Case cases[] = {{cNodeValue("4"), 4}, {cNodeValue(4u), 4}, {cNodeValue("four"), 0}};
  for (const Case& c : cases) {
    auto view = std::make_unique<CScheduleIntervals>(0, gui_);
    CItemBase* const item = ornwick::test::Build(gui_, "Schedules");
    ASSERT_NE(item, nullptr);
    ornwick::test::SetPropertyValue(item, "ScheduleId", c.property);
    // Binds the settings as unnamed data, since this view gets no SetSettings call and has to find
    // them through the gui.
    gui_->BindNamedData(nullptr, settings_.get());
    item->SetSink(view.get(), false);
    view->OnCreate();
    view->OnInit();
    EXPECT_EQ(view->RequestedId(), c.selected);
    EXPECT_EQ(view->CurrentSchedule().Number, c.selected);
    // The view is still alive when the item is destroyed, so it is detached first, and the binding
    // is dropped before the next case sets its own.
    item->SetSink(nullptr, false);
    gui_->BindNamedData(nullptr, nullptr);
    item->Destroy();
  }
}

}  // namespace
