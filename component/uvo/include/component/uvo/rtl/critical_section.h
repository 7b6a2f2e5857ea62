#pragma once
// RAII forms of the Windows critical section.

#include <pal/windows.h>

namespace uvo {

// Owns one critical section: initialised when made, deleted when destroyed.
class CriticalSection {
 public:
  CriticalSection() noexcept { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() noexcept { EnterCriticalSection(&section_); }
  void Leave() noexcept { LeaveCriticalSection(&section_); }
  CRITICAL_SECTION& native() noexcept { return section_; }

 private:
  CRITICAL_SECTION section_;
};

// Holds a critical section for one scope, also when the scope is left by an exception.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION& section) noexcept : section_(&section) {
    EnterCriticalSection(section_);
  }
  explicit CriticalSectionLock(CriticalSection& section) noexcept : CriticalSectionLock(section.native()) {}
  ~CriticalSectionLock() { LeaveCriticalSection(section_); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace uvo
