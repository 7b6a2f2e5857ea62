/*
 * Turns a static table of profiles into a tree under one "Product" root and writes that tree out
 * in two forms: whole, through the runtime's XML storage, or as the local settings of its section
 * profiles, gathered in a memory storage and then saved to a file. Both store calls build a tree
 * of their own and give it back through the global root, so they share no tree. The root must be
 * set and the descriptors registered beforehand, because profiles and settings are created by
 * class id. A missing profile or settings object voids the whole tree, whereas a sample row that
 * cannot be added is just left out.
 */
#include "sample_product.h"

#include <plugin/core_settings.h>

#include <ui_common/profile.h>

#include <product/common/app_control_records.h>
#include <product/common/device_control.h>
#include <product/common/exclusions.h>
#include <product/common/general_settings.h>
#include <product/common/hips_settings.h>
#include <product/common/integrity_monitoring.h>
#include <product/common/object_handle.h>
#include <product/common/scan_settings.h>
#include <product/common/service_task_settings.h>
#include <product/common/settings_catalogue.h>
#include <product/common/task_type_settings.h>
#include <product/common/web_control.h>

#include <quindle/file_storage.h>

#include <mostrel/console_objects.h>

#include <component/uvo/rtl/ref.h>

#include <files.h>

#include <filesystem>
#include <iterator>

namespace plugin::sample {
namespace {

// The component groups hold the members the GUI's group switches walk.
constexpr SampleProfile kProfiles[] = {
    {nullptr, u"Gui", u"gui", cGuiSettings::kSerId},
    {nullptr, u"Protection", u"Protection", cTaskSettings::kSerId},
    {u"Protection", u"File_Monitoring", u"oas", cFileMonitoringSettings::kSerId},
    {u"Protection", u"Mail_Monitoring", u"mc", cMailMonitoringSettings::kSerId},
    {u"Protection", u"Firewall", u"firewall", cFirewallSettings::kSerId, true},
    {u"Protection", u"Hips", u"hips", cHipsSettings::kSerId},
    {nullptr, u"Controls", u"Controls", cTaskSettings::kSerId},
    {u"Controls", u"HipsTask", u"hipstask", cHipsTaskSettings::kSerId},
    {u"Controls", u"EntAppControl", u"appctl", cEntAppControlSettings::kSerId, true},
    {u"Controls", u"DeviceControl", u"devctl", cDeviceControlSettings::kSerId, true},
    {u"Controls", u"WebControl", u"webctl", cQlWebCtrlSettings::kSerId, true},
    {nullptr, u"IntegrityMonitorOnAccessTask", u"IntegrityMonitorOnAccessTaskType", cTaskSettings::kSerId},
    {nullptr, u"Scan_Objects", u"ods", cScanObjectsSettings::kSerId, false, false},
    {nullptr, u"Scan_My_Computer", u"ods", cScanObjectsSettings::kSerId, false, false},
    {nullptr, u"Scan_Startup", u"ods", cScanObjectsSettings::kSerId, false, false},
    {nullptr, u"Group_Scan", u"ods", cScanObjectsSettings::kSerId},
    {nullptr, u"Updater", u"updater", cTaskSettings::kSerId, false, false},
    {nullptr, u"Inventory_Scan", u"inventory", cScanObjectsSettings::kSerId, false, false},
    {nullptr, u"ModifyInstallation", u"modifyinst", cModifyInstallationTaskSettings::kSerId, false, false},
    {nullptr, u"Retranslation", u"retran", cTaskSettings::kSerId, false, false},
    {nullptr, u"Rollback", u"rollback", cTaskSettings::kSerId, false, false},
    {nullptr, u"IntegrityMonitorCreateSnapshotTask", u"IntegrityMonitorCreateSnapshotTaskType",
     QuindleIntegrityMonitorScope::kSerId},
    {nullptr, u"IntegrityMonitorVerificationTask", u"IntegrityMonitorVerificationTaskType",
     QuindleIntegrityMonitorScope::kSerId},
};

using uvo::Ref;

// Gives the settings of the named profile, or of the root when the name is null, typed as T. The
// pointer is borrowed from the profile and goes with the tree. Null stands for a missing profile,
// missing settings or settings of another class, so callers skip their rows instead of failing.
template <class T>
T* SettingsOf(CProfileAdm& product, const char16_t* name) {
  CProfile* const profile = name != nullptr ? product.FindProfile(name) : &product;
  if (profile == nullptr) return nullptr;
  cSerializable* const settings = profile->Config.Settings.Get();
  // The class check has to precede the static_cast, which verifies nothing itself: asking for
  // cScanObjectsSettings on a profile that holds cTaskSettings gives null here instead of a
  // wrongly typed pointer.
  if (settings == nullptr || !settings->IsBasedOn(T::kSerId)) return nullptr;
  return static_cast<T*>(settings);
}

// A few rows in each list the pages show.
void AddSampleRows(CProfileAdm& product) {
  // The null name picks the root's own settings, which BuildSampleProduct creates as cBLSettings.
  if (auto* const general = SettingsOf<cBLSettings>(product, nullptr)) {
    for (const char16_t* mask : {u"C:\\Temp\\*.tmp", u"D:\\Builds\\"}) {
      if (cDetectExcludeForUI* const row = general->DetectExclude.Children.Add()) row->Exclude3 = cWString(mask);
    }
  }
  // The tasks named here are the table's rows with cScanObjectsSettings; each gets the same two
  // objects.
  for (const char16_t* task :
       {u"Scan_Objects", u"Scan_My_Computer", u"Scan_Startup", u"Group_Scan", u"Inventory_Scan"}) {
    auto* const scan = SettingsOf<cScanObjectsSettings>(product, task);
    if (scan == nullptr) continue;
    const struct {
      const char16_t* name;
      const char16_t* path;
    } objects[] = {{u"System memory", u"%SystemMemory%"}, {u"Documents", u"C:\\Users\\Public\\Documents"}};
    for (const auto& object : objects) {
      if (cScanObject* const row = scan->ScanObjects.Add()) {
        row->Name = cWString(object.name);
        row->Path = cWString(object.path);
      }
    }
  }
  if (auto* const mail = SettingsOf<cMailMonitoringSettings>(product, u"Mail_Monitoring")) {
    for (const char16_t* mask : {u"*.exe", u"*.scr"}) {
      if (cEnabledStrItem* const row = mail->MaskList.Add()) row->Text = cWString(mask);
    }
  }
  if (auto* const hips = SettingsOf<cHipsSettings>(product, u"Hips")) {
    for (tDWORD id = 1; id <= 3; ++id) {
      if (CHipsRuleItem* const row = hips->Rules.Add()) {
        row->RuleId = id;
        row->AppGroupId = id;
        // The offset keeps the resource ids apart from the rule and group ids: rules 1, 2 and 3
        // refer to resources 11, 12 and 13.
        row->ResourceId = 10 + id;
      }
    }
  }
  if (auto* const firewall = SettingsOf<cFirewallSettings>(product, u"Firewall")) {
    for (tDWORD id = 1; id <= 2; ++id) {
      if (cNetZone* const row = firewall->NetworkList.Add()) row->Id = id;
    }
  }
  if (auto* const control = SettingsOf<cEntAppControlSettings>(product, u"EntAppControl")) {
    for (const char16_t* category : {u"Browsers", u"Office applications"}) {
      if (cEntAppRule* const row = control->rules.Add()) {
        row->CategoryName = cWString(category);
        row->Description = cWString(category);
      }
    }
  }
  if (auto* const devices = SettingsOf<cDeviceControlSettings>(product, u"DeviceControl")) {
    for (tDWORD access = 1; access <= 2; ++access) {
      if (cDcAccessRule* const row = devices->AccessRules.Add()) row->Access1 = access;
    }
  }
  for (const char16_t* task : {u"IntegrityMonitorCreateSnapshotTask", u"IntegrityMonitorVerificationTask"}) {
    auto* const monitor = SettingsOf<QuindleIntegrityMonitorScope>(product, task);
    if (monitor == nullptr) continue;
    for (const char16_t* name : {u"System files", u"Services"}) {
      if (QuindleFileAndRegistryMonitorRule* const row = monitor->FileAndRegistryMonitoring.Rules.Add()) {
        row->Name = cWString(name);
        row->Severity = 1;
      }
    }
  }
  if (auto* const web = SettingsOf<cQlWebCtrlSettings>(product, u"WebControl")) {
    for (const char16_t* name : {u"Social networks", u"Downloads"}) {
      if (cQlWebCtrlRule* const row = web->Rules.Add()) row->Name = cWString(name);
    }
  }
}

// The sections of the profile and of the section profiles below it, as a host's local settings
// hold them.
tERROR StoreLocalSections(CProfileAdm& profile, QNPRSS::SettingsStorage& storage) {
  // A profile that is no section profile ends the descent: neither it nor anything below it is
  // stored, and that counts as success. If the root is none, the storage stays empty.
  if (!profile.IsSectionProfile()) return quindle::kOk;
  for (tDWORD i = 0; i < profile.ChildCount(); ++i) {
    cProfileEx* const child = profile.Child(i);
    // Children are held as the base class cProfileEx, so the class is checked before the downcast
    // below; an empty slot or a child of another class is passed over.
    if (child == nullptr || !child->IsBasedOn(CProfileAdm::kSerId)) continue;
    // Children are saved before their parent, and the first failure stops the walk with the
    // sections saved so far still in the storage.
    const tERROR result = StoreLocalSections(*static_cast<CProfileAdm*>(child), storage);
    if (result < 0) return result;
  }
  Ref<QNPAR::Params> section;
  tERROR result = profile.SerializeLocalSection(section.put());
  // The section goes by the profile's own name without its parent's: "Firewall", not "Protection"
  // and "Firewall".
  if (result >= 0) result = CProfileAdm::SaveSS(&storage, profile.Name.Text(), section.get());
  return result;
}

}  // namespace

// The table is static, so the pointer stays valid for the whole run and the caller frees nothing.
const SampleProfile* SampleProfiles(std::size_t& count) noexcept {
  count = std::size(kProfiles);
  return kProfiles;
}

tERROR RegisterSampleDescriptors(IQuindleRoot& root) noexcept {
  tERROR result = product::RegisterSettingsCatalogue(root);
  for (const product::CatalogueNode* list : {g_CoreSettings, product::ui::g_ProfileClasses, g_ProfileStoreClasses}) {
    // Once a list fails, the remaining ones are skipped and that first error is what the caller
    // gets.
    if (result >= 0) result = product::RegisterDescriptors(root, list);
  }
  return result;
}

CProfileAdm* BuildSampleProduct() {
  cSerializable* made = nullptr;
  if (g_QuindleRoot->CreateSerializable(CProfileAdm::kSerId, &made) < 0 || made == nullptr) return nullptr;
  auto* const product = static_cast<CProfileAdm*>(made);
  product->Name = cWString(u"Product");
  product->Type = cWString(u"Product");
  product->Flags = 8;
  // Gathers the outcome of every creation step, so that success is judged once, after the loop.
  bool madeAll = product->Config.Settings.Create(cBLSettings::kSerId) >= 0;
  for (const SampleProfile& entry : kProfiles) {
    // The parent is looked up in the tree as built so far, so its row must stand before those of
    // its children: "Protection" precedes "Firewall". With the order reversed the lookup would
    // find nothing and the build would end in null.
    CProfile* const parent = entry.parent != nullptr ? product->FindProfile(entry.parent) : product;
    CProfile* const child = parent != nullptr ? parent->AddChild() : nullptr;
    if (child == nullptr) {
      madeAll = false;
      continue;
    }
    child->Name = cWString(entry.name);
    child->Type = cWString(entry.type);
    // The task manager's loader keeps the typed children a product runs (bit 0); bit 3 takes
    // the profile into policies.
    child->Flags = (entry.inPolicy ? 8 : 0) | 1;
    if (entry.ownSection) child->Options = 1;
    // The flag is tested first, so after one failure no more settings are created; the loop still
    // adds profiles, but the tree is discarded below.
    madeAll = madeAll && child->Config.Settings.Create(entry.settingsId) >= 0;
  }
  if (!madeAll) {
    g_QuindleRoot->DestroySerializable(product);
    return nullptr;
  }
  // Rows come last because they need the settings objects of the finished tree; their failures do
  // not reach the caller.
  AddSampleRows(*product);
  return product;
}

tERROR StoreProfileTree(const CProfileAdm& tree, const char* key, const std::string& path) {
  std::error_code ignored;
  // Starts from no old file, so nothing of an earlier tree can mix with the new one. The
  // error_code overload does not throw for file system errors, and the result is ignored since a
  // missing file is the normal case.
  std::filesystem::remove(path, ignored);
  cOwnedObject storage;
  tERROR result = g_QuindleRoot->CreateObject(storage.Put(), quindle::kIidRegistry, quindle::kPidXmlStorage, 0);
  if (result >= 0) {
    const std::u16string name = std::filesystem::path(path).u16string();
    result = cWString(name.c_str()).CopyTo(storage.Get(), quindle::kPropStorageFileName);
  }
  // The file name and the writable mode are properties of the storage object and are set before
  // CreateObjectDone completes it; the tree is stored only after that.
  if (result >= 0) result = storage.Get()->system->SetPropertyDword(quindle::kPropRegistryReadOnly, 0);
  if (result >= 0) result = storage.Get()->system->CreateObjectDone();
  if (result >= 0) result = g_QuindleRoot->StoreSerializable(&tree, quindle::kAnyClass, storage.Get(), key);
  return result;
}

tERROR StoreSampleProduct(const std::string& path) {
  CProfileAdm* const product = BuildSampleProduct();
  if (product == nullptr) return quindle::kErrUnexpected;
  const tERROR result = StoreProfileTree(*product, "Product", path);
  // Reached whether storing worked or not, so the tree is given back in both cases and the code is
  // returned afterwards.
  g_QuindleRoot->DestroySerializable(product);
  return result;
}

tERROR StoreSampleLocalSettings(const std::string& path) {
  CProfileAdm* const product = BuildSampleProduct();
  if (product == nullptr) return quindle::kErrUnexpected;
  Ref<mostrel::MemorySettingsStorage> storage;
  mostrel::CreateMemorySettingsStorage(storage.put());
  tERROR result = StoreLocalSections(*product, *storage);
  // The sections are already in the memory storage, so the tree can go before the result is looked
  // at, which covers the failure return too.
  g_QuindleRoot->DestroySerializable(product);
  // A failed walk returns before the file is touched, so no partial set of sections is saved.
  if (result < 0) return result;
  // Callers work with tERROR codes, so an exception from saving is turned into one here and its
  // text is dropped.
  try {
    console::SaveStorageFile(*storage, path);
  } catch (const std::exception&) {
    return quindle::kErrUnexpected;
  }
  return quindle::kOk;
}

}  // namespace plugin::sample
