/*
 * Turns calls on disk objects into numbered remote calls and back. A proxy method names a
 * signature and a method index in Call; the stub of the same interface switches on that index and
 * runs the target's method through InvokeMethod with the same signature. GetLocation, for
 * instance, goes out as index 2 with Signature29 and is picked up by case 2 of DiskPartitionStub.
 * Index and signature must therefore change on both sides together. Indexes are counted per
 * interface, while signatures are shared between methods of the same shape. The enumerator proxies
 * are served by the EnumeratorStub template.
 */
#include "system_ps_disk.h"

namespace uvo::remoting::detail {

using namespace signatures;

// ---------------------------------------------------------------------------------------------
// Partitions.

result_t DiskPartitionProxy::GetNumber(std::uint32_t* number) {
  return Call<Signature27>(0, number);
}

// Several signatures here take a lone IObject**, such as 16, 26, 28 and 30. Swapping one for
// another still compiles, so the match with the stub has to be checked by eye.
result_t DiskPartitionProxy::GetLogicalDrive(IObject** drive) {
  return Call<Signature28>(1, drive);
}

result_t DiskPartitionProxy::GetLocation(DiskPartitionLocation* location) {
  return Call<Signature29>(2, location);
}

// A partition can itself list partitions, with the same signature that PhysicalDiskProxy uses for
// its own list.
result_t DiskPartitionProxy::EnumPartitions(IObject** partitions) {
  return Call<Signature30>(3, partitions);
}

result_t DiskPartitionStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                                     IConnection* connection) noexcept {
  // Only the bits under kMethodIndexMask choose the case; the full methodId stays in the
  // descriptor that is passed on.
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      // The unary plus turns the lambda into a plain function pointer, which works only while the
      // lambda captures nothing. Everything it needs must come in as target and arguments.
      return InvokeMethod<Signature27>(
          descriptor, 0, +[](IDiskPartition* target, std::uint32_t* number) { return target->GetNumber(number); },
          request, reply, connection);
    case 1:
      return InvokeMethod<Signature28>(
          descriptor, 0, +[](IDiskPartition* target, IObject** drive) { return target->GetLogicalDrive(drive); },
          request, reply, connection);
    case 2:
      return InvokeMethod<Signature29>(
          descriptor, 0,
          +[](IDiskPartition* target, DiskPartitionLocation* location) { return target->GetLocation(location); },
          request, reply, connection);
    case 3:
      return InvokeMethod<Signature30>(
          descriptor, 0,
          +[](IDiskPartition* target, IObject** partitions) { return target->EnumPartitions(partitions); }, request,
          reply, connection);
    // An index past the last case, here 4 or more, is answered by MethodNotFound, so a caller with
    // a longer method list gets a reply and not a wrong method.
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

// Reset, Next and Peek are indexes 0, 1 and 2 in all three disk enumerators, because one stub
// template serves them all.
result_t DiskPartitionEnumeratorProxy::Reset() {
  return Call<Signature9>(0);
}

result_t DiskPartitionEnumeratorProxy::Next(IObject** partition) {
  return Call<Signature16>(1, partition);
}

// Differs from Next only in the index. Whether the position moves is decided by the remote
// enumerator; the proxy keeps no position.
result_t DiskPartitionEnumeratorProxy::Peek(IObject** partition) {
  return Call<Signature16>(2, partition);
}

// ---------------------------------------------------------------------------------------------
// The disk system.

result_t DiskSystemProxy::EnumLogicalDrives(IObject** drives) {
  return Call<Signature20>(0, drives);
}

result_t DiskSystemProxy::EnumPhysicalDisks(IObject** disks) {
  return Call<Signature21>(1, disks);
}

// The name goes in and the object comes out, so the argument order in Call must follow
// Signature22: name first, then the out pointer.
result_t DiskSystemProxy::GetLogicalDrive(const types::u16string_t& name, IObject** drive) {
  return Call<Signature22>(2, name, drive);
}

result_t DiskSystemProxy::GetPhysicalDisk(const types::u16string_t& name, IObject** disk) {
  return Call<Signature23>(3, name, disk);
}

result_t DiskSystemStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                                  IConnection* connection) noexcept {
  // The two lookups by name, cases 2 and 3, have the same C++ argument types, so a swapped target
  // method would compile and return the wrong kind of object.
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature20>(
          descriptor, 0, +[](IDiskSystem* target, IObject** drives) { return target->EnumLogicalDrives(drives); },
          request, reply, connection);
    case 1:
      return InvokeMethod<Signature21>(
          descriptor, 0, +[](IDiskSystem* target, IObject** disks) { return target->EnumPhysicalDisks(disks); },
          request, reply, connection);
    case 2:
      return InvokeMethod<Signature22>(
          descriptor, 0,
          +[](IDiskSystem* target, const types::u16string_t& name, IObject** drive) {
            return target->GetLogicalDrive(name, drive);
          },
          request, reply, connection);
    case 3:
      return InvokeMethod<Signature23>(
          descriptor, 0,
          +[](IDiskSystem* target, const types::u16string_t& name, IObject** disk) {
            return target->GetPhysicalDisk(name, disk);
          },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

// ---------------------------------------------------------------------------------------------
// Logical drives.

result_t LogicalDriveProxy::GetPaths(types::vector_t<types::u16string_t>* paths) {
  // Returns a list because one drive can have more than one path.
  return Call<Signature24>(0, paths);
}

result_t LogicalDriveProxy::GetInfo(LogicalDriveInfo* info) {
  return Call<Signature25>(1, info);
}

// Uses Signature26, the one the physical disk enumerator uses for its items, since both hand out a
// physical disk.
result_t LogicalDriveProxy::GetPhysicalDisk(IObject** disk) {
  return Call<Signature26>(2, disk);
}

result_t LogicalDriveStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                                    IConnection* connection) noexcept {
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature24>(
          descriptor, 0,
          +[](ILogicalDrive* target, types::vector_t<types::u16string_t>* paths) { return target->GetPaths(paths); },
          request, reply, connection);
    case 1:
      return InvokeMethod<Signature25>(
          descriptor, 0, +[](ILogicalDrive* target, LogicalDriveInfo* info) { return target->GetInfo(info); }, request,
          reply, connection);
    case 2:
      return InvokeMethod<Signature26>(
          descriptor, 0, +[](ILogicalDrive* target, IObject** disk) { return target->GetPhysicalDisk(disk); }, request,
          reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

result_t LogicalDriveEnumeratorProxy::Reset() {
  return Call<Signature9>(0);
}

// Signature28 is also what DiskPartitionProxy::GetLogicalDrive uses, and it must equal the item
// signature given to LogicalDriveEnumeratorStub.
result_t LogicalDriveEnumeratorProxy::Next(IObject** drive) {
  return Call<Signature28>(1, drive);
}

result_t LogicalDriveEnumeratorProxy::Peek(IObject** drive) {
  return Call<Signature28>(2, drive);
}

// ---------------------------------------------------------------------------------------------
// Physical disks.

result_t PhysicalDiskProxy::GetNumber(std::uint32_t* number) {
  return Call<Signature27>(0, number);
}

result_t PhysicalDiskProxy::GetName(types::u16string_t* name) {
  return Call<Signature17>(1, name);
}

result_t PhysicalDiskProxy::GetGeometry(PhysicalDiskGeometry* geometry) {
  return Call<Signature18>(2, geometry);
}

result_t PhysicalDiskProxy::IsRemovable(bool* removable) {
  return Call<Signature19>(3, removable);
}

// The same method has index 3 on a partition but 4 here: the signature is shared, the index is
// not.
result_t PhysicalDiskProxy::EnumPartitions(IObject** partitions) {
  return Call<Signature30>(4, partitions);
}

result_t PhysicalDiskStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                                    IConnection* connection) noexcept {
  // Five methods, so valid indexes run from 0 to 4. A new method needs the next free index, a case
  // here and a matching Call in the proxy.
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature27>(
          descriptor, 0, +[](IPhysicalDisk* target, std::uint32_t* number) { return target->GetNumber(number); },
          request, reply, connection);
    case 1:
      return InvokeMethod<Signature17>(
          descriptor, 0, +[](IPhysicalDisk* target, types::u16string_t* name) { return target->GetName(name); },
          request, reply, connection);
    case 2:
      return InvokeMethod<Signature18>(
          descriptor, 0,
          +[](IPhysicalDisk* target, PhysicalDiskGeometry* geometry) { return target->GetGeometry(geometry); }, request,
          reply, connection);
    case 3:
      return InvokeMethod<Signature19>(
          descriptor, 0, +[](IPhysicalDisk* target, bool* removable) { return target->IsRemovable(removable); },
          request, reply, connection);
    case 4:
      return InvokeMethod<Signature30>(
          descriptor, 0,
          +[](IPhysicalDisk* target, IObject** partitions) { return target->EnumPartitions(partitions); }, request,
          reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

result_t PhysicalDiskEnumeratorProxy::Reset() {
  return Call<Signature9>(0);
}

// Signature26 here must stay equal to the second template argument of PhysicalDiskEnumeratorStub.
result_t PhysicalDiskEnumeratorProxy::Next(IObject** disk) {
  return Call<Signature26>(1, disk);
}

result_t PhysicalDiskEnumeratorProxy::Peek(IObject** disk) {
  return Call<Signature26>(2, disk);
}

}  // namespace uvo::remoting::detail
