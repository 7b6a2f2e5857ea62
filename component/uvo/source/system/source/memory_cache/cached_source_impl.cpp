/*
 * Keeps sectors of a source in memory and writes changed ones back later. Read and Write cut their
 * range at sector borders; for each piece MapChunk asks GetSectorData for a block, which is newly
 * allocated with the manager's consent or taken from another sector, and without one the piece may
 * go directly to the source. SaveSector writes dirty sectors back on Flush, before a block changes
 * hands and before it is freed. Giving memory back takes two steps: ComputeReleasable promises
 * blocks and FreeMemoryUnsafe frees them. The lock in the holder guards the sector table, while
 * the recorded size and block counters are atomic. Init has to succeed before the cache is used.
 */
#include "memory_cache/cached_source_impl.h"

#include "memory_cache/memory_cache_manager_impl.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/trace/trace_stream.h>
#include <pal/windows.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace uvo {

namespace {

// With neither flag set, a sector has no contents anywhere and reads as zeros.
constexpr std::uint16_t kSectorHasData = kSectorInSource | kSectorDirty;

// FILETIME ticks of 100 ns. CountSectorsUsedBefore compares its cutoff with these values, so the
// cutoff must be in the same unit.
std::uint64_t Now() noexcept {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

// "uvo::CachedSourceImpl::Read@0x1f00a0" before each line of a cache.
struct Where {
  const char* operation;
  const void* cache;
};
Where At(const char* operation, const void* cache) noexcept {
  return {operation, cache};
}
trace::TraceStream& operator<<(trace::TraceStream& s, const Where& where) noexcept {
  return s << "uvo::CachedSourceImpl::" << where.operation << "@" << where.cache;
}

void FreeBlock(std::uint8_t* block) noexcept {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace

CachedSourceImpl::CachedSourceImpl(IServiceLocator* locator) : locator_(locator) {
  GetInterface(allocator_, locator);
  GetInterface(tracer_, locator);
}

CachedSourceImpl::~CachedSourceImpl() = default;

// The order matters. Flush still needs the sectors and their blocks, so it comes first; then the
// holder forgets this cache under the lock, so that whoever comes through the holder finds null;
// only after that are the blocks freed. The lock is released before Unregister calls into the
// manager.
void CachedSourceImpl::FinalRelease() noexcept {
  if (registered_) {
    if ((flags_ & kCachedSourceNoFinalFlush) == 0) Flush();
    {
      CriticalSectionLock lock(holder_->lock);
      holder_->cache = nullptr;
    }
    manager_->Unregister(this);
  }
  // Nobody reaches the sectors any more: the holder no longer names this cache. (Without a
  // holder, Init failed before any sector was made.)
  if (holder_) {
    CriticalSectionLock lock(holder_->lock);
    for (SectorEntry& entry : m_sectors) FreeBlock(std::exchange(entry.memory, nullptr));
    releaseOrders_.clear();
  }
}

// Builds the sector table from the size of the source but loads nothing; blocks come with the
// first access. Registration is last, so the manager gets to know a cache that is fully set up.
// After a failure registered_ stays false, and FinalRelease then skips the flush and Unregister.
result_t CachedSourceImpl::Init(MemoryCacheManagerImpl* manager, ISource* source,
                                const CachedSourceSettings& settings, std::uint8_t priority) noexcept {
  if (manager == nullptr || source == nullptr || settings.sectorSize == 0) return eInvalidArgument;
  auto* holder = new (std::nothrow) SourceHolder(this, settings.sectorSize);
  if (holder == nullptr) return eOutOfMemory;
  holder_ = SourceHolderPtr::Adopt(holder);
  manager_ = manager;
  managerReference_.assign(static_cast<IMemoryCacheManager*>(manager));
  source_.assign(source);
  sectorSize_ = settings.sectorSize;
  privateSectors_ = settings.privateSectors;
  flags_ = settings.flags;
  priority_ = priority;

  std::uint64_t size = 0;
  source_->GetSize(&size);
  recordedSize_.store(size);
  if (size != 0) {
    CriticalSectionLock lock(holder_->lock);
    // Size 100000 with sectors of 65536 gives last = 1, so the table gets two entries. Subtracting
    // 1 keeps a size that is an exact multiple from adding an empty sector.
    const std::uint64_t last = (size - 1) / sectorSize_;
    if (GetSectorEntry(last) == nullptr) return eUnspecified;
    for (SectorEntry& entry : m_sectors) entry.flags |= kSectorInSource;
  }
  UVO_TRACE(tracer_.get(), trace::LevelDebug,
            At("Init", this) << ": sector=" << sectorSize_ << ", private=" << privateSectors_
                                << ", file size=" << size << ", priority=" << static_cast<std::uint32_t>(priority_));
  const result_t registered = manager_->Register(this);
  if (UVO_SUCCEEDED(registered)) registered_ = true;
  return registered;
}

// Growing the table may move it, so pointers and references to other entries do not survive this
// call; GetSectorData therefore calls it before it takes any. When growing fails, failed_ is set
// and stays set, and MapChunk reports eOutOfMemory instead of going directly to the source. The
// caller holds the holder's lock.
SectorEntry* CachedSourceImpl::GetSectorEntry(std::uint64_t index) noexcept {
  if (index < m_sectors.size()) return &m_sectors[static_cast<std::size_t>(index)];
  try {
    if (index >= m_sectors.max_size()) throw std::length_error("sector index out of range");
    m_sectors.resize(static_cast<std::size_t>(index) + 1);
  } catch (const std::exception& e) {
    UVO_TRACE(tracer_.get(), trace::LevelError, At("GetSectorEntry", this) << ": Cannot resize m_sectors - " << e.what());
    failed_ = true;
    return nullptr;
  }
  return &m_sectors[static_cast<std::size_t>(index)];
}

// Searches from the middle outwards for a sector that has a block: with 6 entries the order is 3,
// 2, 4, 1, 5, 0, and with 5 it is 2, 1, 3, 0, 4. The choice goes by place and not by lastAccess,
// so sectors at both ends of the source tend to stay longest. The result is empty when no sector
// has a block.
std::optional<std::size_t> CachedSourceImpl::FindVictimSector() const noexcept {
  const std::size_t n = m_sectors.size();
  const std::size_t m = n / 2;
  for (std::size_t i = 0; i < m; ++i) {
    if (m_sectors[m + i].memory != nullptr) return m + i;
    if (m_sectors[m - 1 - i].memory != nullptr) return m - 1 - i;
  }
  // With an odd count the walk above stops short of the last entry.
  if (n % 2 != 0 && m_sectors[n - 1].memory != nullptr) return n - 1;
  return std::nullopt;
}

// The manager has to agree before memory is allocated, and gets its block back if VirtualAlloc
// fails, so that its count stays right. Null means either refusal or lack of memory. Read and
// Write reach this with the holder's lock held, so the manager is called under that lock.
std::uint8_t* CachedSourceImpl::AllocateBlock(bool isPrivate) noexcept {
  if (UVO_FAILED(manager_->AcquireBlock(this, sectorSize_, isPrivate))) return nullptr;
  auto* block = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, sectorSize_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (block == nullptr) {
    manager_->ReturnBlock(sectorSize_, isPrivate);
    return nullptr;
  }
  currentBlocks_.fetch_add(1);
  return block;
}

// Returns the block of a sector, or null. Null with a failed loadFailure means that the source
// could not be read; null with sOk means that no block was to be had or that a victim could not be
// saved. When isNew is set the block holds arbitrary bytes, and the caller must zero what it does
// not fill. The caller holds the holder's lock.
std::uint8_t* CachedSourceImpl::GetSectorData(std::uint64_t index, bool forWriting, bool& isNew,
                                              result_t& loadFailure) noexcept {
  isNew = false;
  loadFailure = sOk;
  SectorEntry* entry = GetSectorEntry(index);
  if (entry == nullptr) return nullptr;
  bool obtained = false;
  if (entry->memory == nullptr) {
    // The first privateSectors_ blocks are requested as private, later ones as shared. With
    // privateSectors_ = 4, the fifth block is a shared one. If the request fails, a block is taken
    // from another sector, and if no sector has one, a private block is requested beyond that
    // number.
    std::uint8_t* block = AllocateBlock(currentBlocks_.load() < privateSectors_);
    if (block == nullptr) {
      const std::optional<std::size_t> victim = FindVictimSector();
      if (!victim) {
        block = AllocateBlock(true);
        if (block == nullptr) {
          UVO_TRACE(tracer_.get(), trace::LevelError, At("GetSectorData", this) << ": Cannot allocate required sector");
          return nullptr;
        }
      } else {
        SectorEntry& from = m_sectors[*victim];
        UVO_TRACE(tracer_.get(), trace::LevelPrint,
                  At("GetSectorData", this) << ": swap " << std::uint64_t{*victim} * sectorSize_ << "->"
                                               << index * sectorSize_
                                               << ((from.flags & kSectorDirty) != 0 ? ", dirty" : ""));
        // The victim's changes exist only in its block, so they must reach the source before the
        // block is taken. If saving fails, the victim keeps block and dirty flag. currentBlocks_
        // does not change, because the block merely moves to another sector.
        if ((from.flags & kSectorDirty) != 0 && UVO_FAILED(SaveSector(*victim, from))) return nullptr;
        block = std::exchange(from.memory, nullptr);
      }
    }
    entry->memory = block;
    obtained = true;
  }
  // Reading such a sector sets no flag, so it counts as new, and is zeroed, on each read until a
  // write marks it dirty.
  if ((entry->flags & kSectorHasData) == 0) {
    isNew = true;
  } else if (obtained || (entry->flags & kSectorUnloaded) != 0) {
    const std::uint64_t position = index * sectorSize_;
    UVO_TRACE(tracer_.get(), trace::LevelPrint, At("GetSectorData", this) << ": load " << position);
    ByteRange range{entry->memory, entry->memory + sectorSize_};
    const result_t loaded = source_->Read(position, range);
    if (UVO_FAILED(loaded)) {
      UVO_TRACE(tracer_.get(), trace::LevelError,
                At("GetSectorData", this) << ": Cannot read sector from file. error=0x" << trace::hex
                                             << static_cast<std::uint32_t>(loaded));
      // The block holds no data of this sector: a failure, and the next access loads again.
      entry->flags |= kSectorUnloaded;
      loadFailure = loaded;
      return nullptr;
    }
    {
      // The source reports how much it delivered by moving range.end; the clamp keeps an odd value
      // from leading outside the block. If 1000 bytes of a 4096-byte sector arrive, bytes 1000 to
      // 4095 are zeroed.
      const std::uint32_t got = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(
          std::max<std::ptrdiff_t>(range.end - range.begin, 0), sectorSize_));
      if (got < sectorSize_) {
        if ((flags_ & kCachedSourceWholeSectors) != 0) {
          UVO_TRACE(tracer_.get(), trace::LevelWarning,
                    At("GetSectorData", this) << ": Cannot read full sector from file " << sectorSize_ << "!=" << got);
        } else {
          std::memset(entry->memory + got, 0, sectorSize_ - got);
        }
      }
    }
    // The block now equals the source. This must come before the dirty flag is set for writing, or
    // that mark would be lost.
    entry->flags &= static_cast<std::uint16_t>(~(kSectorDirty | kSectorUnloaded));
  }
  if (forWriting) entry->flags |= kSectorDirty;
  entry->lastAccess = Now();
  return entry->memory;
}

// Writes one sector back and leaves its block in place. A sector that starts at or behind the
// recorded size is not written but forgotten, so its next access sees a new sector. After a failed
// write the dirty flag remains, and a later save tries again.
result_t CachedSourceImpl::SaveSector(std::uint64_t index, SectorEntry& entry) noexcept {
  const std::uint64_t offset = index * sectorSize_;
  const std::uint64_t recorded = recordedSize_.load();
  if (offset >= recorded) {
    entry.flags &= static_cast<std::uint16_t>(~kSectorHasData);
    return sOk;
  }
  std::uint64_t length = sectorSize_;
  // With a recorded size of 5000 and sectors of 4096, sector 1 starts at 4096 and 904 bytes are
  // written. Writing the whole block would make the source longer than the recorded size.
  if ((flags_ & kCachedSourceWholeSectors) == 0 && recorded - offset < sectorSize_) length = recorded - offset;
  ByteRange range{entry.memory, entry.memory + length};
  const result_t written = source_->Write(offset, range);
  if (UVO_FAILED(written)) {
    UVO_TRACE(tracer_.get(), trace::LevelError,
              At("SaveSector", this) << ": Cannot write sector to file. error=0x" << trace::hex
                                        << static_cast<std::uint32_t>(written));
    return written;
  }
  entry.flags = static_cast<std::uint16_t>((entry.flags | kSectorInSource) & ~kSectorDirty);
  return sOk;
}

// Raises the size but never lowers it. A failed exchange reloads current, so the loop ends as soon
// as another thread has recorded a size at least as large.
void CachedSourceImpl::RaiseRecordedSize(std::uint64_t size) noexcept {
  std::uint64_t current = recordedSize_.load();
  while (current < size && !recordedSize_.compare_exchange_weak(current, size)) {
  }
}

// Describes the part of a request that lies in one sector. With sectors of 4096, position 5000 and
// size 10000 give sector 1, offset 904 and length 3192; the caller's next piece starts at 8192.
// Success with a null block tells the caller to use the source directly. That way is closed in
// whole-sector mode, where a partial sector must not reach the source, and once the table could
// not grow.
result_t CachedSourceImpl::MapChunk(std::uint64_t position, std::uint64_t size, bool forWriting,
                                    SectorChunk& chunk) noexcept {
  chunk.sector = position / sectorSize_;
  chunk.offset = static_cast<std::uint32_t>(position % sectorSize_);
  chunk.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectorSize_ - chunk.offset, size));
  result_t loadFailure = sOk;
  chunk.block = GetSectorData(chunk.sector, forWriting, chunk.isNew, loadFailure);
  if (chunk.block != nullptr) return sOk;
  if (UVO_FAILED(loadFailure)) return loadFailure;
  if (failed_ || (flags_ & kCachedSourceWholeSectors) != 0) return eOutOfMemory;
  return sOk;
}

// On return range.end marks the end of the delivered bytes, also after a failure partway. Reading
// stops at the recorded size: with 100 bytes recorded, a request for 50 at position 90 delivers
// 10, and one at 100 succeeds with none.
result_t CachedSourceImpl::Read(std::uint64_t position, ByteRange& range) noexcept {
  if (range.end < range.begin) return eInvalidArgument;
  std::uint64_t size = static_cast<std::uint64_t>(range.end - range.begin);
  range.end = range.begin;
  UVO_TRACE(tracer_.get(), trace::LevelPrint, At("Read", this) << ": pos=" << position << ", size=" << size);
  const std::uint64_t recorded = recordedSize_.load();
  if (size == 0 || position >= recorded) return sOk;
  size = std::min(size, recorded - position);

  CriticalSectionLock lock(holder_->lock);
  std::uint8_t* destination = range.begin;
  result_t result = sOk;
  while (size != 0) {
    SectorChunk chunk;
    if (const result_t mapped = MapChunk(position, size, false, chunk); UVO_FAILED(mapped)) {
      result = mapped;
      break;
    }
    const std::uint32_t length = chunk.length;
    if (std::uint8_t* block = chunk.block) {
      // The block may have come from another sector, whose bytes must not show up here.
      if (chunk.isNew) std::memset(block, 0, sectorSize_);
      std::memcpy(destination, block + chunk.offset, length);
    } else {
      UVO_TRACE(tracer_.get(), trace::LevelPrint,
                At("Read", this) << ": fallback load from " << position << ", " << length << " bytes");
      ByteRange direct{destination, destination + length};
      result = source_->Read(position, direct);
      if (UVO_FAILED(result)) {
        UVO_TRACE(tracer_.get(), trace::LevelError,
                  At("Read", this) << ": Cannot read sector directly from file. error=0x" << trace::hex
                                      << static_cast<std::uint32_t>(result));
        break;
      }
      // A short direct read is filled up with zeros, as GetSectorData does for a short sector, and
      // still counts as a full piece.
      const std::ptrdiff_t got = std::clamp<std::ptrdiff_t>(direct.end - direct.begin, 0, length);
      std::memset(destination + got, 0, length - static_cast<std::size_t>(got));
    }
    position += length;
    destination += length;
    size -= length;
  }
  range.end = destination;
  return result;
}

// Unlike Read, this leaves range.end alone, so a failure does not tell how much was stored before
// it. An empty write still raises the recorded size to its position.
result_t CachedSourceImpl::Write(std::uint64_t position, ByteRange& range) noexcept {
  if (range.end < range.begin) return eInvalidArgument;
  std::uint64_t size = static_cast<std::uint64_t>(range.end - range.begin);
  if (position + size < position) return eInvalidArgument;
  UVO_TRACE(tracer_.get(), trace::LevelPrint, At("Write", this) << ": pos=" << position << ", size=" << size);
  RaiseRecordedSize(position);
  if (size == 0) return sOk;

  CriticalSectionLock lock(holder_->lock);
  // The recorded size was lowered below the position since: the bytes between the recorded end
  // and the position must read as zeros.
  if (const std::uint64_t recorded = recordedSize_.load(); recorded < position) {
    const std::uint64_t sector = recorded / sectorSize_;
    if (sector < m_sectors.size() && m_sectors[sector].memory != nullptr &&
        (m_sectors[sector].flags & kSectorUnloaded) == 0) {
      SectorEntry& entry = m_sectors[sector];
      const std::uint64_t start = sector * sectorSize_;
      const std::uint64_t stop = std::min(position - start, std::uint64_t{sectorSize_});
      std::memset(entry.memory + (recorded - start), 0, static_cast<std::size_t>(stop - (recorded - start)));
      // The source may still hold the old bytes there.
      entry.flags |= kSectorDirty;
    }
  }
  const std::uint8_t* source = range.begin;
  result_t result = sOk;
  while (size != 0) {
    SectorChunk chunk;
    if (const result_t mapped = MapChunk(position, size, true, chunk); UVO_FAILED(mapped)) {
      result = mapped;
      break;
    }
    const std::uint32_t offset = chunk.offset;
    const std::uint32_t length = chunk.length;
    if (std::uint8_t* block = chunk.block) {
      std::memcpy(block + offset, source, length);
      // A new block may be a swapped one holding another sector's bytes: all of it outside the
      // chunk reads as zeros, also past the recorded end, which later writes may move.
      if (chunk.isNew) {
        // With offset 100 and length 200 in a sector of 4096, bytes 0 to 99 and 300 to 4095 are
        // zeroed.
        std::memset(block, 0, offset);
        std::memset(block + offset + length, 0, sectorSize_ - offset - length);
      }
    } else {
      UVO_TRACE(tracer_.get(), trace::LevelPrint,
                At("Write", this) << ": fallback write to " << position << ", " << length << " bytes");
      ByteRange direct{const_cast<std::uint8_t*>(source), const_cast<std::uint8_t*>(source) + length};
      result = source_->Write(position, direct);
      if (UVO_FAILED(result)) {
        UVO_TRACE(tracer_.get(), trace::LevelError,
                  At("Write", this) << ": Cannot write sector directly to file. error=0x" << trace::hex
                                       << static_cast<std::uint32_t>(result));
        break;
      }
      // The entry exists, since MapChunk would have failed if the table could not grow. Without
      // kSectorInSource the next access would take the sector for a new one and show zeros instead
      // of the bytes just written.
      SectorEntry& entry = m_sectors[static_cast<std::size_t>(chunk.sector)];
      entry.flags = static_cast<std::uint16_t>((entry.flags | kSectorInSource) & ~kSectorDirty);
    }
    position += length;
    source += length;
    size -= length;
    // This has to happen after each piece and not once at the end: the next MapChunk may take this
    // sector's block, and SaveSector would discard a sector that lies behind the recorded size.
    RaiseRecordedSize(position);
  }
  return result;
}

// Stops at the first sector that cannot be saved; it and the dirty ones behind it stay dirty for
// the next call. Saved sectors keep their blocks. The lock is released before the source flushes
// itself.
result_t CachedSourceImpl::Flush() noexcept {
  {
    CriticalSectionLock lock(holder_->lock);
    for (std::size_t index = 0; index < m_sectors.size(); ++index) {
      SectorEntry& entry = m_sectors[index];
      if (entry.memory == nullptr || (entry.flags & kSectorDirty) == 0) continue;
      const result_t saved = SaveSector(index, entry);
      if (UVO_FAILED(saved)) return saved;
    }
  }
  return source_->Flush();
}

// The recorded size includes data that is still only in blocks, so it can be larger than the size
// of the source.
result_t CachedSourceImpl::GetSize(std::uint64_t* size) noexcept {
  if (size == nullptr) return eInvalidArgument;
  *size = recordedSize_.load();
  return sOk;
}

// Changes just the recorded number and touches neither blocks nor source. Sectors that now lie
// behind the end are dropped when SaveSector meets them.
result_t CachedSourceImpl::SetSize(std::uint64_t size) noexcept {
  recordedSize_.store(size);
  return sOk;
}

// First step of giving memory back: moves blocks from currentBlocks_ to the holder's duty while
// they stay in their sectors. It works on atomics and does not touch the sector table, so it takes
// no lock. Private blocks are not offered. With sectors of 4096, wanted 10000, 5 current and 4
// private blocks, 3 would be needed but count becomes 1, and wanted drops to 5904 for the caller
// to find elsewhere.
result_t CachedSourceImpl::ComputeReleasable(std::uint32_t& wanted, std::uint32_t& count) noexcept {
  const std::uint32_t current = currentBlocks_.load();
  if (wanted == 0 || current <= privateSectors_) return eUnspecified;
  const std::uint32_t sectors = static_cast<std::uint32_t>((std::uint64_t{wanted} + sectorSize_ - 1) / sectorSize_);
  count = std::min(sectors, current - privateSectors_);
  currentBlocks_.fetch_sub(count);
  holder_->duty.fetch_add(count);
  // Rounding up to whole sectors can release more than was wanted; the minimum keeps wanted from
  // wrapping below 0.
  wanted -= static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, std::uint64_t{count} * sectorSize_));
  return sOk;
}

// Second step: frees up to ordered blocks of those promised in duty and adds their bytes to freed.
// It takes no lock itself, so the caller must hold the holder's lock.
void CachedSourceImpl::FreeMemoryUnsafe(std::uint32_t ordered, std::uint32_t& freed) noexcept {
  std::atomic<std::uint32_t>& duty = holder_->duty;
  UVO_TRACE(tracer_.get(), trace::LevelPrint,
            At("FreeMemoryUnsafe", this) << ": sectorCount=" << ordered << ", curr.blocks=" << currentBlocks_.load()
                                            << ", duty blocks=" << duty.load());
  while (duty.load() > 0 && ordered > 0) {
    const std::optional<std::size_t> victim = FindVictimSector();
    if (!victim) break;
    SectorEntry& entry = m_sectors[*victim];
    if ((entry.flags & kSectorDirty) != 0) {
      const result_t saved = SaveSector(*victim, entry);
      if (UVO_FAILED(saved)) {
        UVO_TRACE(tracer_.get(), trace::LevelError,
                  At("FreeMemoryUnsafe", this) << ": Cannot write sector to file. error=0x" << trace::hex
                                                  << static_cast<std::uint32_t>(saved));
        break;
      }
    }
    // The sector's flags stay, so one that is in the source is loaded again on its next access.
    FreeBlock(std::exchange(entry.memory, nullptr));
    freed += sectorSize_;
    --ordered;
    duty.fetch_sub(1);
  }
  if (ordered > 0) {
    // Promised blocks that could not be freed go back to currentBlocks_, or they would be missing
    // from the count while still in use. If 3 were ordered with a duty of 3 and saving fails after
    // the first, 2 go back.
    const std::uint32_t kept = std::min(duty.load(), ordered);
    duty.fetch_sub(kept);
    currentBlocks_.fetch_add(kept);
    UVO_TRACE(tracer_.get(), trace::LevelDebug,
              At("FreeMemoryUnsafe", this) << ": Cannot release " << kept << " duty sectors, asked " << ordered);
  }
}

// Counts sectors that hold a block and were last used strictly before the cutoff. It walks the
// table without locking, so the caller must hold the holder's lock.
std::uint32_t CachedSourceImpl::CountSectorsUsedBefore(std::uint64_t cutoff) const noexcept {
  std::uint32_t count = 0;
  for (const SectorEntry& entry : m_sectors) {
    if (entry.memory != nullptr && entry.lastAccess < cutoff) ++count;
  }
  return count;
}

}  // namespace uvo
