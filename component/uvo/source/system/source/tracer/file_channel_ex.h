#pragma once
// The buffered trace file channel: Write copies the line into a ring buffer and a writer thread of
// the channel moves the bytes to the file, optionally XORed with a repeating mask.
//
// Lock order: the write, flush or reopen section first, then the state lock. The writer thread
// takes only the state lock, and never while it writes to the file.

#include "tracer/masked_file_write.h"

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/base/handle.h>
#include <component/uvo/system/base/thread.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/tracer/channel_support.h>
#include <component/uvo/tracer/file_channels.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace uvo::trace {

namespace buffered {

inline constexpr std::uint32_t kRingSize = 0x20000;
inline constexpr std::uint32_t kRingMask = kRingSize - 1;
// Waits shorter than this (100-ns units, 1 ms) are not recorded.
inline constexpr std::uint64_t kShortestRecordedWait = 10000;
inline constexpr std::size_t kStepLogSize = 78;
inline constexpr std::size_t kWaitSlotCount = 5;

// Steps of the writer thread's log.
enum WriterStep : std::uint32_t {
  kStepWaiting = 1,
  kStepWoken = 2,  // value: time since work was signalled
  kStepStateLock = 3,
  kStepReopen = 4,
  kStepWrite = 5,  // value: bytes
  kStepFlush = 6,
};

struct StepEntry {
  std::uint32_t step;
  std::uint64_t value;
  std::uint64_t time;
};

enum WaitKind : std::uint32_t { kLockWait = 0, kFullRingWait = 1, kWaitKindCount = 2 };

// One long wait of a tracing thread, kept for post-mortem inspection.
struct WaitSlot {
  DWORD threadId;
  std::uint64_t start;
  std::uint64_t end;
  std::int32_t priority;
  std::uint32_t ioPriority;
  std::uint32_t memoryPriority;
  bool stepLogAttached;
  std::array<StepEntry, kStepLogSize> steps;  // oldest first
};

struct WaitStatistics {
  std::uint64_t totalWait;
  std::uint64_t waitCount;
  std::uint64_t fullRingWait;
  std::uint64_t fullRingWaitCount;
  std::uint64_t longest[kWaitKindCount];
  std::uint32_t nextSlot[kWaitKindCount];
  WaitSlot slots[kWaitKindCount][kWaitSlotCount];
};

}  // namespace buffered

class FileChannelEx : public tracer::IChannelLevel, public tracer::IChannel, public tracer::IChannelFlush {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, tracer::IChannelLevel>,
                                     InterfaceEntry<tracer::IChannelLevel::Iid, tracer::IChannelLevel>,
                                     InterfaceEntry<tracer::IChannel::Iid, tracer::IChannel>,
                                     InterfaceEntry<tracer::IChannelFlush::Iid, tracer::IChannelFlush>>;

  // Creates the events and starts the writer thread; throws uvo::CheckResultFailedException.
  FileChannelEx();
  FileChannelEx(const FileChannelEx&) = delete;
  FileChannelEx& operator=(const FileChannelEx&) = delete;

  // Keeps the header text (null for none) and the mask, and has the writer thread open `path`.
  result_t Open(const char16_t* path, const char* headerText, const tracer::MaskRange& mask) noexcept;

  void SetLevel(std::uint32_t level) noexcept override { level_.Set(level); }
  std::uint32_t GetLevel() noexcept override { return level_.Get(); }
  result_t Write(const tracer::TraceRecord* record) noexcept override;
  result_t Flush() noexcept override;

  // Writer threads of all buffered channels that have not yet ended.
  static std::uint32_t RunningWriterThreads() noexcept;
  // A copy of the diagnostic records.
  buffered::WaitStatistics ReadWaitStatistics() noexcept;
  // Records a wait that began at `start` (UTC file time) and ends now.
  void RecordWait(buffered::WaitKind kind, std::uint64_t start) noexcept;

 protected:
  // Stops the writer thread after it has written everything buffered and the footer.
  ~FileChannelEx();

 private:
  class WriterTask final : public windows::ThreadTask {
   public:
    explicit WriterTask(FileChannelEx& owner) noexcept : owner_(owner) {}
    std::uint32_t Run() override { return owner_.RunWriter(); }
    void Release() override {}

   private:
    FileChannelEx& owner_;
  };

  // Callers; the state lock is held.
  void SignalWorkLocked() noexcept TSA_REQUIRES(stateLock_);
  // Leaves the state lock, waits for `event` and enters the state lock again.
  result_t WaitUnlocked(HANDLE event) noexcept TSA_REQUIRES(stateLock_);
  // Copies into the ring, waiting for room as needed; the write section and the state lock are held.
  result_t CopyIntoRing(const char* data, std::size_t size) noexcept TSA_REQUIRES(writeLock_, stateLock_);

  // The writer thread.
  std::uint32_t RunWriter() noexcept;
  bool WriterIteration();
  void ReopenFile();
  result_t OpenFile();
  void WriteBuffered() noexcept;
  void CloseFile() noexcept;
  void LogStep(buffered::WriterStep step, std::uint64_t value = 0) noexcept;
  void AttachStepLogIfAsked() noexcept;

  ChannelLevel level_;
  types::u16string_t path_ TSA_GUARDED_BY(stateLock_);
  types::string_t headerText_ TSA_GUARDED_BY(stateLock_);
  types::byte_vector_t mask_ TSA_GUARDED_BY(stateLock_);
  // Its bytes between the indices belong to the writer thread, which reads them without the lock;
  // the rest to the tracing thread that holds the write section.
  types::byte_vector_t ring_;
  std::uint32_t readIndex_ TSA_GUARDED_BY(stateLock_) = 0;
  std::uint32_t writeIndex_ TSA_GUARDED_BY(stateLock_) = 0;

  CriticalSection writeLock_;
  CriticalSection flushLock_;
  CriticalSection reopenLock_;
  CriticalSection stateLock_;

  windows::Handle workEvent_;
  windows::Handle reopenDoneEvent_;
  windows::Handle spaceEvent_;
  windows::Handle flushDoneEvent_;

  // Requests count up; the writer thread answers up to the newest one, so a caller never takes an
  // answer meant for an earlier request.
  bool dataPending_ TSA_GUARDED_BY(stateLock_) = false;
  bool stopRequested_ TSA_GUARDED_BY(stateLock_) = false;
  bool hasPath_ TSA_GUARDED_BY(stateLock_) = false;
  std::uint64_t reopenRequests_ TSA_GUARDED_BY(stateLock_) = 0;
  std::uint64_t reopensDone_ TSA_GUARDED_BY(stateLock_) = 0;
  std::uint64_t flushRequests_ TSA_GUARDED_BY(stateLock_) = 0;
  std::uint64_t flushesDone_ TSA_GUARDED_BY(stateLock_) = 0;
  std::uint64_t pendingSignalTime_ TSA_GUARDED_BY(stateLock_) = 0;
  result_t reopenResult_ TSA_GUARDED_BY(stateLock_) = sOk;
  result_t lastWriteResult_ TSA_GUARDED_BY(stateLock_) = sOk;

  // The writer thread's own.
  windows::FileHandle file_;
  FileMask fileMask_;
  std::array<buffered::StepEntry, buffered::kStepLogSize> stepLog_{};
  std::size_t nextStep_ = 0;

  CriticalSection statisticsLock_;
  buffered::WaitStatistics statistics_ TSA_GUARDED_BY(statisticsLock_){};
  buffered::WaitSlot* stepLogRequest_ TSA_GUARDED_BY(statisticsLock_) = nullptr;

  WriterTask writerTask_{*this};
  // Last, so that it is destroyed first: its destructor waits for the writer thread, which uses
  // everything above.
  windows::Thread writer_;
};

// The creator that the class factory of kFileChannelExClassId makes.
class FileChannelExCreator : public tracer::IFileChannelFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, tracer::IFileChannelFactory>,
                                     InterfaceEntry<tracer::IFileChannelFactory::Iid, tracer::IFileChannelFactory>>;

  FileChannelExCreator() noexcept = default;

  result_t CreateChannel(const char16_t* path, tracer::IChannel** out) noexcept override;
  result_t CreateChannelReserved() noexcept override { return eNotImplemented; }
  result_t CreateChannelWithText(const char16_t* path, const char* headerText,
                                 tracer::IChannel** out) noexcept override;
  result_t CreateChannelEx(const char16_t* path, const char* headerText, const tracer::MaskRange* mask,
                           tracer::IChannel** out) noexcept override;

 protected:
  ~FileChannelExCreator() = default;
};

}  // namespace uvo::trace
