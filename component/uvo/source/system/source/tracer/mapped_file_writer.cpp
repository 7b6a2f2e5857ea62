/*
 * Appends bytes to a file by copying them into a mapped window of it, and opens trace files for
 * such use. Attach takes over an open handle and maps the window around the file's end; Write
 * copies at cursor_ and maps the next window when the current one is full. Mapping stretches the
 * file to the window's end, so the real length is viewOffset_ plus the cursor's distance into the
 * view, or dataEnd_ while nothing is mapped. Close cuts the surplus off, and the destructor and
 * move assignment both go through it.
 */
#include "tracer/mapped_file_writer.h"

#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/windows.h>

#include <cstring>
#include <utility>

namespace uvo::trace {
namespace {

// A protected DACL, so nothing is inherited from the directory, with one entry that grants full
// file access to the owner.
constexpr char kOwnerOnly[] = "D:P(A;;FA;;;OW)";

}  // namespace

result_t OpenTraceFile(const char16_t* path, const char* sddl, windows::FileHandle& file) noexcept {
  const char* text = sddl != nullptr && *sddl != '\0' ? sddl : kOwnerOnly;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor, nullptr)) {
    return ResultFromLastWin32Error();
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  // The descriptor counts only when this call creates the file; an existing file keeps its own
  // access rules.
  const result_t opened = file.Create(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      &security, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
  LocalFree(descriptor);
  return opened;
}

// The source gives up its raw view and mapping handle, so its destructor cannot unmap what this
// object now uses.
MappedFileWriter::MappedFileWriter(MappedFileWriter&& other) noexcept
    : file_(std::move(other.file_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      view_(std::exchange(other.view_, nullptr)),
      viewOffset_(std::exchange(other.viewOffset_, 0)),
      cursor_(std::exchange(other.cursor_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      dataEnd_(std::exchange(other.dataEnd_, 0)) {}

MappedFileWriter& MappedFileWriter::operator=(MappedFileWriter&& other) noexcept {
  if (this != &other) {
    // The file held so far must be cut to its data end and unmapped before its members are
    // overwritten.
    Close();
    file_ = std::move(other.file_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    view_ = std::exchange(other.view_, nullptr);
    viewOffset_ = std::exchange(other.viewOffset_, 0);
    cursor_ = std::exchange(other.cursor_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    dataEnd_ = std::exchange(other.dataEnd_, 0);
  }
  return *this;
}

MappedFileWriter::~MappedFileWriter() {
  Close();
}

result_t MappedFileWriter::Attach(windows::FileHandle file) noexcept {
  Close();
  file_ = std::move(file);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file_.Get(), &size)) return ResultFromLastWin32Error();
  const auto end = static_cast<std::uint64_t>(size.QuadPart);
  // Stored before mapping: if mapping fails on a file that had data, Close can still set this
  // length again.
  dataEnd_ = end;
  // Rounds down to a window boundary: an end of 0x180010 gives offset 0x100000 and a cursor
  // 0x80010 bytes into the view. An end of exactly 0x100000 starts a fresh window with the cursor
  // at its first byte.
  const std::uint64_t offset = end - end % kWindowSize;
  const result_t mapped = MapWindow(offset);
  if (UVO_FAILED(mapped)) return mapped;
  cursor_ = view_ + (end - offset);
  return sOk;
}

result_t MappedFileWriter::MapWindow(std::uint64_t offset) noexcept {
  const std::uint64_t maximum = offset + kWindowSize;
  // A mapping larger than the file extends the file to that size, which is what makes room for
  // appending.
  const HANDLE mapping = CreateFileMappingW(file_.Get(), nullptr, PAGE_READWRITE, static_cast<DWORD>(maximum >> 32),
                                            static_cast<DWORD>(maximum), nullptr);
  if (mapping == nullptr) return ResultFromLastWin32Error();
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset),
                             static_cast<SIZE_T>(kWindowSize));
  if (view == nullptr) {
    // Read before CloseHandle, which may change the last error.
    const result_t failure = ResultFromLastWin32Error();
    CloseHandle(mapping);
    return failure;
  }
  DropWindow();
  mapping_ = mapping;
  view_ = static_cast<std::uint8_t*>(view);
  viewOffset_ = offset;
  cursor_ = view_;
  end_ = view_ + kWindowSize;
  return sOk;
}

void MappedFileWriter::DropWindow() noexcept {
  if (view_ != nullptr) {
    // The cursor is the only record of how far the data reaches, so it is turned into a file
    // offset before it is cleared. Without a view the earlier dataEnd_ stands.
    dataEnd_ = viewOffset_ + static_cast<std::uint64_t>(cursor_ - view_);
    UnmapViewOfFile(view_);
  }
  if (mapping_ != nullptr) CloseHandle(mapping_);
  mapping_ = nullptr;
  view_ = nullptr;
  cursor_ = nullptr;
  end_ = nullptr;
}

// The layer's mapping reserves the window's blocks before it is mapped, so a full disk is a
// mapping error and a copy into the view cannot fault on it. No signal handler guards the copy:
// what else could fault here (the file cut short by another process, a failing device) would
// leave the process no sound way on.
void MappedFileWriter::Copy(const std::uint8_t* data, std::size_t size) noexcept {
  if (size != 0) std::memcpy(cursor_, data, size);
  cursor_ += size;
}

result_t MappedFileWriter::Write(const void* data, std::size_t size) noexcept {
  if (view_ == nullptr) return eNotReady;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // A write that fills the window exactly does not map another one; the next non-empty write does.
  // With 4 bytes of room, 10 bytes go as 4 here and 6 after the move. If the move fails, the bytes
  // already copied stay part of the file.
  while (size > static_cast<std::size_t>(end_ - cursor_)) {
    const auto room = static_cast<std::size_t>(end_ - cursor_);
    Copy(bytes, room);
    bytes += room;
    size -= room;
    const std::uint64_t next = viewOffset_ + kWindowSize;
    // A writer that cannot move on stays without a view; its data end is the full window.
    DropWindow();
    const result_t mapped = MapWindow(next);
    if (UVO_FAILED(mapped)) return mapped;
  }
  Copy(bytes, size);
  return sOk;
}

result_t MappedFileWriter::WriteRanges(std::span<const ByteSpan> ranges) noexcept {
  for (const ByteSpan& range : ranges) {
    const result_t written = Write(range.data, range.size);
    if (UVO_FAILED(written)) return written;
  }
  return sOk;
}

result_t MappedFileWriter::Flush() noexcept {
  if (view_ == nullptr) return eInvalidState;
  return FlushViewOfFile(view_, static_cast<SIZE_T>(kWindowSize)) ? sOk : ResultFromLastWin32Error();
}

void MappedFileWriter::Close() noexcept {
  if (!file_.IsOpen()) return;
  const bool hadWindow = mapping_ != nullptr || view_ != nullptr;
  // The view and mapping go first, because Windows refuses to shorten a file below a section that
  // is still mapped.
  DropWindow();
  // Cut back what the last window added; a writer whose window never came keeps the file as found.
  if (hadWindow || dataEnd_ != 0) static_cast<void>(file_.SetSize(dataEnd_));
  file_.Close();
  viewOffset_ = 0;
  dataEnd_ = 0;
}

bool MappedFileWriter::IsOpen() const noexcept {
  return view_ != nullptr;
}

std::uint64_t MappedFileWriter::DataEnd() const noexcept {
  return view_ != nullptr ? viewOffset_ + static_cast<std::uint64_t>(cursor_ - view_) : dataEnd_;
}

HANDLE MappedFileWriter::File() const noexcept {
  return file_.Get();
}

}  // namespace uvo::trace
