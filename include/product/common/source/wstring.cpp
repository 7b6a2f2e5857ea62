/*
 * Implements an owning UTF-16 string made of a buffer, a length and a capacity, the last two in
 * characters without the terminator. Erasing, trimming and resizing work directly on the buffer,
 * while conversion, comparison, search, case mapping and formatting go through functions fetched
 * from the root. When such a function is absent, the methods answer with an error, false or a
 * not-found value. Reserve takes memory from the root's heap and Release returns it there. A null
 * buffer is a valid empty string, so code that writes to the buffer has to allow for it.
 */
#include <product/common/wstring.h>

#include "string_service.h"

#include <component/uvo/types/basic_string.h>

#include <cstring>
#include <utility>

namespace {

using product::kErrNotSupported;
using product::kErrNoRoot;
using quindle::kCodePageNarrow;
using quindle::kCodePageUtf16;
using quindle::kErrInvalidArgument;
using quindle::kErrOutOfMemory;
using quindle::kErrOutOfRange;
using quindle::kOk;
using quindle::kStringNotFound;
using quindle::kStringToEnd;

// From this length on, (length + 1) * 2 no longer fits in 32 bits: 0x80000000 * 2 wraps to 0.
constexpr tDWORD kByteSizeLimit = 0x7FFFFFFFu;
// The most characters a buffer can hold: its bytes, terminator included, fit in 32 bits.
constexpr std::uint64_t kMaxCapacity = (0xFFFFFFFFull - sizeof(char16_t)) / sizeof(char16_t);

bool IsBlank(char16_t c) noexcept { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// The start and count of a range of a string of `length` characters; false when out of range.
bool MapRange(tDWORD length, tDWORD position, tDWORD& count) noexcept {
  // A position equal to the length is valid and leaves an empty range. For length 5 and position
  // 2, kStringToEnd becomes 3.
  if (position > length) return false;
  if (count == kStringToEnd) count = length - position;
  // The 64-bit sum keeps a huge count from wrapping round into the valid range.
  return std::uint64_t{position} + count <= length;
}

// The import of the service, or why there is none.
tERROR Importer(QlStringImportFunction& import) noexcept {
  if (g_QuindleRoot == nullptr) return kErrNoRoot;
  import = product::strings::Import();
  return import != nullptr ? kOk : kErrNotSupported;
}

}  // namespace

// Delegating to the default constructor first matters, because Assign reads the buffer and length
// of this string.
cWString::cWString(const char* narrow) : cWString() { Assign(narrow, kCodePageNarrow, 0); }

cWString::cWString(const char16_t* text) : cWString() { Assign(text, kCodePageUtf16, 0); }

cWString::cWString(const cWString& other) : cWString() { Assign(other, 0, kStringToEnd); }

cWString::cWString(cWString&& other) noexcept : QlWString{other.buffer, other.length, other.capacity} {
  // The source must forget the buffer, or both destructors would free it.
  other.buffer = nullptr;
  other.length = other.capacity = 0;
}

cWString::~cWString() { Release(); }

void cWString::Release() noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  // Without a root the heap is gone with it: nothing to give back.
  if (root == nullptr) return;
  if (buffer != nullptr) root->Free(buffer);
  buffer = nullptr;
  length = capacity = 0;
}

cWString& cWString::operator=(const cWString& other) {
  if (this != &other) Assign(other, 0, kStringToEnd);
  return *this;
}

cWString& cWString::operator=(cWString&& other) noexcept {
  if (this != &other) {
    // After the swap the other string holds this one's old buffer, which is then freed at once
    // instead of living until the other string is destroyed.
    Swap(other);
    other.Release();
  }
  return *this;
}

cWString& cWString::operator=(const char* narrow) {
  Assign(narrow, kCodePageNarrow, 0);
  return *this;
}

cWString& cWString::operator=(const char16_t* text) {
  Assign(text, kCodePageUtf16, 0);
  return *this;
}

// Makes room for n characters, with the terminator added on top. The text is kept, and a failure
// leaves the string unchanged.
tERROR cWString::Reserve(tDWORD n) {
  if (capacity >= n) return kOk;
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return kErrNoRoot;
  // A first allocation is exact, later ones add half to make repeated appends cheaper: a request
  // for 100 characters then reserves 150.
  const std::uint64_t grown = capacity == 0 ? std::uint64_t{n} : std::uint64_t{n} + n / 2;
  if (grown > kMaxCapacity) return kErrOutOfMemory;
  void* block = nullptr;
  const tERROR result =
      root->Realloc(&block, buffer, static_cast<tDWORD>((grown + 1) * sizeof(char16_t)));
  if (result < 0) return result;
  if (block == nullptr) return kErrOutOfMemory;
  // A fresh block holds no text, so length and terminator are set below; a grown block brings its
  // own along.
  const bool first = buffer == nullptr;
  buffer = static_cast<char16_t*>(block);
  capacity = static_cast<tDWORD>(grown);
  if (first) {
    length = 0;
    buffer[0] = 0;
  }
  return kOk;
}

tERROR cWString::Assign(const cWString& source, tDWORD position, tDWORD count) {
  const tDWORD sourceLength = source.buffer != nullptr ? source.length : 0;
  // The range is checked before anything is changed, so a bad position leaves the target as it
  // was.
  if (!MapRange(sourceLength, position, count)) return kErrOutOfRange;
  if (count == 0) {
    Clear();
    return kOk;
  }
  if (&source == this) {
    // A part of itself: drop what lies around it.
    EraseExact(position + count, length - position - count);
    // The tail went first, while position still counted from the old start: "abcdef" with position
    // 2 and count 3 becomes "abcde", then "cde".
    EraseExact(0, position);
    return kOk;
  }
  if (Reserve(count) < 0) return kErrOutOfMemory;
  // The strings are different objects here, each with its own buffer, so the ranges cannot
  // overlap.
  std::memcpy(buffer, source.buffer + position, count * sizeof(char16_t));
  buffer[count] = 0;
  length = count;
  return kOk;
}

tERROR cWString::Assign(const void* text, tCODEPAGE codePage, tDWORD bytes) {
  if (text == nullptr) {
    Clear();
    return kOk;
  }
  QlStringImportFunction import = nullptr;
  if (const tERROR available = Importer(import); available < 0) return available;
  // The import replaces a range of characters in this string: here the whole old text, in Append
  // an empty range at the end, in ReplaceEvery a single match.
  return import(this, 0, buffer != nullptr ? length : 0, text, bytes, codePage);
}

tERROR cWString::Append(const cWString& other) {
  const tDWORD added = other.buffer != nullptr ? other.length : 0;
  if (added == 0) return kOk;
  // Summed in 64 bits, so two long strings cannot wrap to a small request.
  const std::uint64_t needed = std::uint64_t{length} + added + 1;
  if (needed > kMaxCapacity) return kErrOutOfMemory;
  if (Reserve(static_cast<tDWORD>(needed)) < 0) return kErrOutOfMemory;
  // other may be this string, whose buffer may just have moved.
  std::memmove(buffer + length, other.buffer, added * sizeof(char16_t));
  // The added length was read at the start, because this line changes other.length too when a
  // string is appended to itself: "ab" becomes "abab".
  length += added;
  buffer[length] = 0;
  return kOk;
}

tERROR cWString::Append(const void* text, tCODEPAGE codePage, tDWORD bytes) {
  // Null is an error here, whereas Assign takes it as a request to clear.
  if (text == nullptr) return kErrInvalidArgument;
  QlStringImportFunction import = nullptr;
  if (const tERROR available = Importer(import); available < 0) return available;
  return import(this, buffer != nullptr ? length : 0, 0, text, bytes, codePage);
}

cWString& cWString::operator+=(const cWString& other) {
  Append(other);
  return *this;
}

tERROR cWString::Erase(tDWORD position, tDWORD count) {
  if (!MapRange(length, position, count)) return kErrOutOfRange;
  EraseExact(position, count);
  return kOk;
}

// The range is not checked: callers make sure that position + count lies within length. The buffer
// keeps its capacity.
void cWString::EraseExact(tDWORD position, tDWORD count) noexcept {
  if (count == 0 || buffer == nullptr) return;
  if (position == 0 && count == length) {
    length = 0;
    buffer[0] = 0;
    return;
  }
  // For "abcdef" with position 1 and count 2, the 3 characters "def" move to index 1, giving
  // "adef". The ranges may overlap, hence memmove.
  std::memmove(buffer + position, buffer + position + count, (length - position - count) * sizeof(char16_t));
  length -= count;
  buffer[length] = 0;
}

// The blanks are counted first, so the text is moved once and not once per blank. A null buffer
// has length 0 and is never read.
void cWString::TrimLeft() {
  tDWORD blanks = 0;
  while (blanks < length && IsBlank(buffer[blanks])) ++blanks;
  EraseExact(0, blanks);
}

void cWString::TrimRight() {
  tDWORD kept = length;
  while (kept > 0 && IsBlank(buffer[kept - 1])) --kept;
  EraseExact(kept, length - kept);
}

tERROR cWString::ReplaceAll(const void* pattern, tDWORD flags, const void* replacement, tCODEPAGE codePage) {
  if (pattern == nullptr || replacement == nullptr) return kErrInvalidArgument;
  // Pattern and replacement are converted once up front, so the replacing loop deals with UTF-16
  // alone.
  cWString from;
  cWString to;
  if (const tERROR made = from.Assign(pattern, codePage, 0); made < 0) return made;
  if (const tERROR made = to.Assign(replacement, codePage, 0); made < 0) return made;
  return ReplaceEvery(from, to, flags);
}

tERROR cWString::ReplaceAll(const cWString& from, const cWString& to) { return ReplaceEvery(from, to, 0); }

tERROR cWString::ReplaceEvery(const cWString& from, const cWString& to, tDWORD flags) {
  // An empty pattern would match everywhere, for ever.
  if (from.IsEmpty()) return kErrInvalidArgument;
  QlStringImportFunction import = nullptr;
  if (const tERROR available = Importer(import); available < 0) return available;
  // The length is passed in bytes, as the service expects, while positions and counts stay in
  // characters.
  const auto patternBytes = from.length * static_cast<tDWORD>(sizeof(char16_t));
  bool replaced = false;
  tDWORD position = 0;
  while (position <= length) {
    const tDWORD found = FindBytes(from.Text(), position, kStringToEnd, patternBytes, kCodePageUtf16, flags);
    if (found == kStringNotFound) break;
    const tERROR result =
        import(this, found, from.length, to.Text(), to.length * static_cast<tDWORD>(sizeof(char16_t)), kCodePageUtf16);
    // Matches replaced before the failure stay replaced.
    if (result < 0) return result;
    replaced = true;
    // The search goes on behind the inserted text, so a replacement containing the pattern is not
    // matched again: "a" to "aa" turns "aba" into "aabaa" and stops.
    position = found + to.length;
  }
  // Finding no match is reported as an error code, which callers have to tell apart from a real
  // failure.
  return replaced ? kOk : quindle::kErrEntryNotFound;
}

// Shrinking cuts the text and keeps the memory; growing pads with zero characters that count
// towards the length.
tERROR cWString::Resize(tDWORD n) {
  if (length == n) return kOk;
  if (const tERROR reserved = Reserve(n); reserved < 0) return reserved;
  // Stale heap bytes would read as text.
  if (n > length) std::memset(buffer + length, 0, (n - length) * sizeof(char16_t));
  // The buffer cannot be null here: n differs from length, so either there was text already or
  // Reserve has just allocated.
  buffer[n] = 0;
  length = n;
  return kOk;
}

// Drops what follows the first zero character, such as the padding Resize adds. The character at
// the new end is already zero, so no terminator needs writing.
void cWString::CutAtZero() noexcept {
  if (buffer == nullptr) return;
  tDWORD end = 0;
  while (end < length && buffer[end] != 0) ++end;
  length = end;
}

// Keeps the buffer and its capacity for the next text; Release is what frees them.
void cWString::Clear() noexcept {
  length = 0;
  if (buffer != nullptr) buffer[0] = 0;
}

void cWString::Swap(cWString& other) noexcept {
  std::swap(buffer, other.buffer);
  std::swap(length, other.length);
  std::swap(capacity, other.capacity);
}

tDWORD cWString::ByteSizeWithTerminator() const noexcept {
  // An empty string gives 0 and not the 2 bytes of a lone terminator; 3 characters give 8.
  if (length == 0 || length >= kByteSizeLimit) return 0;
  return (length + 1) * static_cast<tDWORD>(sizeof(char16_t));
}

// The service reports equality as a result of zero or above. Without the service nothing is equal,
// not even a string to itself.
bool cWString::Equals(const cWString& other) const {
  QlStringCompareFunction compare = product::strings::Compare();
  if (compare == nullptr) return false;
  return compare(this, 0, kStringToEnd, other.Text(), other.length * static_cast<tDWORD>(sizeof(char16_t)),
                 kCodePageUtf16, 0, nullptr) >= 0;
}

bool cWString::Equals(const char* narrow) const {
  QlStringCompareFunction compare = product::strings::Compare();
  if (compare == nullptr) return false;
  return compare(this, 0, kStringToEnd, narrow, 0, kCodePageNarrow, 0, nullptr) >= 0;
}

bool cWString::Equals(const char16_t* text) const {
  QlStringCompareFunction compare = product::strings::Compare();
  if (compare == nullptr) return false;
  return compare(this, 0, kStringToEnd, text, 0, kCodePageUtf16, 0, nullptr) >= 0;
}

std::int32_t cWString::Compare(const char* narrow, tDWORD flags) const {
  // The value 2 remains when there is no service to ask; it is neither 0 nor the -1 that operator<
  // looks for.
  std::int32_t order = 2;
  if (QlStringCompareFunction compare = product::strings::Compare(); compare != nullptr) {
    compare(this, 0, kStringToEnd, narrow, 0, kCodePageNarrow, flags, &order);
  }
  return order;
}

std::int32_t cWString::Compare(const char16_t* text, tDWORD flags) const {
  std::int32_t order = 2;
  if (QlStringCompareFunction compare = product::strings::Compare(); compare != nullptr) {
    compare(this, 0, kStringToEnd, text, 0, kCodePageUtf16, flags, &order);
  }
  return order;
}

tDWORD cWString::Find(const void* pattern, tDWORD position, tDWORD count, tCODEPAGE codePage, tDWORD flags) const {
  return FindBytes(pattern, position, count, 0, codePage, flags);
}

// Here bytes is the pattern's size, with 0 passed where the caller has only a pointer. A failed
// search, an absent service and a missing match all give kStringNotFound.
tDWORD cWString::FindBytes(const void* pattern, tDWORD position, tDWORD count, tDWORD bytes, tCODEPAGE codePage,
                           tDWORD flags) const {
  tDWORD found = kStringNotFound;
  if (QlStringFindFunction find = product::strings::Find(); find != nullptr) {
    if (find(this, position, count, pattern, bytes, codePage, flags, &found) < 0) return kStringNotFound;
  }
  return found;
}

tDWORD cWString::Find(const char* narrow, tDWORD position, tDWORD count) const {
  return FindBytes(narrow, position, count, 0, kCodePageNarrow, 0);
}

tDWORD cWString::Find(const char16_t* text, tDWORD position, tDWORD count) const {
  return FindBytes(text, position, count, 0, kCodePageUtf16, 0);
}

tDWORD cWString::Find(const cWString& pattern, tDWORD position, tDWORD count) const {
  return FindBytes(pattern.Text(), position, count, pattern.length * static_cast<tDWORD>(sizeof(char16_t)),
              kCodePageUtf16, 0);
}

tDWORD cWString::FindLastOf(const char16_t* set, tDWORD position, tDWORD count) const {
  constexpr tDWORD kBelongsToSet = 1;
  tDWORD found = kStringNotFound;
  if (QlStringSearchSetFunction search = product::strings::SearchSet(); search != nullptr) {
    // The search runs from the end of the range, so the first hit is the last character that
    // belongs to the set.
    if (search(this, position, count, set, 0, kCodePageUtf16, quindle::kStringFromEnd, kBelongsToSet, &found) < 0) {
      return kStringNotFound;
    }
  }
  return found;
}

tERROR cWString::TransformCase() {
  if (buffer == nullptr || length == 0) return kOk;
  QlStringCaseFunction fold = product::strings::FoldCase();
  // Two causes share the null function, so the root is checked to tell them apart.
  if (fold == nullptr) return g_QuindleRoot == nullptr ? kErrNoRoot : kErrNotSupported;
  // The text is changed in place, so its length in characters stays the same.
  return fold(buffer, length * static_cast<tDWORD>(sizeof(char16_t)), kCodePageUtf16);
}

tERROR cWString::ToUpper() {
  if (buffer == nullptr || length == 0) return kOk;
  QlStringCaseFunction upper = product::strings::UpperCase();
  if (upper == nullptr) return g_QuindleRoot == nullptr ? kErrNoRoot : kErrNotSupported;
  upper(buffer, length * static_cast<tDWORD>(sizeof(char16_t)), kCodePageUtf16);
  return kOk;
}

cWString cWString::Substring(tDWORD position, tDWORD count) const {
  cWString part;
  // A range outside the string makes Assign fail before it touches part, so the result is an empty
  // string.
  part.Assign(*this, position, count);
  return part;
}

tERROR cWString::ToUtf8String(std::string& out) const {
  // Cleared first, so a failed conversion leaves an empty result and no older text.
  out.clear();
  cCharBuff<256> converted;
  if (const tERROR result = ToCharBuff(quindle::kCodePageUtf8, converted); result < 0) return result;
  // The bytes written end with the terminator.
  if (converted.used > 1) out.assign(converted.Text(), converted.used - 1);
  return kOk;
}

tERROR cWString::Export(void* out, tDWORD size, tCODEPAGE codePage, tDWORD* written) const {
  // Set before the checks, so the early returns report 0 bytes written.
  if (written != nullptr) *written = 0;
  if (out == nullptr) return kErrInvalidArgument;
  QlStringExportFunction exporter = product::strings::Export();
  if (exporter == nullptr) return g_QuindleRoot == nullptr ? kErrNoRoot : kErrNotSupported;
  return exporter(out, size, codePage, Text(), length * static_cast<tDWORD>(sizeof(char16_t)), kCodePageUtf16,
                  quindle::kStringWithTerminator, written);
}

tERROR cWString::ToCharBuff(tCODEPAGE codePage, cMemChunk& out) const {
  if (product::strings::Export() == nullptr) return g_QuindleRoot == nullptr ? kErrNoRoot : kErrNotSupported;
  // The length goes in as characters here, while the direct export call above takes bytes.
  return out.AssignConverted(Text(), length, codePage);
}

tERROR cWString::CopyTo(hOBJECT target, tPROPID property) const {
  if (target == nullptr || target->system == nullptr) return kErrInvalidArgument;
  // The terminator is counted, so an empty string is sent as 2 bytes.
  return target->system->SetPropertyString(nullptr, property, Text(),
                                           (length + 1) * static_cast<tDWORD>(sizeof(char16_t)), kCodePageUtf16);
}

tERROR cWString::Format(tCODEPAGE codePage, const void* format, ...) {
  va_list args;
  va_start(args, format);
  const tERROR result = VFormat(codePage, format, args);
  va_end(args);
  return result;
}

// The formatter takes a narrow pattern, so a wide one is converted first. It then runs twice, once
// without a buffer to measure and once to write, and the narrow result is converted back.
tERROR cWString::VFormat(tCODEPAGE codePage, const void* format, va_list args) {
  if (format == nullptr) return kErrInvalidArgument;
  QlFormatFunction formatter = product::strings::Formatter();
  if (formatter == nullptr) return kErrNotSupported;
  cCharBuff<256> narrowFormat;
  const char* pattern = static_cast<const char*>(format);
  if (codePage != kCodePageNarrow) {
    const cWString wide(static_cast<const char16_t*>(format));
    if (const tERROR converted = wide.ToCharBuff(kCodePageNarrow, narrowFormat); converted < 0) return converted;
    pattern = narrowFormat.Text();
  }
  va_list measuring;
  // A pass uses up its argument list, so measuring runs on a copy and args stays fresh for the
  // writing pass.
  va_copy(measuring, args);
  const tDWORD needed = formatter(nullptr, 0, pattern, measuring);
  va_end(measuring);
  // One more is added for the terminator below, and the largest 32-bit value would wrap to 0.
  if (needed >= 0xFFFFFFFFu) return kErrOutOfMemory;
  cCharBuff<256> output;
  if (output.Reserve(needed + 1, false) == nullptr) return kErrOutOfMemory;
  formatter(output.Items(), needed + 1, pattern, args);
  // This string is first changed here, after formatting is over, so the arguments may point to its
  // own old text.
  return Assign(output.Text(), kCodePageNarrow, needed + 1);
}

tERROR AssignUtf16(cWString& target, std::u16string_view text) {
  // Handled apart because a byte count of 0 elsewhere goes with text of unstated length, and an
  // empty view may have a null pointer.
  if (text.empty()) {
    target.Clear();
    return quindle::kOk;
  }
  // A byte count the import cannot take is refused.
  const std::size_t bytes = text.size() * sizeof(char16_t);
  const tERROR result = bytes > 0xFFFFFFFEu ? quindle::kErrInvalidArgument
                                            : target.Assign(text.data(), quindle::kCodePageUtf16, static_cast<tDWORD>(bytes));
  // A failure leaves the target empty, so its old text cannot be taken for the new one.
  if (result < 0) target.Clear();
  return result;
}

uvo::types::basic_string_t<char16_t> ToFrameworkString(const cWString& text) {
  return uvo::types::basic_string_t<char16_t>(text.Text(), text.Length());
}

bool operator==(const cWString& a, const cWString& b) { return a.Equals(b); }
bool operator==(const cWString& a, const char* narrow) { return a.Equals(narrow); }
bool operator==(const cWString& a, const char16_t* text) { return a.Equals(text); }

// Only -1 means less, so without a string service neither of two strings sorts before the other.
bool operator<(const cWString& a, const cWString& b) { return a.Compare(b.Text(), 0) == -1; }
