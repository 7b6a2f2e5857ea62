#include <component/uvo/system/security/windows/security_context.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

namespace uvo::security {

SecurityContext::SecurityContext() {
  const result_t captured = CaptureThreadToken();
  if (captured != eNotFound) {
    UVO_CHECK_RESULT_AT(captured, "component\\uvo\\include\\component\\uvo\\system\\security\\windows/security_context",
                        314);
  }
}

result_t SecurityContext::CaptureThreadToken() noexcept {
  HANDLE token = nullptr;
  // Opened as the process, so that a client with fewer rights than the process does not stop it.
  const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE,
                                      &token);
  const DWORD error = opened ? ERROR_SUCCESS : GetLastError();
  // What a restore puts back is what the thread had at the latest capture.
  token_.reset(opened ? token : nullptr);
  if (opened) return sOk;
  return error == ERROR_NO_TOKEN ? eNotFound : ResultFromFailedWin32Call(error);
}

void SecurityContext::Restore() noexcept {
  if (!token_) return;
  ImpersonateLoggedOnUser(token_.get());
  token_.reset();
}

}  // namespace uvo::security
