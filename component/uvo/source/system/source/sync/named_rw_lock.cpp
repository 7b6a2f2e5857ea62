/*
 * Implements a named read-write lock that works across processes through byte-range locks on a
 * file in the data folder. Two handles to the same file serve readers and writers, and because
 * Windows ties such locks to the handle, the two sides exclude each other inside one process too.
 * Readers are counted, so only the first and the last touch the file; writers queue on a critical
 * section. Open must succeed before any locking, and Unlock works out from the calling thread
 * which lock to release.
 */
#include "sync/named_rw_lock.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>
#include <component/uvo/system/host_paths.h>
#include <component/uvo/trace/trace_stream.h>

#include <pal/windows.h>

#include <string_view>

namespace uvo::sync {
namespace {

constexpr std::u16string_view kLockFilePrefix = u"uvo_lock_";
constexpr std::u16string_view kDataFolderVariable = u"%Data%";

// Every lock covers the first byte of the file; its contents are never touched.
constexpr DWORD kLockedBytes = 1;

// Flags of 0 ask for a shared lock. Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the
// lock is granted. Windows allows locks past the end of a file, so an empty file will do.
result_t LockByte(HANDLE file, DWORD flags) noexcept {
  OVERLAPPED atStart{};
  return LockFileEx(file, flags, 0, kLockedBytes, 0, &atStart) ? sOk : ResultFromLastWin32Error();
}

result_t UnlockByte(HANDLE file) noexcept {
  OVERLAPPED atStart{};
  return UnlockFileEx(file, 0, kLockedBytes, 0, &atStart) ? sOk : ResultFromLastWin32Error();
}

}  // namespace

NamedReadWriteLock::NamedReadWriteLock(IServiceLocator* locator)
    : tracer_(GetInterface<ITracer>(locator)),
      locator_(locator),
      name_(abi_v1_allocator(GetInterface<IAllocator>(locator).get())) {}

// Prefers the folder provider; the path variable is expanded only when the locator has no
// provider. A provider that fails is not followed by the expander.
result_t NamedReadWriteLock::FindDataFolder(types::u16string_t& folder) {
  iface_ptr_t<IFolderProvider> provider;
  if (UVO_SUCCEEDED(TryGetInterface(provider, locator_.get()))) return provider->GetFolder(&folder);
  iface_ptr_t<IPathVariableExpander> expander;
  const result_t found = TryGetInterface(expander, locator_.get());
  if (UVO_FAILED(found)) return found;
  const types::u16string_t variable(kDataFolderVariable, folder.get_allocator());
  return expander->Expand(variable.c_str(), &folder);
}

result_t NamedReadWriteLock::Open(const char16_t* name) noexcept {
  return GuardedWithTrace(locator_.get(), kNamedLockTraceTag, [&]() -> result_t {
    if (name == nullptr) return eInvalidArgument;
    const std::u16string_view nameText(name);
    // The name is one file name in the data folder, never a way out of it.
    if (nameText.find_first_of(u"\\/") != std::u16string_view::npos) return eInvalidArgument;

    types::u16string_t path(name_.get_allocator());
    const result_t found = FindDataFolder(path);
    if (UVO_FAILED(found)) return found;
    // Without a folder the file would land in the file system's root.
    if (path.empty()) return ePathNotFound;
    if (!filesystem::IsPathSeparator(path.back())) path += u'\\';
    path += kLockFilePrefix;
    path += nameText;

    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    // Both access kinds are shared, or the second handle and other processes could not open the
    // file.
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    result_t opened = readHandle_.Create(path.c_str(), kAccess, kShare, &security, OPEN_ALWAYS, 0);
    if (UVO_FAILED(opened)) return opened;
    // The first call has created the file if needed, so it must exist by now.
    opened = writeHandle_.Create(path.c_str(), kAccess, kShare, &security, OPEN_EXISTING, 0);
    if (UVO_FAILED(opened)) return opened;
    name_.assign(nameText);
    return sOk;
  });
}

result_t NamedReadWriteLock::ReservedSlot3() noexcept {
  return eNotImplemented;
}

result_t NamedReadWriteLock::ReservedSlot5() noexcept {
  return eNotImplemented;
}

// The section stays held while the first reader waits for the file, so later readers cannot return
// before the shared lock is really granted.
result_t NamedReadWriteLock::LockRead() noexcept {
  CriticalSectionLock hold(readSection_);
  const std::int32_t readers = ++readerCount_;
  if (readers != 1) {
    UVO_TRACE(tracer_.get(), trace::LevelDebug,
              kNamedLockTraceTag << "Another read lock aquired for '" << name_ << "', readers count = " << readers);
    return sOk;
  }
  const result_t locked = LockByte(readHandle_.Get(), 0);
  if (UVO_FAILED(locked)) {
    // Only the first reader gets here and the section is still held, so 0 is the count from before
    // the call.
    readerCount_ = 0;
    return locked;
  }
  UVO_TRACE(tracer_.get(), trace::LevelDebug, kNamedLockTraceTag << "First read lock aquired for '" << name_ << "'");
  return locked;
}

// On success the critical section stays entered until Unlock, which must therefore run on the same
// thread.
result_t NamedReadWriteLock::LockWrite() noexcept {
  writeSection_.Enter();
  const result_t locked = LockByte(writeHandle_.Get(), LOCKFILE_EXCLUSIVE_LOCK);
  if (UVO_FAILED(locked)) {
    writeSection_.Leave();
    return locked;
  }
  // The thread id is stored before the flag's release store, so a thread that sees the flag
  // through the acquire load also sees the id.
  writerThread_.store(GetCurrentThreadId(), std::memory_order_relaxed);
  writeFlag_.store(true, std::memory_order_release);
  UVO_TRACE(tracer_.get(), trace::LevelDebug, kNamedLockTraceTag << "Write lock aquired for '" << name_ << "'");
  return locked;
}

bool NamedReadWriteLock::HoldsWriteLock() const noexcept {
  return writeFlag_.load(std::memory_order_acquire) &&
         writerThread_.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

result_t NamedReadWriteLock::Unlock() noexcept {
  // Only the writing thread may release the write lock; any other thread releases a read lock.
  if (HoldsWriteLock()) {
    // The file is unlocked first: if that fails, the flag, the thread id and the section still say
    // the lock is held, and Unlock can be called again.
    const result_t unlocked = UnlockByte(writeHandle_.Get());
    if (UVO_FAILED(unlocked)) return unlocked;
    // Cleared before the section is left, or the values of the next writer could be overwritten.
    writeFlag_.store(false, std::memory_order_relaxed);
    writerThread_.store(0, std::memory_order_relaxed);
    UVO_TRACE(tracer_.get(), trace::LevelDebug, kNamedLockTraceTag << "Write lock released for '" << name_ << "'");
    writeSection_.Leave();
    return sOk;
  }
  CriticalSectionLock hold(readSection_);
  // Unpaired: nothing is held, so nothing changes.
  if (readerCount_ <= 0) return eInvalidState;
  // With three readers the count goes 2, 1, 0, and only the last step unlocks the file.
  const std::int32_t readers = --readerCount_;
  if (readers == 0) {
    const result_t unlocked = UnlockByte(readHandle_.Get());
    if (UVO_FAILED(unlocked)) {
      // The shared lock is still held, so its reader is counted again.
      readerCount_ = 1;
      return unlocked;
    }
    UVO_TRACE(tracer_.get(), trace::LevelDebug, kNamedLockTraceTag << "Last read lock released for '" << name_ << "'");
    return unlocked;
  }
  UVO_TRACE(tracer_.get(), trace::LevelDebug,
            kNamedLockTraceTag << "Read lock released for '" << name_ << "', readers count = " << readers);
  return sOk;
}

result_t CreateNamedReadWriteLock(IServiceLocator* locator, const char16_t* name, INamedReadWriteLock** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  using LockObject = Object<NamedReadWriteLock, LocatorObjectFactory>;
  iface_ptr_t<LockObject> object;
  const result_t created = LockObject::Create(locator, object.put());
  if (UVO_FAILED(created)) return created;
  // If opening fails, the caller's pointer stays null and the local pointer releases the object.
  const result_t opened = object->Open(name);
  if (UVO_FAILED(opened)) return opened;
  *out = object.detach();
  return sOk;
}

}  // namespace uvo::sync
