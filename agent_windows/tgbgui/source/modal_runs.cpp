#include <tgbgui/modal_runs.h>

#include <tgbgui/item_sink.h>

#include <thread_safety/thread_safety.h>

#include <utility>
#include <vector>

namespace tgbgui {

namespace {

tsa::Mutex g_modalRunsMutex;
unsigned g_modalRuns TSA_GUARDED_BY(g_modalRunsMutex) = 0;
std::vector<CItemSink*> g_sinksAfterModalRuns TSA_GUARDED_BY(g_modalRunsMutex);
void (*g_afterModalRuns)() TSA_GUARDED_BY(g_modalRunsMutex) = nullptr;

}  // namespace

ModalRunGuard::ModalRunGuard() noexcept {
  const tsa::Lock lock(g_modalRunsMutex);
  ++g_modalRuns;
}

ModalRunGuard::~ModalRunGuard() {
  std::vector<CItemSink*> sinks;
  void (*action)() = nullptr;
  {
    const tsa::Lock lock(g_modalRunsMutex);
    if (--g_modalRuns != 0) return;
    sinks.swap(g_sinksAfterModalRuns);
    action = std::exchange(g_afterModalRuns, nullptr);
  }
  // The sinks may still call into the GUI's code as they go: before the unload.
  for (CItemSink* sink : sinks) delete sink;
  if (action != nullptr) action();
}

bool DeferWhileModalRuns(void (*action)()) noexcept {
  const tsa::Lock lock(g_modalRunsMutex);
  if (g_modalRuns == 0) return false;
  g_afterModalRuns = action;
  return true;
}

bool DeleteAfterModalRuns(CItemSink* sink) {
  const tsa::Lock lock(g_modalRunsMutex);
  if (g_modalRuns == 0) return false;
  g_sinksAfterModalRuns.push_back(sink);
  return true;
}

}  // namespace tgbgui
