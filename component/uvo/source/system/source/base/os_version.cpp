/*
 * Reads the Windows version through RtlGetVersion, whose answer does not depend on the application
 * manifest as that of GetVersionEx does. QueryOsVersion asks on each call. GetOsVersionInfo and
 * OsVersionInfo share one result taken on first use, so a failure lasts too, and the record means
 * something only when GetOsVersionInfo reports success.
 */
#include <component/uvo/system/base/os_version.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

namespace uvo::system {
namespace {

using RtlGetVersionFunction = NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW);

const OsVersionQuery& ProcessQuery() noexcept {
  static const OsVersionQuery query = QueryOsVersion();
  return query;
}

}  // namespace

OsVersionQuery QueryOsVersion() noexcept {
  OsVersionQuery query;
  const HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
  if (ntdll == nullptr) {
    query.result = ResultFromLastWin32Error();
    return query;
  }
  const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(GetProcAddress(ntdll, "RtlGetVersion"));
  if (rtlGetVersion == nullptr) {
    query.result = ResultFromLastWin32Error();
    return query;
  }
  // The size tells the call that the extended record is passed, which is what gets the service
  // pack and product type filled in.
  query.record.dwOSVersionInfoSize = sizeof(query.record);
  if (rtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&query.record)) != STATUS_SUCCESS) {
    // Whatever a failed call left behind is not a version.
    query.record = RTL_OSVERSIONINFOEXW{};
    query.result = eUnspecified;
    return query;
  }
  query.result = sOk;
  return query;
}

result_t GetOsVersionInfo() noexcept {
  return ProcessQuery().result;
}

const RTL_OSVERSIONINFOEXW& OsVersionInfo() noexcept {
  return ProcessQuery().record;
}

}  // namespace uvo::system
