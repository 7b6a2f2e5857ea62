// The running applications with their categories, as the host's application activity monitor
// reports them: the service is taken by name when the list is made, asked whenever the list asks
// for its size, and given back when the list goes.
#pragma once

#include <ui_common/list_view.h>

#include <product/common/app_categories.h>

class CAppActivityMonitorList : public CListViewSink {
 public:
  static constexpr const char* kServiceName = "AppActivityMonitorService";

  CAppActivityMonitorList();
  ~CAppActivityMonitorList() override;

  void OnInitProps(CItemProps* props) override;  // 7
  bool GetInfo(tWord record) override;           // 48
  void* GetItem(tDWORD index) override;          // 49

  hOBJECT Service() const noexcept { return m_hService; }
  const cRunningApplicationsInfo& Applications() const noexcept { return m_Applications; }

 private:
  cRunningApplicationsInfo m_Applications;
  hOBJECT m_hService = nullptr;
};

namespace product::ui {

// The sink factory's creator, owned by the caller until attached.
CItemSink* CreateAppActivityMonitorListSink(CItemBase* item, void* context);

}  // namespace product::ui
