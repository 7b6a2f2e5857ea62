/*
 * Creates operators and item sinks by name from two tables, and leaves what they do not cover to
 * the base class. The tables are shared by the whole process, and their creators can be swapped
 * while it runs. The root also owns one connection sink, made in the constructor and lent to
 * items. Beyond that it translates help ids through a table read on first need, encrypts, decrypts
 * and compares protected text through the crypto helper, and expands macros in help paths and
 * texts.
 */
#include <component/uvo/tracer/tracer.h>
#include <plugin/root_sink_adm.h>

#include <plugin/adm_app_control_rules.h>
#include <plugin/adm_app_group_lists.h>

#include <plugin/admin_operators.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <plugin/adm_protect_text.h>
#include <plugin/integrity_monitor_events_dialog.h>
#include <plugin/product_macros.h>
#include <plugin/qv_browse_dialogs.h>
#include <plugin/qv_scan_objects_list.h>
#include <plugin/set_password_hash.h>
#include <plugin/settings_dlgs_adm.h>
#include <plugin/vrq_status_dialog.h>

#include <taskview/task_profile_view.h>
#include <tgbgui/browse_operators.h>
#include <tgbgui/root_operators.h>
#include <ui_common/firewall_lists.h>
#include <ui_common/profile_operators.h>

#include <product/common/scan_settings.h>
#include <product/common/wstring.h>

#include <ornwick/items.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr char kHelpIdTable[] = "QwHelpIdsMap";

// The administration operators, in the order they are tried, with their construction values.
struct OperatorRow {
  const char* name;
  // Lets one creator serve several names: CreateProfileAdmOperator receives 0 for "lockProfileAdm"
  // and 1 for "editProfileAdm".
  tDWORD value;
  // Atomic because a creator may be replaced while another thread looks it up; the lookup then
  // sees either the old or the new pointer, whole.
  std::atomic<CRootSinkAdm::tOperatorCreator> creator;
};

cNode* MakeSetPasswd(cNode** args, tDWORD) { return new product::ui::cNodeSetPasswdHashQwerol(args); }
cNode* MakeEacBrowsePrincipals(cNode** args, tDWORD) { return new cNodeEACBrowsePrincipals(args); }

CItemSink* MakeNetworkRuleEditDlg(CItemBase* item, void* context, tDWORD first, tDWORD /*second*/) {
  return new CNetworkRuleEditDlg(context, item, first);
}

OperatorRow g_operators[] = {
    {"lockProfileAdm", 0, &plugin::CreateProfileAdmOperator},
    {"editProfileAdm", 1, &plugin::CreateProfileAdmOperator},
    {"lockFld", 0, &plugin::CreateLockFieldsOperator},
    {"lockLevelFld", 1, &plugin::CreateLockFieldsOperator},
    {"isQwPlugin", 0, &plugin::CreateIsQwPluginOperator},
    {"setPasswd", 0, &MakeSetPasswd},      // product::ui::cNodeSetPasswdHashQwerol
    {"eac_browseprincipals", 0, &MakeEacBrowsePrincipals},
    {"setlevel", 0, &CreateNodeSetLevel},
    {"checkPassword", 0, &CreateNodeCheckPassword},
};

// A task profile view in mode 0 over the creation's context.
CItemSink* CreateTaskViewSink(CItemBase* /*item*/, void* context, tDWORD /*first*/, tDWORD /*second*/) {
  return CreateTaskProfileView(0, context);
}

// The administration sinks, in the order they are tried: a row with a base kind matches only
// items of that kind.
struct SinkRow {
  const char* name;
  const char* baseKind;
  // Both numbers go to the creator unchanged and tell apart rows that share one. The device rows
  // use 0 and 0, 1 and 0, and 1 and 1 with the same function.
  tDWORD first;
  tDWORD second;
  std::atomic<CRootSinkAdm::tSinkCreator> creator;
  // The root's own connection sink, attached unowned, in place of a new sink.
  bool rootConnection = false;
};

// The last row has no creator because CreateSink handles it through the rootConnection flag, which
// it tests first. A creator set for that row is stored but not called.
SinkRow g_sinks[] = {
    {"QvAppRules", nullptr, 0, 0, &plugin::CreateQvAppRulesDlgSink},     // any file
    {"QvExeAppRules", nullptr, 1, 0, &plugin::CreateQvAppRulesDlgSink},  // "*.exe"
    {"QvDevicesById", nullptr, 0, 0, &plugin::CreateQvDevicesDlgSink},
    {"QvDevicesByModel", nullptr, 1, 0, &plugin::CreateQvDevicesDlgSink},
    {"QvDevicesByMask", nullptr, 1, 1, &plugin::CreateQvDevicesDlgSink},
    {"QvCategories", "dialog", 0, 0, &plugin::CreateQvCategoriesDlgSink},
    {"QvFileInfo", nullptr, 0, 0, &plugin::CreateQvFileInfoDlgSink},
    {"taskview", nullptr, 0, 0, &CreateTaskViewSink},
    {"tree.AppGroups", "list", 0, 0, &plugin::CreateAdmAppGroupRuleListSink},
    {"vector.AppControlRules", "list", 0, 0, &plugin::CreateAdmAppControlRules},
    {"vector.QvScanObject", "list", 0, 0, &plugin::CreateQvScanObjectsListSink},       // scan objects
    {"vector.QvInventoryObject", "list", 2, 0, &plugin::CreateQvScanObjectsListSink},  // inventory objects
    {"tree.ResGroup", "list", 0, 0, &plugin::CreateQvResourceGroupListSink},
    {"settings.PacketRuleEdit", "dialog", 1, 0, &MakeNetworkRuleEditDlg},
    {"settings.FwZoneEditDlg", "dialog", 0, 0, &plugin::CreateNetworkEditDlgQwSink},
    {"integrityMonitorEvents", nullptr, 0, 0, &product::ui::CreateIntegrityMonitorEventsDialogSink},
    {"integrityMonitorVrq", nullptr, 0, 0, &product::ui::CreateVrqStatusDialogSink},
    {"quorConnection", nullptr, 0, 0, nullptr, true},
};

// The item's type name, alternative type name or base kind names the row; a row with a base
// kind wants that kind too.
bool Matches(const SinkRow& row, const CItemBase& item) {
  // In a row with a base kind, the item type has to equal that kind, so the name normally matches
  // by id or alias. An item of type "list" with id "vector.QvScanObject" fits its row; the same id
  // on a "dialog" does not.
  const bool named = item.m_strItemId == row.name || item.m_strItemAlias == row.name || item.m_strItemType == row.name;
  return named && (row.baseKind == nullptr || item.m_strItemType == row.baseKind);
}

template <class Row, std::size_t N, class Creator>
Creator Replace(Row (&rows)[N], const char* name, Creator creator) noexcept {
  // The previous creator is returned so that the caller can put it back later. Null comes back for
  // an unknown name, but also for a row that had no creator.
  if (name == nullptr) return nullptr;
  for (Row& row : rows) {
    if (std::strcmp(row.name, name) == 0) return row.creator.exchange(creator);
  }
  return nullptr;
}

}  // namespace

// Setting null switches a row off, and CreateOperator then passes that name to the base class.
CRootSinkAdm::tOperatorCreator CRootSinkAdm::SetOperatorCreator(const char* name, tOperatorCreator creator) noexcept {
  return Replace(g_operators, name, creator);
}

CRootSinkAdm::tSinkCreator CRootSinkAdm::SetSinkCreator(const char* typeName, tSinkCreator creator) noexcept {
  return Replace(g_sinks, typeName, creator);
}

CRootSinkAdm::CRootSinkAdm() {
  if (const tConnectionCreator creator = ConnectionCreator()) m_pQuorConnection = creator(1);
}

// Items hold this sink unowned, so they must not use it once the root is gone. The member is
// cleared before the delete, so code reached from the sink's destructor finds null and not a dying
// object.
CRootSinkAdm::~CRootSinkAdm() { delete std::exchange(m_pQuorConnection, nullptr); }

cNode* CRootSinkAdm::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    for (const OperatorRow& row : g_operators) {
      if (std::strcmp(name, row.name) != 0) continue;
      if (const tOperatorCreator creator = row.creator.load()) return creator(args, row.value);
      // Names are unique in the table, so the search ends at the first match, and a row without a
      // creator leads to the base class.
      break;
    }
  }
  // Past the endpoint's own names, which the table holds.
  return CZol6RootSink::CreateOperator(name, args, allocator);
}

void CRootSinkAdm::CreateSink(CItemBase* item, void* context) {
  if (item != nullptr) {
    for (const SinkRow& row : g_sinks) {
      // The first row that delivers a sink wins, and an item that already has one takes nothing
      // from the table. A creator that returns null leaves the item free for later rows.
      if (item->m_pSink != nullptr) break;
      if (!Matches(row, *item)) continue;
      if (row.rootConnection) {
        // Attached as not owned, because the root deletes this sink itself and several items can
        // share it. The sinks created below are attached as owned by their item.
        if (m_pQuorConnection != nullptr) item->SetSink(m_pQuorConnection, false);
        continue;
      }
      const tSinkCreator creator = row.creator.load();
      if (creator == nullptr) continue;
      if (CItemSink* const sink = creator(item, context, row.first, row.second)) item->SetSink(sink, true);
    }
  }
  // The base class is called even if a sink was attached above, and for a null item too.
  CZol6RootSink::CreateSink(item, context);
}

void CRootSinkAdm::ReadHelpIdMap() {
  CRootItem* const root = TypedItem();
  if (root == nullptr) return;
  CItemTablePairs pairs;
  // A failed read leaves the map empty, and GetHelpId then passes ids through unchanged.
  if (!root->ReadTable(kHelpIdTable, kItemTableScopeDescription, pairs) || pairs.empty()) return;
  m_HelpIdMap.reserve(pairs.size());
  for (const auto& [source, target] : pairs) {
    // Text that is not a number becomes 0 here and is still stored as a pair.
    m_HelpIdMap.emplace_back(static_cast<std::int32_t>(std::atoi(source.c_str())),
                             static_cast<std::int32_t>(std::atoi(target.c_str())));
  }
}

// The id is translated in place, and an id without a pair stays as it is. With the pair 10 and
// 200, 10 becomes 200 while 11 remains 11. The answer is true in every case, even for a null
// pointer.
bool CRootSinkAdm::GetHelpId(tDWORD* helpId) {
  if (helpId == nullptr) return true;
  // An empty table leaves the map empty: the next request reads it again.
  if (m_HelpIdMap.empty()) ReadHelpIdMap();
  const auto id = static_cast<std::int32_t>(*helpId);
  // The search takes the first pair with this source id, so a later duplicate in the table has no
  // effect.
  const auto found = std::find_if(m_HelpIdMap.begin(), m_HelpIdMap.end(),
                                  [id](const std::pair<std::int32_t, std::int32_t>& pair) { return pair.first == id; });
  const std::int32_t result = found != m_HelpIdMap.end() ? found->second : id;
  RootTrace(g_QuindleRoot, uvo::trace::LevelDanger, "ADM\tCRootSinkAdm::GetHelpId. help id map (%d - %d)", id, result);
  *helpId = static_cast<tDWORD>(result);
  return true;
}

// The text is changed in place in either direction. Without the helper it stays untouched and the
// answer is false, so callers must look at the result before using the text.
bool CRootSinkAdm::CryptText(cWString& text, bool encrypt) {
  const hOBJECT helper = plugin::GuiStubCryptoHelper();
  if (helper == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tGUI::CryptoHelper not created.");
    return false;
  }
  // The wrapper gives the layer's text back to `text` as it goes.
  cSerString wrapper(text);
  return plugin::AdmProtectText(helper, &wrapper, encrypt ? 0 : plugin::kProtectDecrypt) >= 0;
}

bool CRootSinkAdm::IsSameCryptText(const cWString& stored, const cWString& plain) {
  const hOBJECT helper = plugin::GuiStubCryptoHelper();
  if (helper == nullptr) return false;
  // Decryption overwrites its input, so it works on a copy and the stored text stays encrypted.
  cWString decrypted(stored);
  tERROR answer = quindle::kOk;
  {
    // The inner scope destroys the wrapper before the comparison, so `decrypted` has received its
    // final text by then.
    cSerString wrapper(decrypted);
    answer = plugin::AdmProtectText(helper, &wrapper, plugin::kProtectDecrypt);
  }
  // Text that cannot be decrypted counts as different, whatever the copy holds at that point.
  return answer >= 0 && decrypted == plain;
}

void CRootSinkAdm::GetHelpFile(cWString& out) { tgbgui::ExpandRootMacro(*this, out, "%HelpFile%"); }

void CRootSinkAdm::LocalizeText(cWString* text, tWord, tWord) {
  if (text != nullptr) plugin::ExpandProductTags(*text, cWString());
}
