/*
 * Runs user runnables at their due times on a thread pool. Schedule stores an entry and its place
 * in dueOrder_; the timer thread sleeps in Loop until the earliest due time or a signal, and
 * StartRun then hands the pool a TimerTask, which reports back through RunEnded. Entries, running
 * records, the pool and the stopping flag are shared under lock_, while user references that may
 * be the last are let go outside it. Stop ends the thread before it waits for the pool, so tasks
 * can keep a plain Timer pointer.
 */
#include "timer/timer.h"

#include "system_classes.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

namespace uvo::timer {
namespace {

constexpr const char* kSourceFile = "component/uvo/source/system/source/timer/timer";
// The longest single wait; a later due time is planned again after it.
constexpr DWORD kMaxWait = 1073741822;

[[noreturn]] void ThrowCreationFailure(std::int32_t line, result_t code, const char16_t* text) {
  throw SystemException(kSourceFile, line, code, types::u16string_t(text));
}

// A floating number in fixed notation at the stream's precision.
struct Fixed {
  double value;
};

trace::TraceStream& operator<<(trace::TraceStream& s, Fixed number) noexcept {
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.*f", static_cast<int>(s.precision()), number.value);
  // snprintf returns the length the whole text would need, not what fitted: for an 80-character
  // number the buffer holds 63 characters and the terminator, so 63 are written.
  if (length > 0) s.WriteRaw(text, std::min(static_cast<std::uint32_t>(length), std::uint32_t{sizeof text - 1}));
  return s;
}

}  // namespace

// The pool's unit of work around one user runnable.
class TimerTask : public IRunnable {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IRunnable>, InterfaceEntry<IRunnable::Iid, IRunnable>>;
  using Instance = Object<TimerTask, SimpleObjectFactory>;

  TimerTask(Timer* timer, IRunnable* runnable) noexcept : timer_(timer), key_(runnable), runnable_(runnable) {}
  TimerTask(const TimerTask&) = delete;
  TimerTask& operator=(const TimerTask&) = delete;

  result_t Run(std::uint32_t context) noexcept override {
    runner_.store(GetCurrentThreadId());
    // The guard keeps an exception in the user's Run from skipping RunEnded. Without that call the
    // record would keep its current task, and later firings of this runnable would be passed over.
    if (runnable_) {
      (void)GuardedWithTracer(timer_->Tracer(), "Timer task exception: ", [&] {
        runnable_->Run(context);
        return sOk;
      });
    }
    runner_.store(0);
    timer_->RunEnded(this);
    return sOk;
  }

  IRunnable* Key() const noexcept { return key_; }
  // True inside the user's Run of this task, on the thread that runs it.
  bool RunsOnThisThread() const noexcept { return runner_.load() == GetCurrentThreadId(); }
  // Only the task's own Run calls it, outside the timer's lock.
  void DropRunnable() noexcept { runnable_.reset(); }

 protected:
  ~TimerTask() = default;

 private:
  // Not counted: the timer outlives its tasks' runs, its destruction waits for them.
  Timer* timer_;
  // Not counted, and used just for lookup and comparison, so it can outlast runnable_ as the key
  // into running_.
  IRunnable* key_;
  iface_ptr_t<IRunnable> runnable_;
  std::atomic<DWORD> runner_{0};
};

class Timer::LoopTask final : public windows::ThreadTask {
 public:
  explicit LoopTask(Timer* timer) noexcept : timer_(timer) {}
  std::uint32_t Run() override {
    timer_->RunLoop();
    return 0;
  }
  // The task deletes itself, so it must be made with new and not be touched by its creator after a
  // successful start.
  void Release() override { delete this; }

 private:
  Timer* timer_;
};

Timer::Timer(IServiceLocator* locator) : locator_(locator) {
  GetInterface(allocator_, locator);
  GetInterface(tracer_, locator);
  // Auto-reset and not signalled at first. A signal set between Loop's unlocking and its wait
  // stays pending, so a newly scheduled entry is not slept through.
  wakeEvent_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!wakeEvent_) ThrowCreationFailure(213, ResultFromLastWin32Error(), u"Can't create timer event");
  // Started last, because Loop uses the event and the tracer at once. The pool comes later, from
  // the derived constructor through UsePool.
  thread_.emplace();
  const result_t started = thread_->Start(new LoopTask(this));
  if (UVO_FAILED(started)) ThrowCreationFailure(217, started, u"Can't create timer thread");
  UVO_TRACE(tracer_.get(), trace::LevelInfo, "Timer initialized");
}

Timer::~Timer() { Stop(); }

// Takes the lock because the timer thread is already running by the time a derived constructor
// gets here.
void Timer::UsePool(iface_ptr_t<IThreadPool1> pool) noexcept {
  CriticalSectionLock hold(lock_);
  pool_ = std::move(pool);
}

result_t Timer::Set(IRunnable* runnable, std::uint32_t ms) noexcept { return Schedule(runnable, ms, 0, false); }

result_t Timer::SetRepeating(IRunnable* runnable, std::uint32_t ms, std::uint32_t untilMs) noexcept {
  return Schedule(runnable, ms, untilMs, false);
}

result_t Timer::SetPeriodic(IRunnable* runnable, std::uint32_t ms) noexcept {
  return Schedule(runnable, ms, 0, true);
}

// Turns the three public forms into one entry, in clock ticks. Setting a runnable that is already
// scheduled replaces its times instead of adding a second entry, as the pointer is the key.
result_t Timer::Schedule(IRunnable* runnable, std::uint32_t ms, std::uint32_t untilMs, bool periodic) noexcept {
  if (runnable == nullptr) return eInvalidArgument;
  // An interval of zero is accepted for a single firing alone; a repeating entry would be due
  // again at once and keep the thread spinning.
  if (ms == 0 && (untilMs != 0 || periodic)) return eInvalidArgument;
  const std::uint64_t now = MonotonicClock();
  const std::uint64_t frequency = MonotonicClockFrequency();
  // With a frequency of 10,000,000, 250 ms becomes 2,500,000 ticks.
  const std::uint64_t delay = std::uint64_t{ms} * frequency / 1000;
  const std::uint64_t due = now + delay;
  // Loop treats a firing at or after expiry as the last. Zero therefore makes the first firing the
  // last one, which is how a single shot is expressed, and kNoLimit never ends.
  std::uint64_t expiry = 0;
  if (periodic) {
    expiry = kNoLimit;
  } else if (untilMs != 0) {
    // An end before the first interval leaves the first firing as the last one.
    const std::int64_t span = std::int64_t{untilMs} - std::int64_t{ms} + 1;
    // From expiry on, one more interval would pass untilMs. For ms 100 and untilMs 1000 the span
    // is 901: a firing at 900 is followed by another, the one at 1000 is the last.
    expiry = now + static_cast<std::uint64_t>(std::max<std::int64_t>(span, 0)) * frequency / 1000;
  }
  try {
    CriticalSectionLock hold(lock_);
    // Nothing would ever fire it.
    if (threadEnded_) return eInvalidState;
    auto found = entries_.find(runnable);
    if (found != entries_.end()) {
      Entry& entry = found->second;
      // Taken out by the old due time, so this must precede the change to entry.due. Reusing the
      // node moves the key without allocating.
      auto node = dueOrder_.extract(DueKey{entry.due, runnable});
      entry.delay = delay;
      entry.expiry = expiry;
      entry.due = due;
      if (node) {
        node.value() = DueKey{due, runnable};
        dueOrder_.insert(std::move(node));
      } else {
        dueOrder_.insert(DueKey{due, runnable});
      }
    } else {
      found = entries_.emplace(runnable, Entry{delay, expiry, due, iface_ptr_t<IRunnable>(runnable)}).first;
      try {
        dueOrder_.insert(DueKey{due, runnable});
      } catch (...) {
        // The map and the set must describe the same runnables; an entry without a due key would
        // never fire and would keep its reference.
        entries_.erase(found);
        throw;
      }
    }
    // The thread needs waking when this entry comes before its planned wake, when it has none
    // planned, or when that plan is already past and says nothing about the next wait.
    if (due < nextWake_ || nextWake_ == kNoLimit || nextWake_ < now) {
      if (!SetEvent(wakeEvent_.get())) return ResultFromLastWin32Error();
    }
    return sOk;
  } catch (const std::bad_alloc&) {
    return eOutOfMemory;
  } catch (...) {
    return eUnspecified;
  }
}

result_t Timer::Cancel(IRunnable* runnable) noexcept {
  UVO_TRACE(tracer_.get(), trace::LevelInfo, "Cancel:(" << Identity(runnable) << ")");
  // Declared before the lock and so destroyed after it: if this is the last reference, the user's
  // destructor runs with the lock released.
  iface_ptr_t<IRunnable> dropped;
  CriticalSectionLock hold(lock_);
  return CancelLocked(runnable, dropped);
}

// Needs lock_ held. Withdraws future firings but leaves a run in progress alone, and hands the
// reference to the caller to release later. The answer is sFalse when nothing was scheduled.
result_t Timer::CancelLocked(IRunnable* runnable, iface_ptr_t<IRunnable>& dropped) noexcept {
  const auto found = entries_.find(runnable);
  if (found == entries_.end()) {
    UVO_TRACE(tracer_.get(), trace::LevelInfo,
              "Cancel: task not found count:" << entries_.size() << "," << dueOrder_.size());
    return sFalse;
  }
  dueOrder_.erase(DueKey{found->second.due, runnable});
  dropped = std::move(found->second.runnable);
  entries_.erase(found);
  UVO_TRACE(tracer_.get(), trace::LevelDebug, "Wakeup thread count:" << entries_.size() << "," << dueOrder_.size());
  if (!SetEvent(wakeEvent_.get())) return ResultFromLastWin32Error();
  return sOk;
}

// Withdraws the schedule and also the run in progress, if there is one. The record is taken out
// under the lock, but the pool is called outside it, because the run needs the same lock in
// RunEnded before it can finish.
result_t Timer::CancelAndWait(IRunnable* runnable) noexcept {
  UVO_TRACE(tracer_.get(), trace::LevelInfo, "CancelAndWait:(" << Identity(runnable) << ")");
  iface_ptr_t<IRunnable> dropped;
  iface_ptr_t<TimerTask> task;
  iface_ptr_t<TimerTask> other;
  iface_ptr_t<IThreadPool1> pool;
  result_t result = sOk;
  {
    CriticalSectionLock hold(lock_);
    result = CancelLocked(runnable, dropped);
    // sFalse has to pass here: a last firing has already left entries_ while its run may still be
    // going on.
    if (UVO_FAILED(result)) return result;
    const auto record = FindRecord(runnable);
    if (record != running_.end()) {
      // With no current task, previous is one whose user Run has ended but which may still be
      // releasing the runnable, so that one is waited for.
      if (record->current) {
        task = std::move(record->current);
        other = std::move(record->previous);
      } else {
        task = std::move(record->previous);
      }
      // Without its record, RunEnded no longer finds this task as current and so cannot start a
      // missed rerun.
      running_.erase(record);
      // Copied under the same lock as the record, since Stop clears running_ and pool_ together.
      pool = pool_;
      UVO_TRACE(tracer_.get(), trace::LevelDebug, "Cancel running task (" << Identity(runnable) << ")");
    }
  }
  dropped.reset();
  other.reset();
  if (!task) return result;
  UVO_TRACE(tracer_.get(), trace::LevelInfo, "Cancel task in threadpool");
  const result_t cancelled = pool->CancelTask(task.get());
  // Called from the run itself: waiting for it would never end.
  if (cancelled == sFalse && !task->RunsOnThisThread()) pool->WaitForTask(task.get());
  return cancelled;
}

// Needs lock_ held. Binary search works because StartRun inserts at the lower bound, keeping
// running_ sorted by pointer. An insert or erase makes the returned iterator unusable.
std::vector<Timer::RunningRecord>::iterator Timer::FindRecord(IRunnable* runnable) noexcept {
  const auto place = std::lower_bound(running_.begin(), running_.end(), runnable,
                                      [](const RunningRecord& record, IRunnable* key) { return record.runnable < key; });
  return place != running_.end() && place->runnable == runnable ? place : running_.end();
}

// Needs lock_ held. Loop passes no record and lets it be found or inserted; RunEnded passes the
// record of the run that just ended. True means that a run was queued or that one is already
// current, so some task holds the runnable; false means this firing started nothing.
bool Timer::StartRun(IRunnable* runnable, RunningRecord* record, bool final) noexcept {
  if (stopping_) return false;
  std::ptrdiff_t inserted = -1;
  if (record == nullptr) {
    const auto place = std::lower_bound(running_.begin(), running_.end(), runnable,
                                        [](const RunningRecord& r, IRunnable* key) { return r.runnable < key; });
    if (place != running_.end() && place->runnable == runnable) {
      // With an interval of 100 ms and a run from 100 to 350, the firings at 200 and 300 are
      // dropped and the one at 400 starts the next run.
      if (place->current) {
        // No second run at once; a final firing is run when the current run ends.
        if (final) place->missed = true;
        return true;
      }
      record = &*place;
    } else {
      try {
        record = &*running_.insert(place, RunningRecord{runnable, {}, {}, false});
      } catch (...) {
        UVO_TRACE(tracer_.get(), trace::LevelError, "Cannot create timer task wrapper, possibly memory exhausted");
        return false;
      }
      // Remembers a record made by this call, so that a failure below removes it. A record that
      // was there before must stay, as its previous task may still be ending.
      inserted = record - running_.data();
    }
  }
  TimerTask::Instance* created = nullptr;
  if (UVO_FAILED(TimerTask::Instance::Create(nullptr, &created, this, runnable))) {
    UVO_TRACE(tracer_.get(), trace::LevelError, "Cannot create timer task wrapper, possibly memory exhausted");
    if (inserted >= 0) running_.erase(running_.begin() + inserted);
    return false;
  }
  iface_ptr_t<TimerTask> task;
  task.attach(created);
  const result_t added = pool_ ? pool_->AddTask(task.get(), 0) : eNotInitialized;
  if (UVO_FAILED(added)) {
    UVO_TRACE(tracer_.get(), trace::LevelError,
              "Cannot start timer task (" << Identity(runnable) << "): err=" << static_cast<std::int32_t>(added));
    if (inserted >= 0) running_.erase(running_.begin() + inserted);
    return false;
  }
  // A pool thread may be done with the task before this line, but RunEnded then waits for the lock
  // the caller holds, and so finds current set.
  record->current = std::move(task);
  return true;
}

// Works in two locked steps with the release of the runnable between them. The first moves the
// task from current to previous, so new firings can start while CancelAndWait can still find and
// wait for this one; the second removes it once the runnable is gone.
void Timer::RunEnded(TimerTask* task) noexcept {
  IRunnable* const runnable = task->Key();
  iface_ptr_t<TimerTask> released;
  {
    CriticalSectionLock hold(lock_);
    const auto record = FindRecord(runnable);
    // A record whose current run is another task belongs to a run started
    // after CancelAndWait withdrew this one.
    if (record != running_.end() && record->current.get() == task) {
      // Moved out instead of overwritten, so that an older task and the runnable it may hold are
      // released after the lock.
      released = std::move(record->previous);
      record->previous = std::move(record->current);
      if (record->missed && !stopping_) {
        UVO_TRACE(tracer_.get(), trace::LevelDebug,
                  "Add missed timer task to threadpool (" << Identity(runnable) << ")");
        record->missed = false;
        // A rerun the pool refuses ends like a plain run, releasing the runnable.
        if (StartRun(runnable, &*record, true)) return;
      }
    }
  }
  released.reset();
  // The last reference may go here; the user's destructor must not run under the lock.
  task->DropRunnable();
  CriticalSectionLock hold(lock_);
  const auto record = FindRecord(runnable);
  // Looked up anew, since the lock was free in between: the record may have been withdrawn, or now
  // belong to later runs of the same pointer.
  if (record == running_.end() || record->previous.get() != task) return;
  released = std::move(record->previous);
  // A firing during the release may have set a new current task, which still needs the record.
  if (!record->current) running_.erase(record);
}

void Timer::RunLoop() noexcept {
  (void)GuardedWithTracer(tracer_.get(), "Timer thread exception: ", [&] {
    Loop();
    return sOk;
  });
  {
    CriticalSectionLock hold(lock_);
    // Set however Loop ended, by stop, failed wait or exception, so that Schedule answers
    // eInvalidState from then on.
    threadEnded_ = true;
  }
  UVO_TRACE(tracer_.get(), trace::LevelInfo, "Timer thread finished");
}

// Handles at most one due entry per pass, then starts over with the lock released in between. That
// gives other callers a turn and lets held go outside the lock. It sleeps once nothing is due.
std::uint32_t Timer::Loop() {
  for (;;) {
    // A runnable whose last firing is due; when no run of it starts, its reference goes after
    // the lock, as the user's destructor must not run under it.
    iface_ptr_t<IRunnable> held;
    std::uint64_t now = 0;
    std::uint64_t next = kNoLimit;
    DWORD timeout = INFINITE;
    double interval = 0;
    const std::uint64_t frequency = MonotonicClockFrequency();
    {
      CriticalSectionLock hold(lock_);
      if (stopping_) return 0;
      now = MonotonicClock();
      if (!dueOrder_.empty()) {
        // The set is ordered by due time and then by pointer, so its first key is the earliest.
        const DueKey first = *dueOrder_.begin();
        if (first.first > now) {
          next = first.first;
        } else {
          IRunnable* const runnable = first.second;
          auto node = dueOrder_.extract(dueOrder_.begin());
          const auto found = entries_.find(runnable);
          Entry& entry = found->second;
          const bool final = entry.expiry != kNoLimit && now >= entry.expiry;
          if (final) {
            held = std::move(entry.runnable);
            entries_.erase(found);
          } else {
            // Counted from now and not from the old due time, so a late wake does not cause a
            // burst of catch-up firings: an entry with delay 100 due at 200 but handled at 205 is
            // next due at 305.
            entry.due = now + entry.delay;
            node.value() = DueKey{entry.due, runnable};
            dueOrder_.insert(std::move(node));
          }
          // A started run holds its own reference, so `held` is not the last one and goes under the
          // lock: a CancelAndWait that withdraws the run then leaves the timer holding nothing.
          if (StartRun(runnable, nullptr, final)) held.reset();
          continue;
        }
      }
      // Published under the lock, so that Schedule can tell whether a new entry needs the thread
      // to wake sooner.
      nextWake_ = next;
    }
    if (next != kNoLimit) {
      interval = static_cast<double>(next - now) * 1000.0 / static_cast<double>(frequency);
      // Cutting off the fraction and adding 1 avoids waking early: 12.3 ms waits 13, and 0.4 ms
      // waits 1 instead of polling with 0.
      timeout = interval < kMaxWait ? static_cast<DWORD>(interval) + 1 : kMaxWait;
    }
    const DWORD waited = WaitForSingleObject(wakeEvent_.get(), timeout);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT) {
      const result_t code = waited == WAIT_FAILED      ? ResultFromLastWin32Error()
                            : waited == WAIT_ABANDONED ? eWaitAbandoned
                                                       : eUnexpected;
      if (next != kNoLimit) {
        UVO_TRACE(tracer_.get(), trace::LevelError,
                  "Wait(timeout) failed: " << trace::ResultCode(code, &GetResultCodeText) << " timeout: " << timeout
                                           << " next: " << next << " now: " << now
                                           << " waitInterval: " << Fixed{interval} << " MaxWaitInterval: "
                                           << kMaxWait << " MonotonicClockFrequency(): " << frequency);
      } else {
        UVO_TRACE(tracer_.get(), trace::LevelError,
                  "Wait() failed: " << trace::ResultCode(code, &GetResultCodeText));
      }
      // Ends the thread for good; RunLoop then marks it as ended.
      return 0;
    }
  }
}

// The order matters: refuse new runs, end the thread, wait for the pool, and only then drop the
// running records. A second call returns at once.
void Timer::Stop() noexcept {
  if (std::exchange(stopped_, true)) return;
  UVO_TRACE(tracer_.get(), trace::LevelDebug, "Timer::~Timer");
  std::map<IRunnable*, Entry> entries;
  iface_ptr_t<IThreadPool1> pool;
  {
    CriticalSectionLock hold(lock_);
    stopping_ = true;
    SetEvent(wakeEvent_.get());
    // Swapped into a local, so the users' destructors run at the clear below, outside the lock.
    entries.swap(entries_);
    dueOrder_.clear();
    pool = pool_;
  }
  entries.clear();
  thread_.reset();
  // Waits without the lock, because ending tasks take it in RunEnded.
  if (pool) pool->WaitForAllTasks();
  UVO_TRACE(tracer_.get(), trace::LevelInfo, "Timer destroyed");
  std::vector<RunningRecord> running;
  {
    CriticalSectionLock hold(lock_);
    running.swap(running_);
    pool_.reset();
  }
  running.clear();
  pool.reset();
}

// The base constructor has already started the thread. If a step here throws, the base destructor
// still runs and stops it.
PrivatePoolTimer::PrivatePoolTimer(IServiceLocator* locator) : Timer(locator) {
  iface_ptr_t<IObject> factory;
  result_t result = system_module::GetSystemObjectFactory(locator, kThreadPoolClassId, factory.put());
  if (UVO_FAILED(result)) ThrowCreationFailure(318, result, u"failed to get ThreadPool1 factory");
  iface_ptr_t<IThreadPool1> pool;
  result = static_cast<IObjectFactory*>(factory.get())->CreateInstance(locator, IThreadPool1::Iid, pool.put_void());
  // A call that succeeds but yields no pointer is turned into a failure, so the code below can use
  // the pointer.
  if (UVO_SUCCEEDED(result) && !pool) result = eNoInterface;
  if (UVO_FAILED(result)) ThrowCreationFailure(323, result, u"failed to create ThreadPool1 instance");
  iface_ptr_t<IThreadPool1Construct> construct;
  result = pool->QueryInterface(IThreadPool1Construct::Iid, construct.put_void());
  if (UVO_SUCCEEDED(result) && !construct) result = eNoInterface;
  if (UVO_FAILED(result)) ThrowCreationFailure(328, result, u"failed to get IThreadPool1Construct iface");
  const ThreadPoolParams params{
      .MinimumThreads = 1, .MaximumThreads = 64, .TasksQueueMaxLen = 0x1000000, .MaxIdleTimeout = 1000};
  result = construct->Construct(&params);
  if (UVO_FAILED(result)) ThrowCreationFailure(342, result, u"failed to construct ThreadPool1 instance");
  // Handed over only after Construct succeeded, so the timer thread never sees a pool that is not
  // set up.
  UsePool(std::move(pool));
}

// Uses the pool the locator provides instead of creating one, so its limits are not set here.
SharedPoolTimer::SharedPoolTimer(IServiceLocator* locator) : Timer(locator) {
  iface_ptr_t<IThreadPool1> pool;
  GetInterface(pool, locator);
  UsePool(std::move(pool));
}

}  // namespace uvo::timer
