#include <tgbgui/modal_runs.h>

#include <tgbgui/item_sink.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tgbgui {

namespace {

// One piece of waiting work: a sink to delete or an action to run, on the thread that left it.
struct Waiting {
  std::thread::id owner;
  CItemSink* sink = nullptr;
  void (*action)() noexcept = nullptr;
};

tsa::Mutex g_modalRunsMutex;
unsigned g_modalRuns TSA_GUARDED_BY(g_modalRunsMutex) = 0;
std::vector<Waiting> g_waiting TSA_GUARDED_BY(g_modalRunsMutex);
// Sinks taken out of the queue and not deleted yet, by whichever thread: deleted outside the lock.
unsigned g_sinksBeingDeleted TSA_GUARDED_BY(g_modalRunsMutex) = 0;

// The console's calls into the plug-in under way on this thread.
thread_local unsigned t_consoleEntries = 0;

// What the calling thread may run now, its sinks before its actions; nothing while a run is in
// progress anywhere.
std::vector<Waiting> TakeDueWork() {
  const std::thread::id self = std::this_thread::get_id();
  std::vector<Waiting> due;
  const tsa::Lock lock(g_modalRunsMutex);
  if (g_modalRuns != 0) return due;
  // A sink taken out is deleted after the lock is gone and counts until then, this thread's own
  // too: a sink's destructor may reach a boundary while the thread still has its next sink to go.
  bool sinksPending = g_sinksBeingDeleted != 0;
  for (const Waiting& work : g_waiting) {
    if (work.sink == nullptr) continue;
    if (work.owner == self) {
      due.push_back(work);
    } else {
      sinksPending = true;
    }
  }
  for (const Waiting& work : g_waiting) {
    if (work.sink == nullptr && work.owner == self && !sinksPending) due.push_back(work);
  }
  std::erase_if(g_waiting, [&](const Waiting& work) {
    return work.owner == self && (work.sink != nullptr || !sinksPending);
  });
  g_sinksBeingDeleted += static_cast<unsigned>(
      std::count_if(due.begin(), due.end(), [](const Waiting& work) { return work.sink != nullptr; }));
  return due;
}

void DeleteTakenSink(CItemSink* sink) {
  delete sink;
  const tsa::Lock lock(g_modalRunsMutex);
  --g_sinksBeingDeleted;
}

void RunDueWork() {
  // An action may leave more work (a deinitialisation that defers another step): until none is due.
  for (std::vector<Waiting> due = TakeDueWork(); !due.empty(); due = TakeDueWork()) {
    for (const Waiting& work : due) {
      if (work.sink != nullptr) {
        DeleteTakenSink(work.sink);
      } else {
        work.action();
      }
    }
  }
}

}  // namespace

ModalRunGuard::ModalRunGuard() noexcept {
  const tsa::Lock lock(g_modalRunsMutex);
  ++g_modalRuns;
}

ModalRunGuard::~ModalRunGuard() {
  const tsa::Lock lock(g_modalRunsMutex);
  --g_modalRuns;
}

ConsoleBoundary::ConsoleBoundary() {
  // Work left while another thread's run was in progress: the console is back before this call.
  if (t_consoleEntries == 0) RunDueWork();
  ++t_consoleEntries;
}

ConsoleBoundary::~ConsoleBoundary() {
  if (--t_consoleEntries == 0) RunDueWork();
}

void RunAtConsoleBoundary(void (*action)() noexcept) {
  {
    const tsa::Lock lock(g_modalRunsMutex);
    g_waiting.push_back(Waiting{std::this_thread::get_id(), nullptr, action});
  }
  if (t_consoleEntries == 0) RunDueWork();
}

bool DeleteAtConsoleBoundary(CItemSink* sink) {
  const tsa::Lock lock(g_modalRunsMutex);
  if (t_consoleEntries == 0 && g_modalRuns == 0) return false;
  g_waiting.push_back(Waiting{std::this_thread::get_id(), sink, nullptr});
  return true;
}

}  // namespace tgbgui
