/*
 * Declares the metadata resource's section name, its 57-byte size and the array itself.
 */
#pragma once

#include <cstddef>

namespace dellisk {

inline constexpr char kMetadataSection[] = ".rcdata";
inline constexpr std::size_t kMetadataResourceSize = 8 + 9 + 6 * 4 + 16;

extern const unsigned char kMetadataResource[kMetadataResourceSize];

}  // namespace dellisk
