// The policy store's upgrade driver (a 5.1 policy from the template storage into the profile tree
// through the rule engine), its engine seam filled with the upgrade library, and the role-based
// read-only check of the "IntegrityMonitor" settings.

#include <plugin/policy_upgrade.h>

#include <gui_runtime/root_trace.h>
#include <plugin/admin_ui.h>
#include <plugin/params_dump.h>
#include <plugin/profile_adm.h>
#include <plugin/qvnotifyhelper.h>

#include "profile_adm_internal.h"

#include <product/common/quindle_result.h>

#include <product/common/converter.h>
#include <product/common/upgrade_names.h>

#include <tgb/upg_param_context.h>
#include <tgb/upg_profile_context.h>
#include <tgb/upg_rule.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/tracer/tracer.h>

#include <atomic>
#include <new>
#include <string>
#include <typeinfo>

namespace {

using namespace plugin::profile_adm;

constexpr const char16_t* kOldVersion = u"5.1.0.0";
using quindle::kErrNotSupported;

// The rule engine of the upgrade library over this store's tree and the old sections.
class LibraryUpgradeEngine final : public plugin::IPolicyUpgradeEngine {
 public:
  tERROR BuildDestination(CProfileAdm& profile) override {
    return destination_.BuildProfileTree(profile, destination_.Root());
  }
  void AppendSection(const char16_t* name, QNPAR::Value* value, QNPAR::Value* mandatory,
                     QNPAR::Params* section) override {
    (void)old_.AppendSection(name, value, mandatory, section);
  }
  // Works on both contexts, so the destination tree has to be built and the old sections appended
  // before this is called.
  tERROR Run() override { return ApplyUpgradeRules(&destination_, &old_); }

 private:
  TProfileContext destination_;
  TParamContext old_;
};

std::unique_ptr<plugin::IPolicyUpgradeEngine> CreateLibraryEngine() {
  return std::make_unique<LibraryUpgradeEngine>();
}

// Never holds null, because the setter puts CreateLibraryEngine in place of a null factory;
// CreatePolicyUpgradeEngine therefore calls what it loads without a check.
std::atomic<plugin::PolicyUpgradeEngineFactory> g_engineFactory{&CreateLibraryEngine};

// One old section from the template storage, the library's error traced; null when it failed.
Ref<QNPAR::Params> ReadOldSection(QNPRSS::SettingsStorage* storage, const char16_t* name) {
  Ref<QNPAR::Params> section;
  try {
    storage->ReadSection(CProfileAdm::kProduct, kOldVersion, name, section.put());
  } catch (QNERR::Error* error) {
    // Takes over the thrown error, so that it is released at the end of the handler, after its
    // message has been traced.
    Ref<QNERR::Error> held;
    held.attach(error);
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "UPGR\t(Policy) Upgrade [%S] -> %S", name,
              held != nullptr ? held->GetMsg() : nullptr);
    // Drops whatever the read may have left in the reference, so that a failure is seen as null by
    // the caller.
    section.reset();
  }
  return section;
}

// The section's "QNPRSS_Val" when it is a container, with its "QNPRSS_Mnd" when present.
void AppendWhenPolicyValue(plugin::IPolicyUpgradeEngine& engine, const char16_t* name, QNPAR::Params* section) {
  Ref<QNPAR::Value> value;
  // A section without the value, or with a value that is not a container, is passed over silently
  // and never reaches the engine.
  if (!section->GetValueNoThrow(u"QNPRSS_Val", value.put()) || value == nullptr) return;
  if (value->GetType() != QNPAR::Value::PARAMS_T) return;
  Ref<QNPAR::Value> mandatory;
  // The mandatory part is optional: when it is absent the engine gets null for it, and the section
  // is still appended.
  if (!section->GetValueNoThrow(u"QNPRSS_Mnd", mandatory.put())) mandatory.reset();
  engine.AppendSection(name, value.get(), mandatory.get(), section);
}

}  // namespace

namespace plugin {

// A null factory restores the library engine, which is how a test undoes its replacement.
void SetPolicyUpgradeEngineFactoryForTesting(PolicyUpgradeEngineFactory factory) noexcept {
  g_engineFactory.store(factory != nullptr ? factory : &CreateLibraryEngine);
}

std::unique_ptr<IPolicyUpgradeEngine> CreatePolicyUpgradeEngine() {
  return g_engineFactory.load()();
}

}  // namespace plugin

// Probes by reading one section of the old version and dropping its contents. A missing key or
// section is told apart from the other failures, which give kErrNotAvailable, as does a store
// without template storage.
tERROR CProfileAdm::HasStoredPolicy51() {
  if (templatePolicy_ == nullptr) return quindle::kErrNotAvailable;
  try {
    Ref<QNPAR::Params> section;
    templatePolicy_->ReadSection(kProduct, kOldVersion, u"QNPRSS_TASKS_POLICY", section.put());
    return kOk;
  } catch (QNERR::Error* error) {
    Ref<QNERR::Error> held;
    held.attach(error);
    const std::int32_t id = held != nullptr ? held->GetId() : 0;
    return id == QNPRSS::PRSSE_KEY_NOT_FOUND || id == QNPRSS::PRSSE_NO_SECTION ? quindle::kErrEntryNotFound
                                                                               : quindle::kErrNotAvailable;
  }
}

// Carries the old policy over in a fixed order: check that one is stored, build the destination
// tree, collect the readable old sections, run the rules, then convert the notification settings
// separately. The early returns before the rules leave the old storage as it was, as this function
// only reads from it.
tERROR CProfileAdm::UpgradePolicy() {
  if (templatePolicy_ == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, "UPGR\t(Policy) TEMPLATE_POLICY storage is NULL");
    return quindle::kErrNoRoot;
  }
  // Every failure of the probe, an unreadable storage included, is reported to the caller as "not
  // supported".
  if (HasStoredPolicy51() != kOk) return kErrNotSupported;

  const std::unique_ptr<plugin::IPolicyUpgradeEngine> engine = plugin::CreatePolicyUpgradeEngine();
  // A factory that returns no engine is handled like a failed build, so the code below can use the
  // engine unchecked.
  const tERROR built = engine != nullptr ? engine->BuildDestination(*this) : quindle::kErrNotImplemented;
  if (built < 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "UPGR\t(Policy) Failed to load default settings (%terr)", built);
    return built;
  }

  TNamesIter names(plugin::kOldPolicySections);
  while (const char16_t* const name = names.Next()) {
    const Ref<QNPAR::Params> section = ReadOldSection(templatePolicy_.get(), name);
    // An unreadable section was already traced by ReadOldSection and does not stop the upgrade;
    // the rules work with the sections that could be read.
    if (section == nullptr) continue;
    QNParams::Trace(u"upgradeToNdp", name, section.get());
    AppendWhenPolicyValue(*engine, name, section.get());
  }
  RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, "UPGR\t(Policy) Upgrade 5.1 to 5.2");
  (void)engine->Run();

  Ref<QNPAR::Params> notifications;
  // The notification section does not pass through the engine. Unlike the sections in the loop it
  // is required: a failed read ends the upgrade with that error, at a point where the rules have
  // already run on the tree.
  const tERROR read =
      ReadSS(templatePolicy_.get(), kProduct, kOldVersion, plugin::kNotificationSection, notifications.put());
  if (read < 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "UPGR\t(Policy). Failed to load %S. Error = (%terr)",
              plugin::kNotificationSection, read);
    return read;
  }
  QNParams::Trace(u"upgradeToNdp", plugin::kNotificationSection, notifications.get());
  // Starts as an error, so that a library exception, which skips the assignment, is traced as a
  // failed upgrade below. A failed conversion is only traced; the result is still kOk.
  tERROR upgraded = quindle::kErrNotAvailable;
  try {
    upgraded = UpgradeNotificationSettings(*this, notifications.get());
  } catch (QNERR::Error* error) {
    TakeLibraryError(error, __FILE__, __LINE__);
  }
  if (upgraded < 0)
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "UPGR\t(Notifications) Failed to upgrade: %terr", upgraded);
  return kOk;
}

// Answers whether the role check reports a read-only field at the path. Without the RBAC helper
// the answer is false, so nothing counts as read-only, whereas a missing enumerator, product
// profile or "IntegrityMonitor" profile is treated as a broken precondition and throws.
bool CProfileAdm::HasIntegrityMonitorReadOnlyField(const char16_t* fieldPath) {
  if (enumerator_ == nullptr) throw uvo::CheckResultFailedException(UVO_SOURCE_FILE, __LINE__, uvo::eNotInitialized);
  if (rbac_ == nullptr) {
    PluginTrace(uvo::trace::LevelWarning,
                [](uvo::trace::TraceStream& stream) { stream << "RBAC wasn't initialized, functionality disabled"; });
    return false;
  }
  CProfile* const product = g_ProductProfile;
  if (product == nullptr) throw uvo::CheckFailedException(UVO_SOURCE_FILE, __LINE__);
  CProfile* const monitor = product->FindProfile(u"IntegrityMonitor");
  if (monitor == nullptr) throw uvo::CheckFailedException(UVO_SOURCE_FILE, __LINE__);

  Ref<QNPAR::Params> container;
  // The helper judges serialised settings, so the profile's present state is turned into a
  // parameter container first.
  const tERROR serialized = SerializeObject(monitor, kProfileExSerId, kPlainValues, container.put());
  if (serialized < 0) {
    throw uvo::CheckResultFailedException(UVO_SOURCE_FILE, __LINE__, QlErrorToUvoResult(serialized));
  }
  std::u16string section;
  // 16 is the length of "IntegrityMonitor" without its terminator; the name and the number have to
  // change together.
  const uvo::result_t converted = uvo::text::Utf8ToUtf16("IntegrityMonitor", 16, section);
  if (converted == uvo::eOutOfMemory) throw std::bad_alloc();
  if (UVO_FAILED(converted)) throw std::bad_cast();

  // The helper takes the address of a pointer, so it gets this plain copy and `container` goes on
  // owning the object.
  QNPAR::Params* asked = container.get();
  if (!rbac_->HasSettingsReadOnlyField(section.c_str(), fieldPath, &asked)) return false;
  PluginTrace(uvo::trace::LevelDebug, [&](uvo::trace::TraceStream& stream) {
    stream << "Settings section:" << "IntegrityMonitor" << "  is has read only field:" << TextOrNull(fieldPath);
  });
  return true;
}
