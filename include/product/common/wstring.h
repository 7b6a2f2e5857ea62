// The settings model's text: cWString, a UTF-16 string on the root heap whose conversions,
// comparisons and searches are the root's string service (exporter 38), and cStringHandle, a
// framework string object bound to one.
#pragma once

#include <product/common/mem_chunk.h>
#include <product/common/root_client.h>

#include <quindle/serializable.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace uvo::types {
template <class CharT>
class basic_string_t;
}  // namespace uvo::types

// Positions and counts are in characters; kStringToEnd (0xFFFF) as a count reaches the end, and
// kStringNotFound (0xFFFE) is the position of nothing found. Failures are answered, never thrown.
class cWString : public QlWString {
 public:
  cWString() noexcept : QlWString{nullptr, 0, 0} {}
  explicit cWString(const char* narrow);  // code page -12
  explicit cWString(const char16_t* text);  // UTF-16
  cWString(const cWString& other);
  cWString(cWString&& other) noexcept;
  ~cWString();

  cWString& operator=(const cWString& other);
  cWString& operator=(cWString&& other) noexcept;
  cWString& operator=(const char* narrow);
  cWString& operator=(const char16_t* text);

  // Room for n characters and the terminator; grows to n, or n + n/2 once it had a buffer.
  // 0x8000006B without a root; the heap's code on failure.
  tERROR Reserve(tDWORD n);
  // count characters of source from position; 0x80064001 out of range, 0x80000041 without memory.
  tERROR Assign(const cWString& source, tDWORD position = 0, tDWORD count = quindle::kStringToEnd);
  // The whole string becomes the text (bytes 0: up to its terminator); a null text clears.
  tERROR Assign(const void* text, tCODEPAGE codePage, tDWORD bytes = 0);
  tERROR AssignNarrow(const char* text) { return Assign(text, quindle::kCodePageNarrow, 0); }
  tERROR Append(const cWString& other);
  tERROR Append(const void* text, tCODEPAGE codePage, tDWORD bytes = 0);
  // Append that ignores a failure.
  cWString& operator+=(const cWString& other);
  tERROR Erase(tDWORD position, tDWORD count = quindle::kStringToEnd);
  // Removes leading (trailing) tabs, line feeds, carriage returns and spaces.
  void TrimLeft();
  void TrimRight();
  // Every occurrence of the pattern by the replacement, both zero-terminated texts in the code page;
  // the search flags go to every search (kStringIgnoreCase: letters match in any case). The search
  // goes on after each inserted replacement, so a replacement that holds the pattern is inserted
  // once. 0x8000004C when none occurs; a text that does not convert is answered at once, the string
  // unchanged.
  tERROR ReplaceAll(const void* pattern, tDWORD flags, const void* replacement, tCODEPAGE codePage);
  // The same for UTF-16 texts, letter case exact.
  tERROR ReplaceAll(const cWString& pattern, const cWString& replacement);
  // Length n; characters between the old and the new length are zero.
  tERROR Resize(tDWORD n);
  // The length becomes the index of the first zero character.
  void CutAtZero() noexcept;
  void Clear() noexcept;
  void Swap(cWString& other) noexcept;

  bool IsEmpty() const noexcept { return length == 0; }
  tDWORD Length() const noexcept { return length; }
  tDWORD Capacity() const noexcept { return capacity; }
  // The text; "" without a buffer.
  const char16_t* Text() const noexcept { return buffer != nullptr ? buffer : u""; }
  // 0 past the end.
  char16_t At(tDWORD index) const noexcept { return buffer != nullptr && index < length ? buffer[index] : 0; }
  // Bytes of the UTF-16 text with its terminator; 0 when empty or too long to say.
  tDWORD ByteSizeWithTerminator() const noexcept;

  // Comparisons through the string service over the whole string; false when it cannot answer.
  bool Equals(const cWString& other) const;
  bool Equals(const char* narrow) const;
  bool Equals(const char16_t* text) const;
  // -1, 0 or 1 as the service orders this string against the text; 2 when it gives no answer.
  std::int32_t Compare(const char* narrow, tDWORD flags = 0) const;
  std::int32_t Compare(const char16_t* text, tDWORD flags = 0) const;

  // Position of the pattern (bytes 0: up to its terminator), or 0xFFFE.
  tDWORD Find(const void* pattern, tDWORD position, tDWORD count, tCODEPAGE codePage, tDWORD flags) const;
  tDWORD Find(const char* narrow, tDWORD position = 0, tDWORD count = quindle::kStringToEnd) const;
  tDWORD Find(const char16_t* text, tDWORD position = 0, tDWORD count = quindle::kStringToEnd) const;
  tDWORD Find(const cWString& pattern, tDWORD position = 0, tDWORD count = quindle::kStringToEnd) const;
  // The last character in the range that belongs to the set, or 0xFFFE.
  tDWORD FindLastOf(const char16_t* set, tDWORD position = 0, tDWORD count = quindle::kStringToEnd) const;

  // The service's case folding in place: two texts so folded compare without regard to case.
  tERROR TransformCase();
  tERROR ToUpper();

  // count characters from position (an empty string when out of range).
  cWString Substring(tDWORD position, tDWORD count = quindle::kStringToEnd) const;
  std::u16string ToStdString() const { return std::u16string(Text(), length); }
  // The text in UTF-8.
  tERROR ToUtf8String(std::string& out) const;
  // The text with its terminator in a code page into the buffer, grown once when short; the
  // buffer's used size is the bytes written.
  tERROR ToCharBuff(tCODEPAGE codePage, cMemChunk& out) const;
  // The text with its terminator into a caller's buffer; 0x80000046 for a null buffer, 0x80000044
  // when short (with the size needed in *written).
  tERROR Export(void* out, tDWORD size, tCODEPAGE codePage, tDWORD* written = nullptr) const;
  // Sets a text property of a framework object to this text (UTF-16); 0x80000046 without one.
  tERROR CopyTo(hOBJECT target, tPROPID property) const;

  // printf-style through the root's formatter; a format in another code page than -12 is UTF-16.
  tERROR Format(tCODEPAGE codePage, const void* format, ...);
  tERROR VFormat(tCODEPAGE codePage, const void* format, va_list args);

 private:
  tDWORD FindBytes(const void* pattern, tDWORD position, tDWORD count, tDWORD bytes, tCODEPAGE codePage,
                   tDWORD flags) const;
  tERROR ReplaceEvery(const cWString& pattern, const cWString& replacement, tDWORD flags);
  // Drops count characters at position, no range mapping.
  void EraseExact(tDWORD position, tDWORD count) noexcept;
  void Release() noexcept;
};

static_assert(sizeof(cWString) == sizeof(QlWString) && alignof(cWString) == alignof(QlWString));

// Other parts of the model name the string so.
using cStringObj = cWString;
using cStrObj = cWString;

bool operator==(const cWString& a, const cWString& b);
bool operator==(const cWString& a, const char* narrow);
bool operator==(const cWString& a, const char16_t* text);
inline bool operator!=(const cWString& a, const cWString& b) { return !(a == b); }
inline bool operator!=(const cWString& a, const char* narrow) { return !(a == narrow); }
inline bool operator!=(const cWString& a, const char16_t* text) { return !(a == text); }
// Ordered as the string service orders them.
bool operator<(const cWString& a, const cWString& b);

// The copies between cWString and the component framework's wide string (or any UTF-16 text).
// The target holds the text (imported as UTF-16), or is empty and the failure is answered.
tERROR AssignUtf16(cWString& target, std::u16string_view text);
// The whole text, its length as it stands (zero characters included).
uvo::types::basic_string_t<char16_t> ToFrameworkString(const cWString& text);

// Forgets the resolved string-service functions. Whoever clears g_QuindleRoot calls it: they live
// in the core module, which goes with the root.
void ResetStringServiceEntries() noexcept;

// A framework string object (interface 100) bound to a cWString, or a file object opened by the
// text of another string object.
class cStringHandle {
 public:
  cStringHandle() noexcept = default;
  // Binds at once; LastResult() tells how it went.
  explicit cStringHandle(cWString& string);
  // A file object (10, 3) named by the source string object's text, with its open mode
  // (0x2040004A) and access (0x2040004E); LastResult() tells how it went.
  cStringHandle(hOBJECT source, tDWORD openMode, tDWORD access);
  cStringHandle(const cStringHandle&) = delete;
  cStringHandle& operator=(const cStringHandle&) = delete;
  // A bound string gets the object's text back; an owned object is closed.
  ~cStringHandle();

  // A new string object holding the string's text; 0x800000D1 when the handle holds an object.
  tERROR Bind(cWString& string);

  hOBJECT Object() const noexcept { return object_; }
  tERROR LastResult() const noexcept { return result_; }

 private:
  void ReadBack() noexcept;

  hOBJECT object_ = nullptr;
  bool owns_ = false;
  cWString* bound_ = nullptr;
  tERROR result_ = quindle::kOk;
};
