/*
 * Keeps factories by numeric id and extends the search to attached sub-registries. A lookup goes
 * through the registry's own records, then a cache of which sub-registry answered an id before,
 * then the sub-registries in the order they were attached. Records and cache are vectors sorted by
 * id for binary search, and one reader-writer lock covers them together with the sub-registry
 * list. Init has to set that lock up before other calls use it.
 */
#include <component/uvo/system/ps_factory_registry.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <utility>

namespace uvo::services {
namespace {

constexpr const char* kRegisterFactoryContext = "uvo::services::PSFactoryRegistryImpl::RegisterFactory";
constexpr const char* kRegisterContext = "uvo::services::PSFactoryRegistryImpl::Register";

// Lower bound by unsigned id over a vector sorted by id.
template <class Vector>
auto LowerBound(Vector& records, std::uint32_t id) noexcept {
  return std::lower_bound(records.begin(), records.end(), id,
                          [](const auto& record, std::uint32_t wanted) { return record.id < wanted; });
}

template <class Vector>
auto FindId(Vector& records, std::uint32_t id) noexcept {
  const auto where = LowerBound(records, id);
  // The bound may land on a larger id: with 3 and 7 stored, a search for 5 stops at 7 and must
  // count as not found.
  return (where != records.end() && where->id == id) ? where : records.end();
}

}  // namespace

PSFactoryRegistryImpl::PSFactoryRegistryImpl(IServiceLocator* locator) {
  GetInterface(allocator_, locator);
  GetInterface(tracer_, locator);
  locator_.assign(locator);
}

PSFactoryRegistryImpl::~PSFactoryRegistryImpl() = default;

result_t PSFactoryRegistryImpl::Init() noexcept { return lock_.Init(); }

// The caller holds lock_. The first registry that reports success wins, even if it delivered no
// factory, so callers that need one must test it as well.
iface_ptr_t<IPSFactoryRegistry2> PSFactoryRegistryImpl::FindInSubRegistries(std::uint32_t id,
                                                                            iface_ptr_t<IObject>& factory) const noexcept {
  for (const iface_ptr_t<IPSFactoryRegistry2>& registry : subRegistries_) {
    // This reference is also the return value, which lets the caller keep using the registry after
    // leaving the lock.
    iface_ptr_t<IPSFactoryRegistry2> held(registry);
    if (UVO_SUCCEEDED(held->GetFactory(id, factory.put()))) return held;
  }
  // Drops anything a failing registry may have left in the holder.
  factory.reset();
  return nullptr;
}

void PSFactoryRegistryImpl::TraceAlreadyRegistered(const char* operation, std::uint32_t id) const noexcept {
  UVO_TRACE(tracer_.get(), trace::LevelWarning,
            operation << " @" << static_cast<const void*>(this) << " Factory id " << id << " has already registred");
}

bool PSFactoryRegistryImpl::IsSubRegistry(const IPSFactoryRegistry2* registry) const noexcept {
  return std::any_of(subRegistries_.begin(), subRegistries_.end(),
                     [registry](const iface_ptr_t<IPSFactoryRegistry2>& held) { return held.get() == registry; });
}

// Needs the write lock. A null registry removes the entry for the id; otherwise the entry is
// replaced, or inserted at its lower bound so that the order holds.
void PSFactoryRegistryImpl::UpdateCache(std::uint32_t id, IPSFactoryRegistry2* registry) {
  const auto where = LowerBound(cache_, id);
  const bool present = where != cache_.end() && where->id == id;
  if (registry == nullptr) {
    if (present) cache_.erase(where);
  } else if (present) {
    where->registry = registry;
  } else {
    cache_.insert(where, SubRegistryCacheEntry{id, registry});
  }
}

result_t PSFactoryRegistryImpl::RegisterFactory(std::uint32_t id, IObject* factory) noexcept {
  return Guarded([&] {
    {
      iface_ptr_t<IObject> provided;
      // This section only warns, since an own factory takes precedence over a sub-registry's. It
      // must end before the write lock is requested, or the thread would wait for its own read
      // lock.
      sync::ReadLock hold(lock_);
      if (FindInSubRegistries(id, provided)) TraceAlreadyRegistered(kRegisterFactoryContext, id);
    }
    sync::WriteLock hold(lock_);
    const auto where = LowerBound(factories_, id);
    // Only a duplicate among the own records is refused; the factory registered first stays.
    if (where != factories_.end() && where->id == id) return eFound;
    factories_.insert(where, FactoryRecord{id, iface_ptr_t<IObject>(factory)});
    return sOk;
  });
}

result_t PSFactoryRegistryImpl::UnregisterFactory(std::uint32_t id) noexcept {
  return Guarded([&] {
    // Declared before the lock: the factory's last release runs after it is left.
    iface_ptr_t<IObject> removed;
    sync::WriteLock hold(lock_);
    const auto where = FindId(factories_, id);
    if (where == factories_.end()) return eNotFound;
    removed = std::move(where->factory);
    factories_.erase(where);
    return sOk;
  });
}

// Works in two phases: the search runs under the read lock, and the write lock is taken only if
// the cache has to change. A hit in the own records or the cache, or a plain miss, never takes it.
result_t PSFactoryRegistryImpl::GetFactory(std::uint32_t id, IObject** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  return Guarded([&] {
    iface_ptr_t<IObject> factory;
    iface_ptr_t<IPSFactoryRegistry2> answered;
    bool stale = false;
    {
      sync::ReadLock hold(lock_);
      const auto own = FindId(factories_, id);
      // A record holding a null factory counts as absent, and the search goes on to the
      // sub-registries.
      if (own != factories_.end() && own->factory) {
        own->factory.CopyTo(out);
        return sOk;
      }
      const auto cached = FindId(cache_, id);
      if (cached != cache_.end()) {
        if (UVO_SUCCEEDED(cached->registry->GetFactory(id, factory.put())) && factory) {
          *out = factory.detach();
          return sOk;
        }
        // The remembered registry no longer delivers. The full search below either finds a
        // replacement for the entry or leaves it to be removed.
        stale = true;
      }
      answered = FindInSubRegistries(id, factory);
      // A registry that answers without a factory does not count.
      if (!factory) answered.reset();
    }
    if (answered || stale) {
      // The reference in answered keeps the registry alive between the two sections, so its
      // address cannot have been reused when it is compared with the list.
      sync::WriteLock hold(lock_);
      // Unregister may have run since the read section.
      if (answered && IsSubRegistry(answered.get()))
        UpdateCache(id, answered.get());
      else if (stale)
        UpdateCache(id, nullptr);
    }
    if (!factory) return eNotFound;
    *out = factory.detach();
    return sOk;
  });
}

result_t PSFactoryRegistryImpl::GetFactoryIds(types::vector_t<std::uint32_t>* ids) noexcept {
  if (ids == nullptr) return eInvalidArgument;
  return Guarded([&] {
    using IdVector = types::vector_t<std::uint32_t>;
    // The result is built in locals and swapped in at the end, so a failure midway leaves the
    // caller's vector as it was. Using the caller's allocator throughout keeps that swap valid.
    IdVector own(ids->get_allocator());
    types::vector_t<IdVector> fromSubRegistries;
    {
      sync::ReadLock hold(lock_);
      own.reserve(factories_.size());
      for (const FactoryRecord& record : factories_) own.push_back(record.id);
      fromSubRegistries.reserve(subRegistries_.size());
      for (const iface_ptr_t<IPSFactoryRegistry2>& registry : subRegistries_) {
        iface_ptr_t<IPSFactoryRegistry2> held(registry);
        IdVector answer(ids->get_allocator());
        // A sub-registry that fails is left out and does not fail the whole call.
        if (UVO_SUCCEEDED(held->GetFactoryIds(&answer))) fromSubRegistries.push_back(std::move(answer));
      }
    }
    // Each sub-registry's ids go in front of what came before it.
    IdVector all(ids->get_allocator());
    // Walks backwards: with own id 1 and sub-registries answering 2 and then 3, the result is 3,
    // 2, 1. Ids offered more than once are repeated.
    for (auto answer = fromSubRegistries.end(); answer != fromSubRegistries.begin();) {
      --answer;
      all.append(answer->begin(), answer->end());
    }
    all.append(own.begin(), own.end());
    ids->swap(all);
    return sOk;
  });
}

result_t PSFactoryRegistryImpl::Register(IPSFactoryRegistry2* registry) noexcept {
  if (registry == nullptr) return eInvalidArgument;
  return Guarded([&] {
    // The new registry is asked for its ids before the lock is taken, so its code does not run
    // under this lock. If it fails, the overlap warnings may be incomplete, but it is still
    // attached.
    types::vector_t<std::uint32_t> incoming;
    (void)registry->GetFactoryIds(&incoming);
    {
      sync::ReadLock hold(lock_);
      for (const std::uint32_t id : incoming) {
        iface_ptr_t<IObject> provided;
        if (FindInSubRegistries(id, provided)) TraceAlreadyRegistered(kRegisterContext, id);
      }
    }
    sync::WriteLock hold(lock_);
    // Tested in the same write section as the insertion, so two concurrent calls cannot attach one
    // registry twice.
    if (IsSubRegistry(registry)) return eFound;
    subRegistries_.push_back(iface_ptr_t<IPSFactoryRegistry2>(registry));
    return sOk;
  });
}

result_t PSFactoryRegistryImpl::Unregister(IPSFactoryRegistry2* registry) noexcept {
  if (registry == nullptr) return eInvalidArgument;
  return Guarded([&] {
    // Declared before the lock: the registry's last release runs after it is left.
    iface_ptr_t<IPSFactoryRegistry2> removed;
    sync::WriteLock hold(lock_);
    const auto where = std::find_if(subRegistries_.begin(), subRegistries_.end(),
                                    [registry](const iface_ptr_t<IPSFactoryRegistry2>& held) { return held.get() == registry; });
    if (where == subRegistries_.end()) return eNotFound;
    removed = std::move(*where);
    subRegistries_.erase(where);
    // Cache entries naming this registry must go in the same write section, or a later GetFactory
    // would still call a registry that is no longer attached.
    cache_.erase(std::remove_if(cache_.begin(), cache_.end(),
                                [registry](const SubRegistryCacheEntry& entry) { return entry.registry == registry; }),
                 cache_.end());
    return sOk;
  });
}

}  // namespace uvo::services
