// The root's exported functions by (kind, id), which ResolveExport and ResolveImportTable hand out:
// trace, format, type sizes, date-times and the string service.
#include "folders.h"
#include "internal.h"

#include <quindle/exports.h>
#include <quindle/folder_export.h>
#include <quindle/type_ids.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <pal/system_time.h>

#include <algorithm>
#include <cstring>

namespace quindle::core {

namespace {

// Framework date-times count 10 ns from 0001-01-01; file times 100 ns from 1601-01-01.
constexpr std::uint64_t kFileTimeToDateTimeOffset = 504911232000000000ull;
// One second is 100,000,000 units of 10 ns.
constexpr std::uint64_t kDateTimeUnitsPerSecond = 100000000ull;

// The line is formatted once, before any level check, because the log hook receives it whatever
// the root's level is. The root's callback gets it only if a root exists, its trace level can be
// read and the message's level does not exceed it. A missing root or callback still counts as
// success; a formatting failure is the one error returned.
tERROR Trace(hOBJECT object, tDWORD level, const char* format, va_list args) noexcept {
  std::string line;
  const tERROR formatted = uvo::Guarded([&] {
    line = FormatText(format, args);
    return kOk;
  });
  if (formatted < 0) return formatted;
  hooks::LogTrace(object, level, line, HasFormatTag(format));
  Root* root = Root::Current();
  if (root == nullptr) return kOk;
  tDWORD maximum = 0;
  if (!root->TraceLevel(maximum) || level > maximum) return kOk;
  const auto callback = reinterpret_cast<QlTraceCallback>(root->Self().GetPropPtr(kPropTraceCallback));
  if (callback != nullptr) callback(line.c_str(), nullptr, level);
  return kOk;
}

// Returns the text's full length without the closing zero, not the number of characters copied, so
// a caller can detect a cut or pass a null buffer to learn the length. A 10-character text in a
// buffer of 4 writes 3 characters and a zero and returns 10.
tDWORD Format(char* buffer, tDWORD size, const char* format, va_list args) noexcept {
  std::string text;
  if (uvo::Guarded([&] {
        text = FormatText(format, args);
        return kOk;
      }) < 0) {
    // A formatting failure becomes an empty text: the buffer gets just its zero and the result is
    // 0.
    text.clear();
  }
  if (buffer != nullptr && size != 0) {
    // The size test above keeps size - 1 from wrapping round for a buffer of size 0.
    const std::size_t copied = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = 0;
  }
  return static_cast<tDWORD>(std::min<std::size_t>(text.size(), UINT32_MAX));
}

// Ids below kFirstClassTypeId are primitives and need no root; the rest are looked up in the
// current root's descriptors. Without a root or a descriptor the size is 0.
tDWORD TypeSize(tDWORD type, tDWORD /*reserved*/) noexcept {
  if (type < kFirstClassTypeId) return PrimitiveTypeSize(type);
  Root* root = Root::Current();
  const cSerDescriptor* descriptor = root != nullptr ? root->Descriptor(type) : nullptr;
  return descriptor != nullptr ? descriptor->size : 0;
}

tERROR ShiftDateTime(std::uint64_t* dateTime, std::int32_t hours, std::int32_t minutes, std::int32_t seconds) noexcept {
  if (dateTime == nullptr) return kErrInvalidArgument;
  // The parts may differ in sign: 1 hour, -30 minutes and 0 seconds give 1800 s, or
  // 180,000,000,000 units. The sum is taken in 128 bits because the largest hour count alone comes
  // to about 7.7e20 units, beyond 64 bits.
  const __int128 span =
      (static_cast<__int128>(hours) * 3600 + static_cast<__int128>(minutes) * 60 + seconds) * kDateTimeUnitsPerSecond;
  const __int128 shifted = static_cast<__int128>(*dateTime) + span;
  // A result outside the unsigned 64-bit range is refused, and the caller's date-time keeps its
  // value.
  if (shifted < 0 || shifted > static_cast<__int128>(UINT64_MAX)) return kErrInvalidArgument;
  *dateTime = static_cast<std::uint64_t>(shifted);
  return kOk;
}

tERROR DateTimeNow(std::uint64_t* dateTime) noexcept {
  if (dateTime == nullptr) return kErrInvalidArgument;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // File time is joined from its two halves, moved to the year 1 while still in 100 ns steps, then
  // multiplied by 10. The offset has to be added before the multiplication, as it is in 100 ns
  // steps too: file time 0 becomes 5049112320000000000.
  const std::uint64_t fileTime = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  *dateTime = (fileTime + kFileTimeToDateTimeOffset) * 10;
  return kOk;
}

struct ExportRow {
  tDWORD kind;
  tDWORD id;
  QlFunction function;
};

// Callers name F explicitly, so a function whose signature does not convert to the exported type
// fails to compile. The cast then drops the type, and whoever gets the pointer must cast it back
// to that same type before calling.
template <class F>
QlFunction Entry(F function) noexcept {
  return reinterpret_cast<QlFunction>(function);
}

// A row pairs the id with the function type its callers cast to, so the two must be changed
// together. DateTimeNow stands under two ids.
const ExportRow kExportRows[] = {
    {kExportKindCore, kExportTrace, Entry<QlTraceFunction>(Trace)},
    {kExportKindCore, kExportFormat, Entry<QlFormatFunction>(Format)},
    {kExportKindCore, kExportTypeSize, Entry<QlTypeSizeFunction>(TypeSize)},
    {kExportKindCore, kExportDateTimeShift, Entry<QlDateTimeShiftFunction>(ShiftDateTime)},
    {kExportKindTime, kExportDateTimeNow, Entry<QlDateTimeNowFunction>(DateTimeNow)},
    {kExportKindTime, kExportDateTimeNowOut, Entry<QlDateTimeNowFunction>(DateTimeNow)},
    {kExportKindTime, kExportSetUpEnvironment, Entry<QlSetUpEnvironmentFunction>(SetUpEnvironment)},
    {kExportKindPaths, kExportExpandPath, Entry<QlExpandPathFunction>(ExpandPath)},
    {kExportKindPaths, kExportCreateFolder, Entry<QlCreateFolderFunction>(CreateFolder)},
    {kExportKindStrings, kExportStringImport, Entry<QlStringImportFunction>(StringImport)},
    {kExportKindStrings, kExportStringExport, Entry<QlStringExportFunction>(StringExport)},
    {kExportKindStrings, kExportStringCompare, Entry<QlStringCompareFunction>(StringCompare)},
    {kExportKindStrings, kExportStringFind, Entry<QlStringFindFunction>(StringFind)},
    {kExportKindStrings, kExportStringSearchSet, Entry<QlStringSearchSetFunction>(StringSearchSet)},
    {kExportKindStrings, kExportStringFoldCase, Entry<QlStringCaseFunction>(StringFoldCase)},
    {kExportKindStrings, kExportStringUpperCase, Entry<QlStringCaseFunction>(StringUpperCase)},
};

}  // namespace

// Both kind and id must match, since an id is looked up within its kind. A null result means there
// is no such export.
QlFunction FindExport(tDWORD kind, tDWORD id) noexcept {
  for (const ExportRow& row : kExportRows) {
    if (row.kind == kind && row.id == id) return row.function;
  }
  return nullptr;
}

}  // namespace quindle::core
