#pragma once
// The memory cache manager of the system module: one budget of bytes for all the sector caches
// of a process, granted one sector at a time, taken back from other caches by priority when it
// runs out, and given back to the system for sectors that stayed unused.
//
// Lock order: a cache asks for memory while it holds its own holder lock; the manager's lock is
// then taken only to pick victims and is left before any victim's holder lock is taken. A victim
// owes its reserved sectors (its duty count) until they are freed, and a cache that owes sectors
// is refused memory at once, so two caches never wait for each other.

#include "memory_cache/cached_source_impl.h"

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/memory/memory_cache.h>
#include <component/uvo/tracer/tracer.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace uvo {

inline constexpr clsid_t kMemoryCacheManagerClassId = 0x81AC2EDF;

ModuleClassEntry MemoryCacheManagerClass() noexcept;

class MemoryCacheManagerImpl : public IMemoryCacheManager,
                               public IMemoryCacheManager2,
                               public IMemoryCacheManagerConfig,
                               public IMemoryCacheManagerSettings,
                               public IMemoryCacheManagerConfigEx,
                               public IMemoryCacheManagerSettingsEx,
                               public IMemoryCacheManagerConfigAuto {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IMemoryCacheManager>,
                                     InterfaceEntry<IMemoryCacheManager::Iid, IMemoryCacheManager>,
                                     InterfaceEntry<IMemoryCacheManager2::Iid, IMemoryCacheManager2>,
                                     InterfaceEntry<IMemoryCacheManagerConfig::Iid, IMemoryCacheManagerConfig>,
                                     InterfaceEntry<IMemoryCacheManagerSettings::Iid, IMemoryCacheManagerSettings>,
                                     InterfaceEntry<IMemoryCacheManagerConfigEx::Iid, IMemoryCacheManagerConfigEx>,
                                     InterfaceEntry<IMemoryCacheManagerSettingsEx::Iid, IMemoryCacheManagerSettingsEx>,
                                     InterfaceEntry<IMemoryCacheManagerConfigAuto::Iid, IMemoryCacheManagerConfigAuto>>;

  // Throws GetInterfaceException when the locator has no allocator or no tracer.
  explicit MemoryCacheManagerImpl(IServiceLocator* locator);
  ~MemoryCacheManagerImpl();
  MemoryCacheManagerImpl(const MemoryCacheManagerImpl&) = delete;
  MemoryCacheManagerImpl& operator=(const MemoryCacheManagerImpl&) = delete;

  // IMemoryCacheManager, IMemoryCacheManager2
  result_t CreateCache(const CachedSourceSettings* settings, ISource* source, ISource** out) noexcept override;
  result_t CreateCache(const CachedSourceSettingsWithPriority* settings, ISource* source,
                       ISource** out) noexcept override;
  result_t ShrinkUsedMemory() noexcept override;
  // IMemoryCacheManagerConfig, IMemoryCacheManagerSettings
  result_t SetSettings(const MemoryCacheSettings* settings) noexcept override;
  result_t GetSettings(MemoryCacheSettings* settings) noexcept override;
  // IMemoryCacheManagerConfigEx, IMemoryCacheManagerSettingsEx
  result_t SetSettings(const MemoryCacheSettingsEx* settings) noexcept override;
  result_t GetSettings(MemoryCacheSettingsEx* settings) noexcept override;
  // IMemoryCacheManagerConfigAuto
  result_t SetSettings(const MemoryCacheSettingsAuto* settings) noexcept override;

  // Called by the caches themselves; eUnspecified for a null cache.
  result_t Register(CachedSourceImpl* cache) noexcept;
  result_t Unregister(CachedSourceImpl* cache) noexcept;
  // Grants `size` bytes to the cache, taking sectors from other caches when the budget is spent.
  // The caller holds the cache's holder lock; a null cache and a grant of nothing need none, so it
  // is asserted only where the cache's release orders are reached.
  result_t AcquireBlock(CachedSourceImpl* cache, std::uint32_t size, bool isPrivate) noexcept;
  // Takes back a grant whose memory could not be had after all.
  void ReturnBlock(std::uint32_t size, bool isPrivate) noexcept;

  // The physical memory that the automatic settings take their share of: GlobalMemoryStatusEx
  // looked up by name, else GlobalMemoryStatus. Throws CheckResultFailedException when the
  // lookup answers and the call fails.
  static std::uint64_t TotalPhysicalMemory();

  std::uint32_t AllocatedBytes() const noexcept { return allocated_.load(); }
  std::uint32_t PrivateBytes() const noexcept { return private_.load(); }
  std::uint32_t SourceCount() const noexcept;
  // The registered caches, front first.
  std::vector<CachedSourceImpl*> Sources() const;

 private:
  using Orders = std::vector<std::pair<SourceHolderPtr, std::uint32_t>>;

  result_t CreateCacheWithPriority(const CachedSourceSettings& settings, std::uint8_t priority, ISource* source,
                                   ISource** out) noexcept;
  void SetLimits(std::uint32_t low, std::uint32_t high) noexcept;
  // Frees up to `wanted` bytes of other caches for `requester`, lower priorities first; the
  // freed bytes (whole sectors, so possibly more) in `freed`.
  result_t ReleaseFromOthers(std::uint32_t wanted, CachedSourceImpl* requester, std::uint32_t& freed)
      TSA_REQUIRES(requester->holder_->lock);
  // Frees the ordered sectors, each under its cache's holder lock; the freed bytes.
  static std::uint32_t CarryOut(Orders& orders) noexcept;

  // The source list.
  void Unlink(CachedSourceImpl* cache) noexcept TSA_REQUIRES(lock_);
  static void Append(CachedSourceImpl*& head, CachedSourceImpl*& tail, CachedSourceImpl* cache) noexcept;

  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
  std::atomic<std::uint32_t> allocated_{0};
  std::atomic<std::uint32_t> private_{0};
  std::atomic<std::uint64_t> idleTime_{0};
  std::atomic<std::uint32_t> low_{0};
  std::atomic<std::uint32_t> high_{0};
  mutable CriticalSection lock_;
  CachedSourceImpl* head_ TSA_GUARDED_BY(lock_) = nullptr;
  CachedSourceImpl* tail_ TSA_GUARDED_BY(lock_) = nullptr;
  std::uint32_t count_ TSA_GUARDED_BY(lock_) = 0;
};

}  // namespace uvo
