#include <component/uvo/tracer/channels.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace uvo::trace {
namespace memory_trace {
namespace {

// The plain title exists only here, at compile time: the process keeps the
// masked form, so a search of a dump for the title finds channel buffers only.
consteval MaskedSignature MaskSignature() {
  constexpr char kTitle[] = "This is memory trace (uvo::trace::MemoryChannel)";
  static_assert(sizeof(kTitle) - 1 == kTitleSize);
  MaskedSignature masked{};
  for (std::uint32_t i = 0; i < kTitleSize; ++i)
    masked.title[i] = static_cast<unsigned char>(static_cast<unsigned char>(kTitle[i]) ^ kMask);
  for (std::uint32_t i = 0; i < sizeof(masked.tag); ++i)
    masked.tag[i] = static_cast<unsigned char>(((kTag >> (8 * i)) & 0xFF) ^ kMask);
  return masked;
}

constexpr MaskedSignature kProcessSignature = MaskSignature();

// "End of trace" with its NUL, written behind the newest record and overwritten by the next one.
constexpr char kEndMark[] = "End of trace";
constexpr std::uint32_t kEndMarkSize = sizeof(kEndMark);

void Unmask(const unsigned char* source, std::uint32_t count, unsigned char* target) noexcept {
  for (std::uint32_t i = 0; i < count; ++i) target[i] = static_cast<unsigned char>(source[i] ^ kMask);
}

}  // namespace

const MaskedSignature& ProcessSignature() noexcept {
  return kProcessSignature;
}

}  // namespace memory_trace

using namespace memory_trace;

MemoryChannel::MemoryChannel() : buffer_(kDefaultCapacity + kHeaderSize) {
  WriteHeader();
  WriteEndMark();
}

result_t MemoryChannel::Write(const tracer::TraceRecord* record) noexcept {
  if (record == nullptr) return eInvalidArgument;
  if (level_.Drops(*record)) return sFalse;
  const std::string_view prefix = RecordPrefix(*record);
  const std::string_view message = RecordMessage(*record);
  const std::uint64_t needed = std::uint64_t{prefix.size()} + message.size() + 2;

  CriticalSectionLock hold(lock_);
  if (needed > (capacity_ >> 1)) return eBufferTooSmall;
  // The cut falls at a byte position, not at a record boundary.
  if (used_ + needed > capacity_) KeepNewest(capacity_ >> 1);
  unsigned char* at = TextArea() + used_;
  std::memcpy(at, prefix.data(), prefix.size());
  at += prefix.size();
  std::memcpy(at, message.data(), message.size());
  at += message.size();
  at[0] = '\r';
  at[1] = '\n';
  used_ += static_cast<std::uint32_t>(needed);
  WriteEndMark();
  return sOk;
}

result_t MemoryChannel::Configure(const tracer::MemoryChannelSettings* settings) noexcept {
  if (settings == nullptr) return eInvalidArgument;
  CriticalSectionLock hold(lock_);
  const result_t resized = Resize(settings->capacity);
  if (UVO_SUCCEEDED(resized)) level_.Set(settings->level);
  return resized;
}

result_t MemoryChannel::SetCapacity(std::uint32_t capacity) noexcept {
  CriticalSectionLock hold(lock_);
  return Resize(capacity);
}

std::vector<unsigned char> MemoryChannel::DumpImage() {
  CriticalSectionLock hold(lock_);
  return std::vector<unsigned char>(buffer_.begin(), buffer_.end());
}

std::uint32_t MemoryChannel::UsedLength() {
  CriticalSectionLock hold(lock_);
  return used_;
}

result_t MemoryChannel::Resize(std::uint32_t capacity) noexcept {
  if (capacity == capacity_) return sOk;
  const std::uint64_t size = std::uint64_t{capacity} + kHeaderSize;
  if (size > buffer_.max_size()) return eOutOfMemory;
  // Only the live buffer may carry the header: the block given up by a move must not look like one.
  std::memset(buffer_.data(), 0, kHeaderSize);
  // The newest text moves down before a smaller buffer cuts it off; shrinking never fails.
  if (capacity < used_) KeepNewest(capacity >> 1);
  // Still under the lock: the analysis does not follow the lambda into GuardedOr.
  const bool grown = GuardedOr(false, [&]() TSA_NO_ANALYSIS {
    buffer_.reserve(static_cast<std::uint32_t>(size));
    buffer_.resize(static_cast<std::uint32_t>(size));
    return true;
  });
  if (!grown) {
    WriteHeader();
    return eOutOfMemory;
  }
  capacity_ = capacity;
  WriteHeader();
  WriteEndMark();
  return sOk;
}

void MemoryChannel::KeepNewest(std::uint32_t bytes) noexcept {
  unsigned char* text = TextArea();
  std::memmove(text, text + (used_ - bytes), bytes);
  used_ = bytes;
  std::memset(text + used_, 0, capacity_ - used_);
}

void MemoryChannel::WriteHeader() noexcept {
  unsigned char* header = buffer_.data();
  const std::int64_t address = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(this));
  std::memcpy(header + kAddressOffset, &address, sizeof(address));
  const MaskedSignature& signature = ProcessSignature();
  Unmask(signature.title, kTitleSize, header + kTitleOffset);
  std::memset(header + kTitleOffset + kTitleSize, 0, kTagOffset - (kTitleOffset + kTitleSize));
  Unmask(signature.tag, sizeof(signature.tag), header + kTagOffset);
}

void MemoryChannel::WriteEndMark() noexcept {
  const std::uint32_t room = capacity_ - used_;
  std::memcpy(TextArea() + used_, kEndMark, std::min(kEndMarkSize, room));
}

}  // namespace uvo::trace
