#include "io_cache.h"

#include "module_state.h"

#include <quindle/root.h>

#include <algorithm>
#include <limits>

namespace dellisk {

namespace {

using namespace quindle;

// The proxy's name of its file, when it has one that can be opened here.
constexpr tPROPID kPropProxyFileName = 0x20900060;
constexpr tDWORD kNameSize = 512;

enum IoMethod : tDWORD { kReadAt = 0, kWriteAt = 1, kGetSize = 2, kSetSize = 3, kFlush = 4 };

IoCacheRecord& RecordOf(hOBJECT proxy) noexcept {
  return *static_cast<IoCacheRecord*>(proxy->data);
}

IQuindleIO& Local(hOBJECT cache) noexcept {
  return *reinterpret_cast<IQuindleIO*>(cache);
}

// The end of a range, saturated.
std::uint64_t EndOf(tQWORD offset, tDWORD size) noexcept {
  return offset > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max()
                                                                   : offset + size;
}

// The far side's IID_IO methods, with the type words of their arguments inline.
tERROR RemoteReadAt(QlRemoteManager& manager, hOBJECT proxy, tDWORD* count, tQWORD offset, void* buffer, tDWORD size) {
  return manager.CallRemoteInline(proxy, 0, kReadAt, 0x80000004u, 0x5u, 0x08000030u, 0u, static_cast<void*>(count),
                                  static_cast<unsigned long long>(offset), buffer, size, 0u);
}

tERROR RemoteWriteAt(QlRemoteManager& manager, hOBJECT proxy, tQWORD offset, const void* buffer, tDWORD size) {
  return manager.CallRemoteInline(proxy, 0, kWriteAt, 0x80000004u, 0x5u, 0x04000030u, 0u, static_cast<void*>(nullptr),
                                  static_cast<unsigned long long>(offset), buffer, size, 0u);
}

tERROR RemoteGetSize(QlRemoteManager& manager, hOBJECT proxy, tQWORD* size, tDWORD kind) {
  return manager.CallRemoteInline(proxy, 0, kGetSize, 0x80000005u, 0x4u, 0u, static_cast<void*>(size), kind, 0u);
}

tERROR RemoteSetSize(QlRemoteManager& manager, hOBJECT proxy, tQWORD size) {
  return manager.CallRemoteInline(proxy, 0, kSetSize, 0x5u, 0u, static_cast<unsigned long long>(size), 0u);
}

tERROR RemoteFlush(QlRemoteManager& manager, hOBJECT proxy) {
  return manager.CallRemoteInline(proxy, 0, kFlush, 0u, 0u);
}

// Makes the cache object at the first read or write: the proxy's own file when it opens here,
// else an empty memory object.
tERROR PrepareCache(hOBJECT proxy, IoCacheRecord& record, bool forWriting) {
  if ((record.flags & kCacheFailed) != 0) return quindle::kErrTimedOut;
  if (record.cache != nullptr) {
    if (forWriting && (record.flags & (kCacheDirect | kCacheDirectWritable)) == kCacheDirect) {
      record.flags |= kCacheDirectWritable;
      return QlSystemOf(record.cache)->SetPropertyDword(kPropIoAccess, kIoRead | kIoWrite);
    }
    return kOk;
  }

  IQuindleSystem* const system = QlSystemOf(proxy);
  char name[kNameSize] = {};
  if (system->GetPropertyString(nullptr, kPropProxyFileName, name, kNameSize, kCodePageNarrow) >= 0) {
    name[kNameSize - 1] = '\0';
    tERROR result = system->CreateObject(&record.cache, kIidIO, kPidFileIO, 0);
    if (result >= 0) {
      IQuindleSystem* const file = QlSystemOf(record.cache);
      file->SetPropertyDword(kPropIoOpenMode, kIoOpenExisting);
      file->SetPropertyDword(kPropIoAccess, kIoRead);
      file->SetPropertyString(nullptr, kPropIoNameAlt, name, 0, kCodePageNarrow);
      result = file->CreateObjectDone();
      if (result >= 0) {
        record.flags |= kCacheDirect | kCacheComplete;
        // The file opens for reading; a write that made it needs it writable now.
        return forWriting ? PrepareCache(proxy, record, true) : result;
      }
    }
    if (record.cache != nullptr) QlSystemOf(record.cache)->CloseObject();
    record.cache = nullptr;
  }

  tERROR result = system->CreateObject(&record.cache, kIidIO, kPidMemoryIO, 0);
  if (result < 0) {
    record.cache = nullptr;
    record.flags |= kCacheFailed;
    return result;
  }
  IQuindleSystem* const memory = QlSystemOf(record.cache);
  memory->SetPropertyDword(kPropIoAccess, kIoRead | kIoWrite);
  memory->SetPropertyDword(kPropIoOpenMode, kIoMemoryMode);
  result = memory->CreateObjectDone();
  if (result < 0) record.flags |= kCacheFailed;
  return result;
}

// Fetches whole blocks from the filled extent on until `needed` bytes (at least a block) came in
// or a block came back short.
tERROR FillCache(QlRemoteManager& manager, hOBJECT proxy, IoCacheRecord& record, std::uint64_t needed) {
  needed = std::max<std::uint64_t>(needed, kIoBlockSize);
  unsigned char block[kIoBlockSize];
  tERROR written = kOk;
  std::uint64_t fetched = 0;
  for (tDWORD delivered = kIoBlockSize; delivered == kIoBlockSize && fetched < needed;) {
    delivered = 0;
    const tERROR read = RemoteReadAt(manager, proxy, &delivered, record.extent, block, kIoBlockSize);
    if (read < 0) return read;
    if (read == kEndOfData) record.flags |= kCacheComplete;
    // The far side cannot have delivered more than the block holds.
    delivered = std::min(delivered, kIoBlockSize);
    written = Local(record.cache).WriteAt(nullptr, record.extent, block, delivered);
    if (written < 0) return written;
    record.extent += delivered;
    fetched += delivered;
  }
  return written;
}

// Prepares the cache and brings it up to the end of the range unless it holds it already.
tERROR CacheRange(hOBJECT proxy, bool forWriting, tQWORD offset, tDWORD size) {
  QlRemoteManager* const manager = RemoteManager();
  if (manager == nullptr) return quindle::kErrUnexpected;
  IoCacheRecord& record = RecordOf(proxy);
  const tERROR prepared = PrepareCache(proxy, record, forWriting);
  if (prepared < 0) return prepared;
  const std::uint64_t end = EndOf(offset, size);
  if ((record.flags & kCacheComplete) != 0 || end <= record.extent) return kOk;
  const tERROR filled = FillCache(*manager, proxy, record, end - record.extent);
  return filled < 0 ? filled : kOk;
}

tERROR CachedReadAt(hOBJECT proxy, tDWORD* count, tQWORD offset, void* buffer, tDWORD size) {
  const tERROR ready = CacheRange(proxy, false, offset, size);
  if (ready < 0) return ready;
  return Local(RecordOf(proxy).cache).ReadAt(count, offset, buffer, size);
}

tERROR CachedWriteAt(hOBJECT proxy, tDWORD* count, tQWORD offset, const void* buffer, tDWORD size) {
  const tERROR ready = CacheRange(proxy, true, offset, size);
  if (ready < 0) return ready;
  IoCacheRecord& record = RecordOf(proxy);
  const tERROR result = Local(record.cache).WriteAt(count, offset, buffer, size);
  if (result < 0) return result;
  record.extent = std::max(record.extent, EndOf(offset, size));
  record.flags |= kCacheDirty;
  return result;
}

tERROR CachedGetSize(hOBJECT proxy, tQWORD* size, tDWORD kind) {
  QlRemoteManager* const manager = RemoteManager();
  if (manager == nullptr) return quindle::kErrUnexpected;
  const IoCacheRecord& record = RecordOf(proxy);
  if ((record.flags & kCacheComplete) != 0) return Local(record.cache).GetSize(size, kind);
  return RemoteGetSize(*manager, proxy, size, kind);
}

tERROR CachedSetSize(hOBJECT proxy, tQWORD size) {
  QlRemoteManager* const manager = RemoteManager();
  if (manager == nullptr) return quindle::kErrUnexpected;
  IoCacheRecord& record = RecordOf(proxy);
  tERROR result = kOk;
  if ((record.flags & kCacheComplete) == 0 && size >= record.extent) {
    result = RemoteSetSize(*manager, proxy, size);
  } else {
    // A size below what the cache holds: the cache holds all of it then.
    const tERROR prepared = PrepareCache(proxy, record, true);
    if (record.cache == nullptr) return prepared;
    result = Local(record.cache).SetSize(size);
    if (result >= 0) record.flags |= kCacheComplete;
  }
  if (result >= 0) record.flags |= kCacheDirty;
  return result;
}

tERROR WriteBackCache(hOBJECT proxy) {
  IoCacheRecord& record = RecordOf(proxy);
  if ((record.flags & kCacheDirty) == 0 || record.cache == nullptr) return kOk;
  QlRemoteManager* const manager = RemoteManager();
  if (manager == nullptr) return quindle::kErrUnexpected;

  if ((record.flags & kCacheDirect) != 0) {
    // The bytes are in the object's file already; touching its first byte tells the far side.
    // An empty object delivers no byte, and none is written.
    unsigned char first = 0;
    tDWORD delivered = 0;
    if (RemoteReadAt(*manager, proxy, &delivered, 0, &first, 1) >= 0 && delivered == 1) {
      RemoteWriteAt(*manager, proxy, 0, &first, 1);
    }
    record.flags &= ~kCacheDirty;
    return kOk;
  }

  unsigned char block[kIoBlockSize];
  std::uint64_t offset = 0;
  for (tDWORD got = kIoBlockSize; got == kIoBlockSize;) {
    got = 0;
    tERROR result = Local(record.cache).ReadAt(&got, offset, block, kIoBlockSize);
    if (result >= 0) result = RemoteWriteAt(*manager, proxy, offset, block, got);
    if (result < 0) {
      record.flags &= ~kCacheDirty;
      return result;
    }
    offset += got;
  }
  // Only a cache with all the contents may set the far side's size: a partial copy would cut it.
  const tERROR result = (record.flags & kCacheComplete) != 0 ? RemoteSetSize(*manager, proxy, offset) : kOk;
  record.flags &= ~kCacheDirty;
  return result;
}

tERROR CachedFlush(hOBJECT proxy) {
  QlRemoteManager* const manager = RemoteManager();
  if (manager == nullptr) return quindle::kErrUnexpected;
  const tERROR written = WriteBackCache(proxy);
  if (written < 0) return written;
  return RemoteFlush(*manager, proxy);
}

}  // namespace

constinit const IoCachedMethods kIoCachedMethods = {&CachedReadAt, &CachedWriteAt, &CachedGetSize, &CachedSetSize,
                                                    &CachedFlush};

constinit const IoCacheHooks kIoCacheHooks = {{nullptr, nullptr, nullptr, nullptr, nullptr}, &WriteBackCache};

}  // namespace dellisk
