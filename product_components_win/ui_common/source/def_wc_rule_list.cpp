/*
 * Shows one generated rule in a list, carrying the default value of the bound settings.
 * OnInitProps collects pairs of name and text id, and OnInit binds the settings object. When a
 * value is set, OnSetValue rebuilds the row from both and then hands over to the base class.
 */
#include <ui_common/def_wc_rule_list.h>
#include <ui_common/feature_lists.h>

#include <tgbgui/bound_object.h>
#include <tgbgui/item_props.h>
#include <tgbgui/node_value.h>

namespace product::ui {

CDefWcRuleList::~CDefWcRuleList() {
  m_Hits.clear();
  OwnRules().Clear();
}

void CDefWcRuleList::OnInitProps(CItemProps* props) {
  m_DefRulesNames.clear();
  if (props == nullptr) return;
  // Name and text id, pair after pair.
  CItemPropVals& values = props->Get("defRulesNames", false);
  // An unpaired last value is dropped: with five values the pairs at 0 and 2 are taken and value 4
  // is ignored.
  for (tDWORD i = 0; i + 1 < values.Count(); i += 2) m_DefRulesNames.emplace_back(values.GetText(i), values.GetText(i + 1));
}

void CDefWcRuleList::OnInit() {
  m_pSettings = BoundObject<cQlWebCtrlSettings>(m_pItem);
  Base::OnInit();
}

void CDefWcRuleList::RebuildDefaultRule() {
  OwnRules().Clear();
  cQlWebCtrlRule* const rule = OwnRules().Add();
  if (rule == nullptr) return;
  // Only the first pair supplies the name. Without pairs or an item the new rule keeps its initial
  // name.
  if (!m_DefRulesNames.empty() && m_pItem != nullptr) {
    rule->Name = cWString(GuiTextById(m_pItem, m_DefRulesNames.front().second.c_str()).c_str());
  }
  rule->RuleValue = m_pSettings->DefaultRuleValue;
}

bool CDefWcRuleList::OnSetValue(cNodeValue& value) {
  // Rebuilt before the base call, so the base class already finds the fresh row.
  if (m_pSettings != nullptr) RebuildDefaultRule();
  return Base::OnSetValue(value);
}

bool CDefWcRuleList::OnChangingData(CItemBase* item) {
  CListItem* const list = List();
  CListRow row;
  if (m_pSettings != nullptr && list != nullptr && (list->m_nState & 1) != 0 && list->GetFocusedRow(&row) &&
      row.number != 0) {
    const tDWORD index = (row.number - 1) & 0x7FFFFFFFu;
    if (vector == nullptr || index >= Count()) {
      auto* const element = static_cast<cSerializable*>(GetItem(index));
      if (element != nullptr && element->IsBasedOn(cQlWebCtrlRule::kSerId)) {
        m_pSettings->DefaultRuleValue = static_cast<cQlWebCtrlRule*>(element)->RuleValue;
      }
    }
  }
  return Base::OnChangingData(item);
}

CItemSink* CreateDefWcRuleListSink(CItemBase* /*item*/, void* /*context*/) { return new CDefWcRuleList(); }

}  // namespace product::ui
