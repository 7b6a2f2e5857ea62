#pragma once
// uvo::IIO over a caller's byte vector, so that serializers and storages can
// work on a buffer. The vector is not owned and must outlive the object. The
// writable form grows the vector as data is written past its end (a gap left
// by a seek past the end reads as zeros); the read-only form refuses Write and
// SetSize with eNotSupported. Only the reference count is thread-safe.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <type_traits>

namespace uvo::memory_io {

namespace detail {

// Access to the caller's vector; writable when Vector is not const.
template <class Vector>
class MemoryIOStorage {
 public:
  using vector_type = Vector;
  static constexpr bool kWritable = !std::is_const_v<Vector>;

  explicit MemoryIOStorage(Vector* vector) noexcept : vector_(vector) {}

  std::uint32_t Size() const noexcept { return vector_->size(); }
  const unsigned char* Data() const noexcept { return vector_->data(); }
  unsigned char* MutableData() const noexcept requires kWritable { return vector_->data(); }
  // New bytes are zero. Throws std::bad_alloc / std::length_error.
  void Resize(std::uint32_t size) const requires kWritable { vector_->resize(size); }

 private:
  Vector* vector_;
};

using MemoryIOStorageWritable = MemoryIOStorage<types::byte_vector_t>;
using MemoryIOStorageSizeable = MemoryIOStorageWritable;
using MemoryIOStorageReadOnly = MemoryIOStorage<const types::byte_vector_t>;

template <class Storage>
class MemoryIO : public IIO {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IIO>, InterfaceEntry<IIO::Iid, IIO>>;

  // Binds the object to `vector` at position 0.
  explicit MemoryIO(typename Storage::vector_type* vector);

  result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) noexcept override;
  result_t Write(const void* buffer, std::uint32_t count, std::uint32_t* written) noexcept override;
  // Origin 0 (and any unknown origin) counts from the beginning; a negative result becomes 0.
  result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) noexcept override;
  result_t GetPosition(std::uint64_t* position) noexcept override;
  result_t GetSize(std::uint64_t* size) noexcept override;
  result_t SetSize(std::uint64_t size) noexcept override;
  result_t Flush() noexcept override;

 private:
  Storage storage_;
  // May lie beyond the end of the data.
  std::uint64_t position_ = 0;
};

extern template class MemoryIO<MemoryIOStorageWritable>;
extern template class MemoryIO<MemoryIOStorageReadOnly>;

}  // namespace detail

using WritableMemoryIOObject = Object<detail::MemoryIO<detail::MemoryIOStorageWritable>, SimpleObjectFactory>;
using ReadOnlyMemoryIOObject = Object<detail::MemoryIO<detail::MemoryIOStorageReadOnly>, SimpleObjectFactory>;

// A new memory stream over `vector` in `out`.
result_t CreateMemoryIO(types::byte_vector_t& vector, iface_ptr_t<IIO>& out) noexcept;
result_t CreateReadOnlyMemoryIO(const types::byte_vector_t& vector, iface_ptr_t<IIO>& out) noexcept;

}  // namespace uvo::memory_io
