// Helpers that several settings editors share: whole-text checks of paths, file names, registry
// keys and host names, normalisation of paths before they are stored, and the text forms of
// GUIDs, byte buffers and formatted messages. The checks never throw and never run away: a text
// that would make a pattern work without end is refused.
#pragma once

#include <product/common/date_time.h>
#include <product/common/wstring.h>

#include <quindle/types.h>

#include <component/uvo/types/basic_string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace product::ui {

// False when the text holds "**", "?*" or "*?" anywhere.
bool PassesWildcardCheck(std::u16string_view text) noexcept;
// A drive ("C:\", the drive class also takes "|") or a %NAME% variable, then any run of
// characters but < > : " / | and further %NAME% variables; letter case ignored; wildcard check
// first.
bool IsValidPathWithEnvironmentVariables(std::u16string_view text) noexcept;
// One name: no < > : \ " / |; the empty text passes; wildcard check first.
bool IsValidFileName(std::u16string_view text) noexcept;
// A registry root (short or long name, any letter case), one backslash, then spaces and
// non-white-space characters only.
bool IsValidRegistryKeyPath(std::u16string_view text) noexcept;

// Lexically normalised (every separator a backslash, "." and empty parts dropped, ".." taking the
// part before it; a root stays), then a final backslash unless it ends in one: "" gives "\".
std::u16string NormalizeFolderPath(std::u16string_view text);
// Runs of backslashes collapsed into one, then as NormalizeFolderPath.
std::u16string NormalizeRegistryKeyPath(std::u16string_view text);

// A host name of dot-separated labels (4 to 253 characters, no label starting with "-", the last
// of 2 to 63 letters) or a dotted IPv4 address; letter case ignored.
bool IsValidHostOrIPv4Address(std::u16string_view text) noexcept;
bool IsValidHostOrIPv4Address(const cWString& text) noexcept;

// The 16 bytes in storage order as 8-4-4-4-12 upper-case hexadecimal digits, without braces.
std::u16string FormatGuidText(const std::uint8_t (&bytes)[16]);
// Standard Base64 with "=" padding, no line breaks.
uvo::types::string_t EncodeBase64Text(const void* data, std::size_t size);

// printf-style through the runtime's formatter ("%S" a UTF-16 text, "%s" a narrow one) into
// `target`, replacing its text. 0x80000046 when the formatter cannot format (no format, no
// formatter); the string's own code when it cannot take the text. On failure `target` keeps its
// text.
tERROR FormatWString(cWString& target, const char16_t* format, ...);

// An application's information as the component framework's services give it.
struct AppInfoSource {
  std::uint32_t Flags = 0;       // bit 0: TimeStamp is set
  std::uint64_t TimeStamp = 0;   // the framework's UTC time stamp
  const char16_t* Text1 = nullptr;  // zero-terminated; null for none
  const char16_t* Text2 = nullptr;
};
inline constexpr std::uint32_t kAppInfoTimeStampSet = 0x1;

// The same information in the older framework's form.
struct AppInfoTarget {
  std::uint32_t Flags = 0;
  tDATETIME Time = 0;
  cWString Text1;
  cWString Text2;
};

// Flags copied; the time converted when the source says it is set, else 0; the texts imported as
// UTF-16, a null one left empty. Throws TimeSystemError for a time stamp before 1601.
void FillAppInfoFromSource(const AppInfoSource& source, AppInfoTarget& target);

}  // namespace product::ui
