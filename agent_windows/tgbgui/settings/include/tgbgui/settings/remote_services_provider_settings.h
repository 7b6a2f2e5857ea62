#pragma once
// The settings of the agent's remote-services provider task: how the agent finds and keeps its
// protection-server virtual machine, how it reaches the integration server, how clients are
// balanced, and the remote service locator's limits. Each group is a record of its own; a default
// record holds the defaults the agent starts from.

#include <quorlink/records.h>

#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace product {

struct TagsSettings {
  bool useTags = false;
  uvo::types::u16string_t rnhTag;
};

struct ListDiscovererSettings {
  uvo::types::vector_t<uvo::types::u16string_t> addresses;
};

struct QuorDiscovererSettings {
  std::uint32_t quorConnectionIntervalSeconds = 300;
  std::uint32_t quorReconnectionIntervalSeconds = 30;
  uvo::types::string_t login;
  uvo::types::byte_vector_t password;  // encrypted
  // Handed to the integration-server client as it is.
  quor_service::QuorClientSettings quorSettings;
};

struct ClientsLoadBalancerSettings {
  std::uint32_t numberOfClientsDiff = 60;
};

// The thresholds are kept as stored: an overloaded threshold below the underloaded one is the
// default pair.
struct LargeScaleLoadBalancerSettings {
  std::uint32_t localityLevel = 0;
  std::uint32_t overloadedThresholdPercents = 30;
  std::uint32_t underloadedThresholdPercents = 50;
  std::uint32_t minLoadForMigration = 30;
  std::uint32_t migrationAgentPartPercents = 20;
};

struct RemoteServiceLocatorFactorySettings {
  std::uint32_t remoteCallTimeout = 30000;
  std::uint32_t connectionTimeout = 1000;
  std::uint32_t extraTimeout = 30000;
  std::uint32_t callbackProcessingThreads = 5;
  std::uint32_t extraValue = 0;
  bool extraFlag = false;
  uvo::types::vector_t<uvo::types::u16string_t> extraList;
};

struct RemoteServicesProviderSettings {
  std::uint32_t connectionMode = 0;
  std::uint32_t loadBalancingMode = 0;
  std::uint32_t rnhUnavailableTimeoutSeconds = 300;
  std::uint32_t rnhInfoUnavailableTimeoutSeconds = 1800;
  std::uint32_t rnhAvailabilityPollIntervalSeconds = 15;
  std::uint32_t connectionUnavailableTimeoutSeconds = 0;
  std::uint32_t waitOnStartupSeconds = 20;
  TagsSettings tagsSettings;
  ListDiscovererSettings listDiscovererSettings;
  QuorDiscovererSettings quorDiscovererSettings;
  ClientsLoadBalancerSettings clientsLoadBalancerSettings;
  LargeScaleLoadBalancerSettings largeScaleLoadBalancerSettings;
  RemoteServiceLocatorFactorySettings remoteServiceLocatorFactorySettings;
};

}  // namespace product
