// The plug-in's data resource (RCDATA, id 1): the framework's name and "metadata" with their
// terminators, six little-endian 32-bit words and a 16-byte value of ours. Read-only data in a
// section of its own; nothing in the module reads it.
#include "metadata.h"

namespace dellisk {

// clang-format off
__attribute__((section(".rcdata"), used)) constinit const unsigned char kMetadataResource[kMetadataResourceSize] = {
    'Q', 'u', 'i', 'n', 'd', 'l', 'e', 0,
    'm', 'e', 't', 'a', 'd', 'a', 't', 'a', 0,
    20, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  30, 0, 0, 0,  0xF4, 0xFF, 0xFF, 0xFF,  // -12
    0xA7, 0x8F, 0xDB, 0x50, 0x5B, 0x93, 0xAD, 0xF5, 0xCD, 0x36, 0x29, 0x67, 0x30, 0x38, 0x1D, 0xE2};
// clang-format on

}  // namespace dellisk
