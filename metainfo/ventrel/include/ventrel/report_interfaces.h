#pragma once
// Agent-report interfaces that other components implement and that cross processes through this
// module's proxies and stubs; only their declarations live here.

#include <ventrel/agent_reports.h>

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>

namespace product::agent_reports {

namespace event_severity {
// The values are the implementer's; they are only carried, as unsigned 32-bit values.
enum Enum : std::uint32_t {};
}  // namespace event_severity

struct IEventsProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x904C2972;
  // `events` travels both ways: what the object leaves in it replaces the caller's content.
  virtual uvo::result_t GetEvents(std::uint32_t first, std::uint8_t second, Events& events) = 0;

 protected:
  ~IEventsProvider() = default;
};

struct ISystemEventLog : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x185E5CF9;
  virtual uvo::result_t WriteEvent(event_severity::Enum severity, const uvo::types::u16string_t& text) = 0;

 protected:
  ~ISystemEventLog() = default;
};

}  // namespace product::agent_reports
