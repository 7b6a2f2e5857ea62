// The integrity-monitoring rule editors: the rules file operators of the rules list, the checks
// and normalizers of the rule dialog, and the rule templates read from the product's folder.
#pragma once

#include <settingsdlgs/rules_file.h>

#include <tgbgui/dialog_sink.h>
#include <tgbgui/node.h>

#include <ui_common/feature_lists.h>

#include <product/common/integrity_monitoring.h>

#include <string>
#include <string_view>

namespace product::ui {

using quindle::kErrInvalidRule;

// A rule name passes below 256 UTF-16 units.
inline constexpr std::size_t kMaxRuleNameLength = 255;

// The rules in the file's form, as the export writes them: byte-order mark, CR LF lines, tab
// indents, values escaped and each UTF-16 unit converted on its own.
std::string FormatRulesFile(const QuindleFileAndRegistryMonitorRule* const* rules, std::size_t count);

// A file rule built from what the file gave: a new Id, the fields and items as read.
tERROR BuildRule(const rules_file::Rule& source, QuindleFileAndRegistryMonitorRule& rule);

// The hive abbreviation at the start (hkcc, hkcr, hklm, hku; exact case) spelled out when the
// text ends or a backslash follows it, then the key path normalized.
std::u16string NormalizeRuleKey(std::u16string_view key);

// A new GUID in its 36-character text form.
std::u16string MakeRuleGuidText();

// Installs the rules-file and template node creators with the shared list sinks.
void InstallIntegrityMonitoringNodes() noexcept;

// The rule dialog's operators; no other name makes a node.
class IntegrityMonitoringRulesManager : public CDialogSink {
 public:
  class NodeIsValidName;
  class NodeIsValidFileObject;
  class NodeIsValidFile;
  class NodeIsValidRegistryObject;
  class NormalizePath;
  class NormalizeKey;
  class MakeGuid;

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
};

CItemSink* CreateIntegrityMonitoringRulesManagerSink(CItemBase* item, void* context);

// The scope dialog's "synchronizeScope": the second scope made a copy of the first while it holds
// only defaults and its switch is on.
class IntegrityMonitoringScopesManager : public CDialogSink {
 public:
  class NodeSynchronizeScope;

  explicit IntegrityMonitoringScopesManager(CItemBase* dialog) noexcept : m_pDialog(dialog) {}

  // "synchronizeScope" only; no other name makes a node.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;

 private:
  CItemBase* m_pDialog;
};

class IntegrityMonitoringScopesManager::NodeSynchronizeScope : public cNodeArgs<2> {
 public:
  NodeSynchronizeScope(cNode** args, CItemBase* dialog) noexcept : cNodeArgs<2>(args), m_pDialog(dialog) {}

  // 1 when the second scope was filled, else 0.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CItemBase* m_pDialog;
};

CItemSink* CreateIntegrityMonitoringScopesManagerSink(CItemBase* item, void* context);

}  // namespace product::ui

// "exportRules" / "importRules" of the rules list.
class IntegrityMonitoringRulesView::cNodeImportExport : public cNodeArgs<4> {
 public:
  cNodeImportExport(cNode** args, bool exporting, CItemBase* item, IntegrityMonitoringRulesView& view) noexcept
      : cNodeArgs<4>(args), m_bExport(exporting), m_pItem(item), m_view(view) {}

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

  tERROR Export(cNodeContext* context);
  tERROR Import(cNodeContext* context);

 private:
  void ShowError(cNodeContext* context, std::size_t textArgument, tERROR code);

  bool m_bExport;
  CItemBase* m_pItem;
  IntegrityMonitoringRulesView& m_view;
};

// "importTemplates" / "exportSelectedTemplates" of the template list.
class IntegrityMonitoringRuleTemplatesManager::cNodeTemplateImport : public cNodeArgs<4> {
 public:
  cNodeTemplateImport(cNode** args, bool exporting, CItemBase* item,
                      IntegrityMonitoringRuleTemplatesManager& manager) noexcept
      : cNodeArgs<4>(args), m_bExport(exporting), m_pItem(item), m_manager(manager) {}

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

  tERROR ImportTemplates();
  tERROR ExportSelected(cNodeContext* context);

 private:
  bool m_bExport;
  CItemBase* m_pItem;
  IntegrityMonitoringRuleTemplatesManager& m_manager;
};
