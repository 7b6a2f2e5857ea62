// The task-schedule wrapper and the HIPS group-change record, the task profile description and
// the task configuration: defaults, typed assignment, the pre-destroy operations, and a default
// configuration through the root.
#include <product/common/task_profile.h>
#include <product/common/task_schedule_wrapper.h>

#include <product/common/settings_helpers.h>

#include "root_fixture.h"
#include "root_storage.h"
#include "support/temp_directory.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace product::test {
namespace {

using marlet::task_manager::v2::schedule::TaskSchedule;
using quindle::kOk;

using quindle::kErrBadType;

// A framework structure for a schedule's holders; only cloning and destroying are asked of it.
struct Period {
  std::uint32_t seconds = 0;
};
const uvo::SerObjDescriptor* PeriodDescriptor() {
  static const uvo::SerFieldDescriptor kNoFields[1] = {};
  static const uvo::SerObjDescriptor descriptor{0x7E5C2000, "Period", sizeof(Period), kNoFields,
                                                QuindleSerObjDescriptorImpl<Period>::Instance()};
  return &descriptor;
}

// The wrapper over a row base, as task settings carry a framework structure.
struct Gauge {
  std::uint32_t level = 4;
  uvo::types::u16string_t label;
};
using GaugeSettings = cUVOSerializable<Gauge, -2, cTaskSettings>;

// Counts the pre-destroy operations its destructor runs.
int g_preDestroyed = 0;
#define PreDestroyProbe_FIELDS(F) F(Text, Kept, , u"kept")
PRODUCT_SETTINGS_CLASS(PreDestroyProbe, 0x7E5C2100, product::catalogue::RowBase)
  void PreDestroy() override {
    ++g_preDestroyed;
    Kept.Clear();
  }
};
#define PreDestroyHeir_FIELDS(F) F(Value, Extra, tDWORD, 1)
PRODUCT_SETTINGS_CLASS(PreDestroyHeir, 0x7E5C2200, PreDestroyProbe)
};

class TaskProfileTest : public SettingsCatalogueFixture {
 protected:

  // A framework object for a schedule's holder, owned through the counting allocator.
  uvo::detail::DescribedObjectPtr Held(std::uint32_t period) {
    const Period made{period};
    return uvo::detail::DescribedObjectPtr::Create(PeriodDescriptor(), &allocator_, &made);
  }
  static std::uint32_t PeriodOf(const uvo::detail::DescribedObjectPtr& held) {
    return held.get_as<Period>()->seconds;
  }

  uvo::test::CountingAllocator allocator_;
};

TEST_F(TaskProfileTest, ScheduleWrapperDefaultsAndStructureSlots) {
  cTaskScheduleSerializable wrapper;
  EXPECT_EQ(wrapper.references, 1u);
  EXPECT_EQ(wrapper.GetSerId(), 0x6444D279u);
  EXPECT_EQ(wrapper.GetSize(), sizeof(cTaskScheduleSerializable));
  const TaskSchedule& part = wrapper.Structure();
  EXPECT_EQ(part.version, 1u);
  EXPECT_FALSE(part.trigger || part.startCondition || part.stopCondition || part.repetition);
  EXPECT_EQ(part.priority, 3u);
  EXPECT_EQ(part.missedRunPolicy, 2u);
  EXPECT_EQ(part.overlapPolicy, 2u);
  EXPECT_TRUE(part.author.empty() && part.description.empty());

  // The two structure slots answer the same part, through the table.
  cSerializable& object = wrapper;
  EXPECT_EQ(object.StructurePart(), static_cast<void*>(&wrapper.Structure()));
  EXPECT_EQ(object.StructurePartAgain(), object.StructurePart());
  EXPECT_EQ(static_cast<TaskSchedule*>(object.StructurePart())->version, 1u);
  cTaskSchedule plain;
  EXPECT_EQ(static_cast<cSerializable&>(plain).StructurePart(), nullptr);
}

TEST_F(TaskProfileTest, ScheduleWrapperCopiesHoldersNeverSharesThem) {
  cTaskScheduleSerializable source;
  source.version = 5;
  source.trigger = Held(30);
  source.priority = 9;
  source.author = uvo::types::u16string_t(u"an author longer than any inline part of a string");

  cTaskScheduleSerializable target;
  target.repetition = Held(60);
  EXPECT_EQ(target.Assign(&source, true, false), kOk);
  EXPECT_EQ(target.version, 5u);
  EXPECT_EQ(target.priority, 9u);
  ASSERT_TRUE(target.trigger);
  EXPECT_NE(target.trigger.get(), source.trigger.get());
  EXPECT_EQ(PeriodOf(target.trigger), 30u);
  EXPECT_FALSE(target.repetition) << "the source's empty holder replaces the target's";
  EXPECT_EQ(target.author.view(), source.author.view());
  EXPECT_EQ(allocator_.LiveBlocks(), 2);

  // Assigned to itself, the holders stay where they are.
  void* const held = target.trigger.get();
  EXPECT_EQ(target.Assign(&target, false, false), kOk);
  EXPECT_EQ(target.trigger.get(), held);
  EXPECT_EQ(PeriodOf(target.trigger), 30u);

  // Check-only copies nothing; unrelated sources are refused.
  cTaskScheduleSerializable untouched;
  EXPECT_EQ(untouched.Assign(&source, false, true), kOk);
  EXPECT_EQ(untouched.version, 1u);
  const cTaskSchedule other;
  EXPECT_EQ(untouched.Assign(&other, false, false), kErrBadType);
  EXPECT_EQ(untouched.Assign(&other, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(source.CopyTo(&untouched, true), kOk);
  EXPECT_EQ(untouched.version, 5u);
}

TEST_F(TaskProfileTest, WrapperOverTaskSettingsFallsBackToItsBase) {
  GaugeSettings source;
  source.TaskFlags = 0x10;
  source.level = 8;
  source.label = uvo::types::u16string_t(u"gauge");
  EXPECT_EQ(source.GetSerId(), 0xFFFFFFFEu);
  for (const tDWORD id : {0xFFFFFFFEu, cTaskSettings::kSerId, cPolicySettings::kSerId, quindle::kAnyClass}) {
    EXPECT_TRUE(source.IsBasedOn(id)) << std::hex << id;
  }

  GaugeSettings whole;
  EXPECT_EQ(whole.Assign(&source, true, false), kOk);
  EXPECT_EQ(whole.TaskFlags, 0x10u);
  EXPECT_EQ(whole.level, 8u);
  EXPECT_EQ(whole.label.view(), source.label.view());

  // A plain task-settings source: its part only, and never under the strict flag.
  cTaskSettings plain;
  plain.TaskFlags = 0x20;
  EXPECT_EQ(whole.Assign(&plain, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(whole.TaskFlags, 0x10u);
  EXPECT_EQ(whole.Assign(&plain, false, false), kOk);
  EXPECT_EQ(whole.TaskFlags, 0x20u);
  EXPECT_EQ(whole.level, 8u);
  EXPECT_EQ(whole.Assign(&plain, false, true), kOk);
  const CHipsChangeAppGroup unrelated;
  EXPECT_EQ(whole.Assign(&unrelated, false, false), kErrBadType);
}

// A class with a pre-destroy operation of its own has its destructor run it first, once; a class
// that only inherits one runs it through its base's destructor.
TEST_F(TaskProfileTest, DestructorsRunTheirOwnPreDestroy) {
  const struct {
    const char* name;
    std::function<void()> build;
  } cases[] = {
      {"own", [] { PreDestroyProbe probe; }},
      {"inherited", [] { PreDestroyHeir heir; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_preDestroyed = 0;
    c.build();
    EXPECT_EQ(g_preDestroyed, 1);
  }
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(TaskProfileTest, HipsChangeAppGroup) {
  CHipsChangeAppGroup change;
  EXPECT_EQ(change.First, 0u);
  EXPECT_EQ(change.Second, 0xFFFFFFFFu);
  EXPECT_EQ(change.Third, 0u);
  EXPECT_EQ(change.Fourth, 0u);
  EXPECT_TRUE(change.IsBasedOn(quindle::kAnyClass));
  EXPECT_TRUE(cTaskScheduleSerializable().IsBasedOn(quindle::kAnyClass));
  EXPECT_FALSE(cTaskScheduleSerializable().IsBasedOn(cTaskSchedule::kSerId));

  const cTaskSchedule schedule;
  change.First = 4;
  EXPECT_EQ(change.Assign(&schedule, false, false), kErrBadType);
  EXPECT_EQ(change.Assign(&schedule, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(change.First, 4u);

  CHipsChangeAppGroup source;
  source.First = 7;
  source.Second = 8;
  EXPECT_EQ(change.Assign(&source, false, false), kOk);
  EXPECT_EQ(change.First, 7u);
  EXPECT_EQ(change.Second, 8u);
}

TEST_F(TaskProfileTest, ProfileBaseDefaultsAndTests) {
  const cProfileBase defaults;
  EXPECT_EQ(defaults.Id, 0xFFFFFFFFu);
  EXPECT_EQ(defaults.ParentId, 0xFFFFFFFFu);
  for (const tDWORD value : {defaults.Level, defaults.Group, defaults.Flags, defaults.State, defaults.RuntimeState,
                             defaults.Origin, defaults.Options}) {
    EXPECT_EQ(value, 0u);
  }

  struct Case {
    const char16_t* name;
    tDWORD level;
    tDWORD group;
    bool product;
    bool protection;
    bool levelWithoutGroup;
    bool ungroupedTask;
  };
  const Case cases[] = {
      {u"Product", 0, 0, true, false, false, false},
      {u"Protection", 1, 0, false, true, true, false},
      {u"product", 0, 0, false, false, false, true},  // whole-string, letter case counts
      {u"Products", 2, 0, false, false, true, true},
      {u"ods", 2, 1, false, false, false, false},
      {u"", 0, 3, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::u16string(c.name).size());
    cProfileBase profile;
    profile.Name = c.name;
    profile.Level = c.level;
    profile.Group = c.group;
    EXPECT_EQ(profile.GetLevel(), c.level);
    EXPECT_EQ(profile.IsProduct(), c.product);
    EXPECT_EQ(profile.IsProtection(), c.protection);
    EXPECT_EQ(profile.IsLevelWithoutGroup(), c.levelWithoutGroup);
    EXPECT_EQ(profile.IsUngroupedTask(), c.ungroupedTask);
  }
}

TEST_F(TaskProfileTest, ProfileBasePreDestroyEmptiesTheStringsInPlace) {
  cProfileBase profile;
  profile.Id = 11;
  profile.Type = u"ods";
  profile.Name = u"Scan_My_Computer";
  profile.ParentId = 15;
  profile.Level = 6;
  profile.Group = 7;
  profile.Flags = 8;
  profile.State = 9;
  profile.RuntimeState = 10;
  profile.Origin = 11;
  profile.Options = 12;
  const char16_t* const kept = profile.Name.buffer;

  static_cast<cSerializable&>(profile).PreDestroy();
  EXPECT_TRUE(profile.Type.IsEmpty() && profile.Name.IsEmpty() && profile.Description.IsEmpty());
  EXPECT_EQ(profile.Name.buffer, kept);
  EXPECT_EQ(profile.Name.buffer[0], u'\0');
  EXPECT_EQ(profile.Id, 11u);
  EXPECT_EQ(profile.ParentId, 15u);
  EXPECT_EQ(profile.RuntimeState, 0u);
  const std::vector<tDWORD> rest{profile.Level, profile.Group, profile.Flags, profile.State, profile.Origin,
                                 profile.Options};
  EXPECT_EQ(rest, (std::vector<tDWORD>{6, 7, 8, 9, 11, 12}));

  // Still a valid object: filled again, then freed by its destructor.
  profile.Name = u"Updater";
  EXPECT_TRUE(profile.Name.Equals(u"Updater"));
}

TEST_F(TaskProfileTest, ConfigurationAssignmentAndPreDestroy) {
  const cCfg defaults;
  EXPECT_EQ(defaults.Version, kTaskConfigurationVersion);
  EXPECT_EQ(cCfg(0x42).Version, 0x42u);
  EXPECT_EQ(defaults.Enabled, 1u);
  EXPECT_EQ(defaults.Schedule.Type, 2u);
  EXPECT_EQ(defaults.TaskManagerSchedule.version, 1u);
  EXPECT_EQ(defaults.TaskManagerSchedule.overlapPolicy, 2u);

  cPolicySettings policy;
  policy.LockedFields.Set(2, true);
  cCfg config;
  config.TaskState = 3;
  EXPECT_EQ(config.Assign(&policy, true, false), quindle::kErrTypeMismatch);
  EXPECT_FALSE(config.LockedFields.Test(2));
  EXPECT_EQ(config.Assign(&policy, false, false), kOk);
  EXPECT_TRUE(config.LockedFields.Test(2));
  EXPECT_EQ(config.TaskState, 3u);

  // Pre-destroy without a settings object: the two run values cleared, the rest kept.
  config.TaskResult = 4;
  config.Reserved = 5;
  config.Schedule.Mode = 6;
  static_cast<cSerializable&>(config).PreDestroy();
  EXPECT_EQ(config.TaskState, 0u);
  EXPECT_EQ(config.TaskResult, 0u);
  EXPECT_EQ(config.Reserved, 5u);
  EXPECT_EQ(config.Enabled, 1u);
  EXPECT_EQ(config.Schedule.Mode, 6u);
  EXPECT_TRUE(config.Settings.IsEmpty());

  // With one, the object goes back to the root.
  const std::size_t before = LiveBlocks();
  ASSERT_EQ(config.Settings.Create(cTaskSettings::kSerId), kOk);
  static_cast<cSerializable&>(config).PreDestroy();
  EXPECT_TRUE(config.Settings.IsEmpty());
  EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(TaskProfileTest, ConfigurationCopiesItsSettingsObjectAndSchedules) {
  cCfg source;
  ASSERT_EQ(source.Settings.Create(cTaskSettings::kSerId), kOk);
  static_cast<cTaskSettings*>(source.Settings.Get())->TaskFlags = 0x55;
  source.RunAs.Account = u"svc";
  source.TaskManagerSchedule.trigger = Held(45);
  source.TaskManagerSchedule.missedRunPolicy = 7;

  cCfg target;
  EXPECT_EQ(target.Assign(&source, true, false), kOk);
  ASSERT_FALSE(target.Settings.IsEmpty());
  EXPECT_NE(target.Settings.Get(), source.Settings.Get());
  EXPECT_EQ(static_cast<cTaskSettings*>(target.Settings.Get())->TaskFlags, 0x55u);
  EXPECT_TRUE(target.RunAs.Account.Equals(u"svc"));
  ASSERT_TRUE(target.TaskManagerSchedule.trigger);
  EXPECT_NE(target.TaskManagerSchedule.trigger.get(), source.TaskManagerSchedule.trigger.get());
  EXPECT_EQ(target.TaskManagerSchedule.missedRunPolicy, 7u);

  const cCfg empty;
  EXPECT_EQ(target.Assign(&empty, false, false), kOk);
  EXPECT_TRUE(target.Settings.IsEmpty());
}

// A default configuration through the root: created by id, copied, compared, stored, loaded and
// restored, then released.
TEST_F(TaskProfileTest, DefaultConfigurationThroughTheRoot) {
  std::vector<cSerializable*> objects;
  hOBJECT storage = nullptr;
  uvo::test::TempDirectory folder;
  {
    cSerializable*& created = objects.emplace_back(nullptr);
    ASSERT_EQ(g_QuindleRoot->CreateSerializable(cCfg::kSerId, &created), kOk);
    const cCfg defaults;
    EXPECT_TRUE(Equal(*created, defaults));
    EXPECT_EQ(static_cast<cCfg*>(created)->Version, kTaskConfigurationVersion);

    cCfg filled;
    ASSERT_EQ(filled.Settings.Create(cTaskHeader::kSerId), kOk);
    filled.SleepingMode.Enabled = 1;
    filled.TaskManagerSchedule.author = uvo::types::u16string_t(u"the host");
    EXPECT_FALSE(Equal(filled, defaults));

    cSerializable*& copied = objects.emplace_back(nullptr);
    ASSERT_EQ(g_QuindleRoot->CopySerializable(&copied, &filled), kOk);
    EXPECT_TRUE(Equal(*copied, filled));
    auto& copy = *static_cast<cCfg*>(copied);
    EXPECT_NE(copy.Settings.Get(), filled.Settings.Get());
    copy.TaskManagerSchedule.priority = 1;
    EXPECT_FALSE(Equal(*copied, filled));
    EXPECT_EQ(filled.TaskManagerSchedule.priority, 3u);

    storage = OpenFileStorage(folder.File("configuration.qls"));
    ASSERT_NE(storage, nullptr);
    ASSERT_EQ(g_QuindleRoot->StoreSerializable(&filled, quindle::kAnyClass, storage, "cfg"), kOk);
    cSerializable*& loaded = objects.emplace_back(nullptr);
    ASSERT_EQ(g_QuindleRoot->LoadSerializable(&loaded, storage, "cfg", cCfg::kSerId), kOk);
    EXPECT_TRUE(Equal(*loaded, filled));
    EXPECT_EQ(static_cast<cCfg*>(loaded)->TaskManagerSchedule.author.view(), filled.TaskManagerSchedule.author.view());

    std::size_t formSize = 0;
    ASSERT_EQ(QuindleTestHooks()->SerializedForm(&filled, nullptr, 0, &formSize), kOk);
    std::vector<unsigned char> form(formSize);
    ASSERT_EQ(QuindleTestHooks()->SerializedForm(&filled, form.data(), form.size(), &formSize), kOk);
    cSerializable*& restored = objects.emplace_back(nullptr);
    ASSERT_EQ(g_QuindleRoot->RestoreSerializable(&restored, form.data(), static_cast<tDWORD>(form.size()), 0), kOk);
    EXPECT_TRUE(Equal(*restored, filled));
  }
  for (cSerializable* object : objects) {
    if (object != nullptr) {
      EXPECT_EQ(g_QuindleRoot->DestroySerializable(object), kOk);
    }
  }
  if (storage != nullptr) storage->system->CloseObject();
}

}  // namespace
}  // namespace product::test
