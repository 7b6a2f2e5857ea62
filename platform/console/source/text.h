#pragma once
// UTF-8 and UTF-16 as the console host converts them (over the framework's conversions).

#include <component/uvo/text/utf8.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// Null when `text` is not UTF-8. Throws std::bad_alloc.
inline std::optional<std::u16string> TryUtf16(std::string_view text) {
  std::u16string wide;
  const uvo::result_t result = uvo::text::Utf8ToUtf16(text.data(), static_cast<std::uint32_t>(text.size()), wide);
  if (result == uvo::eOutOfMemory) throw std::bad_alloc();
  if (UVO_FAILED(result)) return std::nullopt;
  return wide;
}

// Throws std::bad_alloc.
inline std::string Utf8(std::u16string_view wide) {
  std::string text;
  if (UVO_FAILED(uvo::text::Utf16ToUtf8(wide, text))) throw std::bad_alloc();
  return text;
}

}  // namespace console
