#pragma once
// The framework's own static descriptor tables: pairs of serialization id and
// descriptor, in a fixed order.
//   A (26): network values, schedules, scheduler, thread and memory cache settings;
//   B (14): schedules, scheduler settings and disk information;
//   C (3):  thread pool and thread manager settings;
//   D (9):  the remoting records.
// Tables A to C answer the system module's static metainfo providers.

#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/serialization/disk_info.h>
#include <component/uvo/serialization/memory_cache_settings.h>
#include <component/uvo/serialization/network_descriptors.h>
#include <component/uvo/serialization/schedule_records.h>
#include <component/uvo/serialization/thread_settings.h>
#include <component/uvo/serialization/transport_records.h>

#include <cstdint>
#include <span>

namespace uvo::serialization {

struct DescriptorTableEntry {
  std::uint32_t serializationId;
  const SerObjDescriptor* descriptor;
};

using DescriptorTable = std::span<const DescriptorTableEntry>;

DescriptorTable DescriptorTableA() noexcept;
DescriptorTable DescriptorTableB() noexcept;
DescriptorTable DescriptorTableC() noexcept;
DescriptorTable DescriptorTableD() noexcept;

// Linear search in table order; eNotFound when the table does not list the id.
inline result_t FindInDescriptorTable(DescriptorTable table, std::uint32_t serializationId,
                                      const SerObjDescriptor** descriptor) noexcept {
  if (descriptor == nullptr) return eInvalidArgument;
  for (const DescriptorTableEntry& entry : table) {
    if (entry.serializationId == serializationId) {
      *descriptor = entry.descriptor;
      return sOk;
    }
  }
  return eNotFound;
}

namespace detail {

// The type information of the base parts TransportServerInfo (A) and
// TransportConnectionInfo (B) that the transport records embed.
const SerFieldTypeInfo* StaticTypeListA() noexcept;
const SerFieldTypeInfo* StaticTypeListB() noexcept;

}  // namespace detail
}  // namespace uvo::serialization
