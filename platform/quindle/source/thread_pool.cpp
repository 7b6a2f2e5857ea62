// The thread pool (0xEE52, 0): a thread per task, joined once its task has ended.
#include "internal.h"

#include <quindle/thread_pool.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace quindle::core {

namespace {

// Shared by the pool and the task's thread: a task the pool gives up on keeps its data until its
// thread ends.
struct Task {
  ~Task() {
    // Nobody saw this thread end (a task still running at close): it goes on its own. This may be
    // the thread itself, dropping the last reference.
    if (thread.joinable()) thread.detach();
    if (ended != nullptr) CloseHandle(ended);
  }

  tDWORD id = 0;
  QlTaskProcedure procedure = nullptr;
  std::vector<unsigned char> data;
  HANDLE ended = nullptr;  // set once the procedure has had its last event; null: never started
  tsa::Mutex joining;
  std::thread thread TSA_GUARDED_BY(joining);
};

void RunTask(std::unique_ptr<std::shared_ptr<Task>> task) {
  Task& running = **task;
  hooks::PoolTaskRunning(true);
  running.procedure(kTaskEventRun, 0, 0, running.data.data());
  hooks::PoolTaskRunning(false);
  for (const tDWORD event : {kTaskEventStop, kTaskEventRelease}) {
    running.procedure(event, 0, 0, running.data.data());
  }
  SetEvent(running.ended);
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
      task->ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (task->ended == nullptr) return kErrOutOfMemory;
      auto context = std::make_unique<std::shared_ptr<Task>>(task);
      tsa::Lock lock(mutex_);
      {
        tsa::Lock joining(task->joining);
        try {
          task->thread = std::thread(RunTask, std::move(context));
        } catch (const std::system_error&) {
          return kErrOutOfMemory;
        }
      }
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
  // A task held from starting has no thread and counts as ended. One whose procedure is done has
  // its thread joined: nothing of it runs once the pool answers, not even the thread's own end
  // (its thread-local objects, the run-time library's clean-up), which would otherwise race with
  // the unloading of the modules and with the process's exit.
  static bool Wait(Task& task) {
    if (task.ended == nullptr) return true;
    if (WaitForSingleObject(task.ended, hooks::PoolTimeout()) != WAIT_OBJECT_0) return false;
    tsa::Lock lock(task.joining);
    if (task.thread.joinable() && task.thread.get_id() != std::this_thread::get_id()) task.thread.join();
    return true;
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
