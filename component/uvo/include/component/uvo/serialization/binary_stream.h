#pragma once
// Byte-level primitives of the binary serializer: a growable output buffer and
// a reader over a memory range.
//
// Formats (all exchanged between processes, so they never change):
//   byte                 1 byte
//   uint16               2 bytes, little-endian
//   uint32 at position   4 bytes, little-endian (size slots filled in afterwards)
//   varint32 / varint64  big-endian base-128 groups, bit 7 set on every byte but
//                        the last: 300 is 82 2C, 127 is 7F, 128 is 81 00; at most
//                        5 / 10 bytes
//   string               varint32 byte count, then the bytes; terminated form:
//                        count + 1 and a 0 byte after non-empty text
//   wide string          varint64 unit count, then each unit as a 1 to 3 byte
//                        base-128 group; terminated form: count (n + 1) * 2, each
//                        unit as its own UTF-8 sequence, then a 0 byte
//   byte block           varint64 count, then the bytes
//
// The writers and the number readers have an inline fast path; a caller that
// made room once (MakeRoom) may put many values without further checks.
//
//   uvo::serialization::BinaryOutputBuffer out(nullptr, 0, allocator, false);
//   UVO_CHECK_RESULT(out.WriteVarUInt32(300));
//   uvo::serialization::BinaryInputRange in(out.Data(), out.Size());
//   std::uint32_t value = 0;
//   in.ReadVarUInt32(value);

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace uvo::serialization {

namespace stream_detail {

// Base-128 groups, most significant first; returns the byte count (at most 5 / 10). Inlined into
// the record loops, where a call per number costs as much as the number.
template <class T>
[[gnu::always_inline]] inline std::uint32_t EncodeVarUInt(T value, std::uint8_t* out) noexcept {
  if (value < 0x80) {
    out[0] = static_cast<std::uint8_t>(value);
    return 1;
  }
  const auto count = static_cast<std::uint32_t>((std::bit_width(value) + 6) / 7);
  // From the last group back, so that each step shifts by a constant.
  std::uint8_t* at = out + count - 1;
  *at = static_cast<std::uint8_t>(value & 0x7F);
  while (at != out) {
    value >>= 7;
    *--at = static_cast<std::uint8_t>(0x80 | (value & 0x7F));
  }
  return count;
}

// The varint of at most MaxBytes groups at `at`, reading no byte at or past `limit`: the byte
// behind it, or null when the range cuts it or none of its first MaxBytes bytes ends it.
template <std::uint32_t MaxBytes>
[[gnu::always_inline]] inline const std::uint8_t* DecodeVarUInt(const std::uint8_t* at, const std::uint8_t* limit,
                                                                std::uint64_t& value) noexcept {
  static_assert(MaxBytes >= 1 && MaxBytes <= 10);
  if (at >= limit) return nullptr;
  if (at[0] < 0x80) {
    value = at[0];
    return at + 1;
  }
  std::uint64_t result = 0;
  std::uint32_t taken = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at once: a byte loop costs a step and a branch per group.
    if (limit - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, at, sizeof(word));
      const std::uint64_t stops = ~word & 0x8080808080808080u;
      const std::uint32_t length = stops != 0 ? static_cast<std::uint32_t>(std::countr_zero(stops) + 1) / 8 : 8;
      if (length > MaxBytes) return nullptr;
      // The first group is the most significant: reversing the bytes puts it on top, and the
      // shift drops the bytes behind the number; then the groups close up.
      word = (__builtin_bswap64(word) >> (64 - 8 * length)) & 0x7F7F7F7F7F7F7F7Fu;
      word = (word & 0x007F007F007F007Fu) | ((word & 0x7F007F007F007F00u) >> 1);
      word = (word & 0x00003FFF00003FFFu) | ((word & 0x3FFF00003FFF0000u) >> 2);
      word = (word & 0x000000000FFFFFFFu) | ((word & 0x0FFFFFFF00000000u) >> 4);
      if (stops != 0) {
        value = word;
        return at + length;
      }
      result = word;
      taken = 8;
    }
  }
  const auto available = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(MaxBytes, limit - at));
  for (; taken < available; ++taken) {
    const std::uint8_t byte = at[taken];
    result = (result << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) {
      value = result;
      return at + taken + 1;
    }
  }
  return nullptr;
}

// The same for a caller that has MaxBytes bytes at `at`.
template <std::uint32_t MaxBytes>
inline const std::uint8_t* DecodeVarUInt(const std::uint8_t* at, std::uint64_t& value) noexcept {
  return DecodeVarUInt<MaxBytes>(at, at + MaxBytes, value);
}

// The first and the last word of `count` bytes (one to two words' worth): together all of them.
template <class Word>
[[gnu::always_inline]] inline void CopyEnds(std::uint8_t* to, const std::uint8_t* from, std::size_t count) noexcept {
  Word head = 0;
  Word tail = 0;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + count - sizeof(Word), sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
  std::memcpy(to + count - sizeof(Word), &tail, sizeof(Word));
}

// Copies `count` bytes between blocks that do not overlap. Texts of a record are short, and a call
// to memcpy costs more than copying them: up to 16 bytes go as two overlapping words or halves.
[[gnu::always_inline]] inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) noexcept {
  if (count > 16) {
    std::memcpy(to, from, count);
  } else if (count >= 8) {
    CopyEnds<std::uint64_t>(to, from, count);
  } else if (count >= 4) {
    CopyEnds<std::uint32_t>(to, from, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
  }
}

// The writers behind a cursor, inside room made before; each returns the cursor behind what it put.
inline std::uint8_t* PutBytesAt(std::uint8_t* at, const void* bytes, std::size_t count) noexcept {
  CopyBytes(at, static_cast<const std::uint8_t*>(bytes), count);
  return at + count;
}
[[gnu::always_inline]] inline std::uint8_t* PutStringAt(std::uint8_t* at, std::string_view text,
                                                        bool terminated) noexcept {
  const auto n = static_cast<std::uint32_t>(text.size());
  const bool withTerminator = terminated && n != 0;
  at += EncodeVarUInt(withTerminator ? n + 1 : n, at);
  at = PutBytesAt(at, text.data(), n);
  if (withTerminator) *at++ = 0;
  return at;
}
std::uint8_t* PutWideStringAt(std::uint8_t* at, std::u16string_view text, bool terminated) noexcept;

}  // namespace stream_detail

// Writes values into a block of memory: the caller's, then (with an allocator)
// ever larger blocks of the allocator's. Without an allocator a buffer that
// may count switches to counting when it runs out of room: nothing more is
// written, but Size() goes on growing to the full size the data needs.
class BinaryOutputBuffer {
 public:
  // WriteUInt32At's offset for "at the current end".
  static constexpr std::uint32_t kAtEnd = 0xFFFFFFFF;
  // The most bytes a varint32 / varint64 takes.
  static constexpr std::uint32_t kMaxVarUInt32 = 5;
  static constexpr std::uint32_t kMaxVarUInt64 = 10;

  // `data` and `capacity` describe the caller's block (null and 0 for none);
  // that block is never freed. `allocator` may be null.
  BinaryOutputBuffer(std::uint8_t* data, std::uint32_t capacity, IAllocator* allocator, bool countingAllowed) noexcept;
  BinaryOutputBuffer(const BinaryOutputBuffer&) = delete;
  BinaryOutputBuffer& operator=(const BinaryOutputBuffer&) = delete;
  // Frees a block of the allocator's that was not detached.
  ~BinaryOutputBuffer() { Release(); }

  // Room for `length` + `extra` bytes. eBufferTooSmall without allocator when
  // counting is not allowed, eOutOfMemory when the allocator gives no block or
  // the size cannot be represented.
  result_t Reserve(std::uint32_t length, std::uint32_t extra) noexcept;

  // The checked writers: each fails as Reserve does and writes nothing then.
  result_t WriteByte(std::uint8_t value) noexcept {
    if (!Fits(1)) return WriteBytes(&value, 1);
    PutByte(value);
    return sOk;
  }
  result_t WriteBytes(const void* bytes, std::size_t count) noexcept;
  result_t WriteUInt16(std::uint16_t value) noexcept {
    if (!Fits(2)) {
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
      return WriteBytes(bytes, sizeof(bytes));
    }
    PutUInt16(value);
    return sOk;
  }
  // At `offset` (kAtEnd: the end); Size() becomes at least offset + 4.
  result_t WriteUInt32At(std::uint32_t offset, std::uint32_t value) noexcept;
  result_t WriteVarUInt32(std::uint32_t value) noexcept { return WriteVarUInt(value); }
  result_t WriteVarUInt64(std::uint64_t value) noexcept { return WriteVarUInt(value); }
  result_t WriteString(std::string_view text, bool terminated) noexcept;
  result_t WriteWideString(std::u16string_view text, bool terminated) noexcept;
  result_t WriteByteBlock(const std::uint8_t* begin, const std::uint8_t* end) noexcept;

  // True when `count` more bytes can be put without checks: they fit, or the
  // buffer grew to take them. Never while counting, and never by leaving the
  // caller's block: a count is an upper bound, and the caller's block is left
  // only for data that does not fit it. A false answer changes nothing: the
  // checked writers then grow, fail or count where the data runs out.
  [[gnu::always_inline]] bool MakeRoom(std::uint64_t count) noexcept {
    if (Fits(count)) return true;
    return allocator_ != nullptr && !external_ && !Counting() && count < kLargestRoom &&
           UVO_SUCCEEDED(Reserve(size_, static_cast<std::uint32_t>(count))) && Fits(count);
  }
  // The unchecked writers, inside room made before.
  void PutByte(std::uint8_t value) noexcept { data_[size_++] = value; }
  void PutUInt16(std::uint16_t value) noexcept {
    data_[size_] = static_cast<std::uint8_t>(value);
    data_[size_ + 1] = static_cast<std::uint8_t>(value >> 8);
    size_ += 2;
  }
  // Four bytes whose value PutUInt32At fills in later; returns their offset.
  std::uint32_t PutSlot() noexcept {
    const std::uint32_t offset = size_;
    PutUInt32At(offset, 0);
    size_ += 4;
    return offset;
  }
  void PutUInt32At(std::uint32_t offset, std::uint32_t value) noexcept {
    for (std::uint32_t i = 0; i < 4; ++i) data_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  template <class T>
  void PutVarUInt(T value) noexcept {
    size_ += stream_detail::EncodeVarUInt(value, data_ + size_);
  }
  void PutBytes(const void* bytes, std::uint32_t count) noexcept { MoveTo(stream_detail::PutBytesAt(Cursor(), bytes, count)); }
  // Where the next byte goes, for writers that put many values behind a local cursor (inside
  // room made before) and hand the cursor back with MoveTo.
  std::uint8_t* Cursor() const noexcept { return data_ + size_; }
  void MoveTo(std::uint8_t* cursor) noexcept { size_ = static_cast<std::uint32_t>(cursor - data_); }
  // Room a string takes at most (count + terminator), or kLargestRoom when it cannot be written.
  static std::uint64_t StringRoom(std::size_t length) noexcept { return length + kMaxVarUInt32 + 1; }
  static std::uint64_t WideStringRoom(std::size_t length) noexcept {
    return 3 * static_cast<std::uint64_t>(length) + kMaxVarUInt64 + 1;
  }
  static std::uint64_t ByteBlockRoom(std::size_t length) noexcept { return length + kMaxVarUInt64; }
  void PutString(std::string_view text, bool terminated) noexcept {
    MoveTo(stream_detail::PutStringAt(Cursor(), text, terminated));
  }
  void PutWideString(std::u16string_view text, bool terminated) noexcept {
    MoveTo(stream_detail::PutWideStringAt(Cursor(), text, terminated));
  }

  // Bytes written, or needed so far when counting.
  std::uint32_t Size() const noexcept { return size_; }
  std::uint8_t* Data() const noexcept { return data_; }
  bool Counting() const noexcept { return (mode_ & kCounting) != 0; }
  // The current block is the caller's.
  bool External() const noexcept { return external_; }

  // Hands the current block over: the buffer forgets it and will not free it.
  std::uint8_t* Detach() noexcept;
  // Frees the current block unless it is the caller's.
  void Release() noexcept;

 private:
  static constexpr std::uint8_t kCountingAllowed = 1;
  static constexpr std::uint8_t kCounting = 2;
  static constexpr std::uint64_t kLargestRoom = 0x7FFFFFFF;

  bool Fits(std::uint64_t count) const noexcept {
    return static_cast<std::uint64_t>(size_) + count <= static_cast<std::uint64_t>(capacity_) && capacity_ >= 0 &&
           !Counting();
  }
  template <class T>
  result_t WriteVarUInt(T value) noexcept {
    std::uint8_t bytes[kMaxVarUInt64];
    if (!Fits(sizeof(bytes))) return WriteBytes(bytes, stream_detail::EncodeVarUInt(value, bytes));
    PutVarUInt(value);
    return sOk;
  }

  std::uint8_t* data_;
  std::uint32_t size_ = 0;
  std::int32_t capacity_;
  std::uint8_t mode_;
  IAllocator* allocator_;
  bool external_;
};

// Reads values from a memory range. A reader may be limited to a part of its
// range (a nested block); reads never pass the limit.
class BinaryInputRange {
 public:
  BinaryInputRange(const std::uint8_t* data, std::uint32_t size) noexcept : base_(data), end_(size) {}

  std::uint32_t Position() const noexcept { return offset_; }
  std::uint32_t End() const noexcept { return end_; }
  std::uint32_t Remaining() const noexcept { return end_ - offset_; }
  const std::uint8_t* Current() const noexcept { return base_ + offset_; }
  // Moves to `offset`, at most to the end.
  void Seek(std::uint32_t offset) noexcept { offset_ = offset < end_ ? offset : end_; }
  // Narrows the range's end; the caller restores the old one with SetEnd.
  void SetEnd(std::uint32_t end) noexcept { end_ = end; }

  // Copies the smaller of `count` and the remaining bytes; returns that count.
  std::uint32_t ReadBytes(void* buffer, std::uint32_t count) noexcept;
  // eOutOfSpace at the end.
  result_t ReadByte(std::uint8_t& value) noexcept {
    if (offset_ >= end_) return eOutOfSpace;
    value = base_[offset_++];
    return sOk;
  }
  // eOutOfSpace before the value, eInvalidSize inside it.
  result_t ReadUInt16(std::uint16_t& value) noexcept {
    if (Remaining() < 2 || offset_ >= end_) return ReadCutUInt();
    value = static_cast<std::uint16_t>(base_[offset_] | (base_[offset_ + 1] << 8));
    offset_ += 2;
    return sOk;
  }
  result_t ReadUInt32(std::uint32_t& value) noexcept {
    if (Remaining() < 4 || offset_ >= end_) return ReadCutUInt();
    const std::uint8_t* bytes = base_ + offset_;
    value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    offset_ += 4;
    return sOk;
  }
  // As the 16-bit read; eUnspecified for an over-long number.
  result_t ReadVarUInt32(std::uint32_t& value) noexcept {
    std::uint64_t wide = 0;
    const result_t read = ReadVar<BinaryOutputBuffer::kMaxVarUInt32>(wide);
    if (UVO_FAILED(read)) return read;
    // Five groups carry 35 bits; the top ones cannot belong to a 32-bit value.
    if (wide > 0xFFFFFFFFu) return eUnspecified;
    value = static_cast<std::uint32_t>(wide);
    return sOk;
  }
  result_t ReadVarUInt64(std::uint64_t& value) noexcept {
    // Ten groups carry 70 bits; a first group above 1 loses bits.
    const std::uint32_t start = offset_;
    const result_t read = ReadVar<BinaryOutputBuffer::kMaxVarUInt64>(value);
    if (UVO_SUCCEEDED(read) && offset_ - start == BinaryOutputBuffer::kMaxVarUInt64 && (base_[start] & 0x7F) > 1)
      return eUnspecified;
    return read;
  }
  // A varint64 byte count that must fit in what remains (eUnspecified otherwise).
  result_t ReadByteCount(std::uint32_t& count) noexcept;
  // eUnspecified when the count passes the remaining bytes; eOutOfMemory.
  result_t ReadString(types::string_t& text, bool terminated) noexcept;
  result_t ReadWideString(types::u16string_t& text, bool terminated) noexcept;
  // A byte block into a vector, resized to its count.
  result_t ReadByteVector(types::byte_vector_t& bytes) noexcept;

 private:
  // Whole numbers in the range are decoded here; the slow path handles the range's end.
  template <std::uint32_t MaxBytes>
  result_t ReadVar(std::uint64_t& value) noexcept {
    if (offset_ < end_) {
      const std::uint8_t* bytes = base_ + offset_;
      if (const std::uint8_t* behind = stream_detail::DecodeVarUInt<MaxBytes>(bytes, base_ + end_, value)) {
        offset_ += static_cast<std::uint32_t>(behind - bytes);
        return sOk;
      }
    }
    return ReadVarUInt(value, MaxBytes);
  }
  result_t ReadVarUInt(std::uint64_t& value, std::uint32_t maxBytes) noexcept;
  // A fixed-width value that the range's end cuts: eOutOfSpace or eInvalidSize.
  result_t ReadCutUInt() noexcept;
  // Throw std::bad_alloc.
  result_t ReadWideUnits(types::u16string_t& text, std::uint32_t count);
  result_t ReadTerminatedWideUnits(types::u16string_t& text, std::uint32_t count);

  const std::uint8_t* base_;
  std::uint32_t end_;
  std::uint32_t offset_ = 0;
};

}  // namespace uvo::serialization
