#pragma once

#include <pal/windows.h>

namespace uvo::filesystem {

// Start of the file name in [first, last): just after the last '\' or '/';
// without a separator, after a leading drive prefix ("D:"); else `first`.
template <class Char>
constexpr const Char* FindFileNameStart(const Char* first, const Char* last) noexcept {
  for (const Char* position = last; position != first; --position) {
    const Char previous = position[-1];
    if (previous == Char('\\') || previous == Char('/')) return position;
  }
  if (last - first >= 2 && first[1] == Char(':')) return first + 2;
  return first;
}

// A directory that is not a reparse point (walks do not follow those).
constexpr bool IsPlainDirectory(DWORD attributes) noexcept {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace uvo::filesystem
