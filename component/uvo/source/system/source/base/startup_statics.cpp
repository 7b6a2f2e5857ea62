#include <component/uvo/system/base/startup_statics.h>

namespace uvo::system {

StartupStatics ReadStartupStatics() noexcept {
  StartupStatics statics;
  LARGE_INTEGER frequency{};
  if (QueryPerformanceFrequency(&frequency)) statics.performanceCounterFrequency = frequency.QuadPart;
  if (const HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll")) {
    statics.getThreadDescription =
        reinterpret_cast<GetThreadDescriptionFunction>(GetProcAddress(kernel32, "GetThreadDescription"));
    statics.setThreadDescription =
        reinterpret_cast<SetThreadDescriptionFunction>(GetProcAddress(kernel32, "SetThreadDescription"));
  }
  return statics;
}

const StartupStatics& GetStartupStatics() noexcept {
  static const StartupStatics statics = ReadStartupStatics();
  return statics;
}

namespace {

// Before main, on the start-up thread.
[[maybe_unused]] const StartupStatics& g_readAtStartup = GetStartupStatics();

}  // namespace

}  // namespace uvo::system
