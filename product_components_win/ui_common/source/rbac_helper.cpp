/*
 * Turns the read-only nodes reported by the RBAC control into locks on policy parameters, settings
 * objects and profile trees. CreateRbacHelper builds the helper and runs Init, which fetches the
 * control that the other methods call without a check. The lock methods query the node list for a
 * section and pass it to a free function that applies it. Exceptions stop at the helper's methods
 * and become result codes; only the factory throws.
 */
#include <ui_common/rbac_helper.h>

#include <ui_common/lock_button_holder.h>
#include <ui_common/plugin_tracer.h>

#include <product/common/converter.h>
#include <product/common/params_access.h>
#include <product/common/profile_records.h>
#include <product/common/settings_catalogue.h>

#include <mostrel/qnprss.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/ref.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <atomic>
#include <string>
#include <vector>

namespace plugin::ui {
namespace {

constexpr std::int32_t kLibraryFailureLevel = 5;
constexpr char16_t kComponent[] = u"RbacHelper";
constexpr char kPrefix[] = "gui\t";

using QNPRSS::kPolicyLocked;
using QNPRSS::kPolicyMandatory;
using QNPRSS::kPolicyValue;

// Stays null until a setter is installed, and MarkTreeMandatory then skips that step with a
// warning.
std::atomic<HipsMandatoryFlagsSetter> g_hipsSetter{nullptr};

using uvo::Ref;

// Meant for trace text: null gives a readable placeholder, and a conversion error is ignored.
std::string Utf8(const char16_t* text) {
  if (text == nullptr) return "(null)";
  std::string narrow;
  (void)uvo::text::Utf16ToUtf8(std::u16string_view(text), narrow);
  return narrow;
}

// The section's array of node texts; null when there is none.
Ref<QNPAR::ArrayValue> SectionNodes(QNPAR::Params* nodes, const char16_t* section) {
  Ref<QNPAR::ArrayValue> array;
  // attach takes over the returned reference without adding one, so the Ref releases it exactly
  // once.
  array.attach(plugin::ParamsGetArrayEntry(nodes, section));
  return array;
}

// The texts of the array's string items, in order.
std::vector<std::u16string> NodeTexts(const QNPAR::ArrayValue& array) {
  std::vector<std::u16string> texts;
  for (std::size_t i = 0; i < array.GetSize(); ++i) {
    // The pointer is borrowed from the array and must not be released. Items that are not strings
    // are passed over, so positions in the result can differ from those in the array.
    QNPAR::Value* const item = array.GetAtNoAddRef(i);
    if (item != nullptr && item->GetType() == QNPAR::Value::STRING_T)
      texts.emplace_back(static_cast<QNPAR::StringValue*>(item)->GetValue());
  }
  return texts;
}

void TraceNoNodes(const char* operation, const char16_t* section) {
  const Ref<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
  UVO_TRACE(tracer.get(), uvo::trace::LevelWarning,
            operation << " Nodes are empty for the section name: " << Utf8(section));
}

// Names of a node path between runs of '/', with an empty name for a separator at either end.
std::vector<std::u16string> SplitNames(const std::u16string& text) {
  std::vector<std::u16string> names;
  if (text.empty()) return names;
  std::size_t position = 0;
  // For example, "/a//b/" gives an empty name, "a", "b" and another empty name, while "/" alone
  // gives two empty names.
  if (text.front() == u'/') names.emplace_back();
  while (position < text.size()) {
    while (position < text.size() && text[position] == u'/') ++position;
    if (position == text.size()) break;
    const std::size_t end = text.find(u'/', position);
    names.push_back(text.substr(position, end == std::u16string::npos ? std::u16string::npos : end - position));
    position = end == std::u16string::npos ? text.size() : end;
  }
  if (text.back() == u'/') names.emplace_back();
  return names;
}

// Sets every bit in the field masks of the profile, its sleeping mode and, where the settings are
// based on cPolicySettings, the settings too, then does the same for all children. A profile
// without settings still has its own masks set and its children visited.
void MarkTreeMandatory(cProfileEx& profile) {
  profile.Config.MandatoriedFields = cFieldMask{{~0u, ~0u, ~0u, ~0u}};
  profile.Config.SleepingMode.MandatoriedFields = cFieldMask{{~0u, ~0u, ~0u, ~0u}};
  cSerializable* const settings = profile.Config.Settings.Get();
  if (settings != nullptr) {
    if (settings->IsBasedOn(cPolicySettings::kSerId))
      static_cast<cPolicySettings*>(settings)->MandatoriedFields = cFieldMask{{~0u, ~0u, ~0u, ~0u}};
    // The pointer is loaded once into a local, so a change from another thread cannot come between
    // the test and the call.
    if (const HipsMandatoryFlagsSetter setter = g_hipsSetter.load(); setter != nullptr) {
      setter(settings);
    } else {
      const Ref<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
      UVO_TRACE(tracer.get(), uvo::trace::LevelWarning,
                "g_ui is not initialized, skip hips settings mandatory flag set");
    }
  }
  for (tDWORD i = 0; i < profile.ChildCount(); ++i)
    if (cProfileEx* const child = profile.Child(i)) MarkTreeMandatory(*child);
}

}  // namespace

void SetHipsMandatoryFlagsSetter(HipsMandatoryFlagsSetter setter) noexcept {
  g_hipsSetter.store(setter);
}

HipsMandatoryFlagsSetter GetHipsMandatoryFlagsSetter() noexcept { return g_hipsSetter.load(); }

// Walks the section's node list and sets the locked flag on the matching entries inside params,
// which is changed in place. Without an array for the section it traces a warning and leaves
// params alone.
void AddRbacLockFlagLockRbacParams(const char16_t* section, QNPAR::Params* nodes, QNPAR::Params* params) {
  const Ref<QNPAR::ArrayValue> array = SectionNodes(nodes, section);
  if (array == nullptr) {
    TraceNoNodes("plugin::ui::AddRbacLockFlagLockRbacParams", section);
    return;
  }
  for (std::u16string text : NodeTexts(*array)) {
    // A node written with '\' names the same entry: it must be locked as well.
    for (char16_t& c : text)
      if (c == u'\\') c = u'/';
    std::u16string expanded;
    // Each separator becomes a step through the nested value level. "a\b" is first turned into
    // "a/b", then into "a/QNPRSS_Val/b", and with kPolicyValue put in front the path has four
    // names: kPolicyValue, "a", "QNPRSS_Val" and "b".
    for (const char16_t c : text) expanded += c == u'/' ? std::u16string(u"/QNPRSS_Val/") : std::u16string(1, c);
    std::vector<std::u16string> names = SplitNames(expanded);
    if (!names.empty()) names.insert(names.begin(), kPolicyValue);
    Ref<QNPAR::Params> entry;
    GetParamsByPath(entry.put(), names, params, false);
    // Only an entry that already carries a mandatory flag is locked. Paths that lead nowhere are
    // skipped and the loop goes on with the next node.
    if (entry == nullptr || !entry->DoesExist(kPolicyMandatory)) continue;
    Ref<QNPAR::BoolValue> locked;
    QNPAR::CreateValue(true, locked.put());
    entry->ReplaceValue(kPolicyLocked, locked.get());
  }
}

// Joins the section's nodes into one list of field paths and binds it to the settings object as
// mandatory and locked. Nodes "a/b" and "c\d" become "a.b,c.d".
void LockRealOnlyProfileNodes(const char16_t* section, QNPAR::Params* nodes, cSerializable* settings,
                              CRootItem* owner) {
  const Ref<QNPAR::ArrayValue> array = SectionNodes(nodes, section);
  if (array == nullptr) {
    TraceNoNodes("plugin::ui::LockRealOnlyProfileNodes", section);
    return;
  }
  cWString list;
  for (const std::u16string& node : NodeTexts(*array)) {
    cWString path(node.c_str());
    path.ReplaceAll(cWString(u"\\"), cWString(u"."));
    path.ReplaceAll(cWString(u"/"), cWString(u"."));
    if (path.IsEmpty()) continue;
    // The comma is added only between paths. It must stay the same as the separator given to
    // AddFieldPaths below.
    if (!list.IsEmpty()) list += cWString(u",");
    list += path;
  }
  product::ui::CLockButtonHolder holder(owner, false);
  holder.AddFieldPaths(list, cWString(u","));
  tDWORD state = product::ui::CLockButtonHolder::kMandatory | product::ui::CLockButtonHolder::kLocked;
  holder.Bind(true, settings, &state);
}

RbacHelper::RbacHelper(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

// Has to succeed before any method that uses rbac_ is called. A null enumerator or a missing
// interface fails the check, which the handlers below turn into a failure code.
uvo::result_t RbacHelper::Init(QNPlugin::IQNInterfaceSet* enumerator) noexcept {
  try {
    UVO_CHECK(enumerator != nullptr);
    void* object = nullptr;
    enumerator->GetInterface(u"RBAC_CTRL", &object);
    UVO_CHECK(object != nullptr);
    // Takes over the reference received from GetInterface, so no further one is added.
    rbac_.attach(static_cast<QNPlugin::IRbacControl*>(object));
    return uvo::sOk;
  } catch (QNERR::Error* error) {
    return ReportLibraryError(error);
  } catch (...) {
    return uvo::ManageCurrentException(tracer_.get(), kPrefix);
  }
}

// Takes ownership of the error pointer that the library threw, so the caller must not use it
// afterwards. A null pointer is replaced by a newly created error, which gives the trace below
// something to read. The result is eUnexpected whatever the error was.
uvo::result_t RbacHelper::ReportLibraryError(QNERR::Error* error) noexcept {
  try {
    Ref<QNERR::Error> held;
    held.attach(error);
    if (held == nullptr) QNERR_CreateError(held.put(), "QNSTD", QNSTD::STDE_UNEXPECTED, __FILE__, __LINE__, nullptr);
    QNERR::SayFailure(kLibraryFailureLevel, held.get(), kComponent, __FILE__, __LINE__);
    UVO_TRACE(tracer_.get(), uvo::trace::LevelError, "VNT Exception = " << Utf8(held->GetMsg()));
  } catch (...) {
    // Reporting is best effort: the failure code below is what the caller acts on.
    (void)uvo::ManageCurrentException(tracer_.get(), kPrefix);
  }
  return uvo::eUnexpected;
}

uvo::result_t RbacHelper::AddLockFlagToGroupPolicySettings(const char16_t* section, QNPAR::Params** params) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "plugin::ui::RbacHelper::AddLockFlagToGroupPolicySettings");
  if (params == nullptr || *params == nullptr) {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelError, "Group policy params are undefined.");
    return uvo::eInvalidArgument;
  }
  try {
    Ref<QNPAR::Params> nodes;
    rbac_->GetPolicyReadonlyNodes(section, *params, nodes.put());
    // Changes *params itself. A section without read-only nodes only causes a warning there, and
    // the method still returns success.
    AddRbacLockFlagLockRbacParams(section, nodes.get(), *params);
    QNParams::Trace(u"PolicyReadonlyNodes", section, nodes.get());
    QNParams::Trace(u"PolicyLockedNodes", section, *params);
    return uvo::sOk;
  } catch (QNERR::Error* error) {
    return ReportLibraryError(error);
  } catch (...) {
    return uvo::ManageCurrentException(tracer_.get(), kPrefix);
  }
}

uvo::result_t RbacHelper::LockLocalPolicySettings(const char16_t* section, QNPAR::Params** params, CRootItem* owner,
                                                  cSerializable* settings) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "plugin::ui::RbacHelper::LockLocalPolicySettings");
  if (params == nullptr || *params == nullptr) {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelError, ". Local policy params are undefined.");
    return uvo::eInvalidArgument;
  }
  try {
    Ref<QNPAR::Params> nodes;
    rbac_->GetSettingsReadonlyNodes(section, *params, nodes.put());
    // The locks go to the settings object through the owner's lock holder, not into the parameters
    // as in the group policy method.
    LockRealOnlyProfileNodes(section, nodes.get(), settings, owner);
    QNParams::Trace(u"SettingsReadonlyNodes", section, nodes.get());
    return uvo::sOk;
  } catch (QNERR::Error* error) {
    return ReportLibraryError(error);
  } catch (...) {
    return uvo::ManageCurrentException(tracer_.get(), kPrefix);
  }
}

uvo::result_t RbacHelper::LockTaskSettings(cProfileEx* profile) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "plugin::ui::RbacHelper::LockTaskSettings");
  try {
    // A null profile is accepted and simply leaves nothing to mark.
    if (rbac_->IsTaskReadOnly(0) && profile != nullptr) MarkTreeMandatory(*profile);
    return uvo::sOk;
  } catch (QNERR::Error* error) {
    return ReportLibraryError(error);
  } catch (...) {
    return uvo::ManageCurrentException(tracer_.get(), kPrefix);
  }
}

// Returns false both when the field is not listed and when the query fails, so a caller cannot
// tell the two apart; failures are only reported. Unlike in the lock methods, params may be null
// here.
bool RbacHelper::HasSettingsReadOnlyField(const char16_t* section, const char16_t* name,
                                          QNPAR::Params** params) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "plugin::ui::RbacHelper::HasSettingsReadOnlyField");
  try {
    Ref<QNPAR::Params> nodes;
    rbac_->GetSettingsReadonlyNodes(section, params != nullptr ? *params : nullptr, nodes.put());
    QNParams::Trace(u"SettingsReadonlyNodes_", section, nodes.get());
    const Ref<QNPAR::ArrayValue> array = SectionNodes(nodes.get(), section);
    if (array == nullptr || name == nullptr) return false;
    // The comparison is exact and does not unify separators: a node "a\b" does not match the name
    // "a/b".
    for (const std::u16string& node : NodeTexts(*array))
      if (node == name) return true;
    return false;
  } catch (QNERR::Error* error) {
    ReportLibraryError(error);
    return false;
  } catch (...) {
    uvo::ManageCurrentException(tracer_.get(), kPrefix);
    return false;
  }
}

// Either returns a helper that is ready for use or throws. The smart pointer releases the object
// if Init fails, and detach hands its reference to the caller, who must release it.
RbacHelper* CreateRbacHelper(uvo::IServiceLocator* locator, QNPlugin::IQNInterfaceSet* enumerator) {
  using Impl = uvo::Object<RbacHelper, uvo::LocatorObjectFactory>;
  uvo::iface_ptr_t<Impl> object;
  const uvo::result_t created = Impl::Create(locator, object.put());
  if (UVO_FAILED(created)) throw uvo::CheckResultFailedException(UVO_SOURCE_FILE, __LINE__, created);
  const uvo::result_t initialised = object->Init(enumerator);
  if (UVO_FAILED(initialised)) throw uvo::CheckResultFailedException(UVO_SOURCE_FILE, __LINE__, initialised);
  return object.detach();
}

}  // namespace plugin::ui
