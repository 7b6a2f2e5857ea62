// Modal runs in progress. A dialog's modal run hands control back to the console, which may then
// release the page the run's caller works on, or deinitialise the plug-in, before the run returns;
// the frames of the run, and of the call that led into it, still run the GUI's code over the
// page's sinks. Whoever may open a modal run (a caller of one, and the console's entries into the
// GUI: an automation call) holds a guard across it. What would pull code or objects out from under
// a run in progress waits until the outermost guard is gone: the sinks that were let go meanwhile
// are deleted first, then the action that waited (the plug-in's unload) runs.
#pragma once

class CItemSink;

namespace tgbgui {

class ModalRunGuard {
 public:
  ModalRunGuard() noexcept;
  // The outermost guard, on its own thread, deletes the sinks and runs the action that waited.
  ~ModalRunGuard();
  ModalRunGuard(const ModalRunGuard&) = delete;
  ModalRunGuard& operator=(const ModalRunGuard&) = delete;
};

// While a guard is held anywhere in the process: the action is kept for the outermost guard to
// run when it goes (replacing one kept before), and the answer is true. False when none is held:
// nothing is kept, the caller acts itself.
bool DeferWhileModalRuns(void (*action)()) noexcept;

// The same for a sink that its item let go: deleted when the outermost guard goes (true), or
// nothing done when none is held (false).
bool DeleteAfterModalRuns(CItemSink* sink);

}  // namespace tgbgui
