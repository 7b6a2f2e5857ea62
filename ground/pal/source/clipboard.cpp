// Movable global memory and the process's clipboard, which holds such blocks.
#include "guarded.h"
#include "internal.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace pal::detail {
namespace {

// The bytes stay at one address from allocation to free, so locks only drives the result of
// GlobalUnlock; FreeBlock does not consult it. For a zero-size block bytes stays null.
struct GlobalBlock {
  std::unique_ptr<unsigned char[]> bytes;
  SIZE_T size = 0;
  unsigned locks = 0;
};

// Handles are numbers of their own, so a freed or foreign handle is recognised and refused.
struct GlobalBlocks {
  tsa::Mutex mutex;
  std::unordered_map<ULONG_PTR, GlobalBlock> blocks TSA_GUARDED_BY(mutex);
  // Keys run 0x20000, 0x20010, 0x20020 and so on. They index the map and are not addresses, so the
  // memory is reachable only through GlobalLock.
  ULONG_PTR next TSA_GUARDED_BY(mutex) = 0x20000;
};

GlobalBlocks& Blocks() {
  static GlobalBlocks* const blocks = new GlobalBlocks;  // outlives every static user
  return *blocks;
}

ULONG_PTR Key(HGLOBAL handle) noexcept { return reinterpret_cast<ULONG_PTR>(handle); }

// Erasing the entry frees the bytes with it. An unknown handle just gives false, without touching
// the last error; GlobalFree turns that into an error, the clipboard functions ignore it.
bool FreeBlock(HGLOBAL handle) {
  GlobalBlocks& all = Blocks();
  tsa::Lock lock(all.mutex);
  return all.blocks.erase(Key(handle)) != 0;
}

// The owner is a thread id and counts only while open is true. The clipboard owns the block behind
// text until it is replaced or emptied.
struct Clipboard {
  tsa::Mutex mutex;
  bool open TSA_GUARDED_BY(mutex) = false;
  DWORD owner TSA_GUARDED_BY(mutex) = 0;
  HGLOBAL text TSA_GUARDED_BY(mutex) = nullptr;
};

Clipboard& TheClipboard() {
  static Clipboard* const clipboard = new Clipboard;
  return *clipboard;
}

bool OpenedByCaller(const Clipboard& clipboard) TSA_REQUIRES(clipboard.mutex) {
  return clipboard.open && clipboard.owner == GetCurrentThreadId();
}

}  // namespace
}  // namespace pal::detail

using namespace pal::detail;

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  // GMEM_MOVEABLE is mandatory and GMEM_ZEROINIT optional. Fixed memory is refused, because there
  // the handle would have to be the pointer itself.
  if ((uFlags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0 || (uFlags & GMEM_MOVEABLE) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dwBytes > std::numeric_limits<SIZE_T>::max() / 2) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return GuardedLastError<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
    GlobalBlock block;
    block.size = dwBytes;
    // Allocated and zeroed before the mutex is taken, so a large block does not hold up other
    // threads.
    if (dwBytes != 0) block.bytes = std::make_unique<unsigned char[]>(dwBytes);  // zeroed
    GlobalBlocks& all = Blocks();
    tsa::Lock lock(all.mutex);
    const ULONG_PTR key = all.next;
    // Advanced before the insertion, so an emplace that throws merely skips a number.
    all.next += 0x10;
    all.blocks.emplace(key, std::move(block));
    return reinterpret_cast<HGLOBAL>(key);
  });
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  GlobalBlocks& all = Blocks();
  tsa::Lock lock(all.mutex);
  const auto found = all.blocks.find(Key(hMem));
  if (found == all.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // An empty block has no bytes to point at. Null with ERROR_SUCCESS tells this apart from a bad
  // handle, and the lock count stays as it was.
  if (found->second.size == 0) {
    SetLastError(ERROR_SUCCESS);
    return nullptr;
  }
  ++found->second.locks;
  return found->second.bytes.get();
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  GlobalBlocks& all = Blocks();
  tsa::Lock lock(all.mutex);
  const auto found = all.blocks.find(Key(hMem));
  if (found == all.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (found->second.locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // FALSE is also the normal answer to the last unlock. After two locks, the first unlock gives
  // TRUE, the second FALSE with ERROR_SUCCESS, a third FALSE with ERROR_NOT_LOCKED.
  if (--found->second.locks != 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  GlobalBlocks& all = Blocks();
  tsa::Lock lock(all.mutex);
  const auto found = all.blocks.find(Key(hMem));
  if (found == all.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return found->second.size;
}

// Null means success; on failure the caller gets its own handle back.
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  if (FreeBlock(hMem)) return nullptr;
  SetLastError(ERROR_INVALID_HANDLE);
  return hMem;
}

BOOL WINAPI OpenClipboard(HWND /*hWndNewOwner*/) {
  if (InjectedFailure("OpenClipboard")) return FALSE;
  Clipboard& clipboard = TheClipboard();
  tsa::Lock lock(clipboard.mutex);
  // The owning thread may open again, but openings do not nest: one CloseClipboard ends them all.
  if (clipboard.open && clipboard.owner != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  clipboard.open = true;
  clipboard.owner = GetCurrentThreadId();
  return TRUE;
}

BOOL WINAPI CloseClipboard() {
  Clipboard& clipboard = TheClipboard();
  tsa::Lock lock(clipboard.mutex);
  if (!OpenedByCaller(clipboard)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  clipboard.open = false;
  clipboard.owner = 0;
  return TRUE;
}

BOOL WINAPI EmptyClipboard() {
  HGLOBAL old = nullptr;
  {
    Clipboard& clipboard = TheClipboard();
    tsa::Lock lock(clipboard.mutex);
    if (!OpenedByCaller(clipboard)) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    // Only detached here; the block is freed after this mutex is released, so the clipboard and
    // block mutexes are never held together.
    old = std::exchange(clipboard.text, nullptr);
  }
  if (old != nullptr) FreeBlock(old);
  return TRUE;
}

// Success passes ownership of the block to the clipboard; after a failure the caller still has to
// free it.
HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem) {
  if (uFormat != CF_UNICODETEXT || hMem == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HGLOBAL old = nullptr;
  {
    Clipboard& clipboard = TheClipboard();
    tsa::Lock lock(clipboard.mutex);
    if (!OpenedByCaller(clipboard)) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return nullptr;
    }
    old = std::exchange(clipboard.text, hMem);
  }
  // Setting the handle already held must not free it, or the clipboard would keep a dead handle.
  if (old != nullptr && old != hMem) FreeBlock(old);
  return hMem;
}

HANDLE WINAPI GetClipboardData(UINT uFormat) {
  Clipboard& clipboard = TheClipboard();
  tsa::Lock lock(clipboard.mutex);
  if (!OpenedByCaller(clipboard)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (uFormat != CF_UNICODETEXT || clipboard.text == nullptr) {
    SetLastError(ERROR_SUCCESS);
    return nullptr;
  }
  // The clipboard still owns this block: the caller may lock and read it but must not free it.
  return clipboard.text;
}
