// The process monitor's service (0x7E4A): application ids of paths from a test's table, and a log
// of the calls and messages it gets.
#include "internal.h"

#include <quindle/corvane_service.h>
#include <quindle/serializable.h>
#include <quindle/string_object.h>
#include <quindle/type_ids.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quindle::core {

namespace {

// The string object's text; false when it cannot be read.
bool ReadText(hOBJECT text, std::u16string& out) {
  // Asks for the size, then exports into a buffer of that size. The output is assigned only on
  // success.
  if (text == nullptr) return false;
  auto* const string = reinterpret_cast<IQuindleString*>(text);
  tDWORD bytes = 0;
  // Fewer than two bytes cannot hold one UTF-16 unit, so such an answer counts as unreadable.
  if (string->ByteSize(&bytes, kStringWholeRange, kCodePageUtf16, 0) < 0 || bytes < sizeof(char16_t)) return false;
  std::u16string buffer(bytes / sizeof(char16_t), u'\0');
  tDWORD written = 0;
  if (string->ExportText(&written, kStringWholeRange, buffer.data(), bytes, kCodePageUtf16, 0) < 0) return false;
  // The smaller of the two lengths is kept, so a larger count from the export cannot grow the
  // text. One closing null is then dropped: 6 bytes "ab" plus null are 3 units and become 2.
  buffer.resize(std::min<std::size_t>(written / sizeof(char16_t), buffer.size()));
  if (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
  out = std::move(buffer);
  return true;
}

// The offset of the first field of a class (its base parts' fields first) when that field is a
// 32-bit number; false otherwise.
bool FirstWordOffset(Root& root, tDWORD serId, tDWORD& offset) {
  bool word = false;
  VisitFields(
      root.Descriptor(serId), [&root](tDWORD id) { return root.Descriptor(id); },
      [&](const cSerDescField& field, tDWORD at) {
        // Only a plain four-byte value qualifies, not a vector, a pointer or a nested class. A
        // class without fields leaves word false.
        word = (field.flags & (kFieldVector | kFieldPointer)) == 0 && field.type < kFirstClassTypeId &&
               PrimitiveTypeSize(field.type) == sizeof(tDWORD);
        if (word) offset = at;
        return true;
      });
  return word;
}

// The class and first 32-bit field of a serializable record.
void ReadRecord(const cSerializable* record, QlCorvaneCall& call) {
  if (record == nullptr) return;
  // The class id is noted before the field is looked for, so the log names the class even when its
  // first field cannot be read.
  call.recordSerId = record->GetSerId();
  Root* const root = Root::Current();
  tDWORD offset = 0;
  if (root == nullptr || !FirstWordOffset(*root, call.recordSerId, offset)) return;
  std::memcpy(&call.recordFirst, reinterpret_cast<const unsigned char*>(record) + offset, sizeof(tDWORD));
}

// Both kinds of entry, path queries and messages, go into one log in order of arrival. One mutex
// guards that log, the table of ids and the preset answers.
class CorvaneService final : public BuiltinObject<IQuindleCorvaneService> {
 public:
  tERROR GetApplicationId(hOBJECT pathText, std::int64_t* id) override {
    std::u16string path;
    // The text is read before the lock is taken, so no call into the string object runs under the
    // mutex.
    const bool read = ReadText(pathText, path);
    tsa::Lock lock(mutex_);
    // The entry is a reference into the log's vector and holds only until the log grows, so the
    // lock is kept to the end.
    QlCorvaneCall& call = NewCall(0);
    // A long path is cut in the log to leave room for the closing null that NewCall's zeroing put
    // there; the lookup below uses the full path.
    const std::size_t units = std::min(path.size(), std::size(call.path) - 1);
    std::copy_n(path.data(), units, call.path);
    // Refused calls are logged too: each return stores its answer in the entry first.
    if (!read || id == nullptr) return call.result = kErrInvalidArgument;
    const auto found = ids_.find(path);
    if (found == ids_.end()) return call.result = unknownAnswer_;
    // With a negative answer the caller's id is left untouched.
    if (found->second.answer >= 0) *id = found->second.id;
    return call.result = found->second.answer;
  }

  tERROR SetApplicationId(const char16_t* path, std::int64_t id, tERROR answer) override {
    if (path == nullptr) return kErrInvalidArgument;
    tsa::Lock lock(mutex_);
    // A second call for the same path replaces the first. Paths are compared unit by unit, so case
    // matters.
    ids_[path] = {id, answer};
    return kOk;
  }

  tERROR SetAnswers(tERROR unknownPath, tERROR message) override {
    tsa::Lock lock(mutex_);
    unknownAnswer_ = unknownPath;
    messageAnswer_ = message;
    return kOk;
  }

  tDWORD Calls(QlCorvaneCall* calls, tDWORD capacity) override {
    tsa::Lock lock(mutex_);
    return CopyLog(calls_, calls, capacity);
  }

  tERROR Received(tDWORD msgClass, tDWORD msgId, hOBJECT context, void* buffer, const tDWORD* length) {
    QlCorvaneCall message{};
    message.operation = kMessageCall;
    message.msgClass = msgClass;
    message.msgId = msgId;
    message.hasContext = context != nullptr;
    message.hasLength = length != nullptr;
    message.length = length != nullptr ? *length : 0;
    // This one length value marks the buffer as a serializable object. With another length, or
    // none, the buffer is not read.
    if (length != nullptr && *length == kSerializableBufferLength) {
      ReadRecord(static_cast<const cSerializable*>(buffer), message);
    }
    tsa::Lock lock(mutex_);
    // The preset answer is read and the entry added under the same lock, so the log shows exactly
    // what this caller was given.
    message.result = messageAnswer_;
    calls_.push_back(message);
    return messageAnswer_;
  }

 private:
  struct Answer {
    std::int64_t id = 0;
    tERROR answer = kOk;
  };

  QlCorvaneCall& NewCall(tDWORD operation) TSA_REQUIRES(mutex_) {
    QlCorvaneCall& call = calls_.emplace_back();
    // Zeroes the whole entry, path included, so fields that a query does not set read as 0.
    std::memset(&call, 0, sizeof(call));
    call.operation = operation;
    return call;
  }

  tsa::Mutex mutex_;
  std::map<std::u16string, Answer> ids_ TSA_GUARDED_BY(mutex_);
  tERROR unknownAnswer_ TSA_GUARDED_BY(mutex_) = kErrNotFound;
  tERROR messageAnswer_ TSA_GUARDED_BY(mutex_) = kOk;
  std::vector<QlCorvaneCall> calls_ TSA_GUARDED_BY(mutex_);
};

class CorvaneServiceClassImpl final : public BuiltinClassFor<CorvaneService> {
 public:
  CorvaneServiceClassImpl() noexcept : BuiltinClassFor(kIidCorvaneService, kPidCorvaneService) {}

  // Messages arrive at the class with the object as a handle; From turns it back into the service,
  // which logs them.
  tERROR Message(hOBJECT object, tDWORD msgClass, tDWORD msgId, hOBJECT context, void* buffer,
                 tDWORD* length) const override {
    return From(object).Received(msgClass, msgId, context, buffer, length);
  }
};

}  // namespace

const BuiltinClass& CorvaneServiceClass() {
  static const CorvaneServiceClassImpl instance;
  return instance;
}

}  // namespace quindle::core
