// The product-services object (0x7E44): every clear is logged with the initiator's texts, read
// through its class's descriptor, and answers what the test set.
#include "internal.h"

#include <quindle/product_services.h>
#include <quindle/serializable.h>
#include <quindle/type_ids.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quindle::core {

namespace {

// The initiator's class and its first two text fields.
void RecordInitiator(const cSerializable* initiator, QlProductServicesCall& call) {
  // The id and texts then keep the zeros ClearReportDb wrote.
  if (initiator == nullptr) return;
  call.initiatorSerId = initiator->GetSerId();
  Root* const root = Root::Current();
  const cSerDescriptor* const descriptor = root != nullptr ? root->Descriptor(call.initiatorSerId) : nullptr;
  // Without a descriptor the field layout is unknown, so only the id is recorded.
  if (descriptor == nullptr) return;
  for (const cSerDescField* field = descriptor->fields; field != nullptr && field->flags != kFieldsEnd; ++field) {
    if (call.textCount == 2) break;
    // The cast below fits only a string held directly in the object, so vectors and pointers are
    // passed over.
    if (field->type != kTypeWString || (field->flags & (kFieldVector | kFieldPointer)) != 0) continue;
    const auto& text =
        *reinterpret_cast<const QlWString*>(reinterpret_cast<const unsigned char*>(initiator) + field->offset);
    char16_t* const out = call.texts[call.textCount++];
    // A text of 100 units is cut to 63, and what is not copied stays zero. An empty text still
    // uses one of the two slots.
    const std::size_t units = std::min<std::size_t>(text.buffer != nullptr ? text.length : 0, 63);
    if (units != 0) std::memcpy(out, text.buffer, units * sizeof(char16_t));
  }
}

// Clears nothing itself: it logs the call and returns the preset answer. One mutex covers both
// answer and log.
class ProductServices final : public BuiltinObject<IQuindleProductServices> {
 public:
  tERROR ClearReportDb(tDWORD database, cSerializable* initiator) override {
    tsa::Lock lock(mutex_);
    QlProductServicesCall& call = calls_.emplace_back();
    // RecordInitiator relies on this: it counts up from textCount 0 and adds no terminators.
    std::memset(&call, 0, sizeof(call));
    call.database = database;
    RecordInitiator(initiator, call);
    return call.result = answer_;
  }

  void SetClearAnswer(tERROR answer) override {
    tsa::Lock lock(mutex_);
    answer_ = answer;
  }

  tDWORD Calls(QlProductServicesCall* calls, tDWORD capacity) override {
    tsa::Lock lock(mutex_);
    return CopyLog(calls_, calls, capacity);
  }

 private:
  tsa::Mutex mutex_;
  tERROR answer_ TSA_GUARDED_BY(mutex_) = kOk;
  std::vector<QlProductServicesCall> calls_ TSA_GUARDED_BY(mutex_);
};

}  // namespace

// Built on the first call and shared by all later ones.
const BuiltinClass& ProductServicesClass() {
  static const BuiltinClassFor<ProductServices> instance(kIidProductServices, kPidProductServices);
  return instance;
}

}  // namespace quindle::core
