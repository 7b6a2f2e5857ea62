// The web-control rule list: the settings' rules, then one read-only row for the default rule,
// with a text search over a column and stepping through its hits.
#pragma once

#include <ui_common/find_op_nodes.h>
#include <ui_common/web_rule_view.h>

#include <product/common/web_control.h>
#include <product/common/wstring.h>
#include <quindle/type_ids.h>

#include <string>
#include <utility>
#include <vector>

namespace product::ui {


// A searchable list over Base: the search state, its script variables and operators, and the
// reset of the hits whenever the list's data changes.
template <class List, class Base>
class CFindOpList : public Base {
 public:
  // The list's search over ColumnId for FindValue; the first hit selected. 0 with hits, else
  // 0x80000046.
  tERROR FindData() {
    CListItem* const list = this->List();
    m_Hits.clear();
    if (list != nullptr) list->FindRows(0, m_ColumnId, m_FindValue, &m_Hits);
    m_nFindSize = static_cast<tDWORD>(m_Hits.size());
    m_nCurrentFindSize = 0;
    if (m_Hits.empty()) return quindle::kErrInvalidArgument;
    return SelectHit(0);
  }
  // The next (or previous) hit, wrapping at either end; 0x8000004b without hits.
  tERROR StepFind(bool forward) {
    if (m_Hits.empty()) return quindle::kErrUnexpected;
    const auto count = static_cast<tDWORD>(m_Hits.size());
    if (forward) {
      m_nCurrentFindSize = m_nCurrentFindSize + 1 >= count ? 0 : m_nCurrentFindSize + 1;
    } else {
      m_nCurrentFindSize = m_nCurrentFindSize == 0 || m_nCurrentFindSize > count ? count - 1 : m_nCurrentFindSize - 1;
    }
    return SelectHit(m_nCurrentFindSize);
  }
  // What the search operators call.
  void FindData(cNodeValue& /*value*/) { FindData(); }
  void FindNext(tDWORD forward) { StepFind(forward != 0); }

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override {
    if (cNode* node = CFindOpNodes<List>::Create(name, static_cast<List*>(this))) return node;
    return Base::CreateOperator(name, args, allocator);
  }
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override {
    CRootItem* const root = this->m_pItem != nullptr ? this->m_pItem->GetRoot() : nullptr;
    if (name == nullptr || root == nullptr) return Base::GetBinding(name, reserved1, reserved2);
    const std::string wanted(name);
    if (wanted == "FindSize") return root->CreateBinding(&m_nFindSize, quindle::kTypeUInt32, 0);
    if (wanted == "CurrentFindSize") return root->CreateBinding(&m_nCurrentFindSize, quindle::kTypeUInt32, 0);
    if (wanted == "ColumnId") return root->CreateBinding(&m_ColumnId, quindle::kTypeWString, 0);
    if (wanted == "FindValue") return root->CreateBinding(&m_FindValue, quindle::kTypeWString, 0);
    return nullptr;
  }
  // Any change of the list's data ends the search, unless the list is changing a row in place.
  bool OnChangingData(CItemBase* /*item*/) override {
    CListItem* const list = this->List();
    if (list != nullptr && (list->m_nState & 1) != 0) return true;
    m_Hits.clear();
    m_nFindSize = 0;
    m_nCurrentFindSize = 0;
    m_FindValue.Clear();
    return true;
  }

  const tDWORD& FindSize() const noexcept { return m_nFindSize; }
  const tDWORD& CurrentFindSize() const noexcept { return m_nCurrentFindSize; }
  cWString& ColumnId() noexcept { return m_ColumnId; }
  cWString& FindValue() noexcept { return m_FindValue; }
  const std::vector<CListRow>& Hits() const noexcept { return m_Hits; }

 protected:
  tERROR SelectHit(tDWORD index) {
    CListItem* const list = this->List();
    if (list == nullptr || index >= m_Hits.size()) return quindle::kOk;
    list->SelectRow(&m_Hits[index]);
    list->EnsureVisible(&m_Hits[index]);
    return quindle::kOk;
  }

  tDWORD m_nFindSize = 0;
  tDWORD m_nCurrentFindSize = 0;
  std::vector<CListRow> m_Hits;
  cWString m_ColumnId{"All"};
  cWString m_FindValue;
};

class CDefWcRuleList : public CFindOpList<CDefWcRuleList, CSerVectorViewMapped<cQlWebCtrlRule>> {
 public:
  using Base = CFindOpList<CDefWcRuleList, CSerVectorViewMapped<cQlWebCtrlRule>>;

  ~CDefWcRuleList() override;

  void OnInitProps(CItemProps* props) override;   // 7: "defRulesNames"
  void OnInit() override;                         // 12
  bool OnSetValue(cNodeValue& value) override;    // 40
  // A change of the default row (the one after the rules) gives its action to the settings'
  // default action; then the search ends as for any change.
  bool OnChangingData(CItemBase* item) override;  // 21

  // The default source: one rule named by the first pair, with the settings' default action.
  void RebuildDefaultRule();

  cQlWebCtrlSettings* Settings() const noexcept { return m_pSettings; }
  const std::vector<std::pair<std::string, std::string>>& DefaultRuleNames() const noexcept { return m_DefRulesNames; }

 private:
  cQlWebCtrlSettings* m_pSettings = nullptr;
  std::vector<std::pair<std::string, std::string>> m_DefRulesNames;
};

// The sink factory's creator of "vector.DefWcRule", owned by the caller until attached.
CItemSink* CreateDefWcRuleListSink(CItemBase* item, void* context);

}  // namespace product::ui
