// The access schedules of the device-type dialog and its write-back on OK.
#include <ui_common/dc_time_intervals.h>

#include <tgbgui/node_value.h>

#include <quindle/type_ids.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The id of the interval every rule starts with; it cannot be deleted.
constexpr tDWORD kDefaultIntervalId = 0;
// A row without a record of allowed operations.
constexpr tDWORD kNoActive = 0;
constexpr tDWORD kAllOperations = 15;

// The reference's type is not tested here; OnSetType accepts only allowed operations as the
// value's type, and the cast depends on that.
CDcTimeIntervals::AllowedOperations* BoundOperations(const cNodeValue& value) noexcept {
  const cNodeDataRef* const reference = value.GetDataRef();
  return reference != nullptr ? static_cast<CDcTimeIntervals::AllowedOperations*>(reference->data) : nullptr;
}

// Leaves number, name and schedule alone, so it suits both new rows and existing ones whose record
// has gone.
void ResetRow(cDcTimeIntervalForUI& row) noexcept {
  row.Active = kNoActive;
  row.Operations = kAllOperations;
}

}  // namespace

// "copy": as an edit of the selected row whose dialog starts without a name and whose result is
// a new interval.
class CDcTimeIntervals::cNodeListViewCopy : public cNodeArgs<2> {
 public:
  cNodeListViewCopy(cNode** args, CDcTimeIntervals& view) noexcept : cNodeArgs<2>(args), m_view(view) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    if (execute) {
      // The second argument describes the dialog when present, otherwise the first does.
      cNode* const argument = Argument(1) != nullptr ? Argument(1) : Argument(0);
      m_view.EditSelected(context != nullptr ? context->item : nullptr, argument, true);
    }
    result.Clear();
    return true;
  }

 private:
  CDcTimeIntervals& m_view;
};

CDcTimeIntervals::~CDcTimeIntervals() {
  // The view must not outlive its rows.
  Unbind();
  m_Rows.Clear();
}

void* CDcTimeIntervals::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr || std::strcmp(name, "defaultRuleName") != 0) return nullptr;
  return BindSinkField(m_pItem, &m_DefaultRuleName, quindle::kTypeWString);
}

cNode* CDcTimeIntervals::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr && std::strcmp(name, "copy") == 0) return new cNodeListViewCopy(args, *this);
  return CVectorView::CreateOperator(name, args, allocator);
}

// SynchroniseRows keeps the operations of rows it already finds, so the rows are cleared first to
// begin with defaults. They are filled before the base class initialises.
void CDcTimeIntervals::OnInit() {
  m_Rows.Clear();
  SynchroniseRows();
  CVectorView::OnInit();
  Refresh();
}

// The value and the rows have different types: the value must hold allowed operations, while the
// view is told the type of the rows it shows. The rows are bound only if nothing is bound yet.
bool CDcTimeIntervals::OnSetType(tDWORD typeId) {
  if (typeId != cDcAllowedOperations::kSerId) return false;
  if (!CListViewSink::OnSetType(cDcTimeIntervalForUI::kSerId)) return false;
  if (vector == nullptr) InitTypedDataRef(*this, &m_Rows, cDcTimeIntervalForUI::kSerId, 0);
  return true;
}

// Resets all rows before applying the records, so nothing remains from the previous value. With
// rows 0, 2 and 3 and a record for 2 only, rows 0 and 3 end up with Active 0 and Operations 15.
// Records without a row are ignored, and of two records for one interval the later wins.
bool CDcTimeIntervals::OnSetValue(cNodeValue& value) {
  const AllowedOperations* const records = BoundOperations(value);
  if (records == nullptr) return false;
  for (cDcTimeIntervalForUI& row : m_Rows) ResetRow(row);
  for (const cDcAllowedOperations& record : *records) {
    auto row = std::find_if(m_Rows.begin(), m_Rows.end(),
                            [&](const cDcTimeIntervalForUI& r) { return r.Number == record.IntervalNumber; });
    if (row == m_Rows.end()) continue;
    row->Active = record.Active;
    row->Operations = record.Operations;
  }
  ++m_nChangeCounter;
  Refresh();
  return true;
}

// Writes a record for each row, including those that still have the defaults, so a value set with
// one record can be read back with three. A failed Add leaves the records written so far.
bool CDcTimeIntervals::OnGetValue(cNodeValue& value) {
  AllowedOperations* const records = BoundOperations(value);
  if (records == nullptr) return false;
  records->Clear();
  for (const cDcTimeIntervalForUI& row : m_Rows) {
    cDcAllowedOperations* const record = records->Add();
    if (record == nullptr) return false;
    record->Operations = row.Operations;
    record->IntervalNumber = row.Number;
    record->Active = row.Active;
  }
  return true;
}

// Only deletion is restricted, and only for the default interval. A row without data is not
// refused.
bool CDcTimeIntervals::CanOperateItem(const CListRow& row, tDWORD operation) {
  if (operation != product::ui::kListOpDelete) return true;
  const auto* const data = List() != nullptr ? static_cast<const cDcTimeIntervalForUI*>(List()->GetRowData(&row)) : nullptr;
  return data == nullptr || data->Number != kDefaultIntervalId;
}

// Removes the interval itself and then the row. The interval goes first because its id is read
// from the row, and if it stayed, the next SynchroniseRows would bring the row back.
void CDcTimeIntervals::RemoveItem(const CListRow& row) {
  if (row.number == 0 || m_pIntervals == nullptr) return;
  // Row numbers start at 1 and 0 means no row, so number 3 gives index 2. The mask drops the top
  // bit: 0x80000003 gives index 2 as well.
  const tDWORD index = (row.number - 1) & 0x7FFFFFFFu;
  if (index < m_Rows.Count()) {
    const tDWORD id = m_Rows[index].Number;
    for (tDWORD i = 0; i < m_pIntervals->Count(); ++i) {
      if ((*m_pIntervals)[i].Number != id) continue;
      m_pIntervals->Remove(i);
      break;
    }
  }
  CVectorView::RemoveItem(row);
}

// The dialog fills a temporary row, and the intervals change only when it returns kOk. Just the
// name and schedule are taken over; the new row gets its operations from ResetRow.
tERROR CDcTimeIntervals::AddItem(CItemBase* item, cNode* argument) {
  if (m_pIntervals == nullptr) return quindle::kErrInvalidArgument;
  cDcTimeIntervalForUI row;
  ResetRow(row);
  CItemBase* const dialogItem = item != nullptr ? item : ButtonItem(kAdd) != nullptr ? ButtonItem(kAdd) : ButtonItem(kEdit);
  const tERROR result = EditItemData(dialogItem, &row, CListRow{}, argument);
  if (result != quindle::kOk) return result;
  // The id is worked out before Add, while the vector still holds only finished intervals.
  const tDWORD id = NextIntervalId(*m_pIntervals);
  cDcTimeInterval* const added = m_pIntervals->Add();
  if (added == nullptr) return quindle::kErrOutOfMemory;
  added->Number = id;
  added->Name = row.Name;
  added->Schedule = row.Schedule;
  SynchroniseRows();
  Refresh();
  return quindle::kOk;
}

tERROR CDcTimeIntervals::EditItem(CItemBase* item, cNode* argument) { return EditSelected(item, argument, false); }

// Serves both editing and copying. The dialog works on a copy of the row, so any result other than
// kOk changes nothing. On kOk the interval is updated first and the rows follow from it.
tERROR CDcTimeIntervals::EditSelected(CItemBase* item, cNode* argument, bool asCopy) {
  CListItem* const list = List();
  CListRow row;
  if (list == nullptr || m_pIntervals == nullptr || !SelectedRow(row) || !CanOperateItem(row, product::ui::kListOpEdit) ||
      IsItemReadOnly(row, product::ui::kListOpEdit)) {
    return product::ui::kErrNotSupported;
  }
  const auto* const data = static_cast<const cDcTimeIntervalForUI*>(list->GetRowData(&row));
  if (data == nullptr) return product::ui::kErrNotSupported;
  cDcTimeIntervalForUI copy(*data);
  if (asCopy) copy.Name.Clear();
  // A copy is passed with an empty CListRow, because its result belongs to no existing row.
  const tERROR result = EditItemData(item, &copy, asCopy ? CListRow{} : row, argument);
  if (result != quindle::kOk) return result;
  cDcTimeInterval* target = nullptr;
  if (asCopy) {
    const tDWORD id = NextIntervalId(*m_pIntervals);
    target = m_pIntervals->Add();
    if (target == nullptr) return quindle::kErrOutOfMemory;
    target->Number = id;
  } else {
    // The interval is looked up by id, since its position need not be that of the row. If it is
    // not found, nothing is written.
    target = FindInterval(copy.Number);
  }
  if (target != nullptr) {
    target->Name = copy.Name;
    target->Schedule = copy.Schedule;
  }
  SynchroniseRows();
  Refresh();
  return quindle::kOk;
}

// Returns one more than the greatest id, and at least 2: an empty vector or one with only id 0
// gives 2, and ids 0, 2 and 5 give 6. Gaps are not filled.
tDWORD CDcTimeIntervals::NextIntervalId(const Intervals& intervals) noexcept {
  if (intervals.IsEmpty()) return 2;
  tDWORD greatest = 1;
  for (const cDcTimeInterval& interval : intervals) greatest = std::max(greatest, interval.Number);
  return greatest + 1;
}

// Copies names and schedules from the intervals to the rows with the same number and appends
// missing rows with default operations. Existing rows keep their operations, so unsaved choices
// survive an add or edit. Rows are never removed here.
void CDcTimeIntervals::SynchroniseRows() {
  if (m_pIntervals == nullptr) return;
  for (const cDcTimeInterval& interval : *m_pIntervals) {
    auto row = std::find_if(m_Rows.begin(), m_Rows.end(),
                            [&](const cDcTimeIntervalForUI& r) { return r.Number == interval.Number; });
    if (row == m_Rows.end()) {
      cDcTimeIntervalForUI* const added = m_Rows.Add();
      if (added == nullptr) return;
      ResetRow(*added);
      added->Number = interval.Number;
      // The search ended at the old end of the rows, which is no valid entry, so the new row takes
      // its place for the assignments below.
      row = added;
    }
    row->Name = interval.Name;
    row->Schedule = interval.Schedule;
  }
}

cDcTimeInterval* CDcTimeIntervals::FindInterval(tDWORD id) noexcept {
  if (m_pIntervals == nullptr) return nullptr;
  for (cDcTimeInterval& interval : *m_pIntervals) {
    if (interval.Number == id) return &interval;
  }
  return nullptr;
}

void CDcTimeIntervals::Refresh() {
  if (CListItem* const list = List()) list->ReloadRows();
}

namespace product::ui {

// Stores the dialog's intervals in the settings and removes what the access rules hold for deleted
// ones. With 0, 2 and 3 in the settings and 0, 3 and 4 in the dialog, only 2 counts as deleted; 4
// is new and needs no change to the rules.
tERROR WriteBackDeviceTypeIntervals(CSettingsDcDeviceTypeDlg& dialog) {
  cDeviceControlSettings* const settings = dialog.Settings();
  if (settings == nullptr) return quindle::kErrUnexpected;
  const CSettingsDcDeviceTypeDlg::TimeIntervalsVector& copy = dialog.TimeIntervals();
  std::vector<tDWORD> deleted;
  for (const cDcTimeInterval& interval : settings->TimeIntervals) {
    const bool kept = std::any_of(copy.begin(), copy.end(),
                                  [&](const cDcTimeInterval& c) { return c.Number == interval.Number; });
    if (!kept) deleted.push_back(interval.Number);
  }
  for (const tDWORD id : deleted) {
    for (cDcAccessRule& rule : settings->AccessRules) {
      if (rule.Access1 == 0) continue;
      for (cDcRuleAttributes& entry : rule.Attributes) {
        auto& operations = entry.AllowedOperations;
        for (tDWORD i = 0; i < operations.Count(); ++i) {
          if (operations[i].IntervalNumber != id) continue;
          operations.Remove(i);
          // One record per entry is removed for each id, and leaving the loop at once means the
          // shifted indices do not matter.
          break;
        }
      }
    }
  }
  // Assigned last, because the deleted ids can only be found while the settings still hold the old
  // intervals.
  return settings->TimeIntervals.Assign(copy);
}

CItemSink* CreateDcTimeIntervalsSink(CSettingsDcDeviceTypeDlg::TimeIntervalsVector* intervals) {
  return new CDcTimeIntervals(intervals);
}

// Both hooks are static members of the dialog class, so one call serves all its dialogs, and it
// has to come before the first one needs its list.
void InstallDeviceTypeDialogParts() noexcept {
  CSettingsDcDeviceTypeDlg::SetIntervalsListCreator(&CreateDcTimeIntervalsSink);
  CSettingsDcDeviceTypeDlg::SetOkWriteBack([](CSettingsDcDeviceTypeDlg& dialog) { WriteBackDeviceTypeIntervals(dialog); });
}

}  // namespace product::ui
