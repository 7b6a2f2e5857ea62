// Text in the code pages the runtime takes: 1200 (UTF-16), -12 and -14 (both UTF-8 here).
#include "internal.h"

#include <component/uvo/text/utf8.h>

#include <cstring>

namespace quindle::core {

// Converts between raw text in a given code page and the strings the runtime works with. Decoding
// takes a byte count or kToTerminator and stops at the first zero unit or byte; encoding appends a
// terminator in the same code page. Both clear the result first and refuse an unknown code page
// with kErrInvalidArgument.
tERROR DecodeText(const void* text, std::size_t bytes, tCODEPAGE codePage, std::u16string& out) {
  out.clear();
  if (text == nullptr) return kErrInvalidArgument;
  if (codePage == kCodePageUtf16) {
    const auto* source = static_cast<const unsigned char*>(text);
    // An odd last byte is ignored: with 7 bytes, units are read at 0, 2 and 4.
    for (std::size_t i = 0; bytes == kToTerminator || i + 1 < bytes; i += 2) {
      char16_t unit = 0;
      std::memcpy(&unit, source + i, sizeof unit);
      if (unit == 0) break;
      out.push_back(unit);
    }
    return kOk;
  }
  if (codePage == kCodePageNarrow || codePage == kCodePageUtf8) {
    const char* source = static_cast<const char*>(text);
    const std::size_t length = bytes == kToTerminator ? std::strlen(source) : strnlen(source, bytes);
    if (length > UINT32_MAX) return kErrInvalidArgument;
    return uvo::text::Utf8ToUtf16(source, static_cast<std::uint32_t>(length), out) < 0 ? kErrInvalidArgument : kOk;
  }
  return kErrInvalidArgument;
}

tERROR EncodeText(std::u16string_view text, tCODEPAGE codePage, std::string& out) {
  out.clear();
  if (codePage == kCodePageUtf16) {
    // The extra unit stays zero from resize and is the terminator, so u"abc" gives 8 bytes.
    out.resize((text.size() + 1) * sizeof(char16_t));
    if (!text.empty()) std::memcpy(out.data(), text.data(), text.size() * sizeof(char16_t));
    return kOk;
  }
  if (codePage == kCodePageNarrow || codePage == kCodePageUtf8) {
    if (uvo::text::Utf16ToUtf8(text, out) < 0) return kErrOutOfMemory;
    out.push_back('\0');
    return kOk;
  }
  return kErrInvalidArgument;
}

}  // namespace quindle::core
