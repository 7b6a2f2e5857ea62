/*
 * Carries calls on a set of system interfaces across a connection, with a proxy on the calling
 * side and a stub on the receiving side. A proxy method passes its method index and arguments to
 * Call under a numbered signature. The stub's Dispatch selects the same index and gives
 * InvokeMethod that signature with a small function that calls the real target. Index and
 * signature therefore form a contract: changing one side alone breaks the call. Types that do not
 * travel as they are, such as standard vectors, byte ranges and typed object pointers, are
 * converted on both sides. ServiceLocatorProxy instead forwards its one remote method to base_.
 */
#include "system_ps_core.h"

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <utility>

namespace uvo::remoting::detail {

using namespace signatures;

namespace {

// Copies the two bounds, not the bytes between them, so the caller's buffer must stay valid while
// the result is in use.
types::byte_range_t ToWire(const ByteRange& range) noexcept {
  return types::byte_range_t{range.begin, range.end};
}

// An object the interface hands out under its own type travels as IObject; it is asked for
// only when the caller gave somewhere to put it.
template <class I>
result_t TakeObject(result_t result, IObject* object, I** out) noexcept {
  // The cast goes down from IObject, so the object must really have been received as I. The store
  // also happens on failure; callers start with a null object, so a call that produced nothing
  // leaves null in *out.
  if (out != nullptr) *out = static_cast<I*>(object);
  return result;
}

}  // namespace

// IServiceLocator.

result_t ServiceLocatorProxy::QueryInterface(iid_t iid, void** out) {
  // Answered locally, without a remote call, and only for these two ids. The parameter out is
  // written without a test, so it must not be null.
  if (iid == IObject::Iid || iid == IServiceLocator::Iid) {
    AddRef();
    *out = static_cast<IServiceLocator*>(this);
    return sOk;
  }
  *out = nullptr;
  return eNoInterface;
}

// Goes through base_ rather than Call, and the outcome is returned unchanged.
result_t ServiceLocatorProxy::GetInterface(iid_t iid, std::uint32_t param, void** out) {
  return base_.RemoteGetInterface(iid, param, out);
}

// IScheduler.

result_t SchedulerProxy::AttachReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver* receiver) {
  // The first argument is the method index, which has to equal the case label in
  // SchedulerStub::Dispatch.
  return Call<Signature1>(0, receiverId, receiver);
}

result_t SchedulerProxy::DetachReceiver(const ScheduleReceiverId& receiverId) {
  return Call<Signature2>(1, receiverId);
}

// Appends to ids and keeps what the vector already holds. The ids travel as one run of bytes with
// no count, so the number of ids follows from the length. With null ids the call is still made,
// and only its code is returned.
result_t SchedulerProxy::GetReceiverIds(std::vector<ScheduleReceiverId>* ids) {
  types::byte_vector_t bytes;
  const result_t result = Call<Signature3>(2, ids != nullptr ? &bytes : nullptr);
  if (UVO_FAILED(result) || ids == nullptr) return result;
  // For an id of N bytes, 3N bytes give three ids and 3N + 1 bytes are refused. An empty answer
  // passes and adds nothing.
  if (bytes.size() % sizeof(ScheduleReceiverId) != 0) return eRemoteInvalidData;
  const result_t appended = Guarded([&] {
    // Reserving first puts the allocation ahead of the loop, so running out of memory is reported
    // before any id has been added.
    ids->reserve(ids->size() + bytes.size() / sizeof(ScheduleReceiverId));
    for (std::size_t at = 0; at < bytes.size(); at += sizeof(ScheduleReceiverId)) {
      ScheduleReceiverId& id = ids->emplace_back();
      std::copy_n(bytes.data() + at, id.size(), id.begin());
    }
    return sOk;
  });
  // On success the remote code is returned rather than sOk, so other success codes reach the
  // caller.
  return UVO_FAILED(appended) ? appended : result;
}

result_t SchedulerProxy::GetReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver** receiver) {
  // The receiver travels as IObject and is converted back by TakeObject. If the caller gave no
  // place for it, null is sent as the output argument.
  IObject* object = nullptr;
  const result_t result = Call<Signature4>(3, receiverId, receiver != nullptr ? &object : nullptr);
  return TakeObject(result, object, receiver);
}

result_t SchedulerProxy::SetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                                     const uvo::detail::DescribedObjectPtr& schedule) {
  // The signature takes a pointer, hence the address. From this proxy it is never null, even if
  // the schedule it points to is empty.
  return Call<Signature5>(4, receiverId, scheduleId, &schedule);
}

result_t SchedulerProxy::RemoveSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId) {
  return Call<Signature6>(5, receiverId, scheduleId);
}

result_t SchedulerProxy::GetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                                     uvo::detail::DescribedObjectPtr* schedule) {
  return Call<Signature7>(6, receiverId, scheduleId, schedule);
}

// Receives into the vector type used on the wire, then moves the elements over. Like
// GetReceiverIds, it appends to the caller's vector and accepts null.
result_t SchedulerProxy::GetSchedules(const ScheduleReceiverId& receiverId,
                                      std::vector<ScheduleDescriptor>* descriptors) {
  types::vector_t<ScheduleDescriptor> received;
  const result_t result = Call<Signature8>(7, receiverId, descriptors != nullptr ? &received : nullptr);
  if (UVO_FAILED(result) || descriptors == nullptr) return result;
  const result_t appended = Guarded([&] {
    // Room is made for old and new elements together, so the moves below do not make the vector
    // grow again.
    descriptors->reserve(descriptors->size() + received.size());
    for (ScheduleDescriptor& descriptor : received) descriptors->push_back(std::move(descriptor));
    return sOk;
  });
  return UVO_FAILED(appended) ? appended : result;
}

result_t SchedulerProxy::StartScheduling() {
  // This call and the next two share a signature without arguments, so only the index tells them
  // apart. The compiler would not notice swapped numbers.
  return Call<Signature9>(8);
}

result_t SchedulerProxy::StopScheduling() {
  return Call<Signature9>(9);
}

result_t SchedulerProxy::PumpScheduleEvents() {
  return Call<Signature9>(10);
}

// The case labels are the indexes used by SchedulerProxy. The mask is applied to a copy of the
// value, so descriptor.methodId keeps its other bits for the code that receives it.
result_t SchedulerStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                                 IConnection* connection) noexcept {
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      // The unary plus turns the lambda into a plain function pointer. That works only while the
      // lambda captures nothing, so data must come in through the parameters.
      return InvokeMethod<Signature1>(
          descriptor, 0,
          +[](IScheduler* target, const Identifier& id, IObject* receiver) {
            // The object came in as 0x34FB3221, so it is that interface.
            return target->AttachReceiver(id, static_cast<IScheduleReceiver*>(receiver));
          },
          request, reply, connection);
    case 1:
      return InvokeMethod<Signature2>(
          descriptor, 0, +[](IScheduler* target, const Identifier& id) { return target->DetachReceiver(id); }, request,
          reply, connection);
    case 2:
      return InvokeMethod<Signature3>(
          descriptor, 0,
          +[](IScheduler* target, types::byte_vector_t* bytes) {
            // Building the vectors can throw on low memory; Guarded turns that into a code inside
            // the function itself.
            return Guarded([&] {
              std::vector<ScheduleReceiverId> ids;
              const result_t result = target->GetReceiverIds(&ids);
              // A failing scheduler leaves the output bytes untouched.
              if (UVO_FAILED(result)) return result;
              bytes->reserve(ids.size() * sizeof(ScheduleReceiverId));
              // The ids are laid end to end with no separator, which is the form
              // SchedulerProxy::GetReceiverIds splits again.
              for (const ScheduleReceiverId& id : ids) bytes->append(id.data(), id.data() + id.size());
              return result;
            });
          },
          request, reply, connection);
    case 3:
      return InvokeMethod<Signature4>(
          descriptor, 0,
          +[](IScheduler* target, const Identifier& id, IObject** out) {
            // The pointer starts as null, so a scheduler that fails without storing anything
            // yields a null object. The scheduler is given a place for it only if the caller asked
            // for the object.
            IScheduleReceiver* receiver = nullptr;
            const result_t result = target->GetReceiver(id, out != nullptr ? &receiver : nullptr);
            // The pointer is passed on without AddRef, so the reference obtained from the
            // scheduler, if any, moves along with it.
            if (out != nullptr) *out = receiver;
            return result;
          },
          request, reply, connection);
    case 4:
      return InvokeMethod<Signature5>(
          descriptor, 0,
          +[](IScheduler* target, const Identifier& id, const std::uint32_t& scheduleId,
              const uvo::detail::DescribedObjectPtr* schedule) {
            // A null schedule (connections with null pointers) reaches the scheduler as an empty one.
            const uvo::detail::DescribedObjectPtr none;
            return target->SetSchedule(id, scheduleId, schedule != nullptr ? *schedule : none);
          },
          request, reply, connection);
    case 5:
      return InvokeMethod<Signature6>(
          descriptor, 0,
          +[](IScheduler* target, const Identifier& id, const std::uint32_t& scheduleId) {
            return target->RemoveSchedule(id, scheduleId);
          },
          request, reply, connection);
    case 6:
      // No conversion is needed: the description pointer goes straight through to the scheduler,
      // and so does its code.
      return InvokeMethod<Signature7>(
          descriptor, 0,
          +[](IScheduler* target, const Identifier& id, const std::uint32_t& scheduleId,
              uvo::detail::DescribedObjectPtr* schedule) { return target->GetSchedule(id, scheduleId, schedule); },
          request, reply, connection);
    case 7:
      return InvokeMethod<Signature8>(
          descriptor, 0,
          +[](IScheduler* target, const Identifier& id, types::vector_t<ScheduleDescriptor>* out) {
            return Guarded([&] {
              // The scheduler fills a standard vector, while the wire uses its own vector type.
              // The elements can be moved because the local vector is discarded right afterwards.
              std::vector<ScheduleDescriptor> descriptors;
              const result_t result = target->GetSchedules(id, &descriptors);
              if (UVO_FAILED(result)) return result;
              out->reserve(descriptors.size());
              for (ScheduleDescriptor& item : descriptors) out->push_back(std::move(item));
              return result;
            });
          },
          request, reply, connection);
    case 8:
      return InvokeMethod<Signature9>(
          descriptor, 0, +[](IScheduler* target) { return target->StartScheduling(); }, request, reply, connection);
    case 9:
      return InvokeMethod<Signature9>(
          descriptor, 0, +[](IScheduler* target) { return target->StopScheduling(); }, request, reply, connection);
    case 10:
      return InvokeMethod<Signature9>(
          descriptor, 0, +[](IScheduler* target) { return target->PumpScheduleEvents(); }, request, reply,
          connection);
    default:
      // Indexes without a case are not refused outright, since MethodNotFound still answers the
      // query-interface method.
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

// ITaskHandle.

result_t TaskHandleProxy::Wait() {
  // Shares its signature with Cancel, so the indexes 0 and 2 are all that separates waiting from
  // cancelling.
  return Call<Signature9>(0);
}

result_t TaskHandleProxy::WaitFor(std::uint32_t milliseconds) {
  // The number of milliseconds is passed on as it is; special values, if any, are up to the
  // target.
  return Call<Signature36>(1, milliseconds);
}

result_t TaskHandleProxy::Cancel() {
  return Call<Signature9>(2);
}

// Follows the pattern of SchedulerStub::Dispatch, with the indexes used by TaskHandleProxy.
result_t TaskHandleStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                                  IConnection* connection) noexcept {
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature9>(descriptor, 0, +[](ITaskHandle* target) { return target->Wait(); }, request,
                                      reply, connection);
    case 1:
      // The number is a plain value in the proxy but a const reference here, because the function
      // must match the stub-side form of the signature.
      return InvokeMethod<Signature36>(
          descriptor, 0, +[](ITaskHandle* target, const std::uint32_t& milliseconds) { return target->WaitFor(milliseconds); },
          request, reply, connection);
    case 2:
      return InvokeMethod<Signature9>(descriptor, 0, +[](ITaskHandle* target) { return target->Cancel(); }, request,
                                      reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

// INotificationSink.

result_t NotificationSinkProxy::Notify() {
  return Call<Signature9>(0);
}

result_t NotificationSinkStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request,
                                        OutPacket& reply, IConnection* connection) noexcept {
  // With a single method a comparison replaces the switch, but the index is still masked first so
  // that extra bits in the id do not hide it.
  if ((descriptor.methodId & kMethodIndexMask) == 0)
    return InvokeMethod<Signature9>(
        descriptor, 0, +[](INotificationSink* target) { return target->Notify(); }, request, reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

// IValueSetting.

result_t ValueSettingProxy::GetValue(std::uint32_t* value) {
  // GetValue and GetDefaultValue have the same signature. Mixing up the indexes 0 and 2 would
  // compile and return the wrong one of the two values.
  return Call<Signature27>(0, value);
}

result_t ValueSettingProxy::SetValue(std::uint32_t value) {
  return Call<Signature36>(1, value);
}

result_t ValueSettingProxy::GetDefaultValue(std::uint32_t* value) {
  return Call<Signature27>(2, value);
}

// The cases must keep the order 0 for reading, 1 for writing and 2 for the default, as
// ValueSettingProxy sends them.
result_t ValueSettingStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                                    IConnection* connection) noexcept {
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature27>(
          descriptor, 0, +[](IValueSetting* target, std::uint32_t* value) { return target->GetValue(value); }, request,
          reply, connection);
    case 1:
      return InvokeMethod<Signature36>(
          descriptor, 0, +[](IValueSetting* target, const std::uint32_t& value) { return target->SetValue(value); },
          request, reply, connection);
    case 2:
      return InvokeMethod<Signature27>(
          descriptor, 0, +[](IValueSetting* target, std::uint32_t* value) { return target->GetDefaultValue(value); },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

// ISource.

result_t SourceProxy::Read(std::uint64_t position, ByteRange& range) {
  // The range goes both ways. If the far side moves the end to 100 bytes past the beginning, the
  // caller's range becomes 100 bytes long.
  types::byte_range_t wire = ToWire(range);
  const result_t result = Call<Signature32>(0, position, &wire);
  // Only the end is taken back; the caller's beginning stays as it was. This also runs on failure,
  // and then stores the original end unless the call changed wire.
  range.end = wire.end;
  return result;
}

result_t SourceProxy::Write(std::uint64_t position, ByteRange& range) {
  // Here the range is input only: it is passed as a constant, so the caller's range comes back
  // unchanged although it is taken by reference.
  const types::byte_range_t wire = ToWire(range);
  return Call<Signature33>(1, position, wire);
}

result_t SourceProxy::Flush() {
  return Call<Signature9>(2);
}

result_t SourceProxy::GetSize(std::uint64_t* size) {
  return Call<Signature34>(3, size);
}

result_t SourceProxy::SetSize(std::uint64_t size) {
  return Call<Signature35>(4, size);
}

// Ranges are rebuilt as ByteRange for the target and, for Read only, turned back afterwards.
result_t SourceStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                              IConnection* connection) noexcept {
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature32>(
          descriptor, 0,
          +[](ISource* target, const std::uint64_t& position, types::byte_range_t& wire) {
            ByteRange range{wire.begin, wire.end};
            const result_t result = target->Read(position, range);
            wire = types::byte_range_t{range.begin, range.end};
            return result;
          },
          request, reply, connection);
    case 1:
      return InvokeMethod<Signature33>(
          descriptor, 0,
          +[](ISource* target, const std::uint64_t& position, types::byte_range_t wire) {
            // A local copy is needed because Write takes a modifiable reference. What the target
            // does to it ends with this function.
            ByteRange range{wire.begin, wire.end};
            return target->Write(position, range);
          },
          request, reply, connection);
    case 2:
      return InvokeMethod<Signature9>(
          descriptor, 0, +[](ISource* target) { return target->Flush(); }, request, reply, connection);
    case 3:
      return InvokeMethod<Signature34>(
          descriptor, 0, +[](ISource* target, std::uint64_t* size) { return target->GetSize(size); }, request, reply,
          connection);
    case 4:
      return InvokeMethod<Signature35>(
          descriptor, 0, +[](ISource* target, const std::uint64_t& size) { return target->SetSize(size); }, request,
          reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

// IItemProperties.

result_t ItemPropertiesProxy::GetName(types::u16string_t* name) {
  // The name is received straight into the caller's string, without an intermediate type.
  return Call<Signature17>(0, name);
}

result_t ItemPropertiesProxy::GetAttributes(std::uint32_t* attributes) {
  return Call<Signature27>(1, attributes);
}

result_t ItemPropertiesProxy::GetCreationTime(std::uint64_t* time) {
  // The three time getters share Signature14 and differ only in index: 2 for creation, 3 for last
  // access and 4 for last write.
  return Call<Signature14>(2, time);
}

result_t ItemPropertiesProxy::GetLastAccessTime(std::uint64_t* time) {
  return Call<Signature14>(3, time);
}

result_t ItemPropertiesProxy::GetLastWriteTime(std::uint64_t* time) {
  return Call<Signature14>(4, time);
}

result_t ItemPropertiesProxy::GetSize(std::uint64_t* size) {
  // The size is also a 64-bit output but uses Signature34, not the Signature14 of the times. The
  // stub names the same one, so neither side can be switched alone.
  return Call<Signature34>(5, size);
}

result_t ItemPropertiesProxy::SetAttributes(std::uint32_t attributes) {
  return Call<Signature36>(6, attributes);
}

result_t ItemPropertiesProxy::SetCreationTime(std::uint64_t time) {
  // The time setters repeat the order of the getters five indexes higher: creation is 2 and 7,
  // last access 3 and 8, last write 4 and 9.
  return Call<Signature15>(7, time);
}

result_t ItemPropertiesProxy::SetLastAccessTime(std::uint64_t time) {
  return Call<Signature15>(8, time);
}

result_t ItemPropertiesProxy::SetLastWriteTime(std::uint64_t time) {
  return Call<Signature15>(9, time);
}

result_t ItemPropertiesStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request,
                                      OutPacket& reply, IConnection* connection) noexcept {
  using Target = IItemProperties;
  // Indexes 0 to 5 read and 6 to 9 write. Many cases share a signature, so a function attached to
  // the wrong case would still compile.
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature17>(
          descriptor, 0, +[](Target* target, types::u16string_t* name) { return target->GetName(name); }, request,
          reply, connection);
    case 1:
      return InvokeMethod<Signature27>(
          descriptor, 0, +[](Target* target, std::uint32_t* value) { return target->GetAttributes(value); }, request,
          reply, connection);
    case 2:
      return InvokeMethod<Signature14>(
          descriptor, 0, +[](Target* target, std::uint64_t* time) { return target->GetCreationTime(time); }, request,
          reply, connection);
    case 3:
      return InvokeMethod<Signature14>(
          descriptor, 0, +[](Target* target, std::uint64_t* time) { return target->GetLastAccessTime(time); },
          request, reply, connection);
    case 4:
      return InvokeMethod<Signature14>(
          descriptor, 0, +[](Target* target, std::uint64_t* time) { return target->GetLastWriteTime(time); },
          request, reply, connection);
    case 5:
      return InvokeMethod<Signature34>(
          descriptor, 0, +[](Target* target, std::uint64_t* size) { return target->GetSize(size); }, request, reply,
          connection);
    case 6:
      return InvokeMethod<Signature36>(
          descriptor, 0, +[](Target* target, const std::uint32_t& value) { return target->SetAttributes(value); },
          request, reply, connection);
    case 7:
      return InvokeMethod<Signature15>(
          descriptor, 0, +[](Target* target, const std::uint64_t& time) { return target->SetCreationTime(time); },
          request, reply, connection);
    case 8:
      return InvokeMethod<Signature15>(
          descriptor, 0, +[](Target* target, const std::uint64_t& time) { return target->SetLastAccessTime(time); },
          request, reply, connection);
    case 9:
      return InvokeMethod<Signature15>(
          descriptor, 0, +[](Target* target, const std::uint64_t& time) { return target->SetLastWriteTime(time); },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

// IRefreshable.

result_t RefreshableProxy::Refresh() {
  return Call<Signature9>(0);
}

result_t RefreshableStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                                   IConnection* connection) noexcept {
  // Index 0 is the one method of this interface; other ids get the common fallback.
  if ((descriptor.methodId & kMethodIndexMask) == 0)
    return InvokeMethod<Signature9>(
        descriptor, 0, +[](IRefreshable* target) { return target->Refresh(); }, request, reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

// IPropertyContainer.

result_t PropertyContainerProxy::GetProperty(std::uint32_t id, types::variant_t* value) {
  // The id goes in and the value comes out in one call. The target's code is passed along, so a
  // missing property is reported however the target chooses.
  return Call<Signature10>(0, id, value);
}

result_t PropertyContainerProxy::SetProperty(std::uint32_t id, const types::variant_t& value) {
  return Call<Signature11>(1, id, value);
}

result_t PropertyContainerProxy::EnumProperties(IPropertyEnumerator** enumerator) {
  // The enumerator is handled like the receiver in SchedulerProxy::GetReceiver: it starts as null,
  // travels as IObject and is converted back by TakeObject.
  IObject* object = nullptr;
  const result_t result = Call<Signature12>(2, enumerator != nullptr ? &object : nullptr);
  return TakeObject(result, object, enumerator);
}

result_t PropertyContainerProxy::GetPropertyCount(std::uint32_t* count) {
  // Uses Signature13, although other methods here with a single 32-bit output use Signature27. The
  // stub's case 3 has to name the same one.
  return Call<Signature13>(3, count);
}

// Pairs with PropertyContainerProxy. Only EnumProperties needs a conversion; the other cases hand
// their arguments straight to the container.
result_t PropertyContainerStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request,
                                         OutPacket& reply, IConnection* connection) noexcept {
  using Target = IPropertyContainer;
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature10>(
          descriptor, 0,
          +[](Target* target, const std::uint32_t& id, types::variant_t* value) { return target->GetProperty(id, value); },
          request, reply, connection);
    case 1:
      return InvokeMethod<Signature11>(
          descriptor, 0,
          +[](Target* target, const std::uint32_t& id, const types::variant_t& value) {
            return target->SetProperty(id, value);
          },
          request, reply, connection);
    case 2:
      return InvokeMethod<Signature12>(
          descriptor, 0,
          +[](Target* target, IObject** out) {
            // Starts as null so that a container that fails without storing anything leads to a
            // null object. The container is asked for the enumerator only if out was given.
            IPropertyEnumerator* enumerator = nullptr;
            const result_t result = target->EnumProperties(out != nullptr ? &enumerator : nullptr);
            if (out != nullptr) *out = enumerator;
            return result;
          },
          request, reply, connection);
    case 3:
      return InvokeMethod<Signature13>(
          descriptor, 0, +[](Target* target, std::uint32_t* count) { return target->GetPropertyCount(count); },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

// IPropertyEnumerator.

result_t PropertyEnumeratorProxy::Reset() {
  return Call<Signature9>(0);
}

result_t PropertyEnumeratorProxy::Next(std::uint32_t* id, types::variant_t* value) {
  // Both outputs belong to one step of the enumeration. The code is returned unchanged, so a
  // caller learns of the end only through what the target reports.
  return Call<Signature31>(1, id, value);
}

result_t PropertyEnumeratorProxy::Skip(std::uint32_t count) {
  return Call<Signature36>(2, count);
}

// The position of the enumeration is not kept here. Reset, Next and Skip act on the target, so the
// order in which calls arrive decides what Next returns.
result_t PropertyEnumeratorStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request,
                                          OutPacket& reply, IConnection* connection) noexcept {
  using Target = IPropertyEnumerator;
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature9>(
          descriptor, 0, +[](Target* target) { return target->Reset(); }, request, reply, connection);
    case 1:
      return InvokeMethod<Signature31>(
          descriptor, 0,
          +[](Target* target, std::uint32_t* id, types::variant_t* value) { return target->Next(id, value); }, request,
          reply, connection);
    case 2:
      return InvokeMethod<Signature36>(
          descriptor, 0, +[](Target* target, const std::uint32_t& count) { return target->Skip(count); }, request,
          reply, connection);
    default:
      // Ids above 2 end here; a request for another interface of the enumerator is still served.
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace uvo::remoting::detail
