/*
 * Holds plain value records for disk geometry, a partition's sector bounds and a logical drive,
 * each with its own 32-bit id and zero or false defaults, then declares each one to the
 * serialization layer.
 */
#pragma once
// Disk and drive information records.

#include <component/uvo/serialization/descriptor.h>

#include <cstdint>

namespace uvo {

struct PhysicalDiskGeometry {
  static constexpr std::uint32_t SerializationId = 0xA263242D;
  std::int64_t Cylinders = 0;
  std::uint32_t TracksPerCylinder = 0;
  std::uint32_t SectorsPerTrack = 0;
  std::uint32_t BytesPerSector = 0;
};

struct DiskPartitionLocation {
  static constexpr std::uint32_t SerializationId = 0xB2A50D78;
  std::int64_t FirstSector = 0;
  std::int64_t LastSector = 0;
};

struct LogicalDriveInfo {
  static constexpr std::uint32_t SerializationId = 0xE29CD1EB;
  std::uint32_t DeviceType = 0;
  std::uint32_t SerialNumber = 0;
  std::uint32_t FileSystemType = 0;
  std::uint32_t Clusters = 0;
  // Widen to 64 bits before multiplying by Clusters: 1048576 clusters of 4096 bytes make 2^32,
  // which wraps to 0 in 32 bits.
  std::uint32_t BytesPerCluster = 0;
  bool Bootable = false;
  bool Removable = false;
};

UVO_SER_DECLARE_DESCRIBED(PhysicalDiskGeometry);
UVO_SER_DECLARE_DESCRIBED(DiskPartitionLocation);
UVO_SER_DECLARE_DESCRIBED(LogicalDriveInfo);

}  // namespace uvo
