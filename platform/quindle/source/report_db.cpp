// The report database service (0x7E41): records by id, each a text and a data block, as a test
// sets them; every read is logged.
#include "internal.h"

#include <quindle/report_db.h>

#include <thread_safety/thread_safety.h>

#include <cstring>
#include <map>
#include <vector>

namespace quindle::core {

namespace {

struct Record {
  std::vector<std::uint8_t> text;  // UTF-16 bytes
  std::vector<std::uint8_t> data;
};

class ReportDb final : public BuiltinObject<IQuindleReportDb> {
 public:
  // Text and data share one read path; the operation number, 4 or 5, selects the block and goes
  // into the log. Sizes are in bytes for the text as well.
  tERROR GetRecordText(std::uint64_t id, void* buffer, tDWORD bufferSize, tDWORD* size, tDWORD,
                       tDWORD* extra) override {
    if (extra != nullptr) *extra = 0;
    return Read(4, id, buffer, bufferSize, size);
  }

  tERROR GetRecordData(std::uint64_t id, void* buffer, tDWORD bufferSize, tDWORD* size, tDWORD) override {
    return Read(5, id, buffer, bufferSize, size);
  }

  // Replaces the whole record. The text length is in units, so 3 units are stored as 6 bytes; a
  // null pointer is accepted only with length 0.
  tERROR SetRecord(std::uint64_t id, const char16_t* text, tDWORD textUnits, const void* data,
                   tDWORD dataSize) override {
    if ((text == nullptr && textUnits != 0) || (data == nullptr && dataSize != 0)) return kErrInvalidArgument;
    Record record;
    const auto* textBytes = reinterpret_cast<const std::uint8_t*>(text);
    record.text.assign(textBytes, textBytes + std::size_t{textUnits} * sizeof(char16_t));
    const auto* dataBytes = static_cast<const std::uint8_t*>(data);
    record.data.assign(dataBytes, dataBytes + dataSize);
    tsa::Lock lock(mutex_);
    records_[id] = std::move(record);
    return kOk;
  }

  // Returns the full count even if fewer entries fit, so a capacity of 0 asks how many there are.
  tDWORD Calls(QlReportDbCall* calls, tDWORD capacity) override {
    tsa::Lock lock(mutex_);
    for (std::size_t i = 0; i < calls_.size() && i < capacity; ++i) calls[i] = calls_[i];
    return static_cast<tDWORD>(calls_.size());
  }

#define QL_DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  QL_REPORT_DB_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED

 private:
  tERROR Read(tDWORD operation, std::uint64_t id, void* buffer, tDWORD bufferSize, tDWORD* size) {
    tsa::Lock lock(mutex_);
    // Logged before the lookup, so failed reads appear as well. The reference stays valid because
    // the lock keeps other entries from being added; each return below stores its result through
    // it.
    QlReportDbCall& call = calls_.emplace_back(QlReportDbCall{operation, id, bufferSize, 0, kOk});
    const auto found = records_.find(id);
    if (found == records_.end()) return call.result = kErrNotFound;
    const std::vector<std::uint8_t>& bytes = operation == 4 ? found->second.text : found->second.data;
    call.outSize = static_cast<tDWORD>(bytes.size());
    // Set before the buffer checks: 6 bytes read into a 4-byte buffer fail but report 6. An
    // unknown id leaves the caller's size alone.
    if (size != nullptr) *size = call.outSize;
    // Tested before the null check, so a null buffer of size 0 serves as a size query for a block
    // that is not empty.
    if (bytes.size() > bufferSize) return call.result = kErrBufferTooSmall;
    if (buffer == nullptr && !bytes.empty()) return call.result = kErrInvalidArgument;
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return call.result = kOk;
  }

  tsa::Mutex mutex_;
  std::map<std::uint64_t, Record> records_ TSA_GUARDED_BY(mutex_);
  std::vector<QlReportDbCall> calls_ TSA_GUARDED_BY(mutex_);
};

}  // namespace

const BuiltinClass& ReportDbClass() {
  static const BuiltinClassFor<ReportDb> instance(kIidReportDb, kPidReportDb);
  return instance;
}

}  // namespace quindle::core
