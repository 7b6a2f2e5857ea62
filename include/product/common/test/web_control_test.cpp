// Web control: defaults, the typed assignments that copy a part, a settings copy whose rule list
// cannot grow, and the records through the root.
#include <product/common/web_control.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using WebControlTest = SettingsRowsTest;

// AddCopy stores its own copy, so the temporary string built for each address may end with its
// statement.
cQlWebCtrlUrlCategory Category(const char16_t* name, std::initializer_list<const char16_t*> addresses) {
  cQlWebCtrlUrlCategory category;
  category.Name = name;
  for (const char16_t* address : addresses) category.Addresses.AddCopy(cWString(address));
  return category;
}

// Sets Rule3 to 3 and RuleValue to 0, where a new rule has 0 and 1, and fills two of the lists. A
// copy that skipped one of these fields would then differ from its source.
cQlWebCtrlRule Rule(const char16_t* name) {
  cQlWebCtrlRule rule;
  rule.Name = name;
  rule.Rule3 = 3;
  rule.Rule4.AddCopy(cWString(u"*.example.com"));
  rule.Rule7.AddCopy(7u);
  rule.RuleValue = 0;
  return rule;
}

// Goes through the five texts by index, in field order, so a failure prints the position of the
// text that differs.
void ExpectFiveTexts(const cQlWebCtrlSettings& s, std::array<const char16_t*, 5> texts) {
  const cWString* held[] = {&s.Settings5, &s.Settings6, &s.Settings7, &s.Settings8, &s.Settings9};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(held[i]->ToStdString(), texts[i]) << i;
}

// Shared by settings built on their own and by those embedded in a test input, which must start
// out the same.
void ExpectDefaultSettings(const cQlWebCtrlSettings& s) {
  EXPECT_EQ(s.TaskFlags, 1u);
  EXPECT_TRUE(s.TaskBLSettings.IsEmpty());
  EXPECT_TRUE(s.Categories.IsEmpty());
  EXPECT_TRUE(s.Schedules.IsEmpty());
  EXPECT_TRUE(s.Rules.IsEmpty());
  EXPECT_EQ(s.DefaultRuleValue, 1u);
  ExpectFiveTexts(s, {u"", u"", u"", u"", u""});
}

TEST_F(WebControlTest, Defaults) {
  const cQlWebCtrlRule rule;
  EXPECT_TRUE(rule.Name.IsEmpty());
  EXPECT_EQ(rule.Rule2, 1u);
  // The OR is zero exactly when all four numbers are zero, so one check covers them.
  EXPECT_EQ(rule.Rule3 | rule.Rule6 | rule.Rule9 | rule.Rule11, 0u);
  for (const auto* texts : {&rule.Rule4, &rule.Rule5, &rule.Rule10}) EXPECT_TRUE(texts->IsEmpty());
  EXPECT_TRUE(rule.Rule7.IsEmpty());
  EXPECT_TRUE(rule.Rule8.IsEmpty());
  EXPECT_EQ(rule.RuleValue, 1u);

  ExpectDefaultSettings(cQlWebCtrlSettings());

  const cWebControlTestAccessInput input;
  EXPECT_EQ((std::array<tDWORD, 4>{input.Request2, input.Request6, input.Request7, input.Request8}),
            (std::array<tDWORD, 4>{1, 1, 0, 0}));
  EXPECT_TRUE(input.Request1.IsEmpty() && input.Request5.IsEmpty());
  // The embedded settings object carries its own reference count, which starts at 1 like that of
  // an object built alone.
  EXPECT_EQ(input.Settings.references, 1u);
  ExpectDefaultSettings(input.Settings);

  const cQlWebControlSchedule schedule;
  EXPECT_EQ(schedule.Number, 0u);
  EXPECT_TRUE(schedule.Name.IsEmpty());
  WeekHourMask full;
  // A new schedule has every bit of its mask set, so the test below has to clear bits to tell a
  // copied mask from a default one.
  full.fill(0xFF);
  EXPECT_EQ(schedule.Mask, full);

  EXPECT_EQ(cQlWebCtrlUrlCategoryForUI().EditorValue, 0u);
  EXPECT_EQ(cQlWebCtrlUrlAndUrlCategoryForUI().Kind, 0u);
  EXPECT_EQ(cWebControlTestAccessAppliedRule().Applied1, 0u);
}

TEST_F(WebControlTest, ScheduleCopiesNumberNameAndMask) {
  cQlWebControlSchedule schedule;
  schedule.Number = 4;
  schedule.Name = u"Working hours";
  // Byte 0 becomes 0x0F and byte 20 becomes 0 where the default is 0xFF, so both a skipped mask
  // and a partly copied one would show.
  schedule.Mask[0] = 0x0F;
  schedule.Mask[20] = 0;
  const cQlWebControlSchedule copy(schedule);
  EXPECT_EQ(copy.Number, 4u);
  EXPECT_EQ(copy.Name.ToStdString(), u"Working hours");
  EXPECT_EQ(copy.Mask, schedule.Mask);
  cQlWebControlSchedule assigned;
  // Passes true for the strict check, which a source of the same class satisfies.
  EXPECT_EQ(assigned.Assign(&schedule, true, false), kOk);
  EXPECT_EQ(assigned.Mask, schedule.Mask);
  const cQlWebCtrlRule other;
  // A rule is no schedule in either mode, but the code differs: the lenient call answers
  // kErrBadType and the strict one kErrTypeMismatch. Callers that test for one code must know
  // which mode they used.
  EXPECT_EQ(assigned.Assign(&other, false, false), kErrBadType);
  EXPECT_EQ(assigned.Assign(&other, true, false), quindle::kErrTypeMismatch);
}

// Assign copies the part that source and target have in common. The lenient mode takes a source of
// a base class, as with a plain category into an editable one; the strict mode refuses that but
// accepts a derived source into its base.
TEST_F(WebControlTest, TypedAssignments) {
  const cQlWebCtrlUrlCategory plain = Category(u"News", {u"news.example.com", u"*.news.example"});
  cQlWebCtrlUrlCategoryForUI edited;
  edited.Name = u"Shops";
  edited.Addresses.AddCopy(cWString(u"shop.example"));
  edited.EditorValue = 9;
  const cWebControlTestAccessOutput output;
  // Built by a lambda called on the spot, so that task can be const although its flags are set
  // after construction.
  const cTaskSettings task = [] {
    cTaskSettings t;
    t.TaskFlags = 5;
    return t;
  }();
  struct Case {
    const char* what;
    std::function<tERROR()> assign;
    tERROR result;
  };

  cQlWebCtrlUrlCategoryForUI intoEdited;
  // The plain category has no EditorValue, so this 7 must still be there after the assignment.
  intoEdited.EditorValue = 7;
  cQlWebCtrlUrlCategory intoPlain;
  cWebControlTestAccessInput input;
  input.Request1 = u"http://example.com/";
  cQlWebCtrlSettings settings;
  // Rules and Settings5 are not part of cTaskSettings. Filling them first shows whether assigning
  // task settings leaves the rest of the object alone.
  settings.Rules.AddCopy(Rule(u"kept"));
  settings.Settings5 = u"kept";
  // The lambdas capture the targets by reference and run in table order on the same objects. The
  // strict and unrelated cases come after the successful ones, so the checks after the loop also
  // show that a refusal changed nothing.
  const Case cases[] = {
      {"a plain category into an editable one", [&] { return intoEdited.Assign(&plain, false, false); }, kOk},
      {"the same, strict", [&] { return intoEdited.Assign(&plain, true, false); }, quindle::kErrTypeMismatch},
      {"an editable category into a plain one", [&] { return intoPlain.Assign(&edited, true, false); }, kOk},
      {"a test output into a test input", [&] { return input.Assign(&output, false, false); }, kErrBadType},
      {"the same, strict", [&] { return input.Assign(&output, true, false); }, quindle::kErrTypeMismatch},
      {"task settings into web-control settings", [&] { return settings.Assign(&task, false, false); }, kOk},
      {"the same, strict", [&] { return settings.Assign(&task, true, false); }, quindle::kErrTypeMismatch},
      {"a test output into settings", [&] { return settings.Assign(&output, false, false); }, kErrBadType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.assign(), c.result);
  }
  EXPECT_EQ(intoEdited.Name.ToStdString(), u"News");
  ASSERT_EQ(intoEdited.Addresses.Count(), 2u);
  EXPECT_EQ(intoEdited.Addresses[1].ToStdString(), u"*.news.example");
  EXPECT_EQ(intoEdited.EditorValue, 7u);
  EXPECT_EQ(intoPlain.Name.ToStdString(), u"Shops");
  ASSERT_EQ(intoPlain.Addresses.Count(), 1u);
  EXPECT_EQ(input.Request1.ToStdString(), u"http://example.com/");
  // TaskFlags went from its default of 1 to the 5 of the task settings, while the rule and the
  // text below are the ones set before.
  EXPECT_EQ(settings.TaskFlags, 5u);
  ASSERT_EQ(settings.Rules.Count(), 1u);
  EXPECT_EQ(settings.Settings5.ToStdString(), u"kept");
  for (tDWORD id : {cQlWebCtrlSettings::kSerId, 0x200u, 0x600u, 0xFFFFFFFFu}) EXPECT_TRUE(settings.IsBasedOn(id)) << id;
  EXPECT_TRUE(cWebControlTestAccessOutput().IsBasedOn(0xFFFFFFFFu));
  // The relation runs one way: an editable category can stand in for a plain one, not the reverse.
  EXPECT_FALSE(intoPlain.IsBasedOn(cQlWebCtrlUrlCategoryForUI::kSerId));
}

// A test input copies its request and the settings inside it; the embedded object keeps its
// identity.
TEST_F(WebControlTest, TestInputCopiesTheEmbeddedSettings) {
  cWebControlTestAccessInput source;
  source.Request1 = u"http://example.com/";
  source.Request3.AddCopy(3u);
  source.Request8 = 8;
  source.Settings.Categories.AddCopy(Category(u"News", {u"news.example.com"}));
  source.Settings.Rules.AddCopy(Rule(u"block"));
  source.Settings.DefaultRuleValue = 0;
  cWebControlTestAccessInput target;
  // The source's count is 1, so a count copied along with the fields would turn this 3 into 1. The
  // number belongs to the holders of the target and must survive the assignment.
  target.Settings.references = 3;
  target = source;
  EXPECT_EQ(target.Request1.ToStdString(), u"http://example.com/");
  EXPECT_EQ(target.Request8, 8u);
  EXPECT_EQ(target.Settings.references, 3u);
  ASSERT_EQ(target.Settings.Rules.Count(), 1u);
  EXPECT_EQ(target.Settings.Rules[0].Name.ToStdString(), u"block");
  EXPECT_EQ(target.Settings.DefaultRuleValue, 0u);
  // Compares the two objects as a whole, which covers fields not checked above, such as Request3
  // and the categories.
  EXPECT_TRUE(Equal(target, source));
}

// The rule list that the heap cannot grow keeps its rules; the value and texts after it are copied.
TEST_F(WebControlTest, RuleListThatCannotGrowKeepsItsRules) {
  cQlWebCtrlSettings source;
  for (const char16_t* name : {u"one", u"two", u"three"}) source.Rules.AddCopy(Rule(name));
  source.DefaultRuleValue = 0;
  source.Settings5 = u"five";
  source.Settings9 = u"nine";
  cQlWebCtrlSettings target;
  target.Rules.AddCopy(Rule(u"old"));
  // One AddCopy leaves room for two rules, so copying three has to ask the heap for a new block.
  // Without that the armed failure would not reach the rule list.
  ASSERT_LT(target.Rules.Capacity(), 3u);

  QuindleTestHooks()->FailHeapCall(1);
  // The categories and schedules of the source are empty and need no memory, so the first heap
  // call is the one for the rules. CopyFields remembers the error and goes on, which is why it
  // fails here and the later fields are still new.
  EXPECT_EQ(target.CopyFields(source), quindle::kErrOutOfMemory);
  QuindleTestHooks()->FailHeapCall(0);
  ASSERT_EQ(target.Rules.Count(), 1u);
  EXPECT_EQ(target.Rules[0].Name.ToStdString(), u"old");
  EXPECT_EQ(target.DefaultRuleValue, 0u);
  ExpectFiveTexts(target, {u"five", u"", u"", u"", u"nine"});

  // More and fewer schedules: the missing ones built, the surplus ones destroyed.
  cQlWebCtrlSettings more;
  for (tDWORD n : {1u, 2u, 3u}) {
    cQlWebControlSchedule* const schedule = more.Schedules.Add();
    ASSERT_NE(schedule, nullptr);
    schedule->Number = n;
    schedule->Name = u"schedule";
  }
  cQlWebCtrlSettings fewer;
  fewer.Schedules.Add();
  // The target has no schedules yet, so three are built from the source. The next assignment goes
  // from three to one and has to destroy two.
  target = more;
  ASSERT_EQ(target.Schedules.Count(), 3u);
  EXPECT_EQ(target.Schedules[2].Number, 3u);
  target = fewer;
  ASSERT_EQ(target.Schedules.Count(), 1u);
  // The remaining schedule was called "schedule" before. An empty name shows that the element was
  // overwritten, not just left over when the list was cut.
  EXPECT_TRUE(target.Schedules[0].Name.IsEmpty());
}

TEST_F(WebControlTest, ThroughTheRoot) {
  cQlWebCtrlSettings settings;
  settings.Categories.AddCopy(Category(u"News", {u"news.example.com"}));
  // Points into the vector's block and is used again in the list of sources below. It stays valid
  // because nothing more is added to Schedules after this.
  cQlWebControlSchedule* const schedule = settings.Schedules.Add();
  ASSERT_NE(schedule, nullptr);
  schedule->Number = 2;
  schedule->Mask[3] = 0x81;
  settings.Rules.AddCopy(Rule(u"rule"));
  settings.Settings7 = u"seven";
  cQlWebCtrlUrlCategoryForUI edited;
  edited.Name = u"Shops";
  edited.EditorValue = 2;
  cQlWebCtrlUrlAndUrlCategoryForUI entry;
  entry.Kind = 1;
  entry.Name = u"News";
  entry.Addresses.AddCopy(cWString(u"news.example.com"));
  cWebControlTestAccessInput input;
  input.Request5 = u"user";
  // Copies the filled settings into the embedded object, so the input's round trip has to carry
  // nested lists as well.
  input.Settings = settings;
  cWebControlTestAccessOutput output;
  cWebControlTestAccessAppliedRule* const applied = output.AppliedRules.Add();
  ASSERT_NE(applied, nullptr);
  applied->RuleName = u"rule";
  // The schedule, the rule and the category are also sent on their own, so a fault in one of these
  // records shows apart from the settings that contain it.
  const cSerializable* sources[] = {&settings, &edited, &entry, &input, &output, schedule, &settings.Rules[0],
                                    &settings.Categories[0]};
  for (const cSerializable* source : sources) ExpectRoundTrip(*source);
}

}  // namespace
}  // namespace product::test
