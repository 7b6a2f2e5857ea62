/*
 * Runs the application-control rule list and the dialog in which one rule gets its category and
 * principals. The list binds to the settings, takes the rules of the current mode and then queries
 * the server for categories, which arrive record by record. Adding and editing work on a separate
 * rule that reaches the list only after its dialog has succeeded. The dialog shares the settings'
 * rules and custom categories, offers the categories still free and writes the principals back on
 * apply. The operator nodes call back into the sink that made them, so that sink must outlive
 * them.
 */
#include <component/uvo/tracer/tracer.h>
#include <plugin/adm_app_control_rules.h>

#include <plugin/app_control_acl.h>
#include <plugin/profile_adm.h>
#include <plugin/qv_custom_categories.h>

#include <QNPlugin/app_control.h>

#include <tgbgui/bound_object.h>
#include <tgbgui/node_value.h>

#include <product/common/device_control.h>

#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>
#include <ui_common/hips_lists.h>

#include <quindle/root.h>

#include <component/uvo/rtl/ref.h>
#include <component/uvo/tracer/tracer.h>

#include "profile_adm_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The string service's case-insensitive comparison.
constexpr tDWORD kNoCase = 0x6000000;
// The rule status that ActiveRulesExist counts as active.
constexpr tDWORD kActive = 1;
// Marks a denied principal in the dialog's rows. Allowed ones have 0, and OnApply treats every
// other value as denied.
constexpr tDWORD kDenied = 1;

using uvo::Ref;

// "analyze_eac_rules": the list's denied ACL to the console's analyzer.
class cNodeAnalyzeEacRules final : public cNode {
 public:
  // Holds the list without owning it.
  explicit cNodeAnalyzeEacRules(CAdmAppControlRules* list) noexcept : m_pList(list) {}
  bool Exec(cNodeValue& /*result*/, cNodeContext* /*context*/, bool execute) override {
    if (execute && m_pList != nullptr) m_pList->AnalyzeEacRules();
    return true;
  }

 private:
  CAdmAppControlRules* m_pList;
};

// "active_rules_exist" (whether predefined rules count): false without its argument.
class cNodeRulesExist final : public cNodeArgs<1> {
 public:
  cNodeRulesExist(CAdmAppControlRules* list, cNode** args) noexcept : cNodeArgs<1>(args), m_pList(list) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    if (!execute) {
      result.Clear();
      return true;
    }
    std::int64_t withPredefined = 0;
    if (args_[0] != nullptr) {
      cNodeValue given;
      EvalArg(args_[0], context, given);
      // A text is preferred over a number and parsed with its own base: "1" and "0x1" both count
      // as yes, while a text without leading digits gives 0 and leaves predefined rules out.
      if (const char* const text = given.GetText())
        withPredefined = std::strtoll(text, nullptr, 0);
      else if (given.IsNumeric())
        withPredefined = given.ToInt64();
    }
    result.SetBool(args_[0] != nullptr && m_pList != nullptr && m_pList->ActiveRulesExist(withPredefined));
    return true;
  }

 private:
  CAdmAppControlRules* m_pList;
};

// "have_category_by_uid" (id): whether the server knows the category.
class cNodeHaveCategoryByUID final : public cNodeArgs<1> {
 public:
  cNodeHaveCategoryByUID(CAdmAppControlRules* list, cNode** args) noexcept : cNodeArgs<1>(args), m_pList(list) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    if (!execute) {
      result.Clear();
      return true;
    }
    // Without an argument the result is left as the caller passed it.
    if (args_[0] == nullptr) return true;
    cNodeValue given;
    EvalArg(args_[0], context, given);
    cWString id;
    given.ToWString(id);
    result.SetBool(m_pList != nullptr && m_pList->HasCategory(id));
    return true;
  }

 private:
  CAdmAppControlRules* m_pList;
};

// "isCategoryValidByUID" (id): false unless the id (a text) names a custom category.
class cNodeIsCategoryValidByUID final : public cNodeArgs<1> {
 public:
  cNodeIsCategoryValidByUID(CQvCategoriesDlgSink* dialog, cNode** args) noexcept : cNodeArgs<1>(args), m_pDialog(dialog) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) override {
    // Set before the argument is looked at, so a missing one still yields a definite answer.
    result.SetBool(false);
    if (args_[0] == nullptr) return true;
    cNodeValue given;
    EvalArg(args_[0], context, given);
    cWString id;
    // Another kind of value leaves the id empty, and an empty id names no category.
    if (given.GetKind() == cNodeValue::kText) given.ToWString(id);
    result.SetBool(m_pDialog != nullptr && m_pDialog->IsCategoryValidByUID(id));
    return true;
  }

 private:
  CQvCategoriesDlgSink* m_pDialog;
};

// "addCategory" and "editCategory" (id): the console's category editor, held while the node lives.
class cNodeCategoryEditor final : public cNodeArgs<1> {
 public:
  // The dialog and the editor are used without a null test. CQvCategoriesDlgSink::CreateOperator
  // keeps this rule by passing itself and making no node when the host has no editor.
  cNodeCategoryEditor(CQvCategoriesDlgSink* dialog, Ref<QNPlugin::IAppCategories> editor, bool adding, cNode** args) noexcept
      : cNodeArgs<1>(args), m_pDialog(dialog), m_editor(std::move(editor)), m_bAdding(adding) {}
  bool Exec(cNodeValue& /*result*/, cNodeContext* context, bool /*execute*/) override {
    if (m_bAdding) {
      m_pDialog->AddCategory(*m_editor);
    } else {
      m_pDialog->EditCategory(*m_editor, cWString(EvalArgWideText(args_[0], context).c_str()));
    }
    return true;
  }

 private:
  CQvCategoriesDlgSink* m_pDialog;
  Ref<QNPlugin::IAppCategories> m_editor;
  bool m_bAdding;
};

// Returns nothing, so a void method can trace and leave in one statement.
void TraceMissing(const char* what) {
  RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tCQvCategoriesDlgSink::%s: nothing to work on", what);
}

}  // namespace

// Finds the first category with this id, in upper or lower case alike. The pointer leads into the
// given list and must not be kept across a change of that list, such as a reload.
const cEntAppCustomCategory* plugin::FindCustomCategory(const cWString& id, const AppCategories* categories) {
  if (id.IsEmpty() || categories == nullptr) return nullptr;
  for (const cEntAppCustomCategory& category : *categories) {
    if (category.Id.Compare(id.ToStdString().c_str(), kNoCase) == 0) return &category;
  }
  return nullptr;
}

void plugin::SetCategoryName(const cWString& id, cWString& target, const cWString& defaultText,
                             const AppCategories* categories) {
  // The default comes first and stays when the id is unknown. The list passes an empty one, so a
  // rule whose category is gone loses its old name.
  target = defaultText;
  if (const cEntAppCustomCategory* const category = FindCustomCategory(id, categories)) target = category->Name;
}

// Names the server view and the fields for the query that OnInit starts; its records arrive in
// OnQueryRecord.
CAdmAppControlRules::CAdmAppControlRules() {
  m_strViewName = u"customcategories";
  m_vecFields = {u"uuid", u"name", u"version", u"Md5WithoutSha256Exists"};
}

// Answers the three operators of the rule list and leaves other names to the base class.
cNode* CAdmAppControlRules::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr && std::strcmp(name, "analyze_eac_rules") == 0) return new cNodeAnalyzeEacRules(this);
  if (name != nullptr && std::strcmp(name, "active_rules_exist") == 0) return new cNodeRulesExist(this, args);
  if (name != nullptr && std::strcmp(name, "have_category_by_uid") == 0) return new cNodeHaveCategoryByUID(this, args);
  return Base::CreateOperator(name, args, allocator);
}

void CAdmAppControlRules::OnInit() {
  m_pSettings = BoundObject<cEntAppControlSettings>(m_pItem);
  // Done before the base class initializes, so that it meets the rules of the current mode.
  if (m_pSettings != nullptr) RefreshRules();
  Base::OnInit();
  if (plugin::AppCategories* const categories = Categories()) {
    // The records of the coming query are appended, so without this the categories known before
    // would appear twice.
    categories->Clear();
    // A failed query keeps the categories read before it; the helper traces it.
    static_cast<void>(GetQvQuery());
  }
}

void CAdmAppControlRules::OnQueryRecord(QNPAR::Params* record) {
  plugin::AppCategories* const categories = Categories();
  // The category is put together outside the list and added only when it has an id and a version
  // the category editor works with. Other records are skipped silently.
  cEntAppCustomCategory category;
  category.Name = plugin::qv::TextOfRecord(record, u"name");
  category.Id = plugin::qv::CategoryIdOfRecord(record);
  if (categories == nullptr || category.Id.IsEmpty() ||
      !plugin::qv::IsEditorCategoryVersion(plugin::qv::CategoryVersionOfRecord(record)))
    return;
  if (cEntAppCustomCategory* const added = categories->Add()) *added = category;
}

// Creates a rule, lets the user fill it in the dialog and inserts it into the list if that ends in
// kOk. Any other result, such as a failed creation, goes back to the caller with the list
// unchanged.
tERROR CAdmAppControlRules::AddItem(CItemBase* item, cNode* argument) {
  cSerializable* made = nullptr;
  const tERROR created = g_QuindleRoot->CreateSerializable(cEntAppRule::kSerId, &made);
  if (created < 0) return created;
  auto* const rule = static_cast<cEntAppRule*>(made);
  // A new rule starts with everyone on the side that fits the mode: allowed in allow mode, denied
  // otherwise and also when no settings are bound.
  const bool allows = m_pSettings != nullptr && m_pSettings->AllowMode != 0;
  (allows ? rule->AllowedPrincipals : rule->DeniedPrincipals).AddCopy(cWString(product::kEveryoneSid));
  rule->Rule9 = 0;
  // The dialog needs an item to open from: the given one, else the Add button, else the Edit
  // button.
  CItemBase* const dialogItem = item != nullptr ? item : ButtonItem(kAdd) != nullptr ? ButtonItem(kAdd) : ButtonItem(kEdit);
  const tERROR result = EditItemData(dialogItem, rule, CListRow{}, argument);
  if (result == quindle::kOk && m_pSettings != nullptr) {
    plugin::SetCategoryName(rule->CategoryId, rule->CategoryName, cWString(), Categories());
    CListRow row;
    // Without a selection the new rule goes under the root row at position 0.
    if (!SelectedRow(row) && List() != nullptr) row = CListRow{List()->GetRootRowNode(), 0};
    InsertItem(row, rule);
    if (List() != nullptr) List()->ContentChanged();
  }
  // Reached after success and failure alike, so the rule made above is destroyed on both ways.
  g_QuindleRoot->DestroySerializable(made);
  return result;
}

// Edits the selected rule. Nothing selected, a row that may not be edited or a row without a rule
// is no error: the method answers kOk and changes nothing.
tERROR CAdmAppControlRules::EditItem(CItemBase* item, cNode* argument) {
  CListItem* const list = List();
  CListRow row;
  if (list == nullptr || !SelectedRow(row) || !CanOperateItem(row, product::ui::kListOpEdit) ||
      IsItemReadOnly(row, product::ui::kListOpEdit))
    return quindle::kOk;
  auto* const data = static_cast<cSerializable*>(list->GetRowData(&row));
  if (data == nullptr || !data->IsBasedOn(cEntAppRule::kSerId)) return quindle::kOk;
  // The dialog works on a copy, so a cancelled or failed edit leaves the rule in the list
  // untouched.
  cEntAppRule copy(*static_cast<const cEntAppRule*>(data));
  const tERROR result = EditItemData(item, &copy, row, argument);
  if (result != quindle::kOk) return result;
  // The dialog may have chosen another category, so the name is looked up again from the id before
  // the copy replaces the rule.
  plugin::SetCategoryName(copy.CategoryId, copy.CategoryName, cWString(), Categories());
  data->Assign(&copy, true, false);
  list->RefreshRow(&row);
  list->ContentChanged();
  return quindle::kOk;
}

// Limits editing and deleting; other operations and rows without a rule pass. A predefined rule
// can be edited but not deleted. A user's rule can always be deleted, but edited only while its
// category is known.
bool CAdmAppControlRules::CanOperateItem(const CListRow& row, tDWORD operation) {
  if (operation != product::ui::kListOpEdit && operation != product::ui::kListOpDelete) return true;
  const auto* const data = List() != nullptr ? static_cast<const cSerializable*>(List()->GetRowData(&row)) : nullptr;
  if (data == nullptr || !data->IsBasedOn(cEntAppRule::kSerId)) return true;
  const auto& rule = *static_cast<const cEntAppRule*>(data);
  if (operation == product::ui::kListOpDelete) return rule.Predefined == 0;
  return rule.Predefined != 0 || plugin::FindCustomCategory(rule.CategoryId, Categories()) != nullptr;
}

// Sets the working rules from the list of the current mode. Code that reads the working rules
// calls this first, because the mode may have changed since the last time.
void plugin::RefreshAppControlRules(cEntAppControlSettings& settings) {
  settings.rules = settings.AllowMode != 0 ? settings.AllowModeRules : settings.DenyModeRules;
}

void CAdmAppControlRules::RefreshRules() {
  if (m_pSettings != nullptr) plugin::RefreshAppControlRules(*m_pSettings);
}

void CAdmAppControlRules::AnalyzeEacRules() {
  const cVectorHnd& bound = Binding();
  // The cast to the rule vector below relies on this test: the list must be bound to a vector
  // holding rules of this type by value, not pointers to them.
  if (m_pItem == nullptr || bound.vector == nullptr || bound.typeId != cEntAppRule::kSerId || bound.IsPointerVector())
    return;
  void* found = nullptr;
  if (CProfileAdm::FromItem(m_pItem, u"PRODUCT_ACL_ANALIZER", &found) == 0 || found == nullptr) return;
  Ref<QNPlugin::IAclAnalyzer> analyzer;
  // Takes over the reference from the host, which is released when the method ends.
  analyzer.attach(static_cast<QNPlugin::IAclAnalyzer*>(found));
  Ref<QNPAR::Params> acl;
  QNPAR_CreateParams(acl.put());
  CAclParamsHelper helper;
  helper.LoadRules(*static_cast<const plugin::AppRules*>(static_cast<const void*>(bound.vector)));
  helper.WriteDenied(acl.get());
  plugin::profile_adm::PluginTrace(uvo::trace::LevelInfo, [&acl](uvo::trace::TraceStream& stream) {
    stream << "CAdmAppControlRules::AnalyzeEacRules" << static_cast<const void*>(acl.get());
  });
  // The analyzer gets the window of the list's owner, or the list's own when there is no owner.
  CItemBase* const host = m_pItem->GetOwner(1, 0, nullptr, nullptr);
  const auto window = static_cast<HWND>((host != nullptr ? host : m_pItem)->GetItemWindowHandle());
  static_cast<void>(analyzer->Analyze(window, acl.get()));
}

// Tells whether the current mode has an active rule. If the only active rule is predefined, the
// answer is false for 0 and true for any other argument.
bool CAdmAppControlRules::ActiveRulesExist(std::int64_t withPredefined) {
  if (m_pSettings == nullptr) return false;
  RefreshRules();
  return std::any_of(m_pSettings->rules.begin(), m_pSettings->rules.end(), [&](const cEntAppRule& rule) {
    return rule.Status == kActive && (withPredefined != 0 || rule.Predefined == 0);
  });
}

bool CAdmAppControlRules::IsAppControlEnabled() const { return m_pSettings != nullptr && m_pSettings->Enabled != 0; }
bool CAdmAppControlRules::IsSecondModeSet() const { return m_pSettings != nullptr && m_pSettings->TestMode != 0; }
std::size_t CAdmAppControlRules::RuleCount() const { return m_pSettings != nullptr ? m_pSettings->rules.Count() : 0; }
// An index past the end and missing settings both give 0, which differs from the active status.
tDWORD CAdmAppControlRules::RuleState(std::size_t index) const {
  return m_pSettings != nullptr && index < m_pSettings->rules.Count() ? m_pSettings->rules[static_cast<tDWORD>(index)].Status
                                                                      : 0;
}

CItemSink* plugin::CreateAdmAppControlRules(CItemBase* /*item*/, void* /*context*/, tDWORD /*first*/, tDWORD /*second*/) {
  return new CAdmAppControlRules();
}

// ---- CQvCategoriesDlgSink ----

CQvCategoriesDlgSink::CQvCategoriesDlgSink(void* parent, CItemBase* item) : product::ui::CSettingsDlg(parent, item) {}

CQvCategoriesDlgSink::~CQvCategoriesDlgSink() {
  m_Categories.Clear();
  m_Principals.Clear();
}

// The dialog's controls read and change these two vectors directly: the categories filled by
// FillCategories and the principals that OnApply reads back.
void* CQvCategoriesDlgSink::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "QvCategories") == 0)
    return BindSinkField(m_pItem, &m_Categories, cEntAppCustomRuleCategoryGUI::kSerId, kBindingVector);
  if (std::strcmp(name, "ui_principals") == 0)
    return BindSinkField(m_pItem, &m_Principals, cEntAppRulePrincipalGUI::kSerId, kBindingVector);
  return nullptr;
}

cNode* CQvCategoriesDlgSink::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr && std::strcmp(name, "isCategoryValidByUID") == 0) return new cNodeIsCategoryValidByUID(this, args);
  const bool adding = name != nullptr && std::strcmp(name, "addCategory") == 0;
  if (adding || (name != nullptr && std::strcmp(name, "editCategory") == 0)) {
    void* found = nullptr;
    // Both editor commands need the host's category editor. Without it the operator is refused
    // here and the name is not passed on to the base class.
    if (CProfileAdm::FromItem(m_pItem, u"APP_CATEGORIES", &found) == 0 || found == nullptr) {
      TraceMissing("CreateOperator");
      return nullptr;
    }
    Ref<QNPlugin::IAppCategories> editor;
    editor.attach(static_cast<QNPlugin::IAppCategories*>(found));
    return new cNodeCategoryEditor(this, std::move(editor), adding, args);
  }
  return product::ui::CSettingsDlg::CreateOperator(name, args, allocator);
}

// Binds the settings and the rule, then fills both vectors. The base class comes last, so that it
// finds the data ready.
void CQvCategoriesDlgSink::OnInit() {
  m_pSettings = BoundObject<cEntAppControlSettings>(m_pItem);
  m_pRule = BoundObject<cEntAppRule>(m_pItem);
  FillCategories();
  if (m_pRule != nullptr) {
    m_Principals.Clear();
    // Joins the rule's two lists into one, allowed principals first: allowed {A} and denied {B}
    // become the rows (A, 0) and (B, 1). OnApply splits them again by the same kind.
    for (const auto& [principals, kind] : {std::pair{&m_pRule->AllowedPrincipals, tDWORD{0}},
                                           std::pair{&m_pRule->DeniedPrincipals, kDenied}}) {
      for (const cWString& principal : *principals) {
        cEntAppRulePrincipalGUI* const row = m_Principals.Add();
        if (row == nullptr) break;
        row->Principal = principal;
        row->Kind = kind;
      }
    }
  }
  UpdateRuleCategoryName();
  product::ui::CSettingsDlg::OnInit();
}

bool CQvCategoriesDlgSink::OnApply() {
  if (m_pRule == nullptr) return true;
  // Both lists are rebuilt from the rows. Without clearing them each apply would add the
  // principals once more.
  m_pRule->AllowedPrincipals.Clear();
  m_pRule->DeniedPrincipals.Clear();
  for (const cEntAppRulePrincipalGUI& row : m_Principals)
    (row.Kind != 0 ? m_pRule->DeniedPrincipals : m_pRule->AllowedPrincipals).AddCopy(row.Principal);
  return true;
}

// Builds the categories on offer: the rule's own in row 0, then those no rule uses yet. With
// categories A, B and C, a rule on A and another rule on B, the rows are A and C.
void CQvCategoriesDlgSink::FillCategories() {
  if (m_pSettings == nullptr) return TraceMissing("FillCategories");
  plugin::RefreshAppControlRules(*m_pSettings);
  m_Categories.Clear();
  if (m_pRule != nullptr) {
    cEntAppCustomRuleCategoryGUI* const own = m_Categories.Add();
    if (own == nullptr) return TraceMissing("FillCategories");
    // Added even when the settings do not know the category. The row then has an id but no name.
    own->Id = m_pRule->CategoryId;
  }
  for (const cEntAppCustomCategory& category : m_pSettings->CustomCategories) {
    // Must come before the test for use: the edited rule is a copy whose original is still among
    // the rules, so its own category would count as taken. Row 0 exists here because it was added
    // above for the same rule.
    if (m_pRule != nullptr && category.Id.Equals(m_pRule->CategoryId)) {
      m_Categories[0].Name = category.Name;
      continue;
    }
    const auto& rules = m_pSettings->rules;
    const bool used = std::any_of(rules.begin(), rules.end(), [&](const cEntAppRule& rule) {
      return rule.CategoryId.Compare(category.Id.ToStdString().c_str(), kNoCase) == 0;
    });
    if (used) continue;
    cEntAppCustomRuleCategoryGUI* const row = m_Categories.Add();
    if (row == nullptr) return TraceMissing("FillCategories");
    row->Name = category.Name;
    row->Id = category.Id;
  }
}

bool CQvCategoriesDlgSink::ReloadFromServer() {
  if (m_pSettings == nullptr) {
    TraceMissing("ReloadFromServer");
    return false;
  }
  CQvCustomCategoriesLoader loader;
  // The settings are changed only after a complete load, so a failure keeps the categories and
  // rows shown before.
  if (!loader.Load()) {
    TraceMissing("ReloadFromServer");
    return false;
  }
  loader.CopyTo(*m_pSettings);
  FillCategories();
  return true;
}

void CQvCategoriesDlgSink::SetRuleCategory(const cWString& id) {
  if (m_pRule == nullptr) return TraceMissing("SetRuleCategory");
  m_pRule->CategoryId = id;
}

// Opens the host's editor for a new category and gives it to the rule. If the editor answers false
// or the new record has no id, the rule keeps its category.
void CQvCategoriesDlgSink::AddCategory(QNPlugin::IAppCategories& editor) {
  Ref<QNPAR::Params> created;
  if (!editor.AddCategory(created.put())) return;
  const cWString id = plugin::qv::CategoryIdOfRecord(created.get());
  if (id.IsEmpty()) return TraceMissing("AddCategory");
  // Set before the reload, because the reload rebuilds the rows and puts the rule's category
  // first. In the other order row 0 would still hold the old one.
  SetRuleCategory(id);
  ReloadFromServer();
  RefreshItem();
}

// The editor takes the id as a binary value, so the text is parsed into the GUID's bytes first.
void CQvCategoriesDlgSink::EditCategory(QNPlugin::IAppCategories& editor, const cWString& id) {
  const product::GuidBytes bytes = product::ParseGuidText(id.Text());
  Ref<QNPAR::BinaryValue> value;
  QNPAR::CreateValue(QNPAR::binary_wrapper_t{bytes.data(), bytes.size()}, value.put());
  if (!editor.EditCategory(value.get())) return;
  ReloadFromServer();
  // Follows the reload because the user may have renamed the category, and the name is taken from
  // the freshly loaded list.
  UpdateRuleCategoryName();
  RefreshItem();
}

void CQvCategoriesDlgSink::RefreshItem() {
  if (m_pItem == nullptr) return;
  m_pItem->SetDataChanged(1, 1);
  m_pItem->UpdateView(0);
}

// Looks in the settings' custom categories as last loaded and does not ask the server.
bool CQvCategoriesDlgSink::IsCategoryValidByUID(const cWString& id) const {
  if (m_pSettings == nullptr) {
    TraceMissing("IsCategoryValidByUID");
    return false;
  }
  return plugin::FindCustomCategory(id, &m_pSettings->CustomCategories) != nullptr;
}

// Copies the category's current name into the rule. When the rule, the settings or the category is
// missing, this is traced and the name stays as it was.
void CQvCategoriesDlgSink::UpdateRuleCategoryName() {
  const cEntAppCustomCategory* const category =
      m_pRule != nullptr && m_pSettings != nullptr ? plugin::FindCustomCategory(m_pRule->CategoryId, &m_pSettings->CustomCategories)
                                                   : nullptr;
  if (category == nullptr) return TraceMissing("UpdateRuleCategoryName");
  m_pRule->CategoryName = category->Name;
}

CItemSink* plugin::CreateQvCategoriesDlgSink(CItemBase* item, void* context, tDWORD /*first*/, tDWORD /*second*/) {
  return new CQvCategoriesDlgSink(context, item);
}
