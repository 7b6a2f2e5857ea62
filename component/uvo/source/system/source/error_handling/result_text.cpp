/*
 * Finds the text for a result code by binary search in a constant table, and asks the system for a
 * message when a wrapped Windows error has no row.
 */
#include <component/uvo/rtl/error_handling/result_text.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/result_codes.h>
#include <component/uvo/text/conversion.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace uvo {
namespace {

using namespace std::string_view_literals;

// The code is unsigned here and in the search, so codes with the top bit set sort after the small
// ones.
struct CodeText {
  std::uint32_t code;
  std::string_view text;
};

// Doubles as the marker for a missing row, which the callers of GetResultCodeText compare against.
constexpr std::string_view kUnknown = "Unknown result code"sv;
constexpr std::uint32_t kWin32Group = 0x80070000u;

#define UVO_RESULT_CODE_TEXT(name, code, text) {code, text},
constexpr CodeText kTexts[] = {UVO_RESULT_CODES(UVO_RESULT_CODE_TEXT)};
#undef UVO_RESULT_CODE_TEXT

// The binary search needs the rows sorted, each code once.
constexpr bool IsSortedByCode() {
  for (std::size_t i = 1; i < std::size(kTexts); ++i) {
    if (kTexts[i - 1].code >= kTexts[i].code) return false;
  }
  return true;
}
static_assert(IsSortedByCode());

}  // namespace

std::string_view GetResultCodeText(result_t code) noexcept {
  const auto value = static_cast<std::uint32_t>(code);
  const auto* it = std::lower_bound(std::begin(kTexts), std::end(kTexts), value,
                                    [](const CodeText& entry, std::uint32_t wanted) { return entry.code < wanted; });
  // lower_bound stops at the first code not below the wanted one. That may be the end or a
  // different code, so both are checked.
  return it != std::end(kTexts) && it->code == value ? it->text : kUnknown;
}

std::string_view GetOwnResultCodeText(result_t code) noexcept {
  const std::string_view text = GetResultCodeText(code);
  return text == kUnknown ? std::string_view() : text;
}

types::u16string_t FormatResultCode(result_t code) {
  const std::string_view text = GetResultCodeText(code);
  const auto value = static_cast<std::uint32_t>(code);
  // A Windows error carried without a code of its own reads as the system says it.
  if (text == kUnknown && (value & 0xFFFF0000u) == kWin32Group) {
    // The low 16 bits are the Windows error, so 0x80070718 asks for 0x718, which is 1816.
    const std::string system = SystemErrorText(value & 0xFFFFu);
    if (!system.empty()) return text::MultiByteToWide(system);
  }
  return text::MultiByteToWide(text);
}

}  // namespace uvo
