#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/text/conversion.h>

#include <array>
#include <cstdint>
#include <locale>

namespace ostinel::utils {
namespace {

constexpr std::uint32_t kCopyBlock = 32768;

}  // namespace

std::string Capitalize(const std::string& text) {
  std::string result(text);
  if (!result.empty()) result[0] = std::use_facet<std::ctype<char>>(std::locale()).toupper(result[0]);
  return result;
}

std::string ToNarrow(std::u16string_view text) {
  const uvo::types::string_t narrow = uvo::text::WideToMultiByte(text);
  return std::string(narrow.data(), narrow.size());
}

uvo::iface_ptr_t<uvo::IIO> MakeMemoryReader(const uvo::types::byte_vector_t& bytes) {
  uvo::iface_ptr_t<uvo::IIO> reader;
  UVO_CHECK_RESULT_AT(uvo::memory_io::CreateReadOnlyMemoryIO(bytes, reader), UVO_SOURCE_FILE, 94);
  return reader;
}

uvo::types::byte_vector_t ReadAll(uvo::IIO& source) {
  uvo::types::byte_vector_t bytes;
  uvo::iface_ptr_t<uvo::IIO> writer;
  UVO_CHECK_RESULT_AT(uvo::memory_io::CreateMemoryIO(bytes, writer), UVO_SOURCE_FILE, 102);
  UVO_CHECK_RESULT_AT(CopyStream(source, *writer), UVO_SOURCE_FILE, 103);
  writer.reset();
  return bytes;
}

uvo::result_t CopyStream(uvo::IIO& source, uvo::IIO& destination) {
  uvo::result_t result = source.Seek(uvo::kIoSeekBegin, 0, nullptr);
  if (UVO_FAILED(result)) return result;
  result = destination.Seek(uvo::kIoSeekBegin, 0, nullptr);
  if (UVO_FAILED(result)) return result;
  std::uint64_t size = 0;
  result = source.GetSize(&size);
  if (UVO_FAILED(result)) return result;
  result = destination.SetSize(size);
  if (UVO_FAILED(result)) return result;

  std::array<unsigned char, kCopyBlock> block;
  for (;;) {
    std::uint32_t read = 0;
    result = source.Read(block.data(), kCopyBlock, &read);
    if (UVO_FAILED(result)) return result;
    if (read == 0) return uvo::sOk;
    std::uint32_t written = 0;
    result = destination.Write(block.data(), read, &written);
    if (UVO_FAILED(result)) return result;
    if (written < read) return uvo::eUnspecified;
  }
}

}  // namespace ostinel::utils
