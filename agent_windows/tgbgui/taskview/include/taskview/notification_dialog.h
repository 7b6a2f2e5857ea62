// The notification editor: a copy of the "Product" profile's notification settings edited in a
// dialog, presets that switch channels of every event at once, and the tree list of one
// component's events in its five groups.
#pragma once

#include <taskview/task_profile_view.h>

#include <tgbgui/list_item_sink.h>
#include <tgbgui/node.h>

#include <product/common/general_settings.h>
#include <product/common/notification_settings.h>
#include <product/common/ser_obj.h>

#include <vector>

class cNotificationDlg : public CTaskProfileView {
 public:
  class cNodeSetPreset;

  cNotificationDlg(tDWORD mode, void* context);
  ~cNotificationDlg() override;

  // "NotificationSettings": the edited copy; other names none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "set_component_preset", "set_preset"; other names the task view's.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  // The copy taken from the "Product" profile's general settings.
  void OnInit() override;
  // The copy's preset and components into the profile, which is marked changed.
  bool OnApply() override;

  // 0 the defaults, 1 custom, 2 and above 5 channels 3 and 5 off, 3 to 5 also channels 1 and 2
  // on up to importance 2 to 4.
  void SetPreset(tDWORD preset);

  cBLNotifySettings_NDP& Copy() noexcept { return m_Copy; }
  cBLSettings* Settings() const noexcept { return m_pSettings; }

 private:
  CProfile* ProductProfile();

  cBLSettings* m_pSettings = nullptr;
  cBLNotifySettings_NDP m_Copy;
};

// The events of one component under the rows of their five groups; a group row shows for each
// channel the first event's non-zero flag.
class CNotificationList : public CListItemSink {
 public:
  static constexpr tDWORD kGroups = 5;

  explicit CNotificationList(CItemBase* item);
  ~CNotificationList() override;

  void OnInit() override;                         // 12
  bool OnSetType(tDWORD typeId) override;         // 39: refused
  bool OnSetValue(cNodeValue& value) override;    // 40
  bool OnGetValue(cNodeValue& value) override;    // 41: true
  void* GetItem(tDWORD index) override;           // 49
  tDWORD GetElementType() override;               // 64

  const std::vector<cBLNotifySettingsPerId_NDP*>& Rows() const noexcept { return m_Rows; }
  const cBLNotifySettingsPerId_NDP& GroupRow(tDWORD group) const noexcept { return m_Groups[group]; }
  cBLNotifySettingsPerComponent_NDP* Component() const noexcept { return m_Component.Get(); }

 private:
  void UpdateGroupFlags();
  void RebuildTree();

  std::vector<cBLNotifySettingsPerId_NDP*> m_Rows;
  cBLNotifySettingsPerId_NDP m_Groups[kGroups];
  cSerObj<cBLNotifySettingsPerComponent_NDP> m_Component;
};

namespace taskview {

// The sink factory's creators of the notification dialog and list.
CItemSink* CreateNotificationDlgSink(CItemBase* item, void* context);
CItemSink* CreateNotificationListSink(CItemBase* item, void* context);
CItemSink* CreateScheduleIntervalsSink(CItemBase* item, void* context);

}  // namespace taskview
