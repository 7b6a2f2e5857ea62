/*
 * Runs the module's two timer classes, one that makes its own thread pool and one that uses the
 * pool in the service locator, against a clock that moves when the test moves it. A schedule
 * becomes due when the clock is advanced, the timer's thread then hands the runnable to a pool,
 * and a pool worker runs it. The helper classes make each stage observable: a runnable whose runs
 * can be held, a tracer that can be waited on, and a pool wrapper that counts or refuses tasks.
 * The tests synchronise on these events instead of sleeping, and the fixture checks at the end
 * that the references to its runnables have been given back.
 */
#include "system_classes.h"
#include "system_module/pool_test_support.h"

#include "support/test_services.h"

#include <component/uvo/rtl/generic_factory.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/system/threading/timer.h>

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace uvo {
namespace {

using system_module::ScopedClassOverride;

// The longest single wait of the timer's thread, 2 to the power of 30 minus 2; a longer delay is
// made up of several waits.
constexpr std::uint32_t kLongestWaitMs = 1073741822;

// A runnable on the test's stack that the timer runs again and again: counted
// references that never delete it, counted runs, and runs that can be held
// one by one until the test lets them end.
class CountingRunnable final : public IRunnable {
 public:
  CountingRunnable() = default;
  CountingRunnable(const CountingRunnable&) = delete;
  CountingRunnable& operator=(const CountingRunnable&) = delete;

  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  // Answers to id 0 as well as to its own id and adds a reference for the caller; for other ids
  // the out pointer is cleared.
  result_t QueryInterface(iid_t iid, void** out) override {
    *out = iid == 0 || iid == IRunnable::Iid ? this : nullptr;
    if (*out == nullptr) return eNoInterface;
    AddRef();
    return sOk;
  }

  // A run takes its number from started_ and ends once allowed_ has reached that number. With
  // Allow(1) while runs 1 and 2 are going on, run 1 ends and run 2 stays. The wait gives up the
  // lock, so a second run can enter meanwhile and be seen by maxRunning_.
  result_t Run(std::uint32_t) override {
    std::unique_lock lock(mutex_);
    const int index = ++started_;
    changed_.notify_all();
    // The hook is called with mutex_ held, so it must not call this object's counters or waits. It
    // comes before running_ is raised: when the hook throws, the run counts as started but neither
    // as running nor as finished.
    if (onRun_) onRun_();
    maxRunning_ = std::max(maxRunning_, ++running_);
    changed_.wait(lock, [&] { return index <= allowed_; });
    --running_;
    ++finished_;
    changed_.notify_all();
    return sOk;
  }

  // Runs wait until Allow lets them end.
  void Hold() { SetAllowed(0); }
  // Runs 1 to `runs` (counted from the first) may end.
  void Allow(int runs) { SetAllowed(runs); }
  // INT_MAX lies above any run number, so present and later runs end freely. A run that stays held
  // would block the fixture's teardown.
  void Free() { SetAllowed(INT_MAX); }
  // Called at the start of every run; set it before the runnable is scheduled.
  void OnRun(std::function<void()> hook) { onRun_ = std::move(hook); }

  // The number counts from the creation of the runnable, not from the last call, so runs that are
  // already over count too.
  void WaitStarted(int runs) { WaitFor([&] { return started_ >= runs; }); }
  void WaitFinished(int runs) { WaitFor([&] { return finished_ >= runs; }); }
  int Started() { return Read(started_); }
  int Finished() { return Read(finished_); }
  // The most runs that were going on at once.
  int MaxRunning() { return Read(maxRunning_); }
  std::int32_t RefCount() const noexcept { return refs_; }

 private:
  void SetAllowed(int runs) {
    std::lock_guard lock(mutex_);
    allowed_ = runs;
    changed_.notify_all();
  }
  template <class Predicate>
  void WaitFor(Predicate predicate) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, predicate);
  }
  // Takes a reference so that the counter is read under the lock; passed by value, it would be
  // copied before the lock is taken.
  int Read(const int& value) {
    std::lock_guard lock(mutex_);
    return value;
  }

  // Starts at 1 for the test's own reference. When the count is back at 1, the timer and the pools
  // hold none.
  std::atomic<std::int32_t> refs_{1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> onRun_;
  int allowed_ = INT_MAX;
  int started_ = 0;
  int finished_ = 0;
  int running_ = 0;
  int maxRunning_ = 0;
};

// The captured trace lines, with a wait for a line to appear.
class WatchedTracer final : public ITracer {
 public:
  std::int32_t AddRef() override { return inner_.AddRef(); }
  std::int32_t Release() override { return inner_.Release(); }
  result_t QueryInterface(iid_t iid, void** out) override {
    *out = iid == 0 || iid == ITracer::Iid ? this : nullptr;
    if (*out == nullptr) return eNoInterface;
    AddRef();
    return sOk;
  }
  result_t GetTraceBuffer(std::uint32_t level, char** buffer, std::int32_t size) override {
    return inner_.GetTraceBuffer(level, buffer, size);
  }
  // The line is stored first and the waiters are woken afterwards.
  result_t CommitTraceBuffer(char* text, std::int32_t length) override {
    const result_t result = inner_.CommitTraceBuffer(text, length);
    // WaitFor looks through the lines with this mutex held. Without the lock here, the wake-up
    // could fall between its look and its sleep and be lost.
    std::lock_guard lock(mutex_);
    committed_.notify_all();
    return result;
  }

  // Counts lines, not occurrences: a line that contains the text twice counts once.
  int Count(std::string_view part) const {
    const std::vector<std::string> texts = inner_.Texts();
    return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                          [&](const std::string& text) { return text.find(part) != text.npos; }));
  }
  bool Contains(std::string_view part) const { return Count(part) > 0; }
  // Looks at the lines captured so far as well, so it returns at once if the text appeared before
  // the call.
  void WaitFor(std::string_view part) {
    std::unique_lock lock(mutex_);
    committed_.wait(lock, [&] { return Contains(part); });
  }
  std::vector<test::CapturingTracer::Line> Lines() const { return inner_.Lines(); }

 private:
  test::CapturingTracer inner_;
  std::mutex mutex_;
  std::condition_variable committed_;
};

// The ThreadPool1 that the timer tests use until the real one is given: a few
// worker threads over one first-in, first-out queue.
class TestPool : public IThreadPool1, public IThreadPool1Construct {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IThreadPool1>, InterfaceEntry<IThreadPool1::Iid, IThreadPool1>,
                   InterfaceEntry<IThreadPool1Construct::Iid, IThreadPool1Construct>>;

  TestPool() = default;
  TestPool(const TestPool&) = delete;
  TestPool& operator=(const TestPool&) = delete;

  // Static, because a test cannot reach the pool that a timer makes for itself; the parameters
  // given to the latest Construct are kept per class instead.
  static ThreadPoolParams LastConstructParams() {
    std::lock_guard lock(constructMutex_);
    return lastConstructParams_;
  }

  // Non-empty workers_ is the mark of an initialised pool, so a second call is refused. The new
  // threads stop at mutex_ in Work until this method has returned.
  result_t Initialize(const ThreadPoolParams* params, ThreadContextProvider*) noexcept override {
    std::lock_guard lock(mutex_);
    if (!workers_.empty()) return eInvalidState;
    if (params != nullptr) params_ = *params;
    // Between one and four threads, whatever was asked for: 64 gives 4 and 0 gives 1. params_
    // keeps the number as given, so GetParams does not show the clamped one.
    const std::uint32_t count = std::clamp<std::uint32_t>(params_.MaximumThreads, 1, 4);
    for (std::uint32_t i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
    return sOk;
  }
  result_t GetParams(ThreadPoolParams* params) noexcept override {
    if (params == nullptr) return eInvalidArgument;
    std::lock_guard lock(mutex_);
    *params = params_;
    return sOk;
  }
  result_t SetParams(const ThreadPoolParams* params) noexcept override {
    if (params == nullptr) return eInvalidArgument;
    std::lock_guard lock(mutex_);
    params_ = *params;
    return sOk;
  }
  // The priority is ignored and tasks leave in the order they came. Without workers the task would
  // sit in the queue with nobody to take it, so it is refused.
  result_t AddTask(IRunnable* runnable, std::int32_t) noexcept override {
    if (runnable == nullptr) return eInvalidArgument;
    std::lock_guard lock(mutex_);
    if (workers_.empty()) return eNotInitialized;
    queue_.emplace_back(runnable);
    // Workers and waiting callers share one condition variable. Waking a single thread could pick
    // a caller in WaitForTask and leave the workers asleep.
    changed_.notify_all();
    return sOk;
  }
  result_t AddUniqueTask(IRunnable* runnable, std::int32_t priority) noexcept override {
    return AddTask(runnable, priority);
  }
  // Returns at once for a runnable the pool does not know. Called from the runnable's own run it
  // would wait for itself, since the entry leaves running_ after Run has returned.
  result_t WaitForTask(IRunnable* runnable) noexcept override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !Queued(runnable) && !Running(runnable); });
    return sOk;
  }
  // Takes the first queued entry of the runnable out and answers sFalse if there is none, which
  // includes a run that has already started.
  result_t CancelTask(IRunnable* runnable) noexcept override {
    // Declared before the lock, so it is destroyed after the lock is given up; the runnable's
    // Release then runs outside mutex_.
    iface_ptr_t<IRunnable> cancelled;
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(queue_.begin(), queue_.end(),
                                    [&](const iface_ptr_t<IRunnable>& item) { return item.get() == runnable; });
    if (found == queue_.end()) return sFalse;
    cancelled = std::move(*found);
    queue_.erase(found);
    changed_.notify_all();
    return sOk;
  }
  // The state is 0 for queued, 1 for running and 2 for neither. A runnable that is both queued and
  // running reports 0.
  result_t GetTaskState(IRunnable* runnable, std::int32_t* state) noexcept override {
    if (runnable == nullptr || state == nullptr) return eInvalidArgument;
    std::lock_guard lock(mutex_);
    *state = Queued(runnable) ? 0 : Running(runnable) ? 1 : 2;
    return sOk;
  }
  result_t WaitForAllTasks() noexcept override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty() && running_.empty(); });
    return sOk;
  }
  // Empties the queue, then waits for the runs that had already begun. The entries are swapped out
  // under the lock and released outside it, so that a Release does not run with mutex_ held.
  result_t CancelAllTasks() noexcept override {
    std::deque<iface_ptr_t<IRunnable>> cancelled;
    {
      std::lock_guard lock(mutex_);
      cancelled.swap(queue_);
      changed_.notify_all();
    }
    cancelled.clear();
    return WaitForAllTasks();
  }
  // Notes the parameters for LastConstructParams before it starts the workers. A null pointer
  // leaves the noted ones alone and starts the pool with its default parameters.
  result_t Construct(const ThreadPoolParams* params) noexcept override {
    if (params != nullptr) {
      std::lock_guard lock(constructMutex_);
      lastConstructParams_ = *params;
    }
    return Initialize(params, nullptr);
  }

 protected:
  // The workers leave once the queue is empty, so tasks still queued at this point are run first.
  // The lock is given up before the joins because the workers need it to finish, and the last
  // release must not come from a worker, which would then join itself.
  ~TestPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
  }

 private:
  // This and Running expect the caller to hold mutex_.
  bool Queued(IRunnable* runnable) const {
    return std::any_of(queue_.begin(), queue_.end(),
                       [&](const iface_ptr_t<IRunnable>& item) { return item.get() == runnable; });
  }
  bool Running(IRunnable* runnable) const {
    return std::find(running_.begin(), running_.end(), runnable) != running_.end();
  }

  // The loop of one worker: take the oldest task, list it as running, run it without the lock,
  // then take it off the list and wake whoever waits.
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // An empty queue after the wait means that the pool is stopping; as long as tasks remain,
      // the worker goes on even then.
      if (queue_.empty()) return;
      iface_ptr_t<IRunnable> item = std::move(queue_.front());
      queue_.pop_front();
      running_.push_back(item.get());
      // Runs go on without the lock, so the workers run in parallel and a task may itself call the
      // pool.
      lock.unlock();
      item->Run(0);
      IRunnable* const ran = item.get();
      // The reference is dropped before the entry leaves running_. Whoever returns from
      // WaitForAllTasks can therefore count on the pool having released the runnable, as the
      // reference checks in these tests do.
      item.reset();
      lock.lock();
      // Uses `ran` just as an address to look up. One entry is erased, so a second run of the same
      // runnable stays listed.
      running_.erase(std::find(running_.begin(), running_.end(), ran));
      changed_.notify_all();
    }
  }

  static inline std::mutex constructMutex_;
  static inline ThreadPoolParams lastConstructParams_;

  std::mutex mutex_;
  std::condition_variable changed_;
  ThreadPoolParams params_;
  std::deque<iface_ptr_t<IRunnable>> queue_;
  // Plain pointers: the worker that runs the item holds the reference, and the list serves for
  // comparing addresses.
  std::vector<IRunnable*> running_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Pools whose creation breaks at one step.
class RefusedPool : public TestPool {
 public:
  // Makes the creation of the instance fail, after its factory has been obtained.
  result_t FinalConstruct() { return eInsufficientResources; }
};
// Inherits Construct but leaves its interface out of the map, so the pool is created and the query
// for IThreadPool1Construct then fails.
class PoolWithoutConstruct : public TestPool {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IThreadPool1>, InterfaceEntry<IThreadPool1::Iid, IThreadPool1>>;
};
class UnconstructiblePool : public TestPool {
 public:
  // The last step fails: the pool exists and has the interface but refuses its parameters.
  result_t Construct(const ThreadPoolParams*) noexcept override { return eInvalidArgument; }
};

// Has the signature of a class's factory function, so as an override it makes the very first step
// fail, before there is a factory.
result_t NoPoolFactory(IServiceLocator*, IObjectFactory** out) noexcept {
  *out = nullptr;
  return eAccessDenied;
}

// The factory function for a pool class registered under the id of the module's own thread pool.
// ScopedClassOverride takes it, and code that creates a pool by that id then gets this class.
template <class Pool>
constexpr ScopedClassOverride::CreateFactoryFn kPoolFactory =
    ModuleClass<Pool, SimpleObjectFactory>(kThreadPoolClassId).createFactory;

// The shared pool as the timer sees it: forwards to the pool made by class
// id, counts the tasks handed to it and can refuse them.
class ObservedPool : public IThreadPool1 {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IThreadPool1>, InterfaceEntry<IThreadPool1::Iid, IThreadPool1>>;
  using Instance = Object<ObservedPool, SimpleObjectFactory>;

  explicit ObservedPool(IThreadPool1* inner) : inner_(inner) {}
  ObservedPool(const ObservedPool&) = delete;
  ObservedPool& operator=(const ObservedPool&) = delete;

  // AddTask answers `code` (0: forwards again).
  void RefuseTasks(result_t code) { refusal_ = code; }
  // Counts the tasks accepted since the wrapper was made, including those that a test adds itself.
  void WaitForAdds(int count) {
    std::unique_lock lock(mutex_);
    added_.wait(lock, [&] { return adds_ >= count; });
  }

  result_t Initialize(const ThreadPoolParams* params, ThreadContextProvider* provider) noexcept override {
    return inner_->Initialize(params, provider);
  }
  result_t GetParams(ThreadPoolParams* params) noexcept override { return inner_->GetParams(params); }
  result_t SetParams(const ThreadPoolParams* params) noexcept override { return inner_->SetParams(params); }
  result_t AddTask(IRunnable* runnable, std::int32_t priority) noexcept override {
    // The value is read once, so the code that is tested is also the code that is returned, even
    // if a test changes it meanwhile from its own thread.
    if (const result_t refusal = refusal_; refusal != sOk) return refusal;
    const result_t result = inner_->AddTask(runnable, priority);
    // A task counts after the inner pool has accepted it. When WaitForAdds returns, the tasks it
    // waited for have therefore been handed to that pool.
    if (UVO_SUCCEEDED(result)) {
      std::lock_guard lock(mutex_);
      ++adds_;
      added_.notify_all();
    }
    return result;
  }
  result_t AddUniqueTask(IRunnable* runnable, std::int32_t priority) noexcept override {
    return inner_->AddUniqueTask(runnable, priority);
  }
  result_t WaitForTask(IRunnable* runnable) noexcept override { return inner_->WaitForTask(runnable); }
  result_t CancelTask(IRunnable* runnable) noexcept override { return inner_->CancelTask(runnable); }
  result_t GetTaskState(IRunnable* runnable, std::int32_t* state) noexcept override {
    return inner_->GetTaskState(runnable, state);
  }
  result_t WaitForAllTasks() noexcept override { return inner_->WaitForAllTasks(); }
  result_t CancelAllTasks() noexcept override { return inner_->CancelAllTasks(); }

 protected:
  ~ObservedPool() = default;

 private:
  iface_ptr_t<IThreadPool1> inner_;
  // Atomic because the test sets it while the timer's thread or a pool worker may be inside
  // AddTask.
  std::atomic<result_t> refusal_{sOk};
  std::mutex mutex_;
  std::condition_variable added_;
  int adds_ = 0;
};

enum class PoolKind { kTestPool, kThreadPool1 };

// GoogleTest finds this overload by argument lookup and prints the pool's name instead of the raw
// value.
void PrintTo(PoolKind kind, std::ostream* out) { *out << (kind == PoolKind::kTestPool ? "TestPool" : "ThreadPool1"); }

// Makes the suffix of the test names, for which GoogleTest allows only letters, digits and
// underscores.
std::string PoolKindName(const ::testing::TestParamInfo<PoolKind>& info) {
  return info.param == PoolKind::kTestPool ? "TestPool" : "ThreadPool1";
}

// Holds the services, the clock, four runnables and the timer under test. A test calls MakeTimer
// first, moves the clock with AdvanceMs, and calls Settle before it reads the counts.
class TimerTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
  }

  // The order matters. Held runs are freed first, because releasing the timer waits for its runs;
  // then the pool runs dry and is let go. By the time the counts are read, a count other than 1
  // means that a reference was kept or given back too often.
  void TearDown() override {
    for (CountingRunnable* runnable : {&a_, &b_, &probe_, &unknown_}) runnable->Free();
    timer_.reset();
    // pool_ is null in tests that did not call MakeTimer.
    if (pool_) pool_->WaitForAllTasks();
    pool_.reset();
    locator_.Remove(IThreadPool1::Iid);
    for (CountingRunnable* runnable : {&a_, &b_, &probe_, &unknown_}) EXPECT_EQ(runnable->RefCount(), 1);
  }

  // A pool of class 0x1B494082 with at most `maximumThreads` workers, shared
  // through the locator, and a timer of class 0x0BD71EB0 over it.
  void MakeTimer(std::uint32_t maximumThreads = 4) {
    iface_ptr_t<IThreadPool1Construct> construct;
    ASSERT_EQ(system_module::CreateSystemObject(&locator_, kThreadPoolClassId, IThreadPool1Construct::Iid,
                                                construct.put_void()),
              sOk);
    ThreadPoolParams params;
    params.MinimumThreads = 0;
    params.MaximumThreads = maximumThreads;
    params.TasksQueueMaxLen = 100;
    ASSERT_EQ(construct->Construct(&params), sOk);
    iface_ptr_t<IThreadPool1> inner;
    ASSERT_EQ(construct->QueryInterface(IThreadPool1::Iid, inner.put_void()), sOk);
    ObservedPool::Instance* observed = nullptr;
    // The timer gets the wrapper and not the pool itself, so its AddTask calls can be counted and
    // refused.
    ASSERT_EQ(ObservedPool::Instance::Create(nullptr, &observed, inner.get()), sOk);
    pool_.attach(observed);
    locator_.Set(IThreadPool1::Iid, static_cast<IThreadPool1*>(pool_.get()));
    iface_ptr_t<IObject> factory;
    // The shared pool has to be in the locator before this point, because this timer class looks
    // it up there while it is created.
    ASSERT_EQ(system_module::GetSystemObjectFactory(&locator_, kSecondTimerClassId, factory.put()), sOk);
    ASSERT_EQ(static_cast<IObjectFactory*>(factory.get())->CreateInstance(&locator_, ITimer::Iid, timer_.put_void()),
              sOk);
  }

  // Returns once the timer has handed over every run due at the clock's
  // present reading (the probe needs a free worker). The pass that fires
  // the probe holds the timer's lock to its end, which Cancel waits for.
  // Setting the probe also wakes a timer that began its wait only after the
  // clock moved: its planned wake is then in the past.
  void SettleWhileBusy() {
    // Remembers the count so that the helper can be called any number of times in a test: the wait
    // is for one more run of the probe, not for the first.
    const int before = probe_.Finished();
    ASSERT_EQ(timer_->Set(&probe_, 0), sOk);
    probe_.WaitFinished(before + 1);
    // unknown_ is not scheduled by any test, so sFalse is the expected answer; the call is made
    // for the lock it has to wait for.
    ASSERT_EQ(timer_->Cancel(&unknown_), sFalse);
  }
  // Also lets every run handed over end.
  void Settle() {
    // Would hang while a test holds a run; such tests call SettleWhileBusy until they have freed
    // it.
    SettleWhileBusy();
    pool_->WaitForAllTasks();
  }
  // For a schedule of 10 ms the tests advance by 11: the timer plans its waits one millisecond
  // longer than the interval, as the trace checked in FailedTimedWaitEndsTheThread shows with a
  // timeout of 6 for 5 ms.
  void AdvanceMs(std::uint64_t ms) { clock_.AdvanceMilliseconds(ms); }

  test::CountingAllocator allocator_;
  WatchedTracer tracer_;
  test::TestLocator locator_;
  pal::test::ScopedMonotonicClock clock_;
  CountingRunnable a_;
  CountingRunnable b_;
  // Reserved for SettleWhileBusy. A test that scheduled it too would upset the count that helper
  // waits for.
  CountingRunnable probe_;
  CountingRunnable unknown_;
  iface_ptr_t<ObservedPool> pool_;
  iface_ptr_t<ITimer> timer_;
};

// The main tests run on both pools: the test pool and the module's ThreadPool1.
class TimerTest : public TimerTestBase, public ::testing::WithParamInterface<PoolKind> {
 protected:
  // The test pool takes the place of the module's pool class through the override. The module's
  // own pool is left in place but needs a thread manager in the locator.
  void SetUp() override {
    TimerTestBase::SetUp();
    if (GetParam() == PoolKind::kTestPool) {
      override_.emplace(kThreadPoolClassId, kPoolFactory<TestPool>);
    } else {
      manager_.emplace();
      locator_.Set(IThreadManager::Iid, manager_->manager.get());
    }
  }
  // The base goes first: it releases the timer and the pool, whose workers run on the manager's
  // threads, and after that the manager can go.
  void TearDown() override {
    TimerTestBase::TearDown();
    locator_.Remove(IThreadManager::Iid);
    manager_.reset();
  }

  std::optional<ScopedClassOverride> override_;
  // The real pool's workers come from a thread manager.
  std::optional<test::ManagerServices> manager_;
};

INSTANTIATE_TEST_SUITE_P(Pools, TimerTest, ::testing::Values(PoolKind::kTestPool, PoolKind::kThreadPool1),
                         PoolKindName);

// Tests that steer the pool itself run on the test pool only.
class TimerOnTestPoolTest : public TimerTestBase {
 protected:
  ScopedClassOverride override_{kThreadPoolClassId, kPoolFactory<TestPool>};
};

// A period of 0 is refused, since it would be due again without end, and so is a null runnable.
// The checks after the loop show that the refused calls kept neither a reference nor a schedule.
TEST_P(TimerTest, RefusesInvalidSchedules) {
  MakeTimer();
  struct Case {
    const char* name;
    std::function<result_t(ITimer&, IRunnable*)> call;
    bool nullRunnable;
  };
  const Case cases[] = {
      {"SetPeriodic 0", [](ITimer& t, IRunnable* r) { return t.SetPeriodic(r, 0); }, false},
      {"SetRepeating 0 until 5", [](ITimer& t, IRunnable* r) { return t.SetRepeating(r, 0, 5); }, false},
      {"Set without runnable", [](ITimer& t, IRunnable* r) { return t.Set(r, 5); }, true},
      {"SetPeriodic without runnable", [](ITimer& t, IRunnable* r) { return t.SetPeriodic(r, 5); }, true},
      {"SetRepeating without runnable", [](ITimer& t, IRunnable* r) { return t.SetRepeating(r, 5, 10); }, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(*timer_, c.nullRunnable ? nullptr : &a_), eInvalidArgument) << c.name;
  }
  EXPECT_EQ(a_.RefCount(), 1);
  EXPECT_EQ(timer_->Cancel(&a_), sFalse);
}

// An interval of 0 is allowed when the end is 0 as well: it means one run, as soon as possible.
// With an end of 5 the same interval is refused, as RefusesInvalidSchedules shows.
TEST_P(TimerTest, SetWithoutDelayFiresOnTheNextPass) {
  MakeTimer();
  ASSERT_EQ(timer_->SetRepeating(&a_, 0, 0), sOk);
  Settle();
  EXPECT_EQ(a_.Finished(), 1);
  EXPECT_EQ(timer_->Cancel(&a_), sFalse);
}

TEST_P(TimerTest, CancelOfAnUnknownRunnableAnswersOne) {
  MakeTimer();
  EXPECT_EQ(timer_->Cancel(&a_), sFalse);
  EXPECT_TRUE(tracer_.Contains("Cancel: task not found count:0,0"));
  EXPECT_EQ(timer_->CancelAndWait(&a_), sFalse);
  EXPECT_EQ(tracer_.Count("Cancel: task not found "), 2);
}

// Both ways of cancelling answer sOk for a schedule that has not fired yet. The clock then passes
// the due time of both, so the run counts of 0 come from the cancelling.
TEST_P(TimerTest, CancelledScheduleNeverFires) {
  MakeTimer();
  ASSERT_EQ(timer_->Set(&a_, 10), sOk);
  ASSERT_EQ(timer_->SetPeriodic(&b_, 10), sOk);
  EXPECT_EQ(timer_->Cancel(&a_), sOk);
  EXPECT_TRUE(tracer_.Contains("Wakeup thread count:1,1"));
  EXPECT_EQ(timer_->CancelAndWait(&b_), sOk);
  AdvanceMs(11);
  Settle();
  EXPECT_EQ(a_.Started(), 0);
  EXPECT_EQ(b_.Started(), 0);
}

// The run has begun, so it can no longer be withdrawn: the call answers sFalse and returns after
// the run has ended. It needs a thread of its own, because this one has to free the run.
TEST_P(TimerTest, CancelAndWaitWaitsForTheRunningRun) {
  MakeTimer();
  a_.Hold();
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  a_.WaitStarted(1);
  // Start values that the call does not produce here, so a canceller that failed to store its
  // results would be noticed.
  result_t result = eUnexpected;
  int finishedWhenReturned = -1;
  std::thread canceller([&] {
    result = timer_->CancelAndWait(&a_);
    finishedWhenReturned = a_.Finished();
  });
  // This line shows that the canceller has got as far as the pool. Freeing the run earlier could
  // let it end before the cancel, and nothing would have been waited for.
  tracer_.WaitFor("Cancel task in threadpool");
  a_.Free();
  canceller.join();
  EXPECT_EQ(result, sFalse);
  EXPECT_EQ(finishedWhenReturned, 1);
  EXPECT_TRUE(tracer_.Contains("Cancel running task ("));
}

// b_ holds the single worker, so the run of a_ stays in the pool's queue and can still be taken
// back; the answer is then sOk.
TEST_P(TimerTest, CancelAndWaitWithdrawsTheQueuedRun) {
  MakeTimer(1);
  b_.Hold();
  ASSERT_EQ(pool_->AddTask(&b_, 0), sOk);
  b_.WaitStarted(1);
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  // Two adds: b_ by the test and a_ by the timer. Before the second one the cancel would merely
  // remove the schedule and not touch the pool.
  pool_->WaitForAdds(2);
  EXPECT_EQ(timer_->CancelAndWait(&a_), sOk);
  EXPECT_TRUE(tracer_.Contains("Cancel task in threadpool"));
  b_.Free();
  pool_->WaitForAllTasks();
  EXPECT_EQ(a_.Started(), 0);
  EXPECT_EQ(a_.RefCount(), 1);
}

// A run that withdraws its own schedule: the call cancels, reports the run as started and
// returns, since waiting for the run would mean waiting for itself.
TEST_P(TimerTest, CancelAndWaitFromItsOwnRunReturnsWithoutWaiting) {
  MakeTimer();
  std::atomic<result_t> fromRun{eUnexpected};
  a_.OnRun([&] { fromRun = timer_->CancelAndWait(&a_); });
  ASSERT_EQ(timer_->SetPeriodic(&a_, 10), sOk);
  AdvanceMs(11);
  a_.WaitFinished(1);
  Settle();
  // sFalse stands for a run that could not be withdrawn, here the very run that made the call.
  EXPECT_EQ(fromRun.load(), sFalse);
  EXPECT_TRUE(tracer_.Contains("Cancel task in threadpool"));
  // The time of the next periodic firing passes without a run, so the schedule was really removed
  // from inside the run.
  AdvanceMs(11);
  Settle();
  EXPECT_EQ(a_.Started(), 1);
  EXPECT_EQ(timer_->Cancel(&a_), sFalse);
}

// A final firing during a run is remembered and run right after it, never alongside.
TEST_P(TimerTest, MissedFinalFiringRunsRightAfterTheRun) {
  MakeTimer();
  a_.Hold();
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  a_.WaitStarted(1);
  // The schedule falls due while the first run is held. The started count stays at 1 until Free,
  // then rises to 2, and MaxRunning shows that the two did not overlap.
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  SettleWhileBusy();
  EXPECT_EQ(a_.Started(), 1);
  a_.Free();
  Settle();
  EXPECT_EQ(a_.Finished(), 2);
  EXPECT_EQ(a_.MaxRunning(), 1);
  EXPECT_TRUE(tracer_.Contains("Add missed timer task to threadpool ("));
}

// Firings of a repeating schedule during a run are lost, not queued.
TEST_P(TimerTest, PeriodicFiringsDuringALongRunAreLost) {
  MakeTimer();
  a_.Hold();
  ASSERT_EQ(timer_->SetPeriodic(&a_, 10), sOk);
  AdvanceMs(11);
  SettleWhileBusy();
  a_.WaitStarted(1);
  // With the clock at 22 and 33 two more firings fall into the held first run. After it ends the
  // count is 1, and the firing at 44 brings it to 2; queued firings would have made it 4.
  for (int i = 0; i < 2; ++i) {
    AdvanceMs(11);
    SettleWhileBusy();
  }
  a_.Free();
  Settle();
  EXPECT_EQ(a_.Finished(), 1);
  AdvanceMs(11);
  Settle();
  EXPECT_EQ(a_.Finished(), 2);
  EXPECT_EQ(a_.MaxRunning(), 1);
  EXPECT_EQ(timer_->Cancel(&a_), sOk);
}

// The periodic schedule of 10 ms must be gone once the single one of 30 ms is set. At 11 nothing
// runs, at 31 the single run comes, and at 131 nothing has been added.
TEST_P(TimerTest, SecondSetReplacesTheSchedule) {
  MakeTimer();
  ASSERT_EQ(timer_->SetPeriodic(&a_, 10), sOk);
  ASSERT_EQ(timer_->Set(&a_, 30), sOk);
  AdvanceMs(11);
  Settle();
  EXPECT_EQ(a_.Started(), 0);
  AdvanceMs(20);
  Settle();
  EXPECT_EQ(a_.Finished(), 1);
  AdvanceMs(100);
  Settle();
  EXPECT_EQ(a_.Finished(), 1);
}

TEST_P(TimerTest, RepeatingStopsAfterItsLastFiring) {
  MakeTimer();
  // Due at 10 and 20; the next time, 30, lies beyond the end at 25, so there are two runs.
  ASSERT_EQ(timer_->SetRepeating(&a_, 10, 25), sOk);
  // Ending before its first interval: one run, not about 49 days of them.
  ASSERT_EQ(timer_->SetRepeating(&b_, 20, 5), sOk);
  // The clock stops at 11, 22, 33 and 44. a_ runs at the first two stops and b_ at the second; the
  // last two show that nothing follows.
  for (int i = 0; i < 4; ++i) {
    AdvanceMs(11);
    Settle();
  }
  EXPECT_EQ(a_.Finished(), 2);
  EXPECT_EQ(b_.Finished(), 1);
  EXPECT_EQ(timer_->Cancel(&a_), sFalse);
  EXPECT_EQ(timer_->Cancel(&b_), sFalse);
}

TEST_P(TimerTest, RunThatCannotStartIsDroppedAndTheScheduleStays) {
  MakeTimer();
  // Refusing starts before the schedule is set, so the first firing is sure to meet it.
  pool_->RefuseTasks(eInsufficientResources);
  ASSERT_EQ(timer_->SetPeriodic(&a_, 10), sOk);
  AdvanceMs(11);
  tracer_.WaitFor("Cannot start timer task (");
  EXPECT_TRUE(tracer_.Contains("): err=-2147483540"));
  // The wait for the trace line comes before this, so the first firing has been refused and
  // dropped by now. The next one at 22 runs, which makes one finished run and not two.
  pool_->RefuseTasks(sOk);
  AdvanceMs(11);
  Settle();
  EXPECT_EQ(a_.Finished(), 1);
}

// A remembered run that the pool refuses ends like any other: the runnable is released.
TEST_P(TimerTest, RefusedMissedRunReleasesTheRunnable) {
  MakeTimer();
  a_.Hold();
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  a_.WaitStarted(1);
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  SettleWhileBusy();
  // Set before a_ is freed, because the remembered run goes to the pool as soon as the held one
  // ends.
  pool_->RefuseTasks(eInsufficientResources);
  a_.Free();
  tracer_.WaitFor("Cannot start timer task (");
  pool_->RefuseTasks(sOk);
  pool_->WaitForAllTasks();
  EXPECT_EQ(a_.Started(), 1);
  EXPECT_EQ(a_.RefCount(), 1);
  // After the refusal the runnable must not still count as running, or this firing would be held
  // back and the second run would not come.
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  Settle();
  EXPECT_EQ(a_.Finished(), 2);
}

// The task catches what the user's Run throws and still ends the run, so the runnable fires again.
TEST_P(TimerTest, RunThatThrowsStillEnds) {
  MakeTimer();
  a_.OnRun([] { throw std::runtime_error("run failed on purpose"); });
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  Settle();
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  Settle();
  // Both runs are read from the started count; a run whose hook throws does not reach the finished
  // one.
  EXPECT_EQ(a_.Started(), 2);
  EXPECT_EQ(tracer_.Count("run failed on purpose"), 2);
}

// A withdrawn run that ends after a new run began must leave the new run's record alone,
// so a firing during the new run is still held back.
TEST_P(TimerTest, WithdrawnRunEndingLateKeepsTheNewRunAlone) {
  MakeTimer();
  a_.Hold();
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  a_.WaitStarted(1);
  std::thread canceller([&] { EXPECT_EQ(timer_->CancelAndWait(&a_), sFalse); });
  // The first run must have been withdrawn before the next Set. Otherwise the new firing would be
  // kept back as a missed one and run 2 would not start while run 1 is held.
  tracer_.WaitFor("Cancel task in threadpool");
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  a_.WaitStarted(2);
  // Lets run 1 end and keeps run 2 held, so the withdrawn run ends while the new one is going on.
  a_.Allow(1);
  canceller.join();
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  // The third firing falls due during run 2. If the end of run 1 had wiped the record of run 2, a
  // third run would start here and the count would be 3.
  SettleWhileBusy();
  EXPECT_EQ(a_.Started(), 2);
  a_.Free();
  Settle();
  EXPECT_EQ(a_.Finished(), 3);
}

// Destruction drops the schedules at once but lets the runs already in the pool end first.
TEST_P(TimerTest, DestructionWaitsForRunsInThePool) {
  MakeTimer();
  a_.Hold();
  ASSERT_EQ(timer_->Set(&a_, 0), sOk);
  ASSERT_EQ(timer_->SetPeriodic(&b_, 10), sOk);
  a_.WaitStarted(1);
  int finishedWhenDestroyed = -1;
  std::thread releaser([&] {
    timer_.reset();
    finishedWhenDestroyed = a_.Finished();
  });
  // The destructor has begun, while a_ is still held. A destructor that did not wait could now
  // return with no finished run, and the count taken by the releaser would be 0.
  tracer_.WaitFor("Timer::~Timer");
  a_.Free();
  releaser.join();
  EXPECT_EQ(finishedWhenDestroyed, 1);
  // The clock has not moved, so the periodic schedule of b_ went away before it was ever due.
  EXPECT_EQ(b_.Started(), 0);
  EXPECT_TRUE(tracer_.Contains("Timer destroyed"));
}

// This timer class makes its pool by class id, so MakeTimer is not needed. The parameter decides
// which pool class stands behind that id.
TEST_P(TimerTest, TimerWithItsOwnPoolRunsTasks) {
  iface_ptr_t<ITimer> timer;
  ASSERT_EQ(system_module::CreateSystemObject(&locator_, kTimerClassId, ITimer::Iid, timer.put_void()), sOk);
  ASSERT_EQ(timer->Set(&a_, 0), sOk);
  a_.WaitFinished(1);
  timer.reset();
  EXPECT_EQ(a_.Finished(), 1);
}

TEST_F(TimerOnTestPoolTest, RunsDueAtOneTickInTheOrderOfTheirAddresses) {
  MakeTimer(1);
  // An array fixes the order of the addresses: the first element lies below the second. They are
  // scheduled the other way round, so the expected order cannot come from the order of the Set
  // calls.
  CountingRunnable pair[2];
  std::mutex orderMutex;
  std::vector<int> order;
  for (int i = 0; i < 2; ++i) {
    pair[i].OnRun([&, i] {
      std::lock_guard lock(orderMutex);
      order.push_back(i);
    });
  }
  ASSERT_EQ(timer_->Set(&pair[1], 10), sOk);
  ASSERT_EQ(timer_->Set(&pair[0], 10), sOk);
  AdvanceMs(11);
  Settle();
  // The hooks refer to locals of this test, so the timer is released before these go.
  timer_.reset();
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
}

// Nothing pokes the timer while the clock passes the due time: the capped waits alone must find it.
TEST_F(TimerOnTestPoolTest, WaitBeyondTheLongestWaitIsPlannedAgain) {
  MakeTimer();
  // Still fits in 32 bits but is longer than three of the longest waits, 3221225466 ms together.
  constexpr std::uint32_t kDelayMs = 4000000000u;
  ASSERT_EQ(timer_->Set(&a_, kDelayMs), sOk);
  pal::test::WaitForMonotonicClockWaiters(1);
  // One millisecond past the cap: the first wait ends, yet 2926258177 ms remain, so a_ must not
  // run.
  AdvanceMs(kLongestWaitMs + 1);
  Settle();
  EXPECT_EQ(a_.Started(), 0);
  // The timer's wait must have begun before the clock moves, or it would measure from the new reading.
  pal::test::WaitForMonotonicClockWaiters(1);
  // Adds 2926258178 ms, which puts the clock at 4000000001, one past the due time.
  AdvanceMs(kDelayMs - kLongestWaitMs);
  a_.WaitFinished(1);
}

TEST_F(TimerOnTestPoolTest, SetFailsOnceTheTimerThreadHasEnded) {
  // Set before the timer is made, so the first wait of its thread fails. Creation still succeeds;
  // the thread ends afterwards.
  pal::test::ScopedFailure failure("WaitForSingleObject", ERROR_INVALID_HANDLE);
  MakeTimer();
  tracer_.WaitFor("Timer thread finished");
  EXPECT_TRUE(tracer_.Contains("Wait() failed: "));
  // Without its thread the timer could not fire anything, so it refuses the schedule and keeps no
  // reference.
  EXPECT_EQ(timer_->Set(&a_, 0), eInvalidState);
  EXPECT_EQ(a_.RefCount(), 1);
}

// Breaks a wait with a timeout, where SetFailsOnceTheTimerThreadHasEnded breaks the first wait of
// an idle timer. The trace must name the interval, the timeout and the clock's frequency.
TEST_F(TimerOnTestPoolTest, FailedTimedWaitEndsTheThread) {
  MakeTimer();
  ASSERT_EQ(timer_->Set(&a_, 10), sOk);
  // The timer waits for a_ now; the wait that follows the next wake-up fails.
  pal::test::WaitForMonotonicClockWaiters(1);
  pal::test::ScopedFailure failure("WaitForSingleObject", ERROR_INVALID_HANDLE);
  // Wakes the thread out of its wait for a_. It plans a new wait for the nearer due time, 5 ms
  // away with a timeout of 6, and that one fails.
  ASSERT_EQ(timer_->Set(&b_, 5), sOk);
  tracer_.WaitFor("Timer thread finished");
  EXPECT_TRUE(tracer_.Contains("Wait(timeout) failed: 0x80010101"));
  EXPECT_TRUE(tracer_.Contains(" timeout: 6 next: "));
  EXPECT_TRUE(
      tracer_.Contains(" waitInterval: 5.000000 MaxWaitInterval: 1073741822 MonotonicClockFrequency(): 10000000"));
  EXPECT_EQ(timer_->SetPeriodic(&a_, 10), eInvalidState);
}

TEST_F(TimerOnTestPoolTest, OwnPoolIsMadeByClassIdWithTheTimersParameters) {
  iface_ptr_t<ITimer> timer;
  ASSERT_EQ(system_module::CreateSystemObject(&locator_, kTimerClassId, ITimer::Iid, timer.put_void()), sOk);
  // The timer passed these to its pool's Construct, and TestPool kept them.
  const ThreadPoolParams params = TestPool::LastConstructParams();
  EXPECT_EQ(params.MinimumThreads, 1u);
  EXPECT_EQ(params.MaximumThreads, 64u);
  EXPECT_EQ(params.DefaultThreadPriority, 0u);
  EXPECT_FALSE(params.AllowTerminating);
  EXPECT_EQ(params.TerminateTimeout, 0u);
  EXPECT_EQ(params.YieldTimeout, 0u);
  EXPECT_EQ(params.TasksQueueMaxLen, 0x1000000u);
  EXPECT_EQ(params.MaxIdleTimeout, 1000u);
  ASSERT_EQ(timer->Set(&a_, 0), sOk);
  a_.WaitFinished(1);
  iface_ptr_t<IObject> other;
  // The timer does not offer its own pool through its interfaces, so callers cannot add tasks to
  // it that way.
  EXPECT_EQ(timer->QueryInterface(IThreadPool1::Iid, other.put_void()), eNoInterface);
  EXPECT_FALSE(other);
  timer.reset();
  EXPECT_TRUE(tracer_.Contains("Timer initialized"));
  EXPECT_TRUE(tracer_.Contains("Timer destroyed"));
}

// The rows follow the order in which a timer sets up its own pool: factory, instance, Construct
// interface, Construct call. Each row breaks one step and expects that step's code and trace text
// to come through.
TEST(TimerCreationTest, FailingPoolStepFailsTheCreation) {
  struct Case {
    const char* text;
    ScopedClassOverride::CreateFactoryFn factory;
    result_t result;
  };
  const Case cases[] = {
      {"failed to get ThreadPool1 factory", &NoPoolFactory, eAccessDenied},
      {"failed to create ThreadPool1 instance", kPoolFactory<RefusedPool>, eInsufficientResources},
      {"failed to get IThreadPool1Construct iface", kPoolFactory<PoolWithoutConstruct>, eNoInterface},
      {"failed to construct ThreadPool1 instance", kPoolFactory<UnconstructiblePool>, eInvalidArgument},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that trace lines and live blocks belong to that row alone.
    test::CountingAllocator allocator;
    WatchedTracer tracer;
    test::TestLocator locator;
    locator.Set(IAllocator::Iid, &allocator);
    locator.Set(ITracer::Iid, &tracer);
    ScopedClassOverride pool(kThreadPoolClassId, c.factory);
    iface_ptr_t<ITimer> timer;
    EXPECT_EQ(system_module::CreateSystemObject(&locator, kTimerClassId, ITimer::Iid, timer.put_void()), c.result)
        << c.text;
    EXPECT_FALSE(timer);
    EXPECT_TRUE(tracer.Contains(c.text)) << c.text;
    // The timer's thread was already running when the pool step failed, so the failing creation
    // has to end it as well.
    EXPECT_TRUE(tracer.Contains("Timer thread finished")) << c.text;
    EXPECT_EQ(allocator.LiveBlocks(), 0) << c.text;
  }
}

// Fails the event and then the thread by the name of the system function. Each Win32 error has to
// come back as the matching result code.
TEST(TimerCreationTest, FailingEventOrThreadFailsTheCreation) {
  struct Case {
    const char* function;
    DWORD error;
    result_t result;
    const char* text;
  };
  const Case cases[] = {
      {"CreateEventW", ERROR_NOT_ENOUGH_MEMORY, eOutOfMemory, "Can't create timer event"},
      {"_beginthreadex", ERROR_ACCESS_DENIED, eAccessDenied, "Can't create timer thread"},
  };
  for (const Case& c : cases) {
    test::CountingAllocator allocator;
    WatchedTracer tracer;
    test::TestLocator locator;
    // The locator has no pool, which by itself gives eNoInterface, as the next test shows. The
    // other codes expected here mean that the event and the thread are made before the pool is
    // looked up.
    locator.Set(IAllocator::Iid, &allocator);
    locator.Set(ITracer::Iid, &tracer);
    iface_ptr_t<ITimer> timer;
    {
      // The failure lasts to the end of this block, so the checks after it run with the system
      // functions working again.
      pal::test::ScopedFailure failure(c.function, c.error);
      EXPECT_EQ(system_module::CreateSystemObject(&locator, kSecondTimerClassId, ITimer::Iid, timer.put_void()),
                c.result)
          << c.function;
    }
    EXPECT_FALSE(timer);
    EXPECT_TRUE(tracer.Contains(c.text)) << c.function;
    EXPECT_FALSE(tracer.Contains("Timer initialized")) << c.function;
    EXPECT_EQ(allocator.LiveBlocks(), 0) << c.function;
  }
}

// This class does not make a pool of its own: without one in the locator creation fails with
// eNoInterface, and the allocator's count shows that the half-made timer was freed.
TEST(TimerCreationTest, SharedPoolTimerNeedsTheLocatorsPool) {
  test::CountingAllocator allocator;
  WatchedTracer tracer;
  test::TestLocator locator;
  locator.Set(IAllocator::Iid, &allocator);
  locator.Set(ITracer::Iid, &tracer);
  iface_ptr_t<ITimer> timer;
  EXPECT_EQ(system_module::CreateSystemObject(&locator, kSecondTimerClassId, ITimer::Iid, timer.put_void()),
            eNoInterface);
  EXPECT_FALSE(timer);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

}  // namespace
}  // namespace uvo
