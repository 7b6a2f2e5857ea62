#pragma once

// A test-side encoder of serialized trees and their framing; the system itself only reads them.

#include <cstdint>
#include <string>
#include <vector>

#include "crc32.h"

namespace truv_test {

using Bytes = std::vector<std::uint8_t>;

// Node and value bytes, without checkpoints.
class TreeWriter {
 public:
  TreeWriter& U8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  TreeWriter& U16(std::uint16_t v) {
    return U8(static_cast<std::uint8_t>(v)).U8(static_cast<std::uint8_t>(v >> 8));
  }
  TreeWriter& U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16));
  }
  TreeWriter& Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // Flags and type identifier.
  TreeWriter& Node(std::uint8_t flags, std::uint32_t type) { return U8(flags).U32(type); }
  // A length-prefixed text or buffer.
  TreeWriter& Text(const std::string& text) {
    U16(static_cast<std::uint16_t>(text.size()));
    return Raw(Bytes(text.begin(), text.end()));
  }
  TreeWriter& End() { return U32(0x09000001u); }
  TreeWriter& EndGroup() { return U8(0xFF); }

  Bytes bytes;
};

struct Framed {
  Bytes bytes;
  std::vector<std::size_t> checkpoints;  // offsets of the checkpoints in `bytes`
};

// Marker, version and block length, then the tree with a checkpoint after every block length bytes
// (the header counts towards the first block) and a final one when due.
inline Framed FramePayload(const Bytes& tree, std::uint32_t blockLength, std::uint32_t version = 1,
                           std::uint16_t magic = 0xADAD) {
  TreeWriter header;
  header.U16(magic).U32(version).U32(blockLength);
  Framed out{header.bytes, {}};
  std::uint32_t since = static_cast<std::uint32_t>(out.bytes.size());
  std::uint32_t crc = truv::stream::kCrc32Start;
  auto checkpoint = [&] {
    out.checkpoints.push_back(out.bytes.size());
    for (int i = 0; i < 4; ++i) out.bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    crc = truv::stream::kCrc32Start;
    since = 0;
  };
  if (blockLength != 0 && since >= blockLength) checkpoint();
  for (std::uint8_t b : tree) {
    out.bytes.push_back(b);
    if (blockLength == 0) continue;
    crc = truv::stream::Crc32Update(1, &b, crc);
    if (++since == blockLength) checkpoint();
  }
  if (blockLength != 0 && since != 0 && crc != truv::stream::kCrc32Start) checkpoint();
  return out;
}

// The "QNsw" wrapper in front of a payload.
inline Bytes WrapStream(const Bytes& payload, std::uint16_t kind = 0) {
  Bytes out = {'Q', 'N', 's', 'w', static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(kind >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace truv_test
