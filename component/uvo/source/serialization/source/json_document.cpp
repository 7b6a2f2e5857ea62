#include <component/uvo/serialization/json_document.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace uvo::json {

// A large document has hundreds of thousands of small nodes: they are carved
// out of slabs instead of asking the heap for each, and destroying one only
// counts down its slab. A document is used by one thread at a time, so the
// count is plain.
namespace detail {

struct NodeSlab {
  // Nodes made here and not yet destroyed, plus one while an arena fills the slab.
  std::size_t live;
  std::size_t bytes;
  // Mapped on its own (in large pages where the system has them) rather than taken from the heap.
  bool mapped;
};

namespace {

// Slabs double from the first size to the large one: a small document stays small, and a large
// one takes its memory in large pages. Touching fresh memory a small page at a time costs more
// than all the rest of building the tree.
constexpr std::size_t kFirstSlabBytes = 0x10000;
constexpr std::size_t kLargeSlabBytes = 0x200000;
constexpr std::size_t kSlabHeader =
    (sizeof(NodeSlab) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

// The sanitizers see heap blocks only: there every slab comes from the heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeSlabs = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kMapLargeSlabs = false;
#else
constexpr bool kMapLargeSlabs = true;
#endif
#else
constexpr bool kMapLargeSlabs = true;
#endif

// kLargeSlabBytes of memory aligned to that size, so that the system can back it with large
// pages; null when there is no address space for it.
void* MapLargeSlab() noexcept {
  // Twice the size, then the unaligned ends go back.
  void* reserved = ::mmap(nullptr, 2 * kLargeSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(reserved);
  const std::uintptr_t aligned = (begin + kLargeSlabBytes - 1) & ~(kLargeSlabBytes - 1);
  if (aligned != begin) ::munmap(reserved, aligned - begin);
  const std::uintptr_t tail = aligned + kLargeSlabBytes;
  const std::uintptr_t end = begin + 2 * kLargeSlabBytes;
  if (tail != end) ::munmap(reinterpret_cast<void*>(tail), end - tail);
  // Only a hint: without large pages the slab works all the same.
  (void)::madvise(reinterpret_cast<void*>(aligned), kLargeSlabBytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

// Large slabs of documents and texts gone, kept for the next ones (up to 128 MiB: a hundred
// thousand records of a few values take about 72 MiB of nodes, and 20 MiB more while their text
// is saved): fresh memory costs more than building a document in it. The system may take their
// pages back whenever it needs them.
class SpareSlabs {
 public:
  static constexpr std::size_t kMostKept = 64;

  // A kept slab, or null.
  void* Take() noexcept {
    tsa::Lock lock(mutex_);
    return count_ != 0 ? slabs_[--count_] : nullptr;
  }

  // False when enough are kept already.
  bool Keep(void* slab) noexcept {
    {
      tsa::Lock lock(mutex_);
      if (count_ == kMostKept) return false;
      slabs_[count_++] = slab;
    }
    (void)::madvise(slab, kLargeSlabBytes, MADV_FREE);
    return true;
  }

 private:
  tsa::Mutex mutex_;
  void* slabs_[kMostKept] TSA_GUARDED_BY(mutex_) = {};
  std::size_t count_ TSA_GUARDED_BY(mutex_) = 0;
};

// Never destroyed: nodes may be released while the process ends.
SpareSlabs& Spares() noexcept {
  static SpareSlabs* const spares = new SpareSlabs();
  return *spares;
}

// A slab with the arena's hold on it. Throws std::bad_alloc.
NodeSlab* NewSlab(std::size_t bytes) {
  const bool mapped = kMapLargeSlabs && bytes == kLargeSlabBytes;
  void* memory = nullptr;
  if (mapped) {
    memory = Spares().Take();
    if (memory == nullptr) memory = MapLargeSlab();
  } else {
    memory = ::operator new(bytes);
  }
  if (memory == nullptr) throw std::bad_alloc();
  return new (memory) NodeSlab{1, bytes, mapped};
}

void FreeSlab(NodeSlab* slab) noexcept {
  if (!slab->mapped) {
    ::operator delete(slab);
  } else if (!Spares().Keep(slab)) {
    ::munmap(slab, kLargeSlabBytes);
  }
}

// Every node destroyed comes here: the call is for the last one of a slab only.
inline void ReleaseSlab(NodeSlab* slab) noexcept {
  if (--slab->live == 0) FreeSlab(slab);
}

}  // namespace

}  // namespace detail

namespace {

// Container blocks grow from the first one to this many cells.
constexpr std::uint32_t kLargestBlockCells = 4096;
using detail::kFirstBlockCells;

// Characters that end a bare token.
constexpr std::string_view kTokenStops = " \r\n\t{}[],\"";
constexpr std::string_view kQuote = "\"";
constexpr char32_t kReplacementCharacter = 0xFFFD;

// A character set as a table: one load per character of the input.
class CharSet {
 public:
  constexpr explicit CharSet(std::string_view set) noexcept {
    for (char c : set) members_[static_cast<unsigned char>(c)] = true;
  }

  bool Contains(char c) const noexcept { return members_[static_cast<unsigned char>(c)]; }

 private:
  bool members_[256] = {};
};

constexpr CharSet kBlankSet(kBlanks);
constexpr CharSet kTokenStopSet(kTokenStops);
constexpr CharSet kQuoteSet(kQuote);
// What ends a bare token in the window: a stop, or a backslash (which would change where it ends).
constexpr CharSet kTokenEndSet(" \r\n\t{}[],\"\\");

// The reader's own sets are made once; others on each call. The reader asks
// for a set at every blank it skips: a known one costs no table.
class SetOf {
 public:
  explicit SetOf(std::string_view set) noexcept
      : set_(set.data() == kBlanks.data() && set.size() == kBlanks.size()           ? &kBlankSet
             : set.data() == kTokenStops.data() && set.size() == kTokenStops.size() ? &kTokenStopSet
             : set.data() == kQuote.data() && set.size() == kQuote.size()           ? &kQuoteSet
                                                                                    : nullptr) {
    if (set_ == nullptr) own_.emplace(set);
  }

  const CharSet& get() const noexcept { return set_ != nullptr ? *set_ : *own_; }

 private:
  const CharSet* set_;
  std::optional<CharSet> own_;
};

// Whether `text` ends with an odd run of backslashes.
bool EndsEscaped(const types::string_t& text) noexcept {
  bool escaped = false;
  for (std::uint32_t i = text.size(); i > 0 && text[i - 1] == '\\'; --i) escaped = !escaped;
  return escaped;
}

// Index of the first stop character in [begin, end), or end; `escaped`
// carries the backslash parity across calls.
// The closing quote of a string: the first quote behind an even run of backslashes.
const char* FindQuote(const char* begin, const char* end, bool& escaped) noexcept {
  for (const char* p = begin; p != end;) {
    const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (quote == nullptr) break;
    std::size_t run = 0;
    while (quote - run != p && quote[-1 - static_cast<std::ptrdiff_t>(run)] == '\\') ++run;
    // A run reaching back to where this search began continues the one before it.
    const bool odd = (quote - run == p && p == begin && escaped) != (run % 2 == 1);
    if (!odd) {
      escaped = false;
      return quote;
    }
    p = quote + 1;
    begin = p;
    escaped = false;
  }
  // The state at the end: an odd run of backslashes at the very end.
  std::size_t run = 0;
  while (end - run != begin && end[-1 - static_cast<std::ptrdiff_t>(run)] == '\\') ++run;
  escaped = (end - run == begin && escaped) != (run % 2 == 1);
  return end;
}

const char* FindStop(const char* begin, const char* end, const CharSet& stopSet, bool& escaped) noexcept {
  if (&stopSet == &kQuoteSet) return FindQuote(begin, end, escaped);
  bool odd = escaped;
  const char* p = begin;
  for (; p != end; ++p) {
    const char c = *p;
    if (stopSet.Contains(c) && !(c == '"' && odd)) break;
    odd = c == '\\' ? !odd : false;
  }
  escaped = odd;
  return p;
}

#if defined(__SSE2__)
// Bit i set where byte i of `bytes` is `c`.
unsigned Matches16(__m128i bytes, char c) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

__m128i Load16(const char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

// The first character of [begin, end) not in `set`, or end.
const char* SkipRun(const char* begin, const char* end, const CharSet& set) noexcept {
#if defined(__SSE2__)
  // The reader's blanks, mostly a line break and an indentation: sixteen at a time.
  if (&set == &kBlankSet) {
    for (; end - begin >= 16; begin += 16) {
      const __m128i bytes = Load16(begin);
      const unsigned blanks =
          Matches16(bytes, ' ') | Matches16(bytes, '\n') | Matches16(bytes, '\r') | Matches16(bytes, '\t');
      if (blanks != 0xFFFF) return begin + __builtin_ctz(~blanks);
    }
  }
#endif
  while (begin != end && set.Contains(*begin)) ++begin;
  return begin;
}

// SkipRun, with no call for the usual none or one character between tokens.
inline const char* SkipSet(const char* begin, const char* end, const CharSet& set) noexcept {
  for (int i = 0; i < 2; ++i, ++begin) {
    if (begin == end || !set.Contains(*begin)) return begin;
  }
  return SkipRun(begin, end, set);
}

// The first double quote or backslash in [begin, end), or end: where a string
// without escapes ends.
const char* FindQuoteOrBackslash(const char* begin, const char* end) noexcept {
#if defined(__SSE2__)
  for (; end - begin >= 16; begin += 16) {
    const __m128i bytes = Load16(begin);
    const unsigned stops = Matches16(bytes, '"') | Matches16(bytes, '\\');
    if (stops != 0) return begin + __builtin_ctz(stops);
  }
#endif
  while (begin != end && *begin != '"' && *begin != '\\') ++begin;
  return begin;
}

// A decimal index: ASCII digits only. Too large a value saturates, so it
// lies past the end of any array.
bool ParseIndex(std::string_view name, std::uint32_t& index) noexcept {
  if (name.empty()) return false;
  std::uint64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    if (value <= std::numeric_limits<std::uint32_t>::max()) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  index = value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(value);
  return true;
}

// The entry's position as an item name ("0000", "0001", ...).
void FormatEntryName(std::uint32_t position, types::string_t& name) {
  char digits[storage_names::kItemNameSize];
  name.assign(digits, storage_names::FormatItemName(position, digits));
}

bool MatchesKind(const Holder& holder, std::uint8_t kind) noexcept {
  const bool isValue = holder != nullptr && holder->AsValue() != nullptr;
  return kind == kValueEntries ? isValue : !isValue;
}

const Holder& HolderOf(const Holder& slot) noexcept {
  return slot;
}

template <class Member>
const Holder& HolderOf(const Member& member) noexcept {
  return member.node;
}

// Walks of a large tree wait on memory more than they compute. The nodes of a document lie in
// its slabs mostly in the order the walks visit them: memory a little past the node at hand is
// asked for ahead of need.
inline void FetchPast(const Node* node) noexcept {
  __builtin_prefetch(reinterpret_cast<const char*>(node) + 2048);
}

// Position of the index-th entry of `kind`, or entries.size(). Starts from the
// cursor when it lies on or before the entry asked for.
template <class T>
std::uint32_t FindEntry(const detail::StableSequence<T>& entries, detail::EntryCursor& cursor, std::uint32_t index,
                        std::uint8_t kind) noexcept {
  std::uint32_t position = 0;
  std::uint32_t counted = 0;
  if (cursor.valid && cursor.kind == kind && cursor.index <= index && cursor.position < entries.size() &&
      MatchesKind(HolderOf(entries[cursor.position]), kind)) {
    position = cursor.position;
    counted = cursor.index;
  }
  for (; position < entries.size(); ++position) {
    if (!MatchesKind(HolderOf(entries[position]), kind)) continue;
    if (counted == index) {
      cursor = {true, kind, index, position};
      return position;
    }
    ++counted;
  }
  return entries.size();
}

template <class T>
std::uint32_t CountEntries(const detail::StableSequence<T>& entries, std::uint8_t kind) noexcept {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < entries.size(); ++i) n += MatchesKind(HolderOf(entries[i]), kind) ? 1 : 0;
  return n;
}

// Four hexadecimal digits at text[at]; false when there are fewer.
bool ReadHex4(const char* text, std::uint32_t size, std::uint32_t at, char32_t& unit) noexcept {
  if (size < 4 || at > size - 4) return false;
  unit = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const int digit = text::HexDigitValue(static_cast<unsigned char>(text[at + i]));
    if (digit < 0) return false;
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  return true;
}

constexpr bool IsHighSurrogate(char32_t c) noexcept {
  return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t c) noexcept {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Decodes the \u escape whose "u" is at text[at]; `consumed` counts the
// characters after the backslash. A pair of surrogate escapes is one code
// point; a surrogate without its partner is the replacement character.
result_t DecodeUnicodeEscape(const char* text, std::uint32_t size, std::uint32_t at, char32_t& codePoint,
                             std::uint32_t& consumed) noexcept {
  char32_t unit = 0;
  if (!ReadHex4(text, size, at + 1, unit)) return eUnexpected;
  consumed = 5;
  codePoint = unit;
  if (IsLowSurrogate(unit)) {
    codePoint = kReplacementCharacter;
  } else if (IsHighSurrogate(unit)) {
    codePoint = kReplacementCharacter;
    char32_t low = 0;
    if (at + 6 < size && text[at + 5] == '\\' && text[at + 6] == 'u' && ReadHex4(text, size, at + 7, low) &&
        IsLowSurrogate(low)) {
      codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      consumed = 11;
    }
  }
  return sOk;
}

char SimpleEscape(char c) noexcept {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// Replaces the escapes of text[0, size) in place (the output never outgrows
// the input) and cuts the text to the result.
result_t UnescapeInPlace(types::string_t& text, std::uint32_t size) noexcept {
  char* data = text.data();
  // Most texts have no escape: they stay where they are.
  const void* firstEscape = size != 0 ? std::memchr(data, '\\', size) : nullptr;
  std::uint32_t out = firstEscape != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(firstEscape) - data)
                                             : size;
  std::uint32_t in = out;
  while (in < size) {
    if (data[in] != '\\') {
      data[out++] = data[in++];
      continue;
    }
    if (in + 1 >= size) return eMediaError;
    const char escaped = data[in + 1];
    if (escaped == 'u') {
      char32_t codePoint = 0;
      std::uint32_t consumed = 0;
      const result_t result = DecodeUnicodeEscape(data, size, in + 1, codePoint, consumed);
      if (UVO_FAILED(result)) return result;
      out += text::CodePointToUtf8(codePoint, data + out);
      in += 1 + consumed;
      continue;
    }
    const char plain = SimpleEscape(escaped);
    if (plain == 0) return eMediaError;
    data[out++] = plain;
    in += 2;
  }
  text.resize(out);
  return sOk;
}

// How the writer escapes each byte: 0 not at all, 'u' as \u00XX, else the
// letter of a two-character escape. One look-up per character of a text.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> escapes{};
  for (int c = 0; c < 0x20; ++c) escapes[c] = 'u';
  escapes['\b'] = 'b';
  escapes['\t'] = 't';
  escapes['\n'] = 'n';
  escapes['\f'] = 'f';
  escapes['\r'] = 'r';
  escapes['"'] = '"';
  escapes['/'] = '/';
  escapes['\\'] = '\\';
  return escapes;
}();

result_t SinkResult(const ISink& sink) noexcept {
  return sink.good() ? sOk : eOutOfMemory;
}


// Indentations come from the caller's options: saturate rather than overflow.
std::int32_t AddIndent(std::int32_t indent, std::int32_t extra) noexcept {
  const std::int64_t sum = static_cast<std::int64_t>(indent) + extra;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, std::numeric_limits<std::int32_t>::max()));
}

// Most texts are short and the sink's window has room for them: the writer
// fills it directly, with a bound of six characters for each one escaped.
constexpr std::size_t kEscapedBound = 6;
// What blanks written eight at a time may pass their count by.
constexpr std::size_t kBlanksSlack = 8;

// `count` blanks at `out`, which has room for kBlanksSlack more.
char* PutBlanks(char* out, std::uint32_t count) noexcept {
  for (std::uint32_t i = 0; i < count; i += 8) std::memcpy(out + i, "        ", 8);
  return out + count;
}

// Whether any of the eight bytes of `word` needs an escape: one below 0x20,
// a double quote, a slash or a backslash.
bool AnyEscaped(std::uint64_t word) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  // High bits of the bytes that are zero (exact as to whether there is one).
  const auto zeros = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t controls = (word - kOnes * 0x20) & ~word & kHighs;
  return (controls | zeros(word ^ (kOnes * '"')) | zeros(word ^ (kOnes * '/')) | zeros(word ^ (kOnes * '\\'))) != 0;
}

// Whether any character of `text` needs an escape, a group of characters at a time.
bool NeedsEscapes(std::string_view text) noexcept {
  const char* p = text.data();
  const std::size_t size = text.size();
  std::uint64_t word = 0;
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::memcpy(&word, p + i, 8);
      if (AnyEscaped(word)) return true;
    }
    // The last group overlaps the one before it.
    std::memcpy(&word, p + size - 8, 8);
    return size % 8 != 0 && AnyEscaped(word);
  }
  if (size >= 4) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + size - 4, 4);
    return AnyEscaped(first | std::uint64_t{last} << 32);
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (kEscapes[static_cast<unsigned char>(p[i])] != 0) return true;
  }
  return false;
}

// `count` characters to `out`; short runs without a library call.
char* PutRun(char* out, const char* text, std::size_t count) noexcept {
  if (count >= 8 && count <= 16) {
    std::memcpy(out, text, 8);
    std::memcpy(out + count - 8, text + count - 8, 8);
  } else if (count >= 4 && count < 8) {
    std::memcpy(out, text, 4);
    std::memcpy(out + count - 4, text + count - 4, 4);
  } else if (count < 4) {
    for (std::size_t i = 0; i < count; ++i) out[i] = text[i];
  } else {
    std::memcpy(out, text, count);
  }
  return out + count;
}

// Whether `count` characters at `a` and `b` are the same; short runs without a library call.
bool SameRun(const char* a, const char* b, std::size_t count) noexcept {
  const auto same = [&](std::size_t at, auto word) {
    decltype(word) x = 0;
    decltype(word) y = 0;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x == y;
  };
  if (count >= 8 && count <= 16) return same(0, std::uint64_t{}) && same(count - 8, std::uint64_t{});
  if (count >= 4 && count < 8) return same(0, std::uint32_t{}) && same(count - 4, std::uint32_t{});
  if (count < 4) {
    for (std::size_t i = 0; i < count; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  return std::memcmp(a, b, count) == 0;
}

// `text` with its escapes at `out`, which has room for kEscapedBound times its size.
char* PutEscaped(char* out, std::string_view text) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    // Eight at a time while none of them needs an escape.
    if (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      if (!AnyEscaped(word)) {
        std::memcpy(out, p, 8);
        out += 8;
        p += 8;
        continue;
      }
    }
    const char ch = *p++;
    const auto c = static_cast<unsigned char>(ch);
    const char letter = kEscapes[c];
    if (letter == 0) {
      *out++ = ch;
      continue;
    }
    out[0] = '\\';
    out[1] = letter;
    if (letter != 'u') {
      out += 2;
      continue;
    }
    out[2] = '0';
    out[3] = '0';
    out[4] = text::kHexDigitsUpper[c >> 4];
    out[5] = text::kHexDigitsUpper[c & 0xF];
    out += 6;
  }
  return out;
}

// The most characters a value's text takes.
std::size_t LeafBound(const Value& value) noexcept {
  return value.quoted != 0 ? 2 + kEscapedBound * value.text.size() : value.text.size();
}

// A value that is not an unquoted empty text, at `out` with room for LeafBound.
char* PutLeaf(char* out, const Value& value) noexcept {
  if (value.quoted == 0) return PutRun(out, value.text.data(), value.text.size());
  *out++ = '"';
  out = PutEscaped(out, value.text.view());
  *out++ = '"';
  return out;
}

void PutIndent(ISink& sink, std::int32_t count) noexcept {
  if (count <= 0) return;
  const auto blanks = static_cast<std::uint32_t>(count);
  if (char* out = sink.Reserve(blanks + kBlanksSlack)) {
    sink.Commit(PutBlanks(out, blanks));
    return;
  }
  sink.AddRepeated(blanks, ' ');
}

// The separator before every entry but the first, at `out` with room for two characters.
char* PutEntrySeparator(char* out, std::int32_t entryIndent, const WriterOptions& options) noexcept {
  *out++ = ',';
  if (entryIndent != 0) {
    *out++ = '\n';
  } else if (options.indentStep >= 0) {
    *out++ = ' ';
  }
  return out;
}

void PutEntrySeparator(ISink& sink, std::int32_t entryIndent, const WriterOptions& options) noexcept {
  char text[2];
  sink.Add(text, static_cast<std::uint32_t>(PutEntrySeparator(text, entryIndent, options) - text));
}

// Room for the separator and indentation before an entry.
std::size_t EntryLeadBound(std::int32_t entryIndent) noexcept {
  return 2 + static_cast<std::size_t>(entryIndent) + kBlanksSlack;
}

// The separator (unless first) and indentation of an entry at `out`, with room for EntryLeadBound.
char* PutEntryLead(char* out, bool first, std::int32_t entryIndent, const WriterOptions& options) noexcept {
  if (!first) out = PutEntrySeparator(out, entryIndent, options);
  return PutBlanks(out, static_cast<std::uint32_t>(entryIndent));
}

// Never writes an entry in one piece.
struct NoWholeEntry {
  template <class Entry>
  bool operator()(const Entry&, bool, std::int32_t) const noexcept {
    return false;
  }
};

// Writes the frame of a container around `writeEntry(entry, first, entryIndent)`, which
// follows the separator and indentation. `writeWhole(entry, first, entryIndent)` may
// instead write all of it in one piece and answer true.
template <class Entries, class WriteEntry, class WriteWhole = NoWholeEntry>
result_t WriteContainer(ISink& sink, bool newlineFirst, std::int32_t indent, const WriterOptions& options, char open,
                        char close, const Entries& entries, WriteEntry&& writeEntry,
                        WriteWhole&& writeWhole = {}) noexcept {
  const bool pretty = options.valueIndent >= 0;
  const bool spaced = options.indentStep >= 0;
  if (pretty) {
    if (newlineFirst) {
      sink.Add('\n');
      PutIndent(sink, indent);
    }
    sink.Add(open);
    sink.Add('\n');
  } else {
    sink.Add(open);
    if (spaced) sink.Add(' ');
  }
  const std::int32_t entryIndent = spaced ? AddIndent(indent, options.indentStep) : indent;
  bool first = true;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (!sink.good()) break;
    if (writeWhole(entries[i], first, entryIndent)) {
      first = false;
      continue;
    }
    if (!first) PutEntrySeparator(sink, entryIndent, options);
    PutIndent(sink, entryIndent);
    const result_t result = writeEntry(entries[i], first, entryIndent);
    if (UVO_FAILED(result)) return result;
    first = false;
  }
  if (pretty) {
    sink.Add('\n');
    PutIndent(sink, indent);
  } else if (spaced) {
    sink.Add(' ');
  }
  sink.Add(close);
  return SinkResult(sink);
}

result_t WriteHolder(const Holder& node, ISink& sink, bool newlineFirst, std::int32_t indent,
                     const WriterOptions& options) noexcept {
  if (node == nullptr) {
    sink.Add("null", 4);
    return SinkResult(sink);
  }
  return node->Write(sink, newlineFirst, indent, options);
}

// The reader's view of a source. A source that keeps its characters in a
// buffer lets the reader scan them in place, with a call to the source only
// when the buffer runs out; any other source is asked for every operation.
class Scanner {
 public:
  explicit Scanner(ISource& source) noexcept : source_(source) { Load(); }

  // Where the nodes read come from.
  NodeArena& arena() noexcept { return arena_; }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() { Sync(); }

  result_t Get(char& c) noexcept {
    if (p_ == end_) {
      const result_t result = Refill();
      if (result != sOk) return windowed_ ? result : source_.Get(c);
    }
    c = *p_++;
    return sOk;
  }

  result_t Peek(char& c) noexcept {
    if (p_ == end_) {
      const result_t result = Refill();
      if (result != sOk) return windowed_ ? result : source_.Peek(c);
    }
    c = *p_;
    return sOk;
  }

  result_t Skip(std::string_view set) noexcept {
    if (!windowed_) return source_.Skip(set);
    const SetOf skipped(set);
    for (;;) {
      p_ = SkipSet(p_, end_, skipped.get());
      if (p_ != end_) return sOk;
      const result_t result = Refill();
      // The end of the input ends the blanks too.
      if (result != sOk) return result == eInvalidState ? sOk : result;
    }
  }

  result_t ReadUntil(types::string_t& text, bool includeStop, std::string_view stopSet) noexcept {
    if (!windowed_) return source_.ReadUntil(text, includeStop, stopSet);
    return Guarded([&] {
      bool escaped = EndsEscaped(text);
      const SetOf stops(stopSet);
      for (;;) {
        if (p_ == end_) {
          const result_t result = Refill();
          if (result != sOk) return result == eInvalidState ? sFalse : result;
        }
        const char* stop = FindStop(p_, end_, stops.get(), escaped);
        const bool found = stop != end_;
        if (found && includeStop) ++stop;
        text.append(p_, static_cast<std::uint32_t>(stop - p_));
        p_ = stop;
        if (found) return sOk;
      }
    });
  }

  // The rest of a string whose opening quote was consumed, when its closing
  // quote is in the window: `body` is the text between the quotes, escapes
  // still in it, and the closing quote is consumed; `plain` says whether it
  // has no escape. False changes nothing.
  bool TakeQuoted(std::string_view& body, bool& plain) noexcept {
    const char* quote = FindQuoteOrBackslash(p_, end_);
    plain = quote != end_ && *quote == '"';
    if (!plain) {
      bool escaped = false;
      quote = FindQuote(quote, end_, escaped);
    }
    if (quote == end_) return false;
    body = std::string_view(p_, static_cast<std::size_t>(quote - p_));
    p_ = quote + 1;
    return true;
  }

  // The rest of a bare token when it ends in the window and holds no
  // backslash (which would change where it ends). False changes nothing.
  bool TakeToken(std::string_view& rest) noexcept {
    const char* p = p_;
    while (p != end_ && !kTokenEndSet.Contains(*p)) ++p;
    if (p == end_ || *p == '\\') return false;
    rest = std::string_view(p_, static_cast<std::size_t>(p - p_));
    p_ = p;
    return true;
  }

  // Takes blanks, `c` and blanks when they and the character after them are
  // all in the window. False changes nothing.
  bool TakeAround(char c) noexcept {
    const char* p = SkipSet(p_, end_, kBlankSet);
    if (p == end_ || *p != c) return false;
    p = SkipSet(p + 1, end_, kBlankSet);
    if (p == end_) return false;
    p_ = p;
    return true;
  }

  result_t Expect(std::string_view literal) noexcept {
    if (static_cast<std::size_t>(end_ - p_) >= literal.size() && std::string_view(p_, literal.size()) == literal) {
      p_ += literal.size();
      return sOk;
    }
    // Each source answers a mismatch with its own code.
    Sync();
    const result_t result = source_.Expect(literal);
    Load();
    return result;
  }

 private:
  // Hands the consumed characters back to the source.
  void Sync() noexcept {
    if (p_ != base_) source_.Consume(static_cast<std::uint32_t>(p_ - base_));
    base_ = p_;
  }

  void Load() noexcept {
    const std::string_view window = source_.Buffered();
    p_ = base_ = window.data();
    end_ = window.data() + window.size();
    windowed_ = windowed_ || !window.empty();
  }

  // sOk with characters in the window; the source's end code or failure;
  // sFalse when the source keeps no buffer.
  result_t Refill() noexcept {
    Sync();
    char c = 0;
    const result_t result = source_.Peek(c);
    if (UVO_FAILED(result)) return result;
    Load();
    return p_ != end_ ? sOk : sFalse;
  }

  ISource& source_;
  NodeArena arena_;
  const char* base_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  bool windowed_ = false;
};

result_t ReadValueIn(Scanner& source, Holder& holder, std::uint32_t depth) noexcept;
result_t ReadObjectMembersIn(Scanner& source, Object& object, std::uint32_t depth) noexcept;
result_t ReadStringIn(Scanner& source, types::string_t& text) noexcept;
result_t AssignUnescaped(std::string_view body, bool plain, types::string_t& text) noexcept;

result_t ReadArrayItems(Scanner& source, Array& array, std::uint32_t depth) noexcept {
  result_t result = source.Skip(kBlanks);
  char c = 0;
  if (UVO_SUCCEEDED(result)) result = source.Peek(c);
  while (UVO_SUCCEEDED(result)) {
    if (c != ']') {
      Holder* slot = nullptr;
      result = array.Append(&slot);
      if (UVO_SUCCEEDED(result)) result = ReadValueIn(source, *slot, depth + 2);
      if (UVO_FAILED(result)) return result;
    }
    result = source.Get(c);
    if (UVO_FAILED(result)) return result;
    if (c == ']') return sOk;
    if (c != ',') return eMediaError;
    result = source.Skip(kBlanks);
    if (UVO_SUCCEEDED(result)) result = source.Peek(c);
  }
  return result;
}

// A bare token that starts with `first`; "null" leaves the holder empty.
result_t ReadToken(Scanner& source, char first, Holder& holder) noexcept {
  return Guarded([&] {
    std::string_view rest;
    const bool inWindow = first != '\\' && source.TakeToken(rest);
    if (inWindow && first == 'n' && rest == "ull") return sOk;
    node_ptr_t<Value> token(source.arena().NewValue());
    token->quoted = 0;
    token->text.push_back(first);
    if (inWindow) {
      token->text.append(rest.data(), static_cast<std::uint32_t>(rest.size()));
      holder = token.release();
      return sOk;
    }
    const result_t result = source.ReadUntil(token->text, false, kTokenStops);
    if (UVO_FAILED(result)) return result;
    if (token->text.view() != "null") holder = token.release();
    return sOk;
  });
}

template <class T>
result_t StoreNew(Scanner& source, Holder& holder, T*& node) noexcept {
  return Guarded([&] {
    if constexpr (std::is_same_v<T, Value>) {
      node = source.arena().NewValue();
    } else if constexpr (std::is_same_v<T, Array>) {
      node = source.arena().NewArray();
    } else {
      node = source.arena().NewObject();
    }
    holder = node;
    return sOk;
  });
}

}  // namespace

// ---------------------------------------------------------------- StringSink

// Runs a sink's append at the exception boundary: whether it took everything.
template <class Append>
bool Appended(Append&& append) noexcept {
  return UVO_SUCCEEDED(Guarded([&] {
    append();
    return sOk;
  }));
}

std::uint32_t StringSink::Put(char c) noexcept {
  if (Appended([&] { target_.push_back(c); })) return 1;
  set_bad();
  return 0;
}

std::uint32_t StringSink::PutRepeated(std::uint32_t count, char c) noexcept {
  if (Appended([&] { target_.append(count, c); })) return count;
  set_bad();
  return 0;
}

std::uint32_t StringSink::Write(const char* text, std::uint32_t count) noexcept {
  if (Appended([&] { target_.append(text, count); })) return count;
  set_bad();
  return 0;
}

// ------------------------------------------------------------- CountingSink

void CountingSink::Reset() noexcept {
  counted_ += static_cast<std::uint64_t>(next_ - window_);
  next_ = window_;
  limit_ = window_ + sizeof window_;
}

std::uint32_t CountingSink::Put(char) noexcept {
  Reset();
  ++counted_;
  return 1;
}

std::uint32_t CountingSink::PutRepeated(std::uint32_t count, char) noexcept {
  Reset();
  counted_ += count;
  return count;
}

std::uint32_t CountingSink::Write(const char*, std::uint32_t count) noexcept {
  Reset();
  counted_ += count;
  return count;
}

// --------------------------------------------------------------- BufferSink

namespace {

// Takes `count` characters into a sink's window [next, limit) a piece at a time: `put(at, done,
// piece)` fills each piece, and `room()` makes room when the window is full (false: no more is
// taken). The count taken.
template <class Room, class Put>
std::uint32_t TakeInPieces(char*& next, char*& limit, std::uint32_t count, Room&& room, Put&& put) noexcept {
  for (std::uint32_t done = 0; done < count;) {
    if (!room()) return done;
    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(count - done, limit - next));
    put(next, done, piece);
    next += piece;
    done += piece;
  }
  return count;
}

// One IO write of `size` bytes: sOk, the IO's failure, or eOutOfMemory when it took fewer.
result_t WriteAll(IIO& io, const char* data, std::uint32_t size) noexcept {
  std::uint32_t written = 0;
  const result_t result = io.Write(data, size, &written);
  if (UVO_SUCCEEDED(result) && written != size) return eOutOfMemory;
  return result;
}

char* BlockText(detail::NodeSlab* block) noexcept {
  return reinterpret_cast<char*>(block) + detail::kSlabHeader;
}

std::size_t BlockRoom(const detail::NodeSlab* block) noexcept {
  return block->bytes - detail::kSlabHeader;
}

}  // namespace

BufferSink::~BufferSink() {
  for (detail::NodeSlab* block : blocks_) detail::ReleaseSlab(block);
}

bool BufferSink::NewBlock() noexcept {
  if (!good()) return false;
  // A small text takes one small block; a large one the large blocks the nodes use.
  const std::size_t bytes = blocks_.empty() ? detail::kFirstSlabBytes : detail::kLargeSlabBytes;
  const result_t made = taken_ + bytes > most_ ? eOutOfMemory : Guarded([&] {
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(detail::NewSlab(bytes));
    return sOk;
  });
  if (UVO_FAILED(made)) {
    // What was taken stays; the window stays empty, so every later call reaches the check above.
    limit_ = next_;
    set_bad();
    return false;
  }
  taken_ += bytes;
  if (blocks_.size() > 1) fullBytes_ += static_cast<std::uint64_t>(BlockRoom(blocks_[blocks_.size() - 2]));
  next_ = BlockText(blocks_.back());
  limit_ = next_ + BlockRoom(blocks_.back());
  return true;
}

std::uint32_t BufferSink::Put(char c) noexcept {
  if (next_ == limit_ && !NewBlock()) return 0;
  *next_++ = c;
  return 1;
}

std::uint32_t BufferSink::PutRepeated(std::uint32_t count, char c) noexcept {
  return TakeInPieces(
      next_, limit_, count, [this] { return next_ != limit_ || NewBlock(); },
      [c](char* at, std::uint32_t, std::uint32_t piece) { std::memset(at, c, piece); });
}

std::uint32_t BufferSink::Write(const char* text, std::uint32_t count) noexcept {
  return TakeInPieces(
      next_, limit_, count, [this] { return next_ != limit_ || NewBlock(); },
      [text](char* at, std::uint32_t done, std::uint32_t piece) { std::memcpy(at, text + done, piece); });
}

std::uint64_t BufferSink::size() const noexcept {
  if (blocks_.empty()) return 0;
  return fullBytes_ + static_cast<std::uint64_t>(next_ - BlockText(blocks_.back()));
}

result_t BufferSink::WriteTo(IIO& io) const noexcept {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const char* text = BlockText(blocks_[i]);
    const std::size_t size = i + 1 < blocks_.size() ? BlockRoom(blocks_[i]) : static_cast<std::size_t>(next_ - text);
    if (size == 0) continue;
    const result_t result = WriteAll(io, text, static_cast<std::uint32_t>(size));
    if (UVO_FAILED(result)) return result;
  }
  return sOk;
}

// ------------------------------------------------------------------- IoSink

bool IoSink::MakeRoom() noexcept {
  if (failure_ != sOk) return false;
  if (next_ != limit_) return true;
  return UVO_SUCCEEDED(Flush());
}

result_t IoSink::Flush() noexcept {
  const auto used = static_cast<std::uint32_t>(next_ - buffer_);
  if (failure_ != sOk || used == 0) return failure_;
  result_t result = io_ ? WriteAll(*io_, buffer_, used) : eInvalidState;
  next_ = buffer_;
  if (UVO_FAILED(result)) {
    failure_ = result;
    // Nothing more goes into the buffer: every later call reaches the checks.
    next_ = limit_ = nullptr;
    set_bad();
  }
  return failure_;
}

std::uint32_t IoSink::Put(char c) noexcept {
  if (!MakeRoom()) return 0;
  *next_++ = c;
  return 1;
}

std::uint32_t IoSink::PutRepeated(std::uint32_t count, char c) noexcept {
  return TakeInPieces(
      next_, limit_, count, [this] { return MakeRoom(); },
      [c](char* at, std::uint32_t, std::uint32_t piece) { std::memset(at, c, piece); });
}

std::uint32_t IoSink::Write(const char* text, std::uint32_t count) noexcept {
  return TakeInPieces(
      next_, limit_, count, [this] { return MakeRoom(); },
      [text](char* at, std::uint32_t done, std::uint32_t piece) { std::memcpy(at, text + done, piece); });
}

// --------------------------------------------------------------- RangeSource

std::string_view RangeSource::Buffered() noexcept {
  return {position_, static_cast<std::size_t>(end_ - position_)};
}

void RangeSource::Consume(std::uint32_t count) noexcept {
  position_ += std::min<std::size_t>(count, static_cast<std::size_t>(end_ - position_));
}

result_t RangeSource::Get(char& c) noexcept {
  if (position_ == end_) return eInvalidState;
  c = *position_++;
  return sOk;
}

result_t RangeSource::Peek(char& c) noexcept {
  if (position_ == end_) return eInvalidState;
  c = *position_;
  return sOk;
}

result_t RangeSource::Skip(std::string_view set) noexcept {
  position_ = SkipSet(position_, end_, SetOf(set).get());
  return sOk;
}

result_t RangeSource::ReadUntil(types::string_t& text, bool includeStop, std::string_view stopSet) noexcept {
  return Guarded([&] {
    bool escaped = EndsEscaped(text);
    const char* stop = FindStop(position_, end_, SetOf(stopSet).get(), escaped);
    const bool found = stop != end_;
    if (found && includeStop) ++stop;
    text.append(position_, static_cast<std::uint32_t>(stop - position_));
    position_ = stop;
    return found ? sOk : sFalse;
  });
}

result_t RangeSource::Expect(std::string_view literal) noexcept {
  if (static_cast<std::size_t>(end_ - position_) < literal.size() ||
      std::string_view(position_, literal.size()) != literal) {
    return eNotFound;
  }
  position_ += literal.size();
  return sOk;
}

// ------------------------------------------------------------------ IoSource

result_t IoSource::Fill() noexcept {
  if (position_ < size_) return sOk;
  if (ended_) return sFalse;
  if (!io_) return eInvalidArgument;
  std::uint32_t read = 0;
  const result_t result = io_->Read(buffer_, kChunkSize, &read);
  if (UVO_FAILED(result)) return result;
  if (read > kChunkSize) return eUnexpected;
  position_ = 0;
  size_ = read;
  if (read == 0) {
    ended_ = true;
    return sFalse;
  }
  return sOk;
}

std::string_view IoSource::Buffered() noexcept {
  return {buffer_ + position_, size_ - position_};
}

void IoSource::Consume(std::uint32_t count) noexcept {
  position_ += std::min(count, size_ - position_);
}

result_t IoSource::Get(char& c) noexcept {
  const result_t result = Peek(c);
  if (result == sOk) ++position_;
  return result;
}

result_t IoSource::Peek(char& c) noexcept {
  const result_t result = Fill();
  if (result == sFalse) return eInvalidState;
  if (UVO_FAILED(result)) return result;
  c = buffer_[position_];
  return sOk;
}

result_t IoSource::Skip(std::string_view set) noexcept {
  const SetOf skipped(set);
  for (;;) {
    const result_t result = Fill();
    if (result != sOk) return result == sFalse ? sOk : result;
    position_ = static_cast<std::uint32_t>(SkipSet(buffer_ + position_, buffer_ + size_, skipped.get()) - buffer_);
    if (position_ < size_) return sOk;
  }
}

result_t IoSource::ReadUntil(types::string_t& text, bool includeStop, std::string_view stopSet) noexcept {
  return Guarded([&] {
    bool escaped = EndsEscaped(text);
    const SetOf stops(stopSet);
    for (;;) {
      const result_t result = Fill();
      if (result != sOk) return result;
      const char* begin = buffer_ + position_;
      const char* end = buffer_ + size_;
      const char* stop = FindStop(begin, end, stops.get(), escaped);
      const bool found = stop != end;
      if (found && includeStop) ++stop;
      text.append(begin, static_cast<std::uint32_t>(stop - begin));
      position_ += static_cast<std::uint32_t>(stop - begin);
      if (found) return sOk;
    }
  });
}

result_t IoSource::Expect(std::string_view literal) noexcept {
  for (char expected : literal) {
    const result_t result = Fill();
    if (UVO_FAILED(result)) return result;
    if (result == sFalse || buffer_[position_] != expected) return eUnexpected;
    ++position_;
  }
  return sOk;
}

// --------------------------------------------------------------------- Value

void Value::Destroy() noexcept {
  Dispose(this);
}

result_t Value::Insert(std::string_view, Holder**) noexcept {
  return eNotSupported;
}

result_t Value::Remove(std::string_view) noexcept {
  return eNotSupported;
}

result_t Value::Find(std::string_view, Holder** holder) noexcept {
  if (holder != nullptr) *holder = nullptr;
  return eNotSupported;
}

result_t Value::Count(std::uint32_t* count, std::uint8_t) noexcept {
  if (count != nullptr) *count = 0;
  return eNotSupported;
}

result_t Value::Entry(std::uint32_t, std::uint8_t, types::string_t* name, std::string_view* nameRange,
                      Holder** holder) noexcept {
  if (name == nullptr || nameRange == nullptr || holder == nullptr) return eInvalidArgument;
  name->clear();
  *nameRange = {};
  *holder = nullptr;
  return eNotSupported;
}

result_t Value::Write(ISink& sink, bool, std::int32_t, const WriterOptions&) const noexcept {
  if (!quoted) {
    if (text.empty()) return eInvalidState;
    if (char* out = sink.Reserve(text.size())) {
      sink.Commit(PutLeaf(out, *this));
      return sOk;
    }
    sink.Add(text.data(), text.size());
    return SinkResult(sink);
  }
  if (char* out = sink.Reserve(LeafBound(*this))) {
    sink.Commit(PutLeaf(out, *this));
    return sOk;
  }
  sink.Add('"');
  const result_t result = WriteString(text.view(), sink);
  if (UVO_FAILED(result)) return result;
  sink.Add('"');
  return SinkResult(sink);
}

// ------------------------------------------------------------ StableSequence

namespace detail {

template <class T>
StableSequence<T>::~StableSequence() {
  std::uint32_t made = blockUsed_;
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    T* cells = Cells(blocks_);
    for (std::uint32_t i = 0; i < made; ++i) cells[i].~T();
    if (blocks_ != &first_.block) ::operator delete(blocks_);
    blocks_ = next;
    if (next != nullptr) made = next->size;
  }
}

template <class T>
T* StableSequence<T>::TakeCell() {
  if (spread_ != nullptr && !spread_->free.empty()) {
    T* cell = spread_->free.back();
    spread_->free.pop_back();
    return cell;
  }
  if (blocks_ == nullptr) {
    static_assert(offsetof(FirstBlock, cells) == kCellsOffset);
    first_.block = {nullptr, kFirstBlockCells};
    blocks_ = &first_.block;
  } else if (blockUsed_ == blocks_->size) {
    const std::uint32_t size = std::min<std::uint32_t>(blocks_->size * 2, kLargestBlockCells);
    auto* block = static_cast<Block*>(::operator new(kCellsOffset + sizeof(T) * size));
    block->next = blocks_;
    block->size = size;
    blocks_ = block;
    blockUsed_ = 0;
  }
  static_assert(std::is_nothrow_default_constructible_v<T>);
  T* cell = new (Cells(blocks_) + blockUsed_) T();
  ++blockUsed_;
  return cell;
}

template <class T>
void StableSequence<T>::Spread() {
  auto positions = std::make_unique<Positions>();
  positions->order.reserve(std::max<std::uint32_t>(kFirstBlockCells, blockUsed_ * 2));
  for (std::uint32_t i = 0; i < blockUsed_; ++i) positions->order.push_back(Cells(blocks_) + i);
  spread_ = std::move(positions);
}

template <class T>
T& StableSequence<T>::Insert(std::uint32_t position) {
  if (spread_ == nullptr) {
    if (position == blockUsed_ && (blocks_ == nullptr || blockUsed_ < blocks_->size)) return *TakeCell();
    Spread();
  }
  std::vector<T*>& order = spread_->order;
  // Room first, so that nothing changes when an allocation fails.
  if (order.size() == order.capacity()) order.reserve(std::max<std::size_t>(kFirstBlockCells, order.size() * 2));
  T* cell = TakeCell();
  order.insert(order.begin() + position, cell);
  return *cell;
}

template <class T>
void StableSequence<T>::Erase(std::uint32_t position) {
  if (spread_ == nullptr) {
    if (position + 1 == blockUsed_) {
      Cells(blocks_)[position].~T();
      --blockUsed_;
      return;
    }
    Spread();
  }
  T* cell = spread_->order[position];
  spread_->order.erase(spread_->order.begin() + position);
  *cell = T{};
  // A cell that cannot be listed for reuse stays unused until the container goes.
  (void)Guarded([&] {
    spread_->free.push_back(cell);
    return sOk;
  });
}

}  // namespace detail

// ---------------------------------------------------------------- NodeArena

NodeArena::~NodeArena() {
  if (slab_ != nullptr) detail::ReleaseSlab(slab_);
}

template <class T>
T* NodeArena::Make() {
  using detail::kSlabHeader;
  constexpr std::size_t kSize = (sizeof(T) + alignof(T) - 1) / alignof(T) * alignof(T);
  static_assert(alignof(T) <= alignof(std::max_align_t) && kSlabHeader + kSize <= detail::kFirstSlabBytes);
  if (slab_ == nullptr || slab_->bytes - used_ < kSize) {
    const std::size_t bytes = slab_ == nullptr ? detail::kFirstSlabBytes
                                               : std::min(slab_->bytes * 2, detail::kLargeSlabBytes);
    detail::NodeSlab* fresh = detail::NewSlab(bytes);
    if (slab_ != nullptr) detail::ReleaseSlab(slab_);
    slab_ = fresh;
    used_ = kSlabHeader;
  }
  // Default-initialised: every member has its initialiser, and fresh memory needs no clearing.
  T* node = new (reinterpret_cast<unsigned char*>(slab_) + used_) T;
  used_ += kSize;
  static_cast<Node*>(node)->slab_ = slab_;
  ++slab_->live;
  return node;
}

Value* NodeArena::NewValue() {
  return Make<Value>();
}

Array* NodeArena::NewArray() {
  return Make<Array>();
}

Object* NodeArena::NewObject() {
  return Make<Object>();
}

// ---------------------------------------------------------------------- Node

void Node::Dispose(Node* node) noexcept {
  detail::NodeSlab* slab = node->slab_;
  if (slab == nullptr) {
    delete node;
    return;
  }
  node->~Node();
  detail::ReleaseSlab(slab);
}

void Node::EntriesChanged() noexcept {
  if (Array* array = AsArray()) array->ForgetCursor();
  if (Object* object = AsObject()) object->ForgetCursor();
}

// --------------------------------------------------------------------- Array

Array::~Array() {
  // Every kind of node goes by Dispose: no call through the table for each child.
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    if (Node* node = slots_[i]) Dispose(node);
  }
}

void Array::Destroy() noexcept {
  Dispose(this);
}

result_t Array::Append(Holder** holder) noexcept {
  if (holder == nullptr) return eInvalidArgument;
  return Guarded([&] {
    *holder = &slots_.Insert(slots_.size());
    cursor_.valid = false;
    return sOk;
  });
}

result_t Array::Insert(std::string_view name, Holder** holder) noexcept {
  std::uint32_t index = 0;
  if (holder == nullptr || !ParseIndex(name, index)) return eInvalidArgument;
  return Guarded([&] {
    *holder = &slots_.Insert(std::min(index, slots_.size()));
    cursor_.valid = false;
    return sOk;
  });
}

result_t Array::Remove(std::string_view name) noexcept {
  std::uint32_t index = 0;
  if (!ParseIndex(name, index)) return eInvalidArgument;
  if (index >= slots_.size()) return sFalse;
  Node* node = slots_[index];
  const result_t erased = Guarded([&] {
    slots_.Erase(index);
    return sOk;
  });
  if (UVO_FAILED(erased)) return erased;
  NodeDestroyer()(node);
  cursor_.valid = false;
  return sOk;
}

result_t Array::Find(std::string_view name, Holder** holder) noexcept {
  std::uint32_t index = 0;
  if (holder == nullptr || !ParseIndex(name, index)) return eInvalidArgument;
  if (index >= slots_.size()) {
    *holder = nullptr;
    return sFalse;
  }
  *holder = &slots_[index];
  return sOk;
}

result_t Array::Count(std::uint32_t* count, std::uint8_t kind) noexcept {
  if (count == nullptr) return eInvalidArgument;
  *count = CountEntries(slots_, kind);
  return sOk;
}

result_t Array::Entry(std::uint32_t index, std::uint8_t kind, types::string_t* name, std::string_view* nameRange,
                      Holder** holder) noexcept {
  if (name == nullptr || nameRange == nullptr || holder == nullptr) return eInvalidArgument;
  const std::uint32_t position = FindEntry(slots_, cursor_, index, kind);
  if (position == slots_.size()) {
    name->clear();
    *nameRange = {};
    *holder = nullptr;
    return eNotFound;
  }
  return Guarded([&] {
    FormatEntryName(position, *name);
    *nameRange = name->view();
    *holder = &slots_[position];
    return sOk;
  });
}

result_t Array::Write(ISink& sink, bool newlineFirst, std::int32_t indent,
                      const WriterOptions& options) const noexcept {
  return WriteContainer(sink, newlineFirst, indent, options, '[', ']', slots_,
                        [&](const Holder& slot, bool, std::int32_t entryIndent) {
                          return WriteHolder(slot, sink, false, entryIndent, options);
                        });
}

// -------------------------------------------------------------------- Object

namespace {
// Below this many members a scan is as quick as an index.
constexpr std::uint32_t kIndexedObjectSize = 16;
}  // namespace

Object::Member& Object::Member::operator=(Member&& other) noexcept {
  static_assert(sizeof(void*) != 8 || sizeof(Member) == 32);
  if (this == &other) return *this;
  FreeName();
  size_ = other.size_;
  plain_ = other.plain_;
  std::memcpy(short_, other.short_, IsLong(other.name()) ? sizeof(char*) : size_);
  node = other.node;
  other.size_ = 0;
  other.node = nullptr;
  return *this;
}

void Object::Member::TakeName(std::string_view name, char* block) noexcept {
  FreeName();
  size_ = static_cast<std::uint32_t>(name.size());
  plain_ = !NeedsEscapes(name);
  if (IsLong(name)) {
    std::memcpy(short_, &block, sizeof block);
  } else {
    PutRun(short_, name.data(), name.size());
  }
}

bool Object::Member::Named(std::string_view name) const noexcept {
  return size_ == name.size() && SameRun(size_ > kShortName ? LongName() : short_, name.data(), size_);
}

const char* Object::Member::LongName() const noexcept {
  const char* block = nullptr;
  std::memcpy(&block, short_, sizeof block);
  return block;
}

void Object::Member::FreeName() noexcept {
  if (size_ > kShortName) delete[] LongName();
  size_ = 0;
}

Object::~Object() {
  for (std::uint32_t i = 0; i < members_.size(); ++i) {
    if (Node* node = members_[i].node) {
      FetchPast(node);
      Dispose(node);
    }
  }
}

void Object::Destroy() noexcept {
  Dispose(this);
}

std::uint32_t Object::Scan(std::string_view name, std::uint32_t from) const noexcept {
  for (std::uint32_t position = from; position < members_.size(); ++position) {
    if (members_[position].Named(name)) return position;
  }
  return members_.size();
}

Object::NameIndex* Object::Index() noexcept {
  if (index_ == nullptr && members_.size() >= kIndexedObjectSize) {
    // Without memory for the index the object is scanned instead.
    (void)Guarded([&] {
      auto index = std::make_unique<NameIndex>();
      index->reserve(members_.size());
      for (std::uint32_t i = 0; i < members_.size(); ++i) index->try_emplace(members_[i].name(), &members_[i]);
      index_ = std::move(index);
      return sOk;
    });
  }
  return index_.get();
}

void Object::IndexFirst(Member& member) noexcept {
  if (index_ == nullptr) return;
  // A failed update drops the index; it is built again when needed.
  if (UVO_FAILED(Guarded([&] {
        index_->try_emplace(member.name(), &member);
        return sOk;
      })))
    index_.reset();
}

result_t Object::Insert(std::string_view name, Holder** holder) noexcept {
  if (holder == nullptr) return eInvalidArgument;
  return Guarded([&] {
    // A short name fits the cell itself; a longer one is copied first, so
    // that a failure changes nothing.
    if (name.size() > types::string_t::max_size()) throw std::length_error("uvo::json::Object::Insert");
    std::unique_ptr<char[]> block;
    if (Member::IsLong(name)) {
      block.reset(new char[name.size()]);
      std::memcpy(block.get(), name.data(), name.size());
    }
    Member& member = members_.Insert(members_.size());
    member.TakeName(name, block.release());
    cursor_.valid = false;
    *holder = &member.node;
    if (index_ != nullptr) IndexFirst(member);
    return sOk;
  });
}

result_t Object::Remove(std::string_view name) noexcept {
  const std::uint32_t position = Scan(name, 0);
  if (position == members_.size()) return eNotFound;
  // The next member of that name, if any, becomes the first.
  Member* next = nullptr;
  if (index_ != nullptr) {
    index_->erase(members_[position].name());
    const std::uint32_t following = Scan(name, position + 1);
    if (following < members_.size()) next = &members_[following];
  }
  Node* node = members_[position].node;
  const result_t erased = Guarded([&] {
    members_.Erase(position);
    return sOk;
  });
  if (UVO_FAILED(erased)) {
    if (index_ != nullptr) index_.reset();  // may have lost the name: built again when needed
    return erased;
  }
  NodeDestroyer()(node);
  cursor_.valid = false;
  if (next != nullptr) IndexFirst(*next);
  return sOk;
}

result_t Object::Find(std::string_view name, Holder** holder) noexcept {
  if (holder == nullptr) return eInvalidArgument;
  *holder = nullptr;
  // A small object (the usual record) is scanned without a call for its index.
  const NameIndex* index = index_ != nullptr || members_.size() >= kIndexedObjectSize ? Index() : nullptr;
  if (index != nullptr) {
    const auto found = index->find(name);
    if (found == index->end()) return eNotFound;
    *holder = &found->second->node;
    return sOk;
  }
  const std::uint32_t position = Scan(name, 0);
  if (position == members_.size()) return eNotFound;
  *holder = &members_[position].node;
  return sOk;
}

result_t Object::Count(std::uint32_t* count, std::uint8_t kind) noexcept {
  if (count == nullptr) return eInvalidArgument;
  *count = CountEntries(members_, kind);
  return sOk;
}

result_t Object::Entry(std::uint32_t index, std::uint8_t kind, types::string_t* name, std::string_view* nameRange,
                       Holder** holder) noexcept {
  if (name == nullptr || nameRange == nullptr || holder == nullptr) return eInvalidArgument;
  const std::uint32_t position = FindEntry(members_, cursor_, index, kind);
  if (position == members_.size()) {
    *nameRange = {};
    *holder = nullptr;
    return eNotFound;
  }
  *nameRange = members_[position].name();
  *holder = &members_[position].node;
  return sOk;
}

result_t Object::MemberAt(std::uint32_t position, std::string_view* name, Holder** holder) noexcept {
  if (name == nullptr || holder == nullptr) return eInvalidArgument;
  if (position >= members_.size()) {
    *name = {};
    *holder = nullptr;
    return eNotFound;
  }
  *name = members_[position].name();
  *holder = &members_[position].node;
  return sOk;
}

result_t Object::Write(ISink& sink, bool newlineFirst, std::int32_t indent,
                       const WriterOptions& options) const noexcept {
  const bool pretty = options.valueIndent >= 0;
  const bool spaced = options.indentStep >= 0;
  const std::string_view separator = options.arrow != 0 ? (spaced ? " => " : "=>") : (spaced ? ": " : ":");
  return WriteContainer(
      sink, newlineFirst, indent, options, '{', '}', members_,
      [&](const Member& member, bool first, std::int32_t entryIndent) {
        sink.Add('"');
        result_t result = WriteString(member.name(), sink);
        if (UVO_FAILED(result)) return result;
        sink.Add('"');
        sink.Add(separator.data(), static_cast<std::uint32_t>(separator.size()));
        const std::int32_t valueIndent = pretty ? AddIndent(entryIndent, options.valueIndent) : entryIndent;
        return WriteHolder(member.node, sink, !first, valueIndent, options);
      },
      // A member holding a value, with its separator and indentation, when the window has room.
      [&](const Member& member, bool first, std::int32_t entryIndent) {
        if (member.node != nullptr) FetchPast(member.node);
        const Value* leaf = member.node != nullptr ? member.node->AsValue() : nullptr;
        if (leaf == nullptr || (leaf->quoted == 0 && leaf->text.empty())) return false;
        const std::string_view name = member.name();
        char* out = sink.Reserve(EntryLeadBound(entryIndent) + 2 + kEscapedBound * name.size() + separator.size() +
                                 LeafBound(*leaf));
        if (out == nullptr) return false;
        out = PutEntryLead(out, first, entryIndent, options);
        *out++ = '"';
        out = member.plain() ? PutRun(out, name.data(), name.size()) : PutEscaped(out, name);
        *out++ = '"';
        out = PutRun(out, separator.data(), separator.size());
        sink.Commit(PutLeaf(out, *leaf));
        return true;
      });
}

// ------------------------------------------------------------ Free functions

node_ptr_t<Value> NewValue(std::string_view text, bool quoted) {
  return node_ptr_t<Value>(new Value(text, quoted));
}

node_ptr_t<Array> NewArray() {
  return node_ptr_t<Array>(new Array());
}

node_ptr_t<Object> NewObject() {
  return node_ptr_t<Object>(new Object());
}

namespace {

result_t ReadValueIn(Scanner& source, Holder& holder, std::uint32_t depth) noexcept {
  NodeDestroyer()(holder);
  holder = nullptr;
  if (depth >= kMaxReadDepth) return eMediaError;
  result_t result = source.Skip(kBlanks);
  char c = 0;
  if (UVO_SUCCEEDED(result)) result = source.Get(c);
  if (UVO_FAILED(result)) return result;
  switch (c) {
    case '"': {
      Value* value = nullptr;
      result = StoreNew(source, holder, value);
      if (UVO_SUCCEEDED(result)) result = ReadStringIn(source, value->text);
      break;
    }
    case '[': {
      Array* array = nullptr;
      result = StoreNew(source, holder, array);
      if (UVO_SUCCEEDED(result))
        result = depth + 2 > kMaxReadDepth ? eMediaError : ReadArrayItems(source, *array, depth);
      break;
    }
    case '{': {
      Object* object = nullptr;
      result = StoreNew(source, holder, object);
      if (UVO_SUCCEEDED(result)) result = ReadObjectMembersIn(source, *object, depth + 1);
      break;
    }
    case ',':
    case ':':
    case '=':
    case '>':
    case ']':
    case '}':
      return eMediaError;
    default:
      result = ReadToken(source, c, holder);
      break;
  }
  if (UVO_FAILED(result)) return result;
  return source.Skip(kBlanks);
}

result_t ReadObjectMembersIn(Scanner& source, Object& object, std::uint32_t depth) noexcept {
  if (depth >= kMaxReadDepth) return eMediaError;
  result_t result = source.Skip(kBlanks);
  char c = 0;
  if (UVO_SUCCEEDED(result)) result = source.Get(c);
  while (UVO_SUCCEEDED(result)) {
    if (c == '}') return sOk;
    if (c != '"') return eMediaError;
    Holder* member = nullptr;
    {
      // A plain name whose colon is in the window goes from the input straight
      // into the member: nothing refills the window before it is copied.
      std::string_view body;
      bool plain = false;
      if (source.TakeQuoted(body, plain) && plain && source.TakeAround(':')) {
        result = object.Insert(body, &member);
      } else {
        types::string_t name;
        result = body.data() != nullptr ? AssignUnescaped(body, plain, name) : ReadStringIn(source, name);
        if (UVO_SUCCEEDED(result)) result = source.Skip(kBlanks);
        if (UVO_SUCCEEDED(result)) result = source.Expect(":");
        if (UVO_SUCCEEDED(result)) result = source.Skip(kBlanks);
        if (UVO_SUCCEEDED(result)) result = object.Insert(name.view(), &member);
      }
    }
    if (UVO_SUCCEEDED(result)) result = ReadValueIn(source, *member, depth + 1);
    if (UVO_SUCCEEDED(result)) result = source.Get(c);
    if (UVO_FAILED(result)) return result;
    if (c == '}') return sOk;
    if (c != ',') return eMediaError;
    result = source.Skip(kBlanks);
    if (UVO_SUCCEEDED(result)) result = source.Get(c);
  }
  return result;
}

// `body` (a string's text between its quotes) with its escapes replaced; a
// plain one has none.
result_t AssignUnescaped(std::string_view body, bool plain, types::string_t& text) noexcept {
  const result_t assigned = Guarded([&] {
    text.assign(body);
    return sOk;
  });
  if (UVO_FAILED(assigned) || plain) return assigned;
  return UnescapeInPlace(text, text.size());
}

result_t ReadStringIn(Scanner& source, types::string_t& text) noexcept {
  std::string_view body;
  bool plain = false;
  if (source.TakeQuoted(body, plain)) return AssignUnescaped(body, plain, text);
  text.clear();
  const result_t result = source.ReadUntil(text, true, kQuote);
  if (UVO_FAILED(result)) return result;
  if (result == sFalse || text.empty()) return eMediaError;
  return UnescapeInPlace(text, text.size() - 1);
}

}  // namespace

result_t ReadValue(ISource& source, Holder& holder, std::uint32_t depth) noexcept {
  Scanner scanner(source);
  return ReadValueIn(scanner, holder, depth);
}

result_t ReadObjectMembers(ISource& source, Object& object, std::uint32_t depth) noexcept {
  Scanner scanner(source);
  return ReadObjectMembersIn(scanner, object, depth);
}

result_t ReadString(ISource& source, types::string_t& text) noexcept {
  Scanner scanner(source);
  return ReadStringIn(scanner, text);
}

result_t WriteString(std::string_view text, ISink& sink) noexcept {
  if (char* out = sink.Reserve(kEscapedBound * text.size())) {
    sink.Commit(PutEscaped(out, text));
    return sOk;
  }
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  auto flushRun = [&](const char* upTo) {
    const auto count = static_cast<std::uint32_t>(upTo - run);
    return count == 0 || sink.Add(run, count) == count;
  };
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const char letter = kEscapes[c];
    if (letter == 0) continue;
    char escape[6] = {'\\', letter, '0', '0', text::kHexDigitsUpper[c >> 4], text::kHexDigitsUpper[c & 0xF]};
    const std::uint32_t length = letter == 'u' ? 6 : 2;
    if (!flushRun(p) || sink.Add(escape, length) != length) return eOutOfMemory;
    run = p + 1;
  }
  return flushRun(end) ? sOk : eOutOfMemory;
}

}  // namespace uvo::json
