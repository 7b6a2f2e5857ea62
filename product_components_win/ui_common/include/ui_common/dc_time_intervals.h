// The device-control access schedules: the list of named time intervals inside the device-type
// dialog, showing per interval what the selected user entry may do in it, and the dialog's OK
// write-back of the edited intervals into the settings.
#pragma once

#include <ui_common/hips_lists.h>
#include <ui_common/list_view.h>

#include <product/common/device_control.h>
#include <product/common/vector.h>
#include <product/common/wstring.h>

class CDcTimeIntervals : public CVectorView {
 public:
  using Intervals = CSettingsDcDeviceTypeDlg::TimeIntervalsVector;
  using Rows = cVector<cDcTimeIntervalForUI>;
  using AllowedOperations = decltype(cDcRuleAttributes::AllowedOperations);

  class cNodeListViewCopy;

  // The list edits the intervals in place; they are not owned.
  explicit CDcTimeIntervals(Intervals* intervals) noexcept : m_pIntervals(intervals) {}
  ~CDcTimeIntervals() override;

  // "defaultRuleName": the default rule's name as a wide text; nothing else.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "copy": a new interval from the selected one; other names the vector view's.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  void OnInit() override;                                                          // 12
  // Only a list of allowed operations binds; the view shows its own rows.
  bool OnSetType(tDWORD typeId) override;        // 39
  bool OnSetValue(cNodeValue& value) override;   // 40
  bool OnGetValue(cNodeValue& value) override;   // 41
  bool CanOperateItem(const CListRow& row, tDWORD operation) override;
  // The row's interval goes with the row.
  void RemoveItem(const CListRow& row) override;  // 72
  tERROR AddItem(CItemBase* item, cNode* argument) override;   // 74
  tERROR EditItem(CItemBase* item, cNode* argument) override;  // 75

  // The id a new interval gets: one past the greatest, never 0 or 1.
  static tDWORD NextIntervalId(const Intervals& intervals) noexcept;

  const Rows& GetRows() const noexcept { return m_Rows; }
  const cWString& DefaultRuleName() const noexcept { return m_DefaultRuleName; }

 private:
  friend class cNodeListViewCopy;

  // Every interval's row takes its name and schedule; missing rows are appended.
  void SynchroniseRows();
  // The selected row's edit through the dialog over a copy of it; a copy appends a new interval.
  tERROR EditSelected(CItemBase* item, cNode* argument, bool asCopy);
  cDcTimeInterval* FindInterval(tDWORD id) noexcept;
  void Refresh();

  Intervals* m_pIntervals = nullptr;
  Rows m_Rows;
  cWString m_DefaultRuleName;
};

namespace product::ui {

// The dialog's OK: the intervals deleted in its copy leave the allowed operations of every access
// rule whose first field is set, then the settings take the copy. 0x8000004B without settings.
tERROR WriteBackDeviceTypeIntervals(CSettingsDcDeviceTypeDlg& dialog);

// The intervals list over the dialog's copy, owned by the caller until attached.
CItemSink* CreateDcTimeIntervalsSink(CSettingsDcDeviceTypeDlg::TimeIntervalsVector* intervals);

// Hands the device-type dialog its intervals list and its OK write-back.
void InstallDeviceTypeDialogParts() noexcept;

}  // namespace product::ui
