/*
 * Reads a 32-bit thread property through NtQueryInformationThread and turns its NTSTATUS into a
 * result_t. The shorter overload passes the process-wide function table; the longer one accepts
 * any table.
 */
#include <component/uvo/system/base/thread_information.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

namespace uvo::windows {

result_t QueryThreadInformationValue(HANDLE thread, ULONG informationClass, std::uint32_t& value) noexcept {
  return QueryThreadInformationValue(system::GetStartupStatics(), thread, informationClass, value);
}

result_t QueryThreadInformationValue(const system::StartupStatics& statics, HANDLE thread, ULONG informationClass,
                                     std::uint32_t& value) noexcept {
  if (statics.ntQueryInformationThread == nullptr) return eUnspecified;
  ULONG buffer = 0;
  const NTSTATUS status = statics.ntQueryInformationThread(thread, informationClass, &buffer, sizeof buffer, nullptr);
  // Success and informational statuses are not negative. The caller's value is written only here,
  // so a failure leaves it alone.
  if (status >= 0) {
    value = buffer;
    return sOk;
  }
  // Tested before the conversion, so an unknown class is reported even when the converter is
  // missing.
  if (status == STATUS_INVALID_INFO_CLASS) return eNotSupported;
  if (statics.rtlNtStatusToDosError == nullptr) return eUnspecified;
  return ResultFromFailedWin32Call(statics.rtlNtStatusToDosError(status));
}

}  // namespace uvo::windows
