// The functions the root exports by (kind, id) through ResolveExport and ResolveImportTable, with
// the types to call them through.
#pragma once

#include <quindle/root.h>
#include <quindle/serializable.h>

#include <cstdarg>

namespace quindle {

// Kind 1: trace, format, type size and the date-time shift.
inline constexpr tDWORD kExportKindCore = 1;
inline constexpr tDWORD kExportTrace = 0x5EC5256C;
inline constexpr tDWORD kExportFormat = 0x1E98F2EE;
inline constexpr tDWORD kExportTypeSize = 0xE8E0394C;
inline constexpr tDWORD kExportDateTimeShift = 0x4D4306C9;
// Kind 5: the current date-time.
inline constexpr tDWORD kExportKindTime = 5;
inline constexpr tDWORD kExportDateTimeNow = 0x3A5A2BBE;
inline constexpr tDWORD kExportDateTimeNowOut = 0xA941EA2F;
// Kind 5: the environment set-up (registry object, root): the values under the registry
// object's root key become the named values of the environment expander, registered under
// kEnvironmentExpanderClassId in the service registry of the root's locator.
inline constexpr tDWORD kExportSetUpEnvironment = 0xF6EC6F57;
inline constexpr std::uint32_t kEnvironmentExpanderClassId = 0x4E5D6C3A;
// The root's property holding the uvo service locator.
inline constexpr tPROPID kPropServiceLocator = 0x20C000E7;
// Kind 3: a path's "%NAME%"s expanded by that expander (path, buffer, in-out size in characters
// with the terminator): 1 when it changed, 0 when not.
inline constexpr tDWORD kExportKindPaths = 3;
inline constexpr tDWORD kExportExpandPath = 0xC5BEB83C;
// Kind 38: the string service.
inline constexpr tDWORD kExportKindStrings = 38;
inline constexpr tDWORD kExportStringImport = 0x0A02700B;
inline constexpr tDWORD kExportStringExport = 0x10A92E27;
inline constexpr tDWORD kExportStringCompare = 0xCB15477B;
inline constexpr tDWORD kExportStringFind = 0x3EE390D3;
inline constexpr tDWORD kExportStringSearchSet = 0x7CA05251;
inline constexpr tDWORD kExportStringFoldCase = 0xBA2D0C6F;
inline constexpr tDWORD kExportStringUpperCase = 0xDAE8A8D0;

// A format may start with this tag; the text after it is the format. QL_FORMAT_TAG is the same
// bytes as a literal to put before a format's text.
inline constexpr unsigned char kFormatTag[8] = {0x01, 0xD8, 0xAD, 0xFE, 0x9F, 0xDA, 0xC9, 0xBF};
#define QL_FORMAT_TAG "\x01\xD8\xAD\xFE\x9F\xDA\xC9\xBF"

// Whether a format starts with the tag (compared byte by byte: a shorter format ends at its
// terminator, which the tag does not hold).
inline bool HasFormatTag(const char* format) noexcept {
  if (format == nullptr) return false;
  for (unsigned char byte : kFormatTag) {
    if (static_cast<unsigned char>(*format++) != byte) return false;
  }
  return true;
}

// The root's property holding the trace callback, which gets every line at or below the level of
// the last SetTraceLevel.
inline constexpr tPROPID kPropTraceCallback = 0x21F01000;
using QlTraceCallback = tERROR (*)(const char* text, void* reserved, tDWORD level);

// Positions and counts of the string service are in characters.
inline constexpr tDWORD kStringToEnd = 0xFFFF;
inline constexpr tDWORD kStringNotFound = 0xFFFE;
inline constexpr tDWORD kStringWithTerminator = 0x10000;  // export: write and count the terminator
inline constexpr tDWORD kStringFromEnd = 0x100000;        // find, search: the last match
inline constexpr tDWORD kStringIgnoreCase = 0x6000000;    // compare, find
inline constexpr tDWORD kStringPathCompare = 0x8000000;   // without case, "/" as "\"

}  // namespace quindle

// Byte counts of 0 mean: up to the terminator.
using QlTraceFunction = tERROR (*)(hOBJECT object, tDWORD level, const char* format, va_list args);
using QlFormatFunction = tDWORD (*)(char* buffer, tDWORD size, const char* format, va_list args);
using QlTypeSizeFunction = tDWORD (*)(tDWORD type, tDWORD reserved);
using QlDateTimeShiftFunction = tERROR (*)(std::uint64_t* dateTime, std::int32_t hours, std::int32_t minutes,
                                           std::int32_t seconds);
using QlDateTimeNowFunction = tERROR (*)(std::uint64_t* dateTime);
using QlStringImportFunction = tERROR (*)(QlWString* target, tDWORD position, tDWORD count, const void* text,
                                          tDWORD bytes, tCODEPAGE codePage);
using QlStringExportFunction = tERROR (*)(void* buffer, tDWORD bufferBytes, tCODEPAGE bufferCodePage, const void* text,
                                          tDWORD bytes, tCODEPAGE codePage, tDWORD flags, tDWORD* written);
using QlStringCompareFunction = tERROR (*)(const QlWString* string, tDWORD position, tDWORD count, const void* text,
                                           tDWORD bytes, tCODEPAGE codePage, tDWORD flags, std::int32_t* order);
using QlStringFindFunction = tERROR (*)(const QlWString* string, tDWORD position, tDWORD count, const void* pattern,
                                        tDWORD bytes, tCODEPAGE codePage, tDWORD flags, tDWORD* found);
using QlStringSearchSetFunction = tERROR (*)(const QlWString* string, tDWORD position, tDWORD count, const void* set,
                                             tDWORD bytes, tCODEPAGE codePage, tDWORD flags, tDWORD mode,
                                             tDWORD* found);
using QlSetUpEnvironmentFunction = tERROR (*)(hOBJECT registry, IQuindleRoot* root);
using QlExpandPathFunction = tERROR (*)(const char16_t* path, char16_t* buffer, tDWORD* size);
using QlStringCaseFunction = tERROR (*)(void* text, tDWORD bytes, tCODEPAGE codePage);
