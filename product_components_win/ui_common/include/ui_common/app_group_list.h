// The application lists of the application-control and HIPS editors: CApplicationList<T> (the
// applications the protected host knows, over a list or tree view) and CAppGroupRuleList, the tree
// of application groups with the state of the selected group for the selected resource, traffic
// statistics and the application inventory.
#pragma once

#include <ui_common/tree_view.h>

#include <tgbgui/data_providers.h>
#include <tgbgui/gwo_info_callback.h>
#include <tgbgui/node.h>

#include <product/common/applications.h>
#include <product/common/hips_settings.h>
#include <product/common/traffic_statistics.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace product::ui {

// Item events of the application lists.
inline constexpr tDWORD kEventApplicationsLoaded = ::kApplicationsLoadedEvent;
inline constexpr tDWORD kEventApplicationReputation = ::kGwoInfoEvent;
inline constexpr tDWORD kEventReputationMissing = ::kReputationMissingEvent;
inline constexpr tDWORD kEventSettingsModified = 0x1005u;

// The directions of an item's control update.
inline constexpr tDWORD kLoadControls = 0;
inline constexpr tDWORD kSaveControls = 1;

// Refreshes a list item's rows and redraws it; nothing without one.
void RefreshListRows(CListItem* list);

// The host's message that moves an application or a running process into another HIPS group, and
// its answers.
inline constexpr tDWORD kMsgClassHipsChangeAppGroup = 0xA122EBF7u;
inline constexpr tDWORD kMsgIdHipsChangeAppGroup = 0;
inline constexpr tERROR kChangeAppGroupDecided = 1;
inline constexpr tERROR kChangeAppGroupNotDecided = 2;

}  // namespace product::ui

// "SetAppStatus" (application mode) and "SetProcessStatus" (process mode): sends the arguments to
// the host through the task manager as a CHipsChangeAppGroup and marks the data changed when the
// host took it. Runs only when executed; the result is left as it is.
class cNodeProgramListSetStatus : public cNodeArgs<3> {
 public:
  cNodeProgramListSetStatus(cNode** args, bool processMode) noexcept : cNodeArgs<3>(args), m_bProcessMode(processMode) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  bool m_bProcessMode;
};

// The applications of the protected host over a list or tree view. The background providers are
// held by one reference each while they run; the list lets go of a provider when its last event
// has arrived, and of both when it goes.
template <class T>
class CApplicationList : public T {
 public:
  CApplicationList() noexcept = default;
  ~CApplicationList() override;

  // "Applications" (the descriptions as a vector), "apps_loading_complete"; the rest as T.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "SetAppStatus", "SetProcessStatus"; the rest as T.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  void OnInited() override;                           // 13
  void OnEvent(tDWORD eventId, void* data) override;  // 29
  // Every 17th tick asks the host's applications again until every record is complete.
  void OnTimer(typename T::tWord tick) override;

  const cApplications& Applications() const noexcept { return m_Applications; }
  bool LoadingComplete() const noexcept { return m_bAppsLoadingComplete != 0; }
  bool AllComplete() const noexcept { return m_bAllComplete; }
  tDWORD PendingAnswers() const noexcept { return m_nPendingAnswers; }
  bool ListProviderRuns() const noexcept { return m_pListProvider != nullptr; }
  bool ReputationProviderRuns() const noexcept { return m_pReputationProvider != nullptr; }

 protected:
  // Starts the inventory provider for the list's item unless one runs.
  void StartListProvider();
  // Starts a reputation provider over "Applications" when there are any, counting one answer for
  // each of them.
  void CreateGwoInfoProvider();
  void ForgetListProvider() noexcept;
  void ForgetReputationProvider() noexcept;

  tDWORD m_bAppsLoadingComplete = 0;
  cApplications m_Applications;
  uvo::iface_ptr_t<CApplicationListProvider> m_pListProvider;
  uvo::iface_ptr_t<CGwoInfoProvider> m_pReputationProvider;
  tDWORD m_nPendingAnswers = 0;
  bool m_bAllComplete = false;

 private:
  void TakeInventory(const cApplications& inventory);
  void TakeReputation(const cApplicationInfo* answer);
};

extern template class CApplicationList<CSerTreeView>;
extern template class CApplicationList<CVectorView>;

// The programs of the protected host: every application it knows and, in process mode, every
// running process with its CPU usage and ancestry. The process provider samples CPU time on its
// own thread through a weak reference to the list's sampler; everything else runs on the GUI
// thread. A program that is no longer listed stays, dead, until three seconds after it was first
// missed.
class CProgramList : public CApplicationList<CVectorView> {
 public:
  explicit CProgramList(bool processMode);
  ~CProgramList() override;

  // "Programs", "Applications", "apps_loading_complete"; nothing else.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInited() override;                           // 13
  void OnEvent(tDWORD eventId, void* data) override;  // 29
  // In process mode every 4th tick asks for the processes, every 200th for the reputation.
  void OnTimer(tWord tick) override;

  // Every entry not seen before `now` is marked missed, the fresh ones taken over (a missed one
  // revived), and the entries missed for longer than the grace time removed, their process keys
  // added to `removed`.
  void MergePrograms(cVector<cProgramInfo>& fresh, tDATETIME now, std::vector<tDWORD>& removed);

  bool ProcessMode() const noexcept { return m_bProcessMode; }
  const cVector<cProgramInfo>& Programs() const noexcept { return m_Programs; }
  CpuUsageCalculator& Sampler() const noexcept { return *m_pSampler; }
  bool ProcessProviderRuns() const noexcept { return m_pProcessProvider != nullptr; }

 private:
  void StartProcessProvider();
  void TakeRunningInfo(cRunningAppsInfo& running);

  bool m_bProcessMode;
  cVector<cProgramInfo> m_Programs;
  uvo::iface_ptr_t<CProcessListProvider> m_pProcessProvider;
  std::shared_ptr<CpuUsageCalculator> m_pSampler;
};

// The tree of application groups with their applications.
class CAppGroupRuleList : public CApplicationList<CSerTreeView> {
 public:
  static constexpr tDWORD kFirewallMode = 0x2;
  // The option bits the constructor clears.
  static constexpr tDWORD kOptionBits = 0x3;

  CAppGroupRuleList() noexcept { m_nOptions &= ~kOptionBits; }
  ~CAppGroupRuleList() override = default;

  // "State", "EditState", "EditResID", "TrafficStat", "CurentAppInfo"; the rest as the
  // application list.
  // "resetGroupRules", "resetGroupEntriesRules", "appGroup", "hasAppCustomRules"; the rest as the
  // application list.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInit() override;                                           // 12
  void OnInited() override;                                         // 13
  bool OnChangingData(CItemBase* item) override;                    // 21
  void OnTimer(tWord tick) override;                                // 31
  bool OnListMasterEvent(tDWORD event, tWord word) override;        // 60
  // An addition goes below the selected group only: an application takes the host's id for its
  // path and its module hash, a group the next free group id. True refuses it.
  bool OnPostOperateItem(const CListRow& row, tDWORD operation, void* object) override;  // 68
  bool OnPostOperateItemPath(const std::vector<tDWORD>& path, tDWORD operation, void* object) override;  // 69

  // The row's group and resource: "State" their rule's state (4 without HIPS settings), and,
  // unless the item edits a cell, the edited pair and "EditState" follow.
  void OnRowSelected(const cApplication* group, const cResource* resource);
  // Moves an application into another group; without `perform` only whether it can.
  bool MoveItem(const CListRow& source, const CListRow& target, bool perform);
  // Asks the product profile's task manager for the traffic statistics of the window that
  // StatisticsWindow gives; "TrafficStat" takes the answer.
  void RefreshStatistics();
  // From the local midnight of the first of the month a year back to that of the first of the
  // next month, in seconds since 1970.
  static void StatisticsWindow(std::time_t now, tDWORD& from, tDWORD& to);

  bool FirewallMode() const noexcept { return (m_nOptions & kFirewallMode) != 0; }
  cHipsSettings* HipsSettings() const noexcept { return m_pHips; }
  tDWORD State() const noexcept { return m_nState; }
  tDWORD EditState() const noexcept { return m_nEditState; }
  tDWORD EditGroupId() const noexcept { return m_nEditGroupId; }
  tDWORD EditResourceId() const noexcept { return m_nEditResId; }
  const cTrafficReportStatistics& TrafficStatistics() const noexcept { return m_TrafficStat; }
  const cApplicationInfo& CurrentAppInfo() const noexcept { return m_CurentAppInfo; }

 protected:
  // The group tree the list shows: its bound top when that is a group, else the HIPS settings'.
  cApplication* GroupTree() const noexcept;
  // The group or application a row shows; null for none.
  cApplication* RowApplication(const CListRow& row);
  // The selected row and what it shows; false without a selected group or application.
  bool SelectedApplication(CListRow& row, cApplication*& data);
  // The host's id and module hash for a new application's path; false (refused) without an id.
  static bool IdentifyNewApplication(cApplication& record);

  tDWORD m_nOptions = 0;
  cHipsSettings* m_pHips = nullptr;
  tDWORD m_nState = 0;
  tDWORD m_nEditState = 0;
  tDWORD m_nEditGroupId = 0;
  tDWORD m_nEditResId = 0;
  cTrafficReportStatistics m_TrafficStat;
  cApplicationInfo m_CurentAppInfo;
};

namespace product::ui {

// The sink factory's creator for "tree.AppGroups", owned by the caller until attached.
CItemSink* CreateAppGroupRuleListSink(CItemBase* item, void* context);
// The sink factory's creators of the program list: with the running processes
// ("vector.RunPrograms") and without ("vector.AllPrograms").
CItemSink* CreateRunningProgramListSink(CItemBase* item, void* context);
CItemSink* CreateAllProgramListSink(CItemBase* item, void* context);

}  // namespace product::ui
