/*
 * Turns application control rules into nested parameter containers and saves them with a policy,
 * once as an access list and once as a list of category references. LoadRules makes one permission
 * item per active rule outside the built-in categories and files its index under the principals
 * that the rule allows and denies; the writers then walk those two maps. The output has two
 * shapes: a plain one with bare values, and a policy one whose values are wrapped together with a
 * mandatory flag. Rules have to be loaded before anything is written, because the maps hold
 * positions in m_Items.
 */
#include <plugin/app_control_acl.h>

#include <plugin/gui_roots.h>
#include <ui_common/helpers.h>
#include <plugin/params_dump.h>
#include <plugin/paramstools.h>
#include <plugin/qv_custom_categories.h>

#include <product/common/converter.h>
#include <product/common/mem_chunk.h>

#include <ui_common/browse_nodes.h>

#include <mostrel/qnprss.h>
#include <mostrel/qnstd.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/rtl/ref.h>
#include <component/uvo/tracer/tracer.h>

#include "profile_adm_internal.h"

#include <algorithm>

namespace {

using uvo::Ref;

using QNPRSS::kPolicyMandatory;
using QNPRSS::kPolicyValue;

constexpr tDWORD kActive = 1;
constexpr tDWORD kAclPermissionEacId = 0x4994792Eu;
constexpr char16_t kPermissionType[] = u"Application Control";
constexpr char16_t kAccountIdPrefix[] = u"WIN-SID-";

Ref<QNPAR::Params> NewParams() {
  Ref<QNPAR::Params> params;
  QNPAR_CreateParams(params.put());
  return params;
}

Ref<QNPAR::ArrayValue> NewArray() {
  Ref<QNPAR::ArrayValue> array;
  CreateArrayValue(array.put());
  return array;
}

void AddText(QNPAR::Params* params, const char16_t* name, const cWString& text) {
  // The temporary value lives until the end of the full expression, so the raw pointer is valid
  // for the whole AddValue call. The same holds for the other calls here that pass .get() of a
  // temporary.
  params->AddValue(name, plugin::NewQnValue<QNPAR::StringValue>(text.Text()).get());
}

void AddParams(QNPAR::Params* params, const char16_t* name, QNPAR::Params* child) {
  params->AddValue(name, plugin::NewQnValue<QNPAR::ParamsValue>(child).get());
}

// {"QNPRSS_Mnd": mandatory, "QNPRSS_Val": value} as a container value.
Ref<QNPAR::ParamsValue> Pair(QNPAR::Value* value, bool mandatory) {
  const Ref<QNPAR::Params> pair = NewParams();
  pair->AddValue(kPolicyMandatory, plugin::NewQnValue<QNPAR::BoolValue>(mandatory).get());
  pair->AddValue(kPolicyValue, value);
  return plugin::NewQnValue<QNPAR::ParamsValue>(pair.get());
}

// {"QNPRSS_Val": array, "QNPRSS_Mnd": mandatory} under name.
void AddPolicyArray(QNPAR::Params* params, const char16_t* name, QNPAR::ArrayValue* array, bool mandatory) {
  const Ref<QNPAR::Params> holder = NewParams();
  holder->AddValue(kPolicyValue, array);
  holder->ReplaceValue(kPolicyMandatory, plugin::NewQnValue<QNPAR::BoolValue>(mandatory).get());
  AddParams(params, name, holder.get());
}

Ref<QNPAR::BinaryValue> CategoryValue(const product::GuidBytes& bytes) {
  return plugin::NewQnValue<QNPAR::BinaryValue>(QNPAR::binary_wrapper_t{bytes.data(), bytes.size()});
}

bool IsBuiltInCategory(const product::GuidBytes& bytes) {
  // Compares the parsed bytes rather than the id's text, so callers run ParseGuidText first.
  return std::find(std::begin(product::kBuiltInCategoryIds), std::end(product::kBuiltInCategoryIds), bytes) !=
         std::end(product::kBuiltInCategoryIds);
}

// The name the console's GUI root resolves for the principal; none without the GUI stub.
bool DisplayNameOf(const cWString& principal, cWString& displayName) {
  // On false the two list writers differ: WriteAcl leaves the name out, while WritePolicyAcl puts
  // the account id in its place.
  return product::ui::ResolvePrincipalName(GetGuiRoot(), principal, displayName);
}

}  // namespace

// ---- permissions ----

CBasePermissionItem::CBasePermissionItem(const cWString& dn_, const cWString& desc_, const cWString& type_)
    : dn(dn_), desc(desc_), type(type_) {}

// Plain shape: the three texts go straight into params as bare strings, without a mandatory flag.
void CBasePermissionItem::WriteToParams(QNPAR::Params* params) const {
  AddText(params, u"type", type);
  AddText(params, u"desc", desc);
  AddText(params, u"dn", dn);
}

// Kept apart from WriteToPolicyParams so that a derived item can write the same texts, add its own
// data and then trace the finished container once.
void CBasePermissionItem::WritePolicyTexts(QNPAR::Params* params, bool mandatory) const {
  plugin::WritePolicyText(params, u"type", type, mandatory);
  plugin::WritePolicyText(params, u"desc", desc, mandatory);
  plugin::WritePolicyText(params, u"dn", dn, mandatory);
}

void CBasePermissionItem::WriteToPolicyParams(QNPAR::Params* params, bool mandatory) const {
  WritePolicyTexts(params, mandatory);
  QNParams::Trace(u"A", u"A", params);
}

// Copies the three texts that all permission records share; a null record is ignored.
void CBasePermissionItem::CopyTo(cAclPermission* record) const {
  if (record == nullptr) return;
  record->dn = dn;
  record->desc = desc;
  record->type = type;
}

CEacPermissionItem::CEacPermissionItem(const cWString& dn_, const cWString& desc_, const cWString& type_,
                                       const char16_t* categoryText)
    : CBasePermissionItem(dn_, desc_, type_), categoryId(product::ParseGuidText(categoryText)) {}

// Adds to the base texts a nested container, so the category id ends up at appctrl_data /
// appctrl_data_category_id as raw bytes.
void CEacPermissionItem::WriteToParams(QNPAR::Params* params) const {
  CBasePermissionItem::WriteToParams(params);
  const Ref<QNPAR::Params> data = NewParams();
  data->AddValue(u"appctrl_data_category_id", CategoryValue(categoryId).get());
  AddParams(params, u"appctrl_data", data.get());
}

// Wraps both levels: the category id gets its own mandatory/value pair, and the container holding
// it gets another. A reader therefore passes through the value key twice on the way from
// appctrl_data to the bytes.
void CEacPermissionItem::WriteToPolicyParams(QNPAR::Params* params, bool mandatory) const {
  WritePolicyTexts(params, mandatory);
  const Ref<QNPAR::Params> data = NewParams();
  data->AddValue(u"appctrl_data_category_id", Pair(CategoryValue(categoryId).get(), mandatory).get());
  params->AddValue(u"appctrl_data", Pair(plugin::NewQnValue<QNPAR::ParamsValue>(data.get()).get(), mandatory).get());
  QNParams::Trace(u"A", u"A", params);
}

void CEacPermissionItem::CopyTo(cAclPermission* record) const {
  // Needed here although the base method tests for null as well, because IsBasedOn is called on
  // the record afterwards.
  if (record == nullptr) return;
  CBasePermissionItem::CopyTo(record);
  // The cast below relies on this test. A record of another class keeps the texts just copied and
  // gets no category.
  if (!record->IsBasedOn(kAclPermissionEacId)) return;
  auto& bytes = static_cast<cAclPermissionEac*>(record)->EacData.CategoryId;
  // Bytes are appended one at a time, so without clearing, a record that is filled again would
  // hold the old id followed by the new one.
  bytes.Clear();
  for (const std::uint8_t byte : categoryId) bytes.AddCopy(byte);
}

// ---- account texts ----

void plugin::WritePolicyText(QNPAR::Params* params, const char16_t* name, const cWString& text, bool mandatory) {
  // Builds {mandatory flag, text} in a container of its own and files it under name, so each text
  // carries its own flag.
  const Ref<QNPAR::Params> entry = NewParams();
  entry->AddValue(kPolicyMandatory, plugin::NewQnValue<QNPAR::BoolValue>(mandatory).get());
  AddText(entry.get(), kPolicyValue, text);
  AddParams(params, name, entry.get());
}

// The id is the fixed prefix followed by the hexadecimal text of the SID's bytes.
std::u16string plugin::MakeAccountId(const void* sid, std::size_t size) {
  return kAccountIdPrefix + QNSTD_MakeHexDataW(sid, size);
}

std::u16string plugin::AccountIdOfPrincipal(const cWString& principal) {
  cMemChunk sid;
  StringSidToSidBytes(sid, principal.Text());
  // A principal that yields no SID bytes is passed on with size 0, so stale or undefined lengths
  // are not used and the call still returns a text.
  return MakeAccountId(sid.data, sid.data != nullptr ? sid.used : 0);
}

// ---- the list ----

CAclParamsHelper::CAclParamsHelper() {
  m_strViewName = u"GlobalUsersListSrvViewName";
  m_vecFields = {u"ul_bUser", u"ul_imgSid", u"ul_strObjectGUID", u"ul_wstrDisplayName"};
}

CAclParamsHelper::~CAclParamsHelper() {
  Clear();
}

void CAclParamsHelper::OnQueryRecord(QNPAR::Params* record) {
  QNParams::Trace(u"ACL", u"User", record);
}

// The three go together: the maps store positions in m_Items, which mean nothing once the items
// are gone.
void CAclParamsHelper::Clear() {
  m_Allowed.clear();
  m_Denied.clear();
  m_Items.clear();
}

// Adds to what is already loaded and does not clear first. Example: with three rules of which the
// second is inactive, the first becomes item 0 and the third item 1; a principal allowed by both
// ends up in m_Allowed with {0, 1}.
void CAclParamsHelper::LoadRules(const plugin::AppRules& rules) {
  const cWString type(kPermissionType);
  for (const cEntAppRule& rule : rules) {
    if (rule.Status != kActive) continue;
    // Rules of built-in categories produce no permission; AppendCategoryReferences leaves the same
    // categories out of its list.
    if (IsBuiltInCategory(product::ParseGuidText(rule.CategoryId.Text()))) continue;
    // Taken before push_back, so it equals the position the new item is about to get.
    const auto index = static_cast<std::uint32_t>(m_Items.size());
    m_Items.push_back(
        std::make_shared<CEacPermissionItem>(rule.CategoryName, rule.Description, type, rule.CategoryId.Text()));
    // The first mention of a principal creates its map entry. A principal in both lists of a rule
    // appears in both maps with the same index, and one named twice in a list gets the index
    // twice.
    for (const cWString& principal : rule.AllowedPrincipals) m_Allowed[principal].push_back(index);
    for (const cWString& principal : rule.DeniedPrincipals) m_Denied[principal].push_back(index);
  }
}

void CAclParamsHelper::WritePermissions(QNPAR::ArrayValue* array, const std::vector<std::uint32_t>& indices) {
  for (const std::uint32_t index : indices) {
    // An index without an item is skipped, so the array can come out shorter than the index list.
    if (index >= m_Items.size()) continue;
    const Ref<QNPAR::Params> permission = NewParams();
    m_Items[index]->WriteToParams(permission.get());
    plugin::AppendArrayValue(array, plugin::NewQnValue<QNPAR::ParamsValue>(permission.get()).get());
  }
}

// Policy counterpart of WritePermissions. Each permission is wrapped in a pair, and the array is
// wrapped again under "permissions", so the flag is present at both levels.
void CAclParamsHelper::WritePolicyPermissions(QNPAR::Params* entry, const std::vector<std::uint32_t>& indices,
                                              bool mandatory) {
  if (entry == nullptr) return;
  const Ref<QNPAR::ArrayValue> array = NewArray();
  for (const std::uint32_t index : indices) {
    if (index >= m_Items.size()) continue;
    const Ref<QNPAR::Params> permission = NewParams();
    m_Items[index]->WriteToPolicyParams(permission.get(), mandatory);
    plugin::AppendArrayValue(array.get(),
                             Pair(plugin::NewQnValue<QNPAR::ParamsValue>(permission.get()).get(), mandatory).get());
  }
  AddPolicyArray(entry, u"permissions", array.get(), mandatory);
}

// Writes one entry per principal, {account: {id, dn}, permissions: [...]}, in the map's order. A
// map without principals still yields an array of size 0 under name.
void CAclParamsHelper::WriteAcl(QNPAR::Params* params, const PrincipalMap& map, const char16_t* name) {
  const Ref<QNPAR::ArrayValue> array = NewArray();
  // The array is sized up front and filled by position. The loop advances position once per
  // principal, so it stays below map.size() and fills each slot exactly once.
  array->SetSize(map.size());
  std::size_t position = 0;
  for (const auto& [principal, indices] : map) {
    const Ref<QNPAR::Params> account = NewParams();
    AddText(account.get(), u"id", cWString(plugin::AccountIdOfPrincipal(principal).c_str()));
    // The name is optional in the plain shape: an account that cannot be resolved has an id and no
    // "dn".
    if (cWString displayName; DisplayNameOf(principal, displayName)) AddText(account.get(), u"dn", displayName);
    const Ref<QNPAR::ArrayValue> permissions = NewArray();
    WritePermissions(permissions.get(), indices);
    const Ref<QNPAR::Params> entry = NewParams();
    AddParams(entry.get(), u"account", account.get());
    entry->AddValue(u"permissions", permissions.get());
    array->SetAt(position++, plugin::NewQnValue<QNPAR::ParamsValue>(entry.get()).get());
  }
  params->AddValue(name, array.get());
}

// Same walk as WriteAcl, but with pairs around every level: the texts, the account, the
// permissions, the entry and finally the array itself.
void CAclParamsHelper::WritePolicyAcl(QNPAR::Params* params, const PrincipalMap& map, const char16_t* name,
                                      bool mandatory) {
  const Ref<QNPAR::ArrayValue> array = NewArray();
  array->SetSize(map.size());
  std::size_t position = 0;
  for (const auto& [principal, indices] : map) {
    const cWString id(plugin::AccountIdOfPrincipal(principal).c_str());
    cWString displayName;
    // The id stands in for an unresolved name, so "dn" and "userPrincipalName" are both written
    // for every account.
    if (!DisplayNameOf(principal, displayName)) displayName = id;
    const Ref<QNPAR::Params> account = NewParams();
    plugin::WritePolicyText(account.get(), u"id", id, mandatory);
    plugin::WritePolicyText(account.get(), u"dn", displayName, mandatory);
    plugin::WritePolicyText(account.get(), u"userPrincipalName", displayName, mandatory);
    const Ref<QNPAR::Params> entry = NewParams();
    entry->AddValue(u"account", Pair(plugin::NewQnValue<QNPAR::ParamsValue>(account.get()).get(), mandatory).get());
    WritePolicyPermissions(entry.get(), indices, mandatory);
    array->SetAt(position++, Pair(plugin::NewQnValue<QNPAR::ParamsValue>(entry.get()).get(), mandatory).get());
  }
  AddPolicyArray(params, name, array.get(), mandatory);
}

// Both lists are written even when one map is empty.
void CAclParamsHelper::WritePolicyAllowedDenied(QNPAR::Params* params, bool mandatory) {
  WritePolicyAcl(params, m_Allowed, u"allowed", mandatory);
  WritePolicyAcl(params, m_Denied, u"denied", mandatory);
}

// Uses a helper of its own for each call, so rules from an earlier policy cannot leak into this
// one. The lists go into the container under the value key, beside the mandatory flag.
void plugin::BuildPolicyAcl(const AppRules& rules, QNPAR::Params* params, bool mandatory) {
  CAclParamsHelper helper;
  helper.LoadRules(rules);
  Ref<QNPAR::Params> value;
  GetParamsByPath(value.put(), {kPolicyValue}, params, true);
  // Without a container for the value, params is left without the flag and without the lists.
  if (!value) return;
  params->ReplaceValue(kPolicyMandatory, plugin::NewQnValue<QNPAR::BoolValue>(mandatory).get());
  helper.WritePolicyAllowedDenied(value.get(), mandatory);
}

// ---- the group policy's sections ----

namespace {

constexpr tDWORD kAppControlPolicyId = 0x45FC31D4u;

// Returns null when the product has no such profile, or when the profile is not based on
// CProfileAdm, which the call to GetSettingsPtr depends on. The settings lookup can give null too,
// so callers test the result.
cEntAppControlSettings* AppControlSettingsOf(CProfileAdm& product, tDWORD serId) {
  CProfile* const control = product.FindProfile(u"EntAppControl");
  if (control == nullptr || !control->IsBasedOn(CProfileAdm::kSerId)) return nullptr;
  return static_cast<cEntAppControlSettings*>(control->GetSettingsPtr(nullptr, serId, false));
}

}  // namespace

// Walks the deny rules first and then the allow rules. Unlike LoadRules it does not look at a
// rule's status, and a category used by several rules is added once for each of them.
void plugin::AppendCategoryReferences(const cEntAppControlSettings& settings, QNPAR::ArrayValue* array) {
  for (const auto* rules : {&settings.DenyModeRules, &settings.AllowModeRules}) {
    for (const cEntAppRule& rule : *rules) {
      const product::GuidBytes bytes = product::ParseGuidText(rule.CategoryId.Text());
      if (!IsBuiltInCategory(bytes)) plugin::AppendArrayValue(array, CategoryValue(bytes).get());
    }
  }
}

plugin::IAppControlSections* plugin::DefaultAppControlSections() noexcept {
  // One shared instance, created on the first call; callers must not delete the returned pointer.
  static CAppControlSections sections;
  return &sections;
}

void plugin::CAppControlSections::ClearCustomCategories(cSerializable* settings) {
  // The qualified name is needed: unqualified, it would find this member function instead of the
  // free one.
  plugin::ClearCustomCategories(settings);
}

tERROR plugin::CAppControlSections::SaveAclSection(CProfileAdm& product, QNPRSS::SettingsStorage* storage) {
  cEntAppControlSettings* const settings = AppControlSettingsOf(product, kAppControlPolicyId);
  // A product without these settings has no list to save, which counts as success here.
  // SaveScCustomCategoriesReferences throws in the same situation.
  if (settings == nullptr) return 0;
  const Ref<QNPAR::Params> section = NewParams();
  BuildPolicyAcl(settings->rules, section.get(), settings->IsMandatory("rules"));
  return CProfileAdm::SaveSS(storage, u".QNCONN_ACL_SECTION", section.get());
}

// Saves a section of the form {mandatory: false, value: {QNPOL_CCTG_LIST: {mandatory: flag of
// "rules", value: [ids]}}}. The outer flag is fixed, while the inner one follows the settings.
tERROR plugin::CAppControlSections::SaveScCustomCategoriesReferences(CProfileAdm& product,
                                                                     QNPRSS::SettingsStorage* storage) {
  cEntAppControlSettings* const settings = AppControlSettingsOf(product, cEntAppControlSettings::kSerId);
  if (settings == nullptr) throw uvo::CheckFailedException(UVO_SOURCE_FILE, __LINE__);
  const Ref<QNPAR::Params> section = NewParams();
  section->AddValue(kPolicyMandatory, plugin::NewQnValue<QNPAR::BoolValue>(false).get());
  Ref<QNPAR::Params> value;
  GetParamsByPath(value.put(), {kPolicyValue}, section.get(), true);
  if (!value) throw uvo::CheckFailedException(UVO_SOURCE_FILE, __LINE__);
  const Ref<QNPAR::ArrayValue> ids = NewArray();
  AppendCategoryReferences(*settings, ids.get());
  const Ref<QNPAR::Params> list = NewParams();
  list->AddValue(kPolicyMandatory, plugin::NewQnValue<QNPAR::BoolValue>(settings->IsMandatory("rules")).get());
  list->AddValue(kPolicyValue, ids.get());
  AddParams(value.get(), u"QNPOL_CCTG_LIST", list.get());
  // Traced before saving, so the section's content is handed to the trace whatever SaveSS returns.
  plugin::profile_adm::PluginTrace(uvo::trace::LevelInfo, [&section](uvo::trace::TraceStream& stream) {
    stream << "CProfileAdm::SaveScCustomCategoriesReferences"
           << "QNPRSS_Val";
    plugin::ParamsDumpToText(stream, section.get());
  });
  return CProfileAdm::SaveSS(storage, u".QNPOL_CCTG_REFERENCES", section.get());
}
