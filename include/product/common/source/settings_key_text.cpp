/*
 * Reads a settings text from the registry, with a built-in default, and splits texts by a caller's
 * finder. The registry is read once; later changes do not show until the process restarts.
 */
#include <product/common/settings_key_text.h>

#include <component/uvo/rtl/error_handling/registry_read.h>
#include <component/uvo/text/utf8.h>

#include <cstring>
#include <new>

namespace product {

std::string ReadSettingsKeyText() {
  uvo::RegistryKey key;
  if (uvo::OpenRegistryKeyForRead(kSettingsKeyPath, key.Put()) == 0) {
    uvo::types::u16string_t stored;
    std::string text;
    if (uvo::ReadRegistryString(key.Get(), kSettingsKeyTextValue, stored) == 0 && stored.size() != 0 &&
        UVO_SUCCEEDED(uvo::text::Utf16ToUtf8(stored.data(), static_cast<std::uint32_t>(stored.size()), text))) {
      // A zero inside the value would cut the key short where callers measure it.
      text.resize(std::strlen(text.c_str()));
      if (!text.empty()) return text;
    }
  }
  return kDefaultSettingsKeyText;
}

const char* SettingsKeyTextBegin() noexcept {
  static const char* const text = [] {
    try {
      static const std::string read = ReadSettingsKeyText();
      return read.c_str();
    } catch (const std::bad_alloc&) {
      // The default then stays for the life of the process, because the outer static keeps this
      // pointer.
      return kDefaultSettingsKeyText;
    }
  }();
  return text;
}

const char* SettingsKeyTextEnd() noexcept {
  const char* const begin = SettingsKeyTextBegin();
  return begin != nullptr ? begin + std::strlen(begin) : begin;
}

// The finder returns the bounds of the next separator, or the end of the text for both when there
// is none. It must move forward, or the loop does not end. With a semicolon as separator, "a;"
// gives "a" and an empty piece, and an empty text gives one empty piece. The pieces point into the
// text, which must outlive them.
std::vector<std::string_view> SplitText(std::string_view text, const TokenFinder& finder) {
  std::vector<std::string_view> pieces;
  const char* next = text.data();
  const char* const last = text.data() + text.size();
  for (;;) {
    const auto [begin, end] = finder(next, last);
    pieces.emplace_back(next, static_cast<std::size_t>(begin - next));
    if (begin == last) break;
    next = end;
  }
  return pieces;
}

}  // namespace product
