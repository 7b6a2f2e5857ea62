/*
 * Presents a caller's byte vector as a seekable stream. Read, Write and Seek share one position,
 * which may lie behind the end of the data: Read then delivers nothing, while Write first grows
 * the vector through SetSize. The storage type decides at compile time whether writing and
 * resizing exist or answer eNotSupported. The create functions at the end bind a vector by its
 * address to a new object and hand that out as an IIO.
 */
#include <component/uvo/system/io/memory_io.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <cstring>

namespace uvo::memory_io {

namespace detail {

namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

}  // namespace

template <class Storage>
MemoryIO<Storage>::MemoryIO(typename Storage::vector_type* vector) : storage_(vector) {
  UVO_CHECK(vector != nullptr);
}

// A short read is a success, and the caller learns of it through the read count: with 10 bytes,
// position 8 and count 5, 2 bytes are copied. A null buffer is refused only when there is
// something to copy.
template <class Storage>
result_t MemoryIO<Storage>::Read(void* buffer, std::uint32_t count, std::uint32_t* read) noexcept {
  if (read != nullptr) *read = 0;
  const std::uint32_t size = storage_.Size();
  if (position_ >= kFourGiB || position_ >= size) return sOk;
  const auto available = static_cast<std::uint32_t>(size - position_);
  const std::uint32_t copied = std::min(count, available);
  if (copied == 0) return sOk;
  if (buffer == nullptr) return eInvalidArgument;
  std::memcpy(buffer, storage_.Data() + position_, copied);
  position_ += copied;
  if (read != nullptr) *read = copied;
  return sOk;
}

template <class Storage>
result_t MemoryIO<Storage>::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) noexcept {
  if (written != nullptr) *written = 0;
  if constexpr (!Storage::kWritable) {
    return eNotSupported;
  } else {
    if (buffer == nullptr && count != 0) return eInvalidArgument;
    // Seek keeps the position at most INT64_MAX, so adding a 32-bit count cannot wrap.
    const std::uint64_t end = position_ + count;
    // With 10 bytes, position 12 and count 4, end is 16 and the vector grows to 16. A count of 0
    // behind the end also grows it, up to the position. If growing fails, the position stays where
    // it was.
    if (end >= kFourGiB || end > storage_.Size()) {
      const result_t grown = SetSize(end);
      if (UVO_FAILED(grown)) return grown;
    }
    if (count != 0) std::memcpy(storage_.MutableData() + position_, buffer, count);
    position_ = end;
    if (written != nullptr) *written = count;
    return sOk;
  }
}

template <class Storage>
result_t MemoryIO<Storage>::Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) noexcept {
  // Origins other than 1 and 2 count from the start. With 10 bytes, origin 2 and offset -3 give
  // position 7, and offset -20 gives 0.
  std::uint64_t base = 0;
  if (origin == 1)
    base = position_;
  else if (origin == 2)
    base = storage_.Size();
  // Two's-complement sum without signed overflow; a result that comes out negative clamps to 0.
  const auto sum = static_cast<std::int64_t>(base + static_cast<std::uint64_t>(offset));
  position_ = sum < 0 ? 0 : static_cast<std::uint64_t>(sum);
  if (newPosition != nullptr) *newPosition = position_;
  return sOk;
}

template <class Storage>
result_t MemoryIO<Storage>::GetPosition(std::uint64_t* position) noexcept {
  if (position == nullptr) return eInvalidArgument;
  *position = position_;
  return sOk;
}

template <class Storage>
result_t MemoryIO<Storage>::GetSize(std::uint64_t* size) noexcept {
  if (size == nullptr) return eInvalidArgument;
  *size = storage_.Size();
  return sOk;
}

// The position is left alone, so after shrinking it may lie behind the end. The limit keeps the
// cast to 32 bits from cutting the size.
template <class Storage>
result_t MemoryIO<Storage>::SetSize(std::uint64_t size) noexcept {
  if constexpr (!Storage::kWritable) {
    return eNotSupported;
  } else {
    if (size >= kFourGiB) return eOutOfMemory;
    return Guarded([&] {
      storage_.Resize(static_cast<std::uint32_t>(size));
      return sOk;
    });
  }
}

// Writes go straight into the vector, so nothing is pending here.
template <class Storage>
result_t MemoryIO<Storage>::Flush() noexcept {
  return sOk;
}

// The member templates are defined in this source file, so users of the header link against these
// two instantiations.
template class MemoryIO<MemoryIOStorageWritable>;
template class MemoryIO<MemoryIOStorageReadOnly>;

}  // namespace detail

namespace {

// Clearing out first leaves it empty when creation fails. On success attach takes over the
// reference that Create handed back.
template <class ObjectType, class Vector>
result_t CreateBound(Vector& vector, iface_ptr_t<IIO>& out) noexcept {
  out.reset();
  ObjectType* object = nullptr;
  const result_t created = ObjectType::Create(nullptr, &object, &vector);
  if (UVO_FAILED(created)) return created;
  out.attach(object);
  return sOk;
}

}  // namespace

result_t CreateMemoryIO(types::byte_vector_t& vector, iface_ptr_t<IIO>& out) noexcept {
  return CreateBound<WritableMemoryIOObject>(vector, out);
}

result_t CreateReadOnlyMemoryIO(const types::byte_vector_t& vector, iface_ptr_t<IIO>& out) noexcept {
  return CreateBound<ReadOnlyMemoryIOObject>(vector, out);
}

}  // namespace uvo::memory_io
