/*
 * Masks bytes in place and writes them to a trace file, keeping the mask position in step with the
 * bytes that really reached the file. The header and footer are built as strings and pass through
 * the same MaskedWrite, so one FileMask has to serve all writes to a file, in file order.
 */
#include "tracer/masked_file_write.h"

#include "tracer/trace_file_header.h"

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <new>

namespace uvo::trace {

void FileMask::Assign(const std::uint8_t* begin, const std::uint8_t* end) {
  // The copy is made before the swap, so an allocation failure leaves the old mask and position as
  // they were.
  types::byte_vector_t bytes;
  if (begin != nullptr && end > begin) bytes.AssignRange(begin, end);
  bytes_.swap(bytes);
  position_ = 0;
}

void FileMask::Clear() noexcept {
  types::byte_vector_t none;
  bytes_.swap(none);
  position_ = 0;
}

void FileMask::Apply(std::uint8_t* data, std::size_t size) noexcept {
  const std::size_t period = bytes_.size();
  if (period == 0) return;
  const std::uint8_t* mask = bytes_.data();
  std::size_t position = position_;
  for (std::size_t i = 0; i < size; ++i) {
    data[i] ^= mask[position];
    if (++position == period) position = 0;
  }
  position_ = position;
}

void FileMask::Rewind(std::size_t count) noexcept {
  const std::size_t period = bytes_.size();
  if (period == 0) return;
  // Adding the period before subtracting keeps the unsigned value from wrapping: with period 5,
  // position 2 and count 4, the result is (2 + 5 - 4) % 5 = 3.
  const std::size_t back = count % period;
  position_ = (position_ + period - back) % period;
}

result_t MaskedWrite(windows::FileHandle& file, FileMask& mask, std::uint8_t* data, std::size_t size) noexcept {
  mask.Apply(data, size);
  std::size_t done = 0;
  while (done < size) {
    // WriteFile takes a 32-bit count.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(size - done, 0x40000000u));
    std::uint32_t written = 0;
    result_t result = file.Write(data + done, count, &written);
    done += std::min<std::size_t>(written, count);
    if (UVO_SUCCEEDED(result) && written < count) result = eInvalidSize;
    if (UVO_FAILED(result)) {
      // Apply has already advanced over the whole buffer, so the unwritten tail is taken back.
      // Those tail bytes stay masked in `data`.
      mask.Rewind(size - done);
      return result;
    }
  }
  return sOk;
}

result_t WriteTraceFileHeader(windows::FileHandle& file, FileMask& mask, const char* text,
                              std::size_t length) noexcept {
  return GuardedOr(eOutOfMemory, [&] {
    types::string_t header = BuildTraceFileHeader(text, text != nullptr ? length : 0);
    return MaskedWrite(file, mask, reinterpret_cast<std::uint8_t*>(header.data()), header.size());
  });
}

result_t WriteTraceFileFooter(windows::FileHandle& file, FileMask& mask) noexcept {
  return GuardedOr(eOutOfMemory, [&] {
    types::string_t footer = BuildTraceFileFooter();
    return MaskedWrite(file, mask, reinterpret_cast<std::uint8_t*>(footer.data()), footer.size());
  });
}

}  // namespace uvo::trace
