#include "internal.h"

#include <shared_mutex>
#include <vector>

namespace pal::detail {

namespace {

static_assert(sizeof(HANDLE) == 8, "handle encoding assumes 64-bit pointers");

// A handle is (generation << 32) | ((index + 1) << 2): never null, a multiple of four like
// Windows handles, and far from the pseudo handles -1 and -2. A slot's generation changes
// whenever its handle is closed, so a stale handle no longer matches.
constexpr std::uint32_t kMaxSlots = 1u << 24;

struct Slot {
  std::uint32_t generation = 1;
  std::shared_ptr<KernelObject> object;
};

class HandleTable {
 public:
  HANDLE Insert(std::shared_ptr<KernelObject> object) {
    std::unique_lock lock(mutex_);
    std::uint32_t index = 0;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else if (slots_.size() < kMaxSlots) {
      // Reserving here means Remove never allocates.
      free_.reserve(slots_.size() + 1);
      slots_.emplace_back();
      index = static_cast<std::uint32_t>(slots_.size() - 1);
    } else {
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
    Slot& slot = slots_[index];
    slot.object = std::move(object);
    return Encode(index, slot.generation);
  }

  std::shared_ptr<KernelObject> Lookup(HANDLE handle) const {
    std::shared_lock lock(mutex_);
    const Slot* slot = Find(handle);
    return slot != nullptr ? slot->object : nullptr;
  }

  std::shared_ptr<KernelObject> Remove(HANDLE handle) {
    std::unique_lock lock(mutex_);
    Slot* slot = const_cast<Slot*>(Find(handle));
    if (slot == nullptr) {
      return nullptr;
    }
    std::shared_ptr<KernelObject> object = std::move(slot->object);
    slot->object.reset();
    if (++slot->generation == 0) {
      slot->generation = 1;
    }
    // Capacity for this was reserved when the slot was made.
    free_.push_back(static_cast<std::uint32_t>(slot - slots_.data()));
    return object;
  }

 private:
  static HANDLE Encode(std::uint32_t index, std::uint32_t generation) noexcept {
    const std::uintptr_t value = (static_cast<std::uintptr_t>(generation) << 32) | ((std::uintptr_t{index} + 1) << 2);
    return reinterpret_cast<HANDLE>(value);
  }

  const Slot* Find(HANDLE handle) const noexcept {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    const auto low = static_cast<std::uint32_t>(value);
    const auto generation = static_cast<std::uint32_t>(value >> 32);
    if ((low & 3u) != 0 || low == 0) {
      return nullptr;
    }
    const std::uint32_t index = (low >> 2) - 1;
    if (index >= slots_.size()) {
      return nullptr;
    }
    const Slot& slot = slots_[index];
    if (slot.generation != generation || !slot.object) {
      return nullptr;
    }
    return &slot;
  }

  mutable std::shared_mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

// Never destroyed: detached threads may still use handles while the process exits.
HandleTable& Table() {
  static HandleTable* const table = new HandleTable;
  return *table;
}

}  // namespace

bool IsWaitable(ObjectKind kind) noexcept {
  return kind == ObjectKind::Semaphore || kind == ObjectKind::Event || kind == ObjectKind::Thread;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) noexcept {
  try {
    return Table().Insert(std::move(object));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) noexcept {
  return Table().Lookup(handle);
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) noexcept {
  return Table().Remove(handle);
}

}  // namespace pal::detail

BOOL WINAPI CloseHandle(HANDLE hObject) {
  using namespace pal::detail;
  if (InjectedFailure("CloseHandle")) {
    return FALSE;
  }
  if (hObject == CurrentProcessPseudoHandle() || hObject == CurrentThreadPseudoHandle()) {
    return TRUE;
  }
  std::shared_ptr<KernelObject> object = LookupHandle(hObject);
  // Heaps go through HeapDestroy, never CloseHandle.
  if (!object || object->Kind() == ObjectKind::Heap || !RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
