#pragma once
// uvo::sync::RwLock: the framework's writer-preferring reader/writer lock.
// Many threads may hold it shared, one exclusive; a waiting writer bars new
// readers, a writer is woken before readers, and waiting readers are woken
// together. It is not re-entrant and has no time-out.
//
//   uvo::sync::RwLock lock;               // counters only
//   result_t r = lock.Init();             // the semaphores, in the owner's start-up
//   { uvo::sync::ReadLock hold(lock); ... }
//   { uvo::sync::WriteLock hold(lock); ... }

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/result.h>

#include <pal/windows.h>

#include <cstdint>

namespace uvo::sync {

namespace detail {

// Makes two semaphores with `create` (a callable returning a handle, null on
// failure with the thread's last error set). Either both are made, or none
// stays open and the mapped Windows error is returned.
template <class Create>
result_t CreateSemaphorePair(Create&& create, HANDLE& first, HANDLE& second) noexcept {
  first = create();
  if (first == nullptr) return ResultFromLastWin32Error();
  second = create();
  if (second == nullptr) {
    const result_t result = ResultFromLastWin32Error();
    (void)CloseHandle(first);
    first = nullptr;
    return result;
  }
  return sOk;
}

}  // namespace detail

class TSA_CAPABILITY("reader-writer lock") RwLock {
 public:
  // The file text and line recorded by a failed wait.
  static constexpr const char* kWaitFailureFile = "component/uvo/include/component/uvo/system/sync/lock_traits";
  static constexpr std::int32_t kWaitFailureLine = 59;

  RwLock() noexcept = default;
  // Closes the semaphores (failures ignored).
  ~RwLock();
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  // Creates the reader, then the writer semaphore (earlier ones are closed
  // first). On failure no semaphore stays open and the mapped Windows error
  // is returned.
  result_t Init() noexcept;

  // Both throw ResultCodeException when the wait fails (eWaitAbandoned for
  // an abandoned wait); the lock is then left as if the caller never came.
  void LockRead() TSA_ACQUIRE_SHARED();
  void LockWrite() TSA_ACQUIRE();
  // Releases the caller's hold, shared or exclusive. Never throws.
  void Unlock() noexcept TSA_RELEASE_GENERIC();

  struct Snapshot {
    std::int32_t state;  // 0 free, > 0 readers holding, -1 held exclusive
    std::int32_t waitingReaders;
    std::int32_t waitingWriters;
  };
  // A consistent view of the counters, for diagnostics.
  Snapshot Inspect() const noexcept;

 private:
  enum class Side { Reader, Writer };

  void WaitForGrant(Side side);
  // Takes back a hold that was granted meanwhile and gives it back, which the analysis cannot follow.
  void Withdraw(Side side) noexcept TSA_NO_ANALYSIS;
  void CloseSemaphores() noexcept;
  // Chooses whom a free lock goes to; the caller releases the semaphore outside the guard.
  void HandOver(HANDLE& semaphore, LONG& count) noexcept TSA_REQUIRES(guard_);
  void WakeReadersIfNoWriterWaits(HANDLE& semaphore, LONG& count) noexcept TSA_REQUIRES(guard_);

  mutable CriticalSection guard_;
  HANDLE readerSemaphore_ = nullptr;
  HANDLE writerSemaphore_ = nullptr;
  std::int32_t waitingReaders_ TSA_GUARDED_BY(guard_) = 0;
  std::int32_t waitingWriters_ TSA_GUARDED_BY(guard_) = 0;
  std::int32_t state_ TSA_GUARDED_BY(guard_) = 0;
};

// Holds the lock shared for one scope.
class TSA_SCOPED_CAPABILITY ReadLock {
 public:
  explicit ReadLock(RwLock& lock) TSA_ACQUIRE_SHARED(lock) : lock_(lock) { lock_.LockRead(); }
  ~ReadLock() TSA_RELEASE() { lock_.Unlock(); }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

 private:
  RwLock& lock_;
};

// Holds the lock exclusive for one scope.
class TSA_SCOPED_CAPABILITY WriteLock {
 public:
  explicit WriteLock(RwLock& lock) TSA_ACQUIRE(lock) : lock_(lock) { lock_.LockWrite(); }
  ~WriteLock() TSA_RELEASE() { lock_.Unlock(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  RwLock& lock_;
};

}  // namespace uvo::sync
