#pragma once
// uvo::trace::PatternFormatter: a channel in front of another channel. It
// formats a line prefix from a pattern (time, thread, level name, ...) for
// every record and passes the record on with that prefix.
//
// Pattern items: "%Y" "%m" "%d" "%H" "%M" "%S" "%i" (UTC time fields, zero-padded),
// "%X" (H:M:S.i), "%I" (0x and the thread id in hexadecimal), "%P" (process id),
// "%D" (context number), "%C" (component), "%N" (host name), "%p" (level name),
// "%%"; the C escapes \" \' \? \\ \a \b \f \n \r \t \v. Anything else is copied.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/sync/lock_traits.h>
#include <component/uvo/tracer/channel.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace uvo::tracer {

struct IPatternFormatter : IObject {
  static constexpr iid_t Iid = 0x46295B21;
  // Copies the pattern into `out`.
  virtual result_t GetPattern(types::string_t* out) = 0;
  // Replaces the pattern by a NUL-terminated text.
  virtual result_t SetPattern(const char* pattern) = 0;
  // The inner channel with a new reference, or null.
  virtual result_t GetChannel(IChannel** out) = 0;
  // Replaces the inner channel (null detaches); the formatter keeps a reference.
  virtual result_t SetChannel(IChannel* channel) = 0;

 protected:
  ~IPatternFormatter() = default;
};

}  // namespace uvo::tracer

namespace uvo::trace {

inline constexpr clsid_t kPatternFormatterClassId = 0x3D3C6B28;
inline constexpr const char* kDefaultTracePattern = "%X\t%I\t%p\t";
// The prefix buffer, terminator included.
inline constexpr std::uint32_t kTracePrefixCapacity = 1024;

// The three-letter name of a level: by hundreds from "NON" (0-99) to "ANY"
// (1000-1099), "UNK" above.
const char* LevelName(std::uint32_t level) noexcept;

// Formats the prefix of `record` into `buffer` and returns its length; the
// buffer always holds a terminator behind it. A field that no longer fits
// ends formatting, as does a record time that cannot be broken down; single
// characters are skipped when fewer than 3 bytes are left.
std::uint32_t FormatTracePrefix(std::string_view pattern, const tracer::TraceRecord& record,
                                std::span<char, kTracePrefixCapacity> buffer) noexcept;

class PatternFormatter : public tracer::IChannel, public tracer::IPatternFormatter {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, tracer::IChannel>, InterfaceEntry<tracer::IChannel::Iid, tracer::IChannel>,
                   InterfaceEntry<tracer::IPatternFormatter::Iid, tracer::IPatternFormatter>>;

  // Takes the locator's allocator, which also holds the pattern.
  explicit PatternFormatter(IServiceLocator* locator);
  PatternFormatter(const PatternFormatter&) = delete;
  PatternFormatter& operator=(const PatternFormatter&) = delete;

  // Creates the semaphores of the lock.
  result_t FinalConstruct() noexcept { return lock_.Init(); }

  result_t Write(const tracer::TraceRecord* record) noexcept override;
  result_t GetPattern(types::string_t* out) noexcept override;
  result_t SetPattern(const char* pattern) noexcept override;
  result_t GetChannel(tracer::IChannel** out) noexcept override;
  result_t SetChannel(tracer::IChannel* channel) noexcept override;

 protected:
  ~PatternFormatter() = default;

 private:
  iface_ptr_t<IAllocator> allocator_;
  types::string_t pattern_ TSA_GUARDED_BY(lock_);
  iface_ptr_t<tracer::IChannel> channel_ TSA_GUARDED_BY(lock_);
  // Guards pattern and inner channel; writes hold the read side through the inner Write.
  sync::RwLock lock_;
};

}  // namespace uvo::trace
