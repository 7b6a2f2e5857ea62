#pragma once
// Conversions between the framework's strings and byte vectors and standard strings, so tests
// build inputs and compare results plainly.

#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quor_service::test {

inline std::string Text(const uvo::types::string_t& text) {
  return std::string(text.view());
}
inline std::u16string Text(const uvo::types::u16string_t& text) {
  return std::u16string(text.view());
}
inline std::string Text(const uvo::types::byte_vector_t& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
inline uvo::types::byte_vector_t Bytes(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  return uvo::types::byte_vector_t(bytes, bytes + text.size());
}
inline uvo::types::byte_vector_t Bytes(const std::vector<std::uint8_t>& bytes) {
  return uvo::types::byte_vector_t(bytes.data(), bytes.data() + bytes.size());
}

}  // namespace quor_service::test
