/*
 * Converts bytes to Base64 text and back. Encoding packs three bytes into 24 bits and cuts them
 * into four 6-bit digits; decoding shifts digits into a small bit buffer and takes a byte out
 * whenever eight bits are ready. The decoding table is computed from the encoder's alphabet at
 * compile time, so both directions agree on it. Malformed text throws Base64Error, and excessive
 * sizes throw standard exceptions.
 */
#include <component/uvo/text/base64.h>

#include <array>
#include <cstdint>
#include <new>

namespace uvo::text {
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

}  // namespace

types::string_t EncodeBase64(const unsigned char* bytes, std::size_t count) {
  types::string_t text;
  if (count == 0) return text;
  // Dividing first keeps the check itself from overflowing. With k = max_size / 4, at most 3k
  // bytes pass, and these need at most 4k characters.
  if (count > types::string_t::max_size() / 4 * 3) throw std::length_error("base64 text too long");
  text.reserve(static_cast<std::uint32_t>((count + 2) / 3 * 4));
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text.push_back(kAlphabet[group >> 18]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.push_back(kAlphabet[(group >> 6) & 0x3F]);
    text.push_back(kAlphabet[group & 0x3F]);
  }
  // One or two bytes remain, and the missing ones count as zero bits. The single byte 0x4D gives
  // digits 19 and 16, so "TQ==".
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

types::byte_vector_t DecodeBase64(std::string_view text, Base64Decoding form) {
  types::byte_vector_t bytes;
  if (text.empty()) return bytes;
  std::size_t fill = 0;
  while (fill < text.size() && text[text.size() - 1 - fill] == kFill) ++fill;
  const std::size_t digits = text.size() - fill;
  // A "=" stands only where the last group lacks characters: after two or three of its digits.
  const std::size_t lastGroup = digits % 4;
  const std::size_t room = lastGroup == 0 ? 0 : 4 - lastGroup;
  if (digits / 4 * 3 + lastGroup > types::byte_vector_t::max_size()) throw std::bad_alloc();
  bytes.reserve(static_cast<std::uint32_t>(digits / 4 * 3 + lastGroup));

  std::uint32_t bits = 0;
  unsigned pending = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(text[i])];
    if (value == kNotInAlphabet) throw Base64Error("attempt to decode a value not in base64 char set");
    bits = (bits << 6) | value;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      bytes.push_back(static_cast<unsigned char>(bits >> pending));
      // Keeps only the bits not yet delivered. After two digits 12 bits have come in, one byte has
      // gone out and 4 bits stay.
      bits &= (1u << pending) - 1;
    }
  }
  if (fill > room) throw Base64Error("Too many fill characters in base64 text");
  if (lastGroup == 1) throw Base64Error("Incomplete base64 text");
  // Without Strict, "TQ" and "TR==" both decode to 0x4D. Strict refuses the first for its missing
  // fill and the second for its leftover bits 0001.
  if (form == Base64Decoding::Strict) {
    if (fill != room) throw Base64Error("Missing fill characters in base64 text");
    // Set unused bits would let several texts stand for the same bytes.
    if (bits != 0) throw Base64Error("Non-canonical base64 text");
  }
  return bytes;
}

}  // namespace uvo::text
