/*
 * Ends the process after raising an exception that carries the address of a marker text.
 */
#include <component/uvo/system/base/unrecoverable_error.h>

#include <pal/windows.h>

namespace uvo {

const char kUnrecoverableErrorText[] = "uvo::unrecoverable_error";

void RaiseUnrecoverableError() noexcept {
  const ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(kUnrecoverableErrorText);
  RaiseException(kUnrecoverableErrorException, 0, 1, &argument);
}

void TerminateOnUnrecoverableError() noexcept {
  RaiseUnrecoverableError();
  // Reached when a handler or debugger resumes execution, which the zero flags of the exception
  // permit.
  TerminateProcess(GetCurrentProcess(), kUnrecoverableErrorExitCode);
  __builtin_trap();
}

}  // namespace uvo
