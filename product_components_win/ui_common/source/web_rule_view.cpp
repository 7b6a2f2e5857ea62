/*
 * Presents the mapped rules and the view's own rules as one index range: with 3 mapped, index 3 is
 * the first own rule.
 */
#include <ui_common/web_rule_view.h>

CSerVectorViewMapped<cQlWebCtrlRule>::~CSerVectorViewMapped() { m_OwnRules.Clear(); }

void* CSerVectorViewMapped<cQlWebCtrlRule>::GetItem(tDWORD index) {
  const tDWORD mapped = MappedCount();
  if (index < mapped) return CVectorView::GetItem(index);
  const tDWORD own = index - mapped;
  // An index past both gives null.
  return own < m_OwnRules.Count() ? &m_OwnRules[own] : nullptr;
}

tDWORD CSerVectorViewMapped<cQlWebCtrlRule>::GetItemCount() { return MappedCount() + m_OwnRules.Count(); }
