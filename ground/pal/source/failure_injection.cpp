/*
 * Lets tests make named functions fail a set number of times, or mark a wait as abandoned once.
 * The seam functions arm requests in one mutex-guarded registry, and the two Take functions use
 * them up. The number of armed entries is mirrored in an atomic that can be read without the lock.
 */
#include "internal.h"

#include "test_seam.h"

#include <algorithm>
#include <vector>

namespace pal::detail {

constinit std::atomic<int> g_armedHooks{0};

namespace {

struct PendingFailure {
  std::string function;
  DWORD error;
  unsigned count;
};

// A null handle while armed matches whichever wait asks first.
struct AbandonRequest {
  bool armed = false;
  HANDLE handle = nullptr;
};

struct Registry {
  tsa::Mutex mutex;
  std::vector<PendingFailure> failures TSA_GUARDED_BY(mutex);
  AbandonRequest abandon TSA_GUARDED_BY(mutex);

  // Counts entries, not failures left: one function armed for 3 failures plus an abandon request
  // gives 2. Call it after adding or removing an entry, before unlocking.
  void Publish() noexcept TSA_REQUIRES(mutex) { g_armedHooks.store(static_cast<int>(failures.size()) + (abandon.armed ? 1 : 0)); }

  std::vector<PendingFailure>::iterator Find(std::string_view function) TSA_REQUIRES(mutex) {
    return std::find_if(failures.begin(), failures.end(),
                        [&](const PendingFailure& f) { return f.function == function; });
  }
};

// Never destroyed: threads may still call in while the process exits.
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

}  // namespace

bool TakeInjectedFailureSlow(std::string_view function, DWORD& error) {
  Registry& registry = TheRegistry();
  tsa::Lock lock(registry.mutex);
  auto it = registry.Find(function);
  if (it == registry.failures.end()) {
    return false;
  }
  error = it->error;
  // Stored counts are at least 1, since FailNext erases on 0, so this cannot wrap. With count 2,
  // the first call leaves 1 and the second erases the entry.
  if (--it->count == 0) {
    registry.failures.erase(it);
    registry.Publish();
  }
  return true;
}

bool TakeAbandonedWaitSlow(HANDLE handle) {
  Registry& registry = TheRegistry();
  tsa::Lock lock(registry.mutex);
  // A request for another handle stays armed.
  if (!registry.abandon.armed || (registry.abandon.handle != nullptr && registry.abandon.handle != handle)) {
    return false;
  }
  registry.abandon = {};
  registry.Publish();
  return true;
}

namespace seam {

DWORD FailNext(std::string_view function, DWORD error, unsigned count) {
  if (!IsInjectable(function)) return ERROR_PROC_NOT_FOUND;
  Registry& registry = TheRegistry();
  tsa::Lock lock(registry.mutex);
  auto it = registry.Find(function);
  // Zero cancels what is pending. Otherwise a new count replaces the old one: 3 left, then 2
  // requested, gives 2, not 5.
  if (count == 0) {
    if (it != registry.failures.end()) {
      registry.failures.erase(it);
    }
  } else if (it != registry.failures.end()) {
    it->error = error;
    it->count = count;
  } else {
    registry.failures.push_back({std::string(function), error, count});
  }
  registry.Publish();
  return ERROR_SUCCESS;
}

DWORD PendingFailures(std::string_view function, unsigned& count) {
  count = 0;
  if (!IsInjectable(function)) return ERROR_PROC_NOT_FOUND;
  Registry& registry = TheRegistry();
  tsa::Lock lock(registry.mutex);
  auto it = registry.Find(function);
  if (it != registry.failures.end()) count = it->count;
  return ERROR_SUCCESS;
}

void ClearAllFailures() {
  Registry& registry = TheRegistry();
  tsa::Lock lock(registry.mutex);
  registry.failures.clear();
  registry.abandon = {};
  registry.Publish();
}

void AbandonNextWait(HANDLE handle) {
  Registry& registry = TheRegistry();
  tsa::Lock lock(registry.mutex);
  // Only one request is held, so this overwrites an earlier one not yet taken.
  registry.abandon = {true, handle};
  registry.Publish();
}

}  // namespace seam

}  // namespace pal::detail
