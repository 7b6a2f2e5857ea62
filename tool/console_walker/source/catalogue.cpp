/*
 * Holds the walker's fixed knowledge of the configurators as tables built once, on first use, and
 * looked up by text. A configuration is turned into a source string, or a grouping kind into
 * another, and that string is the key under which TableOf finds the pages. The walk generator
 * takes its page indexes and dialog names from the table it gets back. The last two functions
 * stand apart from the tables and answer from their arguments alone.
 */
#include "catalogue.h"

namespace walker {

const std::vector<Configuration>& Configurations() {
  // Order matters: the generator draws from the first three entries more often than from the rest.
  // It also keeps pointers to entries between steps, which the static, constant vector keeps
  // valid.
  static const std::vector<Configuration> all = {
      {0, 0, "null"},       {1, 0, "null"},       {2, 0, "ods"},
      {2, 0, "updater"},    {2, 0, "inventory"},  {2, 0, "modifyinst"},
      {2, 0, "retran"},     {2, 0, "IntegrityMonitorCreateSnapshotTaskType"},
      {2, 0, "IntegrityMonitorVerificationTaskType"},
      {2, 0, "firewall"},   {2, 0, "hips"},       {2, 0, "hipstask"},
      {2, 0, "appctl"},     {2, 0, "devctl"},     {2, 0, "webctl"},
      {2, 0, "oas"},        {2, 0, "mc"},         {2, 0, "IntegrityMonitorOnAccessTaskType"},
      {2, 0, "Product"},    {2, 0, "gui"},        {2, 0, "rollback"},
      {0, 1, "null"},       {1, 1, "null"},       {2, 1, "ods"},
      {2, 1, "updater"},    {2, 1, "inventory"},  {2, 1, "modifyinst"},
  };
  return all;
}

// Gives "2 1 ods" for kind 2, mode 1, task "ods". The key must match a table's source exactly, and
// the generator reads the task back as the text after the last space, so a task name can't contain
// one.
std::string SourceOf(const Configuration& configuration) {
  return std::to_string(configuration.kind) + " " + std::to_string(configuration.mode) + " " + configuration.task;
}

std::string GroupingSource(int grouping) { return "grouping " + std::to_string(grouping); }

const PageTable* TableOf(const std::string& source) {
  // This list and the next two run in parallel: position alone ties a dialog to its name and
  // title, as with "WizardPagesQW_Prepare" and "QwWizardImportCapt" at index 0. Add or move
  // entries in all three together.
  static const std::vector<std::string> kPolicyWizard = {
      "WizardPagesQW_Prepare",    "WizardPagesQW_Control",   "WizardPagesQW_Protection", "WizardPagesQW_RNHConnection",
      "WizardPagesQW_TrustedZone", "WizardPagesQW_Interface", "WizardPagesQW_Password"};
  static const std::vector<std::string> kPolicyWizardNames = {
      "QwWizardImportCapt",  "QwWizardControlCapt",   "QwWizardProtectionCapt", "QwWizardRNHConnectionCapt",
      "QwWizardTrustedCapt", "QwWizardInterfaceCapt", "QwWizardPasswordCapt"};
  static const std::vector<std::string> kPolicyWizardTitles = {
      "QwWizardImport",  "QwWizardControl",   "QwWizardProtection", "QwWizardRNHConnection",
      "QwWizardTrusted", "QwWizardInterface", "QwWizardPassword"};
  // A task's one property page; a grouping's pages are named by their dialogs; property pages have
  // no title.
  const auto property = [](const char* task, const char* dialog) {
    // Mode is fixed at 0 here, so property("appctl", "EntAppControl") is found under "2 0 appctl";
    // wizard tables, of mode 1, are written out in full.
    return PageTable{std::string("2 0 ") + task, {dialog}, {"QwPropertiesNode"}, {""}};
  };
  const auto grouping = [](int kind, std::vector<std::string> dialogs) {
    // One empty title per dialog keeps the lists equal in length; grouping 1 gets three.
    std::vector<std::string> titles(dialogs.size());
    return PageTable{GroupingSource(kind), dialogs, dialogs, titles};
  };
  // Static, so the pointers handed out stay valid between calls. The rollback entry has no pages
  // but still exists: callers get an empty table for it, not null, and have to check both.
  static const std::vector<PageTable> tables = {
      {"0 0 null",
       {"QW_PolicyProtection", "QW_PolicyControl", "QW_PolicySettings"},
       {"QwProtectionNode", "QwControlNode", "QwSettingsNode"},
       {"", "", ""}},
      {"1 0 null", {"QW_ProductSettings"}, {"QwPropertiesNode"}, {""}},
      property("ods", "Group_Scan_Objects"),
      property("updater", "Updater"),
      property("inventory", "Inventory_Objects"),
      property("modifyinst", "ModifyInstallation"),
      property("retran", "Retranslation"),
      property("IntegrityMonitorCreateSnapshotTaskType", "IntegrityMonitorCreateSnapshotTask"),
      property("IntegrityMonitorVerificationTaskType", "IntegrityMonitorVerificationTask"),
      property("firewall", "Firewall"),
      property("hips", "Hips"),
      property("hipstask", "HipsTask"),
      property("appctl", "EntAppControl"),
      property("devctl", "DeviceControl"),
      property("webctl", "WebControl"),
      property("oas", "File_Monitoring"),
      property("mc", "Mail_Monitoring"),
      property("IntegrityMonitorOnAccessTaskType", "IntegrityMonitorOnAccessTask"),
      property("Product", "Product"),
      property("gui", "Gui"),
      {"2 0 rollback", {}, {}, {}},
      {"0 1 null", kPolicyWizard, kPolicyWizardNames, kPolicyWizardTitles},
      {"1 1 null", kPolicyWizard, kPolicyWizardNames, kPolicyWizardTitles},
      {"2 1 ods",
       {"WizardPagesQW_Ods_WZ", "WizardPagesQW_Scan_Objects_Scope"},
       {"QwWizardOdsAreaCapt", "QwWizardOdsActionCapt"},
       {"QwWizardOdsArea", "QwWizardOdsAction"}},
      {"2 1 updater", {"QW_GroupSettingsItem_Updater_WZ"}, {"QwWizardUpdaterCapt"}, {"QwWizardUpdater"}},
      {"2 1 inventory", {"WizardPagesQW_Inventory_WZ"}, {"QwWizardInventoryAreaCapt"}, {"QwWizardInventoryArea"}},
      {"2 1 modifyinst",
       {"QW_GroupSettingsItem_ModifyInstallation_WZ"},
       {"QwWizardModifyInstallationCapt"},
       {"QwWizardModifyInstallationArea"}},
      grouping(0, {"Protection", "File_Monitoring", "Mail_Monitoring", "Firewall", "Hips", "HipsTask", "EntAppControl",
                   "DeviceControl", "WebControl", "IntegrityMonitorOnAccessTask", "Product", "Interface", "Password",
                   "TrustedZone", "Group_Scan"}),
      grouping(1, {"Product", "Password", "TrustedZone"}),
  };
  for (const PageTable& table : tables)
    if (table.source == source) return &table;
  // Reached for an empty source too, which is how the generator passes over configurators that
  // have no layout yet.
  return nullptr;
}

bool SetByApply(const std::string& listPath, const std::string& column) {
  static const std::string kScanObjects = ".settings.ScanObjects";
  // The size test comes first because the subtraction would wrap on a shorter path.
  // "Group_Scan_Objects.settings.ScanObjects" has 39 characters and the suffix 21, so the
  // comparison starts at 18 and matches. A path that goes on below ScanObjects does not.
  return column == "Option5" && listPath.size() >= kScanObjects.size() &&
         listPath.compare(listPath.size() - kScanObjects.size(), kScanObjects.size(), kScanObjects) == 0;
}

std::string StorageOf(int kind) {
  switch (kind) {
    case 0:
      return "POLICY_SETTINGS";
    case 1:
      return "LOCAL_SETTINGS";
    case 2:
      return "TASK_PARAMS";
    // Any other kind gives an empty name, not an error.
    default:
      return {};
  }
}

}  // namespace walker
