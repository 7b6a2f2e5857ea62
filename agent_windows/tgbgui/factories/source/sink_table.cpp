/*
 * Maps sink type names to creator functions and installs the product's tables and hooks in
 * CZol6RootSink. Each row pairs a name with a second word, or null, and a creator of one common
 * signature taking the root sink, the item and a context pointer. Small adapters drop or derive
 * what a particular sink does not take in that form. InstallProductFactories then hands this table
 * and the operator table over together and sets the static callbacks for profile and connection.
 * It has to run before a root sink is asked for a product name.
 */
#include <tgbgui/factories/product_factories.h>

#include <tgbgui/alert_dialog.h>
#include <tgbgui/report_sink.h>

#include <taskview/notification_dialog.h>
#include <settingsdlgs/app_dialog.h>
#include <settingsdlgs/integrity_monitoring.h>
#include <settingsdlgs/quor_connection.h>
#include <settingsdlgs/remote_services_status.h>
#include <settingsdlgs/threats_list.h>
#include <taskview/task_profile_view.h>

#include <ui_common/agent_lists.h>
#include <ui_common/app_activity_monitor.h>
#include <ui_common/app_group_list.h>
#include <ui_common/def_wc_rule_list.h>
#include <ui_common/detect_exclude_edit_dialog.h>
#include <ui_common/dc_device_lists.h>
#include <ui_common/dc_emergency_access.h>
#include <ui_common/dc_time_intervals.h>
#include <ui_common/feature_lists.h>
#include <ui_common/firewall_lists.h>
#include <ui_common/gwo_statistics_dialog.h>
#include <ui_common/hips_lists.h>
#include <ui_common/item_descriptor.h>
#include <ui_common/list_view.h>
#include <ui_common/profile_operators.h>
#include <ui_common/scan_objects_list.h>
#include <ui_common/settings_dialog.h>
#include <ui_common/settings_reset.h>
#include <ui_common/string_items_list.h>
#include <ui_common/tree_view.h>
#include <ui_common/wc_test_access.h>
#include <ui_common/trusted_zone_tree.h>

#include <iterator>

namespace tgbgui {
namespace {

// A sink class built without arguments.
template <class Sink>
CItemSink* Make(CZol6RootSink& /*root*/, CItemBase* /*item*/, void* /*context*/) {
  // Root, item and context are dropped here, so a class used with this adapter must have a default
  // constructor and learn about its item by other means.
  return new Sink();
}

// A sink the shared components build through their own creator.
template <CItemSink* (*Create)(CItemBase*, void*)>
CItemSink* Shared(CZol6RootSink& /*root*/, CItemBase* item, void* context) {
  // The creator is a template argument, not a runtime value, so each instantiation is an ordinary
  // function that the constexpr table can store. Create must have exactly the signature
  // CItemSink*(CItemBase*, void*); anything else fails to compile. The root is left out because
  // these creators have no parameter for it.
  return Create(item, context);
}

// A task view of the mode the row's name gives, over the GUI root of the item.
template <tDWORD Mode>
CItemSink* TaskView(CZol6RootSink& /*root*/, CItemBase* item, void* /*context*/) {
  // A null item is accepted and passes on a null root instead of being dereferenced. For
  // "taskedit" with an item the call becomes CreateTaskProfileView(2, item->GetRoot()).
  return CreateTaskProfileView(Mode, item != nullptr ? item->GetRoot() : nullptr);
}

// The one adapter here that uses the root argument, since the sink it returns belongs to that root
// and not to the item.
CItemSink* QuorConnection(CZol6RootSink& root, CItemBase* /*item*/, void* /*context*/) {
  // Nothing is created at this point for the item to own, which is why the row carries a trailing
  // false. Dropping that false would change who is taken to own a sink the root still holds.
  return root.GetQuorConnectionSink();
}

// Shared words for the second column, so that rows meant to agree cannot drift apart through a
// typing slip.
constexpr const char* kList = "list";
constexpr const char* kDialog = "dialog";
// A null pointer, not an empty string: code reading the column has to test for it before comparing
// text.
constexpr const char* kAny = nullptr;

// The name and the second column belong together: the "settings" rows ask for kDialog, while
// "vector.AllPrograms" is the one "vector" row that takes kAny. The four task names share one
// adapter and differ only in mode, from 0 for "task" to 3 for "taskviewedit". Creators written
// with a leading :: live in the global namespace, outside product::ui and taskview. Only "hexview"
// and "statistics" go through Make, and they spell out their second word in the row.
constexpr SinkRow kSinks[] = {
    {"vector", kList, &Shared<product::ui::CreateVectorViewSink>},
    {"vector.ScanObject", kList, &Shared<product::ui::CreateScanObjectsListSink>},
    {"vector.ScanObject.alldrives", kList, &Shared<product::ui::CreateAllDrivesScanObjectsListSink>},
    {"vector.ScanObject.OAS", kList, &Shared<product::ui::CreateOasScanObjectsListSink>},
    {"vector.SslAutoExclusions", kList, &Shared<product::ui::CreateSslAutoExclusionsListSink>},
    {"vector.TrafficDecodingGlobalExclusions", kList, &Shared<product::ui::CreateTrafficDecodingGlobalExclusionsListSink>},
    {"vector.ExceptsTaskList", kList, &Shared<product::ui::CreateExceptsTasksListSink>},
    {"vector.HipsResources", kList, &Shared<product::ui::CreateResourceListSink>},
    {"vector.Networks", kList, &Shared<product::ui::CreateNetworkListSink>},
    {"vector.FwRules", kList, &Shared<product::ui::CreateAppFwRuleListSink>},
    {"vector.RunPrograms", kList, &Shared<product::ui::CreateRunningProgramListSink>},
    {"vector.AllPrograms", kAny, &Shared<product::ui::CreateAllProgramListSink>},
    {"vector.Connections", kList, &Shared<product::ui::CreateConnectionListSink>},
    {"vector.GroupUrls", kList, &Shared<product::ui::CreateGroupUrlsListSink>},
    {"vector.referencelist", kList, &Shared<product::ui::CreateReferenceListSink>},
    {"vector.stringlist", kList, &Shared<product::ui::CreateStringItemsListSink>},
    {"vector.uvostringlist", kList, &Shared<product::ui::CreateUvoStringItemsListSink>},
    {"vector.IpAddresses", kList, &Shared<product::ui::CreateIpAddressesSink>},
    {"vector.UrlsList", kList, &Shared<product::ui::CreateUrlItemsListSink>},
    {"vector.UrlCategoriesSelect", kList, &Shared<product::ui::CreateUrlCategoriesSelectListSink>},
    {"vector.DefWcRule", kList, &Shared<product::ui::CreateDefWcRuleListSink>},
    {"vector.DcTrustedDevice", kList, &Shared<product::ui::CreateDcTrustedDeviceSink>},
    {"vector.support", kList, &Shared<product::ui::CreateVectorSupportSink>},
    {"tree", kList, &Shared<product::ui::CreateTreeViewSink>},
    {"tree.ResGroup", kList, &Shared<product::ui::CreateResourceGroupListSink>},
    {"tree.AppGroups", kList, &Shared<product::ui::CreateAppGroupRuleListSink>},
    {"tree.ResRule", kList, &Shared<product::ui::CreateResRuleListSink>},
    {"tree.ConnectedDevices", kList, &Shared<product::ui::CreateConnectedDevicesListSink>},
    {"tree.ConnectedDevicesList", kList, &Shared<product::ui::CreateConnectedDevicesTreeSink>},
    {"tree.NotificationList", kList, &Shared<taskview::CreateNotificationListSink>},
    {"tree.AppGroupResource", kList, &Shared<product::ui::CreateAppGroupResourceSink>},
    {"tree.Exclusions", kList, &Shared<product::ui::CreateExclusionsTreeSink>},
    {"tree.TrustedApps", kList, &Shared<product::ui::CreateTrustedAppsTreeSink>},
    {"settings", kDialog, &Shared<product::ui::CreateSettingsDlgSink>},
    {"settings.DetectExcludeEdit", kDialog, &Shared<product::ui::CreateDetectExcludeEditDlgSink>},
    {"settings.PacketRuleEdit", kDialog, &Shared<product::ui::CreateNetworkRuleEditDlgSink>},
    {"taskbackupp", kList, &Shared<product::ui::CreateBackupThreatsListSink>},
    {"taskunthreat", kList, &Shared<product::ui::CreateUntreatedThreatsListSink>},
    {"AppActivityMonitorList", kList, &Shared<product::ui::CreateAppActivityMonitorListSink>},
    {"settings.DcDeviceType", kDialog, &Shared<product::ui::CreateSettingsDcDeviceTypeDlgSink>},
    {"banned_list", kList, &Shared<product::ui::CreateBannedHostsListSink>},
    {"descriptor", kAny, &Shared<product::ui::CreateListItemDescrSink>},
    {"task", kAny, &TaskView<0>},
    {"taskview", kAny, &TaskView<1>},
    {"taskedit", kAny, &TaskView<2>},
    {"taskviewedit", kAny, &TaskView<3>},
    {"appprop", kAny, &Shared<product::ui::CreateAppDialogSink>},
    {"appinfo", kAny, &Shared<::CreateAppFileInfoSink>},
    {"sw_viewhistory", kAny, &Shared<::CreateSWViewHistorySink>},
    {"sw_viewparents", kAny, &Shared<::CreateSWViewParentageSink>},
    {"mail_info", kAny, &Shared<::CreateMailParserSink>},
    {"wc_testaccess", kAny, &Shared<product::ui::CreateWebControlTestAccessSink>},
    {"DCEmergencyAccess", kAny, &Shared<product::ui::CreateDcEmergencyAccessSink>},
    {"ScheduleIntervals", kAny, &Shared<taskview::CreateScheduleIntervalsSink>},
    {"GwoStatistics", kAny, &Shared<product::ui::CreateGwoStatisticsDialogSink>},
    {"NotificationDlg", kAny, &Shared<taskview::CreateNotificationDlgSink>},
    {"remoteServicesConnectionStatus", kAny, &Shared<product::ui::CreateRemoteServicesConnectionStatusSink>},
    {"hexview", "hexviewer", &Make<CHexViewSink>},
    {"statistics", "chart", &Make<CStatisticsSink>},
    {"IntegrityMonitoringScopesManager", kAny, &Shared<product::ui::CreateIntegrityMonitoringScopesManagerSink>},
    {"IntegrityMonitoringRulesManager", kAny, &Shared<product::ui::CreateIntegrityMonitoringRulesManagerSink>},
    {"vector.IntegrityMonitoringRules", kList, &Shared<product::ui::CreateIntegrityMonitoringRulesViewSink>},
    {"vector.IntegrityMonitoringRuleTemplatesManager", kList, &Shared<product::ui::CreateIntegrityMonitoringRuleTemplatesManagerSink>},
    // The root sink keeps the one connection sink; the items only point at it.
    {"quorConnection", kAny, &QuorConnection, false},
};

// Catches a row lost or doubled in an edit at compile time; change the number together with the
// table.
static_assert(std::size(kSinks) == 64);

}  // namespace

// As with the operator rows, the span points at static storage and stays valid for as long as this
// module is loaded.
std::span<const SinkRow> ProductSinkRows() noexcept { return kSinks; }

// Sets static state of CZol6RootSink, so one call serves the root sinks of the process, including
// those that already exist: the tables are consulted when a name is requested, not when a sink is
// constructed. Calling it again simply sets the same values in CZol6RootSink once more, which the
// tests do before each case.
void InstallProductFactories() noexcept {
  // One call replaces both tables, so operators and sinks cannot come from different sets. Passing
  // two empty spans takes them out again.
  CZol6RootSink::SetFactoryTables(ProductOperatorRows(), ProductSinkRows());
  // The loader's product profile is bound to every new GUI root.
  CZol6RootSink::SetProfileBinding(&BindProductProfileToRoot);
  // The root sinks read the GUI's own settings from the same profile.
  CZol6RootSink::SetProductProfileSource(+[]() -> const cProfileEx* { return product::ui::GetProductProfile(); });
  // Both root sinks make their connection sink through it (the console's with the local flag).
  CZol6RootSink::SetConnectionCreator(&CreateQuorConnectionSink);
  // The remaining steps go through neither table. Each component runs its own install function, so
  // such a part is added by a call here and not by a row.
  product::ui::InstallDeviceTypeDialogParts();
  product::ui::InstallIntegrityMonitoringNodes();
  product::ui::InstallSettingsReset();
}

}  // namespace tgbgui
