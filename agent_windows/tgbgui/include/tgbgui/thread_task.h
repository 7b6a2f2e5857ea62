// Background work of the GUI: tasks that the older framework's thread service (the pool 0xEE52)
// runs through one common procedure, and the copy of the framework's remote API table.
#pragma once

#include <tgbgui/root_item_ptr.h>

#include <quindle/thread_pool.h>
#include <quindle/types.h>

#include <atomic>

class IQuindleRoot;

class cThreadTaskBase {
 public:
  static constexpr tDWORD kNoTask = 0xFFFFFFFFu;
  // The flags a task registers with.
  static constexpr tDWORD kTaskFlags = 3;

  cThreadTaskBase() noexcept = default;
  cThreadTaskBase(const cThreadTaskBase&) = delete;
  cThreadTaskBase& operator=(const cThreadTaskBase&) = delete;

  // 0: the task's work, on a thread of the service.
  virtual void Run() {}
  // 1: a request to stop.
  virtual void OnStop() {}
  // 2: the service is done with the task.
  virtual void Release() {}
  // 3
  virtual bool OnTaskEvent(const void* /*record*/) { return false; }
  // 4
  virtual void Reserved4() {}

  // Registers the task with the service (its slot 0); null: 0x80000040.
  tERROR Start(IQuindleThreadPool* service);

  // Event 2 calls Run, 3 OnStop, 4 Release; others reach nothing. Always 0.
  static tERROR ThreadProcedure(tDWORD event, tDWORD reserved1, tDWORD reserved2, void* context);

  IQuindleThreadPool* Service() const noexcept { return service_; }
  tDWORD TaskId() const noexcept { return taskId_; }

 protected:
  ~cThreadTaskBase() = default;
  // After the service finished the task: no service, no task id.
  void ForgetTask() noexcept {
    service_ = nullptr;
    taskId_ = kNoTask;
  }

 private:
  IQuindleThreadPool* service_ = nullptr;
  tDWORD taskId_ = kNoTask;
};

// What a root task is sent: the kind of task it is meant for first.
struct cTaskEventRecord {
  tDWORD taskType = 0;
};

// A task of a GUI root: reference counted (1 at construction), started on the root's thread
// service, filtering its events by task type.
class CRootTaskBase : public cThreadTaskBase {
 public:
  CRootTaskBase(CRootItem* root, tDWORD taskType, tDWORD reserved1 = 0, tDWORD reserved2 = 0) noexcept;

  // Drops one reference; the last one destroys the task.
  void Release() override;
  // Another task type's record: false, without HandleTaskEvent.
  bool OnTaskEvent(const void* record) override;
  // 5
  virtual ~CRootTaskBase();
  // 6
  virtual bool HandleTaskEvent(const cTaskEventRecord& /*record*/) { return false; }

  void AddRef() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  // Starts on the root's thread service, which then holds a reference of its own until its event
  // 4; false without a service or when registration fails (the service then holds none).
  bool Start(tDWORD reserved1 = 0, tDWORD reserved2 = 0);

  CRootItem* Root() const noexcept { return static_cast<CRootItem*>(root_.Get()); }
  tDWORD TaskType() const noexcept { return taskType_; }

 private:
  std::atomic<tDWORD> references_{1};
  CRootItemPtr root_;
  IQuindleThreadPool* threadService_ = nullptr;
  tDWORD taskType_;
};

// The older framework's remote API as the GUI stub reaches it: a copy of the table the root
// publishes under "cpnQUINDLE_REMOTE_API".
class CQLRemoteQuindle {
 public:
  static constexpr tDWORD kEntries = 48;
  static constexpr const char* kTableProperty = "cpnQUINDLE_REMOTE_API";
  static constexpr tDWORD kTablePropertyKind = 0xC00000;

  // Entry 0 initialises, entry 1 cleans up; both take no arguments.
  using Entry = tERROR (*)();

  explicit CQLRemoteQuindle(IQuindleRoot* root) noexcept;
  ~CQLRemoteQuindle() { CleanUp(); }
  CQLRemoteQuindle(const CQLRemoteQuindle&) = delete;
  CQLRemoteQuindle& operator=(const CQLRemoteQuindle&) = delete;

  // Calls entry 0 when the table was taken; sets the initialised flag on success.
  tERROR Init() noexcept;
  // Entry 1, once, when initialised.
  void CleanUp() noexcept;

  tERROR Result() const noexcept { return result_; }
  bool Initialised() const noexcept { return initialised_; }
  Entry Table(tDWORD index) const noexcept { return index < kEntries ? table_[index] : nullptr; }

 private:
  Entry table_[kEntries] = {};
  bool initialised_ = false;
  [[maybe_unused]] IQuindleRoot* root_;
  tERROR result_ = 0;
};
