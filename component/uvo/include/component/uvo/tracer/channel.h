#pragma once
// The contract between the tracer and every trace output.

#include <component/uvo/rtl/object.h>

#include <cstddef>
#include <cstdint>

namespace uvo::tracer {

// One committed message as the tracer hands it to its channel. Channels of
// other modules receive the same record: field order and widths are fixed.
// The record and the texts it points to are valid only during Write.
struct TraceRecord {
  const char* textBegin;  // the whole committed text, without terminator
  const char* textEnd;
  const char* prefixBegin;  // a formatted line prefix; null from the tracer
  const char* prefixEnd;
  const char* messageBegin;  // the message; the tracer sets the text range
  const char* messageEnd;
  const char* componentBegin;  // a NUL-terminated component name; null from the tracer
  const char* componentEnd;
  std::uint64_t threadId;  // the Windows thread id in the low half
  std::uint64_t contextNumber;
  std::uint64_t time;  // UTC file time of the commit
  std::uint32_t level;
  std::uint32_t processId;
};

static_assert(offsetof(TraceRecord, threadId) == 8 * sizeof(const char*), "eight text pointers come first");
static_assert(offsetof(TraceRecord, level) == offsetof(TraceRecord, time) + sizeof(std::uint64_t));
static_assert(offsetof(TraceRecord, processId) == offsetof(TraceRecord, level) + sizeof(std::uint32_t));

struct IChannel : IObject {
  static constexpr iid_t Iid = 0x029286C5;
  // 0 written or passed on, 1 dropped (level above the channel's, or nowhere
  // to write), negative on failure.
  virtual result_t Write(const TraceRecord* record) = 0;

 protected:
  ~IChannel() = default;
};

// The own level of a channel: records above it are dropped.
struct IChannelLevel : IObject {
  static constexpr iid_t Iid = 0x76ECFC46;
  virtual void SetLevel(std::uint32_t level) = 0;
  virtual std::uint32_t GetLevel() = 0;

 protected:
  ~IChannelLevel() = default;
};

}  // namespace uvo::tracer
