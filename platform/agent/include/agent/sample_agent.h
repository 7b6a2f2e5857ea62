#pragma once
// A managed agent with sample data, for programs that run the console's plug-in without a real
// agent (console_host): the task manager's framework interface answers the agent's locator
// (uvo::IServiceLocator with kTaskManagerParameter), and the locator the investigator with its
// process scenarios, the antimalware facade with a few threats and the remote-services provider
// with its events, the discoverer's status and events, and the antimalware bases' load events. Every object lives as long as the agent; what a
// caller still holds when the agent ends is a fault of the caller (the counts tell).

#include <agent/agent_locator_stand_in.h>
#include <agent/event_sources.h>
#include <agent/investigator_stand_in.h>
#include <agent/remote_services_provider_stand_in.h>
#include <agent/task_services_stand_ins.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace agent {

class SampleAgent {
 public:
  using RemoteServicesEvents = uvo::Object<RemoteServicesProviderEventsSource, uvo::SimpleObjectFactory>;
  using DiscovererEvents = uvo::Object<QuorDiscovererEventsSource, uvo::SimpleObjectFactory>;
  using BasesLoadEvents = uvo::Object<BasesLoadEventsSource, uvo::SimpleObjectFactory>;

  // The sample threats' ids, in the order the facade lists the untreated ones (kind 1).
  static const std::vector<std::uint64_t>& ThreatIds();

  SampleAgent();
  ~SampleAgent();
  SampleAgent(const SampleAgent&) = delete;
  SampleAgent& operator=(const SampleAgent&) = delete;

  // The task manager's framework interface; the caller takes no reference.
  uvo::IServiceLocator& TaskManagerInterface() noexcept { return locator_; }
  // The connection events the status view subscribes to.
  RemoteServicesEvents& ConnectionEvents() noexcept { return *events_; }
  DiscovererEvents& DiscoveryEvents() noexcept { return *discovererEvents_; }
  // How many times the agent's locator was asked for a service.
  std::size_t Requests() const { return locator_.Requests().size(); }
  // How many sinks are subscribed to any of the agent's events.
  std::size_t Subscribers();
  // A further service of the agent's locator (the product events dispatcher the program makes over
  // this agent, the tracer); the caller keeps it alive as long as the agent.
  void Add(uvo::iid_t iid, std::uint32_t parameter, uvo::IObject& service) { locator_.Add(iid, parameter, service); }
  RemoteServicesProviderStandIn& RemoteServices() noexcept { return remoteServices_; }
  ThreatEventsSubscriptionStandIn& ThreatEvents() noexcept { return threatEvents_; }
  // True while nobody but the agent holds a reference to any of its objects.
  bool Unreferenced() const noexcept;

 private:
  void Release() noexcept;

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
  uvo::iface_ptr_t<RemoteServicesEvents> events_;
  uvo::iface_ptr_t<DiscovererEvents> discovererEvents_;
  uvo::iface_ptr_t<BasesLoadEvents> basesLoadEvents_;
};

}  // namespace agent
