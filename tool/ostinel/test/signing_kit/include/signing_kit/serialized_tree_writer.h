#pragma once

// An encoder of serialized trees and their framing, for the signing kit and the tests; the
// library itself only reads them.

#include <cstdint>
#include <string>
#include <vector>

namespace signing_kit {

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
  TreeWriter& Buffer(const Bytes& buffer) {
    U16(static_cast<std::uint16_t>(buffer.size()));
    return Raw(buffer);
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
Framed FramePayload(const Bytes& tree, std::uint32_t blockLength, std::uint32_t version = 1,
                    std::uint16_t magic = 0xADAD);

// The "QNsw" wrapper in front of a payload.
Bytes WrapStream(const Bytes& payload, std::uint16_t kind = 0);

}  // namespace signing_kit
