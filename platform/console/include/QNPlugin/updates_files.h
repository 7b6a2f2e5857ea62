#pragma once
// The console's update files, which the interface set hands out under "UPDATES_FILES_BRIDGE":
// the product's update storage read by relative path in chunks. Errors are the library's
// QNERR::Error, thrown by pointer.

#include <mostrel/qnstd.h>

#include <cstdint>

namespace QNPlugin {

inline constexpr const char16_t* kUpdatesFilesBridgeName = u"UPDATES_FILES_BRIDGE";

// Answers of ReadChunk.
inline constexpr std::int32_t kChunkMore = 0;
inline constexpr std::int32_t kChunkLast = 2;

// What QueryFile is given; the bridge may fill it, the caller does not read it back.
struct UpdateFileInfo {
  std::uint16_t version;
  std::uint16_t padding;
  std::uint32_t flags;
  std::uint64_t size;
};
static_assert(sizeof(UpdateFileInfo) == 16);

class IUpdatesFilesBridge : public QNSTD::QNBaseQI {
 public:
  // 3: up to `capacity` bytes of the file from `offset` into the buffer, their count in *delivered:
  // kChunkMore while more may follow, kChunkLast with the last bytes, anything else a failure.
  virtual std::int32_t ReadChunk(const char16_t* path, std::uint32_t offset, void* buffer, std::uint32_t capacity,
                                 std::uint32_t* delivered) = 0;
  // 4: 0 when the file is available.
  virtual std::int32_t QueryFile(const char16_t* path, UpdateFileInfo* info) = 0;

 protected:
  ~IUpdatesFilesBridge() = default;
};

}  // namespace QNPlugin
