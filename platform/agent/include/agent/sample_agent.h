#pragma once
// A managed agent with sample data, for programs that run the console's plug-in without a real
// agent (console_host): the task manager's framework interface answers the agent's locator
// (uvo::IServiceLocator with kTaskManagerParameter), and the locator the investigator with its
// process scenarios, the antimalware facade with a few threats and the remote-services provider
// with its events and the discoverer's status. Every object lives as long as the agent; what a
// caller still holds when the agent ends is a fault of the caller (the counts tell).

#include <agent/agent_locator_stand_in.h>
#include <agent/event_sources.h>
#include <agent/investigator_stand_in.h>
#include <agent/remote_services_provider_stand_in.h>
#include <agent/task_services_stand_ins.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>

#include <cstdint>
#include <vector>

namespace agent {

class SampleAgent {
 public:
  using RemoteServicesEvents = uvo::Object<RemoteServicesProviderEventsSource, uvo::SimpleObjectFactory>;

  // The sample threats' ids, in the order the facade lists them (kind 0: every threat).
  static const std::vector<std::uint64_t>& ThreatIds();

  SampleAgent();
  ~SampleAgent();
  SampleAgent(const SampleAgent&) = delete;
  SampleAgent& operator=(const SampleAgent&) = delete;

  // The task manager's framework interface; the caller takes no reference.
  uvo::IServiceLocator& TaskManagerInterface() noexcept { return locator_; }
  // The connection events the status view subscribes to.
  RemoteServicesEvents& ConnectionEvents() noexcept { return *events_; }
  RemoteServicesProviderStandIn& RemoteServices() noexcept { return remoteServices_; }
  ThreatEventsSubscriptionStandIn& ThreatEvents() noexcept { return threatEvents_; }
  // True while nobody but the agent holds a reference to any of its objects.
  bool Unreferenced() const noexcept;

 private:
  AgentLocatorStandIn locator_;
  InvestigatorStandIn investigator_;
  ScenarioStandIn<investigation::IGUIGetProcessInfo2> processInfo_;
  ScenarioStandIn<investigation::IGUIGetCreatorChain> creatorChain_;
  ScenarioStandIn<investigation::IParentsTreeScenario> parentsTree_;
  ThreatsInfoProviderStandIn threats_;
  ThreatsOperationsStandIn operations_{&threats_};
  ThreatEventsSubscriptionStandIn threatEvents_;
  RemoteServicesProviderStandIn remoteServices_;
  QuorDiscovererStatusProviderStandIn discoverer_;
  RemoteServicesEvents* events_ = nullptr;
};

}  // namespace agent
