// The application-control rule list of a policy page: the rules of the bound settings, the
// categories the management server knows, the edit rights and category names that follow from
// them, and the checks the page and the script ask of the rules.
#pragma once

#include <plugin/qv_virtual_list.h>
#include <task_settings_pages.h>

#include <ui_common/def_wc_rule_list.h>
#include <ui_common/list_view.h>
#include <ui_common/settings_dialog.h>

#include <product/common/app_control_records.h>
#include <product/common/wstring.h>

#include <cstdint>

namespace QNPlugin {
class IAppCategories;
}  // namespace QNPlugin

namespace plugin {

using AppCategories = decltype(cEntAppControlSettings::CustomCategories);

// The first category whose id equals `id` ignoring case; null for an empty id or no categories.
const cEntAppCustomCategory* FindCustomCategory(const cWString& id, const AppCategories* categories);
// target := the found category's name, else `defaultText`.
void SetCategoryName(const cWString& id, cWString& target, const cWString& defaultText,
                     const AppCategories* categories);

// Rules := a copy of the stored list of the settings' mode.
void RefreshAppControlRules(cEntAppControlSettings& settings);

}  // namespace plugin

class CAdmAppControlRules : public product::ui::CFindOpList<CAdmAppControlRules, CVectorView>,
                            public CQvRecordsReader,
                            public plugin::IAppControlRulesState {
 public:
  using Base = product::ui::CFindOpList<CAdmAppControlRules, CVectorView>;

  CAdmAppControlRules();

  // "analyze_eac_rules", "active_rules_exist", "have_category_by_uid", then the find operators and
  // the vector view's.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  // Takes the settings, shows the rules of their mode and reloads the categories from the server.
  void OnInit() override;
  // A new rule names everyone: allowed when the settings allow by default, else denied.
  tERROR AddItem(CItemBase* item, cNode* argument) override;
  tERROR EditItem(CItemBase* item, cNode* argument) override;
  // A predefined rule cannot be deleted; a rule of a category the server does not know (and not
  // predefined) cannot be edited.
  bool CanOperateItem(const CListRow& row, tDWORD operation) override;

  // One "customcategories" row: kept when it has an id and a version the editor reads.
  void OnQueryRecord(QNPAR::Params* record) override;

  bool IsAppControlEnabled() const override;
  bool IsSecondModeSet() const override;
  std::size_t RuleCount() const override;
  tDWORD RuleState(std::size_t index) const override;

  // Rules := a copy of the stored list of the mode.
  void RefreshRules();
  // Hands the denied ACL of the shown rules to the console's "PRODUCT_ACL_ANALIZER" under the
  // window hosting the list; nothing without the rules, the item or the analyzer.
  void AnalyzeEacRules();
  // Whether an active rule exists; predefined ones count only with `withPredefined` non-zero.
  bool ActiveRulesExist(std::int64_t withPredefined);
  bool HasCategory(const cWString& id) const { return plugin::FindCustomCategory(id, Categories()) != nullptr; }

  cEntAppControlSettings* Settings() const noexcept { return m_pSettings; }
  plugin::AppCategories* Categories() const noexcept {
    return m_pSettings != nullptr ? &m_pSettings->CustomCategories : nullptr;
  }

 private:
  cEntAppControlSettings* m_pSettings = nullptr;
};

// The administration root sink's creator of "vector.AppControlRules".
namespace plugin {
CItemSink* CreateAdmAppControlRules(CItemBase* item, void* context, tDWORD first, tDWORD second);
// "QvCategories": the dialog over the creation's context and item.
CItemSink* CreateQvCategoriesDlgSink(CItemBase* item, void* context, tDWORD first, tDWORD second);
}  // namespace plugin

// The rule category and principals dialog: the edited rule's own category first, then every
// custom category no rule uses yet ("QvCategories"); the rule's accounts as rows, allowed (kind 0)
// then denied (kind 1) ("ui_principals"), written back in row order on apply.
class CQvCategoriesDlgSink : public product::ui::CSettingsDlg {
 public:
  CQvCategoriesDlgSink(void* parent, CItemBase* item);
  ~CQvCategoriesDlgSink() override;

  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "isCategoryValidByUID"; "addCategory" and "editCategory" with the console's "APP_CATEGORIES"
  // (none without it, traced); then the settings dialog's.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  void OnInit() override;
  bool OnApply() override;

  void FillCategories();
  // The server's categories into the settings, then the rows again; false (traced) when the
  // server could not be read.
  bool ReloadFromServer();
  bool IsCategoryValidByUID(const cWString& id) const;
  void SetRuleCategory(const cWString& id);
  void UpdateRuleCategoryName();
  // The console's editor creates a category, which becomes the rule's.
  void AddCategory(QNPlugin::IAppCategories& editor);
  // The console's editor edits the category of that id text.
  void EditCategory(QNPlugin::IAppCategories& editor, const cWString& id);

  cEntAppControlSettings* Settings() const noexcept { return m_pSettings; }
  cEntAppRule* Rule() const noexcept { return m_pRule; }
  using CategoryRows = cVector<cEntAppCustomRuleCategoryGUI, product::catalogue::MoverFor<cEntAppCustomRuleCategoryGUI>>;
  using PrincipalRows = decltype(cEntAppCustomRuleCategoryGUI::Principals);
  CategoryRows& Categories() noexcept { return m_Categories; }
  PrincipalRows& Principals() noexcept { return m_Principals; }

 private:
  // Tells the dialog's item that its data changed and shows it again.
  void RefreshItem();

  cEntAppControlSettings* m_pSettings = nullptr;
  cEntAppRule* m_pRule = nullptr;
  CategoryRows m_Categories;
  PrincipalRows m_Principals;
};
