#pragma once
// The rotating trace channel: a series of files in one folder, a new one when the current file
// would grow past its limit or a calendar period has passed, the oldest deleted beyond a count
// or a total size. Each file goes through the mapped writer.

#include "tracer/mapped_file_writer.h"

#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/channel_support.h>
#include <component/uvo/tracer/file_channels.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace uvo::trace {

namespace rotating {

// Counters above this are not the channel's: the next counter must still fit.
inline constexpr std::uint64_t kMaxCounter = 0xFFFFFFFEu;

struct FileEntry {
  types::u16string_t path;
  std::uint64_t size = 0;
};

using FileList = types::vector_t<FileEntry>;

// The counter of "_<digits>" (all of them), or nothing when `text` is not of that form or the
// value is above kMaxCounter.
std::optional<std::uint64_t> ReadCounter(std::u16string_view text) noexcept;
// Whether `name` is one of the channel's file names for `prefix` in the given naming mode.
bool IsChannelFileName(std::u16string_view name, std::u16string_view prefix, bool counterNames) noexcept;
// Newest first: by the name without its counter, descending, then by counter, descending, a name
// without counter last.
void SortNewestFirst(FileList& files);

}  // namespace rotating

class RotatingFileChannel : public tracer::IChannel,
                            public tracer::IRotatingFileChannel,
                            public tracer::IChannelFlush {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, tracer::IChannel>,
                                     InterfaceEntry<tracer::IChannel::Iid, tracer::IChannel>,
                                     InterfaceEntry<tracer::IRotatingFileChannel::Iid, tracer::IRotatingFileChannel>,
                                     InterfaceEntry<tracer::IChannelFlush::Iid, tracer::IChannelFlush>>;

  // Copies the settings; throws std::bad_alloc.
  explicit RotatingFileChannel(const RotatingFileChannelSettings& settings);
  RotatingFileChannel(const RotatingFileChannel&) = delete;
  RotatingFileChannel& operator=(const RotatingFileChannel&) = delete;

  // Collects the folder's files and, when asked, continues the newest one. Failures leave the
  // channel without a file; they show later as write errors.
  void Start() noexcept;
  void FinalRelease() noexcept;

  result_t Write(const tracer::TraceRecord* record) noexcept override;
  void SetLevel(std::uint32_t level) noexcept override { level_.Set(level); }
  std::uint32_t GetLevel() noexcept override { return level_.Get(); }
  result_t Reserved() noexcept override { return eNotImplemented; }
  result_t SetHeaderText(const char* text) noexcept override;
  result_t Flush() noexcept override;

 protected:
  ~RotatingFileChannel() = default;

 private:
  bool CounterNames() const noexcept TSA_REQUIRES(lock_) { return settings_.namingMode == kCounterNames; }
  result_t CollectFiles() TSA_REQUIRES(lock_);
  bool PeriodHasPassed(const datetime::TimeStamp& time) const TSA_REQUIRES(lock_);
  void SetLastRotation(const datetime::TimeStamp& time) TSA_REQUIRES(lock_);
  // Closes the current file and starts the next; files to delete go to `doomed`.
  result_t Rotate(const datetime::TimeStamp& time, rotating::FileList& doomed) TSA_REQUIRES(lock_);
  result_t OpenFile(const types::u16string_t& path, MappedFileWriter& writer) TSA_REQUIRES(lock_);
  void CloseCurrentFile() noexcept TSA_REQUIRES(lock_);
  static void DeleteFiles(const rotating::FileList& files) noexcept;

  ChannelLevel level_;
  RotatingFileChannelSettings settings_ TSA_GUARDED_BY(lock_);
  rotating::FileList files_ TSA_GUARDED_BY(lock_);
  MappedFileWriter writer_ TSA_GUARDED_BY(lock_);
  datetime::TimeStamp lastRotation_ TSA_GUARDED_BY(lock_){datetime::TimeStamp::kNotSet};
  // Its local time, converted once rather than for every line.
  SYSTEMTIME lastRotationLocal_ TSA_GUARDED_BY(lock_){};
  datetime::TimeStamp lastFailure_ TSA_GUARDED_BY(lock_){datetime::TimeStamp::kNotSet};
  CriticalSection lock_;
};

// What the system module's class 0xC916B7E2 creates.
class RotatingFileChannelCreator : public tracer::IRotatingFileChannelFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, tracer::IRotatingFileChannelFactory>,
                                     InterfaceEntry<tracer::IRotatingFileChannelFactory::Iid,
                                                    tracer::IRotatingFileChannelFactory>>;

  RotatingFileChannelCreator() noexcept = default;

  result_t CreateRotatingChannel(const RotatingFileChannelSettings* settings, tracer::IChannel** out) noexcept override;
  result_t CreateRotatingChannelFromOptions(const RotatingFileOptions* options, const char* headerText,
                                            tracer::IChannel** out) noexcept override;
  result_t CreateRotatingChannelFromOptionsEx(const RotatingFileOptions* options, const char* headerText,
                                              const std::uint64_t* reserved, tracer::IChannel** out) noexcept override;

 protected:
  ~RotatingFileChannelCreator() = default;
};

}  // namespace uvo::trace
