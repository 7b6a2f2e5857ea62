// The key text from which the settings encryption derives its key, and the token finder that
// splits texts of the settings dialogs.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace product {

// Where the key text is set (HKLM, 64-bit view; REG_SZ), and what stands when it is missing or
// empty. Texts encrypted before the setting existed were encrypted with the default.
inline constexpr char16_t kSettingsKeyPath[] =
    u"SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\DRUMO5_2\\Settings";
inline constexpr char16_t kSettingsKeyTextValue[] = u"SettingsKeyText";
inline constexpr char kDefaultSettingsKeyText[] = "{1A7C3E90-2B6D-4E1F-A357-C8D90B2E4F61}";

// The setting as the registry holds it now, in UTF-8, else the default. Never traced: it is a
// secret.
std::string ReadSettingsKeyText();

// The key text, read once per process: its first character and its terminating zero, so that
// [begin, end) is the key material without a terminator.
const char* SettingsKeyTextBegin() noexcept;
const char* SettingsKeyTextEnd() noexcept;

// Finds the next run of separators in a text: one separator, or with compress every separator
// that follows it too. Separators are single bytes.
class TokenFinder {
 public:
  TokenFinder(std::string_view separators, bool compress) noexcept : compress_(compress) {
    for (const char c : separators) set_.set(static_cast<unsigned char>(c));
  }

  // The separator run in [first, last), or (last, last) when there is none.
  template <class Iterator>
  std::pair<Iterator, Iterator> operator()(Iterator first, Iterator last) const {
    Iterator begin = first;
    while (begin != last && !IsSeparator(*begin)) ++begin;
    if (begin == last) return {last, last};
    Iterator end = begin;
    ++end;
    if (compress_) {
      while (end != last && IsSeparator(*end)) ++end;
    }
    return {begin, end};
  }

  bool IsSeparator(char c) const noexcept { return set_.test(static_cast<unsigned char>(c)); }
  bool Compresses() const noexcept { return compress_; }

 private:
  std::bitset<256> set_;
  bool compress_;
};

// The pieces between the finder's runs, first to last: a text without separators is one piece,
// and a separator at either end leaves an empty piece there.
std::vector<std::string_view> SplitText(std::string_view text, const TokenFinder& finder);

}  // namespace product
