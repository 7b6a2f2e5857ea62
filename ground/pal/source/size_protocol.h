// The fill-or-report-size answer of the functions that hand text to a caller's buffer: the text
// and its terminator go into the buffer when it holds both; otherwise nothing is written and the
// caller learns the size it needs, terminator included. A copied text is counted without its
// terminator. Counts are in characters. Which error a short buffer gives (122, 234, 111 or none)
// and whether the caller's count changes on failure stay with each function.
#pragma once

#include <pal/windows.h>

#include <string_view>
#include <type_traits>

namespace pal::detail {

// `size`: the buffer's capacity on entry; the length copied, or the size needed, on return.
// A null buffer never holds the text. True when the text was copied.
template <class Char>
bool CopyOrReportSize(std::type_identity_t<std::basic_string_view<Char>> text, Char* buffer, DWORD& size) noexcept {
  const std::size_t length = text.size();
  if (buffer == nullptr || length >= size) {
    size = static_cast<DWORD>(length + 1);
    return false;
  }
  text.copy(buffer, length);
  buffer[length] = Char{};
  size = static_cast<DWORD>(length);
  return true;
}

// The same answer as the function's result, for the functions that return their count (and take
// a null buffer only with capacity 0): the length copied, or the size needed, which exceeds `capacity`.
template <class Char>
DWORD CopyOrSizeNeeded(std::type_identity_t<std::basic_string_view<Char>> text, Char* buffer, DWORD capacity) noexcept {
  (void)CopyOrReportSize<Char>(text, buffer, capacity);
  return capacity;
}

}  // namespace pal::detail
