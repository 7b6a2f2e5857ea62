/*
 * Keeps services in a table sorted by interface id and then class id, with one entry for each
 * interface a class registers. Lookups use binary search in that order, so inserts must keep it.
 * One lock guards the table, and removed services are moved to a local table first, so that their
 * release runs outside the lock.
 */
#include <component/uvo/system/service_registry.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <utility>

namespace uvo {
namespace {

// Find and Register must share this order, or the binary search misses entries.
template <class Entry>
bool EntryBefore(const Entry& entry, std::pair<iid_t, clsid_t> key) noexcept {
  return entry.iid != key.first ? entry.iid < key.first : entry.classId < key.second;
}

}  // namespace

ServiceRegistry::ServiceRegistry(IAllocator* allocator) noexcept : allocator_(allocator), entries_(allocator_) {}

ServiceRegistry::~ServiceRegistry() { Clear(); }

result_t ServiceRegistry::QueryInterface(iid_t iid, void** out) noexcept {
  return QueryInterfaceFromMap(this, iid, out, [] {});
}

// Call with lock_ held; the pointer returned carries no reference of its own. With entries (5, 10)
// and (5, 20), parameter 0 finds class 10, 20 finds class 20, and 15 lands on class 20 but is
// rejected.
IObject* ServiceRegistry::Find(iid_t iid, std::uint32_t parameter) const noexcept {
  // With parameter 0 the lower bound of (iid, 0) is the lowest class id of iid.
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), std::pair{iid, parameter},
                                      EntryBefore<Entry>);
  if (found != entries_.end() && found->iid == iid && (parameter == 0 || found->classId == parameter))
    return found->service.get();
  if (iid != 0 || entries_.empty()) return nullptr;
  // Interface id 0 names any entry of the class.
  const auto ofClass = std::find_if(entries_.begin(), entries_.end(),
                                    [parameter](const Entry& entry) { return entry.classId == parameter; });
  return ofClass != entries_.end() ? ofClass->service.get() : nullptr;
}

result_t ServiceRegistry::GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  // The registry answers for itself only when no class id is given; otherwise the table decides.
  if (parameter == 0 && (iid == IServiceRegistry::Iid || iid == IServiceLocator::Iid)) return QueryInterface(iid, out);
  return Guarded([&] {
    CriticalSectionLock hold(lock_);
    IObject* service = Find(iid, parameter);
    if (service == nullptr) return eNoInterface;
    // Queried under the lock, as Unregister on another thread could otherwise release the service
    // first.
    return service->QueryInterface(iid, out);
  });
}

// An empty range, also as two null pointers, is accepted and adds no entry.
result_t ServiceRegistry::Register(clsid_t classId, const iid_t* begin, const iid_t* end, IObject* service) noexcept {
  if (service == nullptr || (begin == nullptr) != (end == nullptr) || begin > end) return eInvalidArgument;
  return Guarded([&] {
    CriticalSectionLock hold(lock_);
    // A class id is registered as a whole, so a second call cannot add interfaces to it.
    if (std::any_of(entries_.begin(), entries_.end(), [classId](const Entry& entry) { return entry.classId == classId; }))
      return eAlreadyDone;
    for (const iid_t* iid = begin; iid != end; ++iid) {
      const auto where = std::lower_bound(entries_.begin(), entries_.end(), std::pair{*iid, classId}, EntryBefore<Entry>);
      entries_.insert(where, Entry{*iid, classId, iface_ptr_t<IObject>(service)});
    }
    return sOk;
  });
}

result_t ServiceRegistry::Unregister(clsid_t classId) noexcept {
  return Guarded([&] {
    // Declared first so that the removed services are released after the lock is left.
    Table removed(allocator_);
    CriticalSectionLock hold(lock_);
    const auto ofClass = [classId](const Entry& entry) { return entry.classId == classId; };
    // An unknown class id is no error but yields sFalse.
    return types::MoveOutIf(entries_, removed, ofClass) == 0 ? sFalse : sOk;
  });
}

// Swapping empties the table in one step under the lock; the services are released when the local
// table goes out of scope.
void ServiceRegistry::Clear() noexcept {
  Table taken(allocator_);
  {
    CriticalSectionLock hold(lock_);
    taken.swap(entries_);
  }
}

}  // namespace uvo
