// Small shared functions of the plug-in: notification event names, text conversions and
// formatting, the text of a GUI description node, the selected row of a GUI list, whole files
// through the older framework, the memory cache's limit and the binary form of a textual SID.
// None keeps state of its own.
#pragma once

#include <product/common/mem_chunk.h>
#include <product/common/wstring.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/memory/memory_cache.h>

#include <quindle/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class CDescriptionNode;
class CItemBase;
class CListItem;
struct CListRow;

// The upper limit the plug-in gives the framework's memory cache: 100 MiB.
inline constexpr std::uint32_t kMemoryCacheHighLimit = 0x6400000;

// The name of a notification event in the policy's notification sections; with the cloud-verdict
// flag the ids that have a cloud variant take it. An id without a name is its eight lower-case
// hexadecimal digits.
std::u16string GetEventTypeName(tDWORD eventId, bool cloudVerdict);

// The UTF-16 text that the node's property "text" stands for in the node's section, as the item
// looks it up; empty without a node, an item or a non-empty "text".
std::u16string GetNodeText(CDescriptionNode* node, CItemBase* item);

// Steps `row` (zeroed by the caller: the first) to the next selected row of the list; true when
// there is one. Unless the list's state bit 0x8 is set, exactly one row must be selected, else
// false and `row` as it was.
bool IsVectorItemValid(CListItem* list, CListRow& row);
// The data the list holds for that row when IsVectorItemValid finds it, else null.
void* GetVectorItemIfValid(CListItem* list, CListRow& row);

// The whole file in `out` through the older framework's file object; the first failing code
// (0x80000046 when no object can be made). After a failed read `out` still has the file's size.
tERROR ReadFileBytes(const cWString& path, std::string& out);
// The file created or replaced with exactly `data`; the first failing code.
tERROR WriteFileBytes(const cWString& path, const std::string& data);

// Eight lower-case hexadecimal digits.
std::string FormatHex32(tDWORD value);
// Up to eight hexadecimal digits after white space (a "0x" and a sign count among the eight);
// 0 for a null text or no digits.
tDWORD ParseHex32(const char* text);

// Whole zero-terminated texts through the system's UTF-8 code page; empty when the conversion
// gives nothing (a null text included).
std::string WideToUtf8(const char16_t* text);
std::u16string Utf8ToWide(const char* text);

// printf for UTF-16 as the wide C runtime reads it: "%s" and "%c" take UTF-16, "%S", "%C", "%hs"
// and "%hc" narrow text. Formatted by the older framework's formatter (empty without a root) and
// cut at 1023 units, never in the middle of a surrogate pair.
void FormatWide(std::u16string& out, const char16_t* format, ...);

// `out` becomes the source with every double quote doubled.
void DoubleQuotes(cWString& out, const cWString& source);

// Two upper-case digits per byte, then "-" inserted at the positions 20, 16, 12 and 8 that the text
// reaches: 16 bytes give the GUID form without braces.
std::u16string BytesToGuidText(const void* bytes, std::size_t count);

// The binary SID of the text in `out` (null: the empty text); `out` is empty when the text is no
// SID.
void StringSidToSidBytes(cMemChunk& out, const char16_t* sidText);

class CMemoryCacheManager {
 public:
  // Once per holder: takes the framework's memory cache manager into it and sets the cache's upper
  // limit to kMemoryCacheHighLimit, the lower kept. A holder that holds a manager already answers 0.
  // A failing step is traced through the root at 300 and its code answered; only a failure to get
  // the manager leaves the holder empty.
  static tERROR CheckOrUpdateMemoryCacheSettings(uvo::iface_ptr_t<uvo::IMemoryCacheManager>& manager);
};
