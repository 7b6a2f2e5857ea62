#pragma once
// Pieces every trace channel shares: its own level and the two ranges of a
// record that it writes.

#include <component/uvo/tracer/channel.h>
#include <component/uvo/tracer/tracer.h>

#include <atomic>
#include <cstdint>
#include <string_view>

namespace uvo::trace {

// The own level of a channel. It is tested before any lock or allocation,
// and changing it is a single store.
class ChannelLevel {
 public:
  ChannelLevel() noexcept = default;
  ChannelLevel(const ChannelLevel&) = delete;
  ChannelLevel& operator=(const ChannelLevel&) = delete;

  void Set(std::uint32_t level) noexcept { level_.store(level, std::memory_order_relaxed); }
  std::uint32_t Get() const noexcept { return level_.load(std::memory_order_relaxed); }
  // A record above the level is dropped.
  bool Drops(const tracer::TraceRecord& record) const noexcept { return record.level > Get(); }

 private:
  std::atomic<std::uint32_t> level_{LevelAny};
};

// The formatted prefix of a record; empty (never with a null data pointer) when the range is null.
inline std::string_view RecordPrefix(const tracer::TraceRecord& record) noexcept {
  if (record.prefixBegin == nullptr || record.prefixEnd <= record.prefixBegin) return std::string_view("", 0);
  return {record.prefixBegin, static_cast<std::size_t>(record.prefixEnd - record.prefixBegin)};
}

// The message of a record; empty (never with a null data pointer) when the range is null.
inline std::string_view RecordMessage(const tracer::TraceRecord& record) noexcept {
  if (record.messageBegin == nullptr || record.messageEnd <= record.messageBegin) return std::string_view("", 0);
  return {record.messageBegin, static_cast<std::size_t>(record.messageEnd - record.messageBegin)};
}

}  // namespace uvo::trace
