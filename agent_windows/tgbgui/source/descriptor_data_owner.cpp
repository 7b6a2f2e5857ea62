/*
 * Thin helpers over a Win32 GUID and heap-allocated critical sections; a lock made by InitLock
 * must end in DeleteLock, which also frees its memory, once no thread uses it.
 */
#include <tgbgui/descriptor_data_owner.h>

#include <pal/com.h>

#include <cstring>

namespace tgbgui {

tERROR MakeGuid(void* guid) {
  GUID made{};
  CoCreateGuid(&made);
  // The target needs 16 bytes but no particular alignment.
  std::memcpy(guid, &made, sizeof made);
  return 0;
}

LPCRITICAL_SECTION InitLock() {
  auto* lock = new CRITICAL_SECTION;
  InitializeCriticalSection(lock);
  return lock;
}

void EnterLock(LPCRITICAL_SECTION lock) { EnterCriticalSection(lock); }
void LeaveLock(LPCRITICAL_SECTION lock) { LeaveCriticalSection(lock); }

void DeleteLock(LPCRITICAL_SECTION lock) {
  if (lock == nullptr) return;
  DeleteCriticalSection(lock);
  delete lock;
}

}  // namespace tgbgui
