/*
 * Hands out trace text buffers, takes them back once filled, and passes each committed text as a
 * record to the current channel. A caller gets a buffer from GetTraceBuffer, may grow it through
 * the same call, and gives it up with CommitTraceBuffer, which reads the level stored in front of
 * the text and frees the block. The buffer filter reads the channel pointer and the maximum level
 * without the lock, since both are atomics; commit and the getters read under the read lock, and
 * the setters write under the write lock. The tracer holds one reference to its channel.
 */
#include <component/uvo/tracer/tracer_impl.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>

#include <pal/windows.h>

#include <cstring>

namespace uvo::trace {
namespace {

// A buffer is one allocator block: the level, then the caller's text.
constexpr std::uint32_t kHeaderSize = sizeof(std::uint32_t);

// Works only on a pointer that TextOf made: a block at 0x1000 has its text at 0x1004, and this
// steps back over the level.
char* BlockOf(char* text) noexcept { return text - kHeaderSize; }
char* TextOf(void* block) noexcept { return static_cast<char*>(block) + kHeaderSize; }

std::uint64_t CurrentFileTime() noexcept {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Frees a trace buffer whatever way the commit ends.
class BufferRelease {
 public:
  BufferRelease(IAllocator& allocator, char* block) noexcept : allocator_(allocator), block_(block) {}
  ~BufferRelease() { allocator_.Free(block_); }
  BufferRelease(const BufferRelease&) = delete;
  BufferRelease& operator=(const BufferRelease&) = delete;

 private:
  IAllocator& allocator_;
  char* block_;
};

}  // namespace

Tracer::Tracer(IServiceLocator* locator) { GetInterface(allocator_, locator); }

Tracer::~Tracer() {
  if (tracer::IChannel* channel = channel_.exchange(nullptr)) channel->Release();
}

result_t Tracer::GetTraceBuffer(std::uint32_t level, char** buffer, std::int32_t size) noexcept {
  if (buffer == nullptr || size < 0) return eInvalidArgument;
  // The sum cannot wrap: the largest size, 0x7FFFFFFF, plus 4 still fits in 32 unsigned bits.
  const std::uint32_t blockSize = static_cast<std::uint32_t>(size) + kHeaderSize;
  if (*buffer == nullptr) {
    // The filter costs one comparison and no allocation.
    if (level > maxLevel_.load(std::memory_order_relaxed) || channel_.load(std::memory_order_relaxed) == nullptr)
      return eNotMatched;
    void* block = allocator_->Alloc(blockSize);
    if (block == nullptr) return eOutOfMemory;
    std::memcpy(block, &level, kHeaderSize);
    *buffer = TextOf(block);
    return sOk;
  }
  // Growing keeps the header, so the level of the first request stays.
  char* old = BlockOf(*buffer);
  void* block = allocator_->Realloc(old, blockSize);
  if (block == nullptr) {
    // A failed growth costs the caller the buffer and the text in it; the pointer is cleared so
    // that nothing is left to commit.
    allocator_->Free(old);
    *buffer = nullptr;
    return eOutOfMemory;
  }
  *buffer = TextOf(block);
  return sOk;
}

result_t Tracer::CommitTraceBuffer(char* text, std::int32_t length) noexcept {
  if (text == nullptr) return eInvalidArgument;
  char* block = BlockOf(text);
  // Set up before the guarded part, so the block is freed on a missing channel, a bad length or an
  // exception as well. The caller must not touch the text after this call.
  BufferRelease release(*allocator_, block);
  return Guarded([&] {
    // The channel is called outside the lock with a reference of its own, so
    // a concurrent SetChannel cannot free it while it writes.
    iface_ptr_t<tracer::IChannel> channel;
    {
      sync::ReadLock hold(lock_);
      // Loading the pointer and taking the reference belong under one lock; otherwise SetChannel
      // could drop the last reference between the two.
      channel.assign(channel_.load(std::memory_order_relaxed));
    }
    // The channel may have been removed since the buffer was handed out; the text is then dropped
    // without an error.
    if (!channel) return sFalse;
    if (length == -1)
      length = static_cast<std::int32_t>(std::strlen(text));
    else if (length < 0)
      return eInvalidArgument;

    tracer::TraceRecord record{};
    record.textBegin = text;
    record.textEnd = text + length;
    record.messageBegin = record.textBegin;
    record.messageEnd = record.textEnd;
    record.threadId = GetCurrentThreadId();
    record.contextNumber = 0;
    record.time = CurrentFileTime();
    std::memcpy(&record.level, block, kHeaderSize);
    record.processId = GetCurrentProcessId();
    return channel->Write(&record);
  });
}

result_t Tracer::SetChannel(tracer::IChannel* channel) noexcept {
  iface_ptr_t<tracer::IChannel> incoming(channel);
  iface_ptr_t<tracer::IChannel> outgoing;
  // The old channel goes after the lock is left.
  return Guarded([&] {
    sync::WriteLock hold(lock_);
    // The reference moves from incoming to the member and from the member to outgoing. As incoming
    // lets go only once the lock is held, an exception from the lock leaves it to release its own
    // reference.
    outgoing.attach(channel_.exchange(incoming.detach(), std::memory_order_relaxed));
    return sOk;
  });
}

result_t Tracer::GetChannel(tracer::IChannel** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  return Guarded(
      [&] {
        sync::ReadLock hold(lock_);
        tracer::IChannel* channel = channel_.load(std::memory_order_relaxed);
        // The caller gets a reference of its own and must release it; with no channel set, the
        // result is null and still sOk.
        if (channel != nullptr) channel->AddRef();
        *out = channel;
        return sOk;
      },
      [&] { *out = nullptr; });
}

result_t Tracer::SetLevel(std::uint32_t level) noexcept {
  return Guarded([&] {
    sync::WriteLock hold(lock_);
    // Applies to buffers requested from now on; the commit does not filter by level again.
    maxLevel_.store(level, std::memory_order_relaxed);
    return sOk;
  });
}

result_t Tracer::GetLevel(std::uint32_t* out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  return Guarded([&] {
    sync::ReadLock hold(lock_);
    *out = maxLevel_.load(std::memory_order_relaxed);
    return sOk;
  });
}

}  // namespace uvo::trace
