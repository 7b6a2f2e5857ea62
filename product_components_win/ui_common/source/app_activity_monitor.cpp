/*
 * Shows the running applications reported by the activity monitor service as rows of a list view.
 * The constructor takes the service from the task manager and the destructor gives it back; in
 * between, GetInfo refreshes the stored applications and GetItem hands out pointers into them.
 * Without the service the list still exists, but GetInfo answers false.
 */
#include <component/uvo/tracer/tracer.h>
#include <ui_common/app_activity_monitor.h>

#include <ui_common/profile_operators.h>

#include <gui_runtime/root_trace.h>
#include <gui_runtime/task_manager_object.h>

#include <quindle/app_activity_monitor_service.h>
#include <quindle/task_manager.h>

namespace {

IQuindleTaskManager* TaskManager() noexcept { return reinterpret_cast<IQuindleTaskManager*>(g_TaskManager); }

}  // namespace

// Does not throw on failure: the handle stays null, which the other methods test.
CAppActivityMonitorList::CAppActivityMonitorList() {
  RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\t AppActivityMonitorService create service...");
  IQuindleTaskManager* const manager = TaskManager();
  if (manager == nullptr) return;
  hOBJECT service = nullptr;
  const tERROR got = manager->GetService(0, nullptr, kServiceName, &service, 0);
  // Whatever a failing task manager wrote is no service.
  if (got >= 0) m_hService = service;
  if (m_hService == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelCritical, "gui\tGUI::Can't get AppActivityMonitorService service: %terr",
              got);
  }
}

CAppActivityMonitorList::~CAppActivityMonitorList() {
  IQuindleTaskManager* const manager = TaskManager();
  // The service is given back only while both the product profile and the task manager still
  // exist.
  if (m_hService == nullptr || product::ui::GetProductProfile() == nullptr || manager == nullptr) return;
  if (const tERROR released = manager->ReleaseService(0, m_hService); released < 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelCritical,
              "gui\tGUI::Can't release AppActivityMonitorService service: %terr", released);
  }
  m_hService = nullptr;
}

void CAppActivityMonitorList::OnInitProps(CItemProps* /*props*/) { OnSetType(cRunningApplicationInfo::kSerId); }

bool CAppActivityMonitorList::GetInfo(tWord record) {
  if (m_hService == nullptr) return false;
  m_Applications.Applications.Clear();
  const tERROR answer =
      reinterpret_cast<IQuindleAppActivityMonitorService*>(m_hService)->GetInfo(&m_Applications);
  if (answer < 0) {
    // What a failing service wrote is no answer.
    m_Applications.Applications.Clear();
    RootTrace(g_QuindleRoot, uvo::trace::LevelCritical, "gui\tGUI::GetInfo AppActivityMonitorService service: %terr",
              answer);
    return false;
  }
  // Counts successful refreshes only, so a failed one, which empties the list, does not move it.
  ++m_nChangeCounter;
  if (auto* const info = reinterpret_cast<CVectorViewInfo*>(record)) {
    info->count = m_Applications.Applications.Count();
    info->changeCounter = m_nChangeCounter;
  }
  return true;
}

void* CAppActivityMonitorList::GetItem(tDWORD index) {
  // The returned pointer is good until the next GetInfo, which clears the vector.
  if (index >= m_Applications.Applications.Count()) return nullptr;
  return &m_Applications.Applications[index];
}

CItemSink* product::ui::CreateAppActivityMonitorListSink(CItemBase* /*item*/, void* /*context*/) {
  return new CAppActivityMonitorList();
}
