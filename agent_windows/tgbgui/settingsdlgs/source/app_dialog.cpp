/*
 * Drives a dialog about one application, named by the item's appID, pid or image path. OnCreate
 * settles the application id first, since the process list, module data, group path and
 * trusted-app record all depend on it, then publishes the results and hands over to the base
 * class. Afterwards OnEvent rebuilds the group path when the Hips settings change and merges in a
 * rating when one arrives. OnApply writes the trusted-app record back to the Product settings. A
 * negative m_nAppId skips the steps that need an application.
 */
#include <settingsdlgs/app_dialog.h>

#include <tgbgui/agent_providers.h>
#include <tgbgui/browse_records.h>
#include <tgbgui/data_providers.h>
#include <tgbgui/module_info.h>
#include <tgbgui/node.h>
#include <tgbgui/node_value.h>
#include <tgbgui/security_rating_calculator.h>
#include <tgbgui/settings/reset_cfg_item.h>
#include <tgbgui/sink_binding.h>

#include <ui_common/hips_lists.h>

#include <gui_runtime/root_trace.h>
#include <product/common/app_control_groups.h>
#include <product/common/general_settings.h>
#include <product/common/hips_settings.h>
#include <product/common/settings_tree_helpers.h>
#include <product/common/wstring.h>

#include <component/uvo/tracer/tracer.h>

#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <algorithm>
#include <iterator>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

using uvo::trace::LevelError;

constexpr char16_t kGroupSeparator[] = u"/";

// The dialog's value of that name: a text read as a 64-bit number, an integer as it is, else 0.
std::int64_t DialogNumber(CItemBase* item, const char* name) {
  if (item == nullptr) return 0;
  cNodeValue value;
  item->GetPropertyValue(name, value);
  return value.GetKind() == cNodeValue::kText || value.IsNumeric() ? value.ToInt64() : 0;
}

// The trust group names by trust level.
const char16_t* TrustGroupName(tDWORD level) noexcept {
  static constexpr const char16_t* kNames[] = {u"QNAppTrusted", u"QNAppRestrictedLow", u"QNAppRestrictedHi",
                                               u"QNAppUntrusted"};
  // Level 0 gives QNAppTrusted and 3 gives QNAppUntrusted; 4 or more gives null, on which
  // CheckSecurityRating keeps the group name it had.
  return level < std::size(kNames) ? kNames[level] : nullptr;
}

}  // namespace

CAppDialog::CAppDialog(void* context) : CTaskProfileView(0, context) {}

CAppDialog::~CAppDialog() = default;

void* CAppDialog::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  // Each entry pairs a member's address with its type id, so a member whose type changes needs its
  // entry changed too. The application id is signed in this class but bound as unsigned.
  const SinkVariable variables[] = {
      {"pid", &m_nPid, quindle::kTypeUInt64},
      {"appID", &m_nAppId, quindle::kTypeUInt32},
      {"strGroupPath", &m_strGroupPath, quindle::kTypeWString},
      {"strQNSRLGroup", &m_strQNSRLGroup, quindle::kTypeWString},
      {"Processes", &m_Processes, cTreeItemInfo::kSerId, kBindingVector},
      {"Parents", &m_Parents, cTreeItemInfo::kSerId, kBindingVector},
      {"AppDFlags", &m_nAppDFlags, quindle::kTypeUInt32},
  };
  return BindSinkVariable(m_pItem, name, variables);
}

void CAppDialog::CreateSink(CItemBase* item, void* context) {
  if (item != nullptr && item->m_pSink == nullptr && item->m_strItemType == "list") {
    // The lists get a copy of the id as it stands now; a later change of m_nAppId does not reach a
    // list already made.
    const auto subject = static_cast<tDWORD>(m_nAppId);
    std::unique_ptr<CItemSink> sink;
    const auto named = [item](const char* name) { return item->m_strItemId == name || item->m_strItemAlias == name; };
    if (named("tree.ResRule")) {
      sink = std::make_unique<CResRuleList>(subject);
    } else if (named("vector.FwRules")) {
      sink = std::make_unique<CAppFwRuleList>(subject);
    }
    // The release gives up the unique_ptr's hold, so the sink is not deleted here while the item
    // uses it.
    if (sink != nullptr) item->SetSink(sink.release(), true);
  }
  CTaskProfileView::CreateSink(item, context);
}

cHipsSettings* CAppDialog::HipsSettings() {
  CProfile* const hips = Data().FindProfile(u"Hips");
  return hips != nullptr ? static_cast<cHipsSettings*>(hips->GetSettingsPtr(nullptr, cHipsSettings::kSerId, false))
                         : nullptr;
}

// Null when there is no Product profile or its settings are of another type. The profile is passed
// out even when the settings are not usable, so a caller must test the returned pointer first.
cBLSettings* CAppDialog::ProductSettings(CProfile** profile) {
  CProfile* const product = Data().FindProfile(u"Product");
  if (profile != nullptr) *profile = product;
  if (product == nullptr) return nullptr;
  product->LoadSettingsIfNeeded();
  cSerializable* const settings = product->Config.Settings.Get();
  // The static_cast checks nothing at run time, so the type id has to be tested before it.
  return settings != nullptr && settings->IsBasedOn(cBLSettings::kSerId) ? static_cast<cBLSettings*>(settings)
                                                                          : nullptr;
}

void CAppDialog::OnCreate() {
  ScopedGuiTrace trace("CAppDialog::OnCreate");
  // Narrowing keeps the low 32 bits: a dialog value of 4294967295 becomes -1, and the steps that
  // need an id of 0 or more are then skipped.
  m_nAppId = static_cast<std::int32_t>(DialogNumber(m_pItem, "appID"));
  m_nPid = static_cast<std::uint64_t>(DialogNumber(m_pItem, "pid"));
  const std::int64_t flags = DialogNumber(m_pItem, "flags");
  // With kFlagNoHostData set, the image path is not taken from the dialog and ReadApplicationData
  // does not run; an id of 0 is still looked up.
  const bool withHostData = (flags & kFlagNoHostData) == 0;
  if (withHostData && m_pItem != nullptr) {
    cNodeValue image;
    m_pItem->GetPropertyValue("image", image);
    image.ToWString(m_strImagePath);
  }
  RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, "gui\t m_appID = 0x%x, m_pid = 0x%x, flags = 0x%x",
            static_cast<tDWORD>(m_nAppId), static_cast<tDWORD>(m_nPid), static_cast<tDWORD>(flags));

  cHipsSettings* const hips = HipsSettings();
  const auto processes = tgbgui::GuiProcessInfoProvider();
  const auto applications = tgbgui::GuiAppInfoByIdProvider();
  const auto modules = tgbgui::GuiModuleInfoProvider();
  // All three providers are needed, even for the lookup alone. Without one of them the dialog goes
  // on with the id it was given, and the group is still worked out from the settings.
  if (processes && applications && modules) {
    // An id of 0 means that the dialog named no application. The lookup has to come before the
    // sign test, as it may change the id.
    if (m_nAppId == 0) FindApplication(*processes, *applications, hips);
    if (m_nAppId >= 0 && withHostData) ReadApplicationData(*processes, *applications, *modules);
  }
  if (m_nAppId >= 0) CalculateGroup(hips);

  PrepareTrustedApp();
  if (!m_strImagePath.IsEmpty()) {
    try {
      // The conversion is run only to see whether it throws; its result is dropped, and the flag
      // is set only if it succeeds.
      ToFrameworkString(m_strImagePath);
      m_nAppDFlags |= kHasRatingOrPath;
    } catch (const std::exception&) {
      // A path the framework cannot hold shows no file data.
    }
  }

  if (m_pItem != nullptr) {
    m_pItem->AddNamedData(nullptr, &m_SecurityRating);
    m_pItem->AddNamedData(nullptr, &m_SysWatchInfo);
    m_pItem->AddNamedData(nullptr, &m_FileExecuteInfo);
    m_pItem->AddNamedData("Excludes", &m_TrustedApp);
  }
  // The base class comes last, so that it starts with the group, processes and trusted-app record
  // already in place and the named data attached.
  CTaskProfileView::OnCreate();
}

// Settles m_nAppId in one of two ways: from the image path when there is no pid, otherwise from
// the process record. Only the second way also fills m_Parents, by walking up the parent
// processes.
void CAppDialog::FindApplication(app_ctrl::facade::IProcessInfoProvider& processes,
                                 app_ctrl::facade::IApplicationInfoByIdProvider& applications,
                                 cHipsSettings* settings) {
  if (m_nPid == 0) {
    ScopedGuiTrace call("CAppDialog::OnCreate 01: corVane->call");
    std::int64_t id = 0;
    const uvo::types::u16string_t path = ToFrameworkString(m_strImagePath);
    if (const uvo::result_t found = applications.GetApplicationIdByPath(path.c_str(), &id); UVO_FAILED(found)) {
      RootTrace(g_QuindleRoot, LevelError, "gui\tCan't get appId by path: path=%S, rc = 0x%08x", path.c_str(),
                static_cast<tDWORD>(found));
      // Drops whatever a failed call may have left in the variable, so the id stays 0.
      id = 0;
    }
    m_nAppId = static_cast<std::int32_t>(id);
    return;
  }

  ScopedGuiTrace call("CAppDialog::OnCreate 02: corVane->call");
  tgbgui::ProcessInfoRecord process;
  if (const uvo::result_t found = tgbgui::GetProcessInfoById(processes, m_nPid, process); UVO_FAILED(found)) {
    RootTrace(g_QuindleRoot, LevelError, "gui\tCan't get process info: pid = %I64d,   rc = 0x%08x",
              static_cast<std::int64_t>(m_nPid), static_cast<tDWORD>(found));
    return;
  }
  m_nAppId = static_cast<std::int32_t>(process.applicationId);

  // Host data may link processes in a cycle: an id met before ends the walk.
  std::vector<std::uint64_t> seen{m_nPid};
  // Id and group of each parent as plain pairs: the records' destructor is not virtual, so only
  // the framework's vector holds them.
  std::vector<std::pair<tDWORD, cWString>> chain;
  for (std::uint64_t parentId = process.parentProcessId; parentId != 0;) {
    // If process 10 has parent 20 and 20 names 10 as its parent, 20 is recorded, then 10 is found
    // in the list and the walk stops.
    if (std::find(seen.begin(), seen.end(), parentId) != seen.end()) break;
    seen.push_back(parentId);
    tgbgui::ProcessInfoRecord parent;
    if (const uvo::result_t found = tgbgui::GetProcessInfoById(processes, parentId, parent); UVO_FAILED(found)) {
      RootTrace(g_QuindleRoot, LevelError, "gui\tCan't get process app id: pid = %I64d,   rc = 0x%08x",
                static_cast<std::int64_t>(parentId), static_cast<tDWORD>(found));
      // A parent that cannot be read ends the walk, but those found before it are still shown.
      break;
    }
    // The name stays empty when there are no settings or the parent's application is not among the
    // groups; the parent is listed all the same.
    cWString groupName;
    if (settings != nullptr) {
      if (cApplication* const record =
              product::hips::FindHipsGroupById(settings->Groups, static_cast<tDWORD>(parent.applicationId))) {
        groupName = product::hips::GetTopGroupName(record);
      }
    }
    // The chain grows from the nearest parent: with parent 30 and grandparent 20, the entry for 30
    // comes first. The reversed copy below puts the entry for 20 ahead of it.
    chain.emplace_back(static_cast<tDWORD>(parent.applicationId), groupName);
    parentId = parent.parentProcessId;
  }
  // Farthest first.
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) m_Parents.AddCopy(cTreeItemInfo(link->first, link->second));
}

// Fills the process list, starts the rating calculation and reads the module data. A failed
// process list does not stop the rest, while a failure in either of the last two queries ends the
// method.
void CAppDialog::ReadApplicationData(app_ctrl::facade::IProcessInfoProvider& processes,
                                     app_ctrl::facade::IApplicationInfoByIdProvider& applications,
                                     app_ctrl::facade::IModuleInfoProvider& modules) {
  RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, "gui\tGet process info for m_appID = 0x%x",
            static_cast<tDWORD>(m_nAppId));
  // Emptied first so that a repeated call does not list the processes twice.
  m_Processes.Clear();
  uvo::types::vector_t<app_ctrl::facade::HostProcessRecord> running;
  if (const uvo::result_t listed = processes.GetProcessList(&running); UVO_FAILED(listed)) {
    RootTrace(g_QuindleRoot, LevelError, "gui\tCan't get process list: rc = 0x%08x", static_cast<tDWORD>(listed));
  } else {
    for (const app_ctrl::facade::HostProcessRecord& host : running) {
      // The comparison is made in 64 bits, so a host id too large for 32 bits cannot match by its
      // low half.
      if (host.process.applicationId != static_cast<std::int64_t>(m_nAppId)) continue;
      cWString text;
      AssignUtf16(text, host.process.imagePath);
      m_Processes.AddCopy(cTreeItemInfo(host.key, text));
    }
  }

  // The result is not waited for: it comes back later as kRatingEvent, which OnEvent passes to
  // CheckSecurityRating. This method drops its own reference as soon as the start has been tried.
  uvo::iface_ptr_t<SecurityRatingCalculator> rating = uvo::adopt_iface(new SecurityRatingCalculator(m_pItem, m_nAppId));
  if (!rating->Start()) RootTrace(g_QuindleRoot, LevelError, "gui\tSecurityRatingCalculator not started");
  rating.reset();

  tgbgui::ApplicationInfoRecord application;
  if (const uvo::result_t found = applications.GetApplicationInfo(m_nAppId, &application); UVO_FAILED(found)) {
    RootTrace(g_QuindleRoot, LevelError,
              "gui\tCan't get process application info: pid = %I64d,  appId = %d,  rc = 0x%08x",
              static_cast<std::int64_t>(m_nPid), m_nAppId, static_cast<tDWORD>(found));
    return;
  }
  app_ctrl::facade::ModuleSignatureRecord signature;
  // The id is widened and then passed as low and high halves: 0x1234 goes as 0x1234 and 0.
  const auto id = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_nAppId));
  if (const uvo::result_t found =
          modules.GetModuleSignature(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(id >> 32), &signature);
      UVO_FAILED(found)) {
    RootTrace(g_QuindleRoot, LevelError,
              "gui\tCan't get process module signature info: pid = %I64d,  appId = %d,  rc = 0x%08x",
              static_cast<std::int64_t>(m_nPid), m_nAppId, static_cast<tDWORD>(found));
    return;
  }
  // Converted only after both queries succeeded, so a failed signature query leaves the module
  // part unfilled too.
  ConvertToModuleInfo(application, m_SecurityRating.Module);
  ConvertToModuleSignature(signature, m_SecurityRating.Signature);
}

// Builds a record from the application id and path, then uses it as the key to look for a stored
// one. If a match exists, its values replace everything set here, so the dialog opens with what
// was saved.
void CAppDialog::PrepareTrustedApp() {
  m_TrustedApp.Trusted1 = 0;
  m_TrustedApp.Trusted2 = static_cast<tDWORD>(m_nAppId);
  // The query is not made on an empty text. The image path is used both for an empty text and for
  // a failed query.
  if (m_TrustedApp.Trusted3.IsEmpty() || !QueryGlobalServiceText(m_TrustedApp.Trusted3)) {
    m_TrustedApp.Trusted3 = m_strImagePath;
  }
  m_TrustedApp.Trusted9 = 0;
  if (m_TrustedApp.Trusted3.IsEmpty()) return;
  cBLSettings* const settings = ProductSettings();
  if (settings == nullptr) return;
  settings->TrustedApp.UIValue = 1;
  const cBLTrustedAppForUI key(m_TrustedApp);
  if (const cBLTrustedAppForUI* const stored = product::FindTrustedAppForUI(settings->TrustedApp.Children, key)) {
    m_TrustedApp = static_cast<const cBLTrustedApp&>(*stored);
  }
}

// Climbs from the application's entry towards the root, putting each parent's name in front of the
// path. The application's own name is not part of it.
void CAppDialog::CalculateGroup(cHipsSettings* settings) {
  ScopedGuiTrace trace("CAppDialog::CalculateGroup");
  if (settings == nullptr) {
    RootTrace(g_QuindleRoot, LevelError, "gui\tCAppDialog::CalculateGroup invalid arg");
    return;
  }
  // Cleared before the lookup, so an application that has left the groups shows an empty path and
  // not its former one.
  m_strGroupPath.Clear();
  cApplication& root = settings->Groups;
  cApplication* current = product::hips::FindHipsGroupById(root, static_cast<tDWORD>(m_nAppId));
  if (current == nullptr) return;
  if (current->IsMarked()) m_nAppDFlags |= kGroupMarked;
  // Stored parent ids may form a cycle: a group met before ends the climb.
  std::vector<const cApplication*> seen{current};
  for (;;) {
    cApplication* const parent = product::hips::FindHipsGroupById(root, current->ParentId);
    // The root is left out, so the path begins with the top group's name.
    if (parent == nullptr || parent == &root) break;
    if (std::find(seen.begin(), seen.end(), parent) != seen.end()) break;
    seen.push_back(parent);
    // For an application in group B under top group A, the first pass gives "B" and the second
    // "A/B".
    cWString path = parent->Name;
    if (!m_strGroupPath.IsEmpty()) {
      path += cWString(kGroupSeparator);
      path += m_strGroupPath;
    }
    m_strGroupPath = path;
    current = parent;
  }
}

void CAppDialog::CheckSecurityRating(const cSecurityRating& rating) {
  ScopedGuiTrace trace("CAppDialog::CheckSecurityRating");
  // Copied part by part, because assigning the whole rating would overwrite the Module and
  // Signature that ReadApplicationData filled in.
  m_SecurityRating.Reputation.Result = rating.Reputation.Result;
  m_SecurityRating.Reputation.Record = rating.Reputation.Record;
  m_SecurityRating.Rating1 = rating.Rating1;
  m_SecurityRating.Detection.Detect2 = rating.Detection.Detect2;
  m_SecurityRating.Detection.Detect1 = rating.Detection.Detect1;
  m_SecurityRating.Rating6 = rating.Rating6;
  m_nAppDFlags |= kHasRatingOrPath;
  // The level is used only when the result is not negative, that is, when the reputation request
  // did not fail.
  if (m_nAppId >= 0 && m_SecurityRating.Reputation.Result >= 0) {
    if (const char16_t* const group = TrustGroupName(m_SecurityRating.Reputation.Level())) {
      m_strQNSRLGroup = group;
    }
  }
  if (m_pItem != nullptr) m_pItem->Refresh();
}

// The data is cast before the event is known, but used only once the event id matches; the rating
// also needs the null and type tests. The base class gets every event, including those handled
// here.
void CAppDialog::OnEvent(tDWORD eventId, void* data) {
  auto* const object = static_cast<cSerializable*>(data);
  if (eventId == taskview::pmPROFILE_SETTINGS_MODIFIED && IsHipsProfile(object)) {
    CalculateGroup(HipsSettings());
    if (m_pItem != nullptr) m_pItem->Refresh();
  } else if (eventId == SecurityRatingCalculator::kRatingEvent && object != nullptr &&
             object->IsBasedOn(cSecurityRating::kSerId)) {
    CheckSecurityRating(*static_cast<const cSecurityRating*>(object));
  }
  CTaskProfileView::OnEvent(eventId, data);
}

bool CAppDialog::OnApply() {
  CProfile* product = nullptr;
  if (!m_TrustedApp.Trusted3.IsEmpty()) {
    if (cBLSettings* const settings = ProductSettings(&product)) {
      settings->TrustedApp.UIValue = 1;
      const cBLTrustedAppForUI key(m_TrustedApp);
      if (cBLTrustedAppForUI* const stored = product::FindTrustedAppForUI(settings->TrustedApp.Children, key)) {
        // Only the cBLTrustedApp part is assigned, so what the stored entry holds beyond it is
        // kept.
        static_cast<cBLTrustedApp&>(*stored) = m_TrustedApp;
      } else {
        product::FindOrAddTrustedAppForUI(settings->TrustedApp.Children, kTrustedAppGroup, m_TrustedApp);
      }
      // The profile cannot be null here, as ProductSettings returns settings only after finding
      // it.
      product->SetChanged(true);
    }
  }
  return CTaskProfileView::OnApply();
}

namespace product::ui {

CItemSink* CreateAppDialogSink(CItemBase* item, void* /*context*/) {
  // The dialog's context is the root of the item, not the context passed in; without an item it is
  // null.
  return new CAppDialog(item != nullptr ? item->GetRoot() : nullptr);
}

}  // namespace product::ui
