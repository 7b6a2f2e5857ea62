/*
 * Formats trace messages straight into a buffer borrowed from a tracer and returns it with the
 * number of bytes written. BufferHolder obtains the buffer and gives it back, while TraceStream
 * writes through its own copy of the pointer, which Grow renews together with the holder's. Once
 * the buffer is lost, the rest of the message is dropped without an error to the caller. Number
 * output pads by the stream's own width and flags or, for NumberField, by the field's
 * specification.
 */
#include <component/uvo/trace/trace_stream.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/text/conversion.h>

#include <algorithm>
#include <limits>

namespace uvo {

// Gives back an earlier buffer first, so a holder can be used again. The members are set only on
// success: a non-null buffer_ implies a tracer_ to return it to.
BufferHolder* BufferHolder::Init(ITracer* tracer, std::uint32_t level) noexcept {
  GiveBack();
  if (tracer == nullptr) return nullptr;
  char* buffer = nullptr;
  if (tracer->GetTraceBuffer(level, &buffer, kInitialSize) != sOk || buffer == nullptr) return nullptr;
  tracer_ = tracer;
  buffer_ = buffer;
  return this;
}

// A commit of length 0 returns the buffer without text. The exchange clears the pointer, so a
// second call does nothing.
void BufferHolder::GiveBack() noexcept {
  if (buffer_ != nullptr) tracer_->CommitTraceBuffer(std::exchange(buffer_, nullptr), 0);
}

namespace trace {
namespace {

// The tracer takes sizes as std::int32_t, so a capacity must not exceed that range.
constexpr std::uint64_t kMaxBufferSize = std::numeric_limits<std::int32_t>::max();

// Has to agree with the bytes WriteUtf16 puts out; the 1 for values above 0x10FFFF is the room for
// its '?'.
std::uint32_t Utf8Length(char32_t c) noexcept {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return c <= 0x10FFFF ? 4 : 1;
}

}  // namespace

bool TraceStream::Grow(std::uint64_t needed) noexcept {
  // Without a buffer (none obtained, or lost in a refused grow) the message is
  // gone: asking again would start a new message at another level.
  if (needed > kMaxBufferSize || holder_->buffer_ == nullptr) return false;
  // At least doubles, so many small writes cause few calls: with capacity 100, a need of 150 asks
  // for 200 and a need of 500 asks for 500. The 64-bit arithmetic keeps the doubling from
  // wrapping.
  const std::uint64_t capacity = std::min(std::max<std::uint64_t>(std::uint64_t{2} * capacity_, needed), kMaxBufferSize);
  const result_t code =
      holder_->tracer_->GetTraceBuffer(LevelAny, &holder_->buffer_, static_cast<std::int32_t>(capacity));
  buffer_ = holder_->buffer_;
  if (code != sOk || buffer_ == nullptr) {
    // With the length at zero, a later Commit cannot report bytes of the message that was given
    // up.
    length_ = 0;
    capacity_ = 0;
    return false;
  }
  capacity_ = static_cast<std::uint32_t>(capacity);
  return true;
}

// The width covers prefix and text together. For width 8, prefix "-" and text "42", the padding is
// 5: internal puts it after the sign, left after the digits, any other setting before the sign.
void TraceStream::WritePadded(const char* prefix, std::uint32_t prefix_length, const char* text,
                              std::uint32_t length) noexcept {
  const std::uint64_t content = std::uint64_t{prefix_length} + length;
  const std::uint32_t padding =
      width_ > 0 && static_cast<std::uint64_t>(width_) > content ? static_cast<std::uint32_t>(width_ - content) : 0;
  // A width holds for one field only, so it is cleared even when no padding results.
  width_ = 0;
  const std::uint32_t adjust = flags_ & StreamFlags::adjustfield;
  text::PadLayout pad;
  if (adjust == StreamFlags::internal) {
    pad.between = padding;
  } else if (adjust == StreamFlags::left) {
    pad.after = padding;
  } else {
    pad.before = padding;
  }
  WriteRepeated(fill_, pad.before);
  WriteRaw(prefix, prefix_length);
  WriteRepeated(fill_, pad.between);
  WriteRaw(text, length);
  WriteRepeated(fill_, pad.after);
}

TraceStream& TraceStream::WriteCString(const char* text) noexcept {
  return WriteText(text != nullptr ? std::string_view(text) : std::string_view("(null)"));
}

// Runs over the text twice, first to count the UTF-8 bytes and then to write them, so space is
// reserved once. A pending width is dropped, not applied.
TraceStream& TraceStream::WriteUtf16(const char16_t* text, std::uint32_t count) noexcept {
  width_ = 0;
  std::uint64_t total = 0;
  text::ForEachCodePoint(text, count, [&total](char32_t c) {
    total += Utf8Length(c);
    return true;
  });
  // A total beyond 32 bits is capped instead of cut to a small number, and the test below then
  // writes nothing.
  char* out = Reserve(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFF)));
  if (out == nullptr || total > 0xFFFFFFFF) return *this;
  text::ForEachCodePoint(text, count, [&out](char32_t c) {
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (const std::uint32_t n = text::CodePointToUtf8(c, out)) {
      out += n;
    } else {
      *out++ = '?';
    }
    return true;
  });
  return *this;
}

TraceStream& TraceStream::WriteSigned64(std::int64_t value) noexcept {
  // The sign travels as a prefix so that internal padding can follow it. Negating as unsigned also
  // works for the smallest value, whose magnitude has no signed 64-bit form. In other radices a
  // negative value shows its two's complement bits.
  if (value < 0 && Radix() == 10) return WriteUnsigned64(10, 0 - static_cast<std::uint64_t>(value), "-", 1);
  return WriteInteger64(static_cast<std::uint64_t>(value));
}

TraceStream& TraceStream::WriteUnsigned64(std::uint32_t radix, std::uint64_t value, const char* prefix,
                                          std::uint32_t prefix_length) noexcept {
  radix = std::min(text::detail::ClampRadix(radix), 16u);
  // A prefix from the caller takes precedence over the base prefix.
  if (prefix_length == 0 && radix == 16 && (flags_ & StreamFlags::showbase) != 0) {
    prefix = "0x";
    prefix_length = 2;
  }
  const text::detail::Digits<char> digits(value, radix);
  WritePadded(prefix, prefix_length, digits.data(), digits.size());
  return *this;
}

// Taking the pointer out of the holder keeps GiveBack from committing the same buffer again.
// Afterwards Grow refuses, so the stream accepts no further text that needs space.
void TraceStream::Commit() noexcept {
  if (holder_->buffer_ != nullptr) {
    holder_->tracer_->CommitTraceBuffer(std::exchange(holder_->buffer_, nullptr), static_cast<std::int32_t>(length_));
  }
  buffer_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

TraceStream& operator<<(TraceStream& s, const char16_t* text) noexcept {
  if (text == nullptr) return s.WriteCString(nullptr);
  return s.WriteUtf16(text, static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text)));
}

TraceStream& operator<<(TraceStream& s, const text::NumberField& field) noexcept {
  const std::uint32_t radix = text::detail::ClampRadix(field.spec.radix);
  const char* prefix = nullptr;
  const std::uint32_t prefix_length = text::detail::ShownBasePrefix(field.spec, radix, prefix, 0);
  const text::detail::Digits<char> digits(field.value, radix);
  text::AppendPaddedToStream(s, field.spec, digits.data(), digits.size(), prefix, prefix_length);
  return s;
}

void WriteResultCode(TraceStream& s, result_t code, ResultTextFunction text_of) noexcept {
  s.WriteRaw("0x", 2);
  s << text::MakeHexField(static_cast<std::uint32_t>(code));
  // Without a text function the output ends after the hexadecimal code.
  if (text_of == nullptr) return;
  // A text function that throws leaves the code without its text, as an empty text does.
  const std::string_view text = GuardedOr(std::string_view(), [&] { return text_of(code); });
  if (text.empty()) return;
  s.WriteRaw(" (", 2);
  s.WriteRaw(text.data(), static_cast<std::uint32_t>(text.size()));
  s.WriteRaw(")", 1);
}

// Produces file:line(first),(second) failed: and leaves the reason to the caller. Null strings
// appear as "(null)"; the lengths given to WriteRaw must match their literals.
void WriteCheckLocation(TraceStream& s, const CheckLocation& location) noexcept {
  s.WriteCString(location.file).WriteRaw(":", 1);
  s.WriteInteger64(location.line).WriteRaw("(", 1);
  s.WriteCString(location.first).WriteRaw("),(", 3);
  s.WriteCString(location.second).WriteRaw(") failed: ", 10);
}

}  // namespace trace

namespace text {

void AppendPaddedToStream(trace::TraceStream& s, const FormatSpec& spec, const char* digits, std::uint32_t digit_count,
                          const char* prefix, std::uint32_t prefix_length) noexcept {
  // The field's specification decides the layout here, so a width left on the stream must not
  // reach this or a later field.
  s.width(0);
  PadLayout pad = LayoutPadding(spec, std::uint64_t{digit_count} + prefix_length);
  char fill[8] = {};
  const bool padded = pad.before != 0 || pad.between != 0 || pad.after != 0;
  // WriteRepeated repeats a single byte, so a fill character that does not convert to exactly one
  // byte gives up the padding and leaves the number intact.
  if (padded && WideCharToMbChar(spec.fill, fill) != 1) pad = PadLayout{};
  s.WriteRepeated(fill[0], pad.before);
  s.WriteRaw(prefix, prefix_length);
  s.WriteRepeated(fill[0], pad.between);
  s.WriteRaw(digits, digit_count);
  s.WriteRepeated(fill[0], pad.after);
}

}  // namespace text
}  // namespace uvo
