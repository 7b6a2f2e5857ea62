/*
 * Throws the exception types behind the check helpers, each carrying the file and line that the
 * caller passed in.
 */
#include <component/uvo/rtl/error_handling/check.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

namespace uvo::detail {

void ThrowCheckFailed(const char* file, std::int32_t line) { throw CheckFailedException(file, line); }

void ThrowCheckResultFailed(const char* file, std::int32_t line, result_t code) {
  throw CheckResultFailedException(file, line, code);
}

void ThrowResultCode(const char* file, std::int32_t line, result_t code) {
  throw ResultCodeException(file, line, code);
}

void ThrowLastWin32Error(const char* file, std::int32_t line) {
  // Read first, because building the exception may allocate and so overwrite the thread's last
  // error.
  const result_t code = ResultFromLastWin32Error();
  throw SystemException(file, line, code);
}

}  // namespace uvo::detail
