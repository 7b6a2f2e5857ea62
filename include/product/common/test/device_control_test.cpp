// The device control policy: defaults, the principal of everyone, typed assignments between the
// rule and interval forms, the policy's interval list copied in place (also when the heap refuses
// to grow it) and the records through the root.
#include <product/common/device_control.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using DeviceControlTest = SettingsRowsTest;

// The number goes into both Number and WeekHours[3], so one value checks the interval and its
// nested schedule: Interval(10, ...) has 10 in both places. The byte holds the number only up to
// 255, so callers keep it small. Mode 2 is not the default 1, which makes an uncopied schedule
// visible.
cDcTimeInterval Interval(tDWORD number, const char16_t* name) {
  cDcTimeInterval interval;
  interval.Number = number;
  interval.Name = name;
  interval.Schedule.Mode = 2;
  interval.Schedule.WeekHours[3] = static_cast<std::uint8_t>(number);
  return interval;
}

// The code, the type and the five texts all differ from what a fresh rule holds (0xFFFF, 0xFF and
// empty texts), so a field that an assignment skips shows up as its default.
cDcTrustedDeviceRule TrustedRule() {
  cDcTrustedDeviceRule rule;
  rule.DeviceCode = 1;
  rule.DeviceType = 7;
  rule.DeviceName = u"stick";
  rule.DeviceId = u"USB\\1";
  rule.HardwareId = u"VID_1&PID_2";
  rule.DeviceText4 = u"fourth";
  rule.DisplayText = u"shown";
  rule.Principals.AddCopy(cDcPrincipal(kEveryonePrincipal));
  return rule;
}

// TaskFlags 9 and Policy5 0 both differ from their default of 1, so a copy that misses them cannot
// pass by chance. The argument sets only the length of the interval list; the other lists get one
// entry each.
cDeviceControlSettings FilledSettings(tDWORD intervals) {
  cDeviceControlSettings settings;
  settings.TaskFlags = 9;
  cDcAccessRule* const access = settings.AccessRules.Add();
  // Add reports a refused allocation as null, so the nested parts are filled only when their
  // parent exists.
  if (access != nullptr) {
    access->Access1 = 3;
    cDcRuleAttributes* const attributes = access->Attributes.Add();
    if (attributes != nullptr) {
      attributes->Principals.AddCopy(cDcPrincipal(kEveryonePrincipal));
      attributes->AllowedOperations.Add();
    }
  }
  settings.TrustedDevices.AddCopy(TrustedRule());
  // Numbers start at 10, so FilledSettings(3) holds 10, 11 and 12. Tests give their own old
  // intervals numbers below 10, and a leftover is told from a copied one by its number.
  for (tDWORD i = 0; i < intervals; ++i) settings.TimeIntervals.AddCopy(Interval(10 + i, u"source interval"));
  settings.Policy1 = u"one";
  settings.Policy4 = u"four";
  settings.Policy5 = 0;
  settings.Policy6 = u"six";
  return settings;
}

TEST_F(DeviceControlTest, Defaults) {
  const cDcSchedule schedule;
  EXPECT_EQ(schedule.Mode, 1u);
  for (std::uint8_t byte : schedule.WeekHours) EXPECT_EQ(byte, 0xFF) << "every hour of the week";
  const cDcSchedule copied(schedule);
  EXPECT_EQ(copied.WeekHours, schedule.WeekHours);
  cDcSchedule assigned;
  // The mask and the mode are cleared first. A fresh target already equals the source, and the
  // comparison after the assignment would then hold even if nothing had been copied.
  FillWeekHourMask(assigned.WeekHours, 0);
  assigned.Mode = 0;
  assigned = schedule;
  EXPECT_EQ(assigned.WeekHours, schedule.WeekHours);
  EXPECT_EQ(assigned.Mode, 1u);

  const cDcTimeIntervalForUI interval;
  EXPECT_EQ(interval.Number, 0u);
  EXPECT_EQ(interval.Active, 0u);
  EXPECT_EQ(interval.Operations, 15u);
  EXPECT_EQ(interval.Schedule.Mode, 1u);

  const cDcAllowedOperations operations;
  EXPECT_EQ(operations.Operations, 15u);
  EXPECT_EQ(operations.IntervalNumber, 0u);
  EXPECT_EQ(operations.Active, 1u);

  const cDcTrustedDeviceRule rule;
  EXPECT_EQ(rule.DeviceCode, 0xFFFFu);
  EXPECT_EQ(rule.DeviceType, 0xFFu);
  for (const cWString* text : {&rule.DeviceName, &rule.DeviceId, &rule.HardwareId, &rule.DeviceText4, &rule.DisplayText}) {
    EXPECT_TRUE(text->IsEmpty());
  }
  EXPECT_TRUE(rule.Principals.IsEmpty());

  const cDcEmergencyAccessRule emergency;
  for (std::uint8_t byte : emergency.EmergencyData) EXPECT_EQ(byte, 0);

  const cDeviceControlSettings settings;
  EXPECT_EQ(settings.TaskFlags, 1u);
  EXPECT_EQ(settings.Policy5, 1u);
  EXPECT_TRUE(settings.TimeIntervals.IsEmpty());
}

TEST_F(DeviceControlTest, EveryonePrincipal) {
  const cDcPrincipal everyone(kEveryonePrincipal);
  // S-1-1-0 is the well-known Windows SID of the Everyone group.
  EXPECT_EQ(everyone.Account.ToStdString(), u"S-1-1-0");
  EXPECT_EQ(everyone.Kind, 2u);
  EXPECT_EQ(everyone.references, 1u);

  DcPrincipals principals;
  // The list starts with two entries, a user and a blank one. Ending with exactly one shows that
  // the call replaces the content and does not append to it.
  cDcPrincipal* const user = principals.Add();
  ASSERT_NE(user, nullptr);
  user->Account = u"user";
  user->Kind = 1;
  principals.Add();
  ASSERT_EQ(SetEveryonePrincipals(principals), kOk);
  ASSERT_EQ(principals.Count(), 1u);
  EXPECT_TRUE(Equal(principals[0], everyone));

  // Refused at the account, the vector's block or the copy: the principals stay as they were.
  tDWORD failures = 0;
  // Each pass refuses a different heap call of the operation. Positions past the last call it
  // makes refuse nothing, so those passes end in success and take the kOk branch.
  for (tDWORD refused : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(refused);
    DcPrincipals kept;
    kept.AddCopy(everyone);
    // The entry is a copy of everyone with only the account changed, so the account text alone
    // tells an untouched list from a replaced one.
    kept[0].Account = u"kept";
    QuindleTestHooks()->FailHeapCall(refused);
    const tERROR result = SetEveryonePrincipals(kept);
    // The hook is switched off before any check, because the checks build strings and could
    // otherwise run into the refusal themselves.
    QuindleTestHooks()->FailHeapCall(0);
    if (result == kOk) {
      ASSERT_EQ(kept.Count(), 1u);
      EXPECT_TRUE(Equal(kept[0], everyone)) << "a success is the whole principal";
      continue;
    }
    ++failures;
    EXPECT_EQ(result, quindle::kErrOutOfMemory);
    ASSERT_EQ(kept.Count(), 1u);
    EXPECT_EQ(kept[0].Account.ToStdString(), u"kept");
  }
  // Without this count the loop would also pass if the hook refused nothing and all four passes
  // succeeded.
  EXPECT_GE(failures, 2u);
}

TEST_F(DeviceControlTest, MovedPrincipalLeavesAnEmptyAccount) {
  cDcPrincipal source(kEveryonePrincipal);
  // Counted after the source has its text, so the comparison covers the move alone. The account's
  // block changes owner, which leaves the number of live blocks the same.
  const std::size_t blocks = LiveBlocks();
  const cDcPrincipal moved(std::move(source));
  EXPECT_EQ(LiveBlocks(), blocks) << "nothing allocated";
  EXPECT_EQ(moved.Account.ToStdString(), u"S-1-1-0");
  EXPECT_EQ(moved.Kind, 2u);
  EXPECT_TRUE(source.Account.IsEmpty());
  // The move takes the text but only copies the number, so the source still has its old Kind.
  EXPECT_EQ(source.Kind, 2u);
}

TEST_F(DeviceControlTest, TypedAssignments) {
  const cDcTrustedDeviceRule trusted = TrustedRule();
  cDcEmergencyAccessRule emergency;
  emergency.EmergencyData[0] = 0x11;
  emergency.EmergencyData[19] = 0x22;
  // The second argument asks for a strict match. A trusted rule is only the base of an emergency
  // rule, so strict refuses it, and the still empty DeviceName shows that nothing was written
  // before the refusal. Without strict the base part is copied.
  EXPECT_EQ(emergency.Assign(&trusted, true, false), quindle::kErrTypeMismatch);
  EXPECT_TRUE(emergency.DeviceName.IsEmpty());
  ASSERT_EQ(emergency.Assign(&trusted, false, false), kOk);
  EXPECT_EQ(emergency.DeviceType, 7u);
  EXPECT_EQ(emergency.HardwareId.ToStdString(), u"VID_1&PID_2");
  EXPECT_EQ(emergency.DeviceCode, 1u);
  EXPECT_EQ(emergency.DisplayText.ToStdString(), u"shown");
  ASSERT_EQ(emergency.Principals.Count(), 1u);
  EXPECT_EQ(emergency.EmergencyData[0], 0x11) << "the emergency data stay";
  EXPECT_EQ(emergency.EmergencyData[19], 0x22);

  // The copy constructor has to bring the derived part too, here the marks at indexes 0 and 19 as
  // well as the zeros between them.
  const cDcEmergencyAccessRule copied(emergency);
  EXPECT_EQ(copied.EmergencyData, emergency.EmergencyData);

  cDcSchedule schedule;
  schedule.Mode = 4;
  const cDcPrincipal principal(kEveryonePrincipal);
  // A principal is no base of a schedule, so both calls fail, but the error depends on the strict
  // flag: kErrBadType without it, kErrTypeMismatch with it. Mode 4 survives both.
  EXPECT_EQ(schedule.Assign(&principal, false, false), kErrBadType);
  EXPECT_EQ(schedule.Assign(&principal, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(schedule.Mode, 4u);

  cDcTimeIntervalForUI item;
  // Both values differ from the defaults 0 and 15. A plain interval has neither field, so the
  // assignment must leave them alone and not reset them.
  item.Active = 1;
  item.Operations = 3;
  const cDcTimeInterval plain = Interval(4, u"night");
  ASSERT_EQ(item.Assign(&plain, false, false), kOk);
  EXPECT_EQ(item.Number, 4u);
  EXPECT_EQ(item.Name.ToStdString(), u"night");
  EXPECT_EQ(item.Schedule.Mode, 2u);
  // The nested schedule is an object with a header of its own, and its reference count must still
  // be 1 after its values were replaced.
  EXPECT_EQ(item.Schedule.references, 1u);
  EXPECT_EQ(item.Active, 1u);
  EXPECT_EQ(item.Operations, 3u);
}

TEST_F(DeviceControlTest, TaskSettingsGiveTheTaskPartOnly) {
  // Every list starts filled and Policy5 is not its default, so an assignment that cleared or
  // reset the device control part would be seen.
  cDeviceControlSettings settings = FilledSettings(2);
  cTaskSettings task;
  task.TaskFlags = 0x40;
  EXPECT_EQ(settings.Assign(&task, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(settings.TaskFlags, 9u);
  ASSERT_EQ(settings.Assign(&task, false, false), kOk);
  EXPECT_EQ(settings.TaskFlags, 0x40u);
  EXPECT_EQ(settings.AccessRules.Count(), 1u);
  EXPECT_EQ(settings.TrustedDevices.Count(), 1u);
  EXPECT_EQ(settings.TimeIntervals.Count(), 2u);
  EXPECT_EQ(settings.Policy1.ToStdString(), u"one");
  EXPECT_EQ(settings.Policy5, 0u);
}

TEST_F(DeviceControlTest, IntervalListFollowsTheSource) {
  // The pairs cover each way the lengths can differ. 0 into 2 empties the list, 1 into 2 shortens
  // it, 3 into 2 overwrites two entries and adds one, and 0 into 0 has nothing to do.
  for (tDWORD theirs : {0u, 1u, 3u}) {
    for (tDWORD ours : {0u, 2u}) {
      SCOPED_TRACE(std::to_string(theirs) + " into " + std::to_string(ours));
      const cDeviceControlSettings source = FilledSettings(theirs);
      cDeviceControlSettings target;
      for (tDWORD i = 0; i < ours; ++i) target.TimeIntervals.AddCopy(Interval(i, u"old interval"));
      ASSERT_EQ(target.Assign(&source, true, false), kOk);
      EXPECT_TRUE(Equal(target, source));
      ASSERT_EQ(target.TimeIntervals.Count(), theirs);
      for (tDWORD i = 0; i < theirs; ++i) {
        EXPECT_EQ(target.TimeIntervals[i].Number, 10 + i);
        EXPECT_EQ(target.TimeIntervals[i].Schedule.WeekHours[3], 10 + i);
      }
    }
  }
}

TEST_F(DeviceControlTest, RefusedIntervalListKeepsItsIntervalsAndTheTextsFollow) {
  cDeviceControlSettings source = FilledSettings(3);
  // Copying these two lists would need blocks before the interval list does, and the refusal would
  // then hit them instead.
  source.AccessRules.Clear();
  source.TrustedDevices.Clear();
  cDeviceControlSettings target;
  target.TimeIntervals.AddCopy(Interval(1, u"old interval"));
  // With room for three already there the list would need no reservation, and the refused call
  // would fall on some later allocation.
  ASSERT_LT(target.TimeIntervals.Capacity(), 3u);
  // Nothing before the interval list needs a block: the first heap call is its reservation.
  QuindleTestHooks()->FailHeapCall(1);
  const tERROR result = target.Assign(&source, true, false);
  QuindleTestHooks()->FailHeapCall(0);
  // The list's error is remembered and returned at the end, while the remaining fields are still
  // copied. Only one heap call is refused, so the texts get their blocks.
  EXPECT_EQ(result, quindle::kErrOutOfMemory);
  ASSERT_EQ(target.TimeIntervals.Count(), 1u) << "the old intervals stay";
  EXPECT_EQ(target.TimeIntervals[0].Name.ToStdString(), u"old interval");
  EXPECT_EQ(target.TaskFlags, 9u);
  EXPECT_EQ(target.Policy1.ToStdString(), u"one") << "the texts after the list are copied";
  EXPECT_EQ(target.Policy4.ToStdString(), u"four");
  EXPECT_EQ(target.Policy5, 0u);
  EXPECT_EQ(target.Policy6.ToStdString(), u"six");
}

TEST_F(DeviceControlTest, EveryClassThroughTheRoot) {
  for (tDWORD id : {cDcSchedule::kSerId, cDcTimeInterval::kSerId, cDcTimeIntervalForUI::kSerId, cDcPrincipal::kSerId,
                    cDcAllowedOperations::kSerId, cDcRuleAttributes::kSerId, cDcAccessRule::kSerId,
                    cDcTrustedDeviceRule::kSerId, cDcEmergencyAccessRule::kSerId, cDcEmergencyAccessRules::kSerId,
                    cDcEmergencyAccessContainer::kSerId, cDeviceControlSettings::kSerId}) {
    SCOPED_TRACE(id);
    cSerializable* const made = Created(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetSerId(), id);
    EXPECT_TRUE(made->IsBasedOn(0xFFFFFFFFu));
    // An object made by the root is handed back to the root and not deleted directly.
    g_QuindleRoot->DestroySerializable(made);
  }
  const cDeviceControlSettings settings;
  EXPECT_TRUE(settings.IsBasedOn(0x200) && settings.IsBasedOn(0x600));
  // The relation goes one way: the interval with the extra fields counts as a plain interval, but
  // a plain one does not count as the extended one.
  EXPECT_TRUE(cDcTimeIntervalForUI().IsBasedOn(cDcTimeInterval::kSerId));
  EXPECT_FALSE(cDcTimeInterval().IsBasedOn(cDcTimeIntervalForUI::kSerId));

  ExpectRoundTrip(FilledSettings(2));
  cDcEmergencyAccessRule emergency;
  // Assigning through the base reference fills only the trusted part. The emergency bytes are
  // still zero afterwards, so one is set by hand to give the derived part a value that is not its
  // default.
  static_cast<cDcTrustedDeviceRule&>(emergency) = TrustedRule();
  emergency.EmergencyData[5] = 5;
  ExpectRoundTrip(emergency);
  cDcEmergencyAccessContainer container;
  container.Container.AddCopy(std::uint8_t{0xA5});
  ExpectRoundTrip(container);
}

}  // namespace
}  // namespace product::test
