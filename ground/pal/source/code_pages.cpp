/*
 * Converts text between UTF-8 and UTF-16 behind the two Win32 conversion calls. Each one checks
 * its arguments, views the source as a counted range, converts all of it into a temporary string,
 * and then either reports the length or copies the result out. A call that only asks for the size
 * therefore does the full conversion too.
 */
#include <pal/code_pages.h>

#include "guarded.h"
#include "internal.h"

#include <limits>
#include <string>
#include <string_view>

namespace pal::detail {

namespace {

// The ANSI code page is treated as UTF-8 here; other code pages are refused.
bool IsUtf8CodePage(UINT codePage) noexcept {
  return codePage == CP_UTF8 || codePage == CP_ACP;
}

// The arguments both directions check alike; false with the last error set.
bool CheckArguments(UINT codePage, DWORD flags, const void* source, int sourceCount, const void* target,
                    int capacity) noexcept {
  // Of the negative counts only -1 is accepted, and a null target only goes with capacity 0, the
  // size query.
  if (!IsUtf8CodePage(codePage) || source == nullptr || sourceCount == 0 || sourceCount < -1 || capacity < 0 ||
      (target == nullptr && capacity != 0) || (target != nullptr && target == source)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (flags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  return true;
}

// The source's characters; a count of -1 takes the terminator along.
template <class Char>
std::basic_string_view<Char> SourceText(const Char* text, int count) noexcept {
  // With "ab", a count of 2 views two characters and the output gets no terminator; -1 views
  // three, so the terminator is converted and counted as well.
  if (count != -1) return {text, static_cast<std::size_t>(count)};
  return {text, std::char_traits<Char>::length(text) + 1};
}

// Fills the caller's buffer, or answers the size it needs.
template <class Char>
int Deliver(const std::basic_string<Char>& converted, Char* target, int capacity) noexcept {
  if (converted.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const int size = static_cast<int>(converted.size());
  if (capacity == 0) return size;
  // Checked before copying, so a buffer that is too small is left untouched.
  if (size > capacity) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  converted.copy(target, converted.size());
  return size;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (!CheckArguments(CodePage, dwFlags, lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar)) return 0;
  return GuardedLastError<int>(0, [&] {
    return Deliver(Utf8ToUtf16(SourceText(lpMultiByteStr, cbMultiByte)), lpWideCharStr, cchWideChar);
  });
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (!CheckArguments(CodePage, dwFlags, lpWideCharStr, cchWideChar, lpMultiByteStr, cbMultiByte)) return 0;
  // Windows likewise refuses both default-character parameters for UTF-8.
  if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GuardedLastError<int>(0, [&] {
    return Deliver(Utf16ToUtf8(SourceText(lpWideCharStr, cchWideChar)), lpMultiByteStr, cbMultiByte);
  });
}
