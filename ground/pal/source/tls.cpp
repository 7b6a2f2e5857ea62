#include "guarded.h"
#include "internal.h"

#include <array>
#include <vector>

namespace pal::detail {

namespace {

// As many slots as Windows offers (64 + 1024).
constexpr DWORD kTlsSlots = 1088;

// Per slot: (generation << 1) | allocated. A thread's value counts only while the slot's
// state equals the state it was stored under, so TlsFree clears the slot in every thread
// at once and a reused index starts out null everywhere.
constinit std::array<std::atomic<std::uint32_t>, kTlsSlots> g_slotState{};
constinit tsa::Mutex g_allocationMutex;

struct ThreadValue {
  std::uint32_t state = 0;
  void* value = nullptr;
};

thread_local std::vector<ThreadValue> t_values;

bool IsAllocated(std::uint32_t state) noexcept {
  return (state & 1u) != 0;
}

// The slot's current state when allocated; otherwise 0 with last error 87.
std::uint32_t AllocatedState(DWORD index) noexcept {
  if (index < kTlsSlots) {
    const std::uint32_t state = g_slotState[index].load(std::memory_order_acquire);
    if (IsAllocated(state)) {
      return state;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

DWORD WINAPI TlsAlloc() {
  if (InjectedFailure("TlsAlloc")) {
    return TLS_OUT_OF_INDEXES;
  }
  tsa::Lock lock(g_allocationMutex);
  for (DWORD index = 0; index < kTlsSlots; ++index) {
    const std::uint32_t state = g_slotState[index].load(std::memory_order_relaxed);
    if (!IsAllocated(state)) {
      // Next generation, allocated bit set.
      g_slotState[index].store(state + 1, std::memory_order_release);
      return index;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD dwTlsIndex) {
  tsa::Lock lock(g_allocationMutex);
  const std::uint32_t state = AllocatedState(dwTlsIndex);
  if (state == 0) {
    return FALSE;
  }
  g_slotState[dwTlsIndex].store(state + 1, std::memory_order_release);
  return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex) {
  const std::uint32_t state = AllocatedState(dwTlsIndex);
  if (state == 0) {
    return nullptr;
  }
  // Callers tell a stored null from a failure by the last error.
  SetLastError(ERROR_SUCCESS);
  if (dwTlsIndex >= t_values.size() || t_values[dwTlsIndex].state != state) {
    return nullptr;
  }
  return t_values[dwTlsIndex].value;
}

BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  if (InjectedFailure("TlsSetValue")) {
    return FALSE;
  }
  const std::uint32_t state = AllocatedState(dwTlsIndex);
  if (state == 0) {
    return FALSE;
  }
  const BOOL grown = GuardedLastError<BOOL>(FALSE, [&] {
    if (dwTlsIndex >= t_values.size()) {
      t_values.resize(dwTlsIndex + 1);
    }
    return TRUE;
  });
  if (!grown) {
    return FALSE;
  }
  t_values[dwTlsIndex] = {state, lpTlsValue};
  return TRUE;
}
