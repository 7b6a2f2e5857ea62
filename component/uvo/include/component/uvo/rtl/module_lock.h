#pragma once
// The module's live-object counter. Every deliverable links its own copy of
// the framework's static libraries, and the counter has hidden visibility,
// so each module counts only the objects its own code created.

#include <atomic>
#include <cstdint>

namespace uvo::detail {

extern std::atomic<std::int32_t> g_moduleLockCount __attribute__((visibility("hidden")));

inline void ModuleLock() noexcept { g_moduleLockCount.fetch_add(1, std::memory_order_relaxed); }
inline void ModuleUnlock() noexcept { g_moduleLockCount.fetch_sub(1, std::memory_order_release); }
inline std::int32_t ModuleLockCount() noexcept { return g_moduleLockCount.load(std::memory_order_acquire); }

}  // namespace uvo::detail

namespace uvo {

// 0 when the module may be unloaded, 1 while any object of it is alive.
inline std::int32_t CanUnloadModule() noexcept { return detail::ModuleLockCount() != 0 ? 1 : 0; }

// Base of every framework object: counts the object as alive for exactly as
// long as it exists (also while a throwing constructor unwinds).
template <class Impl>
class ObjectModuleAutoLockTyped {
 protected:
  ObjectModuleAutoLockTyped() noexcept { detail::ModuleLock(); }
  ~ObjectModuleAutoLockTyped() { detail::ModuleUnlock(); }
  ObjectModuleAutoLockTyped(const ObjectModuleAutoLockTyped&) = delete;
  ObjectModuleAutoLockTyped& operator=(const ObjectModuleAutoLockTyped&) = delete;
};

}  // namespace uvo
