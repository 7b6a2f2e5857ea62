/*
 * Conversions and rules for scan objects: mapping between the browse dialog's type numbers and
 * scan types, expanding and checking paths, and comparing objects. BrowseObjectToScanObject ties
 * them together: it fills a view object from the dialog's choice and returns null if the path is
 * acceptable, or else a warning. Path masks are matched by component, with MatchComponent handling
 * wildcards inside one and MatchPathMask handling "**" across several.
 */
#include <ui_common/scan_objects.h>

#include <gui_runtime/loader_tracer.h>
#include <product/common/quindle_result.h>
#include <tgbgui/regex_helper.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/system/base/environment.h>
#include <component/uvo/trace/trace_stream.h>

#include <array>
#include <cstdint>
#include <vector>

namespace product::ui {

PRODUCT_DESCRIBE_SETTINGS_CLASS(cScanViewObject, product_catalogue_NoPart)

namespace {

::product::CatalogueNode g_scanListNodes[] = {PRODUCT_CATALOGUE_NODE(cScanViewObject, product_catalogue_NoPart)};

}  // namespace

const product::CatalogueNode* const g_ScanListClasses = product::LinkNodes(g_scanListNodes);

namespace {

constexpr std::uint32_t kTraceLevel = 700;

// One row of a mapping that is searched in both directions. The first match wins, so a value must
// not occur twice in either column.
struct TypePair {
  tDWORD shell;
  tDWORD scan;
};
constexpr std::array<TypePair, 6> kTypes{{{8, 0}, {1, 1}, {2, 2}, {4, 3}, {0x40, 12}, {0x4000, 18}}};

constexpr tDWORD kShellTypeSpecial = 0x4000;

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

// Folds ASCII letters only; accented or other letters that differ in case stay different.
char16_t FoldCase(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::vector<std::u16string_view> SplitComponents(std::u16string_view text) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The loop runs one step past the end so that the last component is stored without a separator
    // after it.
    if (i == text.size() || IsSeparator(text[i])) {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// '*' and '?' within one component; the last '*' is the only backtracking point needed.
bool MatchComponent(std::u16string_view text, std::u16string_view mask) noexcept {
  std::size_t t = 0;
  std::size_t m = 0;
  std::size_t starMask = std::u16string_view::npos;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (m < mask.size() && (mask[m] == u'?' || FoldCase(mask[m]) == FoldCase(text[t]))) {
      ++t;
      ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      starMask = m++;
      starText = t;
    } else if (starMask != std::u16string_view::npos) {
      // Lets the last '*' swallow one more character and retries from there. With mask "*b" and
      // text "abcb", the first b matches, the c then fails, and the star grows until the final b
      // fits.
      m = starMask + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

// '*' and '?' are not in the set, because scan paths may be masks.
bool HasForbiddenCharacter(std::u16string_view text) noexcept {
  return text.find_first_of(u"<>:\"|") != std::u16string_view::npos;
}

bool IsValidDrivePath(std::u16string_view path) {
  // The first two characters are left out of the character test, since the drive's colon would
  // fail it. "C:" alone passes, because "**" may stand for nothing.
  return MatchPathMask(path, u"?:\\**") && (path.size() <= 2 || !HasForbiddenCharacter(path.substr(2)));
}

std::u16string_view View(const cWString& text) noexcept { return {text.Text(), text.Length()}; }

}  // namespace

tDWORD ScanTypeFromShellType(tDWORD shellType, tDWORD customType) noexcept {
  for (const TypePair& pair : kTypes) {
    if (pair.shell == shellType) return pair.scan;
  }
  return customType;
}

// A scan type outside the table travels in customType under shell type 0x20: 7 becomes 0x20 with
// 7, and ScanTypeFromShellType turns that back into 7, because 0x20 is not in the table and must
// not be added to it. On a table hit customType is left as it was.
void ShellTypeFromScanType(tDWORD scanType, tDWORD& shellType, tDWORD& customType) noexcept {
  for (const TypePair& pair : kTypes) {
    if (pair.scan == scanType) {
      shellType = pair.shell;
      return;
    }
  }
  shellType = 0x20;
  customType = scanType;
}

// Steps through a fixed order: 6 leads to 4, then 17, and so on up to 10, where it returns false
// and leaves the category alone. A value outside the order starts again at 6.
bool NextScanObjectCategory(tDWORD& category) noexcept {
  static constexpr std::array<tDWORD, 8> kOrder{6, 4, 17, 11, 14, 8, 9, 10};
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (kOrder[i] != category) continue;
    if (i + 1 == kOrder.size()) return false;
    category = kOrder[i + 1];
    return true;
  }
  category = kOrder.front();
  return true;
}

bool MayChooseScanObject(const CBrowseObjectInfo& info) noexcept { return (scan_browse::ShellType(info) & 0x8000u) == 0; }

tERROR ExpandPathVariables(cWString& text) {
  const uvo::types::u16string_t source = ToFrameworkString(text);
  uvo::types::u16string_t expanded;
  const uvo::result_t result = uvo::ExpandEnvironmentVariables(source, expanded);
  if (result < 0) return QlErrorKeptFromUvoResult(result);
  // The length is passed in bytes, hence the multiplication. A failed expansion has returned
  // above, so the text then keeps its old value.
  const tERROR assigned = text.Assign(expanded.c_str(), quindle::kCodePageUtf16, expanded.size() * sizeof(char16_t));
  return assigned < 0 ? assigned : QlErrorKeptFromUvoResult(result);
}

// Works from the last component back to the first, and both sides have to be used up together. For
// C:\a\b and ?:\** the "**" is tried as nothing, then as b, then as a and b, after which "C:"
// meets "?:" and the match succeeds.
bool MatchPathMask(std::u16string_view path, std::u16string_view mask) {
  const std::vector<std::u16string_view> text = SplitComponents(path);
  const std::vector<std::u16string_view> pattern = SplitComponents(mask);
  // Alternatives left open by "**": (mask components left, path components left) to retry with.
  struct Alternative {
    std::size_t mask;
    std::size_t path;
  };
  std::vector<Alternative> open;
  std::size_t m = pattern.size();
  std::size_t p = text.size();
  for (;;) {
    if (m == 0 && p == 0) return true;
    if (m > 0 && pattern[m - 1] == u"**") {
      // Try "**" as nothing first; swallowing one more component stays open.
      if (p > 0) open.push_back({m, p - 1});
      --m;
      continue;
    }
    if (m > 0 && p > 0 && MatchComponent(text[p - 1], pattern[m - 1])) {
      --m;
      --p;
      continue;
    }
    // Each retry leaves its "**" one path component fewer, so the alternatives run out and the
    // loop ends.
    if (open.empty()) return false;
    const Alternative next = open.back();
    open.pop_back();
    m = next.mask;
    p = next.path;
  }
}

bool IsValidScanPath(std::u16string_view path) {
  if (IsValidDrivePath(path)) return true;
  constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
  if (path.substr(0, kLongPrefix.size()) == kLongPrefix) return IsValidDrivePath(path.substr(kLongPrefix.size()));
  if (path.substr(0, 2) == u"\\\\") return !HasForbiddenCharacter(path);
  return false;
}

bool IsValidEnvScanPath(std::u16string_view path) {
  // Requires a non-empty variable name between two percent signs at the start, without '=' in it.
  // The rest may hold no further percent sign and none of the characters that
  // HasForbiddenCharacter looks for.
  static const tgbgui::CRegex expression(u"^%[^%=]+%[^%<>:\"\\|]*$");
  return expression.FullMatch(path);
}

const char* BrowseObjectToScanObject(CBrowseObjectInfo& info, cScanViewObject& target) {
  uvo::ITracer* const tracer = GetTracer();
  UVO_TRACE(tracer, kTraceLevel, "product::ui::CScanObjectsList::Obj2Data");
  const tDWORD shellType = scan_browse::ShellType(info);
  const tDWORD environment = scan_browse::EnvironmentFlag(info);
  cWString& path = scan_browse::Path(info);
  if (shellType == kShellTypeSpecial) {
    UVO_CHECK_RESULT(UvoResultKeptFromQlError(target.Path.Assign(path)));
    UVO_CHECK_RESULT(UvoResultKeptFromQlError(target.Name.Assign(info.Name)));
  } else {
    // A path flagged as an environment path keeps its variables, and Option5 records the flag;
    // others are expanded in info itself, so the dialog's path changes too.
    if (environment == 0) UVO_CHECK_RESULT(UvoResultKeptFromQlError(ExpandPathVariables(path)));
    UVO_CHECK_RESULT(UvoResultKeptFromQlError(target.Path.Assign(path)));
    std::string narrow;
    path.ToUtf8String(narrow);
    UVO_TRACE(tracer, kTraceLevel, "product::ui::CScanObjectsList::Obj2Data" << "Obj2Data object name = " << narrow);
  }
  target.Option2 = 1;
  target.Option3 = 0;
  target.Option5 = environment;
  if (info.EditedObject != nullptr && info.EditedObject->IsBasedOn(cScanObject::kSerId)) {
    target.Option1 = static_cast<const cScanObject*>(info.EditedObject)->Option1;
  }
  target.Type = ScanTypeFromShellType(shellType, scan_browse::CustomType(info));
  UVO_TRACE(tracer, kTraceLevel, " shell type = " << shellType << " object type = " << target.Type);
  // Only these three types have their path checked; the others are accepted as they come.
  if (target.Type != 1 && target.Type != 2 && target.Type != 12) return nullptr;
  const std::u16string_view text = View(target.Path);
  // A flagged path that does not start with '%' falls through to the ordinary path check.
  if (environment != 0 && !text.empty() && text.front() == u'%') {
    return IsValidEnvScanPath(text) ? nullptr : kInvalidEnvPathWarning;
  }
  return IsValidScanPath(text) ? nullptr : kInvalidPathWarning;
}

// Equal means the same type and the same path, ignoring ASCII case and the kind of slash: C:\Temp
// equals c:/temp, but not C:\Temp\, because the lengths have to agree.
bool IsSameScanObject(const cScanObject& a, const cScanObject& b) {
  if (a.Type != b.Type) return false;
  const std::u16string_view left = View(a.Path);
  const std::u16string_view right = View(b.Path);
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const bool same = FoldCase(left[i]) == FoldCase(right[i]) || (IsSeparator(left[i]) && IsSeparator(right[i]));
    if (!same) return false;
  }
  return true;
}

}  // namespace product::ui
