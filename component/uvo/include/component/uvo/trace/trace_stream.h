#pragma once
// The trace message stream: composes one trace line in place, in the buffer
// that an ITracer hands out, and commits it.
//
// Call-site form:
//
//   uvo::BufferHolder holder;
//   if (holder.Init(tracer, uvo::trace::LevelError)) {
//     uvo::trace::TraceStream s(holder);
//     s << "Open failed: " << uvo::trace::ResultCode(code, &uvo::GetResultCodeText) << " iid:"
//       << uvo::text::MakeHexField(iid);
//     s.Commit();
//   }
//
// or, on one line:  UVO_TRACE(tracer, uvo::trace::LevelError, "Open failed: " << path);
//
// A filtered level costs one call and formats nothing. Writing never throws
// and never allocates by itself: the buffer grows by doubling through the
// tracer. When the tracer refuses to grow the buffer, the text written so
// far is dropped.

#include <component/uvo/rtl/result.h>
#include <component/uvo/text/format.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace uvo {

namespace trace {
class TraceStream;
}

// The buffer of one trace message and the tracer that supplied it. The tracer
// is not referenced: the caller holds it for the whole call site.
class BufferHolder {
 public:
  BufferHolder() noexcept = default;
  BufferHolder(const BufferHolder&) = delete;
  BufferHolder& operator=(const BufferHolder&) = delete;
  // A buffer that was never committed goes back to the tracer as an empty message.
  ~BufferHolder() { GiveBack(); }

  // Obtains the first 512 bytes for `level`. Null when the level is filtered,
  // memory is short or there is no tracer: the caller skips the message.
  BufferHolder* Init(ITracer* tracer, std::uint32_t level) noexcept;

  char* buffer() const noexcept { return buffer_; }
  ITracer* tracer() const noexcept { return tracer_; }

  static constexpr std::uint32_t kInitialSize = 512;

 private:
  friend class trace::TraceStream;
  void GiveBack() noexcept;

  char* buffer_ = nullptr;
  ITracer* tracer_ = nullptr;
};

namespace trace {

// Format flags, in the standard stream layout.
struct StreamFlags {
  static constexpr std::uint32_t skipws = 0x0001;
  static constexpr std::uint32_t showbase = 0x0008;
  static constexpr std::uint32_t left = 0x0040;
  static constexpr std::uint32_t right = 0x0080;
  static constexpr std::uint32_t internal = 0x0100;
  static constexpr std::uint32_t dec = 0x0200;
  static constexpr std::uint32_t oct = 0x0400;
  static constexpr std::uint32_t hex = 0x0800;
  static constexpr std::uint32_t adjustfield = left | right | internal;
  static constexpr std::uint32_t basefield = dec | oct | hex;
};

class TraceStream {
 public:
  explicit TraceStream(BufferHolder& holder) noexcept
      : holder_(&holder),
        buffer_(holder.buffer_),
        capacity_(holder.buffer_ != nullptr ? BufferHolder::kInitialSize : 0) {}
  TraceStream(const TraceStream&) = delete;
  TraceStream& operator=(const TraceStream&) = delete;

  // n writable bytes at the current end, or null (the part is then skipped).
  char* Reserve(std::uint32_t n) noexcept {
    const std::uint64_t needed = std::uint64_t{length_} + n;
    if (needed > capacity_ && !Grow(needed)) return nullptr;
    char* place = buffer_ + length_;
    length_ = static_cast<std::uint32_t>(needed);
    return place;
  }
  // Writes bytes as they are, without padding.
  void WriteRaw(const char* text, std::uint32_t length) noexcept {
    if (length == 0) return;
    if (char* place = Reserve(length)) std::memcpy(place, text, length);
  }
  void WriteRepeated(char c, std::uint32_t count) noexcept {
    if (count == 0) return;
    if (char* place = Reserve(count)) std::memset(place, c, count);
  }
  // Prefix and text padded to the width by the adjustment flags; resets the width.
  void WritePadded(const char* prefix, std::uint32_t prefix_length, const char* text, std::uint32_t length) noexcept;

  // Narrow text; a null pointer is written as "(null)".
  TraceStream& WriteCString(const char* text) noexcept;
  TraceStream& WriteText(std::string_view text) noexcept {
    WritePadded(nullptr, 0, text.data(), static_cast<std::uint32_t>(text.size()));
    return *this;
  }
  // UTF-16 text as UTF-8; unpaired surrogates are written as 3-byte sequences.
  TraceStream& WriteUtf16(const char16_t* text, std::uint32_t count) noexcept;
  // In base 8, 16 or 10 as the base flags say.
  TraceStream& WriteInteger64(std::uint64_t value) noexcept { return WriteUnsigned64(Radix(), value, nullptr, 0); }
  // Decimal with a leading "-"; other bases write the two's complement.
  TraceStream& WriteSigned64(std::int64_t value) noexcept;
  // Lower-case digits in `radix` (at most 16); with no prefix, a shown base
  // puts "0x" before base-16 values.
  TraceStream& WriteUnsigned64(std::uint32_t radix, std::uint64_t value, const char* prefix,
                               std::uint32_t prefix_length) noexcept;

  // Hands the text to the tracer; nothing happens when there is no buffer.
  void Commit() noexcept;

  // Stream state.
  std::uint32_t flags() const noexcept { return flags_; }
  std::uint32_t flags(std::uint32_t value) noexcept { return std::exchange(flags_, value); }
  void setf(std::uint32_t value) noexcept { flags_ |= value; }
  void setf(std::uint32_t value, std::uint32_t mask) noexcept { flags_ = (flags_ & ~mask) | (value & mask); }
  void unsetf(std::uint32_t mask) noexcept { flags_ &= ~mask; }
  std::int32_t width() const noexcept { return width_; }
  void width(std::int32_t value) noexcept { width_ = value; }
  char fill() const noexcept { return fill_; }
  void fill(char value) noexcept { fill_ = value; }
  std::int32_t precision() const noexcept { return precision_; }
  void precision(std::int32_t value) noexcept { precision_ = value; }
  // The radix the base flags select.
  std::uint32_t Radix() const noexcept {
    if (flags_ & StreamFlags::hex) return 16;
    return (flags_ & StreamFlags::oct) ? 8 : 10;
  }

  // The text written so far.
  std::string_view text() const noexcept { return {buffer_, length_}; }

 private:
  bool Grow(std::uint64_t needed) noexcept;

  BufferHolder* holder_;
  char* buffer_;
  std::uint32_t capacity_;
  std::uint32_t length_ = 0;
  std::uint32_t flags_ = StreamFlags::skipws | StreamFlags::dec;
  std::int32_t precision_ = 6;
  std::int32_t width_ = 0;
  char fill_ = ' ';
};

// Manipulators.
inline TraceStream& dec(TraceStream& s) noexcept { return s.setf(StreamFlags::dec, StreamFlags::basefield), s; }
inline TraceStream& hex(TraceStream& s) noexcept { return s.setf(StreamFlags::hex, StreamFlags::basefield), s; }
inline TraceStream& oct(TraceStream& s) noexcept { return s.setf(StreamFlags::oct, StreamFlags::basefield), s; }
inline TraceStream& showbase(TraceStream& s) noexcept { return s.setf(StreamFlags::showbase), s; }
inline TraceStream& noshowbase(TraceStream& s) noexcept { return s.unsetf(StreamFlags::showbase), s; }
inline TraceStream& left(TraceStream& s) noexcept { return s.setf(StreamFlags::left, StreamFlags::adjustfield), s; }
inline TraceStream& right(TraceStream& s) noexcept { return s.setf(StreamFlags::right, StreamFlags::adjustfield), s; }
inline TraceStream& internal(TraceStream& s) noexcept {
  return s.setf(StreamFlags::internal, StreamFlags::adjustfield), s;
}
struct SetWidth {
  std::int32_t width;
};
struct SetFill {
  char fill;
};
constexpr SetWidth setw(std::int32_t width) noexcept { return {width}; }
constexpr SetFill setfill(char fill) noexcept { return {fill}; }

inline TraceStream& operator<<(TraceStream& s, TraceStream& (*manipulator)(TraceStream&)) noexcept {
  return manipulator(s);
}
inline TraceStream& operator<<(TraceStream& s, SetWidth w) noexcept { return s.width(w.width), s; }
inline TraceStream& operator<<(TraceStream& s, SetFill f) noexcept { return s.fill(f.fill), s; }

// Text.
inline TraceStream& operator<<(TraceStream& s, const char* text) noexcept { return s.WriteCString(text); }
inline TraceStream& operator<<(TraceStream& s, std::string_view text) noexcept { return s.WriteText(text); }
inline TraceStream& operator<<(TraceStream& s, const types::string_t& text) noexcept { return s.WriteText(text); }
inline TraceStream& operator<<(TraceStream& s, char c) noexcept { return s.WriteText(std::string_view(&c, 1)); }
inline TraceStream& operator<<(TraceStream& s, std::u16string_view text) noexcept {
  return s.WriteUtf16(text.data(), static_cast<std::uint32_t>(text.size()));
}
inline TraceStream& operator<<(TraceStream& s, const types::u16string_t& text) noexcept {
  return s.WriteUtf16(text.data(), text.size());
}
// A null pointer is written as "(null)".
TraceStream& operator<<(TraceStream& s, const char16_t* text) noexcept;

// Integers honour the base flags; bool is written as 0 or 1.
template <class T>
  requires std::integral<T> && (!std::same_as<T, char>) && (!std::same_as<T, char16_t>) &&
           (!std::same_as<T, char32_t>) && (!std::same_as<T, wchar_t>) && (!std::same_as<T, char8_t>)
inline TraceStream& operator<<(TraceStream& s, T value) noexcept {
  if constexpr (std::is_signed_v<T>) {
    if (s.Radix() == 10) return s.WriteSigned64(value);
    return s.WriteInteger64(static_cast<std::make_unsigned_t<T>>(value));
  } else {
    return s.WriteInteger64(value);
  }
}
// Pointers as "0x" and hexadecimal digits.
inline TraceStream& operator<<(TraceStream& s, const void* pointer) noexcept {
  return s.WriteUnsigned64(16, reinterpret_cast<std::uintptr_t>(pointer), "0x", 2);
}
// A number-format item (for example MakeHexField).
TraceStream& operator<<(TraceStream& s, const text::NumberField& field) noexcept;

// Result codes: "0x", eight hexadecimal digits and, when the text function
// gives a non-empty text, " (", the text and ")".
using ResultTextFunction = std::string_view (*)(result_t);
void WriteResultCode(TraceStream& s, result_t code, ResultTextFunction text_of = nullptr) noexcept;
struct ResultCodeItem {
  result_t code;
  ResultTextFunction text_of;
};
constexpr ResultCodeItem ResultCode(result_t code, ResultTextFunction text_of = nullptr) noexcept {
  return {code, text_of};
}
inline TraceStream& operator<<(TraceStream& s, const ResultCodeItem& item) noexcept {
  WriteResultCode(s, item.code, item.text_of);
  return s;
}

// A failed check: file ":" line "(" first "),(" second ") failed: "; missing texts are "(null)".
struct CheckLocation {
  const char* file;
  std::uint32_t line;
  const char* first;
  const char* second;
};
void WriteCheckLocation(TraceStream& s, const CheckLocation& location) noexcept;
inline TraceStream& operator<<(TraceStream& s, const CheckLocation& location) noexcept {
  WriteCheckLocation(s, location);
  return s;
}

}  // namespace trace

namespace text {
// Prefix and digits padded by a number-format item into a trace line; the
// fill is used only when its multibyte form is one byte.
void AppendPaddedToStream(trace::TraceStream& s, const FormatSpec& spec, const char* digits, std::uint32_t digit_count,
                          const char* prefix, std::uint32_t prefix_length) noexcept;
}  // namespace text

}  // namespace uvo

// One trace line: UVO_TRACE(tracer, level, "text" << value << ...);
#define UVO_TRACE(tracer, level, items)                                 \
  do {                                                                  \
    ::uvo::BufferHolder uvo_trace_holder_;                              \
    if (uvo_trace_holder_.Init((tracer), (level)) != nullptr) {         \
      ::uvo::trace::TraceStream uvo_trace_stream_(uvo_trace_holder_);   \
      uvo_trace_stream_ << items;                                       \
      uvo_trace_stream_.Commit();                                       \
    }                                                                   \
  } while (false)
