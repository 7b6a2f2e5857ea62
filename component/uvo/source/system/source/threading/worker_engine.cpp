#include "threading/worker_engine.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/base/startup_statics.h>
#include <component/uvo/system/file/wow64.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace uvo::threading {
namespace {

constexpr char16_t kWorkerDescription[] = u"thread manager";

// ---------------------------------------------------------------------------
// Thread descriptions. The system may lack the functions; then nothing is
// captured or set.

// Read on every task: kept here, so that the check is inline.
const system::StartupStatics& Descriptions() noexcept {
  static const system::StartupStatics& statics = system::GetStartupStatics();
  return statics;
}

bool DescriptionsOffered() noexcept {
  return Descriptions().getThreadDescription != nullptr && Descriptions().setThreadDescription != nullptr;
}

// A number that moves whenever the calling thread's description changes, so that a copy of
// the text need not be read again; kUnknownGeneration when the system cannot say.
std::uint64_t DescriptionGeneration() noexcept {
  const system::ThreadDescriptionGenerationFunction generation = Descriptions().threadDescriptionGeneration;
  return generation != nullptr ? generation() : kUnknownGeneration;
}

bool Unchanged(std::uint64_t now, std::uint64_t known) noexcept {
  return now != kUnknownGeneration && now == known;
}

// The calling thread's description in `buffer`, cut to size - 1 units and
// NUL-terminated; its length in `length`.
bool ReadDescription(char16_t* buffer, std::uint32_t size, std::uint32_t& length) noexcept {
  PWSTR text = nullptr;
  const system::GetThreadDescriptionFunction get = Descriptions().getThreadDescription;
  if (get == nullptr || get(GetCurrentThread(), &text) < 0 || text == nullptr)
    return false;
  length = 0;
  while (length + 1 < size && text[length] != u'\0') {
    buffer[length] = text[length];
    ++length;
  }
  buffer[length] = u'\0';
  LocalFree(text);
  return true;
}

// What the calling thread's tasks carry, read again only when its description changed.
struct CaptureCache {
  std::uint64_t generation = kUnknownGeneration;
  CapturedDescription description;
};

thread_local CaptureCache t_capture;

bool SameText(const char16_t* a, const char16_t* b) noexcept {
  while (*a != u'\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

void WriteDescription(const char16_t* text) noexcept {
  if (const system::SetThreadDescriptionFunction set = Descriptions().setThreadDescription)
    set(GetCurrentThread(), text);
}

// A wrong guess of borrowed.shownGeneration costs only a reading of the text after the run.
void ShowDescription(BorrowedDescription& borrowed, const char16_t* description) noexcept {
  if (borrowed.showing) {
    // Tasks mostly come from one thread: the worker shows their text already.
    if (SameText(borrowed.shown, description)) return;
    WriteDescription(description);
    borrowed.shownGeneration = kUnknownGeneration;
  } else {
    const std::uint64_t before = DescriptionGeneration();
    if (Descriptions().getThreadDescription(GetCurrentThread(), &borrowed.own) < 0) borrowed.own = nullptr;
    borrowed.showing = true;
    borrowed.shownGeneration = before;
    if (borrowed.own == nullptr || !SameText(borrowed.own, description)) {
      WriteDescription(description);
      // One change, unless somebody else renamed the worker meanwhile.
      if (before != kUnknownGeneration) borrowed.shownGeneration = before + 1;
    }
  }
  std::uint32_t length = 0;
  while (length + 1 < TaskItem::kDescriptionUnits && description[length] != u'\0') ++length;
  std::memcpy(borrowed.shown, description, length * sizeof(char16_t));
  borrowed.shown[length] = u'\0';
}

// A runnable that changed its thread's description gets the worker's back at once.
void CheckShownAfterRun(BorrowedDescription& borrowed) noexcept {
  const std::uint64_t now = DescriptionGeneration();
  if (Unchanged(now, borrowed.shownGeneration)) return;
  PWSTR current = nullptr;
  const bool same = Descriptions().getThreadDescription(GetCurrentThread(), &current) >= 0 && current != nullptr &&
                    SameText(current, borrowed.shown);
  if (current != nullptr) LocalFree(current);
  if (same)
    borrowed.shownGeneration = now;
  else
    RestoreDescription(borrowed);
}

// ---------------------------------------------------------------------------

// Fetches the cache line of `address` to be written: owned at once, it moves
// here from the core that wrote it last in one step, not shared first and
// then taken over. Without the instruction (not x86) it is an ordinary prefetch.
void PrefetchForWriting(const void* address) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  // Spelled out: compilers emit it for __builtin_prefetch only when told the processor has it.
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address, 1);
#endif
}

// Fetches every cache line of an item with the shortest description (two or
// three lines: items are not aligned to lines), for writing: the state and
// the description sit in the later ones.
void PrefetchItem(const TaskItem* item) noexcept {
  const char* const bytes = reinterpret_cast<const char*>(item);
  constexpr std::size_t kShortest = sizeof(TaskItem) + TaskItem::kLeastDescriptionUnits * sizeof(char16_t);
  for (std::size_t offset = 0; offset < kShortest; offset += 64) PrefetchForWriting(bytes + offset);
  PrefetchForWriting(bytes + kShortest - 1);
}

result_t MapWaitFailure() noexcept { return ResultFromWin32Error(GetLastError()); }

void TraceError(ITracer* tracer, const char* text) noexcept {
  UVO_TRACE(tracer, trace::LevelError, text);
}

// A task often follows within microseconds: watching the node for a moment
// spares the worker falling asleep and the dispatcher the event. True when a
// dispatcher woke the worker meanwhile (no event was set); false when the
// worker now sleeps and a dispatcher will set the event.
bool WokenWhileWatching(IdleNode* node) noexcept {
  constexpr int kSpins = 4096;
  for (int i = 0; i < kSpins && node->watch.load(std::memory_order_acquire) == kWatchWatching; ++i) Pause();
  std::int32_t watching = kWatchWatching;
  return !node->watch.compare_exchange_strong(watching, kWatchSleeping);
}

}  // namespace

void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// ---------------------------------------------------------------------------
// WorkerLock

void WorkerLock::Enter() noexcept {
  constexpr int kSpins = 200;
  std::int32_t expected = 0;
  if (state_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  for (int i = 0; i < kSpins; ++i) {
    Pause();
    expected = 0;
    if (state_.load(std::memory_order_relaxed) == 0 &&
        state_.compare_exchange_strong(expected, 1, std::memory_order_acquire))
      return;
  }
  // Marked 2 while anybody may sleep, so that Leave knows to wake one.
  while (state_.exchange(2, std::memory_order_acquire) != 0) state_.wait(2, std::memory_order_relaxed);
}

void WorkerLock::Leave() noexcept {
  if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
}

// ---------------------------------------------------------------------------
// SharedContext

SharedContext::SharedContext(IServiceLocator* locator) noexcept : locator_(locator) { detail::ModuleLock(); }
SharedContext::~SharedContext() { detail::ModuleUnlock(); }

iface_ptr_t<SharedContext> SharedContext::Create(IServiceLocator* locator) noexcept {
  iface_ptr_t<SharedContext> shared;
  shared.attach(new (std::nothrow) SharedContext(locator));
  return shared;
}

void SharedContext::AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }

void SharedContext::Release() noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// ---------------------------------------------------------------------------
// TaskItem

// The module stays loaded through the shared context.
TaskItem::TaskItem(SharedContext* shared, std::uint16_t descriptionCapacity) noexcept
    : shared_(shared), descriptionCapacity_(descriptionCapacity) {}

TaskItem::~TaskItem() {
  if (HANDLE event = completion_.exchange(nullptr)) CloseHandle(event);
}

std::uint32_t TaskItem::UnitsFor(const CapturedDescription* description) noexcept {
  const std::uint32_t units = description != nullptr && description->captured ? description->length + 1 : 0;
  // Rounded up, so that an item fits the next text of about the same length.
  return std::max<std::uint32_t>(kLeastDescriptionUnits, (units + 3) & ~3u);
}

TaskItem* TaskItem::Allocate(SharedContext* shared, std::uint32_t units) noexcept {
  static_assert(alignof(TaskItem) >= alignof(char16_t));
  void* memory = ::operator new(sizeof(TaskItem) + units * sizeof(char16_t), std::nothrow);
  if (memory == nullptr) return nullptr;
  return new (memory) TaskItem(shared, static_cast<std::uint16_t>(units));
}

void TaskItem::Free() noexcept {
  void* memory = this;
  this->~TaskItem();
  ::operator delete(memory);
}

void TaskItem::Bind(iface_ptr_t<IRunnable>&& runnable, bool serviceFlag,
                    const CapturedDescription* description) noexcept {
  hasDescription_ = description != nullptr && description->captured;
  if (hasDescription_) {
    const std::uint32_t length = std::min<std::uint32_t>(description->length, descriptionCapacity_ - 1u);
    std::memcpy(DescriptionText(), description->text, length * sizeof(char16_t));
    DescriptionText()[length] = u'\0';
  }
  // Nobody else holds the item yet: the queue's lock or the hand-over publishes it.
  state_.store(kTaskQueued, std::memory_order_relaxed);
  identity_.store(runnable.get(), std::memory_order_relaxed);
  runnable_ = std::move(runnable);
  serviceFlag_ = serviceFlag;
}

std::int32_t TaskItem::AddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t TaskItem::Release() noexcept {
  const std::int32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    // The shared context goes after the item: it may hold the last locator reference.
    const iface_ptr_t<SharedContext> shared = std::move(shared_);
    Free();
  }
  return count;
}

result_t TaskItem::QueryInterface(iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  if (iid == ITaskHandle::Iid) {
    AddRef();
    *out = static_cast<ITaskHandle*>(this);
    return sOk;
  }
  *out = nullptr;
  return eNoInterface;
}

bool TaskItem::TryMoveState(std::int32_t from, std::int32_t to) noexcept {
  return state_.compare_exchange_strong(from, to);
}

result_t TaskItem::WaitImpl(DWORD milliseconds) noexcept {
  auto done = [this] {
    const std::int32_t state = state_.load();
    return state == kTaskCancelled || state == kTaskCompleted;
  };
  if (done()) return sOk;
  HANDLE event = completion_.load();
  if (event == nullptr) {
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (created == nullptr) return ResultFromLastWin32Error();
    if (completion_.compare_exchange_strong(event, created)) {
      event = created;
    } else {
      CloseHandle(created);
    }
  }
  // Signal reads the event after it changed the state: one of us sees the other.
  if (done()) return sOk;
  const DWORD waited = WaitForSingleObject(event, milliseconds);
  if (waited == WAIT_OBJECT_0) return sOk;
  if (waited == WAIT_ABANDONED) return eWaitAbandoned;
  if (waited == WAIT_TIMEOUT) return eOperationTimeout;
  const result_t failure = MapWaitFailure();
  if (milliseconds != INFINITE && failure == sFalse) return eOperationTimeout;
  return failure;
}

result_t TaskItem::Wait() noexcept { return WaitImpl(INFINITE); }

result_t TaskItem::WaitFor(std::uint32_t milliseconds) noexcept { return WaitImpl(milliseconds); }

result_t TaskItem::Cancel() noexcept {
  std::int32_t state = kTaskQueued;
  if (state_.compare_exchange_strong(state, kTaskCancelled)) {
    runnable_.reset();
    identity_.store(nullptr);
    Signal();
    return sOk;
  }
  return state == kTaskCancelled ? sOk : eInvalidState;
}

void TaskItem::Signal() noexcept {
  std::int32_t state = kTaskFinished;
  if (state_.compare_exchange_strong(state, kTaskCompleted) || state == kTaskCancelled) {
    if (HANDLE event = completion_.load()) SetEvent(event);
  }
}

const CapturedDescription& CaptureDescription() noexcept {
  CaptureCache& cache = t_capture;
  CapturedDescription& description = cache.description;
  const std::uint64_t generation = DescriptionGeneration();
  if (description.captured && Unchanged(generation, cache.generation)) return description;
  description.captured = DescriptionsOffered();
  description.length = 0;
  cache.generation = kUnknownGeneration;
  if (!description.captured) return description;
  if (ReadDescription(description.text, CapturedDescription::kUnits, description.length))
    cache.generation = generation;
  else
    description.text[0] = u'\0';
  return description;
}

result_t CreateTaskItem(SharedContext* shared, IRunnable* runnable, bool serviceFlag, bool captureDescription,
                        TaskRef& out) noexcept {
  out.reset();
  if (shared == nullptr || runnable == nullptr) return eInvalidArgument;
  const CapturedDescription* description = captureDescription ? &CaptureDescription() : nullptr;
  out.attach(TaskItem::Allocate(shared, TaskItem::UnitsFor(description)));
  if (!out) return eOutOfMemory;
  out->Bind(iface_ptr_t<IRunnable>(runnable), serviceFlag, description);
  return sOk;
}

void SignalAndRelease(TaskRef item) noexcept {
  if (item) item->Signal();
}

void RestoreDescription(BorrowedDescription& borrowed) noexcept {
  if (!borrowed.showing) return;
  borrowed.showing = false;
  borrowed.shownGeneration = kUnknownGeneration;
  if (PWSTR own = std::exchange(borrowed.own, nullptr)) {
    WriteDescription(own);
    LocalFree(own);
  }
}

// The caller's reference keeps the item alive throughout.
void RunTaskItemShowing(TaskItem* item, std::uint32_t contextValue, ITracer* tracer,
                        BorrowedDescription& description) noexcept {
  // Only the worker an item was assigned to moves it on from there: no compare-and-swap.
  if (item == nullptr || item->State() != kTaskAssigned) return;
  item->state_.store(kTaskRunning, std::memory_order_release);
  if (const iface_ptr_t<IRunnable> runnable = std::move(item->runnable_)) {
    // Its count drops right after the run: owned at once, its line moves here once, not twice.
    PrefetchForWriting(runnable.get());
    const bool shows = item->hasDescription_ && DescriptionsOffered();
    if (shows)
      ShowDescription(description, item->DescriptionText());
    else
      RestoreDescription(description);
    try {
      runnable->Run(contextValue);
    } catch (...) {
      TraceError(tracer, "ThreadProcedure caught an exception from the runnable task");
    }
    if (shows) CheckShownAfterRun(description);
  }
  // Only the worker moves the state out of running.
  item->identity_.store(nullptr, std::memory_order_release);
  item->state_.store(kTaskFinished, std::memory_order_release);
}

void RunTaskItem(TaskItem* item, std::uint32_t contextValue, ITracer* tracer) noexcept {
  BorrowedDescription description;
  RunTaskItemShowing(item, contextValue, tracer, description);
  RestoreDescription(description);
}

void RunTaskItem(TaskItem* item, ThreadContext& context) noexcept {
  RunTaskItemShowing(item, context.value, context.tracer.get(), context.description);
}

// ---------------------------------------------------------------------------
// TaskList

void TaskList::PushBack(TaskItem* item) noexcept {
  item->next = nullptr;
  item->previous = tail_;
  if (tail_ != nullptr)
    tail_->next = item;
  else
    head_ = item;
  tail_ = item;
}

// From the back: most tasks share a priority, so the walk usually ends at the tail.
void TaskList::InsertByPriority(TaskItem* item) noexcept {
  TaskItem* after = tail_;
  while (after != nullptr && after->priority < item->priority) after = Before(after);
  item->previous = after;
  item->next = after != nullptr ? after->next : head_;
  if (item->next != nullptr)
    item->next->previous = item;
  else
    tail_ = item;
  if (after != nullptr)
    after->next = item;
  else
    head_ = item;
}

void TaskList::Remove(TaskItem* item) noexcept {
  TaskItem* before = Before(item);
  if (before != nullptr)
    before->next = item->next;
  else
    head_ = item->next;
  if (item->next != nullptr)
    item->next->previous = before;
  else
    tail_ = before;
  item->next = nullptr;
  item->previous = nullptr;
}

// The new front keeps its stale back link (see Before): a worker taking the
// front does not touch the next item, which the service may be writing.
TaskItem* TaskList::PopFront() noexcept {
  TaskItem* item = head_;
  if (item == nullptr) return nullptr;
  head_ = item->next;
  if (head_ == nullptr) tail_ = nullptr;
  item->next = nullptr;
  item->previous = nullptr;
  return item;
}

TaskItem* TaskList::Find(IRunnable* runnable) const noexcept {
  if (runnable == nullptr) return nullptr;
  for (TaskItem* item = head_; item != nullptr; item = item->next) {
    if (item->Identity() == runnable) return item;
  }
  return nullptr;
}

void TaskList::MoveTo(TaskList& to) noexcept {
  to.head_ = std::exchange(head_, nullptr);
  to.tail_ = std::exchange(tail_, nullptr);
}

bool TaskList::Contains(const TaskItem* item) const noexcept {
  for (const TaskItem* it = head_; it != nullptr; it = it->next) {
    if (it == item) return true;
  }
  return false;
}

TaskQueue::~TaskQueue() {
  while (PopFront()) {
  }
}

void TaskQueue::PushBack(TaskRef item) noexcept { list_.PushBack(item.detach()); }

void TaskQueue::InsertByPriority(TaskRef item) noexcept { list_.InsertByPriority(item.detach()); }

TaskRef TaskQueue::Remove(TaskItem* item) noexcept {
  TaskRef removed;
  if (item == nullptr || !list_.Contains(item)) return removed;
  list_.Remove(item);
  removed.attach(item);
  return removed;
}

TaskRef TaskQueue::PopFront() noexcept {
  TaskRef item;
  item.attach(list_.PopFront());
  return item;
}

// ---------------------------------------------------------------------------
// The launcher: the worker runnable that a thread source runs, or the entry of
// the operating-system threads it starts itself. Every worker thread holds a
// reference while it runs; the last one out signals the worker set.

class ThreadLauncher final : public IRunnable {
 public:
  ThreadLauncher(IServiceLocator* locator, WorkerHost* host, WorkerSet* owner, IThreadProvider* source) noexcept
      : locator_(locator), host_(host), owner_(owner), source_(source) {
    detail::ModuleLock();
  }

  std::int32_t AddRef() noexcept override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

  std::int32_t Release() noexcept override {
    const std::int32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
      WorkerSet* owner = owner_;
      delete this;
      // Last: the worker set may be gone as soon as it sees this.
      owner->OnAllExited();
    }
    return count;
  }

  result_t QueryInterface(iid_t iid, void** out) noexcept override {
    if (out == nullptr) return eInvalidArgument;
    if (iid == IObject::Iid || iid == IRunnable::Iid) {
      AddRef();
      *out = static_cast<IRunnable*>(this);
      return sOk;
    }
    *out = nullptr;
    return eNoInterface;
  }

  result_t Run(std::uint32_t) noexcept override {
    Body();
    return sOk;
  }

  result_t StartThread() noexcept {
    if (source_ != nullptr) return source_->Execute(this);
    // The new thread's reference; it lets it go when its body returns.
    iface_ptr_t<ThreadLauncher> forThread(this);
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, &OsThreadEntry, forThread.get(), 0, nullptr);
    if (handle == 0) return ResultFromLastWin32Error();
    static_cast<void>(forThread.detach());
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    return sOk;
  }

  std::atomic<std::uint32_t> pendingStarts{0};

 private:
  ~ThreadLauncher() { detail::ModuleUnlock(); }

  static unsigned __stdcall OsThreadEntry(void* argument) {
    iface_ptr_t<ThreadLauncher> launcher;
    launcher.attach(static_cast<ThreadLauncher*>(argument));
    launcher->Body();
    return 0;
  }

  void Body() noexcept {
    WriteDescription(kWorkerDescription);
    ThreadContext context;
    context.host = host_;
    context.workers = owner_;
    if (locator_ && UVO_FAILED(locator_->GetInterface(ITracer::Iid, 0, context.tracer.put_void())))
      context.tracer.reset();
    context.shared.assign(owner_->Shared());
    StartNextInChain();
    ThreadProcedure(context);
    host_->OnThreadExit(context);
    DestroyContext(context);
  }

  // Reserved workers start one another, so the caller asks for one thread only.
  void StartNextInChain() noexcept {
    std::uint32_t pending = pendingStarts.load();
    while (pending > 0) {
      if (!pendingStarts.compare_exchange_weak(pending, pending - 1)) continue;
      if (UVO_FAILED(StartThread())) {
        const std::uint32_t lost = pendingStarts.exchange(0);
        host_->OnStartFailed();
        for (std::uint32_t i = 0; i < lost; ++i) host_->OnStartFailed();
      }
      return;
    }
  }

  static void DestroyContext(ThreadContext& context) noexcept {
    if (context.workers != nullptr) context.workers->GiveBack(context, true);
    InstallContextGenerator(context, nullptr);
    if (context.wakeEvent != nullptr) CloseHandle(std::exchange(context.wakeEvent, nullptr));
    FreeIdleNode(context);
    SignalAndRelease(std::move(context.item));
    context.shared.reset();
    context.tracer.reset();
  }

  std::atomic<std::int32_t> refs_{1};
  iface_ptr_t<IServiceLocator> locator_;
  WorkerHost* host_;
  WorkerSet* owner_;
  IThreadProvider* source_;  // held by the worker set
};

// ---------------------------------------------------------------------------
// The worker loop

void ThreadProcedure(ThreadContext& context) noexcept {
  WorkerHost* host = context.host;
  if (host == nullptr || UVO_FAILED(host->OnThreadInit(context))) {
    TraceError(context.tracer.get(), "Thread procedure of a new thread cannot be initialized.");
    // The service counted this worker: give the count back, or its waits never end.
    if (host != nullptr) host->OnStartFailed();
    context.mode = kModeLeave;
  }
  while (context.mode != kModeLeave) {
    switch (context.mode) {
      case kModeWait:
      case kModeWaitTimed: {
        const bool timed = context.mode == kModeWaitTimed;
        IdleNode* node = context.idleNode;
        if (node != nullptr && node->watch.load() != kWatchSleeping) {
          // Handed a task while it watches, the worker goes on with the description it shows.
          if (WokenWhileWatching(node)) {
            host->OnSignaled(node, context);
            break;
          }
          RestoreDescription(context.description);
          // No task for a while: a burst is over, not merely caught up with.
          if (context.workers != nullptr) context.workers->TrimSpares();
        }
        const DWORD waited = WaitForSingleObject(context.wakeEvent, timed ? context.timeout : INFINITE);
        if (waited == WAIT_OBJECT_0) {
          host->OnSignaled(node, context);
        } else if (waited == WAIT_ABANDONED) {
          host->OnWaitFailed(node, context);
        } else if (waited == WAIT_TIMEOUT && timed) {
          host->OnTimeout(node, context);
        } else {
          const result_t failure = waited == WAIT_FAILED ? MapWaitFailure() : eUnexpected;
          if (failure == sOk)
            host->OnSignaled(node, context);
          else if (failure == sFalse && timed)
            host->OnTimeout(node, context);
          else
            host->OnWaitFailed(node, context);
        }
        break;
      }
      case kModeNext:
        host->OnNext(context);
        break;
      case kModeRun:
        RunTaskItem(context.item.get(), context);
        context.mode = kModeNext;
        host->OnNext(context);
        break;
      default:
        context.mode = kModeLeave;
        break;
    }
  }
  RestoreDescription(context.description);
  if (context.wakeEvent != nullptr) CloseHandle(std::exchange(context.wakeEvent, nullptr));
  InstallContextGenerator(context, nullptr);
}

result_t InstallContextGenerator(ThreadContext& context, IThreadContextGenerator* generator) noexcept {
  if (generator == context.generator.get()) return sOk;
  try {
    if (const iface_ptr_t<IThreadContextGenerator> installed = std::move(context.generator)) {
      if (context.hasValue) {
        context.hasValue = false;
        installed->DestroyContext(std::exchange(context.value, 0u));
      }
    }
    if (generator != nullptr) {
      std::uint32_t value = 0;
      const result_t created = generator->CreateContext(&value);
      if (UVO_FAILED(created)) return created;
      context.generator.assign(generator);
      context.value = value;
      context.hasValue = true;
    }
    return sOk;
  } catch (...) {
    TraceError(context.tracer.get(), "ThreadProcedure cannot install new context generator for the thread");
    return eUnexpected;
  }
}

void PrepareIdle(ThreadContext& context, WorkerSet& workers) noexcept {
  if (!context.shared) context.shared.assign(workers.Shared());
  if (context.wakeEvent == nullptr) {
    context.wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (context.wakeEvent == nullptr) {
      FreeIdleNode(context);
      return;
    }
  }
  // No reset: the event is set only for a claimed node, and a claimed worker always
  // waits once more, so every wake-up is consumed before the worker gets here again.
  if (context.idleNode == nullptr) {
    context.idleNode = new (std::nothrow) IdleNode();
    if (context.idleNode == nullptr) return;
  }
  context.idleNode->wakeEvent = context.wakeEvent;
  // Nobody sees the node before the lock under which it is pushed.
  context.idleNode->watch.store(kWatchWatching, std::memory_order_relaxed);
  context.idleNode->state.store(kIdleWaiting, std::memory_order_relaxed);
}

bool TakeAssigned(IdleNode* node, ThreadContext& context) noexcept {
  if (node == nullptr || !node->assigned) return false;
  context.item = std::move(node->assigned);
  context.mode = kModeRun;
  return true;
}

void FreeIdleNode(ThreadContext& context) noexcept {
  IdleNode* node = std::exchange(context.idleNode, nullptr);
  if (node == nullptr) return;
  SignalAndRelease(std::move(node->assigned));
  delete node;
}

// ---------------------------------------------------------------------------
// WorkerSet

WorkerSet::WorkerSet() noexcept = default;

WorkerSet::~WorkerSet() {
  if (initialized_) Destroy();
}

result_t WorkerSet::InitializeCommon(IServiceLocator* locator, SharedContext* shared) noexcept {
  initialized_ = true;
  {
    WorkerLockHold callers(callersLock_);
    WorkerLockHold hold(lock_);
    if (headBlock_ == nullptr) {
      headBlock_ = tailBlock_ = new (std::nothrow) PostedBlock;
      if (headBlock_ == nullptr) return eOutOfMemory;
    }
  }
  allExited_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (allExited_ == nullptr) return ResultFromLastWin32Error();
  allDone_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (allDone_ == nullptr) return ResultFromLastWin32Error();
  shared_ = shared != nullptr ? iface_ptr_t<SharedContext>(shared) : SharedContext::Create(locator);
  return shared_ ? sOk : eOutOfMemory;
}

result_t WorkerSet::Initialize(IServiceLocator* locator, WorkerHost* host, IThreadProvider* source,
                               SharedContext* shared) noexcept {
  const result_t common = InitializeCommon(locator, shared);
  if (UVO_FAILED(common)) return common;
  if (source == nullptr || host == nullptr) return eInvalidArgument;
  launcher_.attach(new (std::nothrow) ThreadLauncher(locator, host, this, source));
  if (!launcher_) return eOutOfMemory;
  source_.assign(source);
  stop_.store(0);
  return sOk;
}

result_t WorkerSet::InitializeWithOwnThreads(IServiceLocator* locator, WorkerHost* host) noexcept {
  const result_t common = InitializeCommon(locator, nullptr);
  if (UVO_FAILED(common)) return common;
  if (host == nullptr) return eInvalidArgument;
  launcher_.attach(new (std::nothrow) ThreadLauncher(locator, host, this, nullptr));
  if (!launcher_) return eOutOfMemory;
  stop_.store(0);
  return sOk;
}

iface_ptr_t<ThreadLauncher> WorkerSet::AcquireLauncher() noexcept {
  WorkerLockHold hold(lock_);
  return launcher_;
}

result_t WorkerSet::StartThread() noexcept {
  const iface_ptr_t<ThreadLauncher> launcher = AcquireLauncher();
  return launcher ? launcher->StartThread() : eInvalidState;
}

result_t WorkerSet::StartWorker() noexcept {
  taskCount.fetch_add(1);
  const result_t started = StartThread();
  if (UVO_FAILED(started)) {
    threadCount.fetch_sub(1);
    SubtractTasks(1);
  }
  return started;
}

result_t WorkerSet::ReserveWorkers(std::uint32_t count, bool asynchronous) noexcept {
  const std::uint32_t failedBefore = failedStarts.load();
  taskCount.fetch_add(count);
  threadCount.fetch_add(count);
  if (count > 0) {
    const iface_ptr_t<ThreadLauncher> launcher = AcquireLauncher();
    result_t started = eInvalidState;
    if (launcher) {
      launcher->pendingStarts.fetch_add(count - 1);
      started = launcher->StartThread();
      if (UVO_FAILED(started)) launcher->pendingStarts.fetch_sub(count - 1);
    }
    if (UVO_FAILED(started)) {
      threadCount.fetch_sub(count);
      SubtractTasks(count);
      return started;
    }
  }
  if (asynchronous) return sOk;
  const result_t waited = WaitForAllTasks();
  if (UVO_FAILED(waited)) return waited;
  return failedStarts.load() != failedBefore ? eInsufficientResources : sOk;
}

IdleNode* WorkerSet::PopIdle() noexcept {
  while (IdleNode* node = idleHead_) {
    idleHead_ = node->next;
    if (idleHead_ != nullptr) idleHead_->previous = nullptr;
    node->next = nullptr;
    std::int32_t state = kIdleWaiting;
    if (node->state.compare_exchange_strong(state, kIdleClaimed)) {
      idleCount.fetch_sub(1);
      return node;
    }
    delete node;  // withdrawn
  }
  return nullptr;
}

bool WorkerSet::PushIdle(IdleNode* node) noexcept {
  // Counted before the posted queue is read, and a poster reads the count
  // after posting (both sequentially consistent): one of the two sees the other.
  idleCount.fetch_add(1);
  if (!PostedEmpty()) {
    idleCount.fetch_sub(1);
    return false;
  }
  node->previous = nullptr;
  node->next = idleHead_;
  if (idleHead_ != nullptr) idleHead_->previous = node;
  idleHead_ = node;
  return true;
}

bool WorkerSet::Withdraw(IdleNode* node) noexcept {
  std::int32_t state = kIdleWaiting;
  if (!node->state.compare_exchange_strong(state, kIdleWithdrawn)) return false;
  idleCount.fetch_sub(1);
  return true;
}

void WorkerSet::Post(TaskRef item) noexcept {
  WorkerLockHold hold(callersLock_);
  PostLocked(std::move(item));
}

result_t WorkerSet::PostNew(iface_ptr_t<IRunnable>& runnable, bool serviceFlag, const CapturedDescription* description,
                            std::int32_t priority, TaskRef* handle) noexcept {
  if (!runnable || !shared_) return eInvalidArgument;
  const std::uint32_t units = TaskItem::UnitsFor(description);
  TaskRef unfit;
  {
    WorkerLockHold hold(callersLock_);
    TaskItem* const spare = TakeSpare();
    if (spare != nullptr && spare->Fits(units)) {
      TaskRef item;
      item.attach(spare);
      item->Bind(std::move(runnable), serviceFlag, description);
      item->priority = priority;
      if (handle != nullptr) *handle = item;
      PostLocked(std::move(item));
      return sOk;
    }
    // Too small for this text: it goes after the lock (it holds no runnable, so no foreign code runs).
    unfit.attach(spare);
  }
  unfit.reset();
  TaskRef item;
  const result_t created = CreateItem(runnable, serviceFlag, description, item);
  if (UVO_FAILED(created)) return created;
  item->priority = priority;
  if (handle != nullptr) *handle = item;
  Post(std::move(item));
  return sOk;
}

void WorkerSet::PostLocked(TaskRef item) noexcept {
  if (tailSlot_ == PostedBlock::kSlots) {
    PostedBlock* block = spareBlock_.exchange(nullptr, std::memory_order_acquire);
    if (block == nullptr) block = new (std::nothrow) PostedBlock;
    if (block == nullptr) {
      QueueUnderLock(std::move(item));
      return;
    }
    block->next.store(nullptr, std::memory_order_relaxed);
    // The lock holder follows the link once the count shows a post in the new block.
    tailBlock_->next.store(block, std::memory_order_release);
    tailBlock_ = block;
    tailSlot_ = 0;
  }
  const std::uint64_t end = postedEnd_.load(std::memory_order_relaxed);
  // The post before may have been taken already: then this only costs a collection.
  if (end != 0 && lastPostedPriority_ < item->priority) postedOutOfOrder_.fetch_add(1, std::memory_order_relaxed);
  lastPostedPriority_ = item->priority;
  tailBlock_->slots[tailSlot_++] = item.detach();
  // Sequentially consistent: the caller's reads of the stop flag and the
  // counts come after it (see PushIdle); it also publishes the slot.
  postedEnd_.store(end + 1);
}

void WorkerSet::QueueUnderLock(TaskRef item) noexcept {
  WorkerLockHold hold(lock_);
  // Behind everything posted before it.
  Collect();
  pending_.InsertByPriority(std::move(item));
}

TaskItem* WorkerSet::PeekPosted() noexcept {
  const std::uint64_t begin = postedBegin_.load(std::memory_order_relaxed);
  if (begin == postedSeen_) {
    // Acquire: the slots and block links of what the count shows come along.
    postedSeen_ = postedEnd_.load(std::memory_order_acquire);
    if (begin == postedSeen_) return nullptr;
  }
  if (headSlot_ == PostedBlock::kSlots) {
    PostedBlock* const emptied = std::exchange(headBlock_, headBlock_->next.load(std::memory_order_acquire));
    headSlot_ = 0;
    // Release: this side's reads of its slots come before a poster reuses it.
    if (PostedBlock* const surplus = spareBlock_.exchange(emptied, std::memory_order_acq_rel)) delete surplus;
  }
  return headBlock_->slots[headSlot_];
}

TaskItem* WorkerSet::PopPosted() noexcept {
  TaskItem* const item = PeekPosted();
  if (item == nullptr) return nullptr;
  const std::uint64_t begin = postedBegin_.load(std::memory_order_relaxed) + 1;
  postedBegin_.store(begin, std::memory_order_relaxed);
  ++headSlot_;
  // A long queue's items have long left the cache: one some way ahead comes
  // closer with every dequeue, found without reading the ones between.
  constexpr std::uint32_t kLead = 16;
  if (begin + kLead <= postedSeen_ && headSlot_ + kLead <= PostedBlock::kSlots)
    PrefetchItem(headBlock_->slots[headSlot_ + kLead - 1]);
  return item;
}

void WorkerSet::Collect() noexcept {
  outOfOrderSeen_ = postedOutOfOrder_.load(std::memory_order_relaxed);
  while (TaskItem* const posted = PopPosted()) {
    TaskRef item;
    item.attach(posted);
    pending_.InsertByPriority(std::move(item));
  }
}

void WorkerSet::FreePostedBlocks() noexcept {
  WorkerLockHold callers(callersLock_);
  WorkerLockHold hold(lock_);
  for (PostedBlock* block = std::exchange(headBlock_, nullptr); block != nullptr;)
    delete std::exchange(block, block->next.load(std::memory_order_relaxed));
  delete spareBlock_.exchange(nullptr);
  tailBlock_ = nullptr;
  tailSlot_ = 0;
  headSlot_ = 0;
}

bool WorkerSet::PostedOutranks(const TaskItem* front) noexcept {
  const TaskItem* const first = PeekPosted();
  return first != nullptr && first->priority > front->priority;
}

TaskRef WorkerSet::DequeueNext(std::uint32_t* skipped) noexcept {
  // Every posted item came after every pending one. While none came after one
  // of a lower priority, posted items stand in the pending queue's order as
  // they are: the pending front goes first unless the oldest post outranks it.
  // Otherwise they join the pending queue. Collecting for every dequeue while
  // the pending queue holds a few would make a caller feeding a worker that
  // keeps up with it meet the worker on the posted queue's tail for every task.
  if (postedOutOfOrder_.load(std::memory_order_relaxed) != outOfOrderSeen_) Collect();
  std::uint32_t dropped = 0;
  TaskRef found;
  for (;;) {
    TaskRef item;
    if (!pending_.Empty() && PostedOutranks(pending_.Front())) Collect();
    if (!pending_.Empty())
      item = pending_.PopFront();
    else
      item.attach(PopPosted());
    if (!item) break;
    if (item->TryMoveState(kTaskQueued, kTaskAssigned)) {
      // A long queue's items have long left the cache: the one after the next
      // comes closer now (the next one came closer with the previous dequeue).
      // Never the last one, which the queuer writes when it appends.
      TaskItem* const last = pending_.Back();
      if (TaskItem* next = pending_.Front(); next != last) {
        PrefetchItem(next);
        if (next->next != last) PrefetchItem(next->next);
      }
      found = std::move(item);
      break;
    }
    // Cancelled: its runnable is gone already, so dropping it here runs no foreign code.
    ++dropped;
  }
  if (skipped != nullptr) *skipped = dropped;
  return found;
}

void WorkerSet::HandOver(IdleNode* node, TaskRef item) noexcept {
  item->TryMoveState(kTaskQueued, kTaskAssigned);
  node->assigned = std::move(item);
  Wake(node);
}

void WorkerSet::Wake(IdleNode* node) noexcept {
  std::int32_t state = kIdleClaimed;
  node->state.compare_exchange_strong(state, kIdleUnregistered);
  // A worker still watching its node sees this; only a sleeping one needs the event.
  std::int32_t watching = kWatchWatching;
  if (!node->watch.compare_exchange_strong(watching, kWatchWoken)) SetEvent(node->wakeEvent);
}

result_t WorkerSet::CreateItem(iface_ptr_t<IRunnable>& runnable, bool serviceFlag,
                               const CapturedDescription* description, TaskRef& out) noexcept {
  out.reset();
  if (!runnable || !shared_) return eInvalidArgument;
  const std::uint32_t units = TaskItem::UnitsFor(description);
  TaskItem* spare = nullptr;
  {
    WorkerLockHold hold(callersLock_);
    spare = TakeSpare();
  }
  if (spare != nullptr) {
    out.attach(spare);
    // Too small for this text: it goes (it holds no runnable, so no foreign code runs here).
    if (!spare->Fits(units)) out.reset();
  }
  if (!out) {
    out.attach(TaskItem::Allocate(shared_.get(), units));
    if (!out) return eOutOfMemory;
  }
  out->Bind(std::move(runnable), serviceFlag, description);
  return sOk;
}

TaskItem* WorkerSet::TakeSpare() noexcept {
  if (spare_ == nullptr && returned_.load(std::memory_order_relaxed) != nullptr) {
    // Acquire: the items' last writes by the workers that gave them back come along.
    spare_ = returned_.exchange(nullptr, std::memory_order_acquire);
    spareCount_.store(spareCount_.load(std::memory_order_relaxed) +
                          returnedCount_.exchange(0, std::memory_order_relaxed),
                      std::memory_order_relaxed);
  }
  TaskItem* const spare = spare_;
  if (spare == nullptr) return nullptr;
  spare_ = spare->next;
  const std::uint32_t count = spareCount_.load(std::memory_order_relaxed);
  if (count != 0) spareCount_.store(count - 1, std::memory_order_relaxed);
  // For the next task: a worker wrote it last.
  if (spare_ != nullptr) PrefetchItem(spare_);
  spare->next = nullptr;
  return spare;
}

TaskItem* WorkerSet::Reclaim(TaskRef& item) noexcept {
  TaskItem* const candidate = item.detach();
  if (candidate == nullptr) return nullptr;
  // Acquire and release: whoever drops the last reference sees every use of the item.
  if (!candidate->Unshared() && candidate->refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return nullptr;
  // The last reference, in no list: nobody else can find it or wait for it.
  if (candidate->shared_ != shared_ || !shared_) {
    const iface_ptr_t<SharedContext> shared = std::move(candidate->shared_);
    candidate->Free();
    return nullptr;
  }
  candidate->runnable_.reset();
  // Waiters are rare: most items never had an event.
  if (candidate->completion_.load(std::memory_order_relaxed) != nullptr)
    CloseHandle(candidate->completion_.exchange(nullptr));
  candidate->identity_.store(nullptr, std::memory_order_relaxed);
  candidate->refs_.store(1, std::memory_order_relaxed);
  candidate->previous = nullptr;
  candidate->next = nullptr;
  return candidate;
}

void WorkerSet::Recycle(TaskRef& item) noexcept {
  TaskItem* const spare = Reclaim(item);
  if (spare == nullptr) return;
  WorkerLockHold hold(callersLock_);
  spare->next = spare_;
  spare_ = spare;
  spareCount_.store(spareCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void WorkerSet::Recycle(TaskRef& item, ThreadContext& context) noexcept {
  TaskItem* const spare = Reclaim(item);
  if (spare == nullptr) return;
  spare->next = context.recycled;
  context.recycled = spare;
  if (context.recycledLast == nullptr) context.recycledLast = spare;
  ++context.recycledCount;
}

void WorkerSet::GiveBack(ThreadContext& context, bool always) noexcept {
  // A few dozen at a time: the callers' side of the list moves between cores once for them all.
  constexpr std::uint32_t kBatch = 64;
  if (context.recycled == nullptr || (!always && context.recycledCount < kBatch)) return;
  TaskItem* const first = std::exchange(context.recycled, nullptr);
  TaskItem* const last = std::exchange(context.recycledLast, nullptr);
  const std::uint32_t count = std::exchange(context.recycledCount, 0u);
  TaskItem* newest = returned_.load(std::memory_order_relaxed);
  // Release: the items' state travels with them to the caller that takes them.
  do {
    last->next = newest;
  } while (!returned_.compare_exchange_weak(newest, first, std::memory_order_release, std::memory_order_relaxed));
  // Only a hint for TrimSpares.
  returnedCount_.fetch_add(count, std::memory_order_relaxed);
}

void WorkerSet::TrimSpares() noexcept {
  if (spareCount_.load(std::memory_order_relaxed) + returnedCount_.load(std::memory_order_relaxed) <= kSpareItems)
    return;
  TaskList surplus;
  TakeSurplusSpares(surplus);
  FreeItems(surplus);
}

namespace {

// Moves a singly linked chain of items to `to`.
void AppendChain(TaskItem* chain, TaskList& to) noexcept {
  while (chain != nullptr) {
    TaskItem* const after = chain->next;
    to.PushBack(chain);
    chain = after;
  }
}

}  // namespace

void WorkerSet::TakeSurplusSpares(TaskList& surplus) noexcept {
  WorkerLockHold hold(callersLock_);
  if (spareCount_.load(std::memory_order_relaxed) + returnedCount_.load(std::memory_order_relaxed) <= kSpareItems)
    return;
  // All of them: what the next burst needs is allocated again, and the lock is held for a moment only.
  AppendChain(std::exchange(spare_, nullptr), surplus);
  AppendChain(returned_.exchange(nullptr, std::memory_order_acquire), surplus);
  spareCount_.store(0, std::memory_order_relaxed);
  returnedCount_.store(0, std::memory_order_relaxed);
}

void WorkerSet::FreeItems(TaskList& items) noexcept {
  while (TaskItem* item = items.PopFront()) {
    TaskRef drop;
    drop.attach(item);
  }
}

void WorkerSet::FreeSpareItems() noexcept {
  TaskList spare;
  {
    WorkerLockHold hold(callersLock_);
    AppendChain(std::exchange(spare_, nullptr), spare);
    AppendChain(returned_.exchange(nullptr, std::memory_order_acquire), spare);
    spareCount_.store(0, std::memory_order_relaxed);
    returnedCount_.store(0, std::memory_order_relaxed);
  }
  FreeItems(spare);
}

void WorkerSet::SubtractTasks(std::uint32_t count) noexcept {
  if (count == 0) return;
  taskCount.fetch_sub(count);
  // After the subtraction, and WaitForAllTasks counts itself before it reads
  // the count: one of the two sees the other. A second wake-up is harmless.
  if (allDoneWaiters_.load() != 0 && taskCount.load() == 0) SetEvent(allDone_);
}

bool TaskCount::IncrementBelow(std::uint32_t limit) noexcept {
  std::uint32_t added = added_.load(std::memory_order_relaxed);
  for (;;) {
    // Against the count taken off as last seen first: that bound is too high
    // if anything, and reading the workers' line for every task would cost what the split saves.
    std::uint32_t done = doneSeen_.load(std::memory_order_relaxed);
    if (added - done >= limit) {
      done = done_.load();
      doneSeen_.store(done, std::memory_order_relaxed);
      if (added - done >= limit) return false;
    }
    if (added_.compare_exchange_weak(added, added + 1)) return true;
  }
}

bool WorkerSet::IncrementBelow(std::atomic<std::uint32_t>& counter, std::uint32_t limit) noexcept {
  // A guess in place of a first read: a counter that other cores write moves
  // here once, with the exchange (which fetches its value when wrong), not twice.
  std::uint32_t value = 0;
  while (value < limit) {
    if (counter.compare_exchange_weak(value, value + 1)) return true;
  }
  return false;
}

bool WorkerSet::DecrementAbove(std::atomic<std::uint32_t>& counter, std::uint32_t floor) noexcept {
  std::uint32_t value = counter.load();
  while (value > floor) {
    if (counter.compare_exchange_weak(value, value - 1)) return true;
  }
  return false;
}

result_t WorkerSet::WaitForAllTasks() noexcept {
  if (taskCount.load() == 0) return sOk;
  ResetEvent(allDone_);
  allDoneWaiters_.fetch_add(1);
  result_t result = sOk;
  while (taskCount.load() != 0) {
    const DWORD waited = WaitForSingleObject(allDone_, INFINITE);
    if (waited == WAIT_OBJECT_0) continue;
    result = waited == WAIT_ABANDONED ? eWaitAbandoned : ResultFromFailedWin32Call(GetLastError());
    break;
  }
  allDoneWaiters_.fetch_sub(1);
  return result;
}

std::uint32_t WorkerSet::CancelQueued() noexcept {
  TaskQueue taken;
  {
    WorkerLockHold hold(lock_);
    Pending().MoveTo(taken);
  }
  return CancelTaken(taken);
}

void WorkerSet::TakeOrphans(TaskQueue& orphans) noexcept {
  if (threadCount.load() == 0 && orphans.Empty()) Pending().MoveTo(orphans);
}

std::uint32_t WorkerSet::CancelTaken(TaskQueue& taken) noexcept {
  std::uint32_t count = 0;
  while (const TaskRef item = taken.PopFront()) {
    item->Cancel();
    ++count;
  }
  SubtractTasks(count);
  return count;
}

void WorkerSet::StopWorkers() noexcept {
  iface_ptr_t<ThreadLauncher> launcher;
  {
    WorkerLockHold hold(lock_);
    if (stop_.load() != 0) return;
    stop_.store(1);
    while (IdleNode* node = PopIdle()) Wake(node);
    launcher = std::move(launcher_);
  }
  if (launcher) {
    launcher.reset();
    WaitForSingleObject(allExited_, INFINITE);
  }
  // Released here, not by the last worker: that may run on one of the source's threads.
  source_.reset();
}

void WorkerSet::OnAllExited() noexcept { SetEvent(allExited_); }

void WorkerSet::RetireIdle(IdleNode* node, ThreadContext& context, std::uint32_t floor) noexcept {
  WorkerLockHold hold(lock_);
  if (node == nullptr) {
    context.mode = kModeLeave;
    return;
  }
  if (stop_.load() != 0) {
    if (Withdraw(node)) {
      threadCount.fetch_sub(1);
      context.idleNode = nullptr;
      context.mode = kModeLeave;
    } else {
      context.mode = kModeWait;
    }
    return;
  }
  if (!DecrementAbove(threadCount, floor)) {
    context.mode = kModeWait;
    return;
  }
  // After the thread count: a poster that still counted this worker idle
  // takes the lock and finds it gone; one that did not sees the lower thread count.
  if (!Withdraw(node)) {
    // A task was just handed over: stay and take it.
    threadCount.fetch_add(1);
    context.mode = kModeWait;
    return;
  }
  // The node stays on the stack, withdrawn, for the next pop to free.
  context.idleNode = nullptr;
  context.mode = kModeLeave;
}

void WorkerSet::Destroy() noexcept {
  if (!initialized_) return;
  StopWorkers();
  TaskQueue taken;
  {
    WorkerLockHold hold(lock_);
    Pending().MoveTo(taken);
    while (IdleNode* node = idleHead_) {
      idleHead_ = node->next;
      delete node;
    }
    idleCount.store(0);
  }
  std::uint32_t count = 0;
  while (const TaskRef item = taken.PopFront()) {
    if (item->State() == kTaskQueued) item->Cancel();
    ++count;
  }
  SubtractTasks(count);
  FreeSpareItems();
  FreePostedBlocks();
  if (allExited_ != nullptr) CloseHandle(std::exchange(allExited_, nullptr));
  if (allDone_ != nullptr) CloseHandle(std::exchange(allDone_, nullptr));
  launcher_.reset();
  shared_.reset();
  source_.reset();
  stop_.store(0);
  initialized_ = false;
}

// ---------------------------------------------------------------------------
// Context generators

namespace {

class ContextGenerator : public IThreadContextGenerator {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IThreadContextGenerator>,
                                     InterfaceEntry<IThreadContextGenerator::Iid, IThreadContextGenerator>>;

  ContextGenerator(IServiceLocator*, ThreadContextProvider* provider) noexcept : provider_(provider) {}

  result_t CreateContext(std::uint32_t* context) noexcept override {
    if (context == nullptr) return eInvalidArgument;
    return GuardedOr(eUnexpected, [&] {
      *context = provider_->Create();
      return sOk;
    });
  }

  result_t DestroyContext(std::uint32_t context) noexcept override {
    provider_->Destroy(context);
    return sOk;
  }

 private:
  ThreadContextProvider* provider_;
};

// The 32-bit context value cannot carry the saved redirection state, so the
// value names a slot that holds it.
class RedirectionOffProvider final : public ThreadContextProvider {
 public:
  std::uint32_t Create() override {
    void* saved = nullptr;
    wow64::DisableFsRedirection(&saved);
    try {
      const tsa::Lock hold(mutex_);
      do {
        ++next_;
      } while (next_ == 0 || slots_.count(next_) != 0);
      slots_.emplace(next_, saved);
      return next_;
    } catch (...) {
      wow64::RevertFsRedirection(saved);
      throw;
    }
  }

  void Destroy(std::uint32_t context) noexcept override {
    void* saved = nullptr;
    {
      const tsa::Lock hold(mutex_);
      const auto found = slots_.find(context);
      if (found == slots_.end()) return;
      saved = found->second;
      slots_.erase(found);
    }
    wow64::RevertFsRedirection(saved);
  }

  void Idle(std::uint32_t) noexcept override {}

 private:
  tsa::Mutex mutex_;
  std::uint32_t next_ TSA_GUARDED_BY(mutex_) = 0;
  std::unordered_map<std::uint32_t, void*> slots_ TSA_GUARDED_BY(mutex_);
};

}  // namespace

result_t CreateContextGenerator(IServiceLocator* locator, ThreadContextProvider* provider,
                                IThreadContextGenerator** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (provider == nullptr) return eInvalidArgument;
  iface_ptr_t<IThreadContextGenerator> generator;
  const result_t created = CreateObjectInstance<ContextGenerator, LocatorObjectFactory>(locator, generator, provider);
  if (UVO_SUCCEEDED(created)) *out = generator.detach();
  return created;
}

ThreadContextProvider* DefaultContextProvider() noexcept {
  static RedirectionOffProvider provider;
  return &provider;
}

}  // namespace uvo::threading
