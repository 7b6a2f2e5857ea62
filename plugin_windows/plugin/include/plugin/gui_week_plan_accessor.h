// The accessor of a week plan's day row or hour cell: a week plan ("weekplan") is a grid of 7 day
// rows of 24 hour cells; its item accessor hands out the day rows.
#pragma once

#include <plugin/gui_item_accessor.h>

#include <cstdint>

namespace plugin {

class CComGUIWeekPlanAccessor final : public CGUIAccessorBase {
 public:
  static constexpr std::uint32_t kDayRow = 0xFFFFFFFFu;

  // A new accessor over the week plan item of `plan` (its root and item), for hour `hour` of day
  // `day` (kDayRow: the day row), handed out with one reference.
  static HRESULT Create(CGUIItemId& plan, std::uint32_t hour, std::uint32_t day, IDispatch** out);

  HRESULT STDMETHODCALLTYPE get_Check(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ValueInteger(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Pos(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE GetItemByIdx(LONG vId, IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE GetCount(LONG* pCount) override;
  HRESULT STDMETHODCALLTYPE SetCheck(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE SetValueInteger(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE GetParent(IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE Dump(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE Clone(IDispatch** pItem) override;

  CComGUIWeekPlanAccessor() noexcept : CGUIAccessorBase(kGuiItemKindWeekPlan) {}

  std::uint32_t X = kDayRow;  // the hour of a cell; kDayRow for a day row
  std::uint32_t Y = kDayRow;  // the day

 private:
  bool IsDayRow() const noexcept { return X == kDayRow; }
};

// The day row `day` of the week plan that `plan` stands for (the item accessor's GetItemByIdx).
HRESULT CreateWeekPlanDay(CGUIItemId& plan, LONG day, IDispatch** out);

}  // namespace plugin
