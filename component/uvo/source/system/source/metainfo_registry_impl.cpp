/*
 * Finds serialization descriptors by id, both those registered here directly and those offered by
 * other registries that are plugged in. A lookup tries the sorted own records first, then the
 * cache of earlier registry answers, then the registries in the order they were added. One
 * reader/writer lock covers this state: lookups share it, while changes, including a store into
 * the cache, take it alone. A generation counter, raised when a registry leaves, keeps a lookup
 * still under way from caching an outdated answer. Init has to succeed before the lock is used.
 */
#include <component/uvo/system/metainfo_registry.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <utility>

namespace uvo::services {
namespace {

constexpr std::int32_t kZeroIdCheckLine = 113;

void TraceAlreadyRegistered(ITracer* tracer, const char* operation, const void* registry, std::uint32_t id) noexcept {
  UVO_TRACE(tracer, trace::LevelWarning,
            operation << " @" << registry << " Meta info id " << id << " has already registred");
}

}  // namespace

// The locator is kept besides the tracer because RegisterMetaInfo asks it for a tracer again when
// it has a duplicate to report.
MetaInfoRegistryImpl::MetaInfoRegistryImpl(IServiceLocator* locator)
    : allocator_(GetInterface<IAllocator>(locator)), tracer_(GetInterface<ITracer>(locator)), locator_(locator) {}

MetaInfoRegistryImpl::~MetaInfoRegistryImpl() = default;

result_t MetaInfoRegistryImpl::Init() noexcept {
  return lock_.Init();
}

// Gives the first record whose id is not below the one asked for: the match if there is one, else
// the place where an insertion keeps records_ sorted. With ids 3 and 7, asking for 5 gives the
// record of 7, so callers must still compare the id. They hold the lock for as long as they use
// the iterator.
MetaInfoRegistryImpl::Records::iterator MetaInfoRegistryImpl::LowerBound(std::uint32_t serializationId) noexcept {
  return std::lower_bound(records_.begin(), records_.end(), serializationId,
                          [](const MetaInfoRecord& record, std::uint32_t id) { return record.serializationId < id; });
}

// The first registry that succeeds wins; a failure of whatever kind just moves on to the next.
// Callers hold lock_ at least shared, so a registry must not call back into a method that takes it
// for writing.
result_t MetaInfoRegistryImpl::FindInRegistries(std::uint32_t serializationId,
                                                const SerObjDescriptor** descriptor) const noexcept {
  for (const auto& registry : registries_) {
    const iface_ptr_t<IStructMetaInfoRegistry> held(registry);
    if (UVO_SUCCEEDED(held->GetMetaInfo(serializationId, descriptor))) return sOk;
  }
  return eNotFound;
}

result_t MetaInfoRegistryImpl::GetMetaInfoIds(types::vector_t<std::uint32_t>* ids) noexcept {
  if (ids == nullptr) return eInvalidArgument;
  return Guarded([&] {
    sync::ReadLock hold(lock_);
    // Built aside so that a failure leaves the caller's vector as it was.
    types::vector_t<std::uint32_t> result(ids->get_allocator());
    // With no own records the caller's ids are kept and the registries' ids are added to them;
    // otherwise the caller's content is replaced.
    if (records_.empty()) {
      result = *ids;
    } else {
      result.reserve(records_.size());
      for (const auto& record : records_) result.push_back(record.serializationId);
    }
    for (const auto& registry : registries_) {
      const iface_ptr_t<IStructMetaInfoRegistry> held(registry);
      types::vector_t<std::uint32_t> theirs;
      // A registry that cannot list its ids is left out and does not fail the whole call.
      if (UVO_FAILED(held->GetMetaInfoIds(&theirs))) continue;
      // Each registry's ids go in front of what was gathered so far: own ids 5 and 9, then
      // registries answering 1 and 2 in turn, give 2, 1, 5, 9. Duplicates are not removed.
      types::vector_t<std::uint32_t> joined(ids->get_allocator());
      joined.reserve(theirs.size() + result.size());
      joined.append(theirs.begin(), theirs.end());
      joined.append(result.begin(), result.end());
      result.swap(joined);
    }
    ids->swap(result);
    return sOk;
  });
}

result_t MetaInfoRegistryImpl::GetMetaInfo(std::uint32_t serializationId,
                                           const SerObjDescriptor** descriptor) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(serializationId != 0, kCheckFile, kZeroIdCheckLine);
    if (descriptor == nullptr) return eInvalidArgument;
    const SerObjDescriptor* found = nullptr;
    result_t result;
    std::uint64_t generation;
    {
      sync::ReadLock hold(lock_);
      // Own records come first, so an id registered here hides a cached registry answer for the
      // same id.
      const auto where = LowerBound(serializationId);
      if (where != records_.end() && where->serializationId == serializationId) {
        *descriptor = where->descriptor;
        return sOk;
      }
      if (const auto cached = cache_.find(serializationId); cached != cache_.end()) {
        *descriptor = cached->second;
        return sOk;
      }
      result = FindInRegistries(serializationId, &found);
      // Read under the same lock as the search, so it stands for exactly the set of registries
      // that gave the answer. The lock must be left before CacheFound, which takes it for writing.
      generation = registriesGeneration_;
    }
    if (UVO_SUCCEEDED(result)) {
      *descriptor = found;
      // Another thread may have cached the same descriptor meanwhile; storing it again is harmless.
      // A registry that left in between must not leave its descriptor behind in the cache.
      if (found != nullptr) CacheFound(serializationId, found, generation);
    }
    return result;
  });
}

void MetaInfoRegistryImpl::CacheFound(std::uint32_t serializationId, const SerObjDescriptor* descriptor,
                                      std::uint64_t generation) noexcept {
  // The cache only saves work: the lookup has succeeded whether or not it can be stored.
  (void)Guarded([&] {
    sync::WriteLock hold(lock_);
    // If the search ran at generation 4 and Unregister has since made it 5, the descriptor is not
    // stored. Register need not raise the counter: a new registry goes to the end of the list and
    // cannot displace an answer already found.
    if (generation == registriesGeneration_) cache_[serializationId] = descriptor;
    return sOk;
  });
}

// Only the pointer is kept, so the descriptor has to stay alive while it is registered. An id that
// a registry already answers for draws a warning but is still added; an id among the own records
// is refused with eFound.
result_t MetaInfoRegistryImpl::RegisterMetaInfo(const SerObjDescriptor* descriptor) noexcept {
  if (descriptor == nullptr) return eInvalidArgument;
  return Guarded([&] {
    const std::uint32_t id = descriptor->serializationId;
    {
      sync::ReadLock hold(lock_);
      const SerObjDescriptor* known = nullptr;
      if (UVO_SUCCEEDED(FindInRegistries(id, &known)))
        TraceAlreadyRegistered(tracer_.get(), "uvo::services::MetaInfoRegistryImpl::RegisterMetaInfo", this, id);
    }
    const char* registeredName = nullptr;
    {
      // The deciding test and the insertion share one exclusive lock, so of two threads adding the
      // same new id one gets eFound. The error is traced after the lock is left.
      sync::WriteLock hold(lock_);
      const auto where = LowerBound(id);
      if (where == records_.end() || where->serializationId != id) {
        records_.insert(where, MetaInfoRecord{id, descriptor});
        return sOk;
      }
      registeredName = where->descriptor->name;
    }
    iface_ptr_t<ITracer> tracer;
    const result_t found = locator_->GetInterface(ITracer::Iid, 0, tracer.put_void());
    if (UVO_SUCCEEDED(found) && tracer) {
      UVO_TRACE(tracer.get(), trace::LevelError,
                "Failed to register metainfo: duplicate serialization id "
                    << "0x" << text::MakeHexField(id) << " (" << registeredName << " and " << descriptor->name << ")");
    }
    return eFound;
  });
}

// Removes own records only. The cache needs no clearing, since it holds nothing but registry
// answers; a later lookup of the id may still succeed through a registry.
result_t MetaInfoRegistryImpl::UnregisterMetaInfo(std::uint32_t serializationId) noexcept {
  return Guarded([&] {
    sync::WriteLock hold(lock_);
    const auto where = LowerBound(serializationId);
    if (where == records_.end() || where->serializationId != serializationId) return eNotFound;
    records_.erase(where);
    return sOk;
  });
}

result_t MetaInfoRegistryImpl::AddMetaInfo(const SerObjDescriptor* descriptor) noexcept {
  return RegisterMetaInfo(descriptor);
}

result_t MetaInfoRegistryImpl::AddMetaInfoWithId(std::uint32_t serializationId,
                                                 const SerObjDescriptor* descriptor) noexcept {
  if (descriptor == nullptr || descriptor->serializationId != serializationId) return eInvalidArgument;
  return AddMetaInfo(descriptor);
}

result_t MetaInfoRegistryImpl::Register(IStructMetaInfoRegistry* registry) noexcept {
  if (registry == nullptr) return eInvalidArgument;
  return Guarded([&] {
    // The ids serve only the warnings below, so a failure to list them does not stop the
    // registration. They are fetched before the lock is taken.
    types::vector_t<std::uint32_t> ids;
    (void)registry->GetMetaInfoIds(&ids);
    {
      sync::ReadLock hold(lock_);
      if (!registries_.empty()) {
        for (const std::uint32_t id : ids) {
          const SerObjDescriptor* known = nullptr;
          if (UVO_SUCCEEDED(FindInRegistries(id, &known)))
            TraceAlreadyRegistered(tracer_.get(), "uvo::services::MetaInfoRegistryImpl::Register", this, id);
        }
      }
    }
    sync::WriteLock hold(lock_);
    const auto same = [registry](const iface_ptr_t<IStructMetaInfoRegistry>& held) { return held.get() == registry; };
    // Registries are compared by pointer. This test comes after the warnings, so adding the same
    // registry twice first warns about its ids and then returns eFound.
    if (std::any_of(registries_.begin(), registries_.end(), same)) return eFound;
    registries_.emplace_back(registry);
    return sOk;
  });
}

// A null pointer ends as eNotFound, since Register lets none into the list.
result_t MetaInfoRegistryImpl::Unregister(IStructMetaInfoRegistry* registry) noexcept {
  return Guarded([&] {
    // Declared before the lock: the registry's last release runs after the lock is left.
    iface_ptr_t<IStructMetaInfoRegistry> removed;
    sync::WriteLock hold(lock_);
    const auto same = [registry](const iface_ptr_t<IStructMetaInfoRegistry>& held) { return held.get() == registry; };
    const auto where = std::find_if(registries_.begin(), registries_.end(), same);
    if (where == registries_.end()) return eNotFound;
    removed = std::move(*where);
    registries_.erase(where);
    // Cached descriptors may have come from the registry that leaves.
    cache_.clear();
    ++registriesGeneration_;
    return sOk;
  });
}

}  // namespace uvo::services
