// The runtime's format language: printf's conversions as the older framework's callers write them
// (Windows `long` is 32-bit, %S is UTF-16), "%terr" for result codes, and the tagged formats.
#include "internal.h"

#include <quindle/exports.h>

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

#include <cstring>
#include <vector>

namespace quindle::core {

namespace {

// A tracer whose one message is a line of the formatter's: the framework's trace stream writes
// result codes into it.
class LineTracer final : public uvo::ITracer {
 public:
  // The tracer lives on the stack of AppendResultCode, so the count is a constant and no Release
  // frees it.
  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  uvo::result_t QueryInterface(uvo::iid_t, void** out) override {
    *out = nullptr;
    return uvo::eNoInterface;
  }
  // The buffer belongs to the tracer, and the pointer handed out stays good until the next call
  // resizes it. A failed resize is turned into a result code here, so no exception passes through
  // the framework's interface.
  uvo::result_t GetTraceBuffer(std::uint32_t, char** buffer, std::int32_t size) override {
    if (size < 0) return uvo::eInvalidArgument;
    try {
      buffer_.resize(static_cast<std::size_t>(size));
    } catch (...) {
      return uvo::eOutOfMemory;
    }
    *buffer = buffer_.data();
    return uvo::sOk;
  }
  uvo::result_t CommitTraceBuffer(char* text, std::int32_t length) override {
    // The bytes are copied by length, so the text needs no terminator. An empty commit leaves what
    // was committed before.
    if (length > 0) committed_.assign(text, static_cast<std::size_t>(length));
    return uvo::sOk;
  }
  const std::string& Committed() const noexcept { return committed_; }

 private:
  std::vector<char> buffer_;
  std::string committed_;
};

// The inner scope ends the stream and its holder while the tracer they write to is still alive;
// only then is the committed text read. When Init gives no buffer, nothing is appended for the
// code.
void AppendResultCode(std::string& out, tERROR code) {
  LineTracer tracer;
  {
    uvo::BufferHolder holder;
    if (holder.Init(&tracer, uvo::trace::LevelAny) == nullptr) return;
    uvo::trace::TraceStream stream(holder);
    uvo::trace::WriteResultCode(stream, code, &uvo::GetOwnResultCodeText);
    stream.Commit();
  }
  out += tracer.Committed();
}

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  std::int32_t width = 0;
  // -1 means that no precision was given, which differs from a precision of 0: text is then not
  // cut, and the number 0 still prints a digit.
  std::int32_t precision = -1;
};

// A decimal number of the format, one more digit; stays at INT32_MAX.
std::int32_t Accumulate(std::int32_t value, char digit) noexcept {
  // The sum is made in 64 bits, where the largest step still fits: 2147483647 followed by '9'
  // gives 21474836479, which is then held at 2147483647.
  const std::int64_t next = std::int64_t{value} * 10 + (digit - '0');
  return next > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(next);
}

// Wide is Microsoft's 'w' ("%ws", "%wc"): the UTF-16 text or unit, as 'l' is.
enum class Length { None, Char, Short, Long, LongLong, Wide };

void Pad(std::string& out, std::size_t count, char fill) {
  out.append(count, fill);
}

// Text padded to the width; `length` is what the text counts for the width.
void AppendField(std::string& out, const Spec& spec, std::string_view text, std::size_t length) {
  // The count is passed apart from the text because UTF-8 may take more bytes than characters: a
  // two-byte letter counts 1, so width 5 adds 4 blanks. Text longer than the width is never cut
  // here.
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t padding = width > length ? width - length : 0;
  if (!spec.left) Pad(out, padding, ' ');
  out += text;
  if (spec.left) Pad(out, padding, ' ');
}

// Builds the digits first, then the zeros of the precision, the sign or radix prefix, and last the
// padding. The sign comes separately from the unsigned magnitude, so the lowest 64-bit value can
// be printed too.
void AppendInteger(std::string& out, const Spec& spec, std::uint64_t magnitude, bool negative, char conversion) {
  const bool isSigned = conversion == 'd' || conversion == 'i';
  std::uint32_t radix = 10;
  const char* digitSet = uvo::text::kDigitsLower36;
  if (conversion == 'x') radix = 16;
  if (conversion == 'X') {
    radix = 16;
    digitSet = uvo::text::kHexDigitsUpper;
  }
  if (conversion == 'o') radix = 8;

  // Digits are gathered lowest first and turned round below. The longest case, 64 bits in octal,
  // needs 22 of the 32 places; a value of 0 gathers none and leaves its digit to the minimum.
  char digits[32];
  std::size_t count = 0;
  for (std::uint64_t value = magnitude; value != 0; value /= radix) digits[count++] = digitSet[value % radix];
  std::string body;
  // Precision 0 prints no digit for 0; without precision 0 is "0".
  const std::size_t minimum = spec.precision >= 0 ? static_cast<std::size_t>(spec.precision) : 1;
  if (count < minimum) body.append(minimum - count, '0');
  for (std::size_t i = count; i > 0; --i) body.push_back(digits[i - 1]);
  // The octal mark is a leading 0, added only where the precision has not already put one there: 8
  // gives "010", and 0 with precision 0 gives "0" instead of nothing.
  if (conversion == 'o' && spec.alternate && (body.empty() || body.front() != '0')) body.insert(body.begin(), '0');

  std::string prefix;
  if (isSigned) {
    if (negative) {
      prefix = "-";
    } else if (spec.plus) {
      prefix = "+";
    } else if (spec.space) {
      prefix = " ";
    }
  }
  // Zero gets no radix prefix, as in C's printf.
  if (spec.alternate && magnitude != 0 && radix == 16) prefix += conversion == 'X' ? "0X" : "0x";

  const std::size_t length = prefix.size() + body.size();
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  // The zeros go between prefix and digits, not before the sign: "%06d" of -42 has length 3, so
  // three zeros make "-00042". Left alignment or a given precision turns this off, and AppendField
  // then pads with blanks.
  if (spec.zero && !spec.left && spec.precision < 0 && width > length) {
    body.insert(0, width - length, '0');
  }
  AppendField(out, spec, prefix + body, prefix.size() + body.size());
}

// UTF-16 text as UTF-8, at most `limit` units.
void AppendWide(std::string& out, const Spec& spec, const char16_t* text) {
  if (text == nullptr) {
    AppendField(out, spec, "(null)", 6);
    return;
  }
  std::size_t units = 0;
  while (text[units] != 0 && (spec.precision < 0 || units < static_cast<std::size_t>(spec.precision))) ++units;
  std::string converted;
  // A failed conversion leaves as std::bad_alloc, the one exception that callers of FormatText are
  // told to expect.
  if (uvo::text::Utf16ToUtf8(std::u16string_view(text, units), converted) < 0) throw std::bad_alloc();
  std::size_t characters = 0;
  // The width counts code points, neither UTF-16 units nor UTF-8 bytes, so a surrogate pair fills
  // one place. The precision above counts units.
  uvo::text::ForEachCodePoint(text, static_cast<std::uint32_t>(units), [&](char32_t) { return ++characters, true; });
  AppendField(out, spec, converted, characters);
}

void AppendNarrow(std::string& out, const Spec& spec, const char* text) {
  if (text == nullptr) {
    AppendField(out, spec, "(null)", 6);
    return;
  }
  // With a precision the scan stops at that many bytes, so such text may come without a
  // terminator.
  const std::size_t length =
      spec.precision < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(spec.precision));
  AppendField(out, spec, std::string_view(text, length), length);
}

// The arguments, read in order.
class Arguments {
 public:
  // Works on its own copy of the list, which the destructor ends. Copying the object is barred
  // because each list needs exactly one va_end.
  explicit Arguments(va_list args) noexcept { va_copy(list_, args); }
  ~Arguments() { va_end(list_); }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  // Each read must match the size that the caller passed; a wrong one would spoil this argument
  // and those after it.
  std::int32_t Int() noexcept { return va_arg(list_, std::int32_t); }
  std::int64_t Int64() noexcept { return va_arg(list_, std::int64_t); }
  const void* Pointer() noexcept { return va_arg(list_, const void*); }

 private:
  va_list list_;
};

}  // namespace

std::string FormatText(const char* format, va_list args) {
  std::string out;
  if (format == nullptr) return out;
  if (HasFormatTag(format)) format += sizeof kFormatTag;
  Arguments arguments(args);
  const char* p = format;
  while (*p != 0) {
    if (*p != '%') {
      // Plain text is copied as a whole run up to the next '%' or the end, so its bytes pass
      // through unchanged.
      const char* next = std::strchr(p, '%');
      const std::size_t count = next != nullptr ? static_cast<std::size_t>(next - p) : std::strlen(p);
      out.append(p, count);
      p += count;
      continue;
    }
    // Keeps the place of the '%', so that an unfinished or unknown conversion can be copied out as
    // written.
    const char* start = p++;
    // Tested before flags and width, so a result code takes neither: "%8terr" does not match here.
    if (std::strncmp(p, "terr", 4) == 0) {
      AppendResultCode(out, arguments.Int());
      p += 4;
      continue;
    }
    Spec spec;
    // Flags may come in any order and repeat. A '0' met here is a flag, so "%08d" sets zero and
    // then reads width 8.
    for (;; ++p) {
      if (*p == '-') {
        spec.left = true;
      } else if (*p == '+') {
        spec.plus = true;
      } else if (*p == ' ') {
        spec.space = true;
      } else if (*p == '#') {
        spec.alternate = true;
      } else if (*p == '0') {
        spec.zero = true;
      } else {
        break;
      }
    }
    if (*p == '*') {
      ++p;
      spec.width = arguments.Int();
      if (spec.width < 0) {
        spec.left = true;
        // INT32_MIN has no positive counterpart in 32 bits, so it becomes the largest width
        // instead of overflowing.
        spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
      }
    } else {
      for (; *p >= '0' && *p <= '9'; ++p) spec.width = Accumulate(spec.width, *p);
    }
    if (*p == '.') {
      ++p;
      // A '.' with no digits after it means precision 0, not a missing one.
      spec.precision = 0;
      if (*p == '*') {
        ++p;
        spec.precision = arguments.Int();
        // A negative precision from the arguments counts as none given, as in C's printf.
        if (spec.precision < 0) spec.precision = -1;
      } else {
        for (; *p >= '0' && *p <= '9'; ++p) spec.precision = Accumulate(spec.precision, *p);
      }
    }
    Length length = Length::None;
    // The two-letter lengths are tried before their first letters; otherwise "hh" would be taken
    // as 'h' and the second 'h' as the conversion.
    if (p[0] == 'h' && p[1] == 'h') {
      length = Length::Char;
      p += 2;
    } else if (p[0] == 'h') {
      length = Length::Short;
      ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      length = Length::LongLong;
      p += 2;
    } else if (p[0] == 'l') {
      length = Length::Long;
      ++p;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      length = Length::LongLong;
      p += 3;
    } else if (p[0] == 'w') {
      length = Length::Wide;
      ++p;
    }
    const char conversion = *p;
    // The format ended inside a conversion: the piece is copied as written and the loop ends here,
    // since stepping on would pass the terminator.
    if (conversion == 0) {
      out.append(start, static_cast<std::size_t>(p - start));
      break;
    }
    ++p;
    switch (conversion) {
      case 'd':
      case 'i': {
        // Only the 64-bit lengths read 64 bits; 'l' reads 32, the size of the callers' long.
        // Shorter types arrive widened to int and are cut back below, so "%hhd" of 255 prints -1.
        std::int64_t value = length == Length::LongLong ? arguments.Int64() : arguments.Int();
        if (length == Length::Char) value = static_cast<signed char>(value);
        if (length == Length::Short) value = static_cast<std::int16_t>(value);
        // Negating in unsigned arithmetic avoids signed overflow: the lowest 64-bit value gives
        // 9223372036854775808.
        const std::uint64_t magnitude =
            value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
        AppendInteger(out, spec, magnitude, value < 0, conversion);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        // Going through the unsigned 32-bit type keeps the sign from spreading into the upper
        // half: "%u" of -1 prints 4294967295, not a 64-bit number.
        std::uint64_t value = length == Length::LongLong ? static_cast<std::uint64_t>(arguments.Int64())
                                                         : static_cast<std::uint32_t>(arguments.Int());
        if (length == Length::Char) value = static_cast<std::uint8_t>(value);
        if (length == Length::Short) value = static_cast<std::uint16_t>(value);
        AppendInteger(out, spec, value, false, conversion);
        break;
      }
      case 'p': {
        // As the callers' platform prints pointers: every digit, upper case, no prefix.
        Spec pointer;
        pointer.width = spec.width;
        pointer.left = spec.left;
        // Two digits for each byte: with 8-byte pointers, 0x1234 prints as 0000000000001234. Of
        // the caller's spec only width and alignment are kept.
        pointer.precision = static_cast<std::int32_t>(2 * sizeof(void*));
        AppendInteger(out, pointer, reinterpret_cast<std::uintptr_t>(arguments.Pointer()), false, 'X');
        break;
      }
      case 'c':
      case 'C': {
        const std::int32_t value = arguments.Int();
        // The capital letter is wide unless 'h' is given, the small one narrow unless 'l' or 'w'
        // is. The strings below follow the same rule.
        const bool wide = conversion == 'C' ? length != Length::Short
                                            : length == Length::Long || length == Length::Wide;
        char bytes[4];
        std::uint32_t count = 1;
        bytes[0] = static_cast<char>(value);
        // One UTF-16 unit takes at most 3 bytes in UTF-8, so the 4 bytes are enough. It counts as
        // one character for the width, whatever its byte count.
        if (wide) count = uvo::text::CodePointToUtf8(static_cast<char16_t>(value), bytes);
        AppendField(out, spec, std::string_view(bytes, count), 1);
        break;
      }
      case 's':
      case 'S': {
        const bool wide = conversion == 'S' ? length != Length::Short
                                            : length == Length::Long || length == Length::Wide;
        const void* text = arguments.Pointer();
        if (wide) {
          AppendWide(out, spec, static_cast<const char16_t*>(text));
        } else {
          AppendNarrow(out, spec, static_cast<const char*>(text));
        }
        break;
      }
      // Flags and width are ignored here, so "%5%" also prints one percent sign.
      case '%':
        out.push_back('%');
        break;
      // No value is read for it, so the next conversion takes the next argument; a '*' before it
      // has already used its own.
      default:
        // Not a conversion of the language: the text stays as written.
        out.append(start, static_cast<std::size_t>(p - start));
        break;
    }
  }
  return out;
}

}  // namespace quindle::core
