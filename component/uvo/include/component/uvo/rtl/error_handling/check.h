#pragma once
// Internal checks and throw helpers of framework code. Each records the source
// file (see UVO_SOURCE_FILE) and line; the _AT forms take a fixed location.
//
//   UVO_CHECK(pointer != nullptr);               // uvo::CheckFailedException
//   UVO_CHECK_RESULT(lock.Init());               // uvo::CheckResultFailedException if negative
//   UVO_THROW_RESULT(uvo::eNotFound);            // uvo::ResultCodeException
//   UVO_THROW_LAST_WIN32_ERROR();                // uvo::SystemException from GetLastError()
//   UVO_CHECK_AT(ok, "component/uvo/source/system/source/root_factory_registry", 57);

#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/rtl/result.h>

#include <cstdint>

namespace uvo::detail {

[[noreturn]] void ThrowCheckFailed(const char* file, std::int32_t line);
[[noreturn]] void ThrowCheckResultFailed(const char* file, std::int32_t line, result_t code);
[[noreturn]] void ThrowResultCode(const char* file, std::int32_t line, result_t code);
// Reads GetLastError() first; a last error that maps to success still throws a failure code.
[[noreturn]] void ThrowLastWin32Error(const char* file, std::int32_t line);

}  // namespace uvo::detail

#define UVO_CHECK_AT(condition, file_text, line)                                   \
  do {                                                                             \
    if (!(condition)) [[unlikely]]                                                 \
      ::uvo::detail::ThrowCheckFailed((file_text), static_cast<std::int32_t>(line)); \
  } while (false)

#define UVO_CHECK(condition) UVO_CHECK_AT(condition, UVO_SOURCE_FILE, __LINE__)

#define UVO_CHECK_RESULT_AT(expression, file_text, line)                                                      \
  do {                                                                                                        \
    const ::uvo::result_t uvo_check_result_ = (expression);                                                   \
    if (UVO_FAILED(uvo_check_result_)) [[unlikely]]                                                           \
      ::uvo::detail::ThrowCheckResultFailed((file_text), static_cast<std::int32_t>(line), uvo_check_result_); \
  } while (false)

#define UVO_CHECK_RESULT(expression) UVO_CHECK_RESULT_AT(expression, UVO_SOURCE_FILE, __LINE__)

#define UVO_THROW_RESULT_AT(code, file_text, line) \
  ::uvo::detail::ThrowResultCode((file_text), static_cast<std::int32_t>(line), (code))

#define UVO_THROW_RESULT(code) UVO_THROW_RESULT_AT(code, UVO_SOURCE_FILE, __LINE__)

#define UVO_THROW_LAST_WIN32_ERROR() ::uvo::detail::ThrowLastWin32Error(UVO_SOURCE_FILE, __LINE__)
