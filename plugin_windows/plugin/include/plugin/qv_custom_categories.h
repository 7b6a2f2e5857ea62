// The custom application categories of the management server: the ids it knows, to prune the rules
// of vanished categories from a policy, and the categories themselves for the editors.
#pragma once

#include <plugin/qv_virtual_list.h>

#include <product/common/app_control_records.h>
#include <product/common/wstring.h>

#include <set>
#include <string>

struct CProfile;

namespace plugin::qv {

// The upper-case id text of a row's "uuid" (16 bytes); empty without one.
cWString CategoryIdOfRecord(const QNPAR::Params* record);
// A row's "version"; 0 without one.
std::int32_t CategoryVersionOfRecord(const QNPAR::Params* record);
// The category versions the editors read: 0x10000 and 0x20000.
bool IsEditorCategoryVersion(std::int32_t version) noexcept;

}  // namespace plugin::qv

// The ids of the categories the server knows (versions 0x10000 and 0x20000) and the built-in ones,
// in upper case.
class CQvCustomCategoriesUpdater : public CQvRecordsReader {
 public:
  CQvCustomCategoriesUpdater();

  // Erases every rule of the tree's "EntAppControl" settings whose category is not known.
  void RemoveRulesOfUnknownCategories(CProfile& tree);
  bool IsKnown(const cWString& id) const;

  void OnQueryRecord(QNPAR::Params* record) override;

 private:
  std::set<std::u16string> m_Known;
};

// The categories the editors may offer: those with an id and without the MD5-only mark.
class CQvCustomCategoriesLoader : public CQvRecordsReader {
 public:
  CQvCustomCategoriesLoader();

  // Empties the categories and queries them again; false (traced) when the query failed.
  bool Load();
  void CopyTo(cEntAppControlSettings& settings) const { settings.CustomCategories = m_Categories; }
  const decltype(cEntAppControlSettings::CustomCategories)& Categories() const noexcept { return m_Categories; }

  void OnQueryRecord(QNPAR::Params* record) override;

 private:
  decltype(cEntAppControlSettings::CustomCategories) m_Categories;
};

namespace plugin {

// The settings pages' update after loading a tree: the server's ids, then the rules of unknown
// categories pruned only when the whole query succeeded (a query failing halfway would take the
// rules of every category not read yet). The query's result.
tERROR UpdateCustomCategories(CProfile& tree);

// Empties the custom categories of application-control settings (records freed); other settings
// are left alone.
void ClearCustomCategories(cSerializable* settings);

}  // namespace plugin
