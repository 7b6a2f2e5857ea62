#pragma once
// Process-wide values read once at start-up and read-only afterwards, so any thread may read
// them without locks: the performance-counter frequency and the optional thread-description
// functions of kernel32.

#include <pal/windows.h>

namespace uvo::system {

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PWSTR* description);
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);

struct StartupStatics {
  // QueryPerformanceFrequency's answer (ticks per second); 0 when it failed, and then timers
  // count milliseconds instead.
  LONGLONG performanceCounterFrequency = 0;
  // kernel32's GetThreadDescription and SetThreadDescription, looked up by name; null when the
  // system lacks one. Users test the pointer before calling; a missing one never stops start-up.
  GetThreadDescriptionFunction getThreadDescription = nullptr;
  SetThreadDescriptionFunction setThreadDescription = nullptr;
};

// Reads the values from the system now (tests use it to see what hidden functions give).
StartupStatics ReadStartupStatics() noexcept;

// The process's values: read once, during static initialisation (or by the first call, should
// another initialiser call first).
const StartupStatics& GetStartupStatics() noexcept;

}  // namespace uvo::system
