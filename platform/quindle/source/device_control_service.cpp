// The device-control service (0x7E42): create writes the container bytes a test set into the
// container's byte vector on the root heap; apply only answers; decode and the three lists answer
// through the test's fill. All are logged.
#include "internal.h"

#include <quindle/device_control_service.h>
#include <quindle/serializable.h>
#include <quindle/type_ids.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quindle::core {

namespace {

// The container's byte vector, found through its class's descriptor; null for another object.
QlVectorData* ContentOf(cSerializable* container) {
  // IsBasedOn lets a container of a derived class through as well; the cast further down relies on
  // that check. A null pointer takes the same exit, so callers test only the result.
  if (container == nullptr || !container->IsBasedOn(kEmergencyAccessContainerId)) return nullptr;
  Root* const root = Root::Current();
  const cSerDescriptor* const descriptor = root != nullptr ? root->Descriptor(kEmergencyAccessContainerId) : nullptr;
  if (descriptor == nullptr) return nullptr;
  // The walk stops at the kFieldsEnd entry and takes the first vector field whose elements are
  // primitive and one byte wide. With such elements the vector's counts are byte counts, which the
  // copies in LogContent and Write depend on. The field's offset is added to the object's own
  // address, so the result points into the container and lives no longer than it does.
  for (const cSerDescField* field = descriptor->fields; field != nullptr && field->flags != kFieldsEnd; ++field) {
    if ((field->flags & kFieldVector) != 0 && field->type < kFirstClassTypeId && PrimitiveTypeSize(field->type) == 1) {
      return reinterpret_cast<QlVectorData*>(reinterpret_cast<unsigned char*>(container) + field->offset);
    }
  }
  return nullptr;
}

// Every operation takes mutex_, adds a record through NewCall and stores in it the same result it
// returns, so the log also shows refused calls.
class DeviceControlService final : public BuiltinObject<IQuindleDeviceControlService> {
 public:
  tERROR CreateContainer(cSerializable* device, const char* userName, tDWORD number,
                         cSerializable* container) override {
    tsa::Lock lock(mutex_);
    QlDeviceControlCall& call = NewCall(0);
    call.device = device;
    // NewCall has zeroed the record and the copy stops one byte short of the array, so a cut name
    // still ends in a zero.
    if (userName != nullptr) std::strncpy(call.userName, userName, sizeof(call.userName) - 1);
    call.number = number;
    QlVectorData* const vector = ContentOf(container);
    // The container is checked before the set answer, so an unusable one gives kErrInvalidArgument
    // even when the test asked for another failure. A negative createAnswer_ then returns before
    // Write and leaves the container as it was; zero or a positive answer is returned after the
    // bytes are in.
    if (vector == nullptr) return call.result = kErrInvalidArgument;
    if (createAnswer_ < 0) return call.result = createAnswer_;
    if (const tERROR written = Write(*vector); written < 0) return call.result = written;
    return call.result = createAnswer_;
  }

  tERROR ApplyContainer(cSerializable* container) override {
    tsa::Lock lock(mutex_);
    QlDeviceControlCall& call = NewCall(1);
    if (!LogContent(call, container)) return call.result = kErrInvalidArgument;
    return call.result = applyAnswer_;
  }

  tERROR DecodeContainer(cSerializable* container, cSerializable* rule) override {
    tsa::Lock lock(mutex_);
    QlDeviceControlCall& call = NewCall(2);
    if (!LogContent(call, container)) return call.result = kErrInvalidArgument;
    // Only the container is checked and logged. The rule goes to the fill as it came, null
    // included.
    return call.result = Fill(2, rule);
  }

  tERROR GetConnectedDevices(cSerializable* request) override { return Listed(3, request); }
  tERROR GetAllDevices(cSerializable* request) override { return Listed(4, request); }
  tERROR GetEmergencyAccessRules(cSerializable* rules) override { return Listed(5, rules); }

  void SetFill(QlDeviceControlFill fill, void* context) override {
    tsa::Lock lock(mutex_);
    // Both are replaced under one lock, so a fill is not run with another fill's context. A null
    // fill makes the operations that use it answer kOk.
    fill_ = fill;
    fillContext_ = context;
  }

  tERROR SetAnswers(const void* content, tDWORD size, tERROR createAnswer, tERROR applyAnswer) override {
    // Null content with size 0 is allowed and sets an empty content; null with a size would be
    // read from, so it is refused before anything changes.
    if (content == nullptr && size != 0) return kErrInvalidArgument;
    tsa::Lock lock(mutex_);
    const auto* bytes = static_cast<const std::uint8_t*>(content);
    // The bytes are copied here, so the caller's buffer may go once this returns.
    content_.assign(bytes, bytes + size);
    createAnswer_ = createAnswer;
    applyAnswer_ = applyAnswer;
    return kOk;
  }

  tDWORD Calls(QlDeviceControlCall* calls, tDWORD capacity) override {
    tsa::Lock lock(mutex_);
    return CopyLog(calls_, calls, capacity);
  }

 private:
  // The reference points into calls_ and holds until the next record is added, so callers keep the
  // mutex for as long as they write to it.
  QlDeviceControlCall& NewCall(tDWORD operation) TSA_REQUIRES(mutex_) {
    QlDeviceControlCall& call = calls_.emplace_back();
    std::memset(&call, 0, sizeof(call));
    call.operation = operation;
    return call;
  }

  // The container's content into the call; false for no container.
  static bool LogContent(QlDeviceControlCall& call, cSerializable* container) {
    const QlVectorData* const vector = ContentOf(container);
    if (vector == nullptr) return false;
    // The full length is logged even where the copy below is cut to the record's array: a reader
    // must take the smaller of contentSize and the array's size as the number of valid bytes.
    call.contentSize = vector->used;
    if (vector->data != nullptr) {
      std::memcpy(call.content, vector->data, std::min<std::size_t>(vector->used, sizeof(call.content)));
    }
    return true;
  }

  tERROR Listed(tDWORD operation, cSerializable* out) {
    tsa::Lock lock(mutex_);
    QlDeviceControlCall& call = NewCall(operation);
    if (out == nullptr) return call.result = kErrInvalidArgument;
    // The operation number goes to the fill too, so one callback can tell the three lists (3, 4,
    // 5) and decode (2) apart.
    return call.result = Fill(operation, out);
  }

  tERROR Fill(tDWORD operation, cSerializable* out) TSA_REQUIRES(mutex_) {
    // The fill runs while mutex_ is held; a fill that calls this service would take the same mutex
    // again.
    return fill_ != nullptr ? fill_(operation, out, fillContext_) : kOk;
  }

  // The set bytes replace the vector's content, on the root heap.
  tERROR Write(QlVectorData& vector) TSA_REQUIRES(mutex_) {
    Root* const root = Root::Current();
    if (root == nullptr) return kErrUnexpected;
    // A block that is large enough is kept. With 4 bytes allocated, 10 bytes of content bring a
    // new block of 10; 6 bytes written later reuse it and leave allocated at 10 and used at 6.
    if (content_.size() > vector.allocated) {
      void* block = nullptr;
      // The new block is obtained before the old one is freed, so a failed allocation leaves the
      // vector with its data and counts intact. The old bytes are not carried over, as they are
      // about to be replaced.
      if (const tERROR result = root->AllocateBlock(&block, static_cast<tDWORD>(content_.size())); result < 0) {
        return result;
      }
      if (vector.data != nullptr) root->FreeBlock(vector.data);
      vector.data = block;
      vector.allocated = static_cast<tDWORD>(content_.size());
    }
    // Empty content skips the copy because the vector may have no block at all; used still drops
    // to 0 below.
    if (!content_.empty()) std::memcpy(vector.data, content_.data(), content_.size());
    vector.used = static_cast<tDWORD>(content_.size());
    return kOk;
  }

  tsa::Mutex mutex_;
  std::vector<std::uint8_t> content_ TSA_GUARDED_BY(mutex_);
  tERROR createAnswer_ TSA_GUARDED_BY(mutex_) = kOk;
  tERROR applyAnswer_ TSA_GUARDED_BY(mutex_) = kOk;
  std::vector<QlDeviceControlCall> calls_ TSA_GUARDED_BY(mutex_);
  QlDeviceControlFill fill_ TSA_GUARDED_BY(mutex_) = nullptr;
  void* fillContext_ TSA_GUARDED_BY(mutex_) = nullptr;
};

}  // namespace

const BuiltinClass& DeviceControlServiceClass() {
  static const BuiltinClassFor<DeviceControlService> instance(kIidDeviceControlService, kPidDeviceControlService);
  return instance;
}

}  // namespace quindle::core
