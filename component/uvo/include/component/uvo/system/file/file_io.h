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
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <string_view>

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

// Opens `path` as a new FileIO stream: `access` holds the access and sharing bits of the open flags,
// `openMode` a creation mode (only 1 to 5 are valid), `attributes` the attribute flags (file_handle.h).
// On failure `out` is empty and the result is the Windows error's code.
result_t CreateFileIO(const char16_t* path, std::uint32_t access, std::uint32_t openMode, std::uint32_t attributes,
                      iface_ptr_t<IIO>& out) noexcept;

namespace file {

// A temporary file beside a target, made when the object is: exclusively, never through a link,
// under a name no other process can guess, with the target's permissions and, where the process
// may give them, its owner and group (for a new target: 0666 less the umask). Data is written
// through File() (or a handle opened on Path()) and Commit renames the file over the target;
// without a commit the temporary is deleted, so that a failed write leaves the target whole.
class ReplacementFile {
 public:
  // Throws CheckResultFailedException when the temporary cannot be made, std::bad_alloc.
  explicit ReplacementFile(const types::u16string_t& target);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Whether `name` is the file name of a temporary for a target named `targetName` (file names,
  // not paths): one that a writer left behind when it stopped before its commit.
  static bool IsTemporaryName(std::u16string_view targetName, std::u16string_view name) noexcept;

  const char16_t* Path() const noexcept { return path_.c_str(); }
  // Open for reading and writing until Commit.
  windows::FileHandle& File() noexcept { return file_; }
  // Closes File(); every other handle on the temporary must be closed first. The Windows error's
  // code on failure.
  result_t Commit() noexcept;

 private:
  types::u16string_t target_;
  types::u16string_t path_;
  windows::FileHandle file_;
  bool committed_ = false;
};

}  // namespace file

}  // namespace uvo
