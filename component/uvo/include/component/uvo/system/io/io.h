#pragma once
// uvo::IIO: the framework's byte stream with 64-bit positions. Storages and
// serializers read and write through it; files and memory buffers answer it.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>

#include <cstdint>

namespace uvo {

// Seek origins.
inline constexpr std::uint32_t kIoSeekBegin = 0;
inline constexpr std::uint32_t kIoSeekCurrent = 1;
inline constexpr std::uint32_t kIoSeekEnd = 2;

struct IIO : IObject {
  static constexpr iid_t Iid = 0x0000000A;

  // A short transfer is not an error: *read / *written says how much moved.
  virtual result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
  virtual result_t Write(const void* buffer, std::uint32_t count, std::uint32_t* written) = 0;
  // `newPosition` may be null.
  virtual result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) = 0;
  virtual result_t GetPosition(std::uint64_t* position) = 0;
  virtual result_t GetSize(std::uint64_t* size) = 0;
  // Leaves the position where it is, also when it now lies behind the end.
  virtual result_t SetSize(std::uint64_t size) = 0;
  virtual result_t Flush() = 0;

 protected:
  ~IIO() = default;
};

}  // namespace uvo
