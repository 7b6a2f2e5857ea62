// The task-side settings shared by every task type: defaults that are not zero, partial
// assignment from a policy base, and the settings object a task's settings own.
#include <product/common/task_settings.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace product::test {
namespace {

using quindle::kOk;

using TaskSettingsTest = SettingsCatalogueFixture;

// Checks the defaults of freshly built task settings, the layout of the schedule's descriptor, and
// what Assign does with a base, an unrelated or a same-class source. Assign's second argument asks
// for strict matching; the third, a check without copying, stays false here. Targets get values of
// their own beforehand, so a field left alone can be told from one that was overwritten.
TEST_F(TaskSettingsTest, DefaultsThatAreNotZero) {
  const cTaskHeader header;
  for (const tDWORD id : {header.TaskId, header.ParentTaskId, header.ProfileId, header.SessionId, header.ObjectId}) {
    EXPECT_EQ(id, 0xFFFFFFFFu);
  }
  EXPECT_EQ(header.State, 0u);
  EXPECT_TRUE(header.TaskType.IsEmpty());

  const cTaskStatistics statistics;
  EXPECT_EQ(statistics.Completion, 0u);
  EXPECT_EQ(statistics.Result, 0u);
  EXPECT_EQ(statistics.TimeStart, 0xFFFFFFFFu);
  EXPECT_EQ(statistics.TimeFinish, 0xFFFFFFFFu);

  const cTaskSchedule schedule;
  EXPECT_EQ(schedule.Type, 2u);
  EXPECT_EQ(schedule.Every, 1u);
  EXPECT_EQ(schedule.EveryDays, 1u);
  EXPECT_EQ(schedule.RandomDelay, 3u);
  EXPECT_EQ(schedule.Retries, 2u);
  EXPECT_EQ(schedule.RetryDelay, 2u);
  // The comparisons above would pass at any width, so the 16-bit size is pinned at compile time.
  static_assert(sizeof(schedule.Every) == 2 && sizeof(schedule.EveryDays) == 2);

  EXPECT_EQ(cQWUnsupportedField().Id, 0xFFFFFFFFu);
  EXPECT_EQ(cTaskSettings().TaskFlags, 1u);
  EXPECT_EQ(cTaskSettings().references, 1u);
}

// The schedule's 22 fields keep their order and widths in the descriptor.
TEST_F(TaskSettingsTest, ScheduleRecordsInOrder) {
  const cSerDescField* field = cTaskSchedule::Descriptor().fields;
  std::size_t count = 0;
  std::vector<tDWORD> sizes;
  // The table ends at a record with type 0 and flags kFieldsEnd together; a record matching just
  // one of the two still counts as a field.
  for (; field->type != 0 || field->flags != quindle::kFieldsEnd; ++field, ++count) sizes.push_back(field->size);
  // Must stop the test on failure, because the checks below index up to 21 and a shorter table
  // would read past the vector.
  ASSERT_EQ(count, 22u);
  EXPECT_EQ(sizes[3], 2u);
  EXPECT_EQ(sizes[4], 2u);
  EXPECT_EQ(sizes[7], 24u);
  EXPECT_EQ(sizes[21], 4u);
}

// A policy source copies the masks only; strict refuses it; unrelated sources are refused.
TEST_F(TaskSettingsTest, PolicySourceCopiesTheMasksOnly) {
  cPolicySettings policy;
  policy.LockedFields.Set(3, true);
  policy.MandatoriedFields.Set(5, true);

  cTaskSleepingMode mode;
  mode.Enabled = 7;
  mode.OnApplications = 9;
  // The strict call comes first, while the masks are still clear, so a refusal that copied anyway
  // would show in bit 3.
  EXPECT_EQ(mode.Assign(&policy, true, false), quindle::kErrTypeMismatch);
  EXPECT_FALSE(mode.LockedFields.Test(3));
  EXPECT_EQ(mode.Assign(&policy, false, false), kOk);
  EXPECT_TRUE(mode.LockedFields.Test(3));
  EXPECT_TRUE(mode.MandatoriedFields.Test(5));
  EXPECT_EQ(mode.Enabled, 7u);
  EXPECT_EQ(mode.OnApplications, 9u);

  cTaskSettings settings;
  settings.TaskFlags = 4;
  EXPECT_EQ(settings.Assign(&policy, false, false), kOk);
  EXPECT_TRUE(settings.LockedFields.Test(3));
  EXPECT_EQ(settings.TaskFlags, 4u);

  const cTaskStatistics unrelated;
  cTaskHeader header;
  // The same unrelated source gives a different error in each mode, so callers can't test for a
  // single code.
  EXPECT_EQ(header.Assign(&unrelated, false, false), static_cast<tERROR>(0x8000005Du));
  EXPECT_EQ(header.Assign(&unrelated, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(mode.Assign(&unrelated, false, false), static_cast<tERROR>(0x8000005Du));
}

TEST_F(TaskSettingsTest, NullSettingsObjectReleasesTheTargetsObject) {
  cTaskSettings target;
  // The target has to hold an object first, or the IsEmpty check below would pass without any
  // release.
  ASSERT_EQ(target.TaskBLSettings.Create(cTaskHeader::kSerId), kOk);
  const cTaskSettings empty;
  EXPECT_EQ(target.Assign(&empty, false, false), kOk);
  EXPECT_TRUE(target.TaskBLSettings.IsEmpty());

  // A held object is copied, never shared.
  cTaskSettings source;
  ASSERT_EQ(source.TaskBLSettings.Create(cTaskHeader::kSerId), kOk);
  static_cast<cTaskHeader*>(source.TaskBLSettings.Get())->TaskId = 12;
  // The default is 1, so a 0 in the target can come only from this source.
  source.TaskFlags = 0;
  EXPECT_EQ(target.Assign(&source, true, false), kOk);
  ASSERT_FALSE(target.TaskBLSettings.IsEmpty());
  EXPECT_NE(target.TaskBLSettings.Get(), source.TaskBLSettings.Get());
  EXPECT_EQ(static_cast<cTaskHeader*>(target.TaskBLSettings.Get())->TaskId, 12u);
  EXPECT_EQ(target.TaskFlags, 0u);
}

}  // namespace
}  // namespace product::test
