// The string service (exports of kind 38) over QlWString: ranges in characters, texts in the code
// pages 1200, -12 and -14, case by the Unicode simple mappings.
#include "internal.h"

#include <quindle/exports.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/text/conversion.h>

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>

namespace quindle::core {

namespace {

using quindle::kErrNoRoot;
// The longest string the service makes, in characters.
constexpr tDWORD kMaxStringLength = 0x3FFFFFFE;

// The simple case mappings of the C.UTF-8 locale, which holds all of Unicode's; never the
// process's own locale. Freed when the library is unloaded, as a console unloads it.
locale_t CaseLocale() noexcept {
  // Owns the locale so that static destruction frees it. Copying is deleted because two owners
  // would free the same handle twice.
  struct Holder {
    // A failed newlocale leaves the zero handle here; the destructor skips it and MapCase falls
    // back to ASCII.
    Holder() noexcept : locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
      if (locale != locale_t{}) freelocale(locale);
    }
    const locale_t locale;
  };
  static const Holder holder;
  return holder.locale;
}

char32_t MapCase(char32_t c, bool upper) noexcept {
  const locale_t locale = CaseLocale();
  // Without the locale just the ASCII letters are mapped, 0x20 apart: 'a' is 0x61 and becomes
  // 0x41, 'A'. Other characters come back unchanged.
  if (locale == locale_t{}) {
    if (upper && c >= U'a' && c <= U'z') return c - 0x20;
    if (!upper && c >= U'A' && c <= U'Z') return c + 0x20;
    return c;
  }
  const wint_t mapped = upper ? towupper_l(static_cast<wint_t>(c), locale) : towlower_l(static_cast<wint_t>(c), locale);
  return static_cast<char32_t>(mapped);
}

// Maps the case of every code point in place; a mapping that changes the number of units (none
// of the simple ones does) leaves its character as it was.
void MapCaseInPlace(char16_t* text, std::size_t count, bool upper) noexcept {
  // The callback is given the code point but not its place, so the offset is counted here in
  // units: a letter, a surrogate pair and a letter start at 0, 1 and 3.
  std::size_t at = 0;
  uvo::text::ForEachCodePoint(text, static_cast<std::uint32_t>(count), [&](char32_t c) {
    const std::size_t units = c > 0xFFFF ? 2 : 1;
    char16_t mapped[2];
    if (uvo::text::CodePointToUtf16(MapCase(c, upper), mapped) == units) std::copy_n(mapped, units, text + at);
    at += units;
    return true;
  });
}

// The string's characters in [position, position + count); 0xFFFF counts to the end.
tERROR Range(const QlWString* string, tDWORD position, tDWORD count, std::u16string_view& range) noexcept {
  if (string == nullptr) return kErrInvalidArgument;
  // A string without a buffer counts as empty, whatever its length field says.
  const tDWORD length = string->buffer != nullptr ? string->length : 0;
  // A position equal to the length passes and gives an empty range at the end, which is how Import
  // appends.
  if (position > length) return kErrOutOfRange;
  if (count == kStringToEnd) count = length - position;
  // The position was checked first, so the subtraction can't wrap, while position + count could.
  // With length 5 and position 3, a count of 3 exceeds the 2 characters left and is refused.
  if (count > length - position) return kErrOutOfRange;
  range = std::u16string_view(string->buffer != nullptr ? string->buffer + position : u"", count);
  return kOk;
}

// A text of the caller's: `bytes` 0 reads to the terminator.
tERROR Source(const void* text, tDWORD bytes, tCODEPAGE codePage, std::u16string& out) {
  if (text == nullptr) return kErrInvalidArgument;
  return DecodeText(text, bytes == 0 ? kToTerminator : bytes, codePage, out);
}

// The texts as the flags compare them: without case, and with "/" as "\" for paths.
void Normalise(std::u16string& text, tDWORD flags) noexcept {
  // Either flag is enough to drop case, so a path comparison ignores case even without
  // kStringIgnoreCase.
  if ((flags & (kStringIgnoreCase | kStringPathCompare)) == 0) return;
  // Neither step changes the number of units, so an offset that Find gets in the normalised copy
  // is also an offset in the string itself.
  MapCaseInPlace(text.data(), text.size(), false);
  if ((flags & kStringPathCompare) != 0) std::replace(text.begin(), text.end(), u'/', u'\\');
}

// Replaces the characters of the range by the decoded text: a count of 0 inserts, an empty text
// deletes. Each failure returns before a field of the target changes.
tERROR Import(QlWString* target, tDWORD position, tDWORD count, const void* text, tDWORD bytes, tCODEPAGE codePage) {
  std::u16string_view range;
  if (const tERROR checked = Range(target, position, count, range); checked < 0) return checked;
  // The text is decoded into storage of its own before the buffer is moved or overwritten, so it
  // may lie inside the target's own buffer.
  std::u16string source;
  if (const tERROR decoded = Source(text, bytes, codePage, source); decoded < 0) return decoded;
  const tDWORD length = target->buffer != nullptr ? target->length : 0;
  // For a length of 10, a range of 3 and a source of 5 this gives 12.
  const std::size_t newLength = std::size_t{length} - range.size() + source.size();
  // This limit also keeps the byte size below within a tDWORD: (0x3FFFFFFE + 1) * 2 is 0x7FFFFFFE.
  if (newLength > kMaxStringLength) return kErrOutOfMemory;
  // The capacity leaves out the terminator, for which the block has one unit more. A missing
  // buffer is allocated even for an empty result, since the terminator is written in any case.
  if (target->buffer == nullptr || newLength > target->capacity) {
    Root* root = Root::Current();
    if (root == nullptr) return kErrNoRoot;
    void* block = nullptr;
    const tERROR grown =
        root->ReallocateBlock(&block, target->buffer, static_cast<tDWORD>((newLength + 1) * sizeof(char16_t)));
    if (grown < 0) return grown;
    target->buffer = static_cast<char16_t*>(block);
    target->capacity = static_cast<tDWORD>(newLength);
  }
  char16_t* buffer = target->buffer;
  const std::size_t tail = length - position - range.size();
  // The tail moves before the source is written, which could otherwise overwrite it, and by
  // memmove because the two places may overlap. Putting 3 characters over "bc" in "abcdef" moves
  // "def" from 3 to 4, then fills 1 to 3.
  std::memmove(buffer + position + source.size(), buffer + position + range.size(), tail * sizeof(char16_t));
  if (!source.empty()) std::memcpy(buffer + position, source.data(), source.size() * sizeof(char16_t));
  target->length = static_cast<tDWORD>(newLength);
  buffer[newLength] = 0;
  return kOk;
}

// Converts a text from one code page to another by way of UTF-16; no QlWString takes part.
tERROR Export(void* buffer, tDWORD bufferBytes, tCODEPAGE bufferCodePage, const void* text, tDWORD bytes,
              tCODEPAGE codePage, tDWORD flags, tDWORD* written) {
  if (written != nullptr) *written = 0;
  std::u16string source;
  if (const tERROR decoded = Source(text, bytes, codePage, source); decoded < 0) return decoded;
  std::string encoded;
  if (const tERROR made = EncodeText(source, bufferCodePage, encoded); made < 0) return made;
  // The encoded bytes end in a terminator, one unit of the target code page. "ab" in UTF-16 takes
  // 6 bytes, of which 4 are counted when kStringWithTerminator is not set.
  const std::size_t terminator = bufferCodePage == kCodePageUtf16 ? sizeof(char16_t) : 1;
  const std::size_t needed = (flags & kStringWithTerminator) != 0 ? encoded.size() : encoded.size() - terminator;
  if (needed > UINT32_MAX) return kErrOutOfMemory;
  // Set before the buffer is looked at, so a caller with no buffer or too small a one still learns
  // the size it needs.
  if (written != nullptr) *written = static_cast<tDWORD>(needed);
  if (buffer == nullptr) return kOk;
  if (needed > bufferBytes) return kErrBufferTooSmall;
  std::memcpy(buffer, encoded.data(), needed);
  return kOk;
}

// The operands of compare, find and search: the string's range and the caller's text, both as the
// flags compare them.
tERROR Operands(const QlWString* string, tDWORD position, tDWORD count, const void* text, tDWORD bytes,
                tCODEPAGE codePage, tDWORD flags, std::u16string& own, std::u16string& other) {
  std::u16string_view range;
  if (const tERROR checked = Range(string, position, count, range); checked < 0) return checked;
  if (const tERROR decoded = Source(text, bytes, codePage, other); decoded < 0) return decoded;
  // A copy, because the normalising below must not change the caller's string.
  own.assign(range);
  Normalise(own, flags);
  Normalise(other, flags);
  return kOk;
}

tERROR Compare(const QlWString* string, tDWORD position, tDWORD count, const void* text, tDWORD bytes,
               tCODEPAGE codePage, tDWORD flags, std::int32_t* order) {
  std::u16string own;
  std::u16string other;
  if (const tERROR read = Operands(string, position, count, text, bytes, codePage, flags, own, other); read < 0) {
    return read;
  }
  // The order is that of the UTF-16 units, not of a language or of code points: a surrogate pair,
  // starting at 0xD800 or above, sorts before U+E000.
  const int compared = own.compare(other);
  const std::int32_t ordering = compared < 0 ? -1 : (compared > 0 ? 1 : 0);
  // Without a place for the order the result code carries the answer; with one, unequal texts
  // still return kOk.
  if (order == nullptr) return ordering == 0 ? kOk : kErrNotEqual;
  *order = ordering;
  return kOk;
}

tERROR Find(const QlWString* string, tDWORD position, tDWORD count, const void* pattern, tDWORD bytes,
            tCODEPAGE codePage, tDWORD flags, tDWORD* found) {
  if (found == nullptr) return kErrInvalidArgument;
  *found = kStringNotFound;
  std::u16string haystack;
  std::u16string needle;
  if (const tERROR read = Operands(string, position, count, pattern, bytes, codePage, flags, haystack, needle);
      read < 0) {
    return read;
  }
  // From the end, the last match wins: "abc" in "abcabc" is found at 3 instead of 0. An empty
  // needle matches at once, at the start or at the end of the range.
  const std::size_t at = (flags & kStringFromEnd) != 0 ? haystack.rfind(needle) : haystack.find(needle);
  // The match is relative to the range, the answer to the whole string: position 4 and a match at
  // 2 give 6. A miss is no error and leaves kStringNotFound.
  if (at != std::u16string::npos) *found = static_cast<tDWORD>(position + at);
  return kOk;
}

tERROR SearchSet(const QlWString* string, tDWORD position, tDWORD count, const void* set, tDWORD bytes,
                 tCODEPAGE codePage, tDWORD flags, tDWORD mode, tDWORD* found) {
  if (found == nullptr) return kErrInvalidArgument;
  *found = kStringNotFound;
  std::u16string range;
  std::u16string characters;
  // The set is taken as it is written.
  if (const tERROR read = Operands(string, position, count, set, bytes, codePage, 0, range, characters); read < 0) {
    return read;
  }
  // The direction is still taken from the flags, though Operands was given 0 so that neither text
  // is normalised.
  const bool fromEnd = (flags & kStringFromEnd) != 0;
  std::size_t at = 0;
  // A mode other than 0 looks for a character in the set, 0 for one outside it. With an empty set
  // the first finds nothing and the second stops at the first character it looks at.
  if (mode != 0) {
    at = fromEnd ? range.find_last_of(characters) : range.find_first_of(characters);
  } else {
    at = fromEnd ? range.find_last_not_of(characters) : range.find_first_not_of(characters);
  }
  if (at != std::u16string::npos) *found = static_cast<tDWORD>(position + at);
  return kOk;
}

tERROR ChangeCase(void* text, tDWORD bytes, tCODEPAGE codePage, bool upper) noexcept {
  if (text == nullptr || codePage != kCodePageUtf16) return kErrInvalidArgument;
  // The byte count is taken as it stands, so 0 changes nothing here, and an odd last byte is left
  // alone: 7 bytes make 3 units.
  const std::size_t count = bytes / sizeof(char16_t);
  // The caller's buffer may lie at any byte: work on an aligned copy.
  std::u16string units(count, u'\0');
  std::memcpy(units.data(), text, count * sizeof(char16_t));
  MapCaseInPlace(units.data(), count, upper);
  std::memcpy(text, units.data(), count * sizeof(char16_t));
  return kOk;
}

}  // namespace

tERROR StringImport(QlWString* target, tDWORD position, tDWORD count, const void* text, tDWORD bytes,
                    tCODEPAGE codePage) noexcept {
  // The import allocates and may throw; the guard stands between it and this noexcept function,
  // where an escaping exception would end the process.
  return uvo::Guarded([&] { return Import(target, position, count, text, bytes, codePage); });
}

tERROR StringExport(void* buffer, tDWORD bufferBytes, tCODEPAGE bufferCodePage, const void* text, tDWORD bytes,
                    tCODEPAGE codePage, tDWORD flags, tDWORD* written) noexcept {
  return uvo::Guarded(
      [&] { return Export(buffer, bufferBytes, bufferCodePage, text, bytes, codePage, flags, written); });
}

tERROR StringCompare(const QlWString* string, tDWORD position, tDWORD count, const void* text, tDWORD bytes,
                     tCODEPAGE codePage, tDWORD flags, std::int32_t* order) noexcept {
  return uvo::Guarded([&] { return Compare(string, position, count, text, bytes, codePage, flags, order); });
}

tERROR StringFind(const QlWString* string, tDWORD position, tDWORD count, const void* pattern, tDWORD bytes,
                  tCODEPAGE codePage, tDWORD flags, tDWORD* found) noexcept {
  return uvo::Guarded([&] { return Find(string, position, count, pattern, bytes, codePage, flags, found); });
}

tERROR StringSearchSet(const QlWString* string, tDWORD position, tDWORD count, const void* set, tDWORD bytes,
                       tCODEPAGE codePage, tDWORD flags, tDWORD mode, tDWORD* found) noexcept {
  return uvo::Guarded([&] { return SearchSet(string, position, count, set, bytes, codePage, flags, mode, found); });
}

// Folds to lower case, the direction Normalise uses too, so a folded buffer agrees with what a
// comparison without case sees.
tERROR StringFoldCase(void* text, tDWORD bytes, tCODEPAGE codePage) noexcept {
  return uvo::Guarded([&] { return ChangeCase(text, bytes, codePage, false); });
}

tERROR StringUpperCase(void* text, tDWORD bytes, tCODEPAGE codePage) noexcept {
  return uvo::Guarded([&] { return ChangeCase(text, bytes, codePage, true); });
}

}  // namespace quindle::core
