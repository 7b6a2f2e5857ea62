// The console's view of an agent's integrity-monitor events: "update_integrity_monitor_events"
// fetches them through a GUI call of the console on the framework timer's thread, behind a modal
// busy dialog, and puts them into the bound list "Events".
#pragma once

#include <tgbgui/dialog_sink.h>
#include <tgbgui/node.h>

#include <product/common/task_schedule_wrapper.h>
#include <product/common/vector.h>
#include <ventrel/agent_reports.h>

#include <thread_safety/thread_safety.h>

#include <memory>

namespace product::ui {

// An agent's event as the GUI lists it.
using IntegrityMonitorEvent = cUVOSerializable<product::agent_reports::Event, 0x6EE34D77, cSerializable>;
// The wrappers hold texts, so they are copied to a new place, never moved as bytes.
using IntegrityMonitorEventList = cVector<IntegrityMonitorEvent, cCtrFactory<IntegrityMonitorEvent>>;

// GUI events of a fetch, sent to every sink of the events dialog's root.
inline constexpr tDWORD kIntegrityEventsReady = 0x8BC77BB6;
inline constexpr tDWORD kIntegrityEventsFailed = 0xC55CA7C5;

class IntegrityMonitorEventsDialog : public CDialogSink {
 public:
  IntegrityMonitorEventsDialog();

  // "Events" only: the list, as a vector of events.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "update_integrity_monitor_events" only.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;

  // Kept wrappers are overwritten, the rest made or destroyed; 0 or the heap's code, with the
  // list unchanged when it cannot grow.
  tERROR SetEvents(const IntegrityMonitorEventList& events);
  const IntegrityMonitorEventList& Events() const noexcept { return m_Events; }

 private:
  IntegrityMonitorEventList m_Events;
};

// "update_integrity_monitor_events": true once the fetched events replaced the list; false, the
// list kept, on any failure.
class UpdateIntegrityMonitorEvents : public cNode {
 public:
  // What the timer task and the operator share. The task may outlive the operator (a busy dialog
  // that never opened), so it touches nothing else.
  struct Fetch {
    tsa::Mutex lock;
    // While the operator waits in the busy dialog; the task notifies only then.
    bool waiting TSA_GUARDED_BY(lock) = false;
    CRootItem* root TSA_GUARDED_BY(lock) = nullptr;
    IntegrityMonitorEventList events TSA_GUARDED_BY(lock);
  };

  explicit UpdateIntegrityMonitorEvents(IntegrityMonitorEventsDialog& dialog) noexcept : m_Dialog(dialog) {}

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

  // On the timer's thread: the console's GUI call, its answer converted into the fetch's events,
  // then kIntegrityEventsReady, or kIntegrityEventsFailed on any failure.
  static void FillEventsAndNotify(Fetch& fetch);

 private:
  IntegrityMonitorEventsDialog& m_Dialog;
};

// The modal dialog shown while the events are fetched: closes with 1 when they are ready; shows
// "ErrIntegrityMonitorEvents" and closes with 2 when the fetch failed.
class BusyIndicatorDlg : public CDialogSink {
 public:
  BusyIndicatorDlg();
  void OnEvent(tDWORD eventId, void* data) override;
};

CItemSink* CreateIntegrityMonitorEventsDialogSink(CItemBase* item, void* context, tDWORD first, tDWORD second);

}  // namespace product::ui
