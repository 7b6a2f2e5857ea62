#pragma once
// One object behind both report interfaces, for the module test and the stub fuzz target.

#include <ventrel/agent_reports.h>
#include <ventrel/report_interfaces.h>

#include "support/call_journal.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace product::agent_reports::test {

using uvo::iid_t;
using uvo::result_t;

// One object behind both report interfaces. GetEvents records what arrived and leaves `reply`.
class FakeReports final : public IEventsProvider, public ISystemEventLog {
 public:
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t iid, void** out) override {
    switch (iid) {
      case 0:
      case IEventsProvider::Iid: *out = static_cast<IEventsProvider*>(this); break;
      case ISystemEventLog::Iid: *out = static_cast<ISystemEventLog*>(this); break;
      default: *out = nullptr; return uvo::eNoInterface;
    }
    AddRef();
    return uvo::sOk;
  }

  result_t GetEvents(std::uint32_t first, std::uint8_t second, Events& events) override {
    std::string line = "GetEvents " + std::to_string(first) + " " + std::to_string(second) + " [";
    for (const Event& event : events.events) line += std::to_string(event.eventId) + " ";
    journal.Add(line + "]");
    events = reply;
    return answer;
  }
  result_t WriteEvent(event_severity::Enum severity, const uvo::types::u16string_t& text) override {
    std::string line = "WriteEvent " + std::to_string(static_cast<std::uint32_t>(severity)) + " ";
    for (char16_t c : text) line += static_cast<char>(c);
    journal.Add(line);
    return answer;
  }

  IObject* Object() { return static_cast<IEventsProvider*>(this); }
  std::int32_t RefCount() const { return refs_; }

  uvo::test::CallJournal journal;
  result_t answer = uvo::sOk;
  Events reply;

 private:
  std::atomic<std::int32_t> refs_{1};
};

}  // namespace product::agent_reports::test
