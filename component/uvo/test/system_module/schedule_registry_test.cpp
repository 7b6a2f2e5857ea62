/*
 * Exercises the running side of the scheduler: ScheduleRegistry works out fire times and hands out
 * fired schedules, while ReceiverRegistry maps ids to receivers. Tests advance the clock by hand,
 * so fire times can be stated exactly relative to start_. The usual path is to set a schedule,
 * advance the clock, collect what fired, then report ScheduleDone or ScheduleFailed with the index
 * taken from that list.
 */
#include "scheduler_test_support.h"

#include "support/scoped_environment.h"

namespace uvo::scheduler::test {
namespace {

class ScheduleRegistryTest : public ::testing::Test, protected SchedulerServices {
 protected:
  template <class Kind>
  result_t Set(const ScheduleReceiverId& id, std::uint32_t scheduleId, const Kind& schedule) {
    return registry_.SetSchedule(id, scheduleId, Described(schedule, &allocator_));
  }

  std::vector<FiredSchedule> Fired() {
    std::vector<FiredSchedule> fired;
    EXPECT_EQ(registry_.GetFiredSchedules(Now(), &fired), sOk);
    return fired;
  }

  // Returns 0 for a missing schedule as well as for a count of 0; the EXPECT on GetSchedule tells
  // the two apart.
  std::uint32_t ExecutionCount(const ScheduleReceiverId& id, std::uint32_t scheduleId) {
    detail::DescribedObjectPtr stored;
    EXPECT_EQ(registry_.GetSchedule(id, scheduleId, &stored), sOk);
    return stored ? stored.get_as<ScheduleBase>()->executionCount : 0;
  }

  const ScheduleReceiverId id_ = ReceiverIdOf(0xA0);
  const std::uint64_t start_ = StartOfTests();
  ScheduleRegistry registry_{&allocator_, &tracer_};
  ReceiverRegistry receivers_{&tracer_};
  // Declared last and so destroyed first, while receivers_ still exists. Tests that attach it
  // detach or replace it before they end.
  CountingReceiver receiver_;
};

TEST_F(ScheduleRegistryTest, OnlyScheduleKindsAreAccepted) {
  EXPECT_EQ(registry_.SetSchedule(id_, 1, detail::DescribedObjectPtr()), eInvalidArgument);
  const ScheduleConditions conditions;
  EXPECT_EQ(registry_.SetSchedule(id_, 1, Described(conditions, &allocator_)), eInvalidArgument);
  detail::DescribedObjectPtr none;
  EXPECT_EQ(registry_.GetSchedule(id_, 1, &none), eNotFound);
  // A plain ScheduleBase is kept but has no time of its own.
  EXPECT_EQ(Set(id_, 2, ScheduleBase()), sOk);
  EXPECT_EQ(registry_.GetNearestFireTime(), kTimeNotSet);
}

// The anchor is start_, delivery happens at 10 s and the new period is set at 15 s. The next time
// is 60 s after start_, not 75 s, because the old anchor still counts.
TEST_F(ScheduleRegistryTest, SettingAgainKeepsAnchorWindowAndLastDelivery) {
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  Advance(10 * kSecond);
  std::vector<FiredSchedule> fired = Fired();
  ASSERT_EQ(fired.size(), 1u);
  ASSERT_EQ(registry_.ScheduleDone(fired[0].index, Now()), sOk);
  Advance(5 * kSecond);
  SecondsSchedule longer = Seconds(60);
  longer.conditions.from = 3600;  // a window without a duration of its own
  ASSERT_EQ(Set(id_, 1, longer), sOk);
  detail::DescribedObjectPtr stored;
  ASSERT_EQ(registry_.GetSchedule(id_, 1, &stored), sOk);
  const ScheduleBase& base = *stored.get_as<ScheduleBase>();
  EXPECT_EQ(base.conditions.scheduleFrom, start_);
  EXPECT_EQ(base.conditions.duration, 86400u);
  EXPECT_EQ(stored.get_as<SecondsSchedule>()->periodInSeconds, 60u);
  // On the old anchor's grid, now of 60 s.
  std::vector<ScheduleDescriptor> descriptors;
  ASSERT_EQ(registry_.GetSchedules(id_, &descriptors), sOk);
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_EQ(descriptors[0].nextFireTime, start_ + 60 * kSecond);
}

TEST_F(ScheduleRegistryTest, FailedDeliveryCountsByTheCatchUpFlagAndWaitsForItsReceiver) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t count;
    bool attached;
    std::uint32_t countAfter;
    const char* outcome;  // trace that tells what became of the entry
  };
  // Without kScheduleCatchUp a failed delivery uses up one execution, 3 becoming 2; with it the
  // count stays 3. A count of 0 sets no limit and remains 0. When 1 falls to 0 the entry ends:
  // disabled, or deleted with kScheduleDeleteAtEnd, in which case countAfter is not read.
  const Case cases[] = {
      {0, 0, true, 0, "sched\tschedule next fire time is "},
      {0, 3, true, 2, "sched\tschedule next fire time is "},
      {kScheduleCatchUp, 3, true, 3, "sched\tschedule next fire time is "},
      {kScheduleCatchUp, 1, false, 1, "sched\tschedule has no receiver: temporary disabled"},
      {0, 1, true, 0, "sched\tschedule count exceeded: disabled"},
      {kScheduleDeleteAtEnd, 1, true, 0, "sched\tschedule count exceeded: marked for deletion"},
  };
  std::uint32_t scheduleId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(++scheduleId);
    const ScheduleReceiverId id = ReceiverIdOf(static_cast<std::uint8_t>(scheduleId * 0x10));
    if (c.attached) {
      ASSERT_EQ(receivers_.AttachReceiver(id, &receiver_), sOk);
    }
    ASSERT_EQ(Set(id, scheduleId, Seconds(10, c.flags, c.count)), sOk);
    Advance(10 * kSecond);
    const std::vector<FiredSchedule> fired = Fired();
    ASSERT_EQ(fired.size(), 1u);
    // Cleared so that the outcome matched below can come only from ScheduleFailed.
    tracer_.Clear();
    ASSERT_EQ(registry_.ScheduleFailed(fired[0].index, receivers_), sOk);
    EXPECT_TRUE(TracedPart(c.outcome));
    detail::DescribedObjectPtr stored;
    if ((c.flags & kScheduleDeleteAtEnd) != 0) {
      EXPECT_EQ(registry_.GetSchedule(id, scheduleId, &stored), eNotFound);
    } else {
      EXPECT_EQ(ExecutionCount(id, scheduleId), c.countAfter);
    }
    // Nothing that ended or waits fires again.
    Advance(10 * kSecond);
    EXPECT_EQ(Fired().size(), std::string(c.outcome).find("next fire time") != std::string::npos ? 1u : 0u);
    // Keeps this row's schedule out of the next row's fired list. Removal returns sOk for the row
    // that was already deleted, too.
    ASSERT_EQ(registry_.RemoveSchedule(id, scheduleId), sOk);
    (void)receivers_.DetachReceiver(id);
  }
}

// Without a receiver the failed entry has no fire time until ReEnable is called with its id. The
// two registries are built independently here, so the test makes that call itself after attaching.
// At 10 s, the next step of the grid is 20 s.
TEST_F(ScheduleRegistryTest, AttachingTheReceiverEndsTheWait) {
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  Advance(10 * kSecond);
  std::vector<FiredSchedule> fired = Fired();
  ASSERT_EQ(fired.size(), 1u);
  ASSERT_EQ(registry_.ScheduleFailed(fired[0].index, receivers_), sOk);
  EXPECT_TRUE(Traced("sched\tfind receiver: {A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF} = <not found>"));
  EXPECT_EQ(registry_.GetNearestFireTime(), kTimeNotSet);
  // Another receiver's attachment changes nothing.
  registry_.ReEnable(ReceiverIdOf(0x01));
  EXPECT_EQ(registry_.GetNearestFireTime(), kTimeNotSet);
  ASSERT_EQ(receivers_.AttachReceiver(id_, &receiver_), sOk);
  registry_.ReEnable(id_);
  EXPECT_EQ(registry_.GetNearestFireTime(), start_ + 20 * kSecond);
  ASSERT_EQ(receivers_.DetachReceiver(id_), sOk);
}

// Schedules 1 and 2 take slots 0 and 1; setting 1 again after its removal takes slot 2. The fired
// list follows the slots, so 2 precedes 1, and schedule 1 is listed once although 10, 20 and 30 s
// have all passed.
TEST_F(ScheduleRegistryTest, RemovedEntryKeepsItsSlotAndTheNearestMovesOn) {
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  ASSERT_EQ(Set(id_, 2, Seconds(30)), sOk);
  EXPECT_EQ(registry_.GetNearestFireTime(), start_ + 10 * kSecond);
  ASSERT_EQ(registry_.RemoveSchedule(id_, 1), sOk);
  EXPECT_EQ(registry_.GetNearestFireTime(), start_ + 30 * kSecond);
  ASSERT_EQ(registry_.RemoveSchedule(id_, 9), sOk);
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  Advance(30 * kSecond);
  const std::vector<FiredSchedule> fired = Fired();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].scheduleId, 2u);
  EXPECT_EQ(fired[1].scheduleId, 1u);
  EXPECT_EQ(fired[1].index, 2u);  // appended: the removed slot waits for the next save
}

TEST_F(ScheduleRegistryTest, OnStartScheduleFiresOnlyAfterTheNextStart) {
  OnStartSchedule onStart;
  onStart.delayInSeconds = 5;
  onStart.timeType = 1;
  ASSERT_EQ(Set(id_, 1, onStart), sOk);
  EXPECT_EQ(registry_.GetNearestFireTime(), kTimeNotSet);
  Advance(10 * kSecond);
  EXPECT_TRUE(Fired().empty());
  // Saving and then loading into a new registry plays the part of a restart. The delay runs from
  // the load at 10 s, so the schedule is due at 15 s after start_, and once delivered it has no
  // further time.
  ASSERT_EQ(registry_.SaveToStorage(storage_.get(), serializer_.get()), sOk);

  ScheduleRegistry restarted(&allocator_, &tracer_);
  ASSERT_EQ(restarted.LoadFromStorage(storage_.get(), serializer_.get()), sOk);
  EXPECT_EQ(restarted.GetNearestFireTime(), Now() + 5 * kSecond);
  Advance(5 * kSecond);
  std::vector<FiredSchedule> fired;
  ASSERT_EQ(restarted.GetFiredSchedules(Now(), &fired), sOk);
  ASSERT_EQ(fired.size(), 1u);
  ASSERT_EQ(restarted.ScheduleDone(fired[0].index, Now()), sOk);
  EXPECT_TRUE(Traced("sched\tschedule has no next time - temporary disabled: {A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF}.1"));
  EXPECT_EQ(restarted.GetNearestFireTime(), kTimeNotSet);
}

TEST_F(ScheduleRegistryTest, ClockSetBackIsReportedUntilItPassesTheStart) {
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  clock_.Advance(-static_cast<LONGLONG>(3600 * kSecond));
  ASSERT_EQ(Set(id_, 2, Seconds(10)), sOk);
  // The reference time stays at start_ while the clock is behind it, so the second call repeats
  // the same message. An hour back and 3601 s forward end one second past start_, where the report
  // stops.
  const std::string shifted =
      "sched\tglobal time has shifted back: " + std::to_string(start_) + " -> " + std::to_string(Now());
  EXPECT_TRUE(Traced(shifted));
  ASSERT_EQ(registry_.RemoveSchedule(id_, 2), sOk);
  EXPECT_EQ(TraceCount(shifted), 2);
  Advance(3601 * kSecond);
  tracer_.Clear();
  ASSERT_EQ(registry_.RemoveSchedule(id_, 1), sOk);
  EXPECT_FALSE(TracedPart("global time has shifted back"));
}

TEST_F(ScheduleRegistryTest, ZoneChangeRecomputesLocalSchedulesOnce) {
  // Set before the local registry is built, so that UTC is the zone it starts from; the fixture's
  // registry_ already exists by now.
  uvo::test::ScopedEnvironmentVariable utc("TZ", "UTC0");
  ScheduleRegistry registry(&allocator_, &tracer_);
  DailySchedule local;
  local.periodInDays = 1;
  local.timeOfDay = 12 * 3600;
  local.timeType = 0;
  DailySchedule universal = local;
  universal.timeType = 1;
  ASSERT_EQ(registry.SetSchedule(id_, 1, Described(local, &allocator_)), sOk);
  ASSERT_EQ(registry.SetSchedule(id_, 2, Described(universal, &allocator_)), sOk);
  // start_ is 10:00 UTC, so today's noon is still ahead, yet the daily schedule begins with
  // tomorrow's.
  const std::uint64_t noon = start_ + 2 * 3600 * kSecond + 86400 * kSecond;  // tomorrow 12:00 UTC
  EXPECT_EQ(registry.GetNearestFireTime(), noon);
  {
    // POSIX TZ offsets count westward, so CET-1 is one hour ahead of UTC. The trace gives that
    // hour as 3600 s of 10,000,000 ticks each. The second call finds the zone already noted, hence
    // one message for two calls.
    uvo::test::ScopedEnvironmentVariable plusOne("TZ", "CET-1");
    std::vector<FiredSchedule> fired;
    ASSERT_EQ(registry.GetFiredSchedules(Now(), &fired), sOk);
    ASSERT_EQ(registry.GetFiredSchedules(Now(), &fired), sOk);
    EXPECT_EQ(TraceCount("sched\tlocal time has shifted: 0 -> 36000000000"), 1);
    // 12:00 local is 11:00 UTC now; the UTC schedule keeps its noon.
    EXPECT_EQ(registry.GetNearestFireTime(), noon - 3600 * kSecond);
    std::vector<ScheduleDescriptor> descriptors;
    ASSERT_EQ(registry.GetSchedules(id_, &descriptors), sOk);
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[1].nextFireTime, noon);
  }
}

// An attached receiver has its own reference and one from the registry. Attaching another under
// the same id releases the former, taking it from 2 back to 1. A second detach gives sFalse, as
// nothing is attached any more.
TEST_F(ScheduleRegistryTest, ReceiversReplaceAndRelease) {
  CountingReceiver other;
  ASSERT_EQ(receivers_.AttachReceiver(id_, &receiver_), sOk);
  ASSERT_EQ(receivers_.AttachReceiver(id_, &other), sOk);
  EXPECT_EQ(receiver_.RefCount(), 1);
  EXPECT_EQ(other.RefCount(), 2);
  EXPECT_TRUE(receivers_.HasReceiver(id_));
  EXPECT_EQ(receivers_.DetachReceiver(id_), sOk);
  EXPECT_EQ(other.RefCount(), 1);
  EXPECT_EQ(receivers_.DetachReceiver(id_), sFalse);
  iface_ptr_t<IScheduleReceiver> found;
  EXPECT_EQ(receivers_.GetReceiver(id_, found.put()), eNotFound);
  EXPECT_TRUE(Traced("sched\tget receiver: {A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF} = <not found>"));
}

}  // namespace
}  // namespace uvo::scheduler::test
