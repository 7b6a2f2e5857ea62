// The web-control rule list's view: the rows of the mapped source (the bound vector) first, then
// the view's own rules.
#pragma once

#include <ui_common/list_view.h>

#include <product/common/vector.h>
#include <product/common/web_control.h>

template <class T>
class CSerVectorViewMapped;

template <>
class CSerVectorViewMapped<cQlWebCtrlRule> : public CSerVectorViewMappedBase {
 public:
  CSerVectorViewMapped() noexcept = default;
  ~CSerVectorViewMapped() override;

  // Below the mapped rows the bound vector's element; then the own rule; null past them.
  void* GetItem(tDWORD index) override;
  // Mapped rows (none without a bound vector) plus own rules.
  tDWORD GetItemCount() override;

  cVector<cQlWebCtrlRule>& OwnRules() noexcept { return m_OwnRules; }

 private:
  tDWORD MappedCount() const noexcept { return vector != nullptr ? Count() : 0; }

  cVector<cQlWebCtrlRule> m_OwnRules;
};
