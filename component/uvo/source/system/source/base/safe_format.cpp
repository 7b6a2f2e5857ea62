/*
 * Formats text into a caller's buffer and returns its length, or -1 unless the whole text fitted.
 * A buffer with room for at least one character is left terminated.
 */
#include <component/uvo/system/base/safe_format.h>

#include <cstdio>

namespace uvo {

int SafeFormatV(char* buffer, std::size_t size, const char* format, std::va_list arguments) noexcept {
  if (buffer == nullptr || size == 0) return -1;
  if (format == nullptr) {
    buffer[0] = '\0';
    return -1;
  }
  // The result is the length of the uncut text: with size 4, "abc" gives 3 and fits, while "abcd"
  // gives 4, so "abc" stays in the buffer and -1 is returned.
  const int written = std::vsnprintf(buffer, size, format, arguments);
  if (written < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // vsnprintf has cut the text and terminated it inside the buffer.
  if (static_cast<std::size_t>(written) >= size) return -1;
  return written;
}

int SafeFormat(char* buffer, std::size_t size, const char* format, ...) noexcept {
  std::va_list arguments;
  va_start(arguments, format);
  const int written = SafeFormatV(buffer, size, format, arguments);
  va_end(arguments);
  return written;
}

}  // namespace uvo
