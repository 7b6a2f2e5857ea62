/*
 * Drives the scheduler through its public interfaces with a clock that moves when a test calls
 * Advance, and checks deliveries, timer armings, stored state and trace lines. A typical test
 * attaches a receiver, sets a schedule, advances time, then fires the timer or calls
 * PumpScheduleEvents and looks at what was delivered and when the schedule is due next.
 * Asynchronous tests put FakePool in place of the thread pool class before the first fire, because
 * the pool is created at that moment; its tasks wait in one process-wide PoolRecord until
 * RunQueuedTasks. A second fixture swaps in the real thread manager, pools and, on request, timer,
 * to check that stopping from inside a delivery does not wait for itself.
 */
#include "scheduler_test_support.h"

#include "scheduler/scheduler_impl.h"
#include "system_classes.h"

#include "system_module/pool_test_support.h"

#include "support/scoped_environment.h"

#include <component/uvo/rtl/generic_factory.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/trace/trace_stream.h>

#include <fstream>
#include <latch>
#include <thread>

namespace uvo::scheduler::test {
namespace {

// What the scheduler did with its pool; the pool runs nothing until the test says so.
struct PoolRecord {
  // Held for each access to the fields below, since the scheduler, the worker thread and the test
  // body may reach them from different threads.
  std::mutex mutex;
  // In order of arrival: AddTask appends at the end and RunQueuedTasks takes from the front.
  std::vector<iface_ptr_t<IRunnable>> queued;
  // One copy of the parameters for each pool constructed, so the size tells how many pools the
  // scheduler created.
  std::vector<ThreadPoolParams> constructs;
  int cancelAll = 0;
  int waitAll = 0;
  int cancelled = 0;  // single tasks withdrawn
};

// The scheduler creates the pool through a class factory, so the test has no pointer to it. A
// single static record lets both sides meet without one.
PoolRecord& Pool() {
  static PoolRecord record;
  return record;
}

// Stands in for the pool on both interfaces the scheduler needs: one to construct it, one to queue
// and withdraw tasks. Methods the tests do not expect return eNotImplemented, so a scheduler that
// starts using them gets an error instead of a silent success.
class FakePool : public IThreadPool1, public IThreadPool1Construct {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IThreadPool1>, InterfaceEntry<IThreadPool1::Iid, IThreadPool1>,
                                     InterfaceEntry<IThreadPool1Construct::Iid, IThreadPool1Construct>>;
  explicit FakePool(IServiceLocator*) noexcept {}

  result_t Initialize(const ThreadPoolParams*, ThreadContextProvider*) noexcept override { return eNotImplemented; }
  result_t GetParams(ThreadPoolParams*) noexcept override { return eNotImplemented; }
  result_t SetParams(const ThreadPoolParams*) noexcept override { return eNotImplemented; }
  // Reports success although nothing has run, which lets a test examine the scheduler between the
  // firing and the delivery. The second argument is ignored.
  result_t AddTask(IRunnable* runnable, std::int32_t) noexcept override {
    std::lock_guard lock(Pool().mutex);
    Pool().queued.emplace_back(runnable);
    return sOk;
  }
  result_t AddUniqueTask(IRunnable*, std::int32_t) noexcept override { return eNotImplemented; }
  result_t WaitForTask(IRunnable*) noexcept override { return eNotImplemented; }
  result_t CancelTask(IRunnable* runnable) noexcept override {
    // Declared before the lock so that it is destroyed after the unlock. Releasing a task can run
    // its destructor, and if that came back to the pool while the mutex was held, it would
    // deadlock.
    iface_ptr_t<IRunnable> cancelled;
    std::lock_guard lock(Pool().mutex);
    auto& queued = Pool().queued;
    const auto found = std::find_if(queued.begin(), queued.end(),
                                    [runnable](const iface_ptr_t<IRunnable>& task) { return task.get() == runnable; });
    // A task already taken by RunQueuedTasks is no longer in the queue, so it gets sFalse and does
    // not raise the counter.
    if (found == queued.end()) return sFalse;
    cancelled = std::move(*found);
    queued.erase(found);
    ++Pool().cancelled;
    return sOk;
  }
  result_t GetTaskState(IRunnable*, std::int32_t*) noexcept override { return eNotImplemented; }
  // Returns at once and just counts the call; it does not wait for a task that RunQueuedTasks is
  // running.
  result_t WaitForAllTasks() noexcept override {
    std::lock_guard lock(Pool().mutex);
    ++Pool().waitAll;
    return sOk;
  }
  result_t CancelAllTasks() noexcept override {
    // As in CancelTask, the tasks are swapped out under the lock and released after it is gone.
    // They do not add to the record's count of single withdrawals.
    std::vector<iface_ptr_t<IRunnable>> cancelled;
    std::lock_guard lock(Pool().mutex);
    ++Pool().cancelAll;
    cancelled.swap(Pool().queued);
    return sOk;
  }
  result_t Construct(const ThreadPoolParams* params) noexcept override {
    std::lock_guard lock(Pool().mutex);
    Pool().constructs.push_back(*params);
    return sOk;
  }
};

// Runs the queued tasks one after another on a thread of their own, as a pool with one worker
// would; a task withdrawn meanwhile is not run.
void RunQueuedTasks() {
  // Deliveries run on a thread other than the test's, and the join means they are finished, and
  // their results readable, when the function returns.
  std::thread worker([] {
    for (;;) {
      iface_ptr_t<IRunnable> task;
      {
        // The lock covers just the removal. Run must happen without it, because a delivery may
        // call StopScheduling, which reaches CancelTask and the same mutex. Taking one task per
        // pass also leaves the others in the queue, where such a stop can still withdraw them.
        std::lock_guard lock(Pool().mutex);
        // Checked anew on each pass, so tasks queued by a running delivery are run as well.
        if (Pool().queued.empty()) return;
        task = std::move(Pool().queued.front());
        Pool().queued.erase(Pool().queued.begin());
      }
      task->Run(0);
    }
  });
  worker.join();
}

std::size_t QueuedTasks() {
  std::lock_guard lock(Pool().mutex);
  return Pool().queued.size();
}

// Creates one scheduler per test over the services it inherits. A test may reset scheduler_
// itself, or create another one over the same storage.
class SchedulerTest : public ::testing::Test, protected SchedulerServices {
 protected:
  void SetUp() override {
    {
      // The queue is not cleared here, so a test that uses the pool has to leave it empty, by
      // running or cancelling what was queued.
      std::lock_guard lock(Pool().mutex);
      Pool().constructs.clear();
      Pool().cancelAll = Pool().waitAll = Pool().cancelled = 0;
    }
    scheduler_ = Create();
    ASSERT_TRUE(scheduler_);
  }
  void TearDown() override { scheduler_.reset(); }

  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value;
  // callers check the pointer themselves.
  iface_ptr_t<IScheduler> Create() {
    iface_ptr_t<IScheduler> scheduler;
    EXPECT_EQ(system_module::CreateSystemObject(&locator_, kSchedulerClassId, IScheduler::Iid,
                                                scheduler.put_void()),
              sOk);
    return scheduler;
  }

  // Lets tests pass plain schedule structs; Described wraps them in the form SetSchedule takes.
  template <class Kind>
  result_t Set(const ScheduleReceiverId& id, std::uint32_t scheduleId, const Kind& schedule) {
    return scheduler_->SetSchedule(id, scheduleId, Described(schedule, &allocator_));
  }

  // Finds the schedule in the receiver's descriptor list. If it is missing, the failure is
  // recorded without ending the test and 0 is returned, so the caller's comparison runs against 0.
  std::uint64_t NextFireTime(const ScheduleReceiverId& id, std::uint32_t scheduleId) {
    std::vector<ScheduleDescriptor> descriptors;
    EXPECT_EQ(scheduler_->GetSchedules(id, &descriptors), sOk);
    for (const ScheduleDescriptor& descriptor : descriptors)
      if (descriptor.scheduleId == scheduleId) return descriptor.nextFireTime;
    ADD_FAILURE() << "no schedule " << scheduleId;
    return 0;
  }

  // The receiver's calls signal `entered`, wait for `release`, then trace "receiver returns".
  void HoldDeliveries(std::latch& entered, std::latch& release) {
    // The latches are captured by reference, so a test must join the delivering thread before they
    // go out of scope. Counting a latch below zero is undefined, so with a count of 1 no more than
    // one delivery may come through here.
    receiver_.OnCall([&entered, &release, this](std::uint32_t) {
      entered.count_down();
      release.wait();
      UVO_TRACE(&tracer_, trace::LevelInfo, "receiver returns");
    });
  }

  // Switches the scheduler from its synchronous default to delivery through a pool. A failed
  // assertion leaves this helper but not the calling test.
  void MakeAsync() {
    const SchedulerSettings settings{.asyncConcurrentSchedulesProcessing = true};
    auto construct = query_interface_cast<ISchedulerConstruct>(scheduler_.get());
    ASSERT_TRUE(construct);
    ASSERT_EQ(construct->Construct(&settings), sOk);
  }

  // The bytes count up from 0x10, which is why traces of schedule 1 of this receiver end in
  // {10111213-1415-1617-1819-1A1B1C1D1E1F}.1.
  const ScheduleReceiverId id_ = ReceiverIdOf(0x10);
  const std::uint64_t start_ = StartOfTests();
  // Declared before scheduler_ and therefore destroyed after it, so a scheduler still holding the
  // receiver does not outlive it.
  CountingReceiver receiver_;
  iface_ptr_t<IScheduler> scheduler_;
};

TEST_F(SchedulerTest, TimerDeliversOnItsOwnThreadAndIsArmedAgain) {
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  // Stopped: nothing is armed until scheduling starts.
  EXPECT_FALSE(timer_.Armed());
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  // The first due time is 10 s ahead, and the timer takes milliseconds: 10 * 1000 = 10000.
  EXPECT_EQ(timer_.Sets(), std::vector<std::uint32_t>{10000});

  std::thread::id deliveredOn;
  // Fire runs the timer's task on the calling thread, so a synchronous delivery must report the
  // test's own thread id.
  receiver_.OnCall([&](std::uint32_t) { deliveredOn = std::this_thread::get_id(); });
  Advance(10 * kSecond);
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(receiver_.Calls(1), 1);
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
  // Fired at start_ + 10 s, the schedule is next due at start_ + 20 s, which gives another arming
  // of 10000 ms.
  EXPECT_EQ(NextFireTime(id_, 1), start_ + 20 * kSecond);
  EXPECT_TRUE(timer_.Armed());
  EXPECT_EQ(timer_.Sets().back(), 10000u);

  ASSERT_EQ(scheduler_->StopScheduling(), sOk);
  EXPECT_FALSE(timer_.Armed());
  // Synchronous delivery creates no pool, so the stop has none to cancel or wait for.
  EXPECT_TRUE(Traced("sched\tuvo::scheduler::SchedulerImpl::StopScheduling: thread pool is not initialized, returning"));
}

TEST_F(SchedulerTest, SchedulingStartedAgainArmsTheTimerAgain) {
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  ASSERT_TRUE(timer_.Armed());
  ASSERT_EQ(scheduler_->StopScheduling(), sOk);
  ASSERT_FALSE(timer_.Armed());
  // Nothing changed in between: the stop must not leave the timer counted as armed.
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  EXPECT_TRUE(timer_.Armed());
  // Firing shows that the second arming really leads to a delivery and is not merely reported.
  Advance(10 * kSecond);
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(receiver_.Calls(1), 1);
}

TEST_F(SchedulerTest, StoppedSchedulerDeliversWhatAChangeMakesDueOnTheCaller) {
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  // An explicit anchor keeps the schedule free of conditions, so a past time fires at once.
  ExactTimeSchedule past = ExactTime(start_ - 60 * kSecond);
  // The anchor lies an hour back and the due time one minute back, so the due time falls after the
  // anchor.
  past.conditions.scheduleFrom = start_ - 3600 * kSecond;
  ASSERT_EQ(Set(id_, 1, past), sOk);
  // Neither StartScheduling, Fire nor PumpScheduleEvents was called: the delivery happened inside
  // SetSchedule. An exact time has a single occurrence, so the schedule is then disabled.
  EXPECT_EQ(receiver_.Calls(1), 1);
  EXPECT_FALSE(timer_.Armed());
  EXPECT_TRUE(Traced("sched\tschedule has no next time - disabled: {10111213-1415-1617-1819-1A1B1C1D1E1F}.1"));
}

TEST_F(SchedulerTest, ArmingIsBoundedAndWithoutSchedulesNothingIsArmed) {
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  EXPECT_TRUE(Traced("sched\tNo next fire time - timer is not set"));
  EXPECT_FALSE(timer_.Armed());

  struct Case {
    std::int64_t ahead;  // 100-ns units
    std::uint32_t armedMs;
  };
  // The delay is kept between 100 ms and the largest 32-bit value. 50 ms is raised to 100, and
  // 2500 ms passes unchanged. 60 days are 5,184,000,000 ms, more than 4,294,967,295, so 0xFFFFFFFF
  // is used. A time one second past also gives 100: once started, the scheduler arms for it
  // instead of delivering inside SetSchedule.
  const Case cases[] = {
      {static_cast<std::int64_t>(50 * kMillisecond), 100},
      {static_cast<std::int64_t>(2500 * kMillisecond), 2500},
      {static_cast<std::int64_t>(60ull * 86400 * kSecond), 0xFFFFFFFFu},
      {-static_cast<std::int64_t>(kSecond), 100},
  };
  std::uint32_t scheduleId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ahead);
    ExactTimeSchedule schedule = ExactTime(Now() + c.ahead);
    schedule.conditions.scheduleFrom = Now() - 3600 * kSecond;  // no conditions: a past time is kept
    // The previous case must go first, because the earliest schedule decides the arming: with the
    // 2500 ms one still present, the 60-day case would arm for 2500. The first pass removes id 0,
    // which was never set, and that too returns sOk.
    ASSERT_EQ(scheduler_->RemoveSchedule(id_, scheduleId), sOk);
    ASSERT_EQ(Set(id_, ++scheduleId, schedule), sOk);
    EXPECT_EQ(timer_.Sets().back(), c.armedMs);
  }
}

TEST_F(SchedulerTest, SecondPumpReturnsAtOnceWhileTheFirstDelivers) {
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  Advance(10 * kSecond);
  std::latch entered(1);
  std::latch release(1);
  HoldDeliveries(entered, release);
  std::thread pumping([&] { EXPECT_EQ(scheduler_->PumpScheduleEvents(), sOk); });
  entered.wait();
  // Called while the first delivery is held. If this pump waited for the other, the test would
  // hang, because release is counted down further below.
  EXPECT_EQ(scheduler_->PumpScheduleEvents(), sOk);
  // Both pumps trace the attempt, but one alone traces the entry. The shorter text is a prefix of
  // the longer, so the count of 1 relies on TraceCount matching whole lines.
  EXPECT_EQ(TraceCount("sched\tuvo::scheduler::SchedulerImpl::PumpScheduleEvents try to enter"), 2);
  EXPECT_EQ(TraceCount("sched\tuvo::scheduler::SchedulerImpl::PumpScheduleEvents"), 1);
  release.count_down();
  pumping.join();
  EXPECT_EQ(receiver_.Calls(1), 1);
}

TEST_F(SchedulerTest, LastReleaseWaitsForTheTimersPumpBeforeItStops) {
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  Advance(10 * kSecond);
  std::latch entered(1);
  std::latch release(1);
  HoldDeliveries(entered, release);
  std::thread timerThread([&] { EXPECT_TRUE(timer_.Fire()); });
  entered.wait();
  // Needs its own thread, since the reset blocks until the held delivery has returned.
  std::thread releasing([&] { scheduler_.reset(); });
  // The receiver is let go only after this line appears. Otherwise the delivery could end before
  // the release began, and the order checked below would not show that the release waited.
  const std::string finalRelease = "sched\tuvo::scheduler::SchedulerImpl::FinalRelease";
  while (TraceCount(finalRelease) == 0) std::this_thread::yield();
  release.count_down();
  releasing.join();
  timerThread.join();
  const std::vector<std::string> lines = tracer_.Texts();
  // Index of the first line equal to the text; a line that is absent gets the position past the
  // end.
  const auto position = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) - lines.begin();
  };
  EXPECT_LT(position(finalRelease), position("receiver returns"));
  EXPECT_LT(position("receiver returns"), position("sched\tuvo::scheduler::SchedulerImpl::StopScheduling"));
  EXPECT_LT(position("sched\tuvo::scheduler::SchedulerImpl::StopScheduling"), position(finalRelease + " exit"));
  EXPECT_EQ(receiver_.Calls(1), 1);
}

TEST_F(SchedulerTest, ScheduleOfADetachedReceiverFailsAndFiresAgainOnceItIsAttached) {
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  // One reference belongs to the test's own object and one to the scheduler; detaching gives the
  // second back.
  EXPECT_EQ(receiver_.RefCount(), 2);
  ASSERT_EQ(scheduler_->DetachReceiver(id_), sOk);
  EXPECT_EQ(receiver_.RefCount(), 1);
  EXPECT_EQ(scheduler_->DetachReceiver(id_), sFalse);
  // A schedule can be set for an id that has no receiver. The lack shows when it fires: it is
  // disabled for the time being and the timer is not armed again.
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  Advance(10 * kSecond);
  ASSERT_TRUE(timer_.Fire());
  EXPECT_TRUE(Traced("sched\tschedule failed: {10111213-1415-1617-1819-1A1B1C1D1E1F}.1"));
  EXPECT_TRUE(Traced("sched\tschedule has no receiver: temporary disabled"));
  EXPECT_FALSE(timer_.Armed());

  Advance(60 * kSecond);
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  EXPECT_TRUE(Traced("sched\tschedule re-enabled: {10111213-1415-1617-1819-1A1B1C1D1E1F}.1"));
  // It failed at start_ + 10 s and the clock now reads start_ + 70 s. The 10 s grid is kept, so
  // the next time is start_ + 80 s, 10000 ms away, and the times missed in between are not made
  // up.
  EXPECT_EQ(NextFireTime(id_, 1), start_ + 80 * kSecond);
  EXPECT_EQ(timer_.Sets().back(), 10000u);
  Advance(10 * kSecond);
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(receiver_.Calls(1), 1);
}

TEST_F(SchedulerTest, ExecutionCountEndsTheSchedule) {
  struct Case {
    std::uint32_t count;
    std::uint32_t flags;
    result_t answer;
    int deliveries;  // of three due times
    const char* ending;
  };
  // A count of 0 sets no limit, so all three due times are delivered. With a count the schedule
  // ends after that many runs, either disabled and still readable or, with the delete flag,
  // removed.
  const Case cases[] = {
      {0, 0, sOk, 3, nullptr},
      {1, 0, sOk, 1, "sched\tschedule count exceeded: disabled"},
      {1, kScheduleDeleteAtEnd, sOk, 1, "sched\tschedule count exceeded: marked for deletion"},
      // A failing receiver still uses up its runs.
      {2, 0, eUnexpected, 2, "sched\tschedule count exceeded: disabled"},
  };
  std::uint32_t scheduleId = 0;
  for (const Case& c : cases) {
    // The increment happens here, so ids run from 1 to 4 and the failure label equals the schedule
    // id.
    SCOPED_TRACE(++scheduleId);
    // Two cases expect the same ending text, so lines from an earlier case must not satisfy a
    // later one.
    tracer_.Clear();
    CountingReceiver receiver;
    receiver.Answer(c.answer);
    // An id per case (0x20, 0x40, 0x60, 0x80) keeps schedules left from earlier cases away from
    // this case's receiver.
    const ScheduleReceiverId id = ReceiverIdOf(static_cast<std::uint8_t>(0x20 * scheduleId));
    ASSERT_EQ(scheduler_->AttachReceiver(id, &receiver), sOk);
    ASSERT_EQ(Set(id, scheduleId, Seconds(10, c.flags, c.count)), sOk);
    for (int i = 0; i < 3; ++i) {
      Advance(10 * kSecond);
      // The scheduler was never started; an explicit pump still delivers what is due.
      ASSERT_EQ(scheduler_->PumpScheduleEvents(), sOk);
    }
    EXPECT_EQ(receiver.Calls(scheduleId), c.deliveries);
    if (c.ending != nullptr) {
      EXPECT_TRUE(Traced(c.ending));
    }
    detail::DescribedObjectPtr stored;
    EXPECT_EQ(scheduler_->GetSchedule(id, scheduleId, &stored),
              (c.flags & kScheduleDeleteAtEnd) != 0 ? eNotFound : sOk);
    if (c.answer != sOk) {
      EXPECT_TRUE(TracedPart(" processing returns error 0x80000040"));
    }
    // The receiver lives for one pass of the loop, so the scheduler has to drop its reference
    // before the pass ends.
    ASSERT_EQ(scheduler_->DetachReceiver(id), sOk);
  }
}

TEST_F(SchedulerTest, AsynchronousDeliveryRunsInThePoolItCreates) {
  // Must precede the first fire, which creates the pool, and stay in scope while the scheduler may
  // still create one.
  system_module::ScopedClassOverride pool(kThreadPoolClassId, &CreateFactoryObject<GenericObjectFactory<FakePool>>);
  MakeAsync();
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  ASSERT_EQ(Set(id_, 2, Seconds(10)), sOk);
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  Advance(10 * kSecond);
  ASSERT_TRUE(timer_.Fire());
  {
    std::lock_guard lock(Pool().mutex);
    // Two schedules fired together, yet they share one pool.
    ASSERT_EQ(Pool().constructs.size(), 1u);
    EXPECT_EQ(Pool().constructs[0].MaximumThreads, 64u);
    EXPECT_EQ(Pool().constructs[0].TasksQueueMaxLen, 0x1000000u);
  }
  EXPECT_EQ(QueuedTasks(), 2u);
  // Firing has queued one task per schedule, and the receiver has not been called yet.
  EXPECT_EQ(receiver_.Calls(1), 0);
  RunQueuedTasks();
  EXPECT_EQ(receiver_.Calls(1), 1);
  EXPECT_EQ(receiver_.Calls(2), 1);
  EXPECT_EQ(NextFireTime(id_, 1), start_ + 20 * kSecond);
  EXPECT_TRUE(timer_.Armed());

  // Stopping cancels and waits for the pool's work.
  Advance(10 * kSecond);
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(QueuedTasks(), 2u);
  ASSERT_EQ(scheduler_->StopScheduling(), sOk);
  EXPECT_EQ(QueuedTasks(), 0u);
  // Held to the end of the body, so it comes after the last scheduler call; one that reached
  // FakePool from here would block on this mutex.
  std::lock_guard lock(Pool().mutex);
  EXPECT_EQ(Pool().cancelAll, 1);
  EXPECT_EQ(Pool().waitAll, 1);
}

// A stop from inside a delivery withdraws the deliveries still waiting in the pool one by one,
// and waits for none: its own task is one of the pool's.
TEST_F(SchedulerTest, StopFromAnAsynchronousDeliveryWithdrawsTheWaitingOnes) {
  system_module::ScopedClassOverride pool(kThreadPoolClassId, &CreateFactoryObject<GenericObjectFactory<FakePool>>);
  MakeAsync();
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  ASSERT_EQ(Set(id_, 2, Seconds(10)), sOk);
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  Advance(10 * kSecond);
  ASSERT_TRUE(timer_.Fire());
  ASSERT_EQ(QueuedTasks(), 2u);
  // Runs on the worker thread of RunQueuedTasks, inside the first task, while the second is still
  // queued.
  receiver_.OnCall([this](std::uint32_t) { EXPECT_EQ(scheduler_->StopScheduling(), sOk); });
  RunQueuedTasks();
  // Which schedule is queued first is not assumed, so the sum is checked: of two tasks one ran and
  // the other was withdrawn.
  EXPECT_EQ(receiver_.Calls(1) + receiver_.Calls(2), 1);
  EXPECT_FALSE(timer_.Armed());
  EXPECT_TRUE(Traced("sched\tuvo::scheduler::SchedulerImpl::StopScheduling: called by a scheduler task, "
                     "not waiting for the thread pool"));
  std::lock_guard lock(Pool().mutex);
  EXPECT_EQ(Pool().cancelled, 1);
  EXPECT_EQ(Pool().cancelAll, 0);
  EXPECT_EQ(Pool().waitAll, 0);
}

TEST_F(SchedulerTest, SchedulesFiredWithoutAPoolAreReportedFailedAndFireAgain) {
  system_module::ScopedClassOverride pool(kThreadPoolClassId, &CreateFactoryObject<GenericObjectFactory<FakePool>>);
  MakeAsync();
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  {
    // Hides the outer override, so creating the pool fails during this one fire. When the scope
    // ends, FakePool is available again.
    system_module::ScopedClassOverride missing(kThreadPoolClassId,
                                               [](IServiceLocator*, IObjectFactory** out) noexcept -> result_t {
                                                 *out = nullptr;
                                                 return eOutOfMemory;
                                               });
    Advance(10 * kSecond);
    ASSERT_TRUE(timer_.Fire());
  }
  EXPECT_TRUE(Traced("sched\tuvo::scheduler::SchedulerImpl::PumpScheduleEventsAsync: CreateThreadPool() failed"));
  EXPECT_TRUE(Traced("sched\tschedule failed: {10111213-1415-1617-1819-1A1B1C1D1E1F}.1"));
  // Unlike a missing receiver, a missing pool does not disable the schedule: it moves on from
  // start_ + 10 s to start_ + 20 s and the timer is armed.
  EXPECT_EQ(NextFireTime(id_, 1), start_ + 20 * kSecond);
  EXPECT_TRUE(timer_.Armed());

  Advance(10 * kSecond);
  ASSERT_TRUE(timer_.Fire());
  RunQueuedTasks();
  // The run at start_ + 10 s was lost and is not repeated; this call belongs to start_ + 20 s,
  // when a new attempt to create the pool succeeded.
  EXPECT_EQ(receiver_.Calls(1), 1);
}

TEST_F(SchedulerTest, DayWindowOfASetScheduleIncludesItsLastSecond) {
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  datetime::TimeStamp lastSecond;
  lastSecond.SetFromFields(2026, 2, 2, 23, 59, 59, 0, 0);
  ASSERT_EQ(Set(id_, 1, ExactTime(lastSecond.Value())), sOk);
  detail::DescribedObjectPtr stored;
  ASSERT_EQ(scheduler_->GetSchedule(id_, 1, &stored), sOk);
  // 23:59:59 is second 23 * 3600 + 59 * 60 + 59 = 86399 of the day. A window of 86400 s covers it,
  // while one of 86399 s would end just before it. The anchor, not set by the test, comes back as
  // the time of the call.
  EXPECT_EQ(stored.get_as<ScheduleBase>()->conditions.duration, 86400u);
  EXPECT_EQ(stored.get_as<ScheduleBase>()->conditions.scheduleFrom, start_);
  EXPECT_EQ(NextFireTime(id_, 1), lastSecond.Value());
  Advance(lastSecond.Value() - start_);
  ASSERT_EQ(scheduler_->PumpScheduleEvents(), sOk);
  // Delivered within its own clock tick, it is over: not delivered again at once.
  EXPECT_EQ(receiver_.Calls(1), 1);
  EXPECT_TRUE(Traced("sched\tschedule has no next time - disabled: {10111213-1415-1617-1819-1A1B1C1D1E1F}.1"));
}

TEST_F(SchedulerTest, RandomPostponementStaysBelowItsLength) {
  const std::uint64_t exact = start_ + 3600 * kSecond;
  // Without the random flag the postponement is applied in full: exactly 1000 ms after the exact
  // time.
  ASSERT_EQ(Set(id_, 100, ExactTime(exact, 1000)), sOk);
  EXPECT_EQ(NextFireTime(id_, 100), exact + 1000 * kMillisecond);
  // With the flag the delay is drawn from 0 to 999 ms, so the full length is excluded. Twenty
  // draws make a wrong bound more likely to show, and their ids stay clear of 100.
  for (std::uint32_t scheduleId = 1; scheduleId <= 20; ++scheduleId) {
    ASSERT_EQ(Set(id_, scheduleId, ExactTime(exact, 1000, kScheduleRandomPostpone)), sOk);
    const std::uint64_t next = NextFireTime(id_, scheduleId);
    EXPECT_GE(next, exact);
    EXPECT_LE(next, exact + 999 * kMillisecond);
  }
}

TEST_F(SchedulerTest, SettingsAndConditionsCheck) {
  auto settings = query_interface_cast<ISchedulerSettings>(scheduler_.get());
  ASSERT_TRUE(settings);
  // Preset to true so that reading false proves GetSettings wrote the value.
  SchedulerSettings read{.asyncConcurrentSchedulesProcessing = true};
  ASSERT_EQ(settings->GetSettings(&read), sOk);
  EXPECT_FALSE(read.asyncConcurrentSchedulesProcessing);
  const SchedulerSettings async{.asyncConcurrentSchedulesProcessing = true};
  ASSERT_EQ(settings->SetSettings(&async), sOk);
  ASSERT_EQ(settings->GetSettings(&read), sOk);
  EXPECT_TRUE(read.asyncConcurrentSchedulesProcessing);
  EXPECT_TRUE(Traced("sched\tuvo::scheduler::SchedulerImpl::SetSettings: async=1"));

  auto check = query_interface_cast<IScheduleConditionsCheck>(scheduler_.get());
  ASSERT_TRUE(check);
  ScheduleConditions conditions;
  std::uint64_t allowed = 0;
  EXPECT_EQ(check->CheckConditions(start_, &conditions, &allowed), sOk);
  EXPECT_EQ(allowed, start_);
  conditions.from = 11 * 3600;  // 11:00 UTC, an hour after start_
  conditions.duration = 3600;
  // sFalse means not now but later, and the out value gives the earliest permitted time: start_ is
  // 10:00 UTC and the window opens at 11:00, so 3600 s later.
  EXPECT_EQ(check->CheckConditions(start_, &conditions, &allowed), sFalse);
  EXPECT_EQ(allowed, start_ + 3600 * kSecond);
  // The period now ends before the window first opens, so no later time can match and the answer
  // changes from sFalse to eNotMatched.
  conditions.scheduleTo = start_;
  EXPECT_EQ(check->CheckConditions(start_, &conditions, &allowed), eNotMatched);
  EXPECT_EQ(check->CheckConditions(start_, nullptr, &allowed), eInvalidArgument);
}

TEST_F(SchedulerTest, ReceiversAreListedInIdOrderAndReplaced) {
  CountingReceiver other;
  ASSERT_EQ(scheduler_->AttachReceiver(ReceiverIdOf(0x30), &receiver_), sOk);
  ASSERT_EQ(scheduler_->AttachReceiver(ReceiverIdOf(0x05), &receiver_), sOk);
  ASSERT_EQ(scheduler_->AttachReceiver(ReceiverIdOf(0x30), &other), sOk);
  // Still attached under 0x05, but its reference for 0x30 was given back on replacement; had it
  // been kept, the count would be 3.
  EXPECT_EQ(receiver_.RefCount(), 2);
  EXPECT_EQ(other.RefCount(), 2);
  std::vector<ScheduleReceiverId> ids;
  ASSERT_EQ(scheduler_->GetReceiverIds(&ids), sOk);
  // 0x30 was attached first, so this order comes from the ids and not from the attachment.
  EXPECT_EQ(ids, (std::vector<ScheduleReceiverId>{ReceiverIdOf(0x05), ReceiverIdOf(0x30)}));
  iface_ptr_t<IScheduleReceiver> found;
  ASSERT_EQ(scheduler_->GetReceiver(ReceiverIdOf(0x30), found.put()), sOk);
  EXPECT_EQ(found.get(), &other);
  EXPECT_EQ(scheduler_->GetReceiver(ReceiverIdOf(0x77), found.put()), eNotFound);
  EXPECT_EQ(scheduler_->AttachReceiver(id_, nullptr), eInvalidArgument);
  // Done before the body ends, because other is a local and must not be destroyed while the
  // scheduler refers to it.
  scheduler_.reset();
  EXPECT_EQ(receiver_.RefCount(), 1);
  // The failed lookup of 0x77 also emptied found; otherwise found would still count as a reference
  // here.
  EXPECT_EQ(other.RefCount(), 1);
}

TEST_F(SchedulerTest, SchedulesOutliveTheSchedulerInItsStorage) {
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  // No flags and a count of 5; the delivery below uses one run, so 4 must be read back from
  // storage.
  ASSERT_EQ(Set(id_, 1, Seconds(10, 0, 5)), sOk);
  Advance(10 * kSecond);
  ASSERT_EQ(scheduler_->PumpScheduleEvents(), sOk);
  ASSERT_EQ(receiver_.Calls(1), 1);
  scheduler_.reset();
  EXPECT_TRUE(Traced("sched\tuvo::scheduler::SchedulerImpl::FinalRelease exit"));

  scheduler_ = Create();
  ASSERT_TRUE(scheduler_);
  detail::DescribedObjectPtr stored;
  ASSERT_EQ(scheduler_->GetSchedule(id_, 1, &stored), sOk);
  EXPECT_EQ(stored.get_as<SecondsSchedule>()->executionCount, 4u);
  // The last delivery came back with it: the next time follows it on the same grid.
  EXPECT_EQ(NextFireTime(id_, 1), start_ + 20 * kSecond);
}

TEST_F(SchedulerTest, ChangesAreSavedAtMostOncePerMinute) {
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  // The first change is not written at once: the minute is already running when the scheduler is
  // new.
  EXPECT_EQ(storage_->FindNode("schedules")->NodeNames().size(), 0u);
  Advance(60 * kSecond);
  ASSERT_EQ(Set(id_, 2, Seconds(10)), sOk);
  // A full minute has passed, so this change writes both schedules together.
  EXPECT_EQ(storage_->FindNode("schedules")->NodeNames().size(), 2u);
  // 90 s after the start but 30 s after the last save, so schedule 3 is not yet in storage and two
  // entries remain.
  Advance(30 * kSecond);
  ASSERT_EQ(Set(id_, 3, Seconds(10)), sOk);
  EXPECT_EQ(storage_->FindNode("schedules")->NodeNames().size(), 2u);
  Advance(30 * kSecond);
  ASSERT_EQ(scheduler_->RemoveSchedule(id_, 1), sOk);
  EXPECT_EQ(storage_->FindNode("schedules")->NodeNames().size(), 2u);
}

TEST_F(SchedulerTest, ShutdownRefusesLaterCalls) {
  auto shutdown = query_interface_cast<IShutdown>(scheduler_.get());
  ASSERT_TRUE(shutdown);
  EXPECT_EQ(shutdown->Shutdown(), sOk);
  EXPECT_EQ(scheduler_->StartScheduling(), eInvalidState);
  EXPECT_EQ(shutdown->Shutdown(), sFalse);
  iface_ptr_t<IObject> none;
  // QueryInterface still answers after the shutdown: an unknown interface gives eNoInterface, not
  // eInvalidState.
  EXPECT_EQ(scheduler_->QueryInterface(0x12345678, none.put_void()), eNoInterface);
}

TEST_F(SchedulerTest, ShutdownWaitsForTheCallInProgress) {
  auto shutdown = query_interface_cast<IShutdown>(scheduler_.get());
  ASSERT_TRUE(shutdown);
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  const std::uint32_t flushesBefore = storage_->FlushCount();
  std::uint32_t flushesDuringCall = 0;
  std::latch entered(1);
  // Replacing the receiver releases the old one inside the call.
  receiver_.OnLastForeignRelease([&] {
    entered.count_down();
    std::vector<ScheduleDescriptor> ignored;
    while (scheduler_->GetSchedules(id_, &ignored) != eInvalidState) ignored.clear();
    flushesDuringCall = storage_->FlushCount();
  });
  CountingReceiver replacement;
  std::thread caller([&] { EXPECT_EQ(scheduler_->AttachReceiver(id_, &replacement), sOk); });
  entered.wait();
  EXPECT_EQ(shutdown->Shutdown(), sOk);
  caller.join();
  // The callback refers to locals of this test, while receiver_ outlives them, so it has to be
  // cleared first.
  receiver_.OnLastForeignRelease(nullptr);
  // The implementation was released, and saved, only after the call had returned.
  EXPECT_EQ(flushesDuringCall, flushesBefore);
  EXPECT_EQ(storage_->FlushCount(), flushesBefore + 1);
  // The receiver was released with the implementation, although the test still holds scheduler_.
  EXPECT_EQ(replacement.RefCount(), 1);
}

TEST_F(SchedulerTest, CreationNeedsThePersistentStorage) {
  // The fixture's scheduler already exists and is unaffected; only the second creation below finds
  // the storage missing.
  locator_.Remove(kPersistentStorageIid);
  iface_ptr_t<IScheduler> scheduler;
  EXPECT_EQ(system_module::CreateSystemObject(&locator_, kSchedulerClassId, IScheduler::Iid, scheduler.put_void()),
            eNoInterface);
  EXPECT_FALSE(scheduler);
  EXPECT_TRUE(Traced("sched\tCannot get IPersistentStorage interface"));
}

TEST_F(SchedulerTest, MissingTimerFailsTheArmingNotTheChange) {
  // The timer is looked up when arming, not at creation, so removing it now takes effect and
  // putting it back below is noticed.
  locator_.Remove(ITimer::Iid);
  ASSERT_EQ(scheduler_->StartScheduling(), eNoInterface);
  EXPECT_TRUE(Traced("sched\tCannot get ITimer interface"));
  timer_.FailSet(eInvalidState);
  locator_.Set(ITimer::Iid, &timer_);
  // Scheduling counts as started despite the error above, since this change tries to arm. The
  // caller gets the timer's error, yet the schedule is stored.
  EXPECT_EQ(Set(id_, 1, Seconds(10)), eInvalidState);
  EXPECT_TRUE(Traced("sched\tCannot set timer"));
  detail::DescribedObjectPtr stored;
  EXPECT_EQ(scheduler_->GetSchedule(id_, 1, &stored), sOk);
}

// Central European time; the zone file when the system has one, else the same rule written out.
const char* BerlinZone() {
  // The stream is used just to see whether the zone file opens. In the written rule the sign is
  // reversed, so CET-1 is one hour ahead of UTC; summer time runs from the last Sunday of March to
  // the last Sunday of October.
  return std::ifstream("/usr/share/zoneinfo/Europe/Berlin") ? "Europe/Berlin" : "CET-1CEST,M3.5.0,M10.5.0/3";
}

TEST_F(SchedulerTest, FiredLocalScheduleIsCheckedInLocalTime) {
  uvo::test::ScopedEnvironmentVariable tz("TZ", BerlinZone());
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  // 10:00 to 11:00 in Berlin is 09:00 to 10:00 UTC; the clock reads 10:00 UTC.
  SecondsSchedule local;
  local.periodInSeconds = 60;
  // Makes the window below count in local time instead of UTC.
  local.timeType = 0;
  local.conditions.from = 10 * 3600;
  local.conditions.duration = 3600;
  local.conditions.scheduleFrom = start_ - 3600 * kSecond;
  ASSERT_EQ(Set(id_, 1, local), sOk);
  const std::uint64_t next = NextFireTime(id_, 1);
  // It is 11:00 in Berlin, so today's window has just closed. The next opens at 09:00 UTC
  // tomorrow, 23 hours away. Read as UTC, the window would be open now.
  EXPECT_EQ(next, start_ + 23 * 3600 * kSecond);  // 10:00 Berlin tomorrow
  Advance(next - start_);
  // The conditions are checked again on firing. At 09:00 UTC a check in UTC would find the 10:00
  // window closed and deliver nothing.
  ASSERT_EQ(scheduler_->PumpScheduleEvents(), sOk);
  EXPECT_EQ(receiver_.Calls(1), 1);
}

// The module's own timer, counting the armings that pass through it.
class CountingTimer final : public uvo::test::StackObject<ITimer> {
 public:
  // Must come before the first arming, because the calls below use inner_ without checking it.
  void Use(iface_ptr_t<ITimer> inner) { inner_ = std::move(inner); }
  result_t Set(IRunnable* runnable, std::uint32_t ms) override {
    // Just one-shot armings are counted; the repeating and periodic forms pass through uncounted.
    ++sets_;
    return inner_->Set(runnable, ms);
  }
  result_t SetRepeating(IRunnable* runnable, std::uint32_t ms, std::uint32_t untilMs) override {
    return inner_->SetRepeating(runnable, ms, untilMs);
  }
  result_t SetPeriodic(IRunnable* runnable, std::uint32_t ms) override { return inner_->SetPeriodic(runnable, ms); }
  result_t Cancel(IRunnable* runnable) override { return inner_->Cancel(runnable); }
  result_t CancelAndWait(IRunnable* runnable) override { return inner_->CancelAndWait(runnable); }
  int Sets() const { return sets_; }
  void Reset() { inner_.reset(); }

 private:
  iface_ptr_t<ITimer> inner_;
  // Atomic because an arming can come from a worker thread while the test reads the count.
  std::atomic<int> sets_{0};
};

// The scheduler over the module's real pools, whose workers come from a real thread manager;
// the monotonic clock, which the real timer reads, is frozen too.
class SchedulerOnRealThreadsTest : public SchedulerTest {
 protected:
  void SetUp() override {
    iface_ptr_t<IThreadManagerConstruct> construct;
    ASSERT_EQ(system_module::CreateSystemObject(&locator_, kThreadManagerClassId, IThreadManagerConstruct::Iid,
                                                construct.put_void()),
              sOk);
    const ThreadManagerSettings settings{64, 60000};
    ASSERT_EQ(construct->Construct(&settings), sOk);
    ASSERT_EQ(construct->QueryInterface(IThreadManager::Iid, manager_.put_void()), sOk);
    // Has to be in the locator before the base SetUp creates the scheduler.
    locator_.Set(IThreadManager::Iid, manager_.get());
    SchedulerTest::SetUp();
  }
  void TearDown() override {
    // The scheduler goes first, then the real timer, and the thread manager last, since the others
    // run their work on its threads.
    SchedulerTest::TearDown();
    locator_.Set(ITimer::Iid, &timer_);
    realTimer_.Reset();
    locator_.Remove(IThreadManager::Iid);
    // TearDown also runs after a failed SetUp, when there may be no manager.
    if (manager_) {
      EXPECT_EQ(uvo::test::ShutDown(manager_.get()), sOk);
    }
    manager_.reset();
  }

  // Call before StartScheduling: the scheduler takes the timer from the locator when it arms.
  void UseRealTimer() {
    iface_ptr_t<ITimer> timer;
    ASSERT_EQ(system_module::CreateSystemObject(&locator_, kTimerClassId, ITimer::Iid, timer.put_void()), sOk);
    realTimer_.Use(std::move(timer));
    locator_.Set(ITimer::Iid, &realTimer_);
  }
  void WaitTraced(const std::string& text) {
    while (TraceCount(text) == 0) std::this_thread::yield();
  }

  // Declared first, so the frozen clock is destroyed after the manager and the timer that depend
  // on it.
  pal::test::ScopedMonotonicClock monotonic_;
  iface_ptr_t<IThreadManager> manager_;
  CountingTimer realTimer_;
};

// A synchronous delivery runs inside the timer's own task: the stop's wait for that task must
// not wait for itself, and nothing is armed afterwards.
TEST_F(SchedulerOnRealThreadsTest, StopFromADeliveryOnTheTimersTaskReturnsAndStops) {
  UseRealTimer();
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  // Starts as an error so that a delivery that did not run cannot pass for a successful stop.
  std::atomic<result_t> stopped{eUnexpected};
  receiver_.OnCall([&](std::uint32_t) { stopped = scheduler_->StopScheduling(); });
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  ASSERT_EQ(realTimer_.Sets(), 1);
  Advance(10 * kSecond);
  // Both clocks must move: Advance makes the schedule due, and the monotonic clock makes the real
  // timer expire, here 1 ms past its 10000 ms.
  monotonic_.AdvanceMilliseconds(10001);
  // The end of the task comes after the point where the timer would be armed again, so the count
  // of armings checked below is final.
  WaitTraced("sched\tuvo::scheduler::SchedulerTimerTask::Run exit");
  EXPECT_EQ(stopped.load(), sOk);
  EXPECT_EQ(receiver_.Calls(1), 1);
  EXPECT_EQ(realTimer_.Sets(), 1);
}

// An asynchronous delivery runs as a task of the scheduler's pool: the stop must not wait for
// that pool, whose tasks include the caller's own.
TEST_F(SchedulerOnRealThreadsTest, StopFromAnAsynchronousDeliveryDoesNotWaitForItsOwnPool) {
  MakeAsync();
  ASSERT_EQ(scheduler_->AttachReceiver(id_, &receiver_), sOk);
  std::atomic<result_t> stopped{eUnexpected};
  // The result is stored before the count goes down, so the test reads it safely after the wait.
  // The latch allows a single delivery.
  std::latch returned(1);
  receiver_.OnCall([&](std::uint32_t) {
    stopped = scheduler_->StopScheduling();
    returned.count_down();
  });
  ASSERT_EQ(Set(id_, 1, Seconds(10)), sOk);
  ASSERT_EQ(scheduler_->StartScheduling(), sOk);
  Advance(10 * kSecond);
  // The fixture's timer fires on the test's thread, while the delivery runs on a worker of a real
  // pool, as FakePool is not installed here.
  ASSERT_TRUE(timer_.Fire());
  returned.wait();
  EXPECT_EQ(stopped.load(), sOk);
  EXPECT_TRUE(Traced("sched\tuvo::scheduler::SchedulerImpl::StopScheduling: called by a scheduler task, "
                     "not waiting for the thread pool"));
  // The last release waits for the delivery to end.
  scheduler_.reset();
  EXPECT_EQ(receiver_.Calls(1), 1);
  EXPECT_FALSE(timer_.Armed());
}

}  // namespace
}  // namespace uvo::scheduler::test
