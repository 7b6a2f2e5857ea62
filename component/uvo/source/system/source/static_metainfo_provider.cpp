/*
 * Serves serialization descriptors from fixed tables, by id or as a list of ids. One base class
 * does the work for any table, and the class entries at the end bind it to tables A, B and C. The
 * tables cannot be changed through the provider.
 */
#include "static_metainfo_provider.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/static_metainfo.h>

namespace uvo {

namespace remoting::detail {

// Appends the serialization ids to the caller's vector and keeps what it already holds. An
// exception while it grows becomes a result code, eOutOfMemory by default.
result_t CollectElementPointers(serialization::DescriptorTable table, types::vector_t<std::uint32_t>* ids) noexcept {
  if (ids == nullptr) return eInvalidArgument;
  return GuardedOr(eOutOfMemory, [&] {
    // Counts the ids already present: 10 old ones and a table of 3 reserve 13.
    ids->reserve(static_cast<std::uint32_t>(ids->size() + table.size()));
    for (const serialization::DescriptorTableEntry& entry : table) ids->push_back(entry.serializationId);
    return sOk;
  });
}

}  // namespace remoting::detail

StaticMetaInfoProviderBase::StaticMetaInfoProviderBase(IServiceLocator* locator,
                                                       serialization::DescriptorTable table)
    : table_(table) {
  GetInterface(allocator_, locator);
}

result_t StaticMetaInfoProviderBase::GetMetaInfoIds(types::vector_t<std::uint32_t>* ids) noexcept {
  return remoting::detail::CollectElementPointers(table_, ids);
}

result_t StaticMetaInfoProviderBase::GetMetaInfo(std::uint32_t serializationId,
                                                 const SerObjDescriptor** descriptor) noexcept {
  return serialization::FindInDescriptorTable(table_, serializationId, descriptor);
}

// The table is fixed, so this and the other three calls that would change it refuse without
// looking at their arguments.
result_t StaticMetaInfoProviderBase::RegisterMetaInfo(const SerObjDescriptor*) noexcept { return eNotImplemented; }
result_t StaticMetaInfoProviderBase::UnregisterMetaInfo(std::uint32_t) noexcept { return eNotImplemented; }
result_t StaticMetaInfoProviderBase::AddMetaInfo(const SerObjDescriptor*) noexcept { return eNotImplemented; }
result_t StaticMetaInfoProviderBase::AddMetaInfoWithId(std::uint32_t, const SerObjDescriptor*) noexcept {
  return eNotImplemented;
}

// The table's address is a template argument, so each table makes a distinct provider type under
// its own class id.
ModuleClassEntry StaticMetaInfoTableAClass() noexcept {
  return ModuleClass<StaticMetaInfoProvider<&serialization::DescriptorTableA>>(kStaticMetaInfoTableAClassId);
}
ModuleClassEntry StaticMetaInfoTableBClass() noexcept {
  return ModuleClass<StaticMetaInfoProvider<&serialization::DescriptorTableB>>(kStaticMetaInfoTableBClassId);
}
ModuleClassEntry StaticMetaInfoTableCClass() noexcept {
  return ModuleClass<StaticMetaInfoProvider<&serialization::DescriptorTableC>>(kStaticMetaInfoTableCClassId);
}

}  // namespace uvo
