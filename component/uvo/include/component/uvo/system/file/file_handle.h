#pragma once
// A Windows file handle with the framework's open flags, creation modes and
// attribute flags, and the stream operations of uvo::IIO over it.

#include <component/uvo/rtl/result.h>

#include <pal/windows.h>

#include <cstdint>
#include <utility>

namespace uvo::file {

// Open flags: access in the low word, sharing in the high word.
inline constexpr std::uint32_t kOpenRead = 0x00000001;
inline constexpr std::uint32_t kOpenWrite = 0x00000002;
inline constexpr std::uint32_t kOpenExecute = 0x00000004;
inline constexpr std::uint32_t kShareRead = 0x00010000;
inline constexpr std::uint32_t kShareWrite = 0x00020000;
inline constexpr std::uint32_t kShareDelete = 0x00040000;

// Creation modes.
inline constexpr std::uint32_t kCreateAlways = 1;
inline constexpr std::uint32_t kCreateNew = 2;
inline constexpr std::uint32_t kOpenAlways = 3;
inline constexpr std::uint32_t kOpenExisting = 4;
inline constexpr std::uint32_t kTruncateExisting = 5;

// Attribute flags.
inline constexpr std::uint32_t kAttributeReadOnly = 0x00000001;
inline constexpr std::uint32_t kAttributeArchive = 0x00000002;
inline constexpr std::uint32_t kAttributeHidden = 0x00000004;
inline constexpr std::uint32_t kAttributeSystem = 0x00000008;
inline constexpr std::uint32_t kFlagNoBuffering = 0x00010000;
inline constexpr std::uint32_t kFlagRandomAccess = 0x00020000;
inline constexpr std::uint32_t kFlagSequentialScan = 0x00040000;

}  // namespace uvo::file

namespace uvo::windows {

// GENERIC_* rights of the access bits of `openFlags`.
DWORD ToDesiredAccess(std::uint32_t openFlags) noexcept;
// FILE_SHARE_* bits of the sharing bits of `openFlags`.
DWORD ToShareMode(std::uint32_t openFlags) noexcept;
// The CreateFileW disposition of a creation mode; unknown modes pass through unchanged.
DWORD ToCreationDisposition(std::uint32_t creationMode) noexcept;
// FILE_ATTRIBUTE_* / FILE_FLAG_* values of attribute flags; unknown bits are dropped.
DWORD ToFileAttributes(std::uint32_t attributeFlags) noexcept;

// Owns one file handle; INVALID_HANDLE_VALUE when empty. Null is never closed either, and close
// failures are ignored.
class FileHandle {
 public:
  FileHandle() noexcept = default;
  explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
  FileHandle(FileHandle&& other) noexcept : handle_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }

  HANDLE Get() const noexcept { return handle_; }
  bool IsOpen() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
  void Close() noexcept { Reset(INVALID_HANDLE_VALUE); }
  // Closes the held handle and takes `handle`.
  void Reset(HANDLE handle) noexcept;
  HANDLE Release() noexcept { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

  // CreateFileW; on success the new handle replaces (and closes) the held one,
  // on failure the held one is closed too and the holder is left empty.
  result_t Create(const char16_t* path, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                  DWORD creationDisposition, DWORD flagsAndAttributes) noexcept;
  // Create with framework open flags and creation mode, flags and attributes 0.
  result_t Open(const char16_t* path, std::uint32_t openFlags, std::uint32_t creationMode,
                SECURITY_ATTRIBUTES* security) noexcept;
  // As above with default security (no descriptor, not inheritable).
  result_t Open(const char16_t* path, std::uint32_t openFlags, std::uint32_t creationMode) noexcept;

  // The uvo::IIO operations of the same names.
  result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) noexcept;
  result_t Write(const void* buffer, std::uint32_t count, std::uint32_t* written) noexcept;
  result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) noexcept;
  result_t GetPosition(std::uint64_t* position) noexcept;
  result_t GetSize(std::uint64_t* size) noexcept;
  result_t SetSize(std::uint64_t size) noexcept;
  result_t Flush() noexcept;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace uvo::windows
