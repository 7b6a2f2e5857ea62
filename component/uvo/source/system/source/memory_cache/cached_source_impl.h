#pragma once
// A sector cache in front of a random-access source (uvo::ISource). Made only by the memory
// cache manager's CreateCache, which grants it memory one sector at a time.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/memory/memory_cache.h>
#include <component/uvo/tracer/tracer.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace uvo {

class MemoryCacheManagerImpl;
class CachedSourceImpl;

// Bits of SectorEntry::flags.
// The source holds data of the sector that must be loaded before use.
inline constexpr std::uint16_t kSectorInSource = 0x1;
// The memory holds changes not written back yet (never set without memory).
inline constexpr std::uint16_t kSectorDirty = 0x2;
// The memory holds none of the sector's data: its load failed and is tried again at the next use.
inline constexpr std::uint16_t kSectorUnloaded = 0x4;

struct SectorEntry {
  std::uint64_t lastAccess = 0;  // UTC file time
  std::uint8_t* memory = nullptr;  // one sector, or null
  std::uint16_t flags = 0;
};

// What a cache shares with the release orders that name it: its lock, and the sectors reserved
// for release that it still owes. Outlives the cache while an order holds it.
class SourceHolder {
 public:
  explicit SourceHolder(CachedSourceImpl* cache, std::uint32_t sectorSize) noexcept
      : cache(cache), sectorSize(sectorSize) {}
  SourceHolder(const SourceHolder&) = delete;
  SourceHolder& operator=(const SourceHolder&) = delete;

  void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Serialises all sector work of the cache.
  CriticalSection lock;
  // Null once the cache's final release has begun.
  CachedSourceImpl* cache TSA_GUARDED_BY(lock);
  std::atomic<std::uint32_t> duty{0};
  const std::uint32_t sectorSize;

 private:
  ~SourceHolder() = default;
  std::atomic<std::int32_t> refs_{1};
};

// One counted reference to a holder.
class SourceHolderPtr {
 public:
  SourceHolderPtr() noexcept = default;
  explicit SourceHolderPtr(SourceHolder* holder) noexcept : holder_(holder) {
    if (holder_ != nullptr) holder_->AddRef();
  }
  SourceHolderPtr(const SourceHolderPtr& other) noexcept : SourceHolderPtr(other.holder_) {}
  SourceHolderPtr(SourceHolderPtr&& other) noexcept : holder_(std::exchange(other.holder_, nullptr)) {}
  SourceHolderPtr& operator=(SourceHolderPtr other) noexcept {
    std::swap(holder_, other.holder_);
    return *this;
  }
  ~SourceHolderPtr() {
    if (holder_ != nullptr) holder_->Release();
  }
  // Takes over a reference the caller owns.
  static SourceHolderPtr Adopt(SourceHolder* holder) noexcept {
    SourceHolderPtr result;
    result.holder_ = holder;
    return result;
  }
  SourceHolder* get() const noexcept { return holder_; }
  SourceHolder* operator->() const noexcept { return holder_; }
  explicit operator bool() const noexcept { return holder_ != nullptr; }

 private:
  SourceHolder* holder_ = nullptr;
};

class CachedSourceImpl : public ISource {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, ISource>, InterfaceEntry<ISource::Iid, ISource>>;

  // Throws GetInterfaceException when the locator has no allocator or no tracer.
  explicit CachedSourceImpl(IServiceLocator* locator);
  ~CachedSourceImpl();
  CachedSourceImpl(const CachedSourceImpl&) = delete;
  CachedSourceImpl& operator=(const CachedSourceImpl&) = delete;

  // Flushes (unless kCachedSourceNoFinalFlush), leaves the manager and gives every sector back.
  void FinalRelease() noexcept;

  // Called once by the manager's CreateCache; registers the cache with the manager at its end.
  result_t Init(MemoryCacheManagerImpl* manager, ISource* source, const CachedSourceSettings& settings,
                std::uint8_t priority) noexcept;

  // ISource
  result_t Read(std::uint64_t position, ByteRange& range) noexcept override;
  result_t Write(std::uint64_t position, ByteRange& range) noexcept override;
  result_t Flush() noexcept override;
  result_t GetSize(std::uint64_t* size) noexcept override;
  result_t SetSize(std::uint64_t size) noexcept override;

  std::uint32_t SectorSize() const noexcept { return sectorSize_; }
  std::uint32_t PrivateSectors() const noexcept { return privateSectors_; }
  std::uint8_t Priority() const noexcept { return priority_; }
  std::uint32_t CurrentBlocks() const noexcept { return currentBlocks_.load(); }
  SourceHolder* Holder() const noexcept { return holder_.get(); }

 private:
  friend class MemoryCacheManagerImpl;

  // Sector work, run under the holder lock.
  //
  // The sector's entry, the table grown to hold it; null when it cannot grow (failed flag set).
  SectorEntry* GetSectorEntry(std::uint64_t index) noexcept TSA_REQUIRES(holder_->lock);
  // A sector that holds memory, searched from the middle of the table outwards.
  std::optional<std::size_t> FindVictimSector() const noexcept TSA_REQUIRES(holder_->lock);
  // The sector's memory, loaded; null when no memory can be had, or when the load failed (its
  // code in `loadFailure`). `isNew`: the sector has no data yet and the caller fills the block.
  std::uint8_t* GetSectorData(std::uint64_t index, bool forWriting, bool& isNew, result_t& loadFailure) noexcept
      TSA_REQUIRES(holder_->lock);
  // The part of one sector that an access at `position` of `size` bytes touches, with the
  // sector's memory (null: go to the source directly).
  struct SectorChunk {
    std::uint64_t sector = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint8_t* block = nullptr;
    bool isNew = false;
  };
  // Fills `chunk`; fails with the load's code, or eOutOfMemory when there is no memory and the
  // source may not be used directly.
  result_t MapChunk(std::uint64_t position, std::uint64_t size, bool forWriting, SectorChunk& chunk) noexcept
      TSA_REQUIRES(holder_->lock);
  // Allocates one sector's block granted by the manager; null (grant taken back) on failure.
  std::uint8_t* AllocateBlock(bool isPrivate) noexcept TSA_REQUIRES(holder_->lock);
  result_t SaveSector(std::uint64_t index, SectorEntry& entry) noexcept TSA_REQUIRES(holder_->lock);
  // Raises the recorded size to at least `size`.
  void RaiseRecordedSize(std::uint64_t size) noexcept;

  // Run by the manager under its lock: reserves whole sectors beyond the private ones for
  // release, lowering `wanted`; eUnspecified when there is nothing to take.
  result_t ComputeReleasable(std::uint32_t& wanted, std::uint32_t& count) noexcept;
  // Frees up to `ordered` reserved sectors, adding their bytes to `freed`.
  void FreeMemoryUnsafe(std::uint32_t ordered, std::uint32_t& freed) noexcept TSA_REQUIRES(holder_->lock);
  // Sectors with memory last used before `cutoff`.
  std::uint32_t CountSectorsUsedBefore(std::uint64_t cutoff) const noexcept TSA_REQUIRES(holder_->lock);

  // The manager's source list, under the manager's lock (the manager is incomplete here, so the
  // analysis cannot name that lock).
  CachedSourceImpl* next_ = nullptr;
  CachedSourceImpl* previous_ = nullptr;
  bool linked_ = false;

  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
  MemoryCacheManagerImpl* manager_ = nullptr;
  iface_ptr_t<IMemoryCacheManager> managerReference_;
  iface_ptr_t<ISource> source_;
  SourceHolderPtr holder_;
  std::uint32_t sectorSize_ = 0;
  std::uint32_t privateSectors_ = 0;
  std::uint32_t flags_ = 0;
  std::uint8_t priority_ = 0;
  std::atomic<std::uint32_t> currentBlocks_{0};
  std::vector<SectorEntry> m_sectors TSA_GUARDED_BY(holder_->lock);
  std::atomic<std::uint64_t> recordedSize_{0};
  // The manager's orders to other caches while it finds memory for this one.
  std::vector<std::pair<SourceHolderPtr, std::uint32_t>> releaseOrders_ TSA_GUARDED_BY(holder_->lock);
  bool failed_ TSA_GUARDED_BY(holder_->lock) = false;
  bool registered_ = false;
};

}  // namespace uvo
