#include <ui_common/editor_helpers.h>

#include <product/common/app_control_records.h>
#include <product/common/root_client.h>
#include <product/common/wstring.h>

#include <tgbgui/regex_helper.h>
#include <tgbgui/url_validation.h>

#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>
#include <component/uvo/text/ascii.h>
#include <component/uvo/text/base64.h>
#include <component/uvo/text/digits.h>

#include <algorithm>
#include <cstdarg>
#include <iterator>

namespace product::ui {
namespace {

using tgbgui::CRegex;

// Characters a path holds only inside a %NAME% variable.
bool IsReservedInPath(char16_t c) noexcept {
  return c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'/' || c == u'|';
}

// The texts of ^(%[^%=]+%|[A-Z|a-z]:\\)((([^<>:"\/|])+)|(%[^%=]+%))*$ in one pass: a matcher
// repeats its group once per character and gives up on a long path (Windows takes 32,767 units).
// After the start a '%' is a character of its own or opens a variable that the next '%' closes,
// without '=' in between. A reserved character needs its variable, so the two '%' around it must
// enclose no '=' and neither of them may close or open the variable of a neighbouring gap.
bool MatchesPathPattern(std::u16string_view text) noexcept {
  std::size_t at = 0;
  const auto letter = [](char16_t c) { return uvo::text::AsciiLower(c) >= U'a' && uvo::text::AsciiLower(c) <= U'z'; };
  if (text.size() >= 3 && (letter(text[0]) || text[0] == u'|') && text[1] == u':' && text[2] == u'\\') {
    at = 3;
  } else if (!text.empty() && text[0] == u'%') {
    const std::size_t close = text.find(u'%', 1);
    if (close == std::u16string_view::npos || close == 1) return false;
    if (text.substr(1, close - 1).find(u'=') != std::u16string_view::npos) return false;
    at = close + 1;
  } else {
    return false;
  }
  bool afterPercent = false;    // a '%' opened the current gap
  bool previousNeeded = false;  // the gap before that '%' has to be a variable
  bool reserved = false;        // the current gap holds a reserved character
  bool equals = false;          // ... or an '='
  for (; at < text.size(); ++at) {
    const char16_t c = text[at];
    if (c == u'%') {
      if (reserved && (!afterPercent || equals || previousNeeded)) return false;
      previousNeeded = reserved;
      afterPercent = true;
      reserved = equals = false;
    } else if (IsReservedInPath(c)) {
      reserved = true;
    } else if (c == u'=') {
      equals = true;
    }
  }
  // No '%' closes the last gap.
  return !reserved;
}

const CRegex& FileNameExpression() {
  static const CRegex expression(uR"(^[^<>:\\"\/|]*$)", CRegex::kCaseless);
  return expression;
}

const CRegex& RegistryKeyExpression() {
  static const CRegex expression(
      uR"(^(HKCR|HKLM|HKU|HKCC|HKEY_CLASSES_ROOT|HKEY_LOCAL_MACHINE|HKEY_USERS|HKEY_CURRENT_CONFIG)\\[ \S]*$)",
      CRegex::kCaseless);
  return expression;
}

const CRegex& HostNameExpression() {
  static const CRegex expression(uR"((?=^.{4,253}$)(^((?!-)[a-zA-Z0-9_-]{0,62}[a-zA-Z0-9]\.)+[a-zA-Z]{2,63}$))");
  return expression;
}

}  // namespace

bool PassesWildcardCheck(std::u16string_view text) noexcept {
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char16_t a = text[i - 1];
    const char16_t b = text[i];
    if ((a == u'*' && (b == u'*' || b == u'?')) || (a == u'?' && b == u'*')) return false;
  }
  return true;
}

bool IsValidPathWithEnvironmentVariables(std::u16string_view text) noexcept {
  return PassesWildcardCheck(text) && MatchesPathPattern(text);
}

bool IsValidFileName(std::u16string_view text) noexcept {
  return PassesWildcardCheck(text) && FileNameExpression().FullMatch(text);
}

bool IsValidRegistryKeyPath(std::u16string_view text) noexcept { return RegistryKeyExpression().FullMatch(text); }

std::u16string NormalizeFolderPath(std::u16string_view text) {
  uvo::types::u16string_t path(text.data(), static_cast<uvo::types::u16string_t::size_type>(text.size()));
  uvo::filesystem::NormalizePathInPlace(path);
  std::u16string result(path.data(), path.size());
  if (result.empty() || !uvo::filesystem::IsPathSeparator(result.back())) result.push_back(u'\\');
  return result;
}

std::u16string NormalizeRegistryKeyPath(std::u16string_view text) {
  std::u16string collapsed;
  collapsed.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u'\\' && !collapsed.empty() && collapsed.back() == u'\\') continue;
    collapsed.push_back(c);
  }
  return NormalizeFolderPath(collapsed);
}

bool IsValidHostOrIPv4Address(std::u16string_view text) noexcept {
  return HostNameExpression().FullMatch(text) || tgbgui::url_expressions::IPv4().FullMatch(text);
}

bool IsValidHostOrIPv4Address(const cWString& text) noexcept {
  return IsValidHostOrIPv4Address(std::u16string_view(text.Text(), text.Length()));
}

std::u16string FormatGuidText(const std::uint8_t (&bytes)[16]) {
  product::GuidBytes copy{};
  std::copy(std::begin(bytes), std::end(bytes), copy.begin());
  return product::GuidTextUpper(copy);
}

uvo::types::string_t EncodeBase64Text(const void* data, std::size_t size) {
  return uvo::text::EncodeBase64(static_cast<const unsigned char*>(data), size);
}

tERROR FormatWString(cWString& target, const char16_t* format, ...) {
  if (format == nullptr) return quindle::kErrInvalidArgument;
  cWString formatted;
  va_list args;
  va_start(args, format);
  const tERROR result = formatted.VFormat(quindle::kCodePageUtf16, format, args);
  va_end(args);
  if (result == kErrNotSupported) return quindle::kErrInvalidArgument;
  if (result < 0) return result;
  target.Swap(formatted);
  return quindle::kOk;
}

void FillAppInfoFromSource(const AppInfoSource& source, AppInfoTarget& target) {
  target.Flags = source.Flags;
  target.Time = (source.Flags & kAppInfoTimeStampSet) != 0
                    ? ConvertFileTimeToDateTime(uvo::datetime::UtcTimestampToFileTime(source.TimeStamp).Value())
                    : 0;
  const auto import = [](cWString& field, const char16_t* text) {
    if (text == nullptr) {
      field.Clear();
      return;
    }
    field.Assign(text, quindle::kCodePageUtf16);
  };
  import(target.Text1, source.Text1);
  import(target.Text2, source.Text2);
}

}  // namespace product::ui
