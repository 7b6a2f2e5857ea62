/*
 * Encodes values into a growable byte buffer and decodes them from a bounded range. On the output
 * side WriteBytes and WriteUInt32At go through Reserve, which grows the block, switches to
 * counting alone or fails; size_ then advances whether or not bytes were stored. On the input side
 * the reads move offset_ towards end_, and lengths taken from the data are checked against what
 * remains before they are used. Strings and byte blocks carry a base-128 length prefix, and the
 * terminated string forms count their terminator in it, so writer and reader must be changed
 * together.
 */
#include <component/uvo/serialization/binary_stream.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace uvo::serialization {

namespace {

constexpr std::int32_t kMinimumCapacity = 32;
// Capacities are held in a signed 32-bit field, so requests are clamped or refused at this bound
// before they are narrowed.
constexpr std::uint64_t kLargestCapacity = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
// A base-128 group of a UTF-16 unit takes at most three bytes.
constexpr std::uint32_t kMaxUnitBytes = 3;
// Wide strings are encoded on the stack in chunks of 256 * 3 = 768 bytes, which saves a Reserve
// call per unit.
constexpr std::uint32_t kChunkUnits = 256;

// The terminated form writes each unit as its own UTF-8 sequence, so that
// surrogates survive one by one and every unit reads back as one unit.
std::uint32_t EncodeUtf8Unit(char16_t unit, std::uint8_t* out) noexcept {
  if (unit < 0x80) {
    out[0] = static_cast<std::uint8_t>(unit);
    return 1;
  }
  if (unit < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (unit >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    return 2;
  }
  out[0] = static_cast<std::uint8_t>(0xE0 | (unit >> 12));
  out[1] = static_cast<std::uint8_t>(0x80 | ((unit >> 6) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
  return 3;
}

}  // namespace

// ---------------------------------------------------------------------------
// BinaryOutputBuffer

BinaryOutputBuffer::BinaryOutputBuffer(std::uint8_t* data, std::uint32_t capacity, IAllocator* allocator,
                                       bool countingAllowed) noexcept
    : data_(data),
      capacity_(data != nullptr ? static_cast<std::int32_t>(std::min<std::uint64_t>(capacity, kLargestCapacity)) : 0),
      mode_(countingAllowed ? kCountingAllowed : 0),
      allocator_(allocator),
      external_(data != nullptr) {}

// Makes room for extra bytes after the first length bytes. The sum is formed in 64 bits, so two
// large 32-bit arguments cannot wrap round to a small number and pass the capacity check.
result_t BinaryOutputBuffer::Reserve(std::uint32_t length, std::uint32_t extra) noexcept {
  const std::uint64_t needed = static_cast<std::uint64_t>(length) + extra;
  if (capacity_ >= 0 && needed <= static_cast<std::uint64_t>(capacity_)) return sOk;
  // Equality is refused too, which keeps needed + 1 below within the signed range.
  if (needed >= kLargestCapacity) return eOutOfMemory;
  const std::uint64_t doubled =
      capacity_ < 0 ? kLargestCapacity
                    : std::max<std::uint64_t>(static_cast<std::uint64_t>(capacity_) * 2, kMinimumCapacity);
  // Growth doubles, with a floor of 32 and a ceiling of kLargestCapacity. From capacity 0, a need
  // of 10 gives 32; from capacity 32, a need of 100 gives max(64, 101) = 101.
  const auto capacity = static_cast<std::int32_t>(std::min(std::max(doubled, needed + 1), kLargestCapacity));
  if (allocator_ == nullptr) {
    // With no allocator the buffer cannot grow. If counting is allowed, only the recorded capacity
    // rises and later writes advance size_ without storing, so the caller still learns the full
    // length.
    if ((mode_ & kCountingAllowed) == 0) return eBufferTooSmall;
    capacity_ = capacity;
    mode_ |= kCounting;
    return sOk;
  }
  auto* block = static_cast<std::uint8_t*>(allocator_->Alloc(static_cast<std::uint32_t>(capacity)));
  if (block == nullptr) return eOutOfMemory;
  // The old bytes must be copied before Release, which may free them. Release leaves size_ alone,
  // so the content length carries over to the new block.
  if (size_ != 0) std::memcpy(block, data_, size_);
  Release();
  data_ = block;
  capacity_ = capacity;
  return sOk;
}

result_t BinaryOutputBuffer::WriteBytes(const void* bytes, std::size_t count) noexcept {
  // Sizes are 32-bit, so a larger count is refused before the cast could truncate it.
  if (count > std::numeric_limits<std::uint32_t>::max()) return eOutOfMemory;
  const auto n = static_cast<std::uint32_t>(count);
  if (const result_t reserved = Reserve(size_, n); UVO_FAILED(reserved)) return reserved;
  if (!Counting() && n != 0) std::memcpy(data_ + size_, bytes, n);
  size_ += n;
  return sOk;
}

// Stores the value in little-endian order, so 0x01020304 becomes 04 03 02 01. It can patch earlier
// output or, with kAtEnd, append.
result_t BinaryOutputBuffer::WriteUInt32At(std::uint32_t offset, std::uint32_t value) noexcept {
  if (offset == kAtEnd) offset = size_;
  // An offset beyond the end would leave a gap of unwritten bytes, so it is refused. An offset
  // equal to size_ appends.
  if (offset > size_) return eInvalidArgument;
  if (const result_t reserved = Reserve(offset, 4); UVO_FAILED(reserved)) return reserved;
  if (!Counting()) {
    for (std::uint32_t i = 0; i < 4; ++i) data_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  // Patching inside the content keeps the length, while a write across the end extends it. With
  // size_ 10, offset 2 leaves 10 and offset 8 gives 12.
  size_ = std::max(size_, offset + 4);
  return sOk;
}

namespace stream_detail {

// Writes with no bounds check and returns the position after the last byte. The caller must
// already have room for the prefix, up to three bytes per unit and the terminator.
std::uint8_t* PutWideStringAt(std::uint8_t* at, std::u16string_view text, bool terminated) noexcept {
  const std::uint64_t n = text.size();
  const bool withTerminator = terminated && n != 0;
  // The terminated prefix is twice the unit count including the terminator, not the encoded byte
  // length. Two units give 2 * 2 + 2 = 6, which ReadWideString halves to 3. An empty string writes
  // a plain 0 and no terminator.
  at += EncodeVarUInt(withTerminator ? 2 * n + 2 : n, at);
  for (const char16_t unit : text)
    at += terminated ? EncodeUtf8Unit(unit, at) : EncodeVarUInt(static_cast<std::uint32_t>(unit), at);
  if (withTerminator) *at++ = 0;
  return at;
}

}  // namespace stream_detail

result_t BinaryOutputBuffer::WriteString(std::string_view text, bool terminated) noexcept {
  // Refusing the largest 32-bit length as well keeps n + 1 below from wrapping to 0.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return eOutOfMemory;
  if (Fits(StringRoom(text.size()))) {
    PutString(text, terminated);
    return sOk;
  }
  const auto n = static_cast<std::uint32_t>(text.size());
  const bool withTerminator = terminated && n != 0;
  // Here prefix, text and terminator are reserved separately, so a failure partway leaves the
  // earlier pieces counted in size_.
  if (const result_t written = WriteVarUInt32(withTerminator ? n + 1 : n); UVO_FAILED(written)) return written;
  if (const result_t written = WriteBytes(text.data(), n); UVO_FAILED(written)) return written;
  return withTerminator ? WriteByte(0) : sOk;
}

result_t BinaryOutputBuffer::WriteWideString(std::u16string_view text, bool terminated) noexcept {
  if (Fits(WideStringRoom(text.size()))) {
    PutWideString(text, terminated);
    return sOk;
  }
  const std::uint64_t n = text.size();
  const bool withTerminator = terminated && n != 0;
  if (const result_t written = WriteVarUInt64(withTerminator ? 2 * n + 2 : n); UVO_FAILED(written)) return written;
  std::uint8_t chunk[kChunkUnits * kMaxUnitBytes];
  std::uint32_t used = 0;
  for (const char16_t unit : text) {
    used += terminated ? EncodeUtf8Unit(unit, chunk + used)
                       : stream_detail::EncodeVarUInt(static_cast<std::uint32_t>(unit), chunk + used);
    // Flushes once fewer than three bytes are free, from 766 used bytes on, so the next unit fits
    // whatever its value.
    if (used + kMaxUnitBytes > sizeof(chunk)) {
      if (const result_t written = WriteBytes(chunk, used); UVO_FAILED(written)) return written;
      used = 0;
    }
  }
  if (const result_t written = WriteBytes(chunk, used); UVO_FAILED(written)) return written;
  return withTerminator ? WriteByte(0) : sOk;
}

// Requires end not to lie before begin, because the difference is converted to an unsigned count.
// An empty block is written as the prefix 0 alone.
result_t BinaryOutputBuffer::WriteByteBlock(const std::uint8_t* begin, const std::uint8_t* end) noexcept {
  const auto count = static_cast<std::size_t>(end - begin);
  if (const result_t written = WriteVarUInt64(count); UVO_FAILED(written)) return written;
  return WriteBytes(begin, count);
}

// Hands the block to the caller. Clearing data_ keeps a later Release from freeing memory that
// this object has given away.
std::uint8_t* BinaryOutputBuffer::Detach() noexcept {
  std::uint8_t* data = data_;
  data_ = nullptr;
  capacity_ = 0;
  external_ = false;
  return data;
}

// Frees only a block that came from the allocator; memory supplied by the caller is merely
// forgotten.
void BinaryOutputBuffer::Release() noexcept {
  if (data_ != nullptr && !external_ && allocator_ != nullptr) allocator_->Free(data_);
  data_ = nullptr;
  capacity_ = 0;
  external_ = false;
}

// ---------------------------------------------------------------------------
// BinaryInputRange

std::uint32_t BinaryInputRange::ReadBytes(void* buffer, std::uint32_t count) noexcept {
  const std::uint32_t n = std::min(count, Remaining());
  if (n != 0) std::memcpy(buffer, base_ + offset_, n);
  offset_ += n;
  return n;
}

// Tells an exhausted range from one with leftover bytes. Leftovers are consumed, so the next read
// reports eOutOfSpace.
result_t BinaryInputRange::ReadCutUInt() noexcept {
  if (offset_ >= end_) return eOutOfSpace;
  offset_ = end_;
  return eInvalidSize;
}

// Reads seven bits per byte, highest group first, until a byte without the top bit: 82 2C gives (2
// << 7) | 44 = 300. An empty range, a number cut off midway and one longer than maxBytes return
// different codes. On failure value is untouched, but offset_ may have moved.
result_t BinaryInputRange::ReadVarUInt(std::uint64_t& value, std::uint32_t maxBytes) noexcept {
  if (offset_ >= end_) return eOutOfSpace;
  std::uint64_t result = 0;
  for (std::uint32_t taken = 0;; ++taken) {
    if (taken == maxBytes) return eUnspecified;
    if (offset_ >= end_) return eInvalidSize;
    const std::uint8_t byte = base_[offset_++];
    result = (result << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  value = result;
  return sOk;
}

result_t BinaryInputRange::ReadByteCount(std::uint32_t& count) noexcept {
  std::uint64_t stored = 0;
  const result_t read = ReadVarUInt64(stored);
  if (UVO_FAILED(read)) return read;
  // Comparing in 64 bits before narrowing makes the cast below lossless.
  if (stored > Remaining()) return eUnspecified;
  count = static_cast<std::uint32_t>(stored);
  return sOk;
}

result_t BinaryInputRange::ReadString(types::string_t& text, bool terminated) noexcept {
  std::uint32_t count = 0;
  if (const result_t read = ReadVarUInt32(count); UVO_FAILED(read)) return read;
  if (count > Remaining()) return eUnspecified;
  // The stored count includes the terminator, so a count of 4 yields 3 characters while offset_
  // still advances by 4. The terminator byte itself is not examined.
  const std::uint32_t characters = terminated && count != 0 ? count - 1 : count;
  return Guarded([&] {
    text.assign(reinterpret_cast<const char*>(base_ + offset_), characters);
    offset_ += count;
    return sOk;
  });
}

result_t BinaryInputRange::ReadWideString(types::u16string_t& text, bool terminated) noexcept {
  std::uint32_t length = 0;
  if (const result_t read = ReadVarUInt32(length); UVO_FAILED(read)) return read;
  const std::uint32_t count = terminated ? length / 2 : length;
  // Every unit takes at least one byte.
  if (count > Remaining()) return eUnspecified;
  return Guarded([&] { return terminated ? ReadTerminatedWideUnits(text, count) : ReadWideUnits(text, count); });
}

result_t BinaryInputRange::ReadByteVector(types::byte_vector_t& bytes) noexcept {
  std::uint32_t count = 0;
  if (const result_t read = ReadByteCount(count); UVO_FAILED(read)) return read;
  return Guarded([&] {
    // One copy, into storage that is not zeroed first.
    bytes.AssignRange(base_ + offset_, base_ + offset_ + count);
    offset_ += count;
    return sOk;
  });
}

result_t BinaryInputRange::ReadWideUnits(types::u16string_t& text, std::uint32_t count) {
  // The caller has checked count against the remaining bytes, so a corrupt length cannot demand
  // storage out of proportion to the input.
  text.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t unit = 0;
    for (std::uint32_t taken = 0;; ++taken) {
      if (taken == kMaxUnitBytes || offset_ >= end_) return eUnspecified;
      const std::uint8_t byte = base_[offset_++];
      unit = (unit << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) break;
    }
    // Three groups carry 21 bits, more than a UTF-16 unit holds, so larger values are refused
    // rather than truncated.
    if (unit > 0xFFFF) return eUnspecified;
    text[i] = static_cast<char16_t>(unit);
  }
  return sOk;
}

// Here count includes the terminator. Units are decoded until that many have been gathered, then
// the last is dropped, so a count of 3 returns two units and a count of 0 an empty string.
result_t BinaryInputRange::ReadTerminatedWideUnits(types::u16string_t& text, std::uint32_t count) {
  text.clear();
  text.reserve(count);
  while (text.size() < count) {
    if (offset_ >= end_) return eUnspecified;
    const std::uint8_t lead = base_[offset_++];
    std::uint32_t continuation = 0;
    std::uint32_t unit = lead;
    if ((lead & 0xE0) == 0xC0) {
      continuation = 1;
      unit = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      continuation = 2;
      unit = lead & 0x0F;
    } else if (lead >= 0x80) {
      // Not a unit of its own: skip its continuation bytes and stand in "?".
      while (offset_ < end_ && (base_[offset_] & 0xC0) == 0x80) ++offset_;
      text.push_back(u'?');
      continue;
    }
    for (std::uint32_t i = 0; i < continuation; ++i) {
      if (offset_ >= end_) return eUnspecified;
      // Continuation bytes are masked but their top bits are not checked. E2 82 AC builds 2, then
      // 130, then 8364, which is 0x20AC.
      unit = (unit << 6) | (base_[offset_++] & 0x3F);
    }
    text.push_back(static_cast<char16_t>(unit));
  }
  // The last unit is the terminator.
  if (!text.empty()) text.pop_back();
  return sOk;
}

}  // namespace uvo::serialization
