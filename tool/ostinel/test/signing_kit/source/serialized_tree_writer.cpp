/*
 * Lays a tree out behind its stream header with CRC checkpoints in between, and puts the wrapper
 * in front of the result.
 */
#include <signing_kit/serialized_tree_writer.h>

#include "crc32.h"

namespace signing_kit {

Framed FramePayload(const Bytes& tree, std::uint32_t blockLength, std::uint32_t version, std::uint16_t magic) {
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
  // The header takes 10 bytes. With a block length of 20 the first checkpoint follows 10 tree
  // bytes. A length of 10 or less is already used up here, and the equality test in the loop would
  // miss it.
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

Bytes WrapStream(const Bytes& payload, std::uint16_t kind) {
  TreeWriter out;
  out.Raw({'Q', 'N', 's', 'w'}).U16(kind).Raw(payload);
  return out.bytes;
}

}  // namespace signing_kit
