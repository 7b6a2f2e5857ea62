// Scan scope entries as the scan-objects list shows them, and the checks a path passes before the
// list takes it: environment expansion, the path-mask matcher and the drive/network path test.
#pragma once

#include <product/common/scan_settings.h>
#include <tgbgui/browse_records.h>

#include <string_view>

namespace product::ui {

// A scan object as a row of the list: the scan object's fields and one word that travels with it.
#define cScanViewObject_FIELDS(F) F(Value, Extra, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cScanViewObject, 0x132D00, cScanObject)
};

// The descriptor of the list's row class, for the module's list.
extern const product::CatalogueNode* const g_ScanListClasses;

// The browse dialog's record as the scan-objects list reads it.
namespace scan_browse {
inline tDWORD ShellType(const CBrowseObjectInfo& info) noexcept { return info.ObjectType; }
inline tDWORD CustomType(const CBrowseObjectInfo& info) noexcept { return info.Value1; }
inline tDWORD EnvironmentFlag(const CBrowseObjectInfo& info) noexcept { return info.Value2; }
inline cWString& Path(CBrowseObjectInfo& info) noexcept { return info.Text1; }
}  // namespace scan_browse

// The shell type a browse dialog answers, as a scan object type; unknown ones take the custom type.
tDWORD ScanTypeFromShellType(tDWORD shellType, tDWORD customType) noexcept;
// The reverse; a scan type without a shell type gives 0x20 with the scan type as custom type.
void ShellTypeFromScanType(tDWORD scanType, tDWORD& shellType, tDWORD& customType) noexcept;

// The browse dialog's next object category (in and out); false after the last one.
bool NextScanObjectCategory(tDWORD& category) noexcept;
// Whether the dialog may answer the object: not when bit 15 of its shell type is set.
bool MayChooseScanObject(const CBrowseObjectInfo& info) noexcept;

// Expands every "%name%" of the text on its own: 0 when all were expanded, 1 when one stayed (an
// unknown variable, a lone '%'), or the negative code of a failed expansion (text unchanged).
tERROR ExpandPathVariables(cWString& text);

// Components are cut at '\' and '/'; "**" matches any number of whole components, '*' and '?'
// within one; letters match regardless of case.
bool MatchPathMask(std::u16string_view path, std::u16string_view mask);

// A drive path (also in its "\\?\" long form) or a network path, without the characters a path may
// not hold.
bool IsValidScanPath(std::u16string_view path);
// A path that begins with an environment variable: "%NAME%" then a valid path tail.
bool IsValidEnvScanPath(std::u16string_view path);

// The warning text keys of a refused path; both show under "InvalidPathCaption".
inline constexpr const char* kInvalidPathWarning = "InvalidFilePathOrMask";
inline constexpr const char* kInvalidEnvPathWarning = "InvalidEnvPath";
inline constexpr const char* kInvalidPathCaption = "InvalidPathCaption";

// Turns a browse result into the row: the path (expanded unless the environment flag keeps the
// variables), type, flags. Answers the warning key when the path is refused, else null. Throws
// uvo::CheckResultFailedException when the expansion fails.
const char* BrowseObjectToScanObject(CBrowseObjectInfo& info, cScanViewObject& target);

// Two entries are the same when types match and paths are equal regardless of case and separator.
bool IsSameScanObject(const cScanObject& a, const cScanObject& b);

}  // namespace product::ui
