#pragma once

// The buffered reader of serialized parameter trees: it pulls bytes through a refill function,
// checks the CRC-32 checkpoints as it goes, and decodes nodes into parameter lists.

#include <signature_library/stream.h>

#include <cstdint>

namespace truv::serial {

inline constexpr std::uint32_t kBufferSize = 16384;
inline constexpr std::uint32_t kInitialBlockLength = 1020;
inline constexpr std::uint16_t kPayloadMagic = 0xADAD;
inline constexpr std::uint32_t kPayloadVersion = 1;
inline constexpr std::uint32_t kPayloadHeaderSize = 10;
inline constexpr std::uint32_t kEndOfParameters = 0x09000001u;
// Nodes nest at most this deep: a deeper tree is refused instead of exhausting the stack.
inline constexpr std::uint32_t kMaxDepth = 64;

struct Reader {
  std::uint8_t* buffer;
  std::uint32_t capacity;
  std::uint32_t filled;
  std::uint32_t position;
  std::uint32_t offset;
  std::uint32_t crc;
  std::uint32_t sinceCheckpoint;
  std::uint32_t blockLength;  // 0 turns checkpoints off
  std::uint32_t refilled;
  TRUV_STREAM_READ refill;
  void* refillContext;
};

// Sets the state a first read expects: it refills at once, with block length 1020.
void StartReader(Reader* reader, std::uint8_t* buffer, std::uint32_t capacity, TRUV_STREAM_READ refill,
                 void* context) noexcept;

std::uint32_t ReadStreamBytes(Reader* reader, void* destination, std::uint32_t count) noexcept;
std::uint32_t ReadStreamU32(Reader* reader, std::uint32_t* destination) noexcept;
std::uint32_t ReadStreamU16(Reader* reader, std::uint16_t* destination) noexcept;
// Marker, version and block length; afterwards the running CRC restarts but the header's bytes
// still count towards the first block. 1, or 0 on a read failure, a wrong marker or version.
std::uint32_t ReadPayloadHeader(Reader* reader) noexcept;
// Bytes consumed by the node and all it carries, or 0. On failure the nodes read so far stay under
// `parent`, or in `*out` for a root.
std::uint32_t ReadParListFromStream(Reader* reader, TRUV_PARLIST* parent, TRUV_PARLIST** out) noexcept;
// The total position, or 0 when the final checkpoint is wrong.
std::uint32_t FinishStreamRead(Reader* reader) noexcept;

}  // namespace truv::serial
