/*
 * Maps operator names to small creator functions, so that a name found in a dialog description
 * becomes a cNode. The templates and helpers at the top give creators with different needs one
 * signature, cNode*(cNode**), which lets the table hold plain function pointers. A lookup hands
 * the argument array to the row's creator. The node takes the arguments it needs out of that
 * array, and what is left stays with the caller. ProductOperatorRows exposes the table as a span,
 * and InstallProductFactories passes it to CZol6RootSink.
 */
#include <tgbgui/factories/product_factories.h>

#include <tgbgui/agent_providers.h>
#include <tgbgui/browse_operators.h>
#include <tgbgui/dc_operators.h>
#include <tgbgui/process_operators.h>
#include <tgbgui/report_operators.h>
#include <tgbgui/root_operators.h>
#include <tgbgui/settings_operators.h>
#include <tgbgui/url_validation.h>
#include <tgbgui/week_mask_operators.h>

#include <ui_common/account_nodes.h>
#include <ui_common/address_nodes.h>
#include <ui_common/browse_nodes.h>
#include <ui_common/hips_operators.h>
#include <ui_common/node_adjust_url.h>
#include <ui_common/policy_nodes.h>
#include <ui_common/product_records.h>
#include <ui_common/rdw_nodes.h>
#include <ui_common/report_db_nodes.h>
#include <ui_common/url_nodes.h>
#include <ui_common/validation_nodes.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/task_manager_object.h>

#include <iterator>

namespace tgbgui {
namespace {

using namespace product::ui;

// Covers nodes that need nothing but their arguments. The row does not say how many there are: the
// constructor decides, so the array must have at least that many slots. A null array is allowed
// and leaves the arguments missing.
template <class Node>
cNode* Make(cNode** args) {
  return new Node(args);
}

// A node without arguments: the caller keeps whatever it passed.
template <class Node>
cNode* MakeBare(cNode** /*args*/) {
  // args goes unread, so even a filled slot 0 is still the caller's to destroy.
  return new Node();
}

// The mode is a template parameter because a row has no field for extra data. Each value gives a
// separate function whose address fits the table, as with 0 for "object" and kDataMode for
// "objectdata".
template <tDWORD Mode>
cNode* MakeRepDbObject(cNode** args) {
  // The service is asked for at each creation, not once at load. Without a GUI stub the node is
  // still built and its ReportDb() is null.
  return new cNodeRepDbObject(args, Mode, plugin::GuiStubLazyService("ReportDB"));
}

// One class answers four names that differ only in Kind: "browsefilesave", for instance, comes
// here with kModeFileSave.
template <tDWORD Kind>
cNode* MakeBrowseObject(cNode** args) {
  return new cNodeBrowseObject(args, Kind);
}

// false serves "browseprincipal" and true serves "browseuseronly".
template <bool UserOnly>
cNode* MakeBrowsePrincipal(cNode** args) {
  return new cNodeBrowsePrincipal(args, UserOnly);
}

// Mask selects between "norm_url" (false) and "norm_url_mask" (true).
template <bool Mask>
cNode* MakeNormalizeUrl(cNode** args) {
  return new cNodeNormalizeUrl(args, Mask);
}

// g_TaskManager is read when a node is made, so the constant table does not depend on when that
// global is set.
cNode* MakeIsInstalled(cNode** args) { return new cNodeIsProfileInstalled(args, g_TaskManager); }

cNode* MakeProcessInfo(cNode** args) {
  // The node gets plain pointers from .get() and no share in ownership, so the providers must live
  // as long as the node uses them. The two helpers below follow the same rule.
  return new cNodeProcessInfo(args, GuiProcessInfoProvider().get(), GuiAppInfoByIdProvider().get());
}

cNode* MakeAppInfo(cNode** args) {
  // Takes the by-path provider first and the by-id one second; the order is part of the
  // constructor's contract.
  return new cNodeAppInfo(args, GuiAppInfoByPathProvider().get(), GuiAppInfoByIdProvider().get());
}

cNode* MakeIsUncontrolledApp(cNode** args) {
  return new cNodeIsUncontrolledApp(args, GuiModuleInfoProvider().get(), GuiAppInfoByIdProvider().get());
}

// Names are compared with case, so "ip" is found and "IP" is not, and the first equal row decides
// even when its creator is null. A second row with the same name would therefore be unreachable.
// The table is constexpr and holds only literals and function addresses, so it is ready before any
// dynamic initialisation runs.
constexpr OperatorRow kOperators[] = {
    {"object", &MakeRepDbObject<0>},
    {"objectdata", &MakeRepDbObject<cNodeRepDbObject::kDataMode>},
    {"clearRepDb", &Make<cNodeClearRepDb>},
    {"getRepDbSize", &Make<cNodeGetRepDbSize>},
    {"getRepDbFirstTimestamp", &Make<cNodeGetRepDbFirstTimestamp>},
    {"parsePorts", &Make<cNodeParsePorts>},
    {"ip", &Make<cNodeIp>},
    {"ipHash", &Make<cNodeIpHash>},
    {"parseAddr", &Make<cNodeParseAddr>},
    {"parseMacAddr", &Make<cNodeParseMacAddr>},
    {"parseIp", &Make<cNodeParseIp>},
    {"mac", &Make<cNodeMac>},
    {"macSingleAddr", &Make<cNodeSingleMacAddr>},
    {"isServiceMatch", &Make<cNodeIsServiceMatch>},
    {"browseregistry", &Make<cNodeBrowseRegistry>},
    {"browseobject", &MakeBrowseObject<cNodeBrowseObject::kModeObject>},
    {"browseappex", &Make<cNodeBrowseObjectEx>},
    {"browseanyapp", &MakeBrowseObject<cNodeBrowseObject::kModeAnyApplication>},
    {"browsefileopen", &MakeBrowseObject<cNodeBrowseObject::kModeFileOpen>},
    {"browsefilesave", &MakeBrowseObject<cNodeBrowseObject::kModeFileSave>},
    {"calculateFileHashSha256", &Make<cNodeCalculateFileHashSha256>},
    {"browseprincipals", &Make<cNodeBrowsePrincipals>},
    {"browseprincipalsdc", &Make<cNodeBrowsePrincipalsDc>},
    {"browseprincipal", &MakeBrowsePrincipal<false>},
    {"browseuseronly", &MakeBrowsePrincipal<true>},
    {"settingsByUserSerId", &Make<cNodeSettingsByUserSerId>},
    {"isStrongPassword", &Make<cNodeCheckPasswordRequirements>},
    {"reset", &Make<cNodeResetSettings>},
    {"getHipsNewResID", &MakeBare<cNodeGetHipsNewResID>},
    {"getHipsNewRuleID", &MakeBare<cNodeGetHipsNewRuleID>},
    {"getHipsRuleState", &Make<cNodeGetHipsRuleState>},
    {"initFrom", &Make<cNodeInitFrom>},
    {"hipsGroup", &Make<cNodeHipsGroup>},
    {"hipsGroupID", &Make<cNodeHipsGroupID>},
    {"getGroupIdByName", &Make<cNodeHipsGetGroupIdByName>},
    {"isInstalled", &MakeIsInstalled},
    {"hipsGetRootGroup", &Make<cNodeHipsGetRootGroup>},
    {"isAppInHipsGroup", &Make<cNodeisAppInHipsGroup>},
    {"extract_domain_from_url", &Make<cNodeExtractDomainFromUrl>},
    {"isValidMask", &Make<cNodeIsValidMask>},
    {"isValidUrlMask", &Make<cNodeIsValidUrlMask>},
    {"isMask", &Make<cNodeIsMask>},
    {"removetags", &Make<cNodeRemoveSpecSymb>},
    {"processInfo", &MakeProcessInfo},
    {"appInfo", &MakeAppInfo},
    {"isUncontrolledApp", &MakeIsUncontrolledApp},
    {"appIDFromAppPath", &Make<cNodeAppIDFromAppPath>},
    {"processChain", &Make<cNodeProcessChain>},
    {"profileDef", &Make<cNodeProfileDef>},
    {"terminateProcess", &Make<cNodeTerminateProcess>},
    {"getDesktopPath", &Make<cNodeGetDesktopPath>},
    {"createDir", &Make<cNodeCreateDir>},
    {"pathLastChild", &Make<cNodePathLastChild>},
    {"repopulateSettingsUserAccounts", &Make<cNodeRepopulateSettingsUserAccounts>},
    {"findSettingsUserAccount", &Make<cNodeFindSettingsUserAccount>},
    {"setProfileSettingsDirty", &Make<cNodeSetProfileSettingsDirty>},
    {"wt2bmask", &Make<cNodeWeekTimeToBinaryMask>},
    {"usernameformat", &Make<cNodeUserNameFormat>},
    {"userNameFormatFromString", &Make<cNodeUserNameFormatFromString>},
    {"usernameformatdc", &Make<cNodeUserNameFormatDc>},
    {"gen_container", &Make<cNodeDcGenerateContainer>},
    {"apply_container", &Make<cNodeDcApplyContainer>},
    {"norm_url", &MakeNormalizeUrl<false>},
    {"norm_url_mask", &MakeNormalizeUrl<true>},
    {"exit_policy", &Make<cNodeExitPolicy>},
    {"wc_wt2bmask", &Make<cNodeWCWeekTimeToBinaryMask>},
    {"get_user_name", &MakeBare<cNodeGetUserName>},
    {"needNotifyQV", &Make<cNodeNeedNotifyQV>},
    {"send_user_request", &Make<cNodeSendUserRequest>},
    {"is_have_everyone", &Make<cNodeIsHaveEveryone>},
    {"url_support", &Make<cNodeUrlSupport>},
    {"is_mandatoried", &Make<cNodeIsMandatoried>},
    {"is_default_dc_attributes", &Make<cNodeIsDefaultDcAttributes>},
    {"validate_email", &Make<cNodeValidateEmail>},
    {"validate_smtp", &Make<cNodeValidateSMTP>},
    {"validate_account", &Make<cNodeValidateAccount>},
    {"browsefilesave_top", &Make<cNodeBrowseFileTop>},
    {"uvo_datetime", &Make<cNodeUvoDateTime>},
    {"hashMD5short", &Make<cNodeShortHashMD5>},
    {"getHostName", &MakeBare<cNodeGetHostName>},
    {"isValidUrl", &Make<NodeIsValidUrl>},
    {"adjustUrl", &Make<NodeAdjustUrl>},
    {"truncate", &Make<NodeTruncate>},
    {"getNewWcScheduleNumber", &Make<cNodeGetNewWcScheduleNumber>},
    {"is_blob_empty", &Make<cNodeIsBlobEmpty>},
    {"browsefileblob", &Make<cNodeBrowseFileBlob>},
    {"deleterdwblob", &Make<cNodeDeleteRDWBlob>},
};

// Adding or dropping a row means changing this number and the test's ArgumentCounts map. A row put
// in the middle also shifts the positions the test pins, such as 16 for "browseappex".
static_assert(std::size(kOperators) == 87);

}  // namespace

// The span refers to an array with static storage, so the receiver may keep it without copying the
// rows.
std::span<const OperatorRow> ProductOperatorRows() noexcept { return kOperators; }

}  // namespace tgbgui
