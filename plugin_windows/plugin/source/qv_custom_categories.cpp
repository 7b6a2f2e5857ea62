/*
 * Queries the "customcategories" server view in two ways and edits application-control settings
 * with the outcome. One query gathers the ids of the categories with an accepted version on top of
 * the built-in ones, and a profile's rules for other categories are then removed. The other fills
 * a list of categories with name and id. Both constructors choose the view and fields up front,
 * because the shared GetQvQuery reads them and passes the records it receives to OnQueryRecord one
 * by one.
 */
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/tracer/tracer.h>
#include <plugin/qv_custom_categories.h>

#include <product/common/app_control_groups.h>
#include <product/common/quindle_result.h>
#include <ui_common/plugin_tracer.h>
#include <ui_common/profile.h>

#include <algorithm>

namespace {

// What the policy store and the pages find the application-control settings by.
constexpr tDWORD kAppControlSettingsId = 0x45FC31D4u;

// The built-in ids arrive as lower-case text and the ids of records as upper-case text, so inserts
// and lookups both pass through this one form. An insert that skipped it could never be found by
// IsKnown.
std::u16string Upper(const cWString& id) {
  cWString upper(id);
  upper.ToUpper();
  return upper.ToStdString();
}

}  // namespace

// A missing or non-binary field gives an empty id, which callers take as "no category". A value
// shorter than the id leaves the remaining bytes zero, and a longer one is cut at the size of the
// array.
cWString plugin::qv::CategoryIdOfRecord(const QNPAR::Params* record) {
  const auto* const uuid = static_cast<const QNPAR::BinaryValue*>(ValueOfRecord(record, u"uuid", QNPAR::Value::BINARY_T));
  if (uuid == nullptr) return cWString();
  product::GuidBytes bytes{};
  const auto* const data = static_cast<const std::uint8_t*>(uuid->GetValue());
  if (data != nullptr) std::copy_n(data, std::min(uuid->GetSize(), bytes.size()), bytes.begin());
  return cWString(product::GuidTextUpper(bytes).c_str());
}

// A missing version reads as 0, which IsEditorCategoryVersion refuses, so such a record never
// becomes a known category.
std::int32_t plugin::qv::CategoryVersionOfRecord(const QNPAR::Params* record) {
  const auto* const version = static_cast<const QNPAR::IntValue*>(ValueOfRecord(record, u"version", QNPAR::Value::INT_T));
  return version != nullptr ? version->GetValue() : 0;
}

bool plugin::qv::IsEditorCategoryVersion(std::int32_t version) noexcept { return version == 0x10000 || version == 0x20000; }

// ---- CQvCustomCategoriesUpdater ----

CQvCustomCategoriesUpdater::CQvCustomCategoriesUpdater() {
  m_strViewName = u"customcategories";
  m_vecFields = {u"uuid", u"name", u"version"};
  for (const product::GuidBytes& id : product::kBuiltInCategoryIds)
    m_Known.insert(Upper(cWString(product::GuidTextLower(id).c_str())));
}

void CQvCustomCategoriesUpdater::OnQueryRecord(QNPAR::Params* record) {
  const cWString id = plugin::qv::CategoryIdOfRecord(record);
  if (!id.IsEmpty() && plugin::qv::IsEditorCategoryVersion(plugin::qv::CategoryVersionOfRecord(record))) m_Known.insert(Upper(id));
}

bool CQvCustomCategoriesUpdater::IsKnown(const cWString& id) const { return m_Known.count(Upper(id)) != 0; }

void CQvCustomCategoriesUpdater::RemoveRulesOfUnknownCategories(CProfile& tree) {
  CProfile* const profile = tree.FindProfile(u"EntAppControl");
  cSerializable* const settings = profile != nullptr ? profile->Config.Settings.Get() : nullptr;
  if (settings == nullptr || !settings->IsBasedOn(kAppControlSettingsId)) return;
  auto& rules = static_cast<cEntAppControlSettings*>(settings)->rules;
  // The index moves on only past a rule that stays, as a removal shifts the next rule into the
  // same place. With rules A, B, C and B unknown, i stays 1 after the removal and meets C there.
  for (tDWORD i = 0; i < rules.Count();) {
    if (IsKnown(rules[i].CategoryId))
      ++i;
    else
      rules.Remove(i);
  }
}

tERROR plugin::UpdateCustomCategories(CProfile& tree) {
  CQvCustomCategoriesUpdater updater;
  const tERROR result = updater.GetQvQuery();
  // After a failed query the set may hold only part of the categories, and pruning by it would
  // delete rules that are still valid. The tree is then left as it was.
  if (result == 0) updater.RemoveRulesOfUnknownCategories(tree);
  return result;
}

void plugin::ClearCustomCategories(cSerializable* settings) {
  if (settings != nullptr && settings->IsBasedOn(cEntAppControlSettings::kSerId))
    static_cast<cEntAppControlSettings*>(settings)->CustomCategories.Clear();
}

// ---- CQvCustomCategoriesLoader ----

CQvCustomCategoriesLoader::CQvCustomCategoriesLoader() {
  m_strViewName = u"customcategories";
  m_vecFields = {u"uuid", u"name", u"Md5WithoutSha256Exists"};
}

// The list is emptied first, so a repeated load does not double it. After a failure it can still
// hold the records handed over before the error, so use it only when the result is true.
bool CQvCustomCategoriesLoader::Load() {
  m_Categories.Clear();
  try {
    UVO_CHECK_RESULT(QlErrorToUvoResult(GetQvQuery()));
    return true;
  } catch (...) {
    const uvo::iface_ptr_t<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
    (void)uvo::ManageCurrentException(tracer.get(), "ADM\t");
    return false;
  }
}

void CQvCustomCategoriesLoader::OnQueryRecord(QNPAR::Params* record) {
  cEntAppCustomCategory category;
  category.Name = plugin::qv::TextOfRecord(record, u"name");
  category.Id = plugin::qv::CategoryIdOfRecord(record);
  const auto* const md5Only =
      static_cast<const QNPAR::BoolValue*>(plugin::qv::ValueOfRecord(record, u"Md5WithoutSha256Exists", QNPAR::Value::BOOL_T));
  // A missing flag counts as false and keeps the category. Only a record without an id, or one
  // whose flag is set, is left out.
  if (category.Id.IsEmpty() || (md5Only != nullptr && md5Only->GetValue())) return;
  if (cEntAppCustomCategory* const added = m_Categories.Add()) *added = category;
}
