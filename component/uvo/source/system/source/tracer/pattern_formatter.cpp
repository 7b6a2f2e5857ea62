/*
 * Turns a pattern such as "%H:%M %p" into a text prefix for each trace record and passes the
 * record on to an inner channel. PatternFormatter::Write takes the read lock, has PrefixFormatter
 * walk the pattern into a stack buffer, and forwards a copy of the record that points at that
 * buffer. PrefixWriter does the bounds checks and keeps the text terminated after each step, so a
 * prefix that does not fit is cut short and the record is still forwarded. The setters take the
 * write lock on the pattern and channel that Write reads.
 */
#include <component/uvo/tracer/pattern_formatter.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/format.h>

#include <pal/windows.h>

#include <cstring>
#include <optional>

namespace uvo::trace {
namespace {

// Indexed by the level divided by 100, so the order of the entries matters.
constexpr const char* kLevelNames[] = {"NON", "ALW", "CRT", "ERR", "DNG", "WRN", "IMP", "INF", "DBG", "PRN", "ANY"};
constexpr const char* kUnknownLevelName = "UNK";
constexpr std::string_view kUnknownHost = "unknown";

// Characters of the host name as the system gives it, and its UTF-8 form.
constexpr DWORD kHostNameChars = 256;
// Three bytes per UTF-16 unit are enough: a single unit needs at most 3 bytes in UTF-8, and a
// surrogate pair needs 4 for its two units.
constexpr std::uint32_t kHostNameBytes = kHostNameChars * 3;

// The prefix under construction in the caller's stack buffer.
class PrefixWriter {
 public:
  explicit PrefixWriter(std::span<char, kTracePrefixCapacity> buffer) noexcept : buffer_(buffer) { buffer_[0] = '\0'; }

  std::uint32_t size() const noexcept { return size_; }

  // Skipped silently when fewer than 3 bytes are left.
  void PutChar(char c) noexcept {
    if (Left() < 3) return;
    buffer_[size_++] = c;
    buffer_[size_] = '\0';
  }

  // False, with nothing written, when the field and the terminator do not fit.
  [[nodiscard]] bool PutField(std::string_view field) noexcept {
    if (field.empty()) return true;
    // A field as long as the space left would leave no byte for the terminator. One of exactly
    // Left() - 1 bytes still fits, so a field can use space that PutChar leaves alone.
    if (field.size() >= Left()) return false;
    std::memcpy(buffer_.data() + size_, field.data(), field.size());
    size_ += static_cast<std::uint32_t>(field.size());
    buffer_[size_] = '\0';
    return true;
  }

  // The number right-aligned in `width` with zeros; the fill and the digits are separate fields.
  [[nodiscard]] bool PutNumber(std::uint64_t value, std::uint32_t radix, std::uint32_t width,
                               std::string_view prefix = {}) noexcept {
    const text::detail::Digits<char> digits(value, radix);
    const std::uint32_t length = static_cast<std::uint32_t>(prefix.size()) + digits.size();
    // The width is a minimum: 7 in width 3 becomes "00" and then "7", while a longer number is
    // written in full. If the digits no longer fit, the zeros already written stay in the prefix.
    if (width > length) {
      constexpr std::string_view kZeros = "0000";
      if (!PutField(kZeros.substr(0, width - length))) return false;
    }
    if (!prefix.empty() && !PutField(prefix)) return false;
    return PutField(std::string_view(digits.data(), digits.size()));
  }

 private:
  std::uint32_t Left() const noexcept { return kTracePrefixCapacity - size_; }

  std::span<char, kTracePrefixCapacity> buffer_;
  std::uint32_t size_ = 0;
};

// The physical fully qualified DNS name, else the NetBIOS name, as UTF-8;
// nothing when the system gives neither or the name does not convert.
std::optional<std::string_view> HostName(std::span<char, kHostNameBytes> out) noexcept {
  using GetComputerNameExFn = BOOL(WINAPI*)(COMPUTER_NAME_FORMAT, LPWSTR, LPDWORD);
  WCHAR name[kHostNameChars];
  DWORD length = kHostNameChars;
  bool found = false;
  // The function is looked up at run time, so a system without this export falls through to the
  // NetBIOS name.
  if (HMODULE kernel = GetModuleHandleW(u"kernel32.dll")) {
    if (auto getNameEx = reinterpret_cast<GetComputerNameExFn>(GetProcAddress(kernel, "GetComputerNameExW")))
      found = getNameEx(ComputerNamePhysicalDnsFullyQualified, name, &length) != FALSE && length != 0;
  }
  if (!found) {
    // The first call may have changed the length, which the second one reads as the buffer size.
    length = kHostNameChars;
    if (GetComputerNameW(name, &length) == FALSE) return std::nullopt;
  }
  // On success the length leaves out the terminator, so a valid name is shorter than the buffer.
  if (length >= kHostNameChars) return std::nullopt;

  std::uint32_t size = 0;
  const bool converted = text::ForEachCodePoint(name, length, [&](char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;  // an unpaired surrogate has no UTF-8 form
    size += text::CodePointToUtf8(c, out.data() + size);
    return true;
  });
  if (!converted) return std::nullopt;
  // The view points into the caller's buffer and is good only as long as that buffer.
  return std::string_view(out.data(), size);
}

// The component text up to its terminator; empty for an empty range.
std::string_view ComponentText(const tracer::TraceRecord& record) noexcept {
  if (record.componentBegin == nullptr || record.componentEnd <= record.componentBegin) return {};
  const auto limit = static_cast<std::size_t>(record.componentEnd - record.componentBegin);
  // The search stops at the end of the range, so the text need not be terminated.
  const void* terminator = std::memchr(record.componentBegin, '\0', limit);
  return std::string_view(record.componentBegin,
                          terminator != nullptr ? static_cast<const char*>(terminator) - record.componentBegin : limit);
}

// The character that a backslash escape stands for, or 0 when the pair is not an escape.
char Unescape(char c) noexcept {
  switch (c) {
    case '"':
    case '\'':
    case '?':
    case '\\':
      return c;
    case 'a':
      return '\a';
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
    case 'v':
      return '\v';
    default:
      return '\0';
  }
}

// Walks a pattern for one record. The record's time is broken down once, when first needed.
class PrefixFormatter {
 public:
  PrefixFormatter(const tracer::TraceRecord& record, std::span<char, kTracePrefixCapacity> buffer) noexcept
      : record_(record), out_(buffer) {}

  std::uint32_t Run(std::string_view pattern) noexcept {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      // A '%' or backslash at the very end has no partner and is written as an ordinary character.
      const bool last = i + 1 == pattern.size();
      if (c == '%' && !last) {
        // A field that does not fit, or a time that cannot be broken down, ends the walk; what was
        // written before it is still returned as the prefix.
        if (!PutItem(pattern[++i])) break;
      } else if (c == '\\' && !last) {
        PutEscape(pattern[++i]);
      } else {
        out_.PutChar(c);
      }
    }
    return out_.size();
  }

 private:
  // False when formatting ends.
  bool PutItem(char item) noexcept {
    switch (item) {
      case '%':
        out_.PutChar('%');
        return true;
      case 'Y':
        return Time() && out_.PutNumber(time_.year, 10, 4);
      // The broken-down month counts from 0, so January is stored as 0 and printed as "01".
      case 'm':
        return Time() && out_.PutNumber(time_.month + 1u, 10, 2);
      case 'd':
        return Time() && out_.PutNumber(time_.day, 10, 2);
      case 'H':
        return Time() && out_.PutNumber(time_.hour, 10, 2);
      case 'M':
        return Time() && out_.PutNumber(time_.minute, 10, 2);
      case 'S':
        return Time() && out_.PutNumber(time_.second, 10, 2);
      case 'i':
        return Time() && out_.PutNumber(time_.milliseconds, 10, 3);
      case 'X':
        return PutTimeOfDay();
      case 'I':
        // Width 0 means no padding: thread 16 is printed as "0x10".
        return out_.PutNumber(record_.threadId, 16, 0, "0x");
      case 'P':
        return out_.PutNumber(record_.processId, 10, 0);
      case 'D':
        return out_.PutNumber(record_.contextNumber, 10, 0);
      case 'C':
        return out_.PutField(ComponentText(record_));
      case 'N':
        return PutHostName();
      case 'p':
        return out_.PutField(LevelName(record_.level));
      default:
        // An unknown item is kept as written, so "%q" comes out as "%q".
        out_.PutChar('%');
        out_.PutChar(item);
        return true;
    }
  }

  void PutEscape(char c) noexcept {
    // Zero doubles as the sign for "no escape", in which case the backslash and the character are
    // both kept.
    if (const char unescaped = Unescape(c)) {
      out_.PutChar(unescaped);
    } else {
      out_.PutChar('\\');
      out_.PutChar(c);
    }
  }

  bool PutTimeOfDay() noexcept {
    // Gives the same form as "%H:%M:%S.%i", for example 09:05:07.042. When a part does not fit,
    // the parts before it stay.
    if (!Time() || !out_.PutNumber(time_.hour, 10, 2)) return false;
    out_.PutChar(':');
    if (!out_.PutNumber(time_.minute, 10, 2)) return false;
    out_.PutChar(':');
    if (!out_.PutNumber(time_.second, 10, 2)) return false;
    out_.PutChar('.');
    return out_.PutNumber(time_.milliseconds, 10, 3);
  }

  bool PutHostName() noexcept {
    // HostName returns a view into this array, which must outlive the PutField call. The name is
    // asked for again each time the item occurs.
    char name[kHostNameBytes];
    return out_.PutField(HostName(name).value_or(kUnknownHost));
  }

  // False when the time cannot be broken down.
  bool Time() noexcept {
    // The flag is set only if Explode did not throw, so time_ is read only after a successful
    // breakdown and later time items reuse it.
    if (!exploded_) {
      exploded_ = GuardedOr(false, [&] {
        datetime::TimeStamp(record_.time).Explode(time_);
        return true;
      });
    }
    return exploded_;
  }

  const tracer::TraceRecord& record_;
  PrefixWriter out_;
  datetime::ExplodedTime time_{};
  bool exploded_ = false;
};

}  // namespace

const char* LevelName(std::uint32_t level) noexcept {
  // Levels between two hundreds take the lower name: 300 to 399 give "ERR", 1000 to 1099 give
  // "ANY", and 1100 upwards gives "UNK".
  const std::uint32_t hundreds = level / 100;
  return hundreds < std::size(kLevelNames) ? kLevelNames[hundreds] : kUnknownLevelName;
}

std::uint32_t FormatTracePrefix(std::string_view pattern, const tracer::TraceRecord& record,
                                std::span<char, kTracePrefixCapacity> buffer) noexcept {
  return PrefixFormatter(record, buffer).Run(pattern);
}

// The pattern string allocates through allocator_, so allocator_ has to be initialised before
// pattern_.
PatternFormatter::PatternFormatter(IServiceLocator* locator)
    : allocator_(GetInterface<IAllocator>(locator)),
      pattern_(kDefaultTracePattern, abi_v1_allocator(allocator_.get())) {}

result_t PatternFormatter::Write(const tracer::TraceRecord* record) noexcept {
  if (record == nullptr) return eInvalidArgument;
  return Guarded([&] {
    // Held through the inner Write, so pattern and channel changes wait for running writes.
    sync::ReadLock hold(lock_);
    // Without a channel the record is dropped before any formatting is done.
    if (!channel_) return sFalse;
    char prefix[kTracePrefixCapacity];
    const std::uint32_t length = FormatTracePrefix(pattern_.view(), *record, prefix);
    // The caller's record is const, so the prefix goes into a copy. Its prefix pointers refer to
    // the stack buffer above and are valid only until the inner Write returns.
    tracer::TraceRecord formatted = *record;
    formatted.prefixBegin = prefix;
    formatted.prefixEnd = prefix + length;
    return channel_->Write(&formatted);
  });
}

result_t PatternFormatter::GetPattern(types::string_t* out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  return Guarded([&] {
    sync::ReadLock hold(lock_);
    *out = pattern_;
    return sOk;
  });
}

result_t PatternFormatter::SetPattern(const char* pattern) noexcept {
  if (pattern == nullptr) return eInvalidArgument;
  return Guarded([&] {
    sync::WriteLock hold(lock_);
    // The pattern is not checked here; unknown items and escapes show up as literal text when a
    // record is formatted.
    pattern_.assign(pattern);
    return sOk;
  });
}

result_t PatternFormatter::GetChannel(tracer::IChannel** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  return Guarded(
      [&] {
        sync::ReadLock hold(lock_);
        channel_.CopyTo(out);
        return sOk;
      },
      [&] { *out = nullptr; });
}

result_t PatternFormatter::SetChannel(tracer::IChannel* channel) noexcept {
  // Holds the new channel until the swap and the old one afterwards. It lives outside the lambda,
  // so its destructor runs once the write lock is released. A null channel detaches the current
  // one, and later writes return sFalse.
  iface_ptr_t<tracer::IChannel> outgoing(channel);
  // The old channel goes after the lock is left.
  return Guarded([&] {
    sync::WriteLock hold(lock_);
    channel_.swap(outgoing);
    return sOk;
  });
}

}  // namespace uvo::trace
