// The thread pool (0xEE52, 0): a thread of the Windows layer per task.
#include "internal.h"

#include <quindle/thread_pool.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <pal/thread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace quindle::core {

namespace {

// Shared by the pool and the task's thread: a task the pool gives up on keeps its data until its
// thread ends.
struct Task {
  ~Task() {
    if (thread != nullptr) CloseHandle(thread);
  }

  tDWORD id = 0;
  QlTaskProcedure procedure = nullptr;
  std::vector<unsigned char> data;
  HANDLE thread = nullptr;
};

unsigned __stdcall RunTask(void* context) {
  const std::unique_ptr<std::shared_ptr<Task>> task(static_cast<std::shared_ptr<Task>*>(context));
  Task& running = **task;
  hooks::PoolTaskRunning(true);
  running.procedure(kTaskEventRun, 0, 0, running.data.data());
  hooks::PoolTaskRunning(false);
  for (const tDWORD event : {kTaskEventStop, kTaskEventRelease}) {
    running.procedure(event, 0, 0, running.data.data());
  }
  return 0;
}

class ThreadPool final : public BuiltinObject<IQuindleThreadPool> {
 public:
  tERROR AddTask(tDWORD* id, QlTaskProcedure procedure, const void* data, tDWORD size, tDWORD /*flags*/) override {
    if (procedure == nullptr || size > kMaxTaskData || (data == nullptr && size != 0)) return kErrInvalidArgument;
    return uvo::Guarded([&]() -> tERROR {
      auto task = std::make_shared<Task>();
      task->procedure = procedure;
      const auto* bytes = static_cast<const unsigned char*>(data);
      task->data.assign(bytes, bytes + size);
      {
        tsa::Lock lock(mutex_);
        task->id = nextId_++;
      }
      if (hooks::PoolTasksHeld()) {
        // Never started: no thread, nothing to wait for.
        tsa::Lock lock(mutex_);
        tasks_.push_back(task);
        if (id != nullptr) *id = task->id;
        return kOk;
      }
      auto context = std::make_unique<std::shared_ptr<Task>>(task);
      // The thread's handle is in place before the thread can look at the task.
      tsa::Lock lock(mutex_);
      const auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunTask, context.get(), 0, nullptr));
      if (thread == nullptr) return kErrOutOfMemory;
      context.release();
      task->thread = thread;
      tasks_.push_back(task);
      if (id != nullptr) *id = task->id;
      return kOk;
    });
  }

  tERROR FinishTask(tDWORD id) override {
    std::shared_ptr<Task> task;
    {
      tsa::Lock lock(mutex_);
      for (const auto& held : tasks_) {
        if (held->id == id) task = held;
      }
    }
    if (!task) return kErrNotFound;
    if (!Wait(*task)) return kErrTimedOut;
    Forget(task.get());
    return kOk;
  }

  tERROR EnumerateTasks(tDWORD mode, tDWORD* id, void** data, tDWORD* size) override {
    tsa::Lock lock(mutex_);
    const std::size_t index = mode == kEnumerateFirst ? 0 : cursor_ + 1;
    if (index >= tasks_.size()) return kErrNotFound;
    cursor_ = index;
    Task& task = *tasks_[index];
    if (id != nullptr) *id = task.id;
    if (data != nullptr) *data = task.data.data();
    if (size != nullptr) *size = static_cast<tDWORD>(task.data.size());
    return kOk;
  }

#define QL_DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  QL_THREAD_POOL_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED

  // Finishes every task; one still running is reported and left to its thread.
  void Close() {
    std::vector<std::shared_ptr<Task>> tasks;
    {
      tsa::Lock lock(mutex_);
      tasks.swap(tasks_);
    }
    for (const auto& task : tasks) {
      if (Wait(*task)) continue;
      char text[96];
      std::snprintf(text, sizeof text, "thread pool: task %u still running at close", static_cast<unsigned>(task->id));
      hooks::Report(text);
    }
  }

 private:
  // A task held from starting has no thread and counts as ended.
  static bool Wait(Task& task) {
    return task.thread == nullptr || WaitForSingleObject(task.thread, hooks::PoolTimeout()) == WAIT_OBJECT_0;
  }

  void Forget(const Task* task) {
    tsa::Lock lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if (it->get() == task) {
        tasks_.erase(it);
        return;
      }
    }
  }

  tsa::Mutex mutex_;
  std::vector<std::shared_ptr<Task>> tasks_ TSA_GUARDED_BY(mutex_);  // oldest first
  tDWORD nextId_ TSA_GUARDED_BY(mutex_) = 1;
  std::size_t cursor_ TSA_GUARDED_BY(mutex_) = 0;
};

class ThreadPoolClassImpl final : public BuiltinClassFor<ThreadPool> {
 public:
  ThreadPoolClassImpl() noexcept : BuiltinClassFor(kIidThreadPool, kPidThreadPool) {}
  void Closing(hOBJECT object) const override { From(object).Close(); }
};

}  // namespace

const BuiltinClass& ThreadPoolClass() {
  static const ThreadPoolClassImpl instance;
  return instance;
}

}  // namespace quindle::core
