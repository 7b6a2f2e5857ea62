/*
 * Switches WOW64 file system redirection off and back on for a 32-bit process on 64-bit Windows,
 * and does nothing in other processes. The free functions at the end forward to one process-wide
 * object, which finds the kernel32 entry points by name on first use and remembers them. Both
 * switching calls first ask QueryState and go on only when it gives 0. The value that the
 * disabling call stores through its pointer has to be handed to the reverting call, on the same
 * thread, since Windows keeps this setting per thread.
 */
#include <component/uvo/system/file/wow64.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/windows.h>

namespace uvo::wow64 {

namespace detail {

namespace {

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using DisableFn = BOOL(WINAPI*)(PVOID*);
using RevertFn = BOOL(WINAPI*)(PVOID);

FARPROC Kernel32Function(const char* name) noexcept {
  const HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  return kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
}

// Gives 0 under WOW64, 1 outside it, or the error code of the failed lookup or call. Callers
// compare with 0, so a failure counts as having nothing to switch.
result_t ComputeState() noexcept {
  const auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(Kernel32Function("IsWow64Process"));
  if (isWow64Process == nullptr) return ResultFromLastWin32Error();
  BOOL wow64 = FALSE;
  if (!isWow64Process(GetCurrentProcess(), &wow64)) return ResultFromLastWin32Error();
  return wow64 ? 0 : 1;
}

}  // namespace

// Threads may race through the first lookup; each then stores its own result for the same name.
// The release store of done publishes the two relaxed stores before it, so they must stay ahead of
// it. A failed lookup is remembered as well, and its error is given again on later calls.
Wow64Redirection::Function Wow64Redirection::Resolve(Lookup& lookup, const char* name, result_t& error) noexcept {
  if (!lookup.done.load(std::memory_order_acquire)) {
    const FARPROC found = Kernel32Function(name);
    lookup.error.store(found != nullptr ? sOk : ResultFromLastWin32Error(), std::memory_order_relaxed);
    lookup.function.store(reinterpret_cast<Function>(found), std::memory_order_relaxed);
    lookup.done.store(true, std::memory_order_release);
  }
  error = lookup.error.load(std::memory_order_relaxed);
  return lookup.function.load(std::memory_order_relaxed);
}

result_t Wow64Redirection::QueryState() noexcept {
  result_t state = state_.load(std::memory_order_acquire);
  if (state == kNotQueried) {
    state = ComputeState();
    state_.store(state, std::memory_order_release);
  }
  return state;
}

void Wow64Redirection::Disable(void** oldValue) {
  if (QueryState() != 0) return;
  result_t error = sOk;
  const auto disable = reinterpret_cast<DisableFn>(Resolve(disable_, "Wow64DisableWow64FsRedirection", error));
  if (disable == nullptr) UVO_THROW_RESULT(error);
  if (!disable(oldValue)) UVO_THROW_RESULT(ResultFromLastWin32Error());
}

void Wow64Redirection::Revert(void* oldValue) noexcept {
  if (QueryState() != 0) return;
  result_t error = sOk;
  if (const auto revert = reinterpret_cast<RevertFn>(Resolve(revert_, "Wow64RevertWow64FsRedirection", error)))
    (void)revert(oldValue);
}

Wow64Redirection& ProcessWow64Redirection() noexcept {
  static Wow64Redirection redirection;
  return redirection;
}

}  // namespace detail

result_t QueryWow64State() noexcept {
  return detail::ProcessWow64Redirection().QueryState();
}

void DisableFsRedirection(void** oldValue) {
  detail::ProcessWow64Redirection().Disable(oldValue);
}

void RevertFsRedirection(void* oldValue) noexcept {
  detail::ProcessWow64Redirection().Revert(oldValue);
}

}  // namespace uvo::wow64
