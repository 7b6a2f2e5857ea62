#pragma once
// The disk objects a process can hand to another: the disk system, its logical drives and
// physical disks, their partitions, and the enumerators over each.
//
// Objects come back as IObject* of the named interface (static_cast to it); an enumerator's
// Next and Peek answer its own code (not 0) once there is nothing left, with a null object.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/disk_info.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {

// One partition of a physical disk (or one inside an extended partition).
struct IDiskPartition : IObject {
  static constexpr iid_t Iid = 0xC37CF79A;
  virtual result_t GetNumber(std::uint32_t* number) = 0;
  // An ILogicalDrive; null when no drive lives on the partition.
  virtual result_t GetLogicalDrive(IObject** drive) = 0;
  virtual result_t GetLocation(DiskPartitionLocation* location) = 0;
  // An IDiskPartitionEnumerator over the partitions inside this one.
  virtual result_t EnumPartitions(IObject** partitions) = 0;

 protected:
  ~IDiskPartition() = default;
};

// Hands out IDiskPartition objects.
struct IDiskPartitionEnumerator : IObject {
  static constexpr iid_t Iid = 0x9215F5EC;
  // Back before the first.
  virtual result_t Reset() = 0;
  // The next one, and moves past it.
  virtual result_t Next(IObject** partition) = 0;
  // The one Next would give, without moving.
  virtual result_t Peek(IObject** partition) = 0;

 protected:
  ~IDiskPartitionEnumerator() = default;
};

// The entry point: the machine's logical drives and physical disks.
struct IDiskSystem : IObject {
  static constexpr iid_t Iid = 0xBA90AFAD;
  // An ILogicalDriveEnumerator.
  virtual result_t EnumLogicalDrives(IObject** drives) = 0;
  // An IPhysicalDiskEnumerator.
  virtual result_t EnumPhysicalDisks(IObject** disks) = 0;
  // The ILogicalDrive of one of its paths ("C:\").
  virtual result_t GetLogicalDrive(const types::u16string_t& name, IObject** drive) = 0;
  // The IPhysicalDisk of its device name.
  virtual result_t GetPhysicalDisk(const types::u16string_t& name, IObject** disk) = 0;

 protected:
  ~IDiskSystem() = default;
};

// A mounted volume.
struct ILogicalDrive : IObject {
  static constexpr iid_t Iid = 0xBCCF76D2;
  // Every path the volume is mounted at.
  virtual result_t GetPaths(types::vector_t<types::u16string_t>* paths) = 0;
  virtual result_t GetInfo(LogicalDriveInfo* info) = 0;
  // The IPhysicalDisk the volume lies on.
  virtual result_t GetPhysicalDisk(IObject** disk) = 0;

 protected:
  ~ILogicalDrive() = default;
};

// Hands out ILogicalDrive objects.
struct ILogicalDriveEnumerator : IObject {
  static constexpr iid_t Iid = 0xF3C0101D;
  virtual result_t Reset() = 0;
  virtual result_t Next(IObject** drive) = 0;
  virtual result_t Peek(IObject** drive) = 0;

 protected:
  ~ILogicalDriveEnumerator() = default;
};

struct IPhysicalDisk : IObject {
  static constexpr iid_t Iid = 0x9890BE5D;
  virtual result_t GetNumber(std::uint32_t* number) = 0;
  // The device name that IDiskSystem::GetPhysicalDisk takes.
  virtual result_t GetName(types::u16string_t* name) = 0;
  virtual result_t GetGeometry(PhysicalDiskGeometry* geometry) = 0;
  virtual result_t IsRemovable(bool* removable) = 0;
  // An IDiskPartitionEnumerator over its partitions.
  virtual result_t EnumPartitions(IObject** partitions) = 0;

 protected:
  ~IPhysicalDisk() = default;
};

// Hands out IPhysicalDisk objects.
struct IPhysicalDiskEnumerator : IObject {
  static constexpr iid_t Iid = 0xAC667D1A;
  virtual result_t Reset() = 0;
  virtual result_t Next(IObject** disk) = 0;
  virtual result_t Peek(IObject** disk) = 0;

 protected:
  ~IPhysicalDiskEnumerator() = default;
};

}  // namespace uvo
