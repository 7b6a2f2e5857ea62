/*
 * Collects trace lines in a memory ring and lets one writer thread move them to the file. Write
 * copies a line into the ring and wakes the thread through workEvent_; when the ring is full it
 * waits for spaceEvent_. Open and Flush each raise a request counter and wait until the thread has
 * raised the matching done counter. The thread alone opens, writes and closes the file, so file_,
 * fileMask_ and the step log need no lock, while the indices and counters shared with callers are
 * guarded by stateLock_. Long waits are recorded as statistics, together with the thread's recent
 * steps.
 */
#include "tracer/file_channel_ex.h"

#include "tracer/file_channel_classes.h"
#include "tracer/mapped_file_writer.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/base/thread_information.h>
#include <component/uvo/system/datetime/windows/datetime.h>

#include <pal/windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

namespace uvo::trace {
namespace {

using namespace buffered;

constexpr const char* kSourceFile = "component/uvo/source/system/source/tracer/file_channel_ex";

// Writer threads of all channels in the process that are inside RunWriter.
std::atomic<std::uint32_t> g_runningWriters{0};

std::uint64_t Now() noexcept {
  return datetime::TimeStamp::Now().Value();
}

HANDLE CreateWorkEvent(int line) {
  // Auto-reset and initially unsignalled: each signal lets one waiter through and is then used up.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) UVO_CHECK_RESULT_AT(ResultFromLastWin32Error(), kSourceFile, line);
  return event;
}

result_t WaitResult(DWORD waited) noexcept {
  if (waited == WAIT_OBJECT_0) return sOk;
  if (waited == WAIT_ABANDONED) return eWaitAbandoned;
  // The waits have no time limit, so what remains here is a failed wait, whose cause is in the
  // last error.
  return ResultFromLastWin32Error();
}

}  // namespace

FileChannelEx::FileChannelEx() {
  ring_.resize(kRingSize);
  workEvent_.reset(CreateWorkEvent(23));
  reopenDoneEvent_.reset(CreateWorkEvent(24));
  spaceEvent_.reset(CreateWorkEvent(25));
  flushDoneEvent_.reset(CreateWorkEvent(26));
  // Started last, because the thread uses the ring and the events at once.
  UVO_CHECK_RESULT_AT(writer_.Start(&writerTask_), kSourceFile, 27);
}

FileChannelEx::~FileChannelEx() {
  {
    // The inner block releases stateLock_ before the members are destroyed. The thread needs that
    // lock to see the stop request, so waiting for its end with the lock held would never finish.
    CriticalSectionLock state(stateLock_);
    stopRequested_ = true;
    SignalWorkLocked();
  }
  // writer_ goes first among the members and waits for the thread to end.
}

std::uint32_t FileChannelEx::RunningWriterThreads() noexcept {
  // Pairs with the release decrement in RunWriter: a caller that sees a thread gone from the count
  // also sees its work done.
  return g_runningWriters.load(std::memory_order_acquire);
}

// Needs stateLock_ held. Only the first signal since the last wake-up sets the time, so the logged
// delay counts from the oldest request.
void FileChannelEx::SignalWorkLocked() noexcept {
  if (pendingSignalTime_ == 0) pendingSignalTime_ = Now();
  SetEvent(workEvent_.get());
  dataPending_ = true;
}

// Enter and return with stateLock_ held; it is left during the wait because the writer thread
// needs it to produce the awaited result. It is taken again on failure too, as the caller's lock
// object will release it.
result_t FileChannelEx::WaitUnlocked(HANDLE event) noexcept {
  stateLock_.Leave();
  const result_t result = WaitResult(WaitForSingleObjectEx(event, INFINITE, FALSE));
  stateLock_.Enter();
  return result;
}

result_t FileChannelEx::Open(const char16_t* path, const char* headerText, const tracer::MaskRange& mask) noexcept {
  if (path == nullptr) return eInvalidArgument;
  return Guarded([&] {
    // Admits one opener at a time, so reopenDoneEvent_ has a single waiter. It is taken before
    // stateLock_ and stays held while that one is left for the wait.
    CriticalSectionLock reopen(reopenLock_);
    CriticalSectionLock state(stateLock_);
    // A channel whose file is open on that path keeps it; a first open always goes to the writer,
    // so that an empty path fails as any unusable one does.
    if (hasPath_ && UVO_SUCCEEDED(reopenResult_) && path_.CompareWithText(path) == 0) return sOk;
    // The copies are complete before any member changes, so running out of memory leaves the
    // earlier path, header and mask as they were. The swaps that follow allocate nothing.
    types::u16string_t newPath(path);
    types::string_t newHeader(headerText != nullptr ? headerText : "");
    types::byte_vector_t newMask;
    if (mask.begin != nullptr && mask.end > mask.begin) newMask.AssignRange(mask.begin, mask.end);
    path_.swap(newPath);
    headerText_.swap(newHeader);
    mask_.swap(newMask);
    hasPath_ = true;
    const std::uint64_t request = ++reopenRequests_;
    SignalWorkLocked();
    // The counter decides, not the event, which may still be signalled from an earlier request.
    while (reopensDone_ < request) {
      const result_t waited = WaitUnlocked(reopenDoneEvent_.get());
      if (UVO_FAILED(waited)) return waited;
    }
    return reopenResult_;
  });
}

// Needs writeLock_ and stateLock_ held. Text larger than the free room is copied in portions, with
// waits between them, so a line may even be longer than the ring.
result_t FileChannelEx::CopyIntoRing(const char* data, std::size_t size) noexcept {
  std::uint8_t* const ring = ring_.data();
  while (size > 0) {
    // One byte stays free so that equal indices mean empty, never full. In a ring of 16 with mask
    // 15, read index 10 and write index 4 give (4 - 10) & 15 = 10 used and 5 free.
    const std::uint32_t used = (writeIndex_ - readIndex_) & kRingMask;
    const std::uint32_t room = kRingMask - used;
    if (room == 0) {
      SignalWorkLocked();
      const std::uint64_t waitStart = Now();
      // The thread must take stateLock_ to advance readIndex_, so the wait cannot hold it. The
      // caller keeps writeLock_, which stops other lines from slipping into this one.
      stateLock_.Leave();
      const result_t waited = WaitResult(WaitForSingleObjectEx(spaceEvent_.get(), INFINITE, FALSE));
      RecordWait(kFullRingWait, waitStart);
      const std::uint64_t lockStart = Now();
      stateLock_.Enter();
      RecordWait(kLockWait, lockStart);
      if (UVO_FAILED(waited)) return waited;
      // The room is computed anew, since the signal may be left over from space that has already
      // been used.
      continue;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(size, room));
    // Splits the copy at the ring's end: from write index 14 of 16, five bytes go as two at the
    // end and three at the start. Without a wrap the second copy has length zero.
    const std::uint32_t first = std::min(count, kRingSize - writeIndex_);
    std::memcpy(ring + writeIndex_, data, first);
    std::memcpy(ring, data + first, count - first);
    writeIndex_ = (writeIndex_ + count) & kRingMask;
    data += count;
    size -= count;
  }
  return sOk;
}

result_t FileChannelEx::Write(const tracer::TraceRecord* record) noexcept {
  if (record == nullptr) return eInvalidArgument;
  if (level_.Drops(*record)) return sFalse;
  const std::uint64_t start = Now();
  // Keeps the line in one piece even when CopyIntoRing leaves stateLock_. This lock comes first;
  // waiting for it with stateLock_ held would block the writer thread.
  CriticalSectionLock write(writeLock_);
  CriticalSectionLock state(stateLock_);
  RecordWait(kLockWait, start);
  const std::string_view prefix = RecordPrefix(*record);
  const std::string_view message = RecordMessage(*record);
  result_t copied = CopyIntoRing(prefix.data(), prefix.size());
  if (UVO_SUCCEEDED(copied)) copied = CopyIntoRing(message.data(), message.size());
  if (UVO_SUCCEEDED(copied)) copied = CopyIntoRing("\r\n", 2);
  // One wake-up covers all lines added before the thread clears dataPending_, so further signals
  // are spared.
  if (!dataPending_) SignalWorkLocked();
  // The line itself may still be in the ring, so the result is that of the thread's latest file
  // write.
  return UVO_FAILED(copied) ? copied : lastWriteResult_;
}

result_t FileChannelEx::Flush() noexcept {
  CriticalSectionLock flush(flushLock_);
  CriticalSectionLock state(stateLock_);
  // The number is taken after all earlier lines have entered the ring, so the pass that answers it
  // has written them too.
  const std::uint64_t request = ++flushRequests_;
  SignalWorkLocked();
  while (flushesDone_ < request) {
    const result_t waited = WaitUnlocked(flushDoneEvent_.get());
    if (UVO_FAILED(waited)) return waited;
  }
  return sOk;
}

// ---------------------------------------------------------------------------
// The writer thread
// ---------------------------------------------------------------------------

std::uint32_t FileChannelEx::RunWriter() noexcept {
  g_runningWriters.fetch_add(1, std::memory_order_relaxed);
  for (;;) {
    bool stop = false;
    try {
      stop = WriterIteration();
    } catch (const std::exception&) {
      // Out of memory and the like: the next wake-up tries again.
      CriticalSectionLock state(stateLock_);
      // The wake-up that failed has used up its signal, so a stop request must be noticed here or
      // the thread would wait again.
      stop = stopRequested_;
    }
    if (stop) break;
  }
  // Picks up lines that arrived after the last pass, and empties the ring even when no file is
  // open.
  WriteBuffered();
  CloseFile();
  // Comes last, so that a falling count means the file is already closed.
  g_runningWriters.fetch_sub(1, std::memory_order_release);
  return 0;
}

// Handles one wake-up: it notes the requests under the lock, then works on the file without it.
// Returns true when the thread should end.
bool FileChannelEx::WriterIteration() {
  LogStep(kStepWaiting);
  WaitForSingleObjectEx(workEvent_.get(), INFINITE, FALSE);
  const std::uint64_t woken = Now();
  LogStep(kStepStateLock);
  bool reopen = false;
  std::uint64_t flushRequest = 0;
  std::uint64_t signalled = 0;
  {
    CriticalSectionLock state(stateLock_);
    signalled = pendingSignalTime_;
    pendingSignalTime_ = 0;
    reopen = reopensDone_ < reopenRequests_;
    // Remembers which request this pass answers. A flush arriving later has a higher number and
    // its own signal, so it is left to the next pass.
    if (flushesDone_ < flushRequests_) flushRequest = flushRequests_;
    // Cleared before the ring is emptied: a line added from here on signals again and cannot be
    // left lying.
    dataPending_ = false;
  }
  // The clock may be set back between signal and wake-up; the delay is then logged as zero.
  LogStep(kStepWoken, signalled != 0 && woken > signalled ? woken - signalled : 0);
  if (reopen) ReopenFile();
  WriteBuffered();
  // Before a flush is answered, so that its caller finds the log in place.
  AttachStepLogIfAsked();
  if (flushRequest != 0) {
    LogStep(kStepFlush);
    // WriteBuffered has handed the bytes to the system; this makes Windows write them to the
    // device before the caller is answered.
    if (file_.IsOpen()) FlushFileBuffers(file_.Get());
    CriticalSectionLock state(stateLock_);
    flushesDone_ = flushRequest;
    SetEvent(flushDoneEvent_.get());
  }
  CriticalSectionLock state(stateLock_);
  return stopRequested_;
}

void FileChannelEx::ReopenFile() {
  LogStep(kStepReopen);
  // Lines still in the ring go to the old file, followed by its footer, before the new one is
  // opened.
  CloseFile();
  // An exception, for instance while copying the path, becomes a result, so the waiting Open still
  // gets its answer.
  const result_t opened = Guarded([&] { return OpenFile(); });
  CriticalSectionLock state(stateLock_);
  reopenResult_ = opened;
  reopensDone_ = reopenRequests_;
  SetEvent(reopenDoneEvent_.get());
}

result_t FileChannelEx::OpenFile() {
  types::u16string_t path;
  types::string_t header;
  {
    // Copies the settings so that the slow file operations run without the lock and do not hold up
    // Write.
    CriticalSectionLock state(stateLock_);
    path = path_;
    header = headerText_;
    fileMask_.Assign(mask_.data(), mask_.data() + mask_.size());
  }
  // As every trace file: created when missing, owner-only, never through a link at its name.
  result_t result = OpenTraceFile(path.c_str(), nullptr, file_);
  // Existing content is kept; the new header goes after it.
  if (UVO_SUCCEEDED(result)) result = file_.Seek(FILE_END, 0, nullptr);
  if (UVO_SUCCEEDED(result)) result = WriteTraceFileHeader(file_, fileMask_, header.data(), header.size());
  if (UVO_FAILED(result)) {
    // A file without its header is not used. Closed, it also makes CloseFile skip the footer.
    file_.Close();
    fileMask_.Clear();
  }
  return result;
}

// Empties the ring in contiguous pieces. With read index 10 and write index 4 in a ring of 16, it
// writes 6 bytes, wraps to 0 and then writes 4.
void FileChannelEx::WriteBuffered() noexcept {
  std::uint8_t* const ring = ring_.data();
  for (;;) {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    {
      CriticalSectionLock state(stateLock_);
      start = readIndex_;
      // The readable bytes that lie in one piece.
      length = writeIndex_ >= readIndex_ ? writeIndex_ - readIndex_ : kRingSize - readIndex_;
    }
    if (length == 0) return;
    LogStep(kStepWrite, length);
    // Runs without the lock: Write fills only free room, and these bytes do not count as free
    // until readIndex_ moves below.
    const result_t written = MaskedWrite(file_, fileMask_, ring + start, length);
    {
      CriticalSectionLock state(stateLock_);
      // Advances even after a failed write. The bytes are then lost, but callers waiting for room
      // are not stuck.
      readIndex_ = (readIndex_ + length) & kRingMask;
      lastWriteResult_ = written;
    }
    SetEvent(spaceEvent_.get());
  }
}

void FileChannelEx::CloseFile() noexcept {
  if (!file_.IsOpen()) return;
  // The footer has to follow the last buffered line.
  WriteBuffered();
  WriteTraceFileFooter(file_, fileMask_);
  fileMask_.Clear();
  file_.Close();
}

// Overwrites the oldest entry once the log is full. Only the writer thread calls this, so it takes
// no lock.
void FileChannelEx::LogStep(WriterStep step, std::uint64_t value) noexcept {
  stepLog_[nextStep_] = {step, value, Now()};
  nextStep_ = (nextStep_ + 1) % kStepLogSize;
}

void FileChannelEx::AttachStepLogIfAsked() noexcept {
  CriticalSectionLock statistics(statisticsLock_);
  if (stepLogRequest_ == nullptr) return;
  // Once the log has wrapped, nextStep_ is its oldest entry, so the copy runs from oldest to
  // newest.
  for (std::size_t i = 0; i < kStepLogSize; ++i) stepLogRequest_->steps[i] = stepLog_[(nextStep_ + i) % kStepLogSize];
  stepLogRequest_->stepLogAttached = true;
  stepLogRequest_ = nullptr;
}

// ---------------------------------------------------------------------------
// Diagnostic records
// ---------------------------------------------------------------------------

void FileChannelEx::RecordWait(WaitKind kind, std::uint64_t start) noexcept {
  const std::uint64_t end = Now();
  // Drops short waits, and those whose end lies before their start because the clock was set back.
  if (end < start || end - start < kShortestRecordedWait) return;
  const std::uint64_t duration = end - start;
  CriticalSectionLock statistics(statisticsLock_);
  statistics_.totalWait += duration;
  ++statistics_.waitCount;
  if (kind == kFullRingWait) {
    statistics_.fullRingWait += duration;
    ++statistics_.fullRingWaitCount;
  }
  // Only a wait longer than any before of its kind gets a slot. Waits of 50, 30 and 90 above the
  // minimum fill two slots, for 50 and 90; the slots are reused in turn.
  if (duration <= statistics_.longest[kind]) return;
  statistics_.longest[kind] = duration;
  WaitSlot& slot = statistics_.slots[kind][statistics_.nextSlot[kind]];
  statistics_.nextSlot[kind] = static_cast<std::uint32_t>((statistics_.nextSlot[kind] + 1) % kWaitSlotCount);
  slot.threadId = GetCurrentThreadId();
  slot.start = start;
  slot.end = end;
  slot.priority = GetThreadPriority(GetCurrentThread());
  // These zeros remain when a query below fails.
  slot.ioPriority = 0;
  slot.memoryPriority = 0;
  windows::QueryThreadInformationValue(GetCurrentThread(), ThreadIoPriority, slot.ioPriority);
  windows::QueryThreadInformationValue(GetCurrentThread(), ThreadPagePriority, slot.memoryPriority);
  slot.stepLogAttached = false;
  slot.steps = {};
  // The writer thread fills in its steps on its next pass. A newer slot takes the place of one
  // still waiting for them.
  stepLogRequest_ = &slot;
}

WaitStatistics FileChannelEx::ReadWaitStatistics() noexcept {
  CriticalSectionLock statistics(statisticsLock_);
  return statistics_;
}

// ---------------------------------------------------------------------------
// The creator
// ---------------------------------------------------------------------------

result_t FileChannelExCreator::CreateChannel(const char16_t* path, tracer::IChannel** out) noexcept {
  // CreateChannelEx refuses a null mask; an empty range passes and Open takes it as no mask.
  const tracer::MaskRange none{nullptr, nullptr};
  return CreateChannelEx(path, nullptr, &none, out);
}

result_t FileChannelExCreator::CreateChannelWithText(const char16_t* path, const char* headerText,
                                                     tracer::IChannel** out) noexcept {
  const tracer::MaskRange none{nullptr, nullptr};
  return CreateChannelEx(path, headerText, &none, out);
}

result_t FileChannelExCreator::CreateChannelEx(const char16_t* path, const char* headerText,
                                               const tracer::MaskRange* mask, tracer::IChannel** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (path == nullptr || mask == nullptr) return eInvalidArgument;
  using Channel = Object<FileChannelEx, SimpleObjectFactory>;
  iface_ptr_t<Channel> channel;
  if (UVO_FAILED(Channel::Create(nullptr, channel.put())) || channel == nullptr) return eOutOfMemory;
  // Waits for the writer thread's attempt, so an unusable path fails here and not at the first
  // Write.
  const result_t opened = channel->Open(path, headerText, *mask);
  // Returning releases the channel, whose destructor ends the thread.
  if (UVO_FAILED(opened)) return opened;
  *out = static_cast<tracer::IChannel*>(channel.detach());
  return sOk;
}

ModuleClassEntry FileChannelExClass() noexcept {
  return ModuleHeapClass<FileChannelExCreator>(kFileChannelExClassId);
}

}  // namespace uvo::trace
