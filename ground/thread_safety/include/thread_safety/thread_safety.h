#pragma once
// Clang's thread-safety analysis (-Wthread-safety): the attributes that name what guards a member or
// what a function needs held, and the lock types the project holds, annotated so that the analysis
// follows them (libstdc++'s std::mutex and its locks are not). Other compilers see empty attributes.
//
//   tsa::Mutex mutex_;
//   int count_ TSA_GUARDED_BY(mutex_);
//   void Bump() TSA_EXCLUDES(mutex_) { tsa::Lock hold(mutex_); ++count_; }
//
// A lambda that reads guarded members where the lock is held (a condition variable's predicate)
// says so: [&]() TSA_REQUIRES(mutex_) { return count_ > 0; }.

#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define TSA_ATTRIBUTE(x) __attribute__((x))
#else
#define TSA_ATTRIBUTE(x)
#endif

#define TSA_CAPABILITY(name) TSA_ATTRIBUTE(capability(name))
#define TSA_SCOPED_CAPABILITY TSA_ATTRIBUTE(scoped_lockable)
#define TSA_GUARDED_BY(x) TSA_ATTRIBUTE(guarded_by(x))
#define TSA_PT_GUARDED_BY(x) TSA_ATTRIBUTE(pt_guarded_by(x))
#define TSA_ACQUIRED_BEFORE(...) TSA_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define TSA_ACQUIRED_AFTER(...) TSA_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define TSA_REQUIRES(...) TSA_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define TSA_REQUIRES_SHARED(...) TSA_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))
#define TSA_ACQUIRE(...) TSA_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define TSA_ACQUIRE_SHARED(...) TSA_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define TSA_RELEASE(...) TSA_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TSA_RELEASE_SHARED(...) TSA_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define TSA_RELEASE_GENERIC(...) TSA_ATTRIBUTE(release_generic_capability(__VA_ARGS__))
#define TSA_TRY_ACQUIRE(...) TSA_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define TSA_EXCLUDES(...) TSA_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define TSA_ASSERT_CAPABILITY(x) TSA_ATTRIBUTE(assert_capability(x))
#define TSA_RETURN_CAPABILITY(x) TSA_ATTRIBUTE(lock_returned(x))
// For code the analysis cannot follow (a lock taken in one function and released in another);
// say why beside it.
#define TSA_NO_ANALYSIS TSA_ATTRIBUTE(no_thread_safety_analysis)

namespace tsa {

// std::mutex as a capability. native() is for std::condition_variable, through UniqueLock.
class TSA_CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() TSA_ACQUIRE() { mutex_.lock(); }
  void unlock() TSA_RELEASE() { mutex_.unlock(); }
  bool try_lock() TSA_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  std::mutex& native() noexcept { return mutex_; }

 private:
  std::mutex mutex_;
};

// std::recursive_mutex as a capability, for a lock that a holder takes again through a call of
// its own. The analysis sees no difference from Mutex, so a function that may be entered with the
// lock held takes it without TSA_EXCLUDES.
class TSA_CAPABILITY("mutex") RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() TSA_ACQUIRE() { mutex_.lock(); }
  void unlock() TSA_RELEASE() { mutex_.unlock(); }
  bool try_lock() TSA_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// std::shared_mutex as a capability: Lock holds it exclusive, SharedLock shared.
class TSA_CAPABILITY("shared mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() TSA_ACQUIRE() { mutex_.lock(); }
  void unlock() TSA_RELEASE() { mutex_.unlock(); }
  bool try_lock() TSA_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void lock_shared() TSA_ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void unlock_shared() TSA_RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

// Holds a lock exclusive for one scope (std::lock_guard): a Mutex, RecursiveMutex or SharedMutex.
template <class Lockable>
class TSA_SCOPED_CAPABILITY Lock {
 public:
  explicit Lock(Lockable& lockable) TSA_ACQUIRE(lockable) : lockable_(lockable) { lockable_.lock(); }
  ~Lock() TSA_RELEASE() { lockable_.unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Lockable& lockable_;
};

// Holds a SharedMutex shared for one scope (std::shared_lock).
class TSA_SCOPED_CAPABILITY SharedLock {
 public:
  explicit SharedLock(SharedMutex& mutex) TSA_ACQUIRE_SHARED(mutex) : mutex_(mutex) { mutex_.lock_shared(); }
  ~SharedLock() TSA_RELEASE() { mutex_.unlock_shared(); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Holds a Mutex for one scope and may let it go and take it again (std::unique_lock); native()
// is what std::condition_variable waits with, the mutex held again when the wait returns.
class TSA_SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Mutex& mutex) TSA_ACQUIRE(mutex) : lock_(mutex.native()) {}
  ~UniqueLock() TSA_RELEASE() = default;
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

  void lock() TSA_ACQUIRE() { lock_.lock(); }
  void unlock() TSA_RELEASE() { lock_.unlock(); }
  std::unique_lock<std::mutex>& native() noexcept { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tsa
