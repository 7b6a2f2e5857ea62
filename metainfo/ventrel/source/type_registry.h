#pragma once
// The registry of the agent-report descriptors that the host creates from this module.

#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/system/static_metainfo_provider.h>

namespace product::agent_reports::AgentReportsSDMapNamespace {

inline constexpr uvo::clsid_t kTypeDescriptorRegistryClassId = 0x8538F9FE;

// {serialization id, descriptor} of the nine records, in lookup order.
uvo::serialization::DescriptorTable AgentReportsSDMap() noexcept;

using TypeDescriptorStaticRegistry = uvo::StaticMetaInfoProvider<&AgentReportsSDMap>;

}  // namespace product::agent_reports::AgentReportsSDMapNamespace
