#pragma once
// A trace record as the formatter hands it to a channel: prefix and message; an empty prefix is a
// null range.

#include <component/uvo/tracer/channel.h>

#include <cstdint>
#include <string_view>

namespace uvo::test {

struct TestRecord {
  TestRecord(std::string_view prefix, std::string_view message, std::uint32_t level = 700) : record{} {
    if (!prefix.empty()) {
      record.prefixBegin = prefix.data();
      record.prefixEnd = prefix.data() + prefix.size();
    }
    record.messageBegin = message.data();
    record.messageEnd = message.data() + message.size();
    record.textBegin = record.messageBegin;
    record.textEnd = record.messageEnd;
    record.level = level;
  }
  const tracer::TraceRecord* operator&() const { return &record; }
  tracer::TraceRecord record;
};

}  // namespace uvo::test
