#pragma once
// Writing to a trace file through an optional repeating XOR mask, and the trace-file header and
// footer written that way.

#include <component/uvo/rtl/result.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/types/vector.h>

#include <cstddef>
#include <cstdint>

namespace uvo::trace {

// The mask of one open file and the position in it, which carries over from one write to the next.
class FileMask {
 public:
  FileMask() noexcept = default;
  FileMask(const FileMask&) = delete;
  FileMask& operator=(const FileMask&) = delete;

  // Copies the bytes and starts at the first of them. Throws std::bad_alloc.
  void Assign(const std::uint8_t* begin, const std::uint8_t* end);
  void Clear() noexcept;
  bool Empty() const noexcept { return bytes_.empty(); }
  std::size_t Position() const noexcept { return position_; }

  // XORs the bytes in place and advances the position.
  void Apply(std::uint8_t* data, std::size_t size) noexcept;
  // Takes back the mask bytes of `count` bytes that were masked but never reached the file.
  void Rewind(std::size_t count) noexcept;

 private:
  types::byte_vector_t bytes_;
  std::size_t position_ = 0;
};

// Masks `data` in place and writes it at the file's position; a short write gives eInvalidSize.
// Bytes that did not reach the file give their mask bytes back, so what follows them in the file
// still unmasks with the same mask.
result_t MaskedWrite(windows::FileHandle& file, FileMask& mask, std::uint8_t* data, std::size_t size) noexcept;

// The header block (with `text`, length 0 for none) or the footer line, built now and written
// through the mask; eOutOfMemory when the text cannot be built.
result_t WriteTraceFileHeader(windows::FileHandle& file, FileMask& mask, const char* text, std::size_t length) noexcept;
result_t WriteTraceFileFooter(windows::FileHandle& file, FileMask& mask) noexcept;

}  // namespace uvo::trace
