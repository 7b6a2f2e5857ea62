/*
 * Runs script operators that turn account names into display text, keep per-user task settings in
 * step with the machine's accounts, and serve a few profile and folder requests. Each Exec
 * evaluates its arguments, does its work and answers through the result value; no path returns
 * false, so a missing argument or a failed lookup shows in what the result holds. Several
 * operators clear the result first, while the name formatters use it as scratch space for their
 * argument. Name formatting goes through one resolver with a fallback, so an unresolved name still
 * appears as given.
 */
#include <ui_common/account_nodes.h>

#include <ui_common/browse_nodes.h>
#include <ui_common/held_argument.h>
#include <ui_common/node_entry_trace.h>
#include <ui_common/per_user_settings.h>
#include <ui_common/profile.h>
#include <ui_common/profile_operators.h>

#include <product/common/per_user_settings.h>
#include <product/common/script_node_records.h>
#include <product/common/ser_obj.h>
#include <product/common/vector.h>

#include <ornwick/items.h>
#include <quindle/connector_messages.h>
#include <quindle/exports.h>
#include <quindle/folder_export.h>
#include <quindle/root.h>
#include <quindle/task_manager.h>
#include <quindle/type_ids.h>

#include <pal/shell.h>
#include <pal/windows.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <array>
#include <set>
#include <string>

namespace product::ui {
namespace {

constexpr char kSourceFile[] = "product_components_win/ui_common/source/root_nodes";
// The well-known SID of the Everyone group. Comparing the SID rather than a name keeps the test
// independent of the system's language.
constexpr char16_t kEveryoneSid[] = u"S-1-1-0";
// The task manager handled the request.
constexpr tERROR kHandled = 1;
// The task state under which the task manager hands out a profile's default configuration.
constexpr tDWORD kDefaultConfigurationState = static_cast<tDWORD>(-2);
// SHGetFolderPathW is not told the buffer's length; it expects room for 260 characters (MAX_PATH),
// so this must not shrink.
constexpr DWORD kFolderPathChars = 260;

// A null context gives a null root. cNodeUserNameFormatFromString refuses that with an exception,
// while the other name operators pass it on to DisplayForm.
CRootItem* RootOf(const cNodeContext* context) noexcept { return context != nullptr ? context->rootItem : nullptr; }

// The vector of names a typed reference of type 0x38 points at; null for any other value.
const cVector<cWString>* NameVector(const cNodeValue& value) noexcept {
  // The type id is checked before the cast, because nothing in the cast itself would notice a
  // reference to another type.
  const cNodeDataRef* const reference = value.GetDataRef();
  if (reference == nullptr || reference->typeId != quindle::kTypeWString) return nullptr;
  return static_cast<const cVector<cWString>*>(reference->data);
}

// Falls back to the name as given when it cannot be resolved, which also discards anything a
// failed resolution left in the output.
cWString DisplayForm(CRootItem* root, const cWString& name) {
  cWString shown;
  if (!ResolvePrincipalName(root, name, shown)) shown = name;
  return shown;
}

// A failed conversion gives an empty text, not a partly converted one.
void SetUtf8(cNodeValue& result, const cWString& text) {
  std::string utf8;
  if (text.ToUtf8String(utf8) < 0) utf8.clear();
  result.SetString(utf8);
}

}  // namespace

// Stricter than its siblings: a missing root, a missing argument or a value that is not text
// throws, and the execute flag is not looked at. The result first holds the argument and is then
// overwritten with the display form.
bool cNodeUserNameFormatFromString::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeUserNameFormatFromString::Exec");
  if (RootOf(context) == nullptr) throw uvo::CheckFailedException(kSourceFile, __LINE__);
  if (Argument(0) == nullptr) throw uvo::CheckFailedException(kSourceFile, __LINE__);
  EvalArg(Argument(0), context, result);
  if (result.GetKind() != cNodeValue::kText) throw uvo::CheckFailedException(kSourceFile, __LINE__);
  cWString name;
  result.ToWString(name);
  SetUtf8(result, DisplayForm(RootOf(context), name));
  return true;
}

// Joins the display forms with semicolons, so names A and B give "A;B". When nothing is executed
// the result is left untouched, and when the argument is no name vector it keeps the argument's
// own value.
bool cNodeUserNameFormat::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeUserNameFormat::Exec");
  if (Argument(0) == nullptr || !execute) return true;
  EvalArg(Argument(0), context, result);
  const cVector<cWString>* const names = NameVector(result);
  if (names == nullptr) return true;
  // The buffer is a member and outlives the call; without the clearing, a second run would append
  // to the first run's names.
  text_.Clear();
  for (const cWString& name : *names) {
    if (!text_.IsEmpty()) text_.Append(";", quindle::kCodePageNarrow);
    text_.Append(DisplayForm(RootOf(context), name));
  }
  SetUtf8(result, text_);
  return true;
}

// Three outcomes: a cleared result when not executed or without an argument, 0 when the value is
// no name vector or lacks the SID, and 1 at the first match.
bool cNodeIsHaveEveryone::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeIsHaveEveryone::Exec");
  result.Clear();
  if (!execute || Argument(0) == nullptr) return true;
  cNodeValue value;
  EvalArg(Argument(0), context, value);
  result.SetInt64(0);
  const cVector<cWString>* const sids = NameVector(value);
  if (sids == nullptr) return true;
  for (const cWString& sid : *sids) {
    if (sid.ToStdString() == kEveryoneSid) {
      result.SetInt64(1);
      break;
    }
  }
  return true;
}

bool cNodeGetUserName::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeGetUserName::Exec");
  // The console edits per-user settings as the default user's.
  const cWString user(kDefaultUserName);
  name_ = DisplayForm(RootOf(context), user);
  SetUtf8(result, name_);
  return true;
}

// The result stays cleared when the first argument yields no settings container or the name
// argument is missing. The item comes from the container, not from a copy made here.
bool cNodeFindSettingsUserAccount::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeFindSettingsUserAccount::Exec");
  result.Clear();
  if (!execute) return true;
  cSerObj<cTaskSettingsPerUser> container;
  HoldArgumentObject(Argument(0), context, container);
  if (!container || Argument(1) == nullptr) return true;
  cNodeValue name;
  const bool create = EvalArg(Argument(1), context, name).ToBool();
  cNodeValue again;
  cWString user;
  EvalArg(Argument(1), context, again).ToWString(user);
  cTaskSettingsPerUserItem* const item = FindOrAddUserSettings(*container, user.Text(), create);
  result.SetObject(item);
  return true;
}

// True is set only after the profile has been marked as changed; a cleared result means there was
// no profile to mark.
bool cNodeSetProfileSettingsDirty::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeSetProfileSettingsDirty::Exec");
  result.Clear();
  if (!execute) return true;
  cSerObj<CProfile> profile;
  HoldArgumentObject(Argument(0), context, profile);
  if (!profile) return true;
  profile->SetChanged(true);
  result.SetBool(true);
  return true;
}

namespace {

// Items that are no account of the machine's: the default user's and the service names.
bool KeptWithoutAccount(const std::u16string& name) {
  // The empty test must stay first, since front() on an empty string is undefined. A name such as
  // ".abc" is kept because of its leading dot.
  return name.empty() || name == kDefaultUserName || name.front() == u'.';
}

}  // namespace

// Works in two passes: every account of the machine gets an item, then items whose account is gone
// are removed. Everything that can fail in getting the account list comes before the first change
// to the container.
bool cNodeRepopulateSettingsUserAccounts::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeRepopulateSettingsUserAccounts::Exec");
  result.Clear();
  if (!execute) return true;
  cSerObj<cTaskSettingsPerUser> container;
  HoldArgumentObject(Argument(0), context, container);
  if (!container) return true;
  cSerObj<CProfile> product;
  if (CProfile* const profile = GetProductProfile(); profile != nullptr) product.Assign(profile, true);
  cSerObj<cAccountList> accounts;
  if (accounts.Create() < 0 || !product) return true;
  IQuindleTaskManager* const owner = product->GetOwner();
  // Any answer but "handled" ends the run here. Going on with an unfilled list would make the
  // second pass remove the items of accounts that still exist.
  if (owner == nullptr || owner->RequestTask(0, quindle::kRequestAccountList, accounts.Get()) != kHandled) return true;

  bool changed = false;
  std::set<std::u16string> known;
  for (const cWString& account : accounts->Accounts) {
    // Tells a newly made item from one found, so a run that merely finds existing items does not
    // count as a change.
    bool added = false;
    FindOrAddUserSettings(*container, account.ToStdString().c_str(), true, &added);
    changed = changed || added;
    known.insert(account.ToStdString());
  }
  auto& items = container->Items;
  // The index advances only past kept items. Removing item 2 moves the old item 3 into its place,
  // and a step forward would skip it.
  for (tDWORD i = 0; i < items.Count();) {
    const cTaskSettingsPerUserItem* const item = items[i].Get();
    // A null item is given an empty name, which KeptWithoutAccount accepts, so it stays in the
    // list.
    const std::u16string name = item != nullptr ? item->UserName.ToStdString() : std::u16string();
    if (KeptWithoutAccount(name) || known.contains(name)) {
      ++i;
      continue;
    }
    items.Remove(i);
    changed = true;
  }
  if (context != nullptr) {
    // The flag is cleared as well as set: when nothing changed, a data-changed mark already in the
    // context is taken off.
    context->changeFlags = changed ? (context->changeFlags | ornwick::kContextDataChanged)
                                   : (context->changeFlags & ~ornwick::kContextDataChanged);
  }
  result.SetBool(changed);
  return true;
}

bool cNodeProfileDef::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeProfileDef::Exec");
  result.Clear();
  if (!execute || Argument(0) == nullptr) return true;
  cNodeValue value;
  EvalArg(Argument(0), context, value);
  cWString name;
  // An argument of another kind leaves the name empty, and the profile lookup then runs with that
  // empty name.
  if (value.GetKind() == cNodeValue::kText) value.ToWString(name);
  CProfile* const product = GetProductProfile();
  CProfile* const profile = product != nullptr ? product->FindProfile(name.ToStdString().c_str()) : nullptr;
  if (profile == nullptr) return true;
  config_.Settings.Create(static_cast<tDWORD>(profile->SettingsId));
  // The result gets the address of the member config_, so it refers to this node's storage, and
  // the next run of the node reuses the same object.
  if (profile->SetTaskState(kDefaultConfigurationState, &config_)) result.SetObject(&config_);
  return true;
}

bool cNodeGetDesktopPath::Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) {
  TraceNodeEntry("product::ui::cNodeGetDesktopPath::Exec");
  result.Clear();
  if (!execute) return true;
  std::array<WCHAR, kFolderPathChars> path{};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, 0, path.data()))) return true;
  // Forces an end inside the buffer, so building the string cannot run past the array.
  path.back() = 0;
  SetUtf8(result, cWString(path.data()));
  return true;
}

// The result is the folder function's code as an unsigned number, so -1 would read as 4294967295.
// A cleared result means the function was not called at all.
bool cNodeCreateDir::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeCreateDir::Exec");
  result.Clear();
  if (!execute || Argument(0) == nullptr) return true;
  cNodeValue value;
  cWString path;
  EvalArg(Argument(0), context, value).ToWString(path);
  QlFunction function = nullptr;
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr ||
      root->ResolveExport(&function, quindle::kExportKindPaths, quindle::kExportCreateFolder, 0) < 0 ||
      function == nullptr) {
    return true;
  }
  // The export arrives as a generic function pointer; the cast has to match its real signature, as
  // the compiler cannot check it.
  const tERROR created = reinterpret_cast<QlCreateFolderFunction>(function)(&path);
  result.SetUInt32(static_cast<tDWORD>(created));
  return true;
}

}  // namespace product::ui
