/*
 * Declares proxy and stub pairs through which disk objects are used from another process. The
 * objects lead to one another: the disk system lists or finds drives and disks, a logical drive
 * leads to its physical disk, and a physical disk lists its partitions. Each of these steps hands
 * out a plain IObject, so the caller still has to ask it for the interface it wants. Partition,
 * disk system, drive and disk have their own stubs, while the three enumerators share one stub
 * template.
 */
#pragma once
// Proxies and stubs of the disk objects: volumes, partitions, physical disks and their
// enumerators.

#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/disk_interfaces.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

namespace uvo::remoting::detail {

// The enumerators differ only in the signature of what they hand out.
template <class I, class ItemSig>
class EnumeratorStub : public StubBase6<I> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override {
    switch (descriptor.methodId & kMethodIndexMask) {
      case 0:
        // The base class depends on I, so the name needs this-> to be found and the word template
        // for the angle bracket to be read as template arguments.
        return this->template InvokeMethod<signatures::Signature9>(
            descriptor, 0, +[](I* target) { return target->Reset(); }, request, reply, connection);
      case 1:
        return this->template InvokeMethod<ItemSig>(
            descriptor, 0, +[](I* target, IObject** item) { return target->Next(item); }, request, reply, connection);
      // Peek shares ItemSig with Next, since both give back one item of the same kind; only the
      // index tells them apart.
      case 2:
        return this->template InvokeMethod<ItemSig>(
            descriptor, 0, +[](I* target, IObject** item) { return target->Peek(item); }, request, reply, connection);
      default:
        return this->MethodNotFound(descriptor, request, reply, connection);
    }
  }
};

class DiskPartitionProxy : public ProxyImpl<IDiskPartition> {
 public:
  result_t GetNumber(std::uint32_t* number) override;
  result_t GetLogicalDrive(IObject** drive) override;
  result_t GetLocation(DiskPartitionLocation* location) override;
  result_t EnumPartitions(IObject** partitions) override;
};
// Dispatch is protected, so calls arrive through the base class and not straight from outside
// code.
class DiskPartitionStub : public StubBase6<IDiskPartition> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

// Its stub is the alias below with Signature16. Changing the signature in this proxy means
// changing the alias too.
class DiskPartitionEnumeratorProxy : public ProxyImpl<IDiskPartitionEnumerator> {
 public:
  result_t Reset() override;
  result_t Next(IObject** partition) override;
  result_t Peek(IObject** partition) override;
};
using DiskPartitionEnumeratorStub = EnumeratorStub<IDiskPartitionEnumerator, signatures::Signature16>;

// The Enum methods give an enumerator object, the Get methods a single object found by name.
class DiskSystemProxy : public ProxyImpl<IDiskSystem> {
 public:
  result_t EnumLogicalDrives(IObject** drives) override;
  result_t EnumPhysicalDisks(IObject** disks) override;
  result_t GetLogicalDrive(const types::u16string_t& name, IObject** drive) override;
  result_t GetPhysicalDisk(const types::u16string_t& name, IObject** disk) override;
};
class DiskSystemStub : public StubBase6<IDiskSystem> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

class LogicalDriveProxy : public ProxyImpl<ILogicalDrive> {
 public:
  result_t GetPaths(types::vector_t<types::u16string_t>* paths) override;
  result_t GetInfo(LogicalDriveInfo* info) override;
  result_t GetPhysicalDisk(IObject** disk) override;
};
class LogicalDriveStub : public StubBase6<ILogicalDrive> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

// Paired with Signature28 in the alias below, the signature for handing out a logical drive.
class LogicalDriveEnumeratorProxy : public ProxyImpl<ILogicalDriveEnumerator> {
 public:
  result_t Reset() override;
  result_t Next(IObject** drive) override;
  result_t Peek(IObject** drive) override;
};
using LogicalDriveEnumeratorStub = EnumeratorStub<ILogicalDriveEnumerator, signatures::Signature28>;

// Number, name, geometry and the removable flag come back as plain values; only EnumPartitions
// returns an object.
class PhysicalDiskProxy : public ProxyImpl<IPhysicalDisk> {
 public:
  result_t GetNumber(std::uint32_t* number) override;
  result_t GetName(types::u16string_t* name) override;
  result_t GetGeometry(PhysicalDiskGeometry* geometry) override;
  result_t IsRemovable(bool* removable) override;
  result_t EnumPartitions(IObject** partitions) override;
};
class PhysicalDiskStub : public StubBase6<IPhysicalDisk> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

class PhysicalDiskEnumeratorProxy : public ProxyImpl<IPhysicalDiskEnumerator> {
 public:
  result_t Reset() override;
  result_t Next(IObject** disk) override;
  result_t Peek(IObject** disk) override;
};
using PhysicalDiskEnumeratorStub = EnumeratorStub<IPhysicalDiskEnumerator, signatures::Signature26>;

}  // namespace uvo::remoting::detail
