#pragma once
// Bounded printf-style formatting into character buffers. The result is
// always NUL-terminated and never longer than the buffer; a text that does not
// fit is cut and reported as -1.

#include <cstdarg>
#include <cstddef>

namespace uvo {

// Characters written (without the terminator), or -1 on truncation or a
// formatting error. A size of 0 writes nothing and gives -1.
int SafeFormatV(char* buffer, std::size_t size, const char* format, std::va_list arguments) noexcept;

__attribute__((format(printf, 3, 4))) int SafeFormat(char* buffer, std::size_t size, const char* format,
                                                     ...) noexcept;

template <std::size_t N>
__attribute__((format(printf, 2, 3))) int SafeFormat(char (&buffer)[N], const char* format, ...) noexcept {
  std::va_list arguments;
  va_start(arguments, format);
  const int written = SafeFormatV(buffer, N, format, arguments);
  va_end(arguments);
  return written;
}

}  // namespace uvo
