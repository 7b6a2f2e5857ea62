/*
 * Looks up once the performance counter frequency and some ntdll and kernel32 functions that a
 * system may lack. ReadStartupStatics does the lookup, GetStartupStatics keeps its first result,
 * and a namespace-scope reference triggers that during static initialization. A missing module or
 * export leaves a null pointer, so users must test an entry before calling it.
 */
#include <component/uvo/system/base/startup_statics.h>

namespace uvo::system {
namespace {

template <class Function>
Function Lookup(HMODULE module, const char* name) noexcept {
  return module == nullptr ? nullptr : reinterpret_cast<Function>(GetProcAddress(module, name));
}

}  // namespace

StartupStatics ReadStartupStatics() noexcept {
  StartupStatics statics;
  LARGE_INTEGER frequency{};
  if (QueryPerformanceFrequency(&frequency)) statics.performanceCounterFrequency = frequency.QuadPart;
  const HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
  statics.ntQueryInformationThread = Lookup<NtQueryInformationThreadFunction>(ntdll, "NtQueryInformationThread");
  statics.ntSetInformationThread = Lookup<NtSetInformationThreadFunction>(ntdll, "NtSetInformationThread");
  statics.rtlNtStatusToDosError = Lookup<RtlNtStatusToDosErrorFunction>(ntdll, "RtlNtStatusToDosError");
  const HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
  statics.getThreadDescription = Lookup<GetThreadDescriptionFunction>(kernel32, "GetThreadDescription");
  statics.setThreadDescription = Lookup<SetThreadDescriptionFunction>(kernel32, "SetThreadDescription");
  statics.threadDescriptionGeneration =
      Lookup<ThreadDescriptionGenerationFunction>(kernel32, "PalGetThreadDescriptionGeneration");
  return statics;
}

const StartupStatics& GetStartupStatics() noexcept {
  // Being local, the object is built on the first call, so static initializers elsewhere can use
  // it whatever order they run in.
  static const StartupStatics statics = ReadStartupStatics();
  return statics;
}

SignatureKeyRegistries& GetSignatureKeyRegistries() noexcept {
  // The language synchronizes the construction only, not later changes made through the returned
  // reference.
  static SignatureKeyRegistries registries;
  return registries;
}

namespace {

// Before main, on the start-up thread.
[[maybe_unused]] const StartupStatics& g_readAtStartup = GetStartupStatics();

}  // namespace

}  // namespace uvo::system
