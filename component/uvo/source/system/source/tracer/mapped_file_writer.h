#pragma once
// Appends bytes to a file through a mapped view that moves along the file in 1 MiB windows.
// While a view is mapped the file is at least as long as the window's end; Close cuts it back to
// the data end.

#include <component/uvo/rtl/result.h>
#include <component/uvo/system/file/file_handle.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace uvo::trace {

// Opens a trace file for reading and writing (OPEN_ALWAYS, sharing reading and deletion) without
// following a symbolic link at its name. A new file gets the mode of `sddl`, or owner-only access
// when `sddl` is null or empty.
result_t OpenTraceFile(const char16_t* path, const char* sddl, windows::FileHandle& file) noexcept;

struct ByteSpan {
  const void* data;
  std::size_t size;
};

class MappedFileWriter {
 public:
  static constexpr std::uint64_t kWindowSize = 0x100000;

  MappedFileWriter() noexcept = default;
  MappedFileWriter(MappedFileWriter&& other) noexcept;
  MappedFileWriter& operator=(MappedFileWriter&& other) noexcept;
  MappedFileWriter(const MappedFileWriter&) = delete;
  MappedFileWriter& operator=(const MappedFileWriter&) = delete;
  ~MappedFileWriter();

  // Takes a file opened for reading and writing and maps the window that holds its end.
  result_t Attach(windows::FileHandle file) noexcept;
  result_t Write(const void* data, std::size_t size) noexcept;
  result_t WriteRanges(std::span<const ByteSpan> ranges) noexcept;
  // FlushViewOfFile over the whole window; eInvalidState without a view.
  result_t Flush() noexcept;
  // Cuts the file to the data end and closes every handle.
  void Close() noexcept;

  // A view is mapped: writes can go on. False before Attach, after Close and after a failed move.
  bool IsOpen() const noexcept;
  std::uint64_t DataEnd() const noexcept;
  HANDLE File() const noexcept;

 private:
  result_t MapWindow(std::uint64_t offset) noexcept;
  // Unmaps the view and closes the mapping; the data end stays known.
  void DropWindow() noexcept;
  void Copy(const std::uint8_t* data, std::size_t size) noexcept;

  windows::FileHandle file_;
  HANDLE mapping_ = nullptr;
  std::uint8_t* view_ = nullptr;
  std::uint64_t viewOffset_ = 0;
  std::uint8_t* cursor_ = nullptr;
  std::uint8_t* end_ = nullptr;
  // The data end while no view is mapped.
  std::uint64_t dataEnd_ = 0;
};

}  // namespace uvo::trace
