// The console-side store of one profile tree: the "Product" profile with its component profiles (a
// policy) or one task profile (a task), bound to the console's settings storages. The kind of the
// store decides which storage is read and written; the sections a tree is laid out in are the
// section operations below (profile_sections.cpp).
#pragma once

#include <ui_common/profile.h>
#include <ui_common/rbac_helper.h>

#include <QNPlugin/console.h>

#include <mostrel/qnpar.h>
#include <mostrel/qnprss.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <cstdint>
#include <memory>
#include <vector>

class CItemBase;

// The console's kind of configuration a store serves.
enum StorageKind : tDWORD {
  kStorageGroupPolicy = 0,
  kStorageLocalSettings = 1,
  kStorageTaskSettings = 2,
  kStoragePolicyDefaults = 13,
};

#define CProfileAdm_FIELDS(F)
class CProfileAdm : public CProfile {
 public:
  using CatalogueBase = CProfile;
  using CataloguePart = ::product::catalogue::NoPart;
  static constexpr tDWORD kSerId = 0x132100;

  // Product and versions of every section the store reads and writes.
  static constexpr const char16_t* kProduct = u"DRUMO";
  static constexpr const char16_t* kVersion = u"5.2.0.0";

  CProfileAdm() noexcept = default;
  // A copy of the source store (Initialize); what was taken is released when that throws.
  CProfileAdm(const CProfileAdm& source);
  CProfileAdm& operator=(const CProfileAdm& source) {
    Initialize(source);
    return *this;
  }
  ~CProfileAdm();

  // The catalogue's field copy: Initialize, a throw answered as the framework's code.
  tERROR CopyFields(const CProfileAdm& source) noexcept;
  cSerializable* Destroy(tDWORD /*flags*/ = 0) noexcept {
    void* const place = this;
    this->CProfileAdm::~CProfileAdm();
    return std::launder(static_cast<cSerializable*>(place));
  }

  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || CProfile::IsBasedOn(serId); }
  // From a store: Initialize (check-only answers 0 and copies nothing); from anything else strict
  // gives 0x800000C0, otherwise the profile's assignment.
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override;
  tDWORD GetSize() const override { return sizeof(CProfileAdm); }
  static const cSerDescriptor& Descriptor() noexcept;

  tDWORD ChildType() const override { return kSerId; }
  CProfile* FindProfile(const char16_t* name) override { return FindChildProfile(name, true, true); }
  // The task manager the plug-in's loader made.
  IQuindleTaskManager* GetOwner() override { return GetTaskManager(); }
  IQuindleTaskManager* GetTaskManager();

  // Reads the settings of the store's kind; true when the result is not negative.
  virtual bool GetSettings(bool withPolicy);
  // Writes them; the result code.
  virtual tERROR SetSettings(bool withPolicy);

  // Binds the store to the console's interfaces for a kind. Throws when the role-based access
  // helper cannot be made (no "RBAC_CTRL").
  bool Load(tDWORD kind, QNPlugin::IQNInterfaceSet* enumerator);
  // The default settings of the store: a store copied from the product's tree takes each profile's
  // settings from the profile it copies (its children's too with `withChildren`). True when every
  // settings object is there.
  bool MakeDefaultPolicy(bool withChildren);
  // This store made a copy of the source: kind, storages, enumerator and profile data.
  void Initialize(const CProfileAdm& source);
  // Gives every child this store's kind, storages and enumerator, each node its own helper (none
  // without an enumerator).
  void PropagateToChildren();

  // One section read into *out (a new reference): 0, 0x8000004C for a missing section, 0x80000040.
  static tERROR ReadSS(QNPRSS::SettingsStorage* storage, const char16_t* product, const char16_t* version,
                       const char16_t* section, QNPAR::Params** out);
  // One section written with its keys made: 0, 0x80000045 when the storage refuses, 0x80000040.
  // Key errors other than "exists" are thrown to the caller.
  static tERROR SaveSS(QNPRSS::SettingsStorage* storage, const char16_t* section, QNPAR::Params* params);

  // The enumerator's answer for a name; 0 without an out pointer or an enumerator.
  std::int32_t QueryInterface(const char16_t* name, void** out);
  // The same question put to the store the item's fields binder holds; 0 without one.
  static std::int32_t FromItem(CItemBase* item, const char16_t* name, void** out);

  // "ods" -> "Group_Scan" and the like, compared exactly; null for any other type.
  static const char16_t* GetTaskTypeName(const char16_t* type) noexcept;
  CProfile* FindProfileByTaskType(const char16_t* type);
  void GetTaskDisplayName(cWString& out) const;
  CProfileAdm* FindChildProfile(const char16_t* name, bool includeSelf, bool recursive);
  void EraseChildByName(const char16_t* name);
  CProfileAdm* FindProfileAdm(const char16_t* name);
  tDWORD GetEnabled() const noexcept { return Config.Enabled; }
  void SetEnabled(tDWORD value) noexcept { Config.Enabled = value; }
  tERROR SaveNotificationSection(QNPAR::Params* params);
  tERROR SaveGroupPolicy(QNPRSS::SettingsStorage* storage);

  // The section operations.
  tERROR LoadGroupPolicySett(QNPRSS::SettingsStorage* storage, const char16_t* product, const char16_t* version,
                             bool mergeMode, QNPAR::Params* tasksPolicy);
  tERROR SaveGroupPolicySett(QNPRSS::SettingsStorage* storage, QNPAR::Params* tasksPolicy);
  tERROR LoadLocalPolicySett(bool withPolicy);
  tERROR SaveLocalPolicySett(bool withPolicy);
  // The container a section profile's local settings are stored as (a new reference): its plain
  // values without the child profiles.
  tERROR SerializeLocalSection(QNPAR::Params** out);
  tERROR LoadTaskSett(bool withPolicy);
  tERROR SaveTaskSett();
  tERROR LoadScNetworkList(QNPRSS::SettingsStorage* storage, bool policyMode, bool onlyMandatory);
  tERROR SaveScNetworkList(QNPRSS::SettingsStorage* storage, bool policyMode);
  tERROR SaveAclSection(QNPRSS::SettingsStorage* storage);
  tERROR SaveScCustomCategoriesReferences(QNPRSS::SettingsStorage* storage);
  bool MigrateAvServiceEntries();

  // Brings a policy stored by "5.1.0.0" in the template policy storage into this tree through the
  // rule engine (policy_upgrade.h), then extends its notification section: 0, 0x80000042 without
  // a stored 5.1 policy (nothing changed), 0x8000006B without a template storage, or the failing
  // step's code.
  tERROR UpgradePolicy();
  // 0 when the template policy storage holds a 5.1 "QNPRSS_TASKS_POLICY"; 0x8000004C when it is
  // missing, 0x80000040 for other errors.
  tERROR HasStoredPolicy51();
  // Whether the role-based access makes a field of the "IntegrityMonitor" settings read-only.
  // False without a helper; throws without an interfaces enumerator or product tree.
  bool HasIntegrityMonitorReadOnlyField(const char16_t* fieldPath);
  void MarkListItemsMandatory();
  void RestrictLocalProductProfiles();

  // What the store is bound to.
  tDWORD Kind() const noexcept { return kind_; }
  QNPRSS::SettingsStorage* GroupPolicyStorage() const noexcept { return groupPolicy_.get(); }
  QNPRSS::SettingsStorage* PolicyDefaultsStorage() const noexcept { return policyDefaults_.get(); }
  QNPRSS::SettingsStorage* LocalSettingsStorage() const noexcept { return localSettings_.get(); }
  QNPAR::Params* TaskParams() const noexcept { return taskParams_.get(); }
  QNPRSS::SettingsStorage* TemplatePolicyStorage() const noexcept { return templatePolicy_.get(); }
  plugin::ui::RbacHelper* Rbac() const noexcept { return rbac_.get(); }

  // The profile's roles in a policy.
  bool HasPolicyBit() const noexcept;
  bool HasOwnSection() const noexcept;
  bool IsSectionProfile() const;
  bool NameIs(const char16_t* name) const;

 private:
  // Kind, storages and enumerator of the source, each storage with a reference of its own.
  void TakeBinding(const CProfileAdm& source);
  void DropStorages() noexcept;
  void PrepareTaskLoad();
  void DropUnreadProfiles();
  void LoadHipsTaskMasks();
  tERROR SerializeForPolicy(QNPAR::Params** out);

  tDWORD kind_ = 0;
  uvo::iface_ptr_t<QNPRSS::SettingsStorage> groupPolicy_;
  uvo::iface_ptr_t<QNPRSS::SettingsStorage> policyDefaults_;
  uvo::iface_ptr_t<QNPRSS::SettingsStorage> localSettings_;
  uvo::iface_ptr_t<QNPAR::Params> taskParams_;
  uvo::iface_ptr_t<QNPRSS::SettingsStorage> templatePolicy_;
  QNPlugin::IQNInterfaceSet* enumerator_ = nullptr;
  uvo::iface_ptr_t<plugin::ui::RbacHelper> rbac_;
};

// A store that its users (the pages of one configurator) share: loaded once, written only after it
// was read. A store read, or written since, is loaded: its tree is never read anew, as the pages
// show it and hold edits not yet written. Each page that shows the tree holds it (`Hold`); while
// one does, a read anew (a store not read yet, a tree of another profile) is refused, never run
// over what a page shows.
class CProfileAdmHolder : public CProfileAdm {
 public:
  enum State : tDWORD { kNew = 0, kInitialised = 1, kLoaded = 2, kRead = 3, kWritten = 4 };
  // What a page keeps while it shows the tree.
  using Lease = std::shared_ptr<const void>;

  CProfileAdmHolder() = default;
  CProfileAdmHolder(const CProfileAdmHolder&) = delete;
  CProfileAdmHolder& operator=(const CProfileAdmHolder&) = delete;

  // Bound and read once. A read that fails leaves the store new: the tree holds no profile's
  // settings, and its user builds it again (as a new store) before the next load reads it anew.
  bool LoadOnce(tDWORD kind, QNPlugin::IQNInterfaceSet* enumerator);
  // The tree of `source` for the kind, loaded once: a store read from the same profile for the
  // same kind answers true at once; otherwise, unless a page holds the store, it is made a copy of
  // `source` and loaded.
  bool LoadOnceFrom(const CProfileAdm& source, tDWORD kind, QNPlugin::IQNInterfaceSet* enumerator);
  // Whether the tree was read (and maybe written since) from `source` for the kind.
  bool IsReadFrom(const CProfileAdm& source, tDWORD kind) const noexcept {
    return state_ >= kRead && source_ == &source && Kind() == kind;
  }
  tERROR SaveIfLoaded();
  State GetState() const noexcept { return state_; }
  // A user that built the tree itself marks it so.
  void SetInitialised() noexcept { state_ = kInitialised; }

  Lease Hold() const noexcept { return lease_; }
  bool IsHeld() const noexcept { return lease_.use_count() > 1; }

 private:
  // False, with the reason traced, when a page holds the tree.
  bool MayReadAnew() const;

  State state_ = kNew;
  // The profile the tree was copied from by `LoadOnceFrom`.
  const CProfileAdm* source_ = nullptr;
  // Copies out are the pages' leases; a store made anew starts with none out.
  std::shared_ptr<const int> lease_ = std::make_shared<const int>(0);
};

struct cMailMonitoringSettings;

// The settings of the named profile under the store (or the store itself) when that profile is a
// store and its settings are based on `serId` (loaded on first use); null otherwise.
cSerializable* GetStoreSettings(CProfile* store, const char16_t* name, tDWORD serId);

// The settings of the "Mail_Monitoring" profile under the store when that profile is a store and
// its settings are the mail monitor's (loaded on first use); null otherwise.
cMailMonitoringSettings* GetMailMonitoringSettings(CProfile* store);

namespace plugin {

// The application-control parts of a group policy's save, which the application-control editors
// supply: the custom categories cleared in the copy of the "EntAppControl" settings that is stored,
// and the two sections written beside "Product". Without one, "EntAppControl" is stored as any
// profile and the two sections are not written.
class IAppControlSections {
 public:
  virtual ~IAppControlSections() = default;
  virtual void ClearCustomCategories(cSerializable* settings) = 0;
  virtual tERROR SaveAclSection(CProfileAdm& product, QNPRSS::SettingsStorage* storage) = 0;
  virtual tERROR SaveScCustomCategoriesReferences(CProfileAdm& product, QNPRSS::SettingsStorage* storage) = 0;
};

// Not owned; null removes it.
void SetAppControlSections(IAppControlSections* sections) noexcept;
IAppControlSections* GetAppControlSections() noexcept;

// The descriptors of the store's classes, for the module's list.
extern const product::CatalogueNode* const g_ProfileStoreClasses;

}  // namespace plugin
