#include <plugin/admin_operators.h>

#include <plugin/gui_roots.h>
#include <plugin/profile_adm.h>

#include <taskview/task_profile_view.h>
#include <ui_common/lock_button_holder.h>

#include <plugin/admin_dialog_records.h>

#include <ornwick/node_context.h>

#include <memory>
#include <string>

namespace {

constexpr tDWORD kDialogOk = 1;

// Task profiles whose policy edit dialog covers the whole policy one level further up.
constexpr const char16_t* kEditedFromAbove[] = {u"Firewall", u"SW2", u"HipsTask", u"EntAppControl"};

// The lock state of the listed fields of a structure: written from *state, or read into it.
void BindLockState(bool level, const cWString& fieldPaths, bool write, cSerializable* structure, tDWORD* state) {
  product::ui::CLockButtonHolder holder(GetGuiRoot(), level);
  holder.AddFieldPaths(fieldPaths, cWString(u","));
  holder.Bind(write, structure, state);
}

CProfileAdm* AsProfileAdm(cSerializable* profile) noexcept {
  return profile != nullptr && profile->IsBasedOn(CProfileAdm::kSerId) ? static_cast<CProfileAdm*>(profile) : nullptr;
}

// A working copy made by the root, so that the views linking to it may hold references.
struct RootObjectDeleter {
  void operator()(cSerializable* object) const noexcept {
    if (object != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(object);
  }
};
using WorkingCopy = std::unique_ptr<CProfileAdm, RootObjectDeleter>;

WorkingCopy NewWorkingCopy() {
  cSerializable* made = nullptr;
  if (g_QuindleRoot == nullptr || g_QuindleRoot->CreateSerializable(CProfileAdm::kSerId, &made) < 0) return nullptr;
  return WorkingCopy(static_cast<CProfileAdm*>(made));
}

// The item's lock state written into its profile's fields, or read from them; an item that is
// locked already is left alone and gives 0.
tDWORD LockProfile(const cPolicyTreeItem& item, CProfileAdm& profile, bool write) {
  if ((item.LockState & product::ui::CLockButtonHolder::kLocked) != 0) return 0;
  tDWORD state = item.LockState;
  BindLockState(false, item.FieldPaths, write, &profile, &state);
  return state;
}

tERROR EditProfile(cPolicyTreeItem& item, CProfileAdm& task, CItemBase* parentItem) {
  CProfileAdm* const policy = AsProfileAdm(task.parent);
  if (policy == nullptr) return quindle::kErrInvalidArgument;
  cWString taskName;
  task.GetTaskDisplayName(taskName);
  std::string section = "PolicyEditQW_";
  std::string narrowTask;
  if (!taskName.IsEmpty() && taskName.ToUtf8String(narrowTask) >= 0) section += narrowTask;

  task.SetEnabled(item.State);
  bool fromAbove = false;
  for (const char16_t* name : kEditedFromAbove) fromAbove = fromAbove || task.Name.Equals(name);
  CProfileAdm* const edited = fromAbove ? AsProfileAdm(policy->parent) : policy;
  if (edited == nullptr) return quindle::kErrInvalidArgument;
  const cWString viewName = fromAbove ? edited->Name : task.Name;

  const WorkingCopy copy = NewWorkingCopy();
  if (copy == nullptr) return quindle::kErrOutOfMemory;
  copy->CopyFrom(edited, true);
  tDWORD closedWith = 0;
  {
    CTaskProfileView view(copy.get(), viewName.Text());
    closedWith = view.DoModal(parentItem, section.c_str(), 0, 0, false, 0);
  }
  if (closedWith == kDialogOk) {
    // Taken over in place: a copy with children would add the children a second time and make the
    // working copy, about to go, the edited profile's master.
    edited->UpdateFrom(*copy);
    item.State = task.GetEnabled();
    item.LockState = LockProfile(item, task, false);
  }
  return quindle::kOk;
}

}  // namespace

bool cNodeProfileAdm::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  if (!execute) return true;
  cNodeValue argument;
  if (args_[0] != nullptr) EvalArg(args_[0], context, argument);
  // The value holds the item for as long as the operation runs.
  auto* const item = static_cast<cPolicyTreeItem*>(argument.GetObject(cPolicyTreeItem::kSerId));
  CProfileAdm* const profile = item != nullptr ? AsProfileAdm(item->ProfileAs<cSerializable>()) : nullptr;
  tERROR answer = quindle::kErrInvalidArgument;
  if (profile != nullptr) {
    if (mode_ == kModeLock) {
      LockProfile(*item, *profile, true);
      answer = quindle::kOk;
    } else {
      answer = EditProfile(*item, *profile, context != nullptr ? context->item : nullptr);
    }
  }
  result.SetUInt32(static_cast<tDWORD>(answer));
  return true;
}

bool cNodeLockFields::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  if (args_[0] == nullptr || args_[1] == nullptr) return true;
  cNodeValue structureValue;
  EvalArg(args_[0], context, structureValue);
  cSerializable* const structure = structureValue.GetObject(quindle::kAnyClass);
  if (structure == nullptr) return true;
  cNodeValue listValue;
  EvalArg(args_[1], context, listValue);
  cWString list;
  listValue.ToWString(list);
  const bool write = !execute;
  tDWORD state = write && result.ToBool() ? product::ui::CLockButtonHolder::kMandatory : 0;
  BindLockState(level_, list, write, structure, &state);
  result.SetUInt32(state);
  return true;
}

bool cNodeIsQwPluginModeAdm::Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) {
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeIsQwPluginModeAdm::Func");
  result.SetBool(true);
  return true;
}

namespace plugin {

cNode* CreateProfileAdmOperator(cNode** args, tDWORD mode) { return new cNodeProfileAdm(args, mode); }
cNode* CreateLockFieldsOperator(cNode** args, tDWORD level) { return new cNodeLockFields(args, level != 0); }
cNode* CreateIsQwPluginOperator(cNode** args, tDWORD /*value*/) { return new cNodeIsQwPluginModeAdm(args); }

}  // namespace plugin
