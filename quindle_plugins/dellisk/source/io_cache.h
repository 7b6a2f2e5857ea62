// The caching proxy of the byte-stream interface IID_IO: the remote object's bytes are kept in a
// local IID_IO object (the cache object), filled from the far side block by block on demand and
// written back on Flush and when the proxy object closes.
#pragma once

#include <quindle/io.h>
#include <quindle/remote.h>

#include <cstdint>

namespace dellisk {

// The per-proxy state, in the zeroed area the remote manager gives behind the proxy's third word.
struct IoCacheRecord {
  hOBJECT cache;         // the local IID_IO object, null until made
  std::uint64_t extent;  // bytes from offset 0 that the cache object holds for the remote object
  tDWORD flags;
};
static_assert(sizeof(IoCacheRecord) <= quindle::kProxyDataSize);

inline constexpr tDWORD kCacheDirty = 0x1;
// The cache object is the object's own file, opened locally.
inline constexpr tDWORD kCacheDirect = 0x2;
// The cache object holds all the contents: nothing more is fetched and sizes are answered locally.
inline constexpr tDWORD kCacheComplete = 0x4;
// No cache object can be made; none is tried again.
inline constexpr tDWORD kCacheFailed = 0x8;
inline constexpr tDWORD kCacheDirectWritable = 0x10;

inline constexpr tDWORD kIoBlockSize = 8192;

// The proxy's own IID_IO methods, in the interface's order.
struct IoCachedMethods {
  tERROR (*readAt)(hOBJECT proxy, tDWORD* count, tQWORD offset, void* buffer, tDWORD size);
  tERROR (*writeAt)(hOBJECT proxy, tDWORD* count, tQWORD offset, const void* buffer, tDWORD size);
  tERROR (*getSize)(hOBJECT proxy, tQWORD* size, tDWORD kind);
  tERROR (*setSize)(hOBJECT proxy, tQWORD size);
  tERROR (*flush)(hOBJECT proxy);
};
static_assert(sizeof(IoCachedMethods) == 5 * sizeof(QlFunction));

// The life-cycle hooks: only the one that runs before the proxy object goes away.
struct IoCacheHooks {
  QlFunction unused[quindle::kProxyCloseHook];
  tERROR (*writeBack)(hOBJECT proxy);
};
static_assert(sizeof(IoCacheHooks) == 6 * sizeof(QlFunction));

extern const IoCachedMethods kIoCachedMethods;
extern const IoCacheHooks kIoCacheHooks;

}  // namespace dellisk
