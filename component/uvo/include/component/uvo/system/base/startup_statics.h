#pragma once
// Process-wide values read once at start-up and read-only afterwards, so any thread may read
// them without locks: the performance-counter frequency, the optional thread functions of ntdll
// and kernel32, and the slots of the signature library's key registries.

#include <component/uvo/types/vector.h>

#include <pal/windows.h>

#include <cstdint>

namespace uvo::system {

using NtQueryInformationThreadFunction = NTSTATUS(WINAPI*)(HANDLE thread, ULONG informationClass, PVOID information,
                                                           ULONG informationLength, PULONG returnLength);
using NtSetInformationThreadFunction = NTSTATUS(WINAPI*)(HANDLE thread, ULONG informationClass, PVOID information,
                                                         ULONG informationLength);
using RtlNtStatusToDosErrorFunction = ULONG(WINAPI*)(NTSTATUS status);
using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PWSTR* description);
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);
using ThreadDescriptionGenerationFunction = ULONGLONG(WINAPI*)();

struct StartupStatics {
  // QueryPerformanceFrequency's answer (ticks per second); 0 when it failed, and then timers
  // count milliseconds instead.
  LONGLONG performanceCounterFrequency = 0;
  // Looked up by name; null when the system lacks one. Users test the pointer before calling and
  // report their own fallback; a missing one never stops start-up.
  NtQueryInformationThreadFunction ntQueryInformationThread = nullptr;
  NtSetInformationThreadFunction ntSetInformationThread = nullptr;
  RtlNtStatusToDosErrorFunction rtlNtStatusToDosError = nullptr;
  GetThreadDescriptionFunction getThreadDescription = nullptr;
  SetThreadDescriptionFunction setThreadDescription = nullptr;
  // The layer's own: tells whether the calling thread's description changed since a number was read.
  ThreadDescriptionGenerationFunction threadDescriptionGeneration = nullptr;
};

// Reads the values from the system now (tests use it to see what hidden functions give).
StartupStatics ReadStartupStatics() noexcept;

// The process's values: read once, during static initialisation (or by the first call, should
// another initialiser call first).
const StartupStatics& GetStartupStatics() noexcept;

// The two key registries, in the signature library's binary registry format, that the integrity
// check hands to the signature library. The program stores them from its own constants during
// its static initialisation, on the start-up thread; empty until then, read-only afterwards.
// They are freed at exit, the second first.
struct SignatureKeyRegistries {
  types::vector_t<std::uint8_t> first;
  types::vector_t<std::uint8_t> second;
};

SignatureKeyRegistries& GetSignatureKeyRegistries() noexcept;

}  // namespace uvo::system
