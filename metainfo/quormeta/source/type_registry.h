#pragma once
// The descriptor registry of the client's records: what the host's metainfo registry asks when a
// client record crosses a process boundary.

#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/system/static_metainfo_provider.h>

namespace quor_service::QuorClientSDMapNamespace {

inline constexpr uvo::clsid_t kTypeDescriptorRegistryClassId = 0xFF2ECDE0;

// The 19 records the registry lists, in its order; the two records nested in the protection
// report are described but reached only through the report.
uvo::serialization::DescriptorTable ClientDescriptorMap() noexcept;

using TypeDescriptorStaticRegistry = uvo::StaticMetaInfoProvider<&ClientDescriptorMap>;

}  // namespace quor_service::QuorClientSDMapNamespace
