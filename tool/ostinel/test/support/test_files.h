#pragma once
// Whole files and byte vectors for the tool's tests.

#include <component/uvo/types/vector.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace ostinel::test {

inline void Put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether `text` (a file's or a run's output) holds `part`.
inline bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

inline uvo::types::byte_vector_t MakeBytes(std::string_view text) {
  uvo::types::byte_vector_t out;
  for (char c : text) out.push_back(static_cast<unsigned char>(c));
  return out;
}

}  // namespace ostinel::test
