#include "utils/utils.h"

#include "exception.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/text/conversion.h>

#include <array>
#include <cstdint>
#include <locale>
#include <new>
#include <stdexcept>

namespace ostinel::utils {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kFill = '=';
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& value : table) value = kNotInAlphabet;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecodeTable = MakeDecodeTable();

constexpr std::uint32_t kCopyBlock = 32768;

}  // namespace

uvo::types::byte_vector_t DecodeBase64(const char* text, std::size_t length) {
  uvo::types::byte_vector_t bytes;
  if (length == 0) return bytes;
  std::size_t fill = 0;
  while (fill < length && text[length - 1 - fill] == kFill) ++fill;
  const std::size_t digits = length - fill;
  // A "=" stands only where the last group lacks characters: after two or three of its digits.
  const std::size_t lastGroup = digits % 4;
  const std::size_t room = lastGroup == 0 ? 0 : 4 - lastGroup;
  if (digits / 4 * 3 + lastGroup > uvo::types::byte_vector_t::max_size()) throw std::bad_alloc();
  bytes.reserve(static_cast<std::uint32_t>(digits / 4 * 3 + lastGroup));

  std::uint32_t bits = 0;
  unsigned pending = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(text[i])];
    if (value == kNotInAlphabet) {
      throw Exception(UVO_SOURCE_FILE, __LINE__, "attempt to decode a value not in base64 char set");
    }
    bits = (bits << 6) | value;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      bytes.push_back(static_cast<unsigned char>(bits >> pending));
      bits &= (1u << pending) - 1;
    }
  }
  if (fill > room) throw Exception(UVO_SOURCE_FILE, __LINE__, "Too many fill characters in base64 text");
  if (lastGroup == 1) throw Exception(UVO_SOURCE_FILE, __LINE__, "Incomplete base64 text");
  return bytes;
}

uvo::types::string_t EncodeBase64(const unsigned char* bytes, std::size_t count) {
  uvo::types::string_t text;
  if (count == 0) return text;
  const std::size_t length = (count + 2) / 3 * 4;
  if (count > (uvo::types::string_t::max_size() / 4) * 3) throw std::length_error("base64 text too long");
  text.reserve(static_cast<std::uint32_t>(length));
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text.push_back(kAlphabet[group >> 18]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.push_back(kAlphabet[(group >> 6) & 0x3F]);
    text.push_back(kAlphabet[group & 0x3F]);
  }
  if (i < count) {
    const bool two = i + 1 < count;
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (two ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    text.push_back(kAlphabet[group >> 18]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.push_back(two ? kAlphabet[(group >> 6) & 0x3F] : kFill);
    text.push_back(kFill);
  }
  return text;
}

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
