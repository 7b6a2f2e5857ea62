#pragma once
// uvo::detail::FileIO: uvo::IIO over a file handle. Created closed; whoever
// creates it opens the file through File() (or uses OpenFileIO below).
//
//   uvo::FileIOObject* io = nullptr;
//   if (UVO_SUCCEEDED(uvo::FileIOObject::Create(nullptr, &io))) { ... io->File().Open(...) ... io->Release(); }

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/io/io.h>

#include <cstdint>

namespace uvo::detail {

// Not synchronized: its user serializes calls. The last Release closes the handle.
class FileIO : public IIO {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IIO>, InterfaceEntry<IIO::Iid, IIO>>;

  FileIO() noexcept = default;

  windows::FileHandle& File() noexcept { return file_; }

  result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) noexcept override;
  result_t Write(const void* buffer, std::uint32_t count, std::uint32_t* written) noexcept override;
  result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) noexcept override;
  result_t GetPosition(std::uint64_t* position) noexcept override;
  result_t GetSize(std::uint64_t* size) noexcept override;
  result_t SetSize(std::uint64_t size) noexcept override;
  result_t Flush() noexcept override;

 private:
  windows::FileHandle file_;
};

}  // namespace uvo::detail

namespace uvo {

using FileIOObject = Object<detail::FileIO, SimpleObjectFactory>;

// Creates a FileIO object and opens `path` with framework open flags and
// creation mode (file_handle.h); on success `out` holds its uvo::IIO.
result_t OpenFileIO(const char16_t* path, std::uint32_t openFlags, std::uint32_t creationMode,
                    iface_ptr_t<IIO>& out) noexcept;

}  // namespace uvo
