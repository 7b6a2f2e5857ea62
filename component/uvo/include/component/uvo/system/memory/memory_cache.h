#pragma once
// Random-access data sources, the sector caches put in front of them and the memory cache
// manager (class 0x81AC2EDF of the system module) that shares one memory budget among all the
// caches of a process.
//
//   iface_ptr_t<IMemoryCacheManagerSettingsEx> settings;   // from the manager object
//   MemoryCacheSettingsEx limits{.minimumCacheSize = 1 << 20, .maximumCacheSize = 64 << 20, .shrinkAgeLimit = 60000};
//   settings->SetSettings(&limits);
//   iface_ptr_t<ISource> cache;
//   manager->CreateCache(&sourceSettings, file, cache.put());   // reads and writes of `file` now go through memory

#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/memory_cache_settings.h>

#include <cstdint>

namespace uvo {

// A byte buffer. A read receives the destination and sets `end` to `begin` + the bytes it
// delivered; a write receives the data and leaves the range as it was.
struct ByteRange {
  std::uint8_t* begin = nullptr;
  std::uint8_t* end = nullptr;
};

struct ISource : IObject {
  static constexpr iid_t Iid = 0xDA9951FC;
  virtual result_t Read(std::uint64_t position, ByteRange& range) = 0;
  virtual result_t Write(std::uint64_t position, ByteRange& range) = 0;
  virtual result_t Flush() = 0;
  virtual result_t GetSize(std::uint64_t* size) = 0;
  // A cache records the size only: its source learns it from the writes that reach it.
  virtual result_t SetSize(std::uint64_t size) = 0;

 protected:
  ~ISource() = default;
};

// The manager's limits: bytes, and the idle time in 100-ns units after which unused sectors
// are given back.
struct MemoryCacheSettings {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint64_t idleTime = 0;
};

// Limits in 64-bit fields (each below 2^32) with the idle time in milliseconds.
using MemoryCacheSettingsEx = MemoryCacheSettings2;
// The high limit as a share (percent) of the physical memory, capped by absoluteCacheLimit.
using MemoryCacheSettingsAuto = MemoryCacheSettings3;

// Bits of CachedSourceSettings::flags.
// The final release does not flush the cache.
inline constexpr std::uint32_t kCachedSourceNoFinalFlush = 0x1;
// Sectors are read and written back whole and never bypassed: without memory, reads and
// writes fail with eOutOfMemory instead of going to the source.
inline constexpr std::uint32_t kCachedSourceWholeSectors = 0x2;

struct CachedSourceSettings {
  std::uint32_t sectorSize = 0;  // not 0
  // Sectors the cache may hold as private memory, never taken by other caches.
  std::uint32_t privateSectors = 0;
  std::uint32_t flags = 0;
};

inline constexpr std::uint32_t kDefaultCachePriority = 128;

struct CachedSourceSettingsWithPriority : CachedSourceSettings {
  // Only the low byte counts: a cache short of memory takes it from caches of lower priority first.
  std::uint32_t priority = kDefaultCachePriority;
};

struct IMemoryCacheManager : IObject {
  static constexpr iid_t Iid = 0xA574505F;
  // A cache of priority 128 over `source`.
  virtual result_t CreateCache(const CachedSourceSettings* settings, ISource* source, ISource** out) = 0;
  // Gives back the sectors not used for longer than the idle time.
  virtual result_t ShrinkUsedMemory() = 0;

 protected:
  ~IMemoryCacheManager() = default;
};

struct IMemoryCacheManager2 : IObject {
  static constexpr iid_t Iid = 0xABDC1899;
  virtual result_t CreateCache(const CachedSourceSettingsWithPriority* settings, ISource* source,
                               ISource** out) = 0;

 protected:
  ~IMemoryCacheManager2() = default;
};

struct IMemoryCacheManagerConfig : IObject {
  static constexpr iid_t Iid = 0xE6F54175;
  virtual result_t SetSettings(const MemoryCacheSettings* settings) = 0;

 protected:
  ~IMemoryCacheManagerConfig() = default;
};

struct IMemoryCacheManagerSettings : IObject {
  static constexpr iid_t Iid = 0x9B94957F;
  virtual result_t SetSettings(const MemoryCacheSettings* settings) = 0;
  virtual result_t GetSettings(MemoryCacheSettings* settings) = 0;

 protected:
  ~IMemoryCacheManagerSettings() = default;
};

// Sizes of 2^32 or more give eOutOfMemory and change nothing.
struct IMemoryCacheManagerConfigEx : IObject {
  static constexpr iid_t Iid = 0x3A5CCEFF;
  virtual result_t SetSettings(const MemoryCacheSettingsEx* settings) = 0;

 protected:
  ~IMemoryCacheManagerConfigEx() = default;
};

struct IMemoryCacheManagerSettingsEx : IObject {
  static constexpr iid_t Iid = 0xDAF44635;
  virtual result_t SetSettings(const MemoryCacheSettingsEx* settings) = 0;
  virtual result_t GetSettings(MemoryCacheSettingsEx* settings) = 0;

 protected:
  ~IMemoryCacheManagerSettingsEx() = default;
};

// Sizes of 2^32 or more, or a share above 100, give eOutOfMemory and change nothing.
struct IMemoryCacheManagerConfigAuto : IObject {
  static constexpr iid_t Iid = 0x4D5BFE69;
  virtual result_t SetSettings(const MemoryCacheSettingsAuto* settings) = 0;

 protected:
  ~IMemoryCacheManagerConfigAuto() = default;
};

}  // namespace uvo
