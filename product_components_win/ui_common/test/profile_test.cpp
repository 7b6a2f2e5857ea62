// Profiles: settings objects made only for a known settings id, typed look-ups, the profile search,
// stores through the owner that leave the changed bit on failure, typed assignment, working copies
// and their base profiles, settings taken over in place, comparisons and the owner's operations.
#include <ui_common/profile.h>

#include <ui_common/per_user_settings.h>

#include <product/common/script_node_records.h>

#include "gui_stub_double.h"
#include "root_fixture.h"
#include "owned_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using quindle::kOk;

using test::OwnedProfile;

// Per-user settings whose users hold digests.
#define ProfileDigestPerUser_FIELDS(F) F(Value, Word, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(ProfileDigestPerUser, 0x7E5C3400, cTaskSettingsPerUser)
  tDWORD UserSettingsSerId() const override { return cHash16::kSerId; }
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(ProfileDigestPerUser, product_catalogue_NoPart)

constexpr tERROR kBadTypeStrict = static_cast<tERROR>(0x800000C0u);

cHash16 Digest(std::uint8_t mark) {
  cHash16 digest;
  digest.Digest[0] = mark;
  return digest;
}

std::uint8_t MarkOf(const cSerializable* settings) {
  return settings != nullptr && settings->IsBasedOn(cHash16::kSerId) ? static_cast<const cHash16*>(settings)->Digest[0]
                                                                      : 0;
}

// A per-user container with one item per (name, mark); mark 0 leaves the item without settings.
void AddUser(cSerObj<cSerializable>& holder, const char16_t* name, std::uint8_t mark) {
  if (holder.IsEmpty()) {
    ASSERT_EQ(holder.Create(ProfileDigestPerUser::kSerId), kOk);
  }
  auto& container = static_cast<ProfileDigestPerUser&>(*holder);
  cTaskSettingsPerUserItemCell* const cell = container.Items.Add();
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(cell->Create(), kOk);
  (*cell)->UserName = cWString(name);
  if (mark != 0) {
    cHash16 digest = Digest(mark);
    ASSERT_EQ((*cell)->Settings.AssignPtr(&digest, false), kOk);
  }
}

cSerializable* UserSettingsOf(cSerializable* container, const char16_t* name) {
  return GetUserSettings(static_cast<cTaskSettingsPerUser&>(*container), name, false);
}

class ProfileTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, g_ProfileClasses), kOk);
    ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&OwnedProfile::Descriptor()), kOk);
    ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&ProfileDigestPerUser::Descriptor()), kOk);
    ASSERT_EQ(root_->CreateObjectQuick(&manager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0), kOk);
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    QlSystemOf(manager_)->CloseObject();
    SettingsCatalogueFixture::TearDown();
  }
  IQuindleTaskManager* Manager() const { return reinterpret_cast<IQuindleTaskManager*>(manager_); }
  static std::vector<QlTaskManagerCall> Calls() {
    std::vector<QlTaskManagerCall> calls(16);
    calls.resize(std::min<std::size_t>(QuindleTestHooks()->TaskManagerCalls(calls.data(), calls.size()), 16));
    return calls;
  }
  // Trace lines written since `from` that contain the text.
  static std::vector<std::string> TracesWith(std::size_t from, const char* text) {
    std::vector<std::string> found;
    for (std::size_t i = from; i < QuindleTestHooks()->TraceCount(); ++i) {
      const char* const line = QuindleTestHooks()->TraceLine(i, nullptr, nullptr);
      if (line != nullptr && std::strstr(line, text) != nullptr) found.emplace_back(line);
    }
    return found;
  }
  // A profile the root made, of the class; the caller gives it back.
  template <class Profile>
  static Profile* Made() {
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(Profile::kSerId, &made), kOk);
    return static_cast<Profile*>(made);
  }
  static std::size_t StoreCalls() {
    QlTaskManagerCall calls[8]{};
    const std::size_t count = QuindleTestHooks()->TaskManagerCalls(calls, 8);
    std::size_t stores = 0;
    for (std::size_t i = 0; i < count && i < 8; ++i) stores += calls[i].operation == 3 ? 1 : 0;
    return stores;
  }

  hOBJECT manager_ = nullptr;
};

TEST_F(ProfileTest, SettingsObjectOnlyForAKnownSettingsId) {
  struct Case {
    std::int32_t settingsId;
    bool made;
  };
  for (const Case& c : {Case{0, false}, Case{-1, false}, Case{0x7E5C39, false},
                        Case{static_cast<std::int32_t>(cHash16::kSerId), true}}) {
    SCOPED_TRACE(c.settingsId);
    OwnedProfile profile;
    profile.owner = Manager();
    profile.SettingsId = c.settingsId;
    EXPECT_EQ(profile.GetSettingsPtr(nullptr, quindle::kAnyClass, false) != nullptr, c.made);
    EXPECT_EQ(profile.Config.Settings.IsEmpty(), !c.made);
  }
}

TEST_F(ProfileTest, TypedLookUpAnswersNullForAnotherClassWithoutRefreshing) {
  OwnedProfile profile;
  profile.owner = Manager();
  profile.SettingsId = static_cast<std::int32_t>(cHash16::kSerId);
  ASSERT_NE(profile.GetSettingsPtr(nullptr, cHash16::kSerId, false), nullptr);
  const std::size_t traces = QuindleTestHooks()->TraceCount();
  for (const bool refresh : {false, true}) {
    SCOPED_TRACE(refresh);
    EXPECT_EQ(profile.GetSettingsPtr(nullptr, cMacAddress::kSerId, refresh), nullptr);
  }
  // No load from the owner was tried (each load traces).
  EXPECT_EQ(QuindleTestHooks()->TraceCount(), traces);
}

TEST_F(ProfileTest, FindProfileByName) {
  CProfile top;
  top.Name = cWString(u"Protection");
  cProfileEx source;
  cProfileEx child;
  child.Name = cWString(u"File_Monitoring");
  cProfileExCell* const cell = source.Children.Profiles.Add();
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->CopyFrom(&child));
  ASSERT_EQ(top.cProfileEx::CopyFields(source), kOk);
  ASSERT_EQ(top.ChildCount(), 1u);
  EXPECT_EQ(top.FindProfile(u""), &top);
  EXPECT_EQ(top.FindProfile(nullptr), &top);
  EXPECT_EQ(top.FindProfile(u"File_Monitoring"), top.ChildProfile(0));
  EXPECT_EQ(top.FindProfile(u"unknown"), nullptr);
  EXPECT_EQ(top.ChildProfile(0)->GetSerId(), CProfile::kSerId);
}

TEST_F(ProfileTest, StoreLeavesTheChangedBitWhenTheOwnerFails) {
  OwnedProfile profile;
  profile.owner = Manager();
  profile.Name = cWString(u"Scan_My_Computer");

  const std::size_t traces = QuindleTestHooks()->TraceCount();
  EXPECT_EQ(profile.StoreSettings(false), CProfile::kNothingStored);
  EXPECT_EQ(QuindleTestHooks()->TraceCount(), traces);
  EXPECT_EQ(StoreCalls(), 0u);

  constexpr tERROR kRefused = static_cast<tERROR>(0x80000046u);
  profile.SetChanged(true);
  QuindleTestHooks()->SetTaskManagerAnswer(3, kRefused);
  EXPECT_EQ(profile.StoreSettings(false), kRefused);
  EXPECT_TRUE(profile.IsChanged());
  QuindleTestHooks()->SetTaskManagerAnswer(3, kOk);
  EXPECT_EQ(profile.StoreSettings(false), kOk);
  EXPECT_FALSE(profile.IsChanged());
  EXPECT_EQ(StoreCalls(), 2u);

  // Without an owner nothing is stored and the bit stays.
  CProfile orphan;
  orphan.SetChanged(true);
  EXPECT_EQ(orphan.StoreSettings(false), static_cast<tERROR>(0x80000040u));
  EXPECT_TRUE(orphan.IsChanged());
}

TEST_F(ProfileTest, StoreHandsTheStubsValueAndTracesEveryStoredNode) {
  tgbgui::test::GuiStubDouble stub;
  stub.currentValue = 0x2A;
  tgbgui::test::ScopedGuiStub installed(stub);
  OwnedProfile profile;
  profile.owner = Manager();
  profile.Name = cWString(u"Protection");
  for (const char16_t* name : {u"File_Monitoring", u"Web_Monitoring"}) {
    CProfile* const child = profile.AddChild();
    ASSERT_NE(child, nullptr);
    child->Name = cWString(name);
  }
  profile.ChildProfile(1)->SetChanged(true);
  profile.ChildProfile(1)->Config.Enabled = 0;

  const std::size_t from = QuindleTestHooks()->TraceCount();
  EXPECT_EQ(profile.StoreSettings(true), kOk);
  const std::vector<QlTaskManagerCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, 3u);
  EXPECT_STREQ(calls[0].name, "Protection");
  EXPECT_EQ(calls[0].objectSerId, cCfgEx::kSerId);
  EXPECT_EQ(calls[0].words[0], 0x2Au);
  // The top profile and its one changed child; the unchanged child is not stored.
  const std::vector<std::string> enabled = TracesWith(from, "enabled(");
  ASSERT_EQ(enabled.size(), 2u);
  EXPECT_NE(enabled[0].find("\"Protection\": enabled(1)"), std::string::npos) << enabled[0];
  EXPECT_NE(enabled[1].find("\"Web_Monitoring\": enabled(0)"), std::string::npos) << enabled[1];
  EXPECT_FALSE(profile.ChildProfile(1)->IsChanged());
}

TEST_F(ProfileTest, TypedAssignmentByClass) {
  CProfile profileSource;
  profileSource.Name = cWString(u"profile");
  CTaskProfile taskSource;
  taskSource.Name = cWString(u"task");
  cProfileEx extendedSource;
  extendedSource.Name = cWString(u"extended");
  cProfileBase baseSource;
  baseSource.Name = cWString(u"base");
  cHash16 unrelated;
  struct Case {
    bool taskTarget;
    const cSerializable* source;
    bool strict;
    bool checkOnly;
    tERROR answer;
    const char16_t* nameAfter;
    const CProfile* baseAfter;
  };
  const Case cases[] = {
      {false, &profileSource, true, false, kOk, u"profile", &profileSource},
      {false, &taskSource, true, false, kOk, u"task", &taskSource},
      {false, &extendedSource, true, false, kBadTypeStrict, u"before", nullptr},
      {false, &extendedSource, false, false, kOk, u"extended", nullptr},
      {false, &baseSource, false, false, kOk, u"base", nullptr},
      {false, &unrelated, true, false, kBadTypeStrict, u"before", nullptr},
      {false, &profileSource, true, true, kOk, u"before", nullptr},
      {true, &taskSource, true, false, kOk, u"task", &taskSource},
      {true, &profileSource, true, false, kBadTypeStrict, u"before", nullptr},
      {true, &profileSource, false, false, kOk, u"profile", &profileSource},
      {true, &profileSource, false, true, kOk, u"before", nullptr},
      {true, &extendedSource, false, false, kOk, u"extended", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.taskTarget ? "task " : "profile ") << std::hex << c.source->GetSerId()
                                    << " strict " << c.strict << " check " << c.checkOnly);
    CProfile plain;
    CTaskProfile task;
    CProfile& target = c.taskTarget ? static_cast<CProfile&>(task) : plain;
    target.Name = cWString(u"before");
    EXPECT_EQ(target.Assign(c.source, c.strict, c.checkOnly), c.answer);
    EXPECT_TRUE(target.Name.Equals(c.nameAfter));
    EXPECT_EQ(target.baseProfile, c.baseAfter);
    EXPECT_EQ(target.GetSerId(), c.taskTarget ? CTaskProfile::kSerId : CProfile::kSerId);
  }
}

TEST_F(ProfileTest, WorkingCopiesHoldTheirBaseProfileAndReachItsOwner) {
  OwnedProfile* const base = Made<OwnedProfile>();
  ASSERT_NE(base, nullptr);
  base->owner = Manager();
  base->Name = cWString(u"Scan_My_Computer");
  CProfile* const copy = Made<CProfile>();
  ASSERT_NE(copy, nullptr);
  // The typed assignment makes the copy a working copy of the base.
  ASSERT_EQ(copy->Assign(base, true, false), kOk);
  EXPECT_EQ(copy->baseProfile, base);
  EXPECT_TRUE(copy->Name.Equals(u"Scan_My_Computer"));
  EXPECT_EQ(copy->GetOwner(), Manager());
  EXPECT_EQ(copy->GetTopProfile(), base);
  CProfile* const child = copy->AddChild();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetRootProfile(), copy);
  EXPECT_EQ(child->GetOwner(), Manager());
  EXPECT_EQ(base->GetOwner(), Manager());

  // The base outlives the caller's reference while working copies hold theirs.
  g_QuindleRoot->DestroySerializable(base);
  {
    CProfile second(*copy);
    EXPECT_EQ(second.baseProfile, base);
    EXPECT_EQ(second.GetOwner(), Manager());
  }
  EXPECT_TRUE(copy->baseProfile->Name.Equals(u"Scan_My_Computer"));
  g_QuindleRoot->DestroySerializable(copy);
}

TEST_F(ProfileTest, OwnerOperationsOfATaskProfile) {
  constexpr tERROR kNoOwner = static_cast<tERROR>(0x80000040u);
  constexpr tERROR kNoTask = static_cast<tERROR>(0x80017005u);
  CProfile orphan;
  EXPECT_EQ(orphan.SendRequestToTask(4, nullptr), kNoOwner);
  EXPECT_FALSE(orphan.SetTaskState(2, nullptr));
  EXPECT_EQ(orphan.SendProfileMessage(nullptr), kNoOwner);

  OwnedProfile profile;
  profile.owner = Manager();
  profile.Name = cWString(u"Updater");
  EXPECT_EQ(profile.SendRequestToTask(4, nullptr), kNoTask);
  EXPECT_TRUE(Calls().empty());

  profile.Id = 7;
  QuindleTestHooks()->SetTaskManagerAnswer(21, 5);
  int argument = 0;
  EXPECT_EQ(profile.SendRequestToTask(4, &argument), 5);
  EXPECT_TRUE(profile.SetTaskState(3, &profile.Config));
  std::vector<QlTaskManagerCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, 21u);
  EXPECT_EQ(calls[0].words[0], 7u);
  EXPECT_EQ(calls[0].words[1], 4u);
  EXPECT_EQ(calls[0].object, &argument);
  EXPECT_EQ(calls[1].operation, 10u);
  EXPECT_STREQ(calls[1].name, "Updater");
  EXPECT_EQ(calls[1].words[0], 3u);
  EXPECT_EQ(calls[1].words[1], 0u);

  profile.SendProfileMessage(&argument);
  QlMessageLogEntry entries[16]{};
  const std::size_t count = QuindleTestHooks()->MessageLog(entries, 16);
  ASSERT_GE(count, 1u);
  const QlMessageLogEntry& last = entries[std::min<std::size_t>(count, 16) - 1];
  EXPECT_EQ(last.target, manager_);
  EXPECT_EQ(last.msgClass, CProfile::kProfileMessageClass);
  EXPECT_EQ(last.msgId, CProfile::kProfileMessageId);
}

TEST_F(ProfileTest, TakenOverSettingsKeepTheObjectsCallersHold) {
  // A plain settings object takes the new values in place.
  CProfile profile;
  cHash16 first = Digest(1);
  ASSERT_EQ(profile.Config.Settings.AssignPtr(&first, false), kOk);
  const cSerializable* const held = profile.Config.Settings.Get();
  cCfg source(kTaskConfigurationVersion);
  cHash16 second = Digest(2);
  ASSERT_EQ(source.Settings.AssignPtr(&second, false), kOk);
  source.Enabled = 0;
  EXPECT_TRUE(profile.CopySettingsFrom(source));
  EXPECT_EQ(profile.Config.Settings.Get(), held);
  EXPECT_EQ(MarkOf(held), 2);
  EXPECT_EQ(profile.Config.Enabled, 0u);

  // Per-user settings: the console user's object stays in its item and takes that user's values.
  CProfile perUser;
  AddUser(perUser.Config.Settings, u".DEFAULT", 1);
  AddUser(perUser.Config.Settings, u"alice", 4);
  cSerializable* const userObject = UserSettingsOf(perUser.Config.Settings.Get(), u".DEFAULT");
  ASSERT_NE(userObject, nullptr);
  cCfg perUserSource(kTaskConfigurationVersion);
  AddUser(perUserSource.Settings, u"", 3);
  AddUser(perUserSource.Settings, u"bob", 5);
  EXPECT_TRUE(perUser.CopySettingsFrom(perUserSource));
  EXPECT_EQ(UserSettingsOf(perUser.Config.Settings.Get(), u""), userObject);
  EXPECT_EQ(MarkOf(userObject), 3);
  EXPECT_EQ(MarkOf(UserSettingsOf(perUser.Config.Settings.Get(), u"bob")), 5);
  EXPECT_EQ(UserSettingsOf(perUser.Config.Settings.Get(), u"alice"), nullptr);
}

TEST_F(ProfileTest, RunTimeRecordedForAFinishedTaskOfAWorkingCopyOnly) {
  CProfile base;
  struct Case {
    tDWORD taskState;
    tDWORD level;
    bool workingCopy;
    bool recorded;
  };
  for (const Case& c : {Case{2, 0, true, true}, Case{3, 0, true, true}, Case{5, 0, true, true},
                        Case{1, 0, true, false}, Case{4, 0, true, false}, Case{2, 1, true, false},
                        Case{2, 0, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.taskState << " level " << c.level << " copy " << c.workingCopy);
    CProfile profile;
    if (c.workingCopy) {
      ASSERT_TRUE(profile.CopyFrom(&base, false));
    }
    profile.Level = c.level;
    cCfg source(kTaskConfigurationVersion);
    source.TaskState = c.taskState;
    EXPECT_TRUE(profile.CopySettingsFrom(source));
    EXPECT_EQ(profile.LastRunValid != 0, c.recorded);
    EXPECT_EQ(profile.IsChanged(), c.recorded);
  }
}

TEST_F(ProfileTest, SettingsComparison) {
  enum class Change { None, Enabled, TaskState, Settings, OtherUser, CurrentUser };
  struct Case {
    Change change;
    bool eachUser;
    bool skipSettings;
    bool equal;
  };
  const Case cases[] = {
      {Change::None, true, false, true},         {Change::Enabled, false, true, false},
      {Change::TaskState, false, true, false},   {Change::Settings, false, false, false},
      {Change::Settings, false, true, true},     {Change::OtherUser, true, false, false},
      {Change::OtherUser, false, false, true},   {Change::CurrentUser, false, false, false},
      {Change::CurrentUser, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.change) << " each " << c.eachUser << " skip "
                                    << c.skipSettings);
    cCfg first(kTaskConfigurationVersion);
    cCfg second(kTaskConfigurationVersion);
    const bool perUser = c.change == Change::OtherUser || c.change == Change::CurrentUser;
    if (perUser) {
      AddUser(first.Settings, u".DEFAULT", 1);
      AddUser(first.Settings, u"alice", 2);
      AddUser(second.Settings, u".DEFAULT", c.change == Change::CurrentUser ? 9 : 1);
      AddUser(second.Settings, u"alice", c.change == Change::OtherUser ? 9 : 2);
    } else {
      cHash16 a = Digest(1);
      cHash16 b = Digest(c.change == Change::Settings ? 2 : 1);
      ASSERT_EQ(first.Settings.AssignPtr(&a, false), kOk);
      ASSERT_EQ(second.Settings.AssignPtr(&b, false), kOk);
    }
    if (c.change == Change::Enabled) second.Enabled = 0;
    if (c.change == Change::TaskState) second.TaskState = 2;
    EXPECT_EQ(CProfile::IsSettingsEqual(first, second, c.eachUser, c.skipSettings), c.equal);
    if (perUser) {
      // The items set aside for the comparison are back.
      EXPECT_EQ(static_cast<cTaskSettingsPerUser&>(*first.Settings).Items.Count(), 2u);
      EXPECT_EQ(static_cast<cTaskSettingsPerUser&>(*second.Settings).Items.Count(), 2u);
    }
  }
}

TEST_F(ProfileTest, AddedChildrenAndTheSearchesOverThem) {
  int context = 0;
  CTaskProfile group;
  group.sharedContext = &context;
  group.Type = cWString(u"group");
  for (const auto& [name, type] : {std::pair{u"first", u"ods"}, std::pair{u"second", u"updater"}}) {
    CProfile* const child = group.AddChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetSerId(), CTaskProfile::kSerId);
    EXPECT_EQ(child->parent, &group);
    EXPECT_EQ(child->sharedContext, &context);
    EXPECT_EQ(child->RuntimeState, CProfile::kAddedChildMark);
    child->Name = cWString(name);
    child->Type = cWString(type);
  }
  CProfile* const grandchild = group.ChildProfile(1)->AddChild();
  ASSERT_NE(grandchild, nullptr);
  grandchild->Type = cWString(u"scan");

  EXPECT_EQ(group.FindChild(u""), group.ChildProfile(0));
  EXPECT_EQ(group.FindChild(u"second"), group.ChildProfile(1));
  EXPECT_EQ(group.FindChild(u"none"), nullptr);
  EXPECT_EQ(group.FindProfileByType(u"group"), &group);
  EXPECT_EQ(group.FindProfileByType(u"updater"), group.ChildProfile(1));
  EXPECT_EQ(group.FindProfileByType(u"scan"), grandchild);
  EXPECT_EQ(group.FindProfileByType(u"none"), nullptr);
}

TEST_F(ProfileTest, ProtectionProfileIsFoundAlongTheParents) {
  struct Case {
    const char16_t* name;
    tDWORD level;
    tDWORD group;
    bool protection;
  };
  for (const Case& c : {Case{u"Protection", 1, 0, true}, Case{u"Protection", 0, 0, false},
                        Case{u"Protection", 1, 2, false}, Case{u"Product", 1, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.group);
    CProfile top;
    top.Name = cWString(c.name);
    top.Level = c.level;
    top.Group = c.group;
    CProfile* const child = top.AddChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->IsProtectionProfile(), c.protection);
    // A working copy of the child answers as the child does.
    CProfile copy;
    ASSERT_TRUE(copy.CopyFrom(child, false));
    EXPECT_EQ(copy.IsProtectionProfile(), c.protection);
  }
}

TEST_F(ProfileTest, MergeTakesChangedProfilesByName) {
  CProfile target;
  CProfile source;
  for (CProfile* profile : {&target, &source}) {
    for (const char16_t* name : {u"a", u"b"}) {
      CProfile* const child = profile->AddChild();
      ASSERT_NE(child, nullptr);
      child->Name = cWString(name);
    }
  }
  source.ChildProfile(1)->Config.Enabled = 0;
  source.ChildProfile(1)->SetChanged(true);
  source.ChildProfile(0)->Config.Enabled = 0;  // unchanged: not taken

  target.MergeChangesFrom(source, false);
  EXPECT_EQ(target.ChildProfile(1)->Config.Enabled, 1u);
  target.MergeChangesFrom(source, true);
  EXPECT_FALSE(target.IsChanged());
  EXPECT_EQ(target.ChildProfile(0)->Config.Enabled, 1u);
  EXPECT_FALSE(target.ChildProfile(0)->IsChanged());
  EXPECT_EQ(target.ChildProfile(1)->Config.Enabled, 0u);
  EXPECT_TRUE(target.ChildProfile(1)->IsChanged());
  EXPECT_FALSE(source.ChildProfile(1)->IsChanged());
}

TEST_F(ProfileTest, StateChangeIsToldToTheOwnerAndMarksTheProfile) {
  OwnedProfile profile;
  profile.owner = Manager();
  profile.Name = cWString(u"Scan_My_Computer");
  profile.SetState(2);
  EXPECT_EQ(profile.Config.TaskState, 2u);
  EXPECT_TRUE(profile.IsChanged());
  const std::vector<QlTaskManagerCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, 10u);
  EXPECT_STREQ(calls[0].name, "Scan_My_Computer");
  EXPECT_EQ(calls[0].words[0], 2u);
  EXPECT_EQ(calls[0].object, &profile.Config);
}

TEST_F(ProfileTest, StateChangeReachesTheProfilesOfTheSameNames) {
  OwnedProfile top;
  top.owner = Manager();
  top.Name = cWString(u"Protection");
  for (const char16_t* name : {u"File_Monitoring", u"Web_Monitoring"}) {
    CProfile* const child = top.AddChild();
    ASSERT_NE(child, nullptr);
    child->Name = cWString(name);
  }
  top.SetState(3);
  std::vector<std::string> told;
  for (const QlTaskManagerCall& call : Calls()) {
    EXPECT_EQ(call.operation, 10u);
    EXPECT_EQ(call.words[0], 3u);
    told.emplace_back(call.name);
  }
  EXPECT_EQ(told, (std::vector<std::string>{"File_Monitoring", "Web_Monitoring", "Protection"}));
  for (tDWORD i = 0; i < top.ChildCount(); ++i) {
    EXPECT_EQ(top.ChildProfile(i)->Config.TaskState, 3u);
    EXPECT_TRUE(top.ChildProfile(i)->IsChanged());
  }
}

TEST_F(ProfileTest, StatisticsComeFromTheBaseProfileOfTheSameTask) {
  CProfile base;
  base.Id = 5;
  base.ExtraSettingsId = static_cast<std::int32_t>(cHash16::kSerId);
  cHash16 digest = Digest(6);
  ASSERT_EQ(base.ExtraSettings.AssignPtr(&digest, false), kOk);
  struct Case {
    tDWORD taskId;
    std::int32_t statisticsId;
    tDWORD asked;
    bool answered;
    std::uint8_t mark;
  };
  const Case cases[] = {
      {5, static_cast<std::int32_t>(cHash16::kSerId), quindle::kAnyClass, true, 6},
      {5, static_cast<std::int32_t>(cHash16::kSerId), cHash16::kSerId, true, 6},
      {5, static_cast<std::int32_t>(cHash16::kSerId), cMacAddress::kSerId, false, 0},
      // Another task: loaded from the owner, of which there is none here.
      {6, static_cast<std::int32_t>(cHash16::kSerId), quindle::kAnyClass, true, 0},
      {5, 0, quindle::kAnyClass, false, 0},
      {5, -1, quindle::kAnyClass, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.taskId << " " << c.statisticsId << " " << std::hex << c.asked);
    CProfile copy;
    copy.Id = c.taskId;
    copy.ExtraSettingsId = c.statisticsId;
    copy.baseProfile = &base;
    const cSerializable* const statistics = copy.GetExtraSettingsPtr(c.asked);
    EXPECT_EQ(statistics != nullptr, c.answered);
    EXPECT_EQ(MarkOf(statistics), c.mark);
    EXPECT_NE(copy.ExtraSettings.Get(), base.ExtraSettings.Get());
    copy.baseProfile = nullptr;
  }
}

TEST_F(ProfileTest, ProfilesTravelInTheirStoredFormWithChildrenOfTheirClass) {
  for (const tDWORD serId : {CProfile::kSerId, CTaskProfile::kSerId}) {
    SCOPED_TRACE(testing::Message() << std::hex << serId);
    cSerObj<cSerializable> made;
    ASSERT_EQ(made.Create(serId), kOk);
    auto& profile = static_cast<CProfile&>(*made);
    profile.Name = cWString(u"Scan_My_Computer");
    profile.NextStartTime = 0x0123456789ABCDEFLL;
    CProfile* const child = profile.AddChild();
    ASSERT_NE(child, nullptr);
    child->Name = cWString(u"child");

    std::size_t size = 0;
    ASSERT_EQ(QuindleTestHooks()->SerializedForm(&profile, nullptr, 0, &size), kOk);
    std::vector<unsigned char> form(size);
    ASSERT_EQ(QuindleTestHooks()->SerializedForm(&profile, form.data(), form.size(), &size), kOk);
    cSerializable* restored = nullptr;
    ASSERT_EQ(g_QuindleRoot->RestoreSerializable(&restored, form.data(), static_cast<tDWORD>(form.size()), 0), kOk);
    cSerObj<cSerializable> holder;
    holder.Attach(restored);
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->GetSerId(), serId);
    const auto& back = static_cast<const CProfile&>(*restored);
    EXPECT_TRUE(back.Name.Equals(u"Scan_My_Computer"));
    EXPECT_EQ(back.NextStartTime, profile.NextStartTime);
    ASSERT_EQ(back.ChildCount(), 1u);
    EXPECT_EQ(back.ChildProfile(0)->GetSerId(), serId);
    EXPECT_TRUE(back.ChildProfile(0)->Name.Equals(u"child"));
  }
}

TEST_F(ProfileTest, RefreshBringsTheOwnersValuesIntoTheHeldObject) {
  OwnedProfile profile;
  profile.owner = Manager();
  profile.Name = cWString(u"Scan_My_Computer");
  profile.SettingsId = static_cast<std::int32_t>(cHash16::kSerId);
  cSerializable* const held = profile.GetSettingsPtr(nullptr, cHash16::kSerId, false);
  ASSERT_NE(held, nullptr);

  cProfileEx stored;
  stored.Name = cWString(u"Scan_My_Computer");
  stored.Config.Enabled = 0;
  cHash16 digest = Digest(5);
  ASSERT_EQ(stored.Config.Settings.AssignPtr(&digest, false), kOk);
  QuindleTestHooks()->SetProfile("Scan_My_Computer", &stored);

  EXPECT_EQ(profile.GetSettingsPtr(nullptr, cHash16::kSerId, true), held);
  EXPECT_EQ(MarkOf(held), 5);
  EXPECT_EQ(profile.Config.Enabled, 0u);
  QuindleTestHooks()->SetProfile("Scan_My_Computer", nullptr);
}

}  // namespace
}  // namespace product::ui
