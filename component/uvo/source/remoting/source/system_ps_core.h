/*
 * Declares the two ends of remote calls on the framework's interfaces: a proxy that the caller
 * uses as if it were the object, and a stub that passes the call on to the real one. A proxy
 * overrides the methods of its interface on top of ProxyImpl. A stub overrides only Dispatch,
 * which gets the method descriptor, the request chunks and the reply packet for whichever method
 * was called. The system PS map joins each proxy to its stub with a ProxyStubRow;
 * ServiceLocatorProxy and ObjectProxy are joined there to ServiceLocatorStub and ObjectStub. No
 * class here adds fields of its own.
 */
#pragma once
// Proxies and stubs of the framework's own interfaces that are not disk objects, and of the
// service locator and IObject rows.

#include <component/uvo/system/memory/memory_cache.h>
#include <component/uvo/system/scheduler/scheduler.h>
#include <component/uvo/system/threading/runnable.h>
#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>
#include <component/uvo/util/rtl_impl/remote/system_interfaces.h>

#include <vector>

namespace uvo::remoting::detail {

// The remote process's locator: GetInterface is special method 1001. It answers QueryInterface
// itself, for the locator and IObject only.
class ServiceLocatorProxy : public ProxyImpl<IServiceLocator> {
 public:
  result_t QueryInterface(iid_t iid, void** out) override;
  result_t GetInterface(iid_t iid, std::uint32_t param, void** out) override;
};

// A remote object seen through IObject only.
class ObjectProxy : public ProxyImpl<IObject> {};

// A receiver is named by its id alone, but a schedule by receiver id plus schedule id, so the
// methods that touch one schedule take both. Start, stop and pump take no id and concern the
// scheduler as a whole.
class SchedulerProxy : public ProxyImpl<IScheduler> {
 public:
  // The receiver pointer goes in here and comes out in GetReceiver, so IScheduleReceiver has to
  // cross in both directions.
  result_t AttachReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver* receiver) override;
  result_t DetachReceiver(const ScheduleReceiverId& receiverId) override;
  result_t GetReceiverIds(std::vector<ScheduleReceiverId>* ids) override;
  result_t GetReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver** receiver) override;
  // The schedule is passed as a described object, not a fixed struct, so the signature does not
  // tie callers to one schedule type.
  result_t SetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                       const uvo::detail::DescribedObjectPtr& schedule) override;
  result_t RemoveSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId) override;
  result_t GetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                       uvo::detail::DescribedObjectPtr* schedule) override;
  // Fills descriptors only; the schedule object itself comes from GetSchedule, one schedule id at
  // a time.
  result_t GetSchedules(const ScheduleReceiverId& receiverId, std::vector<ScheduleDescriptor>* descriptors) override;
  result_t StartScheduling() override;
  result_t StopScheduling() override;
  result_t PumpScheduleEvents() override;
};

class SchedulerStub : public StubBase6<IScheduler> {
 protected:
  // Noexcept, as in the other stubs: an exception that escaped would end the process through
  // std::terminate, so failures have to leave as a result_t.
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

class TaskHandleProxy : public ProxyImpl<ITaskHandle> {
 public:
  result_t Wait() override;
  result_t WaitFor(std::uint32_t milliseconds) override;
  result_t Cancel() override;
};

class TaskHandleStub : public StubBase6<ITaskHandle> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

class NotificationSinkProxy : public ProxyImpl<INotificationSink> {
 public:
  // Takes no arguments, so a sink learns only that it was notified and must get any details
  // another way.
  result_t Notify() override;
};

class NotificationSinkStub : public StubBase6<INotificationSink> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

// The default can be read but not changed through this interface; SetValue has no counterpart for
// it.
class ValueSettingProxy : public ProxyImpl<IValueSetting> {
 public:
  result_t GetValue(std::uint32_t* value) override;
  result_t SetValue(std::uint32_t value) override;
  result_t GetDefaultValue(std::uint32_t* value) override;
};

class ValueSettingStub : public StubBase6<IValueSetting> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

// Read and Write take the position with each call, so the interface has no cursor to share between
// callers. Positions and sizes are 64-bit and can pass 4 GiB.
class SourceProxy : public ProxyImpl<ISource> {
 public:
  result_t Read(std::uint64_t position, ByteRange& range) override;
  // The range is a non-const reference here as in Read, so callers must allow for the call
  // changing it.
  result_t Write(std::uint64_t position, ByteRange& range) override;
  result_t Flush() override;
  result_t GetSize(std::uint64_t* size) override;
  result_t SetSize(std::uint64_t size) override;
};

class SourceStub : public StubBase6<ISource> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

// Attributes and the three times can be read and set; name and size can only be read through this
// interface.
class ItemPropertiesProxy : public ProxyImpl<IItemProperties> {
 public:
  result_t GetName(types::u16string_t* name) override;
  result_t GetAttributes(std::uint32_t* attributes) override;
  result_t GetCreationTime(std::uint64_t* time) override;
  result_t GetLastAccessTime(std::uint64_t* time) override;
  result_t GetLastWriteTime(std::uint64_t* time) override;
  result_t GetSize(std::uint64_t* size) override;
  result_t SetAttributes(std::uint32_t attributes) override;
  result_t SetCreationTime(std::uint64_t time) override;
  result_t SetLastAccessTime(std::uint64_t time) override;
  result_t SetLastWriteTime(std::uint64_t time) override;
};

class ItemPropertiesStub : public StubBase6<IItemProperties> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

class RefreshableProxy : public ProxyImpl<IRefreshable> {
 public:
  result_t Refresh() override;
};

class RefreshableStub : public StubBase6<IRefreshable> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

class PropertyContainerProxy : public ProxyImpl<IPropertyContainer> {
 public:
  result_t GetProperty(std::uint32_t id, types::variant_t* value) override;
  result_t SetProperty(std::uint32_t id, const types::variant_t& value) override;
  // Hands out a typed enumerator, where the disk objects hand out IObject. That enumerator has its
  // own proxy, stub and map row.
  result_t EnumProperties(IPropertyEnumerator** enumerator) override;
  result_t GetPropertyCount(std::uint32_t* count) override;
};

class PropertyContainerStub : public StubBase6<IPropertyContainer> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

class PropertyEnumeratorProxy : public ProxyImpl<IPropertyEnumerator> {
 public:
  result_t Reset() override;
  // Gives id and value together, so a walk needs no GetProperty call per item.
  result_t Next(std::uint32_t* id, types::variant_t* value) override;
  result_t Skip(std::uint32_t count) override;
};

class PropertyEnumeratorStub : public StubBase6<IPropertyEnumerator> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

}  // namespace uvo::remoting::detail
