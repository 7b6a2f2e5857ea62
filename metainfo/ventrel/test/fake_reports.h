#pragma once
// One object behind both report interfaces, for the module test and the stub fuzz target.

#include <ventrel/agent_reports.h>
#include <ventrel/report_interfaces.h>

#include "support/call_journal.h"
#include "support/stack_object.h"

#include <cstdint>
#include <string>

namespace product::agent_reports::test {

using uvo::iid_t;
using uvo::result_t;

// One object behind both report interfaces. GetEvents records what arrived and leaves `reply`.
class FakeReports final : public uvo::test::StackObject<IEventsProvider, ISystemEventLog> {
 public:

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

  uvo::test::CallJournal journal;
  result_t answer = uvo::sOk;
  Events reply;
};

}  // namespace product::agent_reports::test
