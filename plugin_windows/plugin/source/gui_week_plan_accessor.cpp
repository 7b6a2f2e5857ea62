#include <plugin/gui_week_plan_accessor.h>

#include <string>

namespace plugin {

namespace {

// What a week plan's hour holds: 3 for a check mark that is on, 2 for one that is off.
constexpr LONG kHourOn = 3;
constexpr LONG kHourOff = 2;

// The hours of a week plan are not read or written through the GUI library: the actions receive
// hour and day (nParam1, nParam2) and the value (nParam3), and leave the event as it is.
void CellValueAction(CRootItem*, CItemBase*, void*) {}
void SetCellValueAction(CRootItem*, CItemBase*, void*) {}

}  // namespace

HRESULT CComGUIWeekPlanAccessor::Create(CGUIItemId& plan, std::uint32_t hour, std::uint32_t day, IDispatch** out) {
  CComGUIWeekPlanAccessor* made = nullptr;
  const HRESULT result = Make(made);
  if (FAILED(result)) return result;
  made->Init(plan.pRoot, plan.pItem, nullptr, quindle::kCodePageUtf16);
  made->X = hour;
  made->Y = day;
  HandOut(made, out);
  return S_OK;
}

HRESULT CreateWeekPlanDay(CGUIItemId& plan, LONG day, IDispatch** out) {
  return CComGUIWeekPlanAccessor::Create(plan, CComGUIWeekPlanAccessor::kDayRow, static_cast<std::uint32_t>(day),
                                         out);
}

HRESULT CComGUIWeekPlanAccessor::GetCount(LONG* pCount) {
  if (pCount != nullptr) *pCount = IsDayRow() ? 24 : 0;
  return S_OK;
}

// Any hour number is taken as it comes.
HRESULT CComGUIWeekPlanAccessor::GetItemByIdx(LONG vId, IDispatch** pItem) {
  if (!IsDayRow()) {
    if (pItem != nullptr) *pItem = nullptr;
    return S_FALSE;
  }
  return Create(*this, static_cast<std::uint32_t>(vId), Y, pItem);
}

HRESULT CComGUIWeekPlanAccessor::get_Pos(LONG* pVal) {
  if (pVal != nullptr) *pVal = static_cast<LONG>(IsDayRow() ? Y : X);
  return S_OK;
}

HRESULT CComGUIWeekPlanAccessor::get_ValueInteger(LONG* pVal) {
  if (IsDayRow()) return S_FALSE;
  cGuiControllerEvent event(&Reaching<&CellValueAction>);
  event.nParam1 = X;
  event.nParam2 = Y;
  const HRESULT reached = Run(event, GuiAccess::kRead, u"ValueInteger");
  if (pVal != nullptr) *pVal = static_cast<LONG>(event.nResult);
  return reached;
}

HRESULT CComGUIWeekPlanAccessor::SetValueInteger(LONG newVal) {
  if (IsDayRow()) return S_FALSE;
  const std::uintptr_t reach = Reach();
  if (reach == kGuiReached) PostAction(&Reaching<&SetCellValueAction>, X, Y, static_cast<std::uintptr_t>(newVal));
  return Answer(reach, GuiAccess::kEdit, u"SetValueInteger");
}

HRESULT CComGUIWeekPlanAccessor::get_Check(LONG* pVal) {
  LONG value = 0;
  const HRESULT reached = IsDayRow() ? S_OK : get_ValueInteger(&value);
  if (pVal != nullptr) *pVal = value == kHourOn ? 1 : 0;
  return reached;
}

HRESULT CComGUIWeekPlanAccessor::SetCheck(LONG newVal) { return SetValueInteger(newVal != 0 ? kHourOn : kHourOff); }

HRESULT CComGUIWeekPlanAccessor::GetParent(IDispatch** pItem) {
  if (IsDayRow()) return CComGUIItem::Create(pRoot, this->pItem, strId.Text(), quindle::kCodePageUtf16, pItem);
  return Create(*this, kDayRow, Y, pItem);
}

HRESULT CComGUIWeekPlanAccessor::Dump(BSTR* pVal) {
  return DumpWith(", X: " + std::to_string(X) + ", Y: " + std::to_string(Y), pVal);
}

HRESULT CComGUIWeekPlanAccessor::Clone(IDispatch** pItem) { return Create(*this, X, Y, pItem); }

}  // namespace plugin
