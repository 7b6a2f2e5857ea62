/*
 * Maps HANDLE values to shared kernel objects through one process-wide table, and builds closing
 * and duplicating on top of it. A handle is a table entry holding a shared reference, so closing
 * one drops that reference and the object lives on while another handle or a running call still
 * holds it. Pseudo-handles for the current process and thread are compared by value before any
 * table lookup.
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
    // An empty result means the table gave out no handle, which is reported apart from an
    // exception such as bad_alloc, which the guard turns into error 8.
    const std::optional<std::uintptr_t> handle = Table().Insert(std::move(object));
    if (!handle) {
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
    return reinterpret_cast<HANDLE>(*handle);
  });
}

// An unknown handle gives null without setting the last error, so callers set ERROR_INVALID_HANDLE
// themselves.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) noexcept {
  return GuardedLastError<std::shared_ptr<KernelObject>>(nullptr, [&] {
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
  if (hObject == CurrentProcessPseudoHandle() || hObject == CurrentThreadPseudoHandle()) {
    return TRUE;
  }
  // This local reference keeps the object alive until the function returns, even after its table
  // entry is gone.
  std::shared_ptr<KernelObject> object = LookupHandle(hObject);
  // Heaps go through HeapDestroy, never CloseHandle.
  if (!object || object->Kind() == ObjectKind::Heap || !RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/,
                            DWORD dwOptions) {
  using namespace pal::detail;
  if (InjectedFailure("DuplicateHandle")) {
    return FALSE;
  }
  if (lpTargetHandle != nullptr) *lpTargetHandle = nullptr;
  if (hSourceProcessHandle != CurrentProcessPseudoHandle() || hTargetProcessHandle != CurrentProcessPseudoHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const bool closeSource = (dwOptions & DUPLICATE_CLOSE_SOURCE) != 0;
  // Options 3 (close source plus same access) pass; 5 has the unknown bit 4, so the call fails but
  // still closes the source.
  if ((dwOptions & ~(DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) != 0 || lpTargetHandle == nullptr) {
    // As on Windows, the source is closed even when the duplication fails.
    if (closeSource) CloseHandle(hSourceHandle);
    // Set after CloseHandle, which may change the last error itself.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hSourceHandle == CurrentProcessPseudoHandle()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::shared_ptr<KernelObject> object;
  if (hSourceHandle == CurrentThreadPseudoHandle()) {
    // The lambda can only return true, so false means an exception whose error the guard has
    // already stored.
    if (!GuardedLastError<bool>(false, [&] {
          object = CurrentThreadObject();
          return true;
        })) {
      return FALSE;
    }
  } else {
    object = LookupHandle(hSourceHandle);
    if (!object || object->Kind() == ObjectKind::Heap) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // `object` still holds its reference, so dropping the source entry first cannot destroy it
    // before the insert.
    if (closeSource) RemoveHandle(hSourceHandle);
  }
  HANDLE duplicate = InsertHandle(std::move(object));
  if (duplicate == nullptr) return FALSE;
  *lpTargetHandle = duplicate;
  return TRUE;
}
