// Rule kinds, the endpoint rules and the whole rule table over seeded old sections and a profile
// tree, driven as the policy store's upgrade drives it.
#include <tgb/upg_endpoint_rules.h>

#include "upgrade_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace upgrade::test {
namespace {

using namespace endpoint_migration;

// A view that answers what a test sets and records what it is given.
class FakeView : public TContext {
 public:
  // A negative getAnswer comes back before *value is touched. Otherwise the value points at this
  // view's own word, so it is good only while the view lives, and its size is 4 whatever type the
  // test sets.
  tERROR getValue(TValue* value, const char16_t*) override {
    if (getAnswer < 0) return getAnswer;
    *value = {&word, valueType, 4, fromParams};
    return kOk;
  }
  // Reads just as many bytes as the value has: one for size 1, a 4-byte word for any other size.
  // It does not look at getAnswer, so a test can make reads fail and still see whether a write
  // came through.
  tERROR setValue(const TValue* value, const char16_t* name) override {
    written = value->size == 1 ? *static_cast<const unsigned char*>(value->data) : *static_cast<const tDWORD*>(value->data);
    writtenName = name;
    ++writes;
    return kOk;
  }
  // The flag is set to 1 even when getAnswer is an error, so a caller has to go by the answer and
  // not by the flag.
  tERROR getLBState(tDWORD* flag, TStrIter*) override {
    *flag = 1;
    return getAnswer;
  }

  tERROR getAnswer = kOk;
  tDWORD word = 0;
  tDWORD valueType = 4;
  tDWORD fromParams = 0;
  tDWORD written = 0;
  // Tells "nothing was written" from "0 was written", which the written word alone cannot show.
  int writes = 0;
  std::u16string writtenName;
};

// Applies each kind with neither name list set. Kinds that need names must refuse with
// kErrInvalidArgument before they use a view; the others get as far as the view and hand back its
// answer.
TEST_F(UpgradeTest, KindsWithoutLists) {
  TRuleSelectObject select;
  TRuleCopyDiffNamesValue copyDiff;
  TRuleCopySameNamesValue copySame;
  TRuleAndDiffNamesValue andDiff;
  TRuleOrDiffNamesValue orDiff;
  TRuleCopyMnd copyMnd;
  TRuleSetMnd setMnd;
  TRuleCopyObject copyObject;
  TRuleCopyVector copyVector;
  TRuleDeepCopyMnd copyAll;
  TRule custom;
  FakeView a;
  FakeView b;
  // Each call sits in a lambda because Apply is called with one view or with two, and each lambda
  // uses the rule's concrete type. With two views the destination comes first and the source
  // second.
  struct Case {
    TRule* rule;
    const char16_t* kind;
    std::function<tERROR()> apply;
    tERROR expected;
  } const cases[] = {
      {&select, u"SELECT", [&] { return select.Apply(&a); }, quindle::kErrInvalidArgument},
      {&select, u"SELECT", [&] { return select.Apply(&a, &b); }, quindle::kErrInvalidArgument},
      {&copyDiff, u"COPY_DIFF", [&] { return copyDiff.Apply(&a, &b); }, quindle::kErrInvalidArgument},
      {&copySame, u"COPY_SAME", [&] { return copySame.Apply(&a, &b); }, quindle::kErrInvalidArgument},
      {&andDiff, u"AND_DIFF", [&] { return andDiff.Apply(&a, &b); }, quindle::kErrInvalidArgument},
      {&orDiff, u"OR_DIFF", [&] { return orDiff.Apply(&a, &b); }, quindle::kErrInvalidArgument},
      {&copyMnd, u"COPY_MND", [&] { return copyMnd.Apply(&a, &b); }, quindle::kErrInvalidArgument},
      {&setMnd, u"SET_MND", [&] { return setMnd.Apply(&a); }, quindle::kErrInvalidArgument},
      // These never look at the lists: the fake views answer "not implemented".
      {&copyObject, u"COPY_OBJ", [&] { return copyObject.Apply(&a, &b); }, kErrNotImplemented},
      {&copyVector, u"COPY_VEC", [&] { return copyVector.Apply(&a, &b); }, kErrNotImplemented},
      {&copyAll, u"COPY_MNDA", [&] { return copyAll.Apply(&a, &b); }, kErrNotImplemented},
      {&custom, u"CUSTOM", [&] { return custom.Apply(&a, &b); }, kErrNotImplemented},
  };
  for (const Case& c : cases) {
    // Narrows the kind one character at a time for the trace, which is enough because the kinds in
    // the table are plain ASCII.
    SCOPED_TRACE(std::string(c.kind, c.kind + std::char_traits<char16_t>::length(c.kind)));
    EXPECT_EQ(std::u16string(c.rule->Kind()), c.kind);
    EXPECT_EQ(c.apply(), c.expected);
  }
  EXPECT_EQ(copyObject.Describe(), u"COPY_OBJ\t[<SRC>] -> [<DST>]");
  TNamesIter names(u"Product,settings");
  // Both sides share one list here, and SELECT prints it once, without the arrow and second
  // bracket that COPY_OBJ shows above.
  select.sourceNames = select.destinationNames = &names;
  EXPECT_EQ(select.Describe(), u"SELECT  \t[Product,settings]");
}

TEST_F(UpgradeTest, ValueKinds) {
  FakeView source;
  FakeView destination;
  TNamesIter names(u"a,b");
  TNamesIter same(u"a,b");
  // Source and destination get separate iterators over equal text, because an iterator keeps its
  // position and one shared by both sides would be moved on twice for each pair.
  const auto point = [&](TRule& rule) {
    rule.sourceNames = &names;
    rule.destinationNames = &same;
  };
  TRuleAndDiffNamesValue andDiff;
  point(andDiff);
  // The operators are logical and not bitwise. AND of 5 and 0 writes 0; OR of the same pair
  // further down writes 1, where a bitwise OR would write 5.
  source.word = 5;
  destination.word = 0;
  EXPECT_EQ(andDiff.Apply(&destination, &source), kOk);
  EXPECT_EQ(destination.written, 0u);
  // The last name written is the second of the list, so the rule went through both pairs and did
  // not stop at the first.
  EXPECT_EQ(destination.writtenName, u"b");
  TRuleOrDiffNamesValue orDiff;
  point(orDiff);
  destination.word = 0;
  EXPECT_EQ(orDiff.Apply(&destination, &source), kOk);
  EXPECT_EQ(destination.written, 1u);
  // Here the read of the destination fails, and the rule must pass that code on unchanged.
  destination.getAnswer = quindle::kErrEntryNotFound;
  EXPECT_EQ(orDiff.Apply(&destination, &source), quindle::kErrEntryNotFound);
  destination.getAnswer = kOk;

  // COPY_SAME goes past a name it cannot read and answers 0.
  TRuleCopySameNamesValue copySame;
  point(copySame);
  source.getAnswer = quindle::kErrEntryNotFound;
  destination.writes = 0;
  EXPECT_EQ(copySame.Apply(&destination, &source), kOk);
  EXPECT_EQ(destination.writes, 0);
  // COPY_MND drops the source's own code.
  TRuleCopyMnd copyMnd;
  point(copyMnd);
  source.getAnswer = quindle::kErrNotAvailable;
  EXPECT_EQ(copyMnd.Apply(&destination, &source), quindle::kErrEntryNotFound);
  source.getAnswer = kOk;

  TRuleIntToBool intToBool;
  point(intToBool);
  // The iterators still hold a position from the runs above, so both go back to the first name
  // before this kind reads them.
  names.Reset();
  same.Reset();
  // 0x100 has a zero low byte. A conversion that looked only at that byte would write 0; testing
  // the whole word gives 1.
  source.word = 0x100;
  EXPECT_EQ(intToBool.Apply(&destination, &source), kOk);
  EXPECT_EQ(destination.written, 1u);
  TNamesIter none(u"");
  intToBool.sourceNames = &none;
  EXPECT_EQ(intToBool.Apply(&destination, &source), quindle::kErrUnexpected);
  EXPECT_EQ(TraceLines("UPGR\tThe source field name hasn't been specified").size(), 1u);
}

// Old group numbers 0, 1, 2 and 3 become 0x80000003, 0x80000005, 0x80000006 and 0x80000007. A
// number outside that range, such as 7, is written through unchanged.
TEST_F(UpgradeTest, HipsDefaultGroup) {
  FakeView source;
  FakeView destination;
  TNamesIter names(u"DefGr");
  TNamesIter same(u"DefGr");
  TRuleHipsDefGrToGroupId rule;
  rule.sourceNames = &names;
  rule.destinationNames = &same;
  // The type number has to be read together with fromParams: an integer is type 3 when it comes
  // from the parameter view and type 4 when it comes from the profile view. The rows alternate so
  // that both forms are accepted.
  struct Case {
    tDWORD old;
    tDWORD type;
    tDWORD fromParams;
    tDWORD expected;
  } const cases[] = {{0, 3, 1, 0x80000003u}, {1, 4, 0, 0x80000005u}, {2, 3, 1, 0x80000006u},
                     {3, 4, 0, 0x80000007u}, {7, 3, 1, 7}};
  for (const Case& c : cases) {
    // The previous row used up the single name in each list, so without the rewind this row would
    // have no name to read.
    names.Reset();
    same.Reset();
    source.word = c.old;
    source.valueType = c.type;
    source.fromParams = c.fromParams;
    EXPECT_EQ(rule.Apply(&destination, &source), kOk);
    EXPECT_EQ(destination.written, c.expected);
  }
  // A parameter text fails the type check and writes nothing.
  names.Reset();
  same.Reset();
  // fromParams is still 1 from the last row of the table, and with it type 1 means a text.
  source.valueType = 1;
  destination.writes = 0;
  EXPECT_LT(rule.Apply(&destination, &source), 0);
  EXPECT_EQ(destination.writes, 0);
  EXPECT_EQ(std::u16string(rule.Kind()), u"HipsDefGrToGroupId");
}

TEST_F(UpgradeTest, NotificationEvents) {
  EXPECT_EQ(GenerateEventId(2, 5, 206), "2-5-206");
  cBLNotifySettings_NDP settings;
  ASSERT_EQ(FillDefaultNotifications(settings), quindle::kOk);
  ASSERT_FALSE(settings.Components.IsEmpty());
  // Every default event kept with channels 1, 0 and a duplicate of the first key after it: the
  // first one wins. One event dropped, so it comes back as new.
  auto& firstSeverity = settings.Components[0].Severities[0];
  // One event is removed and the one at index 0 must stay, so the first severity needs at least
  // two.
  ASSERT_GE(firstSeverity.Events.Count(), 2u);
  for (auto& component : settings.Components) {
    for (auto& severity : component.Severities) {
      for (auto& event : severity.Events) {
        event.Channels.Flag1 = 1;
        event.Channels.Flag2 = 0;
      }
    }
  }
  // Copied before the removal, because the element itself is gone after it and its id is compared
  // at the end.
  const cBLNotifySettingsPerId_NDP dropped = firstSeverity.Events[1];
  firstSeverity.Events.Remove(1);
  // Changed as a local copy, so the original keeps channel 1 on. The copy with channel 1 off then
  // goes to the end of the list, behind the original.
  cBLNotifySettingsPerId_NDP duplicate = firstSeverity.Events[0];
  duplicate.Channels.Flag1 = 0;
  firstSeverity.Events.AddCopy(duplicate);
  settings.Preset = 2;
  // Rebuilds the events in place and in the order of the default table. Index 0 is therefore the
  // kept event again, and index 1 is the dropped one, back in its old position.
  UpgradeNotificationEvents(settings);
  const auto& rebuilt = settings.Components[0].Severities[0].Events;
  // The kept event has 1 here and its duplicate 0, so a 1 shows that the first one was used.
  EXPECT_EQ(rebuilt[0].Channels.Flag1, 1u);
  // The new event kept its defaults at preset 2.
  cBLNotifySettings_NDP defaults;
  ASSERT_EQ(FillDefaultNotifications(defaults), quindle::kOk);
  EXPECT_EQ(rebuilt[1].Channels.Flag1, defaults.Components[0].Severities[0].Events[1].Channels.Flag1);
  EXPECT_EQ(rebuilt[1].EventId, dropped.EventId);
  EXPECT_FALSE(TraceLines("UPGR\tProduct.cBLNotifySettings_NDP: not found in old policy event").empty());

  // At preset 4 a new event of severity 3 gets its first two channels on, of severity 4 off.
  for (tDWORD severity : {3u, 4u}) {
    // With no components at all, every event of the default table counts as new, so the preset
    // alone decides the channels checked below.
    cBLNotifySettings_NDP empty;
    empty.Preset = 4;
    UpgradeNotificationEvents(empty);
    for (const auto& component : empty.Components) {
      for (const auto& group : component.Severities) {
        for (const auto& event : group.Events) {
          if (event.Severity != severity) continue;
          EXPECT_EQ(event.Channels.Flag1, severity == 3 ? 1u : 0u);
          EXPECT_EQ(event.Channels.Flag2, severity == 3 ? 1u : 0u);
        }
      }
    }
  }
}

// The seeded 5.1 policy and the profile tree of the table run.
class RuleTableTest : public UpgradeTest {
 protected:
  // Wraps the settings in a profile-level object and takes over the caller's reference. The
  // assignment comes first, so the object is still held when that reference is dropped. The tests
  // go on using pointers such as hips_ afterwards, which works because the holder shares the
  // object and does not copy it.
  static UpgTestProfileSettings* NewHolder(cSerializable* settings) {
    cSerializable* holder = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(UpgTestProfileSettings::kSerId, &holder), quindle::kOk);
    if (settings != nullptr) {
      static_cast<UpgTestProfileSettings*>(holder)->settings.AssignPtr(settings, true);
      g_QuindleRoot->DestroySerializable(settings);
    }
    return static_cast<UpgTestProfileSettings*>(holder);
  }
  static cSerializable* New(tDWORD serId) {
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(serId, &made), quindle::kOk);
    return made;
  }

  // Builds Product with its components as children. AVService must stay first, since AvSettings
  // reads child 0. IntegrityMonitor carries its component directly, while the others have it
  // behind the holder's "settings" pointer; the seeded sections follow the same shapes.
  void BuildProfile(bool withSW2U) {
    product_ = static_cast<UpgTestProductSettings*>(New(UpgTestProductSettings::kSerId));
    av_ = static_cast<UpgTestComponent*>(New(UpgTestComponent::kSerId));
    hips_ = static_cast<UpgTestComponent*>(New(UpgTestComponent::kSerId));
    integrity_ = static_cast<UpgTestComponent*>(New(UpgTestComponent::kSerId));
    std::vector<cProfileEx*> children{
        NewProfile(u"AVService", NewHolder(av_)),
        NewProfile(u"Hips", NewHolder(hips_)),
        NewProfile(u"IntegrityMonitor", integrity_),
    };
    if (withSW2U) children.push_back(NewProfile(u"SW2U", NewHolder(New(UpgTestComponent::kSerId))));
    profile_ = NewProfile(u"Product", NewHolder(product_), children);
  }

  // Section name → {Val: container, Mnd: false}.
  void AddSection(const char16_t* name, QNPAR::Params* content) {
    // The content's reference passes into the section, and the section's own reference stays in
    // sections_ until TearDown releases it.
    QNPAR::Params* const section = NewParams();
    PutPlain(section, u"QNPRSS_Val", ParamsValue(content));
    PutPlain(section, u"QNPRSS_Mnd", BoolValue(false));
    sections_.emplace_back(name, section);
  }

  // The seeded values differ from the zero and empty defaults of the profile side, and mandatory
  // entries are mixed with free ones, so a check can tell a carried value or flag from an
  // untouched one.
  void SeedSections(bool withIntegrity) {
    QNPAR::Params* av = NewParams();
    PutEntry(av, u"enabled", IntValue(1), true);
    PutEntry(av, u"title", TextValue(u"old antivirus"), true);
    PutEntry(av, u"level", IntValue(4), false);
    QNPAR::Params* avSection = NewParams();
    PutEntry(avSection, u"settings", ParamsValue(av), false);
    AddSection(u"AVService", avSection);

    QNPAR::Params* hips = NewParams();
    PutEntry(hips, u"DefGr", IntValue(2), false);
    QNPAR::Params* hipsSection = NewParams();
    PutEntry(hipsSection, u"settings", ParamsValue(hips), false);
    AddSection(u"Hips", hipsSection);

    QNPAR::Params* sw2u = NewParams();
    PutEntry(sw2u, u"enabled", IntValue(1), true);
    QNPAR::Params* sw2uSection = NewParams();
    PutEntry(sw2uSection, u"settings", ParamsValue(sw2u), false);
    AddSection(u"SW2U", sw2uSection);

    if (withIntegrity) {
      QNPAR::Params* integrity = NewParams();
      PutEntry(integrity, u"enabled", IntValue(1), true);
      AddSection(u"IntegrityMonitor", integrity);
    }

    QNPAR::Params* notifications = NewParams();
    // This is the preset that rule 050 must carry over; the profile side starts from its own
    // default.
    PutEntry(notifications, u"Preset", IntValue(4), false);
    QNPAR::Params* productSettings = NewParams();
    PutEntry(productSettings, u"NSettingsNDP", ParamsValue(notifications), false);
    QNPAR::Params* product = NewParams();
    PutEntry(product, u"settings", ParamsValue(productSettings), false);
    PutEntry(product, u"enabled", IntValue(1), true);
    AddSection(u"Product", product);
    // A section whose value is no container is not recorded.
    QNPAR::Params* odd = NewParams();
    PutPlain(odd, u"QNPRSS_Val", IntValue(3));
    sections_.emplace_back(u"NetWatch", odd);
  }

  // Sections and profile go before the base TearDown, because destroying the profile still needs
  // the root.
  void TearDown() override {
    for (auto& [name, section] : sections_) section->Release();
    if (profile_ != nullptr) g_QuindleRoot->DestroySerializable(profile_);
    UpgradeTest::TearDown();
  }

  // Finds the trace line of one rule by its three-digit number, so row 2 looks for "Rule 002" with
  // a tab after it. Answers an empty string when the rule wrote no line.
  std::string RuleLine(int row) const {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "UPGR\tRule %03d\t", row);
    for (const std::string& line : TraceLines("UPGR\tRule ")) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
  }
  // A rule without a trace line yields an empty string, which has no OK mark, so a rule that never
  // ran counts as failed.
  bool RuleOk(int row) const { return RuleLine(row).find("\tOK: \t") != std::string::npos; }

  // Goes through the profile tree instead of using av_, because rule 002 rebuilds these settings
  // and the object made in BuildProfile need not be the one in place afterwards.
  UpgTestComponent* AvSettings() const {
    auto* holder = static_cast<UpgTestProfileSettings*>(
        static_cast<cProfileEx*>(profile_->Children.Profiles[0].Get())->Config.Settings.Get());
    return static_cast<UpgTestComponent*>(holder->settings.Get());
  }

  // Only profile_ and the section references are released in TearDown. The pointers to the
  // settings objects are borrowed from the profile tree and must not be destroyed on their own.
  cProfileEx* profile_ = nullptr;
  UpgTestProductSettings* product_ = nullptr;
  UpgTestComponent* av_ = nullptr;
  UpgTestComponent* hips_ = nullptr;
  UpgTestComponent* integrity_ = nullptr;
  std::vector<std::pair<std::u16string, QNPAR::Params*>> sections_;
};

TEST_F(RuleTableTest, FullRun) {
  BuildProfile(true);
  // The old section holds 2 and the profile 0. The mapping gives 0x80000006 for 2 and 0x80000003
  // for 0, so the check below shows that the old policy's value was used.
  hips_->DefGr = 0;
  SeedSections(true);
  EXPECT_EQ(RunPolicyUpgrade(*profile_, sections_), kOk);
  const std::vector<std::string> lines = TraceLines("UPGR\tRule ");
  // Each rule of the table leaves exactly one line, and the loop checks that the lines come in row
  // order.
  ASSERT_EQ(lines.size(), kUpgradeRuleCount);
  for (int row = 0; row < static_cast<int>(kUpgradeRuleCount); ++row) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "UPGR\tRule %03d\t", row);
    EXPECT_EQ(lines[static_cast<std::size_t>(row)].rfind(prefix, 0), 0u) << lines[static_cast<std::size_t>(row)];
  }
  EXPECT_EQ(TraceLines("UPGR\t(Policy) Upgrade 5.1 to 5.2").size(), 1u);
  // 002 rebuilt AVService's settings from the old container; 003 carried their flags.
  EXPECT_TRUE(RuleOk(2)) << RuleLine(2);
  UpgTestComponent* const av = AvSettings();
  EXPECT_EQ(av->title.ToStdString(), u"old antivirus");
  EXPECT_EQ(av->level, 4u);
  EXPECT_TRUE(RuleOk(3));
  EXPECT_TRUE(av->IsMandatory("enabled"));
  EXPECT_TRUE(av->IsMandatory("title"));
  EXPECT_FALSE(av->IsMandatory("level"));
  // 010 mapped the default group of the profile's HIPS settings.
  EXPECT_TRUE(RuleOk(10)) << RuleLine(10);
  EXPECT_EQ(hips_->DefGr, 0x80000006u);
  // 047: the constant on the profile side.
  EXPECT_TRUE(RuleOk(47)) << RuleLine(47);
  // No section seeds this field and its default is 0, so the 3 can only come from the rule itself.
  EXPECT_EQ(product_->BasesOldPeriod, 3u);
  // 050: the notification settings rebuilt from the default table at the old preset.
  EXPECT_TRUE(RuleOk(50)) << RuleLine(50);
  EXPECT_EQ(product_->NSettingsNDP.Preset, 4u);
  EXPECT_FALSE(product_->NSettingsNDP.Components.IsEmpty());
  // The rule's name must follow the OK mark directly; the mark is 6 characters long with its two
  // tabs. If both searches failed, the sum would wrap to 5 and the comparison would still fail.
  EXPECT_EQ(RuleLine(50).find("TRuleNotificationSettingsUpgrade"), RuleLine(50).find("\tOK: \t") + 6);
}

// Leaves out the IntegrityMonitor section on the old side and the SW2U child on the profile side.
// The rules that need them fail one by one, yet every rule still runs and the whole run answers
// kOk.
TEST_F(RuleTableTest, MissingSectionAndProfile) {
  BuildProfile(false);
  SeedSections(false);
  // Set before the run, so that a rule that cleared or overwrote the flags in spite of the missing
  // section would be noticed.
  integrity_->Mark("enabled");
  EXPECT_EQ(RunPolicyUpgrade(*profile_, sections_), kOk);
  EXPECT_EQ(TraceLines("UPGR\tRule ").size(), kUpgradeRuleCount);
  for (int row : {35, 37, 38}) EXPECT_NE(RuleLine(row).find("\tERR:\t"), std::string::npos) << RuleLine(row);
  EXPECT_TRUE(RuleOk(36));
  EXPECT_TRUE(RuleOk(39));
  // No flag of the profile's IntegrityMonitor changed.
  EXPECT_TRUE(integrity_->IsMandatory("enabled"));
  EXPECT_FALSE(integrity_->IsMandatory("level"));
  // Without SW2U in the tree: 024 and 025 fail, 026 is fine.
  for (int row : {24, 25}) EXPECT_NE(RuleLine(row).find("\tERR:\t"), std::string::npos) << RuleLine(row);
  EXPECT_TRUE(RuleOk(26)) << RuleLine(26);
}

}  // namespace
}  // namespace upgrade::test
