#pragma once
// Fills a UTF-16 string from a Windows function that writes into a caller's buffer and, when the
// buffer is too small, answers the size it needs (GetCurrentDirectoryW, GetTempPathW, ...).

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

namespace uvo {

// `function(size, buffer)` returns the characters written (without the terminator), the size
// needed (with it) when `size` is too small, or 0 with the last error set. 260 characters first,
// then the size asked for, at most five attempts (eUnexpected when the need keeps growing).
// 0 with `target` filled, or a failure code with `target` unchanged.
template <class Function>
result_t QueryWindowsString(types::u16string_t& target, Function&& function) noexcept {
  return GuardedOr(eOutOfMemory, [&]() -> result_t {
    DWORD size = 260;
    for (int attempt = 0; attempt < 5; ++attempt) {
      types::u16string_t buffer(static_cast<types::u16string_t::size_type>(size), u'\0');
      const DWORD length = function(size, buffer.data());
      if (length == 0) return ResultFromLastWin32Error();
      if (length < size) {
        buffer.resize(length);
        target.swap(buffer);
        return sOk;
      }
      size = length;
    }
    return eUnexpected;
  });
}

}  // namespace uvo
