#pragma once
// Base64 of RFC 4648: the standard alphabet, "=" fill to whole groups of four, no line breaks.
// The one place in the framework that encodes and decodes it.

#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace uvo::text {

// Thrown for text the strict decoder refuses.
class Base64Error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Padded with "=" to a multiple of four characters. Throws std::length_error when the text would
// not fit a framework string and std::bad_alloc when memory runs out.
types::string_t EncodeBase64(const unsigned char* bytes, std::size_t count);
inline types::string_t EncodeBase64(const types::byte_vector_t& bytes) { return EncodeBase64(bytes.data(), bytes.size()); }
// The bytes of `bytes` as they are (UTF-8 text for an HTTP Basic authorization).
inline types::string_t EncodeBase64(std::string_view bytes) {
  return EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

enum class Base64Decoding {
  // Only the canonical form: whole groups of four, "=" only to fill the last group, the unused
  // bits of the last group zero. For texts from the network.
  Strict,
  // Also a missing or short fill, and set unused bits, which are dropped. For files that other
  // tools may have written.
  Lenient,
};

// The empty text is zero bytes. Both forms refuse a character outside the alphabet (white space
// and line breaks included, "=" anywhere but at the end), more "=" than the last group can take,
// and a last group of one character. Throws Base64Error, std::bad_alloc when memory runs out.
types::byte_vector_t DecodeBase64(std::string_view text, Base64Decoding form = Base64Decoding::Strict);
inline types::byte_vector_t DecodeBase64(const char* text, std::size_t length,
                                         Base64Decoding form = Base64Decoding::Strict) {
  return DecodeBase64(std::string_view(text, length), form);
}

}  // namespace uvo::text
