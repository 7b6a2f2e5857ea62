// The profile store's binding to the console, its copies, the reading and writing of one section
// and the shared holder. The layouts of the sections are in profile_sections.cpp.

#include <product/common/quindle_result.h>
#include <plugin/profile_adm.h>

#include <gui_runtime/root_trace.h>
#include <gui_runtime/task_manager_object.h>
#include <plugin/admin_ui.h>
#include <plugin/default_policy.h>
#include <plugin/network_lists_helper.h>
#include <plugin/params_dump.h>

#include "profile_adm_internal.h"

#include <product/common/converter.h>
#include <product/common/scan_settings.h>
#include <product/common/service_task_settings.h>

#include <ornwick/items.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace plugin::profile_adm;

// The children a debug copy of a group policy leaves out.
constexpr const char16_t* kDebugCopySkipped[] = {u"Updater", u"Rollback", u"Scan_Objects", u"Scan_My_Computer",
                                                 u"Scan_Startup"};
constexpr char16_t kDebugCopyPath[] = u"c:\\.log\\.prof\\dfpolicy.dat";

// Maps a task type to the name of the profile that holds its settings; GetTaskTypeName searches
// the rows in order.
struct TaskTypeRow {
  std::u16string_view type;
  const char16_t* name;
};
constexpr TaskTypeRow kTaskTypes[] = {
    {u"ods", u"Group_Scan"},       {u"updater", u"Updater"},          {u"rollback", u"Rollback"},
    {u"retran", u"Retranslation"}, {u"inventory", u"Inventory_Scan"}, {u"modifyinst", u"ModifyInstallation"},
};

// Takes what the enumerator has under a name into the reference; the enumerator's answer.
template <class T>
std::int32_t Ask(CProfileAdm& store, const char16_t* name, Ref<T>& into) {
  // Starts as null, so a query that finds nothing leaves the reference null. The cast from void*
  // below is unchecked: T must be the interface type the enumerator hands out under `name`.
  void* object = nullptr;
  const std::int32_t answer = store.QueryInterface(name, &object);
  into.attach(static_cast<T*>(object));
  return answer;
}

// A new reference to the same object.
template <class T>
Ref<T> Share(const Ref<T>& source) {
  return Ref<T>(source.get());
}

}  // namespace

namespace plugin::profile_adm {

// Takes over a caught library error, reports it and returns it. A null error is replaced by a
// newly created "unexpected" one, which is why callers such as ReadSS use the result without a
// null check.
Ref<QNERR::Error> TakeLibraryError(QNERR::Error* error, const char* file, int line, const char16_t* component) {
  Ref<QNERR::Error> held;
  held.attach(error);
  if (held == nullptr) QNERR_CreateError(held.put(), "QNSTD", QNSTD::STDE_UNEXPECTED, file, line, nullptr);
  QNERR::SayFailure(5, held.get(), component, file, line);
  return held;
}

}  // namespace plugin::profile_adm

// ------------------------------------------------------------------------------------ life cycle

CProfileAdm::CProfileAdm(const CProfileAdm& source) : CProfile() {
  // The base is default-constructed rather than copied, because Initialize copies the tree itself
  // and then gives the binding to the new children.
  Initialize(source);
}

CProfileAdm::~CProfileAdm() {
  rbac_.reset();
  templatePolicy_.reset();
  taskParams_.reset();
  localSettings_.reset();
  policyDefaults_.reset();
  groupPolicy_.reset();
}

// Being noexcept, it has to turn every exception of the copy into a result code. The copy is made
// in place, so after a failure this store may be only partly filled.
tERROR CProfileAdm::CopyFields(const CProfileAdm& source) noexcept {
  try {
    Initialize(source);
    return kOk;
  } catch (...) {
    const Ref<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
    return QlErrorKeptFromUvoResult(uvo::ManageCurrentException(tracer.get(), "ADM\t"));
  }
}

// A source of this class is copied together with its storage binding. Another source is refused
// when `strict` is set and otherwise left to CProfile. With `checkOnly` a matching source is
// answered with kOk before anything is changed.
tERROR CProfileAdm::Assign(const cSerializable* source, bool strict, bool checkOnly) {
  if (source != nullptr && source->IsBasedOn(kSerId)) {
    if (checkOnly) return kOk;
    return CopyFields(*static_cast<const CProfileAdm*>(source));
  }
  if (strict) return quindle::kErrTypeMismatch;
  return CProfile::Assign(source, false, checkOnly);
}

IQuindleTaskManager* CProfileAdm::GetTaskManager() {
  return reinterpret_cast<IQuindleTaskManager*>(g_TaskManager);
}

void CProfileAdm::DropStorages() noexcept {
  templatePolicy_.reset();
  taskParams_.reset();
  localSettings_.reset();
  policyDefaults_.reset();
  groupPolicy_.reset();
}

// The storages are shared by reference count, while the enumerator is a plain pointer that has to
// outlive the stores using it. The RBAC helper is not taken over: PropagateToChildren makes one
// for each store that lacks it.
void CProfileAdm::TakeBinding(const CProfileAdm& source) {
  kind_ = source.kind_;
  groupPolicy_ = Share(source.groupPolicy_);
  policyDefaults_ = Share(source.policyDefaults_);
  localSettings_ = Share(source.localSettings_);
  taskParams_ = Share(source.taskParams_);
  templatePolicy_ = Share(source.templatePolicy_);
  enumerator_ = source.enumerator_;
}

// Binds the store to the console's storages without reading any settings; GetSettings does that
// afterwards, choosing the storage by the kind kept here. It fails when the one storage that
// `kind` depends on is not available, and the children then keep their earlier binding.
bool CProfileAdm::Load(tDWORD kind, QNPlugin::IQNInterfaceSet* enumerator) {
  kind_ = kind;
  // Has to be set before the first Ask, because QueryInterface goes through this pointer.
  enumerator_ = enumerator;
  // The old storages go first, so that an interface this enumerator does not offer cannot leave
  // one from an earlier binding in place.
  DropStorages();
  // The template storage is optional: its absence does not fail the binding and is noticed only
  // when the upgrade needs it.
  Ask(*this, u"TEMPL_POLICY_SETTINGS", templatePolicy_);
  // For policy defaults the same interface name is asked for below and goes into policyDefaults_,
  // so groupPolicy_ stays null for that kind.
  if (kind != kStoragePolicyDefaults) Ask(*this, u"POLICY_SETTINGS", groupPolicy_);
  bool bound = false;
  switch (kind) {
    case kStorageGroupPolicy:
      bound = groupPolicy_ != nullptr;
      break;
    case kStorageLocalSettings:
      bound = Ask(*this, u"LOCAL_SETTINGS", localSettings_) != 0;
      break;
    case kStorageTaskSettings:
      bound = Ask(*this, u"TASK_PARAMS", taskParams_) != 0;
      break;
    case kStoragePolicyDefaults:
      bound = Ask(*this, u"POLICY_SETTINGS", policyDefaults_) != 0;
      break;
    default:
      break;
  }
  if (!bound) return false;
  PropagateToChildren();
  return true;
}

// Loads the settings of this store and, when asked, of all the stores below it. The answer is true
// only if every one of them succeeded.
bool CProfileAdm::MakeDefaultPolicy(bool withChildren) {
  bool complete = LoadSettingsIfNeeded();
  for (tDWORD i = 0; withChildren && i < ChildCount(); ++i) {
    cProfileEx* const child = Child(i);
    if (child == nullptr || !child->IsBasedOn(kSerId)) continue;
    // The recursive call stands to the left of &&, so a child is still processed after an earlier
    // one has failed.
    complete = static_cast<CProfileAdm*>(child)->MakeDefaultPolicy(true) && complete;
  }
  return complete;
}

void CProfileAdm::Initialize(const CProfileAdm& source) {
  // Copying a store onto itself would clear the very children it is about to copy.
  if (&source == this) return;
  TakeBinding(source);
  Children.Profiles.Clear();
  CopyFrom(&source, true);
  // The copied children are new objects, so they get their binding only now; doing this before
  // CopyFrom would reach none of them.
  PropagateToChildren();
}

// Hands the binding down the whole tree, parent before child, since each child passes on what it
// has just received. Children of another class are skipped together with whatever is below them.
void CProfileAdm::PropagateToChildren() {
  // A store copied from a tree no console bound (the loader's product tree) has nothing to ask
  // "RBAC_CTRL" of yet: its helper comes with the binding of Load.
  if (rbac_ == nullptr && enumerator_ != nullptr) {
    Ref<uvo::IServiceLocator> locator;
    locator.attach(GetPluginServiceLocator());
    rbac_.attach(plugin::ui::CreateRbacHelper(locator.get(), enumerator_));
  }
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    cProfileEx* const child = Child(i);
    if (child == nullptr || !child->IsBasedOn(kSerId)) continue;
    auto* const store = static_cast<CProfileAdm*>(child);
    store->TakeBinding(*this);
    store->PropagateToChildren();
  }
}

// Returns 0 when nothing can be asked, and otherwise the enumerator's own answer. The output is
// cleared first, so it is null after an early failure as well.
std::int32_t CProfileAdm::QueryInterface(const char16_t* name, void** out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  if (enumerator_ == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\tCProfileAdm::QueryInterface. Interfaces enumerator wasn't set up.");
    return 0;
  }
  return enumerator_->GetInterface(name, out);
}

// Reaches the store behind a console item through the item's fields binder and asks it for the
// interface. Each missing link, be it the item, its binder or the bound store, is traced and
// answered with 0, with `out` already cleared.
std::int32_t CProfileAdm::FromItem(CItemBase* item, const char16_t* name, void** out) {
  if (out != nullptr) *out = nullptr;
  CFieldsBinder* const binder = item != nullptr ? item->GetFieldsBinder() : nullptr;
  if (binder == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tQueryInterface. Failed to get fields binder from the item.");
    return 0;
  }
  // The cast relies on the binder being asked with this class's own kSerId.
  auto* const store = static_cast<CProfileAdm*>(binder->GetBoundObject(kSerId));
  if (store == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\tQueryInterface. Failed to get CProfileAdm from the fields binder.");
    return 0;
  }
  return store->QueryInterface(name, out);
}

// ------------------------------------------------------------------------------------ settings

bool CProfileAdm::GetSettings(bool withPolicy) {
  tERROR result = quindle::kErrInvalidArgument;
  switch (kind_) {
    case kStorageGroupPolicy:
      result = LoadGroupPolicySett(groupPolicy_.get(), kProduct, kVersion, false, nullptr);
      // A policy of the older service layout is written back in the new one at once.
      if (result >= 0 && MigrateAvServiceEntries()) SetSettings(withPolicy);
      break;
    case kStorageLocalSettings:
      result = LoadLocalPolicySett(withPolicy);
      break;
    case kStorageTaskSettings:
      result = LoadTaskSett(withPolicy);
      break;
    case kStoragePolicyDefaults:
      result = LoadGroupPolicySett(policyDefaults_.get(), kProduct, kVersion, false, nullptr);
      break;
    default:
      break;
  }
  RootTrace(g_QuindleRoot, LevelOf(result), "ADM\tCProfileAdm::GetSettings. %S (%terr)", Name.Text(), result);
  return result >= 0;
}

// Writes to the storage chosen by `kind_`. Only the two policy kinds mark their list items as
// mandatory before saving; local and task settings are saved as they are.
tERROR CProfileAdm::SetSettings(bool withPolicy) {
  tERROR result = quindle::kErrInvalidArgument;
  switch (kind_) {
    case kStorageGroupPolicy: {
      MarkListItemsMandatory();
      result = SaveGroupPolicySett(groupPolicy_.get(), nullptr);
      // The debug copy is best effort: without its folder (the usual case) nothing is written.
      try {
        // The children are erased from a full copy, so the store itself keeps them. The policy has
        // been saved by now and `result` is not touched again, so a failure in this block cannot
        // change what the caller gets.
        CProfileAdm copy(*this);
        for (const char16_t* name : kDebugCopySkipped) copy.Children.EraseByName(name);
        (void)plugin::StoreSerializableToFile(cWString(kDebugCopyPath), &copy);
      } catch (...) {
        RootTrace(g_QuindleRoot, uvo::trace::LevelError,
                  "ADM\tCProfileAdm::SetSettings. Debug copy not written (%terr)",
                  QlErrorKeptFromUvoResult(uvo::ExceptionToResultCode()));
      }
      break;
    }
    case kStorageLocalSettings:
      result = SaveLocalPolicySett(withPolicy);
      break;
    case kStorageTaskSettings:
      result = SaveTaskSett();
      break;
    case kStoragePolicyDefaults:
      MarkListItemsMandatory();
      result = SaveGroupPolicySett(policyDefaults_.get(), nullptr);
      break;
    default:
      break;
  }
  RootTrace(g_QuindleRoot, LevelOf(result), "ADM\tCProfileAdm::SetSettings. %S (%terr)", Name.Text(), result);
  return result;
}

// ------------------------------------------------------------------------------------ sections

tERROR CProfileAdm::ReadSS(QNPRSS::SettingsStorage* storage, const char16_t* product, const char16_t* version,
                           const char16_t* section, QNPAR::Params** out) {
  *out = nullptr;
  // Checked after the output has been cleared, so a caller without a storage still gets a null
  // section along with the error.
  if (storage == nullptr) return quindle::kErrNoRoot;
  try {
    storage->ReadSection(product, version, section, out);
  } catch (QNERR::Error* error) {
    const Ref<QNERR::Error> held = TakeLibraryError(error, __FILE__, __LINE__);
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tCProfileAdm::ReadPolicySection. Section: %S, error %S",
              section, held->GetMsg());
    // A missing key or section has a code of its own, which lets callers tell a section that was
    // never stored from a storage that cannot be read.
    const std::int32_t id = held->GetId();
    return id == QNPRSS::PRSSE_KEY_NOT_FOUND || id == QNPRSS::PRSSE_NO_SECTION ? quindle::kErrEntryNotFound
                                                                               : quindle::kErrNotAvailable;
  }
  PluginTrace(uvo::trace::LevelDebug, [&](uvo::trace::TraceStream& stream) {
    stream << "CProfileAdm::ReadSS"
           << " product = " << TextOrNull(product) << " version =  " << TextOrNull(version)
           << " section = " << TextOrNull(section) << " params = ";
    plugin::ParamsDumpToText(stream, *out);
  });
  return kOk;
}

namespace {

// One key of a section made; a key that exists already is no failure.
void CreateKey(QNPRSS::SettingsStorage* storage, const char16_t* version, const char16_t* section) {
  try {
    storage->CreateSection(CProfileAdm::kProduct, version, section);
  } catch (QNERR::Error* error) {
    if (error != nullptr && error->GetId() == QNPRSS::PRSSE_KEY_EXISTS) {
      const Ref<QNERR::Error> dropped = uvo::adopt_iface(error);
      return;
    }
    // Passes the original error pointer on without releasing it, so the next handler becomes its
    // owner.
    throw;
  }
}

void CreateKeys(QNPRSS::SettingsStorage* storage, const char16_t* section) {
  // The keys are made from the outside in: the product, then the version, then the section. Keys
  // that are already there are accepted by CreateKey, so the whole sequence can be repeated.
  CreateKey(storage, u"", u"");
  CreateKey(storage, CProfileAdm::kVersion, u"");
  CreateKey(storage, CProfileAdm::kVersion, section);
}

bool IsMissingKey(const QNERR::Error* error) {
  return error != nullptr &&
         (error->GetId() == QNPRSS::PRSSE_KEY_NOT_FOUND || error->GetId() == QNPRSS::PRSSE_NO_SECTION);
}

// Whether the section is there to be written over; any answer but a missing key counts as there.
bool SectionExists(QNPRSS::SettingsStorage* storage, const char16_t* section) {
  // The contents are read only to see whether the storage answers, and are dropped on return.
  Ref<QNPAR::Params> read;
  try {
    storage->ReadSection(CProfileAdm::kProduct, CProfileAdm::kVersion, section, read.put());
  } catch (QNERR::Error* error) {
    const Ref<QNERR::Error> dropped = uvo::adopt_iface(error);
    // A read refused for another reason, or a null error, counts as existing, so SaveSS makes the
    // keys first and tries the write only once.
    return !IsMissingKey(dropped.get());
  }
  return true;
}

// Becomes the owner of the error, so the caller must not release it as well. A read-only storage
// keeps its own result code; other refusals become kErrNotAvailable.
tERROR WriteRefused(QNERR::Error* error) {
  const Ref<QNERR::Error> held = TakeLibraryError(error, __FILE__, __LINE__);
  RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tCProfileAdm::SavePolicySection. %S", held->GetMsg());
  return held->GetId() == QNPRSS::PRSSE_READ_ONLY ? quindle::kErrReadOnly : quindle::kErrNotAvailable;
}

}  // namespace

// Writes one section, creating its keys where needed. An existing section gets one attempt; a new
// one gets a second attempt, but only if the first failed because of missing keys.
tERROR CProfileAdm::SaveSS(QNPRSS::SettingsStorage* storage, const char16_t* section, QNPAR::Params* params) {
  // Traced before the storage is checked, so an attempt to save without a storage shows up in the
  // trace too.
  QNParams::Trace(u"SaveSS", section, params);
  PluginTrace(uvo::trace::LevelDebug, [&](uvo::trace::TraceStream& stream) {
    stream << "CProfileAdm::SaveSS"
           << " section name = " << TextOrNull(section) << " params = ";
    plugin::ParamsDumpToText(stream, params);
  });
  if (storage == nullptr) return quindle::kErrNoRoot;
  // A new section is written before its keys are made, so that a storage refusing the write keeps
  // no empty section of it; its keys are made once the storage answers that they are missing.
  const bool exists = SectionExists(storage, section);
  if (exists) CreateKeys(storage, section);
  try {
    storage->WriteSection(kProduct, kVersion, section, params);
    return kOk;
  } catch (QNERR::Error* error) {
    // After the keys have been made, a missing key is a real failure, so an existing section is
    // not retried. WriteRefused takes over the error here; on the retry path the line below
    // releases it.
    if (exists || !IsMissingKey(error)) return WriteRefused(error);
    const Ref<QNERR::Error> dropped = uvo::adopt_iface(error);
  }
  CreateKeys(storage, section);
  try {
    storage->WriteSection(kProduct, kVersion, section, params);
  } catch (QNERR::Error* error) {
    return WriteRefused(error);
  }
  return kOk;
}

tERROR CProfileAdm::SaveNotificationSection(QNPAR::Params* params) {
  if (groupPolicy_ == nullptr) return quindle::kErrNoRoot;
  return SaveSS(groupPolicy_.get(), u"QNEVP_NF_SECTION", params);
}

tERROR CProfileAdm::SaveGroupPolicy(QNPRSS::SettingsStorage* storage) {
  // The same preparation SetSettings makes for a policy, here for a storage chosen by the caller.
  MarkListItemsMandatory();
  return SaveGroupPolicySett(storage, nullptr);
}

// ------------------------------------------------------------------------------------ lookups

const char16_t* CProfileAdm::GetTaskTypeName(const char16_t* type) noexcept {
  if (type == nullptr) return nullptr;
  // The comparison is exact and case-sensitive: "ods" gives "Group_Scan", while "ODS" gives null.
  // Callers decide what to fall back on.
  const std::u16string_view wanted(type);
  for (const TaskTypeRow& row : kTaskTypes)
    if (row.type == wanted) return row.name;
  return nullptr;
}

CProfile* CProfileAdm::FindProfileByTaskType(const char16_t* type) {
  const char16_t* const name = GetTaskTypeName(type);
  // A type without a row is taken as the profile's name itself: "ods" looks for "Group_Scan", but
  // "Updater" has no row and is looked up unchanged.
  return FindProfile(name != nullptr ? name : type);
}

void CProfileAdm::GetTaskDisplayName(cWString& out) const {
  const char16_t* const name = GetTaskTypeName(Type.Text());
  // A store whose type has no row shows its own name.
  out = name != nullptr ? cWString(name) : Name;
}

bool CProfileAdm::NameIs(const char16_t* name) const {
  return Name.Compare(name, 0x6000000) == 0;
}

// Searches the direct children before any deeper level, so with A/X and X below this store, the
// direct X is found and not the one under A. A null or empty name matches the first store met,
// which is this one if `includeSelf` is set. Children of another class are neither matched nor
// searched.
CProfileAdm* CProfileAdm::FindChildProfile(const char16_t* name, bool includeSelf, bool recursive) {
  const bool anyName = name == nullptr || name[0] == 0;
  // The test for an empty name comes first, so NameIs is not called with a null name.
  if (includeSelf && (anyName || NameIs(name))) return this;
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    cProfileEx* const child = Child(i);
    if (child == nullptr || !child->IsBasedOn(kSerId)) continue;
    auto* const store = static_cast<CProfileAdm*>(child);
    if (anyName || store->NameIs(name)) return store;
  }
  if (!recursive) return nullptr;
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    cProfileEx* const child = Child(i);
    if (child == nullptr || !child->IsBasedOn(kSerId)) continue;
    // The child itself was compared in the loop above, so the recursive call leaves it out and
    // looks only below it.
    if (CProfileAdm* const found = static_cast<CProfileAdm*>(child)->FindChildProfile(name, false, true)) return found;
  }
  return nullptr;
}

void CProfileAdm::EraseChildByName(const char16_t* name) {
  Children.EraseByName(name);
}

CProfileAdm* CProfileAdm::FindProfileAdm(const char16_t* name) {
  CProfile* const found = FindProfile(name);
  // The search can end at a profile of another class, which is reported as not found rather than
  // cast.
  return found != nullptr && found->IsBasedOn(kSerId) ? static_cast<CProfileAdm*>(found) : nullptr;
}

// Finds a profile by name below `store` and returns its settings object of the class `serId`. A
// null store, an unknown name and a profile that is not a CProfileAdm all give null.
cSerializable* GetStoreSettings(CProfile* store, const char16_t* name, tDWORD serId) {
  CProfile* const found = store != nullptr ? store->FindProfile(name) : nullptr;
  if (found == nullptr || !found->IsBasedOn(CProfileAdm::kSerId)) return nullptr;
  return found->GetSettingsPtr(nullptr, serId, false);
}

cMailMonitoringSettings* GetMailMonitoringSettings(CProfile* store) {
  // The downcast is tied to the class id passed here; the two have to name the same class.
  return static_cast<cMailMonitoringSettings*>(
      GetStoreSettings(store, u"Mail_Monitoring", cMailMonitoringSettings::kSerId));
}

// ------------------------------------------------------------------------------------ the holder

bool CProfileAdmHolder::MayReadAnew() const {
  // A tree held by a page must not be rebuilt, because reading anew replaces the child objects the
  // page may be using.
  if (!IsHeld()) return true;
  RootTrace(g_QuindleRoot, uvo::trace::LevelError,
            "ADM\tCProfileAdmHolder::LoadOnce. %S is shown by a page: not read anew", Name.Text());
  return false;
}

// Binds and reads the tree once; later calls return true at once and ignore their arguments. The
// tests compare states by order, so a new state has to be placed with care: below kLoaded the tree
// is bound first, and from kRead on it is used as it stands.
bool CProfileAdmHolder::LoadOnce(tDWORD kind, QNPlugin::IQNInterfaceSet* enumerator) {
  if (state_ >= kRead) return true;
  if (!MayReadAnew()) return false;
  if (state_ < kLoaded) {
    if (!Load(kind, enumerator)) return false;
    state_ = kLoaded;
  }
  // A read that fails (or throws) leaves in the tree whatever it took before: a section naming
  // another profile renames it, and reading that tree again would read nothing and succeed. Its
  // next user builds the tree again and reads it anew.
  const CProfileAdm* const source = std::exchange(source_, nullptr);
  state_ = kNew;
  if (!GetSettings(true)) return false;
  source_ = source;
  state_ = kRead;
  return true;
}

// Fills the holder from another tree, then binds and reads it through LoadOnce. The source is
// remembered by its address, which is what tells a repeated call that the work has been done.
bool CProfileAdmHolder::LoadOnceFrom(const CProfileAdm& source, tDWORD kind, QNPlugin::IQNInterfaceSet* enumerator) {
  if (IsReadFrom(source, kind)) return true;
  if (!MayReadAnew()) return false;
  source_ = nullptr;
  // The state is reset before the copy, so if Initialize throws, the holder counts as new and the
  // next call starts over.
  state_ = kNew;
  Initialize(source);
  source_ = &source;
  // Initialize also copied the source's binding, but this state makes LoadOnce call Load all the
  // same, so that `kind` and `enumerator` of this call take effect.
  state_ = kInitialised;
  return LoadOnce(kind, enumerator);
}

tERROR CProfileAdmHolder::SaveIfLoaded() {
  // A tree that was never read completely is not written, since saving it could replace stored
  // settings with incomplete ones. The caller gets kOk, because there was nothing to save.
  if (state_ < kRead) return kOk;
  const tERROR result = SetSettings(true);
  // A failed save leaves the state as it was, so the tree still counts as read and can be saved
  // again.
  if (result >= 0) state_ = kWritten;
  return result;
}

// ------------------------------------------------------------------------------------ descriptors

PRODUCT_DESCRIBE_SETTINGS_CLASS(CProfileAdm, product_catalogue_NoPart)
PRODUCT_DESCRIBE_SETTINGS_CLASS(cQWNetworkListsHelper, product_catalogue_NoPart)

namespace {

::product::CatalogueNode g_storeNodes[] = {PRODUCT_CATALOGUE_NODE(CProfileAdm, product_catalogue_NoPart)
                                               PLUGIN_NETWORK_LISTS_HELPER_ROWS(PRODUCT_CATALOGUE_NODE)};

}  // namespace

namespace plugin {

// The head of the chain that plugin_module.cpp adds to the process-wide descriptor list through
// g_profileStoresLink.
const product::CatalogueNode* const g_ProfileStoreClasses = product::LinkNodes(g_storeNodes);

}  // namespace plugin
