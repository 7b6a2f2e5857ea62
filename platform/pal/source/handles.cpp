/*
 * Maps handle values to shared kernel objects through one process-wide slot table. Insertion,
 * lookup and removal pass shared_ptrs, so an object found by one thread stays alive while it is
 * used, even if another thread closes the handle meanwhile. CloseHandle builds on lookup and
 * removal and adds the rules for pseudo handles and heaps.
 */
#include "guarded.h"
#include "internal.h"
#include "slot_table.h"

#include <optional>

namespace pal::detail {

namespace {

// Kernel object handles are multiples of four, like those of Windows.
using HandleTable = SlotTable<std::shared_ptr<KernelObject>, 0>;

// Never destroyed: detached threads may still use handles while the process exits.
HandleTable& Table() {
  static HandleTable* const table = new HandleTable;
  return *table;
}

std::uintptr_t ValueOf(HANDLE handle) noexcept {
  return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

bool IsWaitable(ObjectKind kind) noexcept {
  return kind == ObjectKind::Semaphore || kind == ObjectKind::Event || kind == ObjectKind::Thread;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) noexcept {
  return GuardedLastError<HANDLE>(nullptr, [&]() -> HANDLE {
    const std::optional<std::uintptr_t> handle = Table().Insert(std::move(object));
    if (!handle) {
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
    return reinterpret_cast<HANDLE>(*handle);
  });
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) noexcept {
  return GuardedLastError<std::shared_ptr<KernelObject>>(nullptr, [&] {
    // An unknown handle becomes null; no error is set on this line, so CloseHandle sets its own.
    return Table().Lookup(ValueOf(handle)).value_or(nullptr);
  });
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) noexcept {
  return Table().Remove(ValueOf(handle)).value_or(nullptr);
}

}  // namespace pal::detail

BOOL WINAPI CloseHandle(HANDLE hObject) {
  using namespace pal::detail;
  if (InjectedFailure("CloseHandle")) {
    return FALSE;
  }
  // Answered before the lookup: closing a pseudo handle succeeds and changes nothing.
  if (hObject == CurrentProcessPseudoHandle() || hObject == CurrentThreadPseudoHandle()) {
    return TRUE;
  }
  // Looked up first so that the kind is known before the removal: a heap's handle is refused and
  // stays in the table.
  std::shared_ptr<KernelObject> object = LookupHandle(hObject);
  // Heaps go through HeapDestroy, never CloseHandle.
  if (!object || object->Kind() == ObjectKind::Heap || !RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
