/*
 * Emulates global memory blocks and the clipboard on one shared, locked state. GlobalAlloc
 * registers a block under its own address, and the other calls look handles up there before
 * following them. SetClipboardData moves a block's ownership to the clipboard: GlobalFree then
 * refuses it, and it goes when its format is replaced or EmptyClipboard runs. The clipboard calls
 * other than OpenClipboard need the calling thread to have opened it first.
 */
#include "guarded.h"
#include "internal.h"

#include <pal/clipboard.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pal::detail {

namespace {

struct GlobalBlock {
  std::vector<unsigned char> bytes;
  UINT flags = 0;
  DWORD locks = 0;
  // Set by SetClipboardData and never cleared; GlobalFree refuses such a block.
  bool onClipboard = false;
};

struct Clipboard {
  tsa::Mutex mutex;
  // Handles are the blocks' addresses; only handles in this table are followed.
  std::unordered_map<HGLOBAL, std::unique_ptr<GlobalBlock>> blocks TSA_GUARDED_BY(mutex);
  std::map<UINT, HGLOBAL> formats TSA_GUARDED_BY(mutex);
  // Thread id of the opener; 0 means closed.
  DWORD openBy TSA_GUARDED_BY(mutex) = 0;
};

Clipboard& State() {
  static Clipboard* const state = new Clipboard;  // never destroyed: blocks may be freed at exit
  return *state;
}

GlobalBlock* Find(Clipboard& state, HGLOBAL handle) TSA_REQUIRES(state.mutex) {
  auto found = state.blocks.find(handle);
  return found != state.blocks.end() ? found->second.get() : nullptr;
}

// The caller holds the clipboard open; else 1418.
bool OpenedByCaller(Clipboard& state) TSA_REQUIRES(state.mutex) {
  if (state.openBy != 0 && state.openBy == GetCurrentThreadId()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

void Release(Clipboard& state, HGLOBAL handle) TSA_REQUIRES(state.mutex) { state.blocks.erase(handle); }

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  return GuardedLastError<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
    auto block = std::make_unique<GlobalBlock>();
    block->bytes.assign(dwBytes, 0);
    block->flags = uFlags;
    // Taken before the move below, which empties block. The handle is the address of the record,
    // not of its bytes, so callers reach the bytes through GlobalLock.
    const HGLOBAL handle = block.get();
    Clipboard& state = State();
    tsa::Lock lock(state.mutex);
    state.blocks.emplace(handle, std::move(block));
    return handle;
  });
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  Clipboard& state = State();
  tsa::Lock lock(state.mutex);
  GlobalBlock* const block = Find(state, hMem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A zero-byte block has no bytes to point at, so it reports ERROR_DISCARDED and its lock count
  // stays as it was.
  if (block->bytes.empty()) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  ++block->locks;
  return block->bytes.data();
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  Clipboard& state = State();
  tsa::Lock lock(state.mutex);
  GlobalBlock* const block = Find(state, hMem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --block->locks;
  if (block->locks != 0) return TRUE;
  // Dropping the last lock also returns FALSE; error 0 tells it from a failure. After two locks,
  // the unlocks return TRUE, then FALSE with 0, then FALSE with ERROR_NOT_LOCKED.
  SetLastError(0);
  return FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  Clipboard& state = State();
  tsa::Lock lock(state.mutex);
  GlobalBlock* const block = Find(state, hMem);
  if (block == nullptr || block->onClipboard) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  Release(state, hMem);
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  Clipboard& state = State();
  tsa::Lock lock(state.mutex);
  GlobalBlock* const block = Find(state, hMem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->bytes.size();
}

BOOL WINAPI OpenClipboard(HWND /*hWndNewOwner*/) {
  Clipboard& state = State();
  tsa::Lock lock(state.mutex);
  const DWORD caller = GetCurrentThreadId();
  if (state.openBy != 0 && state.openBy != caller) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The same thread may open again, but no count is kept: one CloseClipboard ends it.
  state.openBy = caller;
  return TRUE;
}

BOOL WINAPI CloseClipboard() {
  Clipboard& state = State();
  tsa::Lock lock(state.mutex);
  if (!OpenedByCaller(state)) return FALSE;
  state.openBy = 0;
  return TRUE;
}

BOOL WINAPI EmptyClipboard() {
  Clipboard& state = State();
  tsa::Lock lock(state.mutex);
  if (!OpenedByCaller(state)) return FALSE;
  for (const auto& [format, handle] : state.formats) Release(state, handle);
  state.formats.clear();
  return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem) {
  return GuardedLastError<HANDLE>(nullptr, [&]() -> HANDLE {
    Clipboard& state = State();
    tsa::Lock lock(state.mutex);
    if (!OpenedByCaller(state)) return nullptr;
    GlobalBlock* const block = Find(state, hMem);
    if (block == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    HGLOBAL& slot = state.formats[uFormat];
    // Setting the same handle again must not free the block that is about to stay in the slot. A
    // slot new to the map starts as null and has nothing to release.
    if (slot != nullptr && slot != hMem) Release(state, slot);
    slot = hMem;
    block->onClipboard = true;
    return hMem;
  });
}

HANDLE WINAPI GetClipboardData(UINT uFormat) {
  Clipboard& state = State();
  tsa::Lock lock(state.mutex);
  if (!OpenedByCaller(state)) return nullptr;
  auto found = state.formats.find(uFormat);
  if (found == state.formats.end()) {
    // Error 0 means that the format is absent, unlike the failure above.
    SetLastError(0);
    return nullptr;
  }
  return found->second;
}
