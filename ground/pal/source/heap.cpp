/*
 * Implements the Windows heap calls on top of malloc, calloc, realloc and free, with a header
 * before each block that names its owner. The exported functions resolve a handle to a Heap and
 * call the matching method; LocalAlloc and LocalFree take the same path with the process heap.
 * Created heaps keep their blocks in a linked list and a byte count under one mutex, so they can
 * enforce a maximum and release everything at once. The process heap does neither. Failures
 * surface as null, FALSE or a size of -1, with the reason in the last error.
 */
#include "guarded.h"
#include "internal.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace pal::detail {

// Declared outside the unnamed namespace so that BlockHeader::heap refers to the class defined
// below.
class Heap;

namespace {

// Every block starts with this header; the user pointer follows it, 16-byte aligned.
// Blocks of created heaps are linked so HeapDestroy can free them all.
struct alignas(16) BlockHeader {
  // Owns compares this with its own address, so a block of another heap is refused.
  Heap* heap;
  // Bytes the caller asked for, without the header; used_ and the zeroing in Resize are computed
  // from it.
  std::size_t size;
  BlockHeader* prev;
  BlockHeader* next;
};
// Any other size would shift the user pointer off 16-byte alignment, and Owns would then reject
// the block.
static_assert(sizeof(BlockHeader) % 16 == 0);
static_assert(alignof(std::max_align_t) >= 16, "malloc must give 16-byte alignment");

// Keeps header plus request within half the size_t range, so the additions in Raw and Resize
// cannot wrap round to a tiny allocation.
constexpr std::size_t kMaxRequest = std::numeric_limits<std::size_t>::max() / 2 - sizeof(BlockHeader);

BlockHeader* HeaderOf(const void* memory) noexcept {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(memory)) - sizeof(BlockHeader));
}

void* UserPointer(BlockHeader* header) noexcept {
  return reinterpret_cast<char*>(header) + sizeof(BlockHeader);
}

}  // namespace

class Heap final : public KernelObject {
 public:
  // LookupAs compares this with the object's kind before it casts to Heap.
  static constexpr ObjectKind kKind = ObjectKind::Heap;

  // The process heap keeps no list (it is never destroyed), so it needs no lock.
  Heap(bool tracked, std::size_t maximum) noexcept : KernelObject(kKind), tracked_(tracked), maximum_(maximum) {}
  ~Heap() override { FreeAll(); }

  void* Allocate(DWORD flags, std::size_t size) noexcept {
    if (size > kMaxRequest) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (!tracked_) {
      return Finish(Raw(flags, size), size);
    }
    tsa::Lock lock(mutex_);
    if (destroyed_) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (!Fits(size, 0)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    BlockHeader* header = Raw(flags, size);
    if (header != nullptr) {
      // Link fills prev and next, which Finish leaves alone for a tracked heap. A failed
      // allocation skips this, so list and count stay as they were.
      Link(header);
      used_ += size;
    }
    return Finish(header, size);
  }

  void* Reallocate(DWORD flags, void* memory, std::size_t size) noexcept {
    if (memory == nullptr || !Owns(memory)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (size > kMaxRequest) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (!tracked_) {
      return Resize(flags, HeaderOf(memory), size);
    }
    tsa::Lock lock(mutex_);
    if (destroyed_) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    BlockHeader* old = HeaderOf(memory);
    if (!Fits(size, old->size)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // Saved first because Resize overwrites the size when shrinking and may release the old block
    // when growing.
    const std::size_t oldSize = old->size;
    void* result = Resize(flags, old, size);
    // After a failed resize the old block is still linked and counted at its old size.
    if (result != nullptr) {
      used_ = used_ - oldSize + size;
    }
    return result;
  }

  BOOL Free(void* memory) noexcept {
    if (memory == nullptr) {
      return TRUE;
    }
    if (!Owns(memory)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    BlockHeader* header = HeaderOf(memory);
    if (tracked_) {
      tsa::Lock lock(mutex_);
      Unlink(header);
      used_ -= header->size;
    }
    header->heap = nullptr;
    std::free(header);
    return TRUE;
  }

  SIZE_T Size(const void* memory) noexcept {
    if (memory == nullptr || !Owns(memory)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return static_cast<SIZE_T>(-1);
    }
    if (!tracked_) {
      return HeaderOf(memory)->size;
    }
    tsa::Lock lock(mutex_);
    // Read under the lock because Reallocate changes the size under it.
    return HeaderOf(memory)->size;
  }

  void Destroy() noexcept {
    tsa::Lock lock(mutex_);
    // Set in the same locked section that frees the blocks, so an Allocate that resolved the
    // handle earlier and waited for the lock fails instead of adding a block to a dead heap.
    destroyed_ = true;
    FreeAllLocked();
  }

 private:
  static BlockHeader* Raw(DWORD flags, std::size_t size) noexcept {
    const std::size_t total = sizeof(BlockHeader) + size;
    void* raw = (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, total) : std::malloc(total);
    return static_cast<BlockHeader*>(raw);
  }

  void* Finish(BlockHeader* header, std::size_t size) noexcept {
    if (header == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    header->heap = this;
    header->size = size;
    if (!tracked_) {
      // A tracked block was linked before this point; clearing its pointers would cut the list.
      header->prev = header->next = nullptr;
    }
    return UserPointer(header);
  }

  // Caller holds the lock for a tracked heap (the analysis cannot follow the condition).
  void* Resize(DWORD flags, BlockHeader* old, std::size_t size) noexcept TSA_NO_ANALYSIS {
    const std::size_t oldSize = old->size;
    if (size <= oldSize) {
      // Shrinking in place always works; the block keeps its address.
      old->size = size;
      return UserPointer(old);
    }
    // Growth in place is refused without trying, even for a block that was shrunk before: 100 to
    // 40 works, then 40 to 60 with this flag fails.
    if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // realloc copies the header too, so owner and links survive a move. On failure it leaves the
    // old block intact.
    auto* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + size));
    if (header == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    header->size = size;
    if (tracked_) {
      Relink(header);
    }
    if ((flags & HEAP_ZERO_MEMORY) != 0) {
      // Clears just the added bytes: growing from 40 to 100 zeroes 60 bytes from offset 40.
      std::memset(static_cast<char*>(UserPointer(header)) + oldSize, 0, size - oldSize);
    }
    return UserPointer(header);
  }

  bool Owns(const void* memory) const noexcept {
    // The alignment test comes first so that a misaligned pointer is refused without reading a
    // header. Callers must rule out null themselves, since it passes that test.
    return (reinterpret_cast<std::uintptr_t>(memory) & 15u) == 0 && HeaderOf(memory)->heap == this;
  }

  bool Fits(std::size_t size, std::size_t released) const noexcept TSA_REQUIRES(mutex_) {
    // Written with subtractions that cannot underflow: size is checked against the maximum first,
    // and released is part of used_. With maximum 100, used 90 and a block of 50 growing to 60, 40
    // <= 40 fits; 61 would not.
    return maximum_ == 0 || (size <= maximum_ && used_ - released <= maximum_ - size);
  }

  void Link(BlockHeader* header) noexcept TSA_REQUIRES(mutex_) {
    header->prev = nullptr;
    header->next = head_;
    if (head_ != nullptr) {
      head_->prev = header;
    }
    head_ = header;
  }

  // The first block has no prev, so head_ is the pointer to patch in that case.
  void Unlink(BlockHeader* header) noexcept TSA_REQUIRES(mutex_) {
    (header->prev != nullptr ? header->prev->next : head_) = header->next;
    if (header->next != nullptr) {
      header->next->prev = header->prev;
    }
  }

  // After realloc moved a block, its neighbours still point to the old address.
  void Relink(BlockHeader* header) noexcept TSA_REQUIRES(mutex_) {
    (header->prev != nullptr ? header->prev->next : head_) = header;
    if (header->next != nullptr) {
      header->next->prev = header;
    }
  }

  void FreeAll() noexcept {
    if (tracked_) {
      tsa::Lock lock(mutex_);
      FreeAllLocked();
    }
  }

  void FreeAllLocked() noexcept TSA_REQUIRES(mutex_) {
    while (head_ != nullptr) {
      // Must be read before the block holding it is freed.
      BlockHeader* next = head_->next;
      head_->heap = nullptr;
      std::free(head_);
      head_ = next;
    }
    used_ = 0;
  }

  const bool tracked_;
  // Zero means no limit. Headers are not counted against it.
  const std::size_t maximum_;
  tsa::Mutex mutex_;
  BlockHeader* head_ TSA_GUARDED_BY(mutex_) = nullptr;
  std::size_t used_ TSA_GUARDED_BY(mutex_) = 0;
  bool destroyed_ TSA_GUARDED_BY(mutex_) = false;
};

namespace {

// A fixed value outside the handle table's encoding (generation 0 is never issued).
HANDLE ProcessHeapHandle() noexcept {
  return reinterpret_cast<HANDLE>(std::uintptr_t{4});
}

Heap& ProcessHeap() noexcept {
  // Made on first use and deliberately left allocated, so blocks stay usable while static objects
  // are destroyed.
  static Heap* const heap = new Heap(false, 0);
  return *heap;
}

// Resolves a heap handle; the process heap needs no table look-up. `holder` keeps a created
// heap alive for the call.
Heap* ResolveHeap(HANDLE handle, std::shared_ptr<Heap>& holder) noexcept {
  if (handle == ProcessHeapHandle()) {
    return &ProcessHeap();
  }
  // LookupAs has set ERROR_INVALID_HANDLE when this is null, so the exported functions just return
  // their failure value.
  holder = LookupAs<Heap>(handle);
  return holder.get();
}

}  // namespace

}  // namespace pal::detail

using pal::detail::Heap;
using pal::detail::InjectedFailure;
using pal::detail::ResolveHeap;

HANDLE WINAPI GetProcessHeap() {
  return pal::detail::ProcessHeapHandle();
}

HANDLE WINAPI HeapCreate(DWORD /*flOptions*/, SIZE_T /*dwInitialSize*/, SIZE_T dwMaximumSize) {
  if (InjectedFailure("HeapCreate")) {
    return nullptr;
  }
  // The options and initial size are ignored, so a created heap locks whatever flags were passed.
  return pal::detail::GuardedLastError<HANDLE>(
      nullptr, [&] { return pal::detail::InsertHandle(std::make_shared<Heap>(true, dwMaximumSize)); });
}

BOOL WINAPI HeapDestroy(HANDLE hHeap) {
  if (hHeap == pal::detail::ProcessHeapHandle()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Heap> heap = pal::detail::LookupAs<Heap>(hHeap);
  // The look-up checks the kind first, so a handle of another kind is not removed. When two
  // threads destroy the same heap, the one whose removal fails gets the error.
  if (!heap || !pal::detail::RemoveHandle(hHeap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle is gone by now, so new calls cannot find the heap; calls already holding it meet
  // the lock.
  heap->Destroy();
  return TRUE;
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (InjectedFailure("HeapAlloc")) {
    return nullptr;
  }
  std::shared_ptr<Heap> holder;
  Heap* heap = ResolveHeap(hHeap, holder);
  return heap != nullptr ? heap->Allocate(dwFlags, dwBytes) : nullptr;
}

LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  if (InjectedFailure("HeapReAlloc")) {
    return nullptr;
  }
  std::shared_ptr<Heap> holder;
  Heap* heap = ResolveHeap(hHeap, holder);
  return heap != nullptr ? heap->Reallocate(dwFlags, lpMem, dwBytes) : nullptr;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD /*dwFlags*/, LPVOID lpMem) {
  std::shared_ptr<Heap> holder;
  Heap* heap = ResolveHeap(hHeap, holder);
  return heap != nullptr ? heap->Free(lpMem) : FALSE;
}

SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD /*dwFlags*/, LPCVOID lpMem) {
  std::shared_ptr<Heap> holder;
  Heap* heap = ResolveHeap(hHeap, holder);
  return heap != nullptr ? heap->Size(lpMem) : static_cast<SIZE_T>(-1);
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  // Flags other than zero-initialisation are refused, so the result is a plain heap pointer.
  if ((uFlags & ~LMEM_ZEROINIT) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return HeapAlloc(GetProcessHeap(), (uFlags & LMEM_ZEROINIT) != 0 ? HEAP_ZERO_MEMORY : 0, uBytes);
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  if (hMem == nullptr || HeapFree(GetProcessHeap(), 0, hMem)) return nullptr;
  // Replaces the ERROR_INVALID_PARAMETER left by HeapFree; returning the handle itself signals
  // failure.
  SetLastError(ERROR_INVALID_HANDLE);
  return hMem;
}
