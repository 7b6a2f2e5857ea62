/*
 * Runs objects as tasks of a thread pool, and separately wraps a table of functions found through
 * a root property. Start gives the pool a pointer to the task, and ThreadProcedure turns the
 * pool's run, stop and release events back into calls on it. Root tasks are reference counted,
 * with one reference belonging to the pool from a successful start until its release event.
 */
#include <tgbgui/thread_task.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <quindle/root.h>

#include <cstring>

namespace {


}  // namespace

tERROR cThreadTaskBase::Start(IQuindleThreadPool* service) {
  service_ = service;
  if (service == nullptr) return quindle::kErrNotAvailable;
  cThreadTaskBase* self = this;
  static_assert(sizeof self == 8);
  return service->AddTask(&taskId_, &ThreadProcedure, &self, sizeof self, kTaskFlags);
}

tERROR cThreadTaskBase::ThreadProcedure(tDWORD event, tDWORD /*reserved1*/, tDWORD /*reserved2*/, void* context) {
  if (context == nullptr) return 0;
  cThreadTaskBase* task = nullptr;
  // The context holds the bytes of a task pointer and is not the task itself, so the pointer is
  // copied out first.
  std::memcpy(&task, context, sizeof task);
  if (task == nullptr) return 0;
  switch (event) {
    case quindle::kTaskEventRun:
      task->Run();
      break;
    case quindle::kTaskEventStop:
      task->OnStop();
      break;
    case quindle::kTaskEventRelease:
      // This may delete the task, so it must not be touched afterwards.
      task->Release();
      break;
    default:
      break;
  }
  return 0;
}

CRootTaskBase::CRootTaskBase(CRootItem* root, tDWORD taskType, tDWORD /*reserved1*/, tDWORD /*reserved2*/) noexcept
    : taskType_(taskType) {
  if (root == nullptr) return;
  // The root is taken under its own lock pair.
  root->Lock();
  root_.Assign(root);
  threadService_ = reinterpret_cast<IQuindleThreadPool*>(root->m_hThreadService);
  root->Unlock();
}

CRootTaskBase::~CRootTaskBase() = default;

void CRootTaskBase::Release() {
  // Whoever takes the count from 1 to 0 deletes the task. The acquire-release order lets the
  // destructor see what other threads wrote before their release.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool CRootTaskBase::OnTaskEvent(const void* record) {
  if (record == nullptr) return false;
  const auto& event = *static_cast<const cTaskEventRecord*>(record);
  if (event.taskType != taskType_) return false;
  return HandleTaskEvent(event);
}

bool CRootTaskBase::Start(tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (threadService_ == nullptr) return false;
  // The service's reference, which its release event gives back.
  uvo::iface_ptr_t<CRootTaskBase> serviceReference(this);
  // The reference is taken beforehand because the task may run and be released before this call
  // returns. On failure serviceReference drops it again.
  if (cThreadTaskBase::Start(threadService_) < 0) return false;
  static_cast<void>(serviceReference.detach());
  return true;
}

// A constructor has no return value, so a failure is kept in result_ for Init to report.
CQLRemoteQuindle::CQLRemoteQuindle(IQuindleRoot* root) noexcept : root_(root) {
  if (root == nullptr) {
    result_ = quindle::kErrNoRoot;
    return;
  }
  tPROPID property = 0;
  result_ = root->RegisterCustomPropId(&property, kTableProperty, kTablePropertyKind);
  if (result_ < 0) return;
  const auto* table = static_cast<const Entry*>(root->GetPropPtr(property));
  if (table == nullptr) {
    result_ = quindle::kErrNoTable;
    return;
  }
  // The entries are copied, so later calls do not read the property again.
  std::memcpy(table_, table, sizeof table_);
}

tERROR CQLRemoteQuindle::Init() noexcept {
  if (result_ < 0 || table_[0] == nullptr) return result_ < 0 ? result_ : quindle::kErrNoTable;
  const tERROR result = table_[0]();
  // Set only after the first entry succeeded, so CleanUp calls the second one only to match it.
  if (result >= 0) initialised_ = true;
  return result;
}

void CQLRemoteQuindle::CleanUp() noexcept {
  if (!initialised_) return;
  // Cleared before the call, which makes a repeated CleanUp do nothing.
  initialised_ = false;
  if (table_[1] != nullptr) table_[1]();
}
