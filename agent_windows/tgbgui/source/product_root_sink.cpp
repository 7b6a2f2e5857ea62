/*
 * Serves as the sink of the GUI's root item: it creates operators and item sinks by name, binds
 * global data to the root, and answers questions about locked fields, encrypted text, localization
 * and help paths. Its collaborators are installed from outside through static setters into
 * file-level variables, and the methods read them when called. An unset hook is skipped or gives
 * an empty answer. The factory tables have to be installed before operators or sinks are
 * requested, because an empty table simply matches nothing.
 */
#include <tgbgui/product_root_sink.h>

#include <tgbgui/localized_file.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/root_trace.h>
#include <product/common/mem_chunk.h>
#include <product/common/profile_records.h>
#include <product/common/scan_settings.h>
#include <product/common/ser_obj.h>
#include <product/common/settings_catalogue.h>
#include <product/common/task_type_settings.h>
#include <quindle/crypto_helper.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// Atomic, so a hook can be set and read from different threads. Each reader loads the pointer once
// into a local, and the null test and the call therefore use the same value.
std::atomic<CZol6RootSink::tConnectionCreator> g_connectionCreator{nullptr};
std::atomic<CZol6RootSink::tProfileBinding> g_profileBinding{nullptr};
std::atomic<CZol6RootSink::tProductProfileSource> g_productProfileSource{nullptr};

// Installed once while the plug-in loads, before any GUI root exists; read without a lock after.
std::span<const tgbgui::OperatorRow> g_operatorRows;
// The spans do not own their rows, so the tables handed in must outlive every lookup.
std::span<const tgbgui::SinkRow> g_sinkRows;

bool NameMatches(const char* rowName, const std::string& itemName) noexcept {
  // Comparing lengths first keeps memcmp inside both strings and rejects a mere prefix: "Edit"
  // does not match "EditBox". The row name must not be null.
  return itemName.size() == std::strlen(rowName) && std::memcmp(itemName.data(), rowName, itemName.size()) == 0;
}

// The root's state bit under which a policy field answers its locked bit, not its mandatory one.
constexpr tDWORD kRootFlagShowLocks = 0x4;

// Whether the page that holds the item edits a policy, as the nearest sink up the tree that
// publishes "IsPolicyPage" tells; nothing when no sink does. The root's bit stays set once any
// policy's page opened on this thread, so a local or task page beside it must answer for itself.
std::optional<bool> PageEditsPolicy(CItemBase* item) {
  for (CItemBase* at = item; at != nullptr; at = at->GetParent()) {
    if (at->m_pSink == nullptr) continue;
    const auto* const binding = static_cast<const CItemBinding*>(at->m_pSink->GetBinding("IsPolicyPage", 0, 0));
    if (binding == nullptr) continue;
    // A binding of an unexpected shape ends the search with no answer. It does not pass the
    // question on to a parent.
    if (binding->address == nullptr || binding->typeId != quindle::kTypeBool32 || binding->flags != 0) return {};
    std::int32_t value = 0;
    std::memcpy(&value, binding->address, sizeof value);
    return value != 0;
  }
  return {};
}

constexpr char kSkinLocMacro[] = "%SkinLoc%";
// The terminating null is not counted, which leaves 9 characters for "%SkinLoc%".
constexpr tDWORD kSkinLocLength = sizeof(kSkinLocMacro) - 1;

// The product profile's "Gui" settings, or null.
const cGuiSettings* ProductGuiSettings() {
  // Null is carried through each step, so a missing source, product profile, "Gui" child or
  // settings object all end as null. IsBasedOn guards the downcast.
  const CZol6RootSink::tProductProfileSource source = g_productProfileSource.load();
  const cProfileEx* const product = source != nullptr ? source() : nullptr;
  const cProfileEx* const gui = product != nullptr ? product->FindChildProfile("Gui") : nullptr;
  const cSerializable* const settings = gui != nullptr ? gui->Config.Settings.Get() : nullptr;
  return settings != nullptr && settings->IsBasedOn(cGuiSettings::kSerId) ? static_cast<const cGuiSettings*>(settings)
                                                                          : nullptr;
}

// The text in the system code page; empty when it cannot be converted.
std::string NarrowText(const cWString& text) {
  cCharBuff<64> narrow;
  // A failed conversion and an empty text give the same empty string, which GetLocalization takes
  // as the signal to try its other source.
  if (text.ToCharBuff(quindle::kCodePageNarrow, narrow) != quindle::kOk || narrow.used == 0) return {};
  return narrow.Text();
}

// The helper's conversion of the text in place (the bound wrapper writes it back as it goes).
tERROR Crypt(hOBJECT helper, cWString& text, tDWORD flags) {
  cSerString wrapper(text);
  return reinterpret_cast<IQuindleCryptoHelper*>(helper)->Crypt(&wrapper, flags);
}

}  // namespace

void CZol6RootSink::SetConnectionCreator(tConnectionCreator creator) noexcept { g_connectionCreator = creator; }

CZol6RootSink::tConnectionCreator CZol6RootSink::ConnectionCreator() noexcept { return g_connectionCreator.load(); }

void CZol6RootSink::SetFactoryTables(std::span<const tgbgui::OperatorRow> operators,
                                     std::span<const tgbgui::SinkRow> sinks) noexcept {
  // Only the views are stored and the rows are not copied.
  g_operatorRows = operators;
  g_sinkRows = sinks;
}

cNode* CZol6RootSink::CreateOperator(const char* name, cNode** args, void* /*allocator*/) {
  // Gives the trace lines a printable text when the name is null; the lookup below is skipped in
  // that case.
  const char* const shown = name != nullptr ? name : "(null)";
  UVO_TRACE(GetTracer(), uvo::trace::LevelDebug,
            "CZol6RootSink::CreateOperator"
                << " name = " << shown);
  if (name != nullptr) {
    for (const tgbgui::OperatorRow& row : g_operatorRows) {
      // The comparison is case-sensitive and the first row with the name decides. If that row has
      // no creator, the search stops and the operator counts as not found.
      if (std::strcmp(name, row.name) != 0) continue;
      if (row.create != nullptr) return row.create(args);
      break;
    }
  }
  UVO_TRACE(GetTracer(), uvo::trace::LevelDebug,
            "CZol6RootSink::CreateOperator"
                << "  not found going to base class name = " << shown);
  return nullptr;
}

// Attaches a sink to an item from the first table row that fits. The row's type name may equal the
// item's id, alias or type, and a row with an itemType also requires that exact type. Row order
// therefore matters: put a specific row before a general one with the same name.
void CZol6RootSink::CreateSink(CItemBase* item, void* context) {
  if (item == nullptr) return;
  for (const tgbgui::SinkRow& row : g_sinkRows) {
    // An item that already has a sink keeps it.
    if (item->m_pSink != nullptr) return;
    const bool named = NameMatches(row.typeName, item->m_strItemId) || NameMatches(row.typeName, item->m_strItemAlias) ||
                       NameMatches(row.typeName, item->m_strItemType);
    if (!named || (row.itemType != nullptr && !NameMatches(row.itemType, item->m_strItemType))) continue;
    // A matching row ends the search even if it has no creator or its creator returns null, so
    // later rows are not tried and the item stays without a sink.
    if (row.create == nullptr) return;
    if (CItemSink* const sink = row.create(*this, item, context)) item->SetSink(sink, row.owned);
    return;
  }
}

void CZol6RootSink::SetProfileBinding(tProfileBinding binding) noexcept { g_profileBinding = binding; }

void CZol6RootSink::SetProductProfileSource(tProductProfileSource source) noexcept { g_productProfileSource = source; }

// The connection sink made by GetQuorConnectionSink belongs to this object; deleting null is
// harmless when none was created.
CZol6RootSink::~CZol6RootSink() { delete std::exchange(m_pConnection, nullptr); }

void* CZol6RootSink::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "product") != 0 || m_pItem == nullptr) return nullptr;
  CRootItem* const root = m_pItem->GetRoot();
  return root != nullptr ? root->m_ProductData : nullptr;
}

void CZol6RootSink::OnCreate() {
  CRootItem* const root = TypedItem();
  if (root == nullptr) return;
  // The cast picks the cGuiGlobals base of this object, so the address bound is that of the base
  // part, which may differ from this.
  root->BindData(static_cast<cGuiGlobals*>(this), 0, 0);
  if (const tProfileBinding binding = g_profileBinding.load()) binding(1, root, 0);
}

// Walks from the item's own field binding outwards through its parents until one yields policy
// settings, and the bit at that binding's field index is the answer. Without policy settings on
// the way, the field is not locked.
bool CZol6RootSink::IsFieldLocked(CItemBase* item) {
  CRootItem* const root = TypedItem();
  if (item == nullptr || root == nullptr) return false;
  for (CFieldBinding* binding = item->GetFieldBinding(); binding != nullptr; binding = binding->GetParent()) {
    cSerializable* data = binding->GetDataObject(root);
    if (data == nullptr) continue;
    if (data->IsBasedOn(cPolicySettings::kSerId)) {
      const auto& policy = *static_cast<const cPolicySettings*>(data);
      const tDWORD index = binding->GetFieldIndex();
      // The page's own answer comes first, and the root flag is used only when no usable
      // "IsPolicyPage" binding was found. A page answering false therefore reads the mandatory
      // bits even with the flag set.
      const bool showLocks = PageEditsPolicy(item).value_or((root->m_nFlags & kRootFlagShowLocks) != 0);
      const bool set = showLocks ? policy.LockedFields.Test(index) : policy.MandatoriedFields.Test(index);
      // The bit is copied into set before this call because policy refers to the same object. Both
      // ways out of the loop body clear the data object they obtained.
      product::SerObjCell::Clear(data);
      return set;
    }
    product::SerObjCell::Clear(data);
  }
  return false;
}

bool CZol6RootSink::FillScanObjectView(CScanObjectView* view) {
  CRootItem* const root = TypedItem();
  if (view == nullptr || root == nullptr) return false;
  try {
    // A temporary object supplies ObjectType to both expressions. The first yields an icon name,
    // which the root turns into an icon; the second writes the display name straight into the
    // view.
    cScanObject object(view->objectType);
    std::string icon;
    root->EvaluateText("s_ScanObjectIcon(ObjectType)", &object, &icon);
    view->icon = root->GetIcon(icon.c_str());
    root->EvaluateText("s_ScanObjectName(ObjectType)", &object, &view->displayName);
    return true;
  } catch (...) {
    // No exception leaves this method. The view may already hold the new icon when the name
    // expression fails, so use it only after true.
    ManageCurrentGuiException("gui\t");
    return false;
  }
}

bool CZol6RootSink::IsTipTest() { return tgbgui::ExpandRootMacroInt(*this, "%TipTest%") != 0; }

bool CZol6RootSink::IsGuiController() { return tgbgui::ExpandRootMacroInt(*this, "%GuiController%") != 0; }

bool CZol6RootSink::CryptText(cWString& text, bool encrypt) {
  const hOBJECT helper = plugin::GuiStubCryptoHelper();
  if (helper == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tGUI::CryptoHelper not created.");
    return false;
  }
  // The product flag is set in both directions; decryption adds one more flag to it.
  const tDWORD flags = quindle::kCryptProduct | (encrypt ? 0 : quindle::kCryptDecrypt);
  return Crypt(helper, text, flags) >= 0;
}

bool CZol6RootSink::IsSameCryptText(const cWString& stored, const cWString& plain) {
  const hOBJECT helper = plugin::GuiStubCryptoHelper();
  if (helper == nullptr) return false;
  // Works on a copy because Crypt converts in place and the stored text must stay encrypted. A
  // missing helper or a failed decryption counts as different.
  cWString decrypted(stored);
  if (Crypt(helper, decrypted, quindle::kCryptProduct | quindle::kCryptDecrypt) < 0) return false;
  return decrypted.Equals(plain);
}

void CZol6RootSink::GetLocalization(std::string& out, tWord, tWord) {
  const cGuiSettings* const gui = ProductGuiSettings();
  out = gui != nullptr ? NarrowText(gui->Localization) : std::string();
  // The product's GUI settings take precedence; the root macro is expanded only when they give no
  // usable text.
  if (!out.empty()) return;
  cWString localization;
  tgbgui::ExpandRootMacro(*this, localization, "%Localization%");
  out = NarrowText(localization);
}

void CZol6RootSink::GetHelpFile(cWString& out) {
  tgbgui::ExpandRootMacro(*this, out, "%HelpFile%");
  // If the marker is still in the expanded path, the text on both sides of it goes to the
  // localized file search. For "a%SkinLoc%b" the marker is at 1, so the prefix is "a" and the
  // suffix starts at 10 with "b".
  const tDWORD at = out.Find(kSkinLocMacro);
  if (at == quindle::kStringNotFound) return;
  cWString localization;
  tgbgui::ExpandRootMacro(*this, localization, "%Localization%");
  uvo::types::u16string_t found;
  try {
    if (!tgbgui::FindLocalizedFile(ToFrameworkString(out.Substring(0, at)), ToFrameworkString(localization),
                                   ToFrameworkString(out.Substring(at + kSkinLocLength)), found)) {
      // When no file is found, out keeps the expanded path with the marker in it.
      return;
    }
  } catch (const uvo::CheckResultFailedException&) {
    // No product localization name: the help path stays as expanded.
    return;
  }
  out = found.c_str();
}

bool CZol6RootSink::ExpandMacro(cWString& text) { return tgbgui::ExpandMacroThroughProduct(text); }

CItemSink* CZol6RootSink::GetQuorConnectionSink() {
  // Created on first use and then reused. If no creator is set or it returns null, the next call
  // tries again.
  if (m_pConnection == nullptr) {
    if (const tConnectionCreator creator = g_connectionCreator.load()) m_pConnection = creator(0);
  }
  return m_pConnection;
}
