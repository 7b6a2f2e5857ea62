#include "type_registry.h"

#include <ventrel/agent_reports.h>

namespace product::agent_reports::AgentReportsSDMapNamespace {
namespace {

template <class T>
uvo::serialization::DescriptorTableEntry Entry() noexcept {
  return {uvo::SerTypeTraits<T>::kSerializationId, uvo::DescriptorOf<T>()};
}

// Filled from the records' descriptor slots while the module loads, before any registry exists.
const uvo::serialization::DescriptorTableEntry kAgentReportsSDMap[] = {
    Entry<TaskHeader>(),         Entry<WebControlReportEvent>(), Entry<EntAppControlEvent>(),
    Entry<DeviceControlEvent>(), Entry<ReportEventType>(),       Entry<Notification>(),
    Entry<Event>(),              Entry<Events>(),                Entry<ProfileBase>(),
};

}  // namespace

uvo::serialization::DescriptorTable AgentReportsSDMap() noexcept {
  return kAgentReportsSDMap;
}

}  // namespace product::agent_reports::AgentReportsSDMapNamespace
