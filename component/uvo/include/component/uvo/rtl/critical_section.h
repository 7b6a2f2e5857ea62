#pragma once
// RAII forms of the Windows critical section.

#include <pal/windows.h>

#include <thread_safety/thread_safety.h>

namespace uvo {

// Owns one critical section: initialised when made, deleted when destroyed. Members it guards say
// so (TSA_GUARDED_BY); the analysis knows nothing of re-entry, which the section allows.
class TSA_CAPABILITY("critical section") CriticalSection {
 public:
  CriticalSection() noexcept { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() noexcept TSA_ACQUIRE() { EnterCriticalSection(&section_); }
  void Leave() noexcept TSA_RELEASE() { LeaveCriticalSection(&section_); }
  bool TryEnter() noexcept TSA_TRY_ACQUIRE(true) { return TryEnterCriticalSection(&section_) != FALSE; }
  CRITICAL_SECTION& native() noexcept { return section_; }
  // Tells the analysis that the calling thread holds the section where it cannot see so: at the
  // start of a lambda run under the lock, since a lambda's body is analysed on its own. Costs
  // nothing and checks nothing: the layer does not tell which thread holds a section.
  void AssertHeld() const noexcept TSA_ASSERT_CAPABILITY(this) {}

 private:
  CRITICAL_SECTION section_;
};

// Holds a critical section for one scope, also when the scope is left by an exception.
class TSA_SCOPED_CAPABILITY CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION& section) noexcept : section_(&section) {
    EnterCriticalSection(section_);
  }
  explicit CriticalSectionLock(CriticalSection& section) noexcept TSA_ACQUIRE(section)
      : CriticalSectionLock(section.native()) {}
  ~CriticalSectionLock() TSA_RELEASE() { LeaveCriticalSection(section_); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace uvo
