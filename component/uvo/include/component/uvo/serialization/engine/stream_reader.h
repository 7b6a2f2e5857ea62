#pragma once
// Reading the engine's binary stream back into values described by type
// nodes, in place: the caller supplies the value and every pointee at the top
// level; storage that the read has to create (pointees below optionals, any
// values and other pointees, texts of text references, grown spans) goes
// into an allocation keeper owned by the caller.
//
// The stream is outside input: a varint may be of any length (only the low 64
// bits of its value count), a count above 32 bits gives eUnspecified, a count
// that cannot fit in what remains of the stream gives eBufferTooSmall before
// anything is allocated (a stream that cannot tell its size gets storage as
// its elements and bytes arrive), a fixed array whose count differs from the
// array's gives eInvalidType, and the nesting of a read is bounded
// (eUnspecified beyond kMaxReadNesting).
//
//   uvo::SerAllocationKeeper keeper;
//   uvo::SerWalkContext root{tracer, nullptr, nullptr, io, 0, resolver, &keeper};
//   const uvo::result_t result = uvo::serialization::engine::ReadValue(node, root, &value);
//   if (!keeper.Empty()) keeper.ReleaseAll();   // resets what referred to the kept values

#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/binary_stream.h>
#include <component/uvo/serialization/engine/type_code.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace uvo {

// Values a read allocated from the process heap, each with its node and the
// bytes in the read value that refer to it (zeroed when the value goes, so
// nothing is left pointing at released memory). Not thread-safe.
class SerAllocationKeeper {
 public:
  // Entries a keeper holds at most.
  static constexpr std::uint32_t kMaxEntries = 0xAAAAAAA;

  struct Entry {
    TypeNode node;
    void* value;     // null once disowned
    void* referrer;  // may be null
    std::uint32_t referrerBytes;
  };

  SerAllocationKeeper() noexcept = default;
  SerAllocationKeeper(const SerAllocationKeeper&) = delete;
  SerAllocationKeeper& operator=(const SerAllocationKeeper&) = delete;
  ~SerAllocationKeeper() { ReleaseAll(); }

  // Records `value`; its index on success. When the keeper cannot grow the
  // value is freed here and eOutOfMemory returned.
  result_t Keep(const TypeNode& node, void* value, void* referrer, std::uint32_t referrerBytes,
                std::uint32_t* index = nullptr) noexcept;
  // Hands an entry's value back to the caller; the keeper forgets it.
  void* Disown(std::uint32_t index) noexcept;
  // No value is kept.
  bool Empty() const noexcept { return live_ == 0; }
  std::uint32_t Count() const noexcept { return live_; }
  // Zeroes every referrer, then destroys and frees every value.
  void ReleaseAll() noexcept;

 private:
  types::vector_t<Entry> entries_;
  std::uint32_t live_ = 0;
};

}  // namespace uvo

namespace uvo::serialization::engine {

// Walk calls one read may nest.
inline constexpr std::uint32_t kMaxReadNesting = 256;

// Reads from an IIO it does not own, through a local buffer. A stream that
// tells its size and position and can seek is read ahead in blocks of at
// most what remains; ReturnUnread (also run on destruction) seeks it back to
// just behind the bytes taken, so the stream's position is as if they had
// been read one by one. Other streams get Reads of exactly the bytes needed.
// Not thread-safe; one per read.
class StreamReader {
 public:
  static constexpr std::uint64_t kUnknownRemaining = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::uint32_t kBufferSize = 4096;
  // The groups of a 64-bit number; longer varints take the byte-by-byte way.
  static constexpr std::uint32_t kWholeVarint = 10;

  explicit StreamReader(IIO* stream) noexcept;
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;
  ~StreamReader() { ReturnUnread(); }

  IIO* Stream() const noexcept { return stream_; }
  // Seeks the stream back over the bytes read ahead and not taken; the result
  // of that seek.
  result_t ReturnUnread() noexcept;
  // Takes what remains anew, after someone else has read from the stream
  // (call ReturnUnread before handing it over).
  void Resync() noexcept;
  std::uint64_t Remaining() const noexcept {
    return afterBuffer_ == kUnknownRemaining ? kUnknownRemaining : afterBuffer_ + Buffered();
  }

  // Reads exactly `count` bytes: eBufferTooSmall when the stream ends first
  // (a Read delivering 0 bytes, or fewer bytes left than asked), a failed
  // Read's own result otherwise.
  result_t ReadBytes(void* buffer, std::uint32_t count) noexcept {
    if (count > Buffered()) return ReadBytesSlow(buffer, count);
    if (count != 0) std::memcpy(buffer, pos_, count);
    pos_ += count;
    return sOk;
  }
  result_t ReadByte(std::uint8_t& value) noexcept {
    if (pos_ == end_) return ReadBytesSlow(&value, 1);
    value = *pos_++;
    return sOk;
  }
  // `count` bytes in place when they are in the buffer already (null when not).
  const std::uint8_t* TakeBuffered(std::uint32_t count) noexcept {
    if (count > Buffered()) return nullptr;
    const std::uint8_t* taken = pos_;
    pos_ += count;
    return taken;
  }
  // Little-endian.
  result_t ReadUInt16(std::uint16_t& value) noexcept {
    std::uint8_t bytes[2];
    const result_t result = ReadBytes(bytes, sizeof(bytes));
    if (UVO_FAILED(result)) return result;
    value = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    return sOk;
  }
  // Any length; groups beyond the low 64 bits shift out.
  result_t ReadVarUInt64(std::uint64_t& value) noexcept {
    // The usual number lies whole in the buffer: decoded without moving the position per byte.
    if (Buffered() >= kWholeVarint) {
      if (const std::uint8_t* behind = stream_detail::DecodeVarUInt<kWholeVarint>(pos_, value)) {
        pos_ = const_cast<std::uint8_t*>(behind);
        return sOk;
      }
    }
    std::uint64_t accumulated = 0;
    for (;;) {
      std::uint8_t byte = 0;
      if (pos_ != end_) {
        byte = *pos_++;
      } else if (const result_t result = ReadBytesSlow(&byte, 1); UVO_FAILED(result)) {
        return result;
      }
      accumulated = (accumulated << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) {
        value = accumulated;
        return sOk;
      }
    }
  }
  // The low 32 bits (32-bit scalars, type ids).
  result_t ReadVarUInt32(std::uint32_t& value) noexcept;
  // A count or length: eUnspecified when it does not fit 32 bits;
  // eBufferTooSmall when `count` items of at least `minBytesPerItem` stream
  // bytes each cannot remain (0: items may take no bytes, not checked).
  result_t ReadCount(std::uint32_t& count, std::uint32_t minBytesPerItem) noexcept {
    // A one-byte count that the buffer holds the items of: nothing to check.
    if (pos_ != end_ && *pos_ < 0x80 && std::uint64_t{*pos_} * minBytesPerItem < Buffered()) {
      count = *pos_++;
      return sOk;
    }
    return ReadCountSlow(count, minBytesPerItem);
  }

 private:
  result_t ReadCountSlow(std::uint32_t& count, std::uint32_t minBytesPerItem) noexcept;
  std::uint32_t Buffered() const noexcept { return static_cast<std::uint32_t>(end_ - pos_); }
  result_t ReadBytesSlow(void* buffer, std::uint32_t count) noexcept;
  // Reads until `count` bytes (at most kBufferSize) are buffered.
  result_t Fill(std::uint32_t count) noexcept;

  IIO* stream_;
  bool readAhead_ = false;
  // What remains in the stream behind the buffered bytes.
  std::uint64_t afterBuffer_ = kUnknownRemaining;
  std::uint8_t* pos_ = buffer_;
  std::uint8_t* end_ = buffer_;
  std::uint8_t buffer_[kBufferSize];
};

// count x elementSize as a 32-bit byte size; eUnspecified when it does not fit.
result_t CheckedByteSize(std::uint32_t count, std::uint32_t elementSize, std::uint32_t& bytes) noexcept;

// The stream's UTF-8 decoding: a lead byte 0x80-0xBF or 0xF8-0xFF, a sequence
// cut short by the end, and a sequence with a continuation byte not of the
// form 10xxxxxx each give one U+FFFD (decoding goes on at the offending byte),
// and so does a code point above 0x10FFFF; overlong forms and surrogates pass. Code points above 0xFFFF become
// surrogate pairs for UTF-16. The result never has more units than `count`.
std::uint32_t Utf8DecodedLength16(const char* text, std::uint32_t count) noexcept;
std::uint32_t Utf8DecodedLength32(const char* text, std::uint32_t count) noexcept;
// `target` has room for the decoded length.
void DecodeUtf8(const char* text, std::uint32_t count, char16_t* target) noexcept;
void DecodeUtf8(const char* text, std::uint32_t count, char32_t* target) noexcept;

// A lower bound of the stream bytes one value of `node` takes (0 when it may
// take none, as object references and void do).
std::uint32_t MinStreamBytes(TypeNode node) noexcept;

// Reads one value at `value` from context.stream. 0 or the first failure of
// the stream, the object reference handler, an error report or the checks
// above; eOutOfMemory when memory runs out; eInvalidArgument when storage
// must be kept and the context has no keeper. Every failure stops the read at
// once: values already overwritten stay so, kept values stay in the keeper.
// The stream is left just behind the bytes taken.
result_t ReadValue(TypeNode node, const SerWalkContext& context, void* value) noexcept;
// The values of [first, last) with stride node.size, without a count.
result_t ReadRange(TypeNode node, const SerWalkContext& context, void* first, void* last) noexcept;
// The stream header (eInvalidVersion when it is not kStreamHeader, nothing
// else read), then the value, as ReadValue.
result_t ReadStream(TypeNode node, const SerWalkContext& context, void* value) noexcept;

}  // namespace uvo::serialization::engine
