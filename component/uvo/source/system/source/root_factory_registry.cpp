/*
 * Keeps object factories by class id in a vector sorted by that id, searched by binary search
 * under one reader-writer lock. Init prepares the lock and must come before the other operations.
 * Factories that leave the table are moved into locals that outlive the lock, so their destructors
 * may call back into the registry.
 */
#include <component/uvo/system/root_factory_registry.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <utility>

namespace uvo {

RootFactoryRegistry::~RootFactoryRegistry() { (void)Clear(); }

result_t RootFactoryRegistry::QueryInterface(iid_t iid, void** out) noexcept {
  return QueryInterfaceFromMap(this, iid, out, [] {});
}

RootFactoryRegistry::Table::iterator RootFactoryRegistry::LowerBound(clsid_t classId) noexcept {
  return std::lower_bound(records_.begin(), records_.end(), classId,
                          [](const Record& record, clsid_t id) { return record.classId < id; });
}

result_t RootFactoryRegistry::RegisterFactory(clsid_t classId, IObjectFactory* factory) noexcept {
  return Guarded([&] {
    // Both arguments are checked before the lock is taken; the table relies on non-null factories
    // and non-zero class ids.
    UVO_CHECK_AT(factory != nullptr, kCheckFile, 63);
    UVO_CHECK_AT(classId != 0, kCheckFile, 64);
    sync::WriteLock hold(lock_);
    const auto where = LowerBound(classId);
    // A second registration does not replace the first. Otherwise the bound just found is the
    // place that keeps the order.
    if (where != records_.end() && where->classId == classId) return eAlreadyExists;
    records_.insert(where, Record{classId, iface_ptr_t<IObjectFactory>(factory)});
    return sOk;
  });
}

result_t RootFactoryRegistry::UnregisterFactory(clsid_t classId) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(classId != 0, kCheckFile, 97);
    // Declared before the lock: the factory's final release runs after it is left.
    iface_ptr_t<IObjectFactory> removed;
    sync::WriteLock hold(lock_);
    const auto where = LowerBound(classId);
    if (where == records_.end() || where->classId != classId) return eNotFound;
    removed = std::move(where->factory);
    records_.erase(where);
    return sOk;
  });
}

result_t RootFactoryRegistry::GetFactory(clsid_t classId, IObjectFactory** out) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(out != nullptr, kCheckFile, 35);
    UVO_CHECK_AT(classId != 0, kCheckFile, 36);
    // The caller's reference is taken while the read lock is held, so a concurrent
    // UnregisterFactory cannot drop the last one in between.
    sync::ReadLock hold(lock_);
    const auto where = LowerBound(classId);
    if (where == records_.end() || where->classId != classId) return eNotFound;
    where->factory.CopyTo(out);
    return sOk;
  });
}

result_t RootFactoryRegistry::Init() noexcept { return lock_.Init(); }

result_t RootFactoryRegistry::Clear() noexcept {
  return Guarded([&] {
    // The swap empties the table in one step; the factories are released when this local ends,
    // after the inner block has left the lock.
    Table taken;
    {
      sync::WriteLock hold(lock_);
      taken.swap(records_);
    }
    return sOk;
  });
}

}  // namespace uvo
