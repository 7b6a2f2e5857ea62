#pragma once
// Comparisons that fold ASCII letters only, as names of URL schemes, registry roots and host
// variables compare; any other character must match exactly. Texts of different character types
// compare code unit by code unit.

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace uvo::text {

template <class CharT>
constexpr char32_t AsciiLower(CharT c) noexcept {
  const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<CharT>>(c));
  return unit >= U'A' && unit <= U'Z' ? unit + 32 : unit;
}

template <class CharA, class CharB>
constexpr bool EqualsAsciiNoCase(std::basic_string_view<CharA> a, std::basic_string_view<CharB> b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

template <class CharA, class CharB>
constexpr bool StartsWithAsciiNoCase(std::basic_string_view<CharA> text, std::basic_string_view<CharB> prefix) noexcept {
  return text.size() >= prefix.size() && EqualsAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace uvo::text
