/*
 * Implements waiting, semaphores, events and critical sections on top of C++ condition variables
 * and pthread mutexes. An exported call that takes a handle resolves it to a shared object and
 * calls a method on it, so the object outlives a concurrent close. Waitable::Wait holds the one
 * waiting algorithm; Semaphore and Event supply only the test for being signalled and the step
 * that uses the signal up, both run under the object's mutex. Whoever changes the state does so
 * under that mutex and then notifies. Critical sections bypass handles altogether: their lock
 * lives inside the caller's own structure and must be initialised before use.
 */
#include "guarded.h"
#include "internal.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>

namespace pal::detail {

namespace {

// The caller's CRITICAL_SECTION holds our lock in its opaque block (bytes, in which the lock's
// object begins to exist implicitly).
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Opaque), "the lock must fit the section");
// Without enough alignment the cast in SectionLock would yield a pointer that pthread may not use.
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "the section must align the lock");

pthread_mutex_t* SectionLock(LPCRITICAL_SECTION section) noexcept {
  return reinterpret_cast<pthread_mutex_t*>(section->Opaque);
}

}  // namespace

// Zero and INFINITE need no deadline and so never read a clock. Other values become nanoseconds: 5
// adds 5,000,000 to the start time. Testing the signal and consuming it happen under one lock
// hold, so two waiters cannot both take the same unit.
DWORD Waitable::Wait(DWORD milliseconds) {
  if (milliseconds == 0 || milliseconds == INFINITE) {
    tsa::UniqueLock lock(mutex_);
    if (milliseconds == INFINITE) {
      changed_.wait(lock.native(), [this]() TSA_REQUIRES(mutex_) { return IsSignalledLocked(); });
    } else if (!IsSignalledLocked()) {
      return WAIT_TIMEOUT;
    }
    ConsumeLocked();
    return WAIT_OBJECT_0;
  }
  // The deadline is a point on the layer's clock, so a test that moves the clock moves it too.
  const ULONGLONG deadline = WaitStartTime() + ULONGLONG{milliseconds} * 1000000u;
  {
    // An object that is already signalled is taken here, without the cost of registering with the
    // clock.
    tsa::Lock lock(mutex_);
    if (IsSignalledLocked()) {
      ConsumeLocked();
      return WAIT_OBJECT_0;
    }
  }
  // Registered before, and unregistered after, holding our lock: the clock's hooks take the
  // registry first and then each object's lock.
  const ClockWaiter waiter(*this);
  tsa::UniqueLock lock(mutex_);
  // The lock was free since the first check, and a wake-up is only a hint that another waiter may
  // have used up, so the state is tested before each sleep. It is also tested before the deadline:
  // a signal that arrives together with the timeout wins.
  while (!IsSignalledLocked()) {
    // Asked again on each pass, because the clock may be frozen, moved or released while this
    // thread sleeps.
    if (const std::optional<ULONGLONG> frozen = FrozenMonotonicTime()) {
      if (*frozen >= deadline) return WAIT_TIMEOUT;
      // No timeout here: frozen time does not pass by itself, so the sleep ends through a
      // notification.
      changed_.wait(lock.native());
    } else {
      if (RealMonotonicTime() >= deadline) return WAIT_TIMEOUT;
      // steady_clock is CLOCK_MONOTONIC, the real clock's own.
      changed_.wait_until(lock.native(), std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
    }
  }
  ConsumeLocked();
  return WAIT_OBJECT_0;
}

namespace {

// The count stays between 0 and maximum_, and each successful wait takes one from it.
class Semaphore final : public Waitable {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Semaphore;

  Semaphore(LONG initial, LONG maximum) noexcept : Waitable(kKind), count_(initial), maximum_(maximum) {}

  // All or nothing: with a count of 3 and a maximum of 5, releasing 3 fails and the count stays 3.
  // The sum is formed in 64 bits because two large LONG values would overflow.
  BOOL Release(LONG releaseCount, LPLONG previousCount) {
    {
      tsa::Lock lock(mutex_);
      if (static_cast<LONGLONG>(count_) + releaseCount > maximum_) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
      }
      if (previousCount != nullptr) {
        *previousCount = count_;
      }
      count_ += releaseCount;
    }
    // One release can admit several waiters, so all are woken; those that find the count back at 0
    // sleep again.
    changed_.notify_all();
    return TRUE;
  }

 private:
  bool IsSignalledLocked() const noexcept override TSA_REQUIRES(mutex_) { return count_ > 0; }
  // Wait calls this only after seeing count_ > 0 under the same lock, which keeps the count from
  // going negative.
  void ConsumeLocked() noexcept override TSA_REQUIRES(mutex_) { --count_; }

  LONG count_ TSA_GUARDED_BY(mutex_);
  const LONG maximum_;
};

// A manual-reset event lets every waiter through until Reset; an auto-reset one is cleared by the
// first wait that succeeds.
class Event final : public Waitable {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Event;

  Event(bool manualReset, bool initialState) noexcept
      : Waitable(kKind), manualReset_(manualReset), signalled_(initialState) {}

  // Signals do not add up: two calls before any wait still let just one waiter through an
  // auto-reset event.
  void Set() {
    {
      tsa::Lock lock(mutex_);
      signalled_ = true;
    }
    changed_.notify_all();
  }

  // Nothing is notified, since clearing the signal cannot satisfy a wait.
  void Reset() {
    tsa::Lock lock(mutex_);
    signalled_ = false;
  }

 private:
  bool IsSignalledLocked() const noexcept override TSA_REQUIRES(mutex_) { return signalled_; }
  void ConsumeLocked() noexcept override TSA_REQUIRES(mutex_) {
    if (!manualReset_) {
      signalled_ = false;
    }
  }

  const bool manualReset_;
  bool signalled_ TSA_GUARDED_BY(mutex_);
};

// Named objects would be shared between processes; this layer has none.
bool IsNamed(LPCWSTR name) noexcept {
  return name != nullptr && name[0] != u'\0';
}

template <class T, class... Args>
HANDLE CreateObject(Args... args) noexcept {
  // Allocation and table insertion can both throw, while this function is noexcept, so they run
  // inside the guard.
  return GuardedLastError<HANDLE>(nullptr, [&] { return InsertHandle(std::make_shared<T>(args...)); });
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES /*lpSemaphoreAttributes*/, LONG lInitialCount, LONG lMaximumCount,
                               LPCWSTR lpName) {
  if (InjectedFailure("CreateSemaphoreW")) {
    return nullptr;
  }
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (IsNamed(lpName)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return CreateObject<Semaphore>(lInitialCount, lMaximumCount);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  if (InjectedFailure("ReleaseSemaphore")) {
    return FALSE;
  }
  std::shared_ptr<Semaphore> semaphore = LookupAs<Semaphore>(hSemaphore);
  if (!semaphore) {
    return FALSE;
  }
  // A negative count would pass the maximum test in Release and lower the semaphore, so it must be
  // stopped here.
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return semaphore->Release(lReleaseCount, lpPreviousCount);
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES /*lpEventAttributes*/, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName) {
  if (InjectedFailure("CreateEventW")) {
    return nullptr;
  }
  if (IsNamed(lpName)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return CreateObject<Event>(bManualReset != FALSE, bInitialState != FALSE);
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  if (InjectedFailure("SetEvent")) {
    return FALSE;
  }
  std::shared_ptr<Event> event = LookupAs<Event>(hEvent);
  if (!event) {
    return FALSE;
  }
  event->Set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  if (InjectedFailure("ResetEvent")) {
    return FALSE;
  }
  std::shared_ptr<Event> event = LookupAs<Event>(hEvent);
  if (!event) {
    return FALSE;
  }
  event->Reset();
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForSingleObjectEx(hHandle, dwMilliseconds, FALSE);
}

// No APCs exist here, so an alertable wait is an ordinary one.
DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL /*bAlertable*/) {
  if (InjectedFailure("WaitForSingleObject")) {
    return WAIT_FAILED;
  }
  // Asked before the lookup, so a wait answered as abandoned leaves the object's state untouched.
  if (TakeAbandonedWait(hHandle)) {
    return WAIT_ABANDONED;
  }
  // The reference keeps the object alive if another thread closes the handle meanwhile.
  std::shared_ptr<KernelObject> object = LookupHandle(hHandle);
  // This check is what makes the static_cast to Waitable below valid.
  if (!object || !IsWaitable(object->Kind())) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return GuardedLastError<DWORD>(WAIT_FAILED, [&] { return static_cast<Waitable&>(*object).Wait(dwMilliseconds); });
}

// ---------------------------------------------------------------------------
// Critical sections
// ---------------------------------------------------------------------------

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount) {
  if (lpCriticalSection == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pthread_mutexattr_t attributes;
  int rc = pthread_mutexattr_init(&attributes);
  if (rc == 0) {
    // Recursive, so that the owning thread can enter again without deadlocking on itself.
    rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) {
      rc = pthread_mutex_init(SectionLock(lpCriticalSection), &attributes);
    }
    // The mutex keeps its own settings, so the attributes can go whether or not its creation
    // succeeded.
    pthread_mutexattr_destroy(&attributes);
  }
  if (rc != 0) {
    SetLastError(rc == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_NO_SYSTEM_RESOURCES);
    return FALSE;
  }
  lpCriticalSection->SpinCount = dwSpinCount;
  return TRUE;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  InitializeCriticalSectionAndSpinCount(lpCriticalSection, 0);
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (lpCriticalSection != nullptr) {
    pthread_mutex_lock(SectionLock(lpCriticalSection));
  }
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return lpCriticalSection != nullptr && pthread_mutex_trylock(SectionLock(lpCriticalSection)) == 0 ? TRUE : FALSE;
}

// Each successful enter needs its own leave by the same thread; others get in only after the last
// one.
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (lpCriticalSection != nullptr) {
    pthread_mutex_unlock(SectionLock(lpCriticalSection));
  }
}

// No thread may hold the section now, and it must be initialised again before another enter.
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (lpCriticalSection != nullptr) {
    pthread_mutex_destroy(SectionLock(lpCriticalSection));
  }
}
