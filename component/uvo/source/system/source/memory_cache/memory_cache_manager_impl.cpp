#include "memory_cache/memory_cache_manager_impl.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/trace/trace_stream.h>
#include <pal/windows.h>

#include <algorithm>

namespace uvo {

namespace {

constexpr const char* kFile = "component/uvo/source/system/source/memory_cache/memory_cache_manager_impl";
constexpr std::int32_t kMemoryStatusLine = 124;

constexpr std::uint64_t kTicksPerMillisecond = 10000;

bool FitsIn32Bits(std::uint64_t value) noexcept {
  return (value >> 32) == 0;
}

std::uint64_t Now() noexcept {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

}  // namespace

ModuleClassEntry MemoryCacheManagerClass() noexcept {
  return ModuleClass<MemoryCacheManagerImpl>(kMemoryCacheManagerClassId);
}

MemoryCacheManagerImpl::MemoryCacheManagerImpl(IServiceLocator* locator) : locator_(locator) {
  GetInterface(allocator_, locator);
  GetInterface(tracer_, locator);
}

MemoryCacheManagerImpl::~MemoryCacheManagerImpl() = default;

result_t MemoryCacheManagerImpl::SetSettings(const MemoryCacheSettings* settings) noexcept {
  if (settings == nullptr) return eInvalidArgument;
  idleTime_.store(settings->idleTime);
  SetLimits(settings->low, settings->high);
  return sOk;
}

result_t MemoryCacheManagerImpl::GetSettings(MemoryCacheSettings* settings) noexcept {
  if (settings == nullptr) return eInvalidArgument;
  settings->low = low_.load();
  settings->high = high_.load();
  settings->idleTime = idleTime_.load();
  return sOk;
}

result_t MemoryCacheManagerImpl::SetSettings(const MemoryCacheSettingsEx* settings) noexcept {
  if (settings == nullptr) return eInvalidArgument;
  if (!FitsIn32Bits(settings->minimumCacheSize) || !FitsIn32Bits(settings->maximumCacheSize)) return eOutOfMemory;
  idleTime_.store(std::uint64_t{settings->shrinkAgeLimit} * kTicksPerMillisecond);
  SetLimits(static_cast<std::uint32_t>(settings->minimumCacheSize), static_cast<std::uint32_t>(settings->maximumCacheSize));
  return sOk;
}

result_t MemoryCacheManagerImpl::GetSettings(MemoryCacheSettingsEx* settings) noexcept {
  if (settings == nullptr) return eInvalidArgument;
  settings->minimumCacheSize = low_.load();
  settings->maximumCacheSize = high_.load();
  settings->shrinkAgeLimit = static_cast<std::uint32_t>(idleTime_.load() / kTicksPerMillisecond);
  return sOk;
}

result_t MemoryCacheManagerImpl::SetSettings(const MemoryCacheSettingsAuto* settings) noexcept {
  if (settings == nullptr) return eInvalidArgument;
  return Guarded([&] {
    if (!FitsIn32Bits(settings->minimumCacheSize) || !FitsIn32Bits(settings->absoluteCacheLimit) ||
        settings->physicalMemoryPercentageLimit > 100) {
      return eOutOfMemory;
    }
    std::uint64_t computed = 0;
    if (settings->physicalMemoryPercentageLimit != 0) {
      // total x share / 100 without overflow.
      const std::uint64_t total = TotalPhysicalMemory();
      const std::uint64_t share = settings->physicalMemoryPercentageLimit;
      computed = total / 100 * share + total % 100 * share / 100;
    }
    const std::uint64_t low = settings->minimumCacheSize;
    const std::uint64_t high = std::min(settings->absoluteCacheLimit, computed);
    UVO_TRACE(tracer_.get(), trace::LevelInfo, "Calculated memory cache settings: " << low << " : " << high);
    idleTime_.store(std::uint64_t{settings->shrinkAgeLimit} * kTicksPerMillisecond);
    SetLimits(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high));
    return sOk;
  });
}

std::uint64_t MemoryCacheManagerImpl::TotalPhysicalMemory() {
  using StatusExFn = BOOL(WINAPI*)(LPMEMORYSTATUSEX);
  // Looked up at each call: the function may be missing on the system it runs on.
  const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
  const auto statusEx =
      kernel32 != nullptr ? reinterpret_cast<StatusExFn>(GetProcAddress(kernel32, "GlobalMemoryStatusEx")) : nullptr;
  if (statusEx != nullptr) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!statusEx(&status)) UVO_CHECK_RESULT_AT(ResultFromLastWin32Error(), kFile, kMemoryStatusLine);
    return status.ullTotalPhys;
  }
  MEMORYSTATUS status{};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  return status.dwTotalPhys;
}

void MemoryCacheManagerImpl::SetLimits(std::uint32_t low, std::uint32_t high) noexcept {
  UVO_TRACE(tracer_.get(), trace::LevelImportant, "cache\tset limits: low=" << low << ", high=" << high);
  low_.store(low);
  high_.store(high);
  if (high < allocated_.load()) static_cast<IMemoryCacheManager*>(this)->ShrinkUsedMemory();
}

result_t MemoryCacheManagerImpl::CreateCache(const CachedSourceSettings* settings, ISource* source,
                                             ISource** out) noexcept {
  if (settings == nullptr) return eInvalidArgument;
  return CreateCacheWithPriority(*settings, static_cast<std::uint8_t>(kDefaultCachePriority), source, out);
}

result_t MemoryCacheManagerImpl::CreateCache(const CachedSourceSettingsWithPriority* settings, ISource* source,
                                             ISource** out) noexcept {
  if (settings == nullptr) return eInvalidArgument;
  return CreateCacheWithPriority(*settings, static_cast<std::uint8_t>(settings->priority & 0xFF), source, out);
}

result_t MemoryCacheManagerImpl::CreateCacheWithPriority(const CachedSourceSettings& settings, std::uint8_t priority,
                                                         ISource* source, ISource** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (high_.load() == 0) {
    UVO_TRACE(tracer_.get(), trace::LevelError,
              "cache\tAttempting to create cache from uninitialized MemoryCacheManager (pass correct "
              "MemoryCacheSettings2 to fix it)");
  }
  using CacheObject = Object<CachedSourceImpl, LocatorObjectFactory>;
  iface_ptr_t<CacheObject> cache;
  const result_t created = CacheObject::Create(locator_.get(), cache.put());
  if (UVO_FAILED(created)) return created;
  if (cache == nullptr) return eUnexpected;
  const result_t initialised = cache->Init(this, source, settings, priority);
  if (UVO_FAILED(initialised)) return initialised;
  *out = static_cast<ISource*>(cache.detach());
  return sOk;
}

result_t MemoryCacheManagerImpl::Register(CachedSourceImpl* cache) noexcept {
  if (cache == nullptr) return eUnspecified;
  std::uint32_t count = 0;
  {
    CriticalSectionLock lock(lock_);
    Append(head_, tail_, cache);
    count = ++count_;
  }
  UVO_TRACE(tracer_.get(), trace::LevelDebug,
            "uvo::MemoryCacheManagerImpl::Register" << ": source=" << static_cast<const void*>(cache)
                                                    << ", source count=" << count);
  return sOk;
}

result_t MemoryCacheManagerImpl::Unregister(CachedSourceImpl* cache) noexcept {
  if (cache == nullptr) return eUnspecified;
  UVO_TRACE(tracer_.get(), trace::LevelDebug,
            "uvo::MemoryCacheManagerImpl::Unregister" << ": source=" << static_cast<const void*>(cache) << " - closing");
  CriticalSectionLock lock(lock_);
  const std::uint32_t blocks = cache->currentBlocks_.load();
  allocated_.fetch_sub(blocks * cache->sectorSize_);
  private_.fetch_sub(std::min(blocks, cache->privateSectors_) * cache->sectorSize_);
  if (cache->linked_) {
    Unlink(cache);
    --count_;
  }
  return sOk;
}

result_t MemoryCacheManagerImpl::AcquireBlock(CachedSourceImpl* cache, std::uint32_t size, bool isPrivate) noexcept {
  if (cache == nullptr) return eUnspecified;
  if (size == 0) return sOk;
  UVO_TRACE(tracer_.get(), trace::LevelPrint,
            "uvo::MemoryCacheManagerImpl::AcquireBlock" << ": source=" << static_cast<const void*>(cache)
                                                        << ", size=" << size << ", " << (isPrivate ? "private, " : "")
                                                        << "currently allocated=" << allocated_.load()
                                                        << "(private=" << private_.load() << ")");
  const std::uint64_t high = high_.load();
  if (std::uint64_t{allocated_.load()} + size <= high) {
    allocated_.fetch_add(size);
    if (isPrivate) private_.fetch_add(size);
    return sOk;
  }
  if (std::uint64_t{private_.load()} + size > high) return eOutOfMemory;
  std::uint32_t freed = 0;
  const result_t released = GuardedOr(eOutOfMemory, [&] {
    // The caller holds it.
    cache->holder_->lock.AssertHeld();
    return ReleaseFromOthers(size, cache, freed);
  });
  if (UVO_SUCCEEDED(released) && freed >= size) {
    allocated_.fetch_sub(freed - size);
    if (isPrivate) private_.fetch_add(size);
    return sOk;
  }
  allocated_.fetch_sub(freed);
  return eOutOfMemory;
}

void MemoryCacheManagerImpl::ReturnBlock(std::uint32_t size, bool isPrivate) noexcept {
  allocated_.fetch_sub(size);
  if (isPrivate) private_.fetch_sub(size);
}

result_t MemoryCacheManagerImpl::ReleaseFromOthers(std::uint32_t wanted, CachedSourceImpl* requester,
                                                   std::uint32_t& freed) {
  freed = 0;
  Orders& orders = requester->releaseOrders_;
  orders.clear();
  {
    CriticalSectionLock lock(lock_);
    if (requester->holder_->duty.load() != 0) return eOutOfMemory;
    // Room for every order first: nothing may fail once sectors are reserved.
    orders.reserve(count_);
    CachedSourceImpl* sideHead = nullptr;
    CachedSourceImpl* sideTail = nullptr;
    const auto inPass = [&](int pass, const CachedSourceImpl* cache) {
      const int order = cache->priority_ < requester->priority_ ? 0 : cache->priority_ == requester->priority_ ? 1 : 2;
      return order == pass;
    };
    for (int pass = 0; pass < 3 && wanted != 0; ++pass) {
      for (CachedSourceImpl* cache = head_; cache != nullptr && wanted != 0;) {
        CachedSourceImpl* const next = cache->next_;
        if (inPass(pass, cache)) {
          Unlink(cache);
          Append(sideHead, sideTail, cache);
          std::uint32_t count = 0;
          if (cache != requester && UVO_SUCCEEDED(cache->ComputeReleasable(wanted, count))) {
            orders.emplace_back(cache->holder_, count);
          }
        }
        cache = next;
      }
    }
    // The visited caches go to the back, in the order visited.
    while (sideHead != nullptr) {
      CachedSourceImpl* const cache = sideHead;
      sideHead = cache->next_;
      cache->linked_ = false;
      Append(head_, tail_, cache);
    }
  }
  freed = CarryOut(orders);
  orders.clear();
  return sOk;
}

std::uint32_t MemoryCacheManagerImpl::CarryOut(Orders& orders) noexcept {
  std::uint32_t freed = 0;
  for (auto& [holder, count] : orders) {
    // The caller may hold its own holder lock. The wait ends: a victim owes sectors until they are
    // freed here, and a cache that owes sectors is refused memory at once instead of taking
    // another cache's lock, so no victim waits for the caller. A try-lock keeps this wait, which
    // cannot close a cycle, out of lock-order checks.
    while (!holder->lock.TryEnter()) SwitchToThread();
    if (holder->cache != nullptr) {
      // The holder's cache holds this holder.
      holder->cache->holder_->lock.AssertHeld();
      holder->cache->FreeMemoryUnsafe(count, freed);
    } else {
      // The cache is gone and its memory with it.
      const std::uint32_t gone = std::min(holder->duty.load(), count);
      holder->duty.fetch_sub(gone);
      count -= gone;
      freed += gone * holder->sectorSize;
    }
    holder->lock.Leave();
  }
  return freed;
}

result_t MemoryCacheManagerImpl::ShrinkUsedMemory() noexcept {
  UVO_TRACE(tracer_.get(), trace::LevelImportant,
            "cache\tshrink memory: allocated=" << allocated_.load() << ", private=" << private_.load());
  if (allocated_.load() <= low_.load() || private_.load() == allocated_.load()) return sOk;
  const std::uint64_t now = Now();
  const std::uint64_t idle = idleTime_.load();
  const std::uint64_t cutoff = now > idle ? now - idle : 0;
  return Guarded([&] {
    Orders orders;
    {
      CriticalSectionLock lock(lock_);
      orders.reserve(count_);
      for (CachedSourceImpl* cache = head_; cache != nullptr; cache = cache->next_) {
        const std::uint32_t current = cache->currentBlocks_.load();
        if (current <= cache->privateSectors_) continue;
        // A cache busy right now is in use, not idle; waiting for it here would invert the lock order.
        SourceHolder& holder = *cache->holder_.get();
        if (!holder.lock.TryEnter()) continue;
        cache->holder_->lock.AssertHeld();
        const std::uint32_t aged = holder.cache != nullptr ? cache->CountSectorsUsedBefore(cutoff) : 0;
        holder.lock.Leave();
        const std::uint32_t count = std::min(aged, current - cache->privateSectors_);
        if (count == 0) continue;
        cache->currentBlocks_.fetch_sub(count);
        holder.duty.fetch_add(count);
        orders.emplace_back(cache->holder_, count);
      }
    }
    const std::uint32_t freed = CarryOut(orders);
    allocated_.fetch_sub(freed);
    UVO_TRACE(tracer_.get(), trace::LevelDebug,
              "uvo::MemoryCacheManagerImpl::ShrinkUsedMemory" << ": compacted to " << allocated_.load());
    return sOk;
  });
}

std::uint32_t MemoryCacheManagerImpl::SourceCount() const noexcept {
  CriticalSectionLock lock(lock_);
  return count_;
}

std::vector<CachedSourceImpl*> MemoryCacheManagerImpl::Sources() const {
  std::vector<CachedSourceImpl*> sources;
  CriticalSectionLock lock(lock_);
  for (CachedSourceImpl* cache = head_; cache != nullptr; cache = cache->next_) sources.push_back(cache);
  return sources;
}

void MemoryCacheManagerImpl::Unlink(CachedSourceImpl* cache) noexcept {
  if (cache->previous_ != nullptr) {
    cache->previous_->next_ = cache->next_;
  } else {
    head_ = cache->next_;
  }
  if (cache->next_ != nullptr) {
    cache->next_->previous_ = cache->previous_;
  } else {
    tail_ = cache->previous_;
  }
  cache->next_ = nullptr;
  cache->previous_ = nullptr;
  cache->linked_ = false;
}

void MemoryCacheManagerImpl::Append(CachedSourceImpl*& head, CachedSourceImpl*& tail, CachedSourceImpl* cache) noexcept {
  cache->previous_ = tail;
  cache->next_ = nullptr;
  if (tail != nullptr) {
    tail->next_ = cache;
  } else {
    head = cache;
  }
  tail = cache;
  cache->linked_ = true;
}

}  // namespace uvo
