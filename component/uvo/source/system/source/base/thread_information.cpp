#include <component/uvo/system/base/thread_information.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

namespace uvo::windows {

ThreadInformationFunctions ReadThreadInformationFunctions() noexcept {
  ThreadInformationFunctions functions;
  if (const HMODULE ntdll = GetModuleHandleW(u"ntdll.dll")) {
    functions.queryInformationThread =
        reinterpret_cast<NtQueryInformationThreadFunction>(GetProcAddress(ntdll, "NtQueryInformationThread"));
    functions.statusToDosError =
        reinterpret_cast<RtlNtStatusToDosErrorFunction>(GetProcAddress(ntdll, "RtlNtStatusToDosError"));
  }
  return functions;
}

const ThreadInformationFunctions& GetThreadInformationFunctions() noexcept {
  static const ThreadInformationFunctions functions = ReadThreadInformationFunctions();
  return functions;
}

result_t QueryThreadInformationValue(HANDLE thread, ULONG informationClass, std::uint32_t& value) noexcept {
  return QueryThreadInformationValue(GetThreadInformationFunctions(), thread, informationClass, value);
}

result_t QueryThreadInformationValue(const ThreadInformationFunctions& functions, HANDLE thread,
                                     ULONG informationClass, std::uint32_t& value) noexcept {
  if (functions.queryInformationThread == nullptr) return eUnspecified;
  ULONG buffer = 0;
  const NTSTATUS status = functions.queryInformationThread(thread, informationClass, &buffer, sizeof buffer, nullptr);
  if (status >= 0) {
    value = buffer;
    return sOk;
  }
  if (status == STATUS_INVALID_INFO_CLASS) return eNotSupported;
  if (functions.statusToDosError == nullptr) return eUnspecified;
  return ResultFromFailedWin32Call(functions.statusToDosError(status));
}

}  // namespace uvo::windows
