#pragma once
// A trace channel that keeps a copy of every record it is given (prefix,
// message, component and the numbers) and answers a chosen result. It lives
// on the test's stack.

#include "support/stack_object.h"

#include <component/uvo/tracer/channel.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace uvo::test {

class RecordingChannel final : public StackObject<tracer::IChannel> {
 public:
  struct Copy {
    std::string prefix;
    std::string message;
    bool prefixNull;
    std::string component;
    std::uint64_t threadId;
    std::uint64_t contextNumber;
    std::uint64_t time;
    std::uint32_t level;
    std::uint32_t processId;
  };

  RecordingChannel() = default;

  result_t Write(const tracer::TraceRecord* record) override {
    if (onWrite_) onWrite_(*record);
    std::lock_guard lock(mutex_);
    records_.push_back({Text(record->prefixBegin, record->prefixEnd), Text(record->messageBegin, record->messageEnd),
                        record->prefixBegin == nullptr && record->prefixEnd == nullptr,
                        Text(record->componentBegin, record->componentEnd), record->threadId, record->contextNumber,
                        record->time, record->level, record->processId});
    return answer_;
  }

  // The result of every later Write.
  void Answer(result_t answer) noexcept { answer_ = answer; }
  // Runs at the start of every Write, before the record is copied.
  void OnWrite(std::function<void(const tracer::TraceRecord&)> hook) { onWrite_ = std::move(hook); }
  std::vector<Copy> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // Prefix and message of each record, in order.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const Copy& copy : records_) lines.push_back(copy.prefix + copy.message);
    return lines;
  }

 private:
  static std::string Text(const char* begin, const char* end) {
    return begin != nullptr && end != nullptr ? std::string(begin, end) : std::string();
  }

  std::atomic<result_t> answer_{sOk};
  std::function<void(const tracer::TraceRecord&)> onWrite_;
  mutable std::mutex mutex_;
  std::vector<Copy> records_;
};

}  // namespace uvo::test
