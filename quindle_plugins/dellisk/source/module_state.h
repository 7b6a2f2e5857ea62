// What the plug-in keeps for the whole module: the remote manager that its proxies call.
#pragma once

#include <quindle/remote.h>

#include <atomic>

namespace dellisk {

// Written by the registration at load, read by every forwarder and cached IO method at call time
// (atomic: a call on another thread may race a second load).
extern std::atomic<QlRemoteManager*> g_RemoteManager;

inline QlRemoteManager* RemoteManager() noexcept {
  return g_RemoteManager.load(std::memory_order_acquire);
}

}  // namespace dellisk
