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
//   uvo::serialization::BinaryOutputBuffer out(nullptr, 0, allocator, false);
//   UVO_CHECK_RESULT(out.WriteVarUInt32(300));
//   uvo::serialization::BinaryInputRange in(out.Data(), out.Size());
//   std::uint32_t value = 0;
//   in.ReadVarUInt32(value);

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace uvo::serialization {

// Writes values into a block of memory: the caller's, then (with an allocator)
// ever larger blocks of the allocator's. Without an allocator a buffer that
// may count switches to counting when it runs out of room: nothing more is
// written, but Size() goes on growing to the full size the data needs.
class BinaryOutputBuffer {
 public:
  // WriteUInt32At's offset for "at the current end".
  static constexpr std::uint32_t kAtEnd = 0xFFFFFFFF;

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

  result_t WriteByte(std::uint8_t value) noexcept { return WriteBytes(&value, 1); }
  result_t WriteBytes(const void* bytes, std::size_t count) noexcept;
  result_t WriteUInt16(std::uint16_t value) noexcept;
  // At `offset` (kAtEnd: the end); Size() becomes at least offset + 4.
  result_t WriteUInt32At(std::uint32_t offset, std::uint32_t value) noexcept;
  result_t WriteVarUInt32(std::uint32_t value) noexcept;
  result_t WriteVarUInt64(std::uint64_t value) noexcept;
  result_t WriteString(std::string_view text, bool terminated) noexcept;
  result_t WriteWideString(std::u16string_view text, bool terminated) noexcept;
  result_t WriteByteBlock(const std::uint8_t* begin, const std::uint8_t* end) noexcept;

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
  result_t ReadByte(std::uint8_t& value) noexcept;
  // eOutOfSpace before the value, eInvalidSize inside it.
  result_t ReadUInt16(std::uint16_t& value) noexcept;
  result_t ReadUInt32(std::uint32_t& value) noexcept;
  // As the 16-bit read; eUnspecified for an over-long number.
  result_t ReadVarUInt32(std::uint32_t& value) noexcept;
  result_t ReadVarUInt64(std::uint64_t& value) noexcept;
  // A varint64 byte count that must fit in what remains (eUnspecified otherwise).
  result_t ReadByteCount(std::uint32_t& count) noexcept;
  // eUnspecified when the count passes the remaining bytes; eOutOfMemory.
  result_t ReadString(types::string_t& text, bool terminated) noexcept;
  result_t ReadWideString(types::u16string_t& text, bool terminated) noexcept;
  // A byte block into a vector, resized to its count.
  result_t ReadByteVector(types::byte_vector_t& bytes) noexcept;

 private:
  result_t ReadVarUInt(std::uint64_t& value, std::uint32_t maxBytes) noexcept;
  // Throw std::bad_alloc.
  result_t ReadWideUnits(types::u16string_t& text, std::uint32_t count);
  result_t ReadTerminatedWideUnits(types::u16string_t& text, std::uint32_t count);

  const std::uint8_t* base_;
  std::uint32_t end_;
  std::uint32_t offset_ = 0;
};

}  // namespace uvo::serialization
