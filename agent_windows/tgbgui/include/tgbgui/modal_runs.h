// Modal runs in progress. A dialog's modal run hands control back to the console, which may then
// release the page the run's caller works on, or deinitialise the plug-in, before the run returns;
// the frames of the run, and of the GUI's calls that led into it, still run the GUI's code over
// the page's sinks. What would pull code or objects out from under them (the plug-in's unload, the
// deletion of sinks their items let go) waits until control is back on the console's side: the
// console's entries into the plug-in mark that boundary (ConsoleBoundary), and the work waiting on
// a thread runs only when that thread leaves (or enters) its outermost entry while no modal run is
// in progress anywhere in the process. A guard never runs the work itself, so no placement of one
// in the GUI's code decides when it runs.
#pragma once

class CItemSink;

namespace tgbgui {

// Held across a modal run by whoever opens one. Counted over all threads.
class ModalRunGuard {
 public:
  ModalRunGuard() noexcept;
  ~ModalRunGuard();
  ModalRunGuard(const ModalRunGuard&) = delete;
  ModalRunGuard& operator=(const ModalRunGuard&) = delete;
};

// Held by each of the console's calls into the plug-in, on the calling thread. The outermost one of
// a thread runs, as it is entered and as it is left, the work the thread left waiting, once no run
// is in progress: the thread's sinks first, then its actions in the order they came (an action
// also waits for the sinks other threads still have to delete or are deleting, which may call the
// GUI's code, and runs from no destructor of its own thread's sinks).
class ConsoleBoundary {
 public:
  ConsoleBoundary();
  ~ConsoleBoundary();
  ConsoleBoundary(const ConsoleBoundary&) = delete;
  ConsoleBoundary& operator=(const ConsoleBoundary&) = delete;
};

// Runs the action on the calling thread when that thread is back at the console's side: at once
// when it is inside no entry and nothing keeps it waiting, else at the thread's boundary. Every call
// is kept, in order: two deinitialisations in one run are two actions.
void RunAtConsoleBoundary(void (*action)() noexcept);

// The same for a sink that its item let go: true when it is kept for the calling thread's
// boundary; false when the thread is inside no entry and no run is in progress (the caller deletes
// it).
bool DeleteAtConsoleBoundary(CItemSink* sink);

}  // namespace tgbgui
