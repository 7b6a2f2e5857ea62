/*
 * Runs runnables on threads it owns and creates the providers and pools that draw on it. Construct
 * must succeed before Execute accepts work; Execute then hands the task to an idle thread, queues
 * it for a new one, or refuses it. The worker hooks answer through context.mode: after a task or a
 * wake-up a thread runs the next task, waits idle for a limited time, or leaves. Ending threads
 * pass one handle along, so that shutdown has only the last of them to join.
 */
#include "threading/thread_manager.h"

#include <pal/windows.h>

#include <utility>

namespace uvo {

using threading::IdleNode;
using threading::TaskRef;
using threading::ThreadContext;
using threading::WorkerSet;

namespace {

// A real handle of the calling thread, or null.
HANDLE DuplicateCurrentThread() noexcept {
  HANDLE self = nullptr;
  const HANDLE process = GetCurrentProcess();
  // GetCurrentThread gives a pseudo handle that means whichever thread uses it. Another thread can
  // wait for this one only through a duplicate, which the receiver must close.
  if (!DuplicateHandle(process, GetCurrentThread(), process, &self, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
  return self;
}

}  // namespace

namespace detail {

result_t FsRedirectionFlag::Get(bool* value) noexcept {
  if (value == nullptr) return eInvalidArgument;
  *value = value_.load();
  return sOk;
}

result_t FsRedirectionFlag::Set(bool value) noexcept {
  value_.store(value);
  return sOk;
}

result_t TaskFlag::Get(bool* value) noexcept {
  if (value == nullptr) return eInvalidArgument;
  *value = value_.load();
  return sOk;
}

result_t TaskFlag::Set(bool value) noexcept {
  value_.store(value);
  return sOk;
}

}  // namespace detail

ThreadManager::ThreadManager(IServiceLocator* locator) noexcept : locator_(locator) {}

ThreadManager::~ThreadManager() { workers_.Destroy(); }

void ThreadManager::FinalRelease() noexcept { Shutdown(); }

result_t ThreadManager::Construct(const ThreadManagerSettings* settings) noexcept {
  if (settings == nullptr) return eInvalidArgument;
  if (settings->maximumThreads > kMaximumThreadLimit) return eInsufficientResources;
  CriticalSectionLock hold(constructLock_);
  if (workers_.Stopping()) return eInvalidState;
  // A repeated call keeps the running worker set and only replaces the two settings. After a
  // failed first call the flag is still false, so the next call initializes again.
  if (!constructed_.load()) {
    const result_t initialized = workers_.InitializeWithOwnThreads(locator_.get(), this);
    if (UVO_FAILED(initialized)) {
      workers_.Destroy();
      return initialized;
    }
  }
  maximumThreads_.store(settings->maximumThreads);
  idleTimeout_.store(settings->idleTimeout);
  // Set last: Execute reads the flag without this lock and must find the settings stored once it
  // is true.
  constructed_.store(true);
  return sOk;
}

result_t ThreadManager::Execute(IRunnable* runnable) noexcept {
  if (runnable == nullptr) return eInvalidArgument;
  if (!constructed_.load()) return eInsufficientResources;
  TaskRef item;
  // The task flag is read here, once for each task, so a later Set affects only tasks created
  // after it.
  const result_t created = threading::CreateTaskItem(workers_.Shared(), runnable, TaskFlag::Value(), false, item);
  if (UVO_FAILED(created)) return created;

  IdleNode* idle = nullptr;
  bool slot = false;
  bool stopping = false;
  {
    threading::WorkerLockHold hold(workers_.Lock());
    stopping = workers_.Stopping();
    if (!stopping) idle = workers_.PopIdle();
    if (!stopping && idle == nullptr) {
      // The place is counted under the lock, before the thread exists, so concurrent callers
      // cannot exceed the maximum. With a maximum of 4 and 3 threads, one caller raises the count
      // to 4 and the next is refused; its task is not queued to wait.
      slot = WorkerSet::IncrementBelow(workers_.threadCount, maximumThreads_.load());
      // Our own reference stays: the task may have to be withdrawn.
      if (slot) workers_.Pending().PushBack(item);
    }
  }
  result_t result = sOk;
  if (stopping) {
    result = eInvalidState;
  } else if (idle != nullptr) {
    workers_.HandOver(idle, std::move(item));
  } else if (slot) {
    const result_t started = workers_.StartThread();
    if (UVO_FAILED(started)) {
      workers_.threadCount.fetch_sub(1);
      // A thread that was already there may have taken it meanwhile.
      if (UVO_SUCCEEDED(item->Cancel())) result = started;
    }
  } else {
    result = eInsufficientResources;
  }
  // Outside the lock: the last item reference may release the runnable.
  item.reset();
  return result;
}

result_t ThreadManager::CreateThreadProvider(std::uint32_t reservedThreads, bool asynchronous,
                                             IThreadProvider** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (reservedThreads > threading::kThreadLimit) return eInsufficientResources;
  return threading::CreateThreadProviderService(locator_.get(), this, workers_.Shared(), reservedThreads, asynchronous,
                                                out);
}

result_t ThreadManager::CreateThreadPool(const ThreadPoolSettings* settings, IThreadContextGenerator* generator,
                                         IObject** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (settings == nullptr) return eInvalidArgument;
  return threading::CreateThreadPool2(locator_.get(), this, workers_.Shared(), generator, *settings, out);
}

result_t ThreadManager::Shutdown() noexcept {
  CriticalSectionLock hold(stopLock_);
  // Stopping comes before the join, because threads that end leave their handles in lastExited_.
  workers_.StopWorkers();
  JoinLastExited();
  return sOk;
}

void ThreadManager::JoinLastExited() noexcept {
  // The exchange takes ownership of the handle, so a second shutdown finds null and does not close
  // it again.
  if (HANDLE last = lastExited_.exchange(nullptr)) {
    WaitForSingleObject(last, INFINITE);
    CloseHandle(last);
  }
}

// ---------------------------------------------------------------------------
// Hooks

result_t ThreadManager::OnThreadInit(ThreadContext&) noexcept { return sOk; }

void ThreadManager::OnStartFailed() noexcept {
  workers_.failedStarts.fetch_add(1);
  workers_.threadCount.fetch_sub(1);
}

void ThreadManager::OnNext(ThreadContext& context) noexcept { NextItem(context, true); }

void ThreadManager::OnSignaled(IdleNode* node, ThreadContext& context) noexcept {
  // A dispatcher may have left a task with the node. Otherwise the wake-up carried none, and the
  // thread looks at the queue itself, with no previous task to finish.
  if (threading::TakeAssigned(node, context)) return;
  NextItem(context, false);
}

void ThreadManager::NextItem(ThreadContext& context, bool finishPrevious) noexcept {
  threading::PrepareIdle(context, workers_);
  TaskRef next;
  bool leave = false;
  {
    threading::WorkerLockHold hold(workers_.Lock());
    for (;;) {
      next = workers_.DequeueNext(nullptr);
      if (next) break;
      // Tested only after the queue gave nothing, so a task still queued is taken even during a
      // stop. A thread without an idle node could not be found for a wake-up, so it leaves too.
      if (workers_.Stopping() || context.idleNode == nullptr) {
        leave = true;
        break;
      }
      // False only when a task was posted meanwhile.
      if (workers_.PushIdle(context.idleNode)) break;
    }
  }
  // Done outside the lock, since releasing the item may run the runnable's own code. By now an
  // idle thread is on the stack, so a waiter that calls Execute at once can reuse it.
  if (finishPrevious) threading::SignalAndRelease(std::move(context.item));
  if (next) {
    context.item = std::move(next);
    context.mode = threading::kModeRun;
  } else if (leave) {
    workers_.threadCount.fetch_sub(1);
    threading::FreeIdleNode(context);
    context.mode = threading::kModeLeave;
  } else {
    // Read at each idle period, so a timeout changed by Construct applies from the next wait.
    context.timeout = idleTimeout_.load();
    context.mode = threading::kModeWaitTimed;
  }
}

// Settles the race between a thread that gives up waiting and a dispatcher that has just popped
// its node. If Withdraw wins, the thread leaves; if it loses, the thread waits again without a
// timeout, because leaving would strand the task being handed over.
void ThreadManager::LeaveIdle(IdleNode* node, ThreadContext& context) noexcept {
  if (node != nullptr && workers_.Withdraw(node)) {
    // The node stays on the idle stack, withdrawn, for the next pop to free.
    workers_.threadCount.fetch_sub(1);
    // The stack keeps the withdrawn node, so the context must forget it or it could be freed
    // twice.
    context.idleNode = nullptr;
    context.mode = threading::kModeLeave;
    return;
  }
  if (node == nullptr) {
    workers_.threadCount.fetch_sub(1);
    context.mode = threading::kModeLeave;
    return;
  }
  // Claimed by a dispatcher or the stop: its wake-up is on the way.
  context.mode = threading::kModeWait;
}

void ThreadManager::OnTimeout(IdleNode* node, ThreadContext& context) noexcept { LeaveIdle(node, context); }

void ThreadManager::OnWaitFailed(IdleNode* node, ThreadContext& context) noexcept { LeaveIdle(node, context); }

void ThreadManager::OnThreadExit(ThreadContext&) noexcept {
  // Each ending thread joins the one before it; shutdown joins the last.
  HANDLE self = DuplicateCurrentThread();
  // If A, B and C end in this order, B waits for A, C waits for B, and shutdown waits for C alone.
  // Each waits only for a thread that has already made its exchange, so the chain cannot form a
  // circle.
  if (HANDLE previous = lastExited_.exchange(self)) {
    WaitForSingleObject(previous, INFINITE);
    CloseHandle(previous);
  }
}

const char* ThreadManager::Name() const noexcept { return "ThreadManager"; }

}  // namespace uvo
