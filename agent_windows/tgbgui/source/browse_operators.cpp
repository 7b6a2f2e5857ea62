/*
 * Implements expression nodes that open a browse dialog and write the user's choice back into
 * their own arguments. Exec evaluates the arguments, finds the dialog's owner through the
 * context's item, runs the dialog and stores the choice through AssignTo. Exec returns true on
 * every path, even when nothing was chosen; the outcome is in the result value, which some early
 * returns leave untouched. The principal nodes keep their selection in a member, so they clear it
 * before each browse.
 */
#include <component/uvo/tracer/tracer.h>
#include <tgbgui/browse_operators.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>
#include <product/common/app_control_records.h>
#include <product/common/device_control.h>
#include <product/common/wstring.h>

#include <quindle/corvane_service.h>
#include <quindle/exports.h>
#include <quindle/serializable.h>
#include <quindle/type_ids.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// The root item's flag that a settings page of the administration console sets.
constexpr tDWORD kRootFlagAdministrationPage = 0x2;
constexpr tDWORD kRegistryBrowseFlags = 0x1c0;
constexpr tDWORD kPrincipalUser = 1;
constexpr tDWORD kPrincipalOther = 2;
constexpr tDWORD kPrincipalCompareFlags = 0x6000000;
// These two go into the Kind of a rule's row; the allowed value equals the number 0 that an
// expression passes for it.
constexpr tDWORD kPrincipalAllowed = 0;
constexpr tDWORD kPrincipalDenied = 1;
// The context's flag that the dialog's data changed.
constexpr tDWORD kContextChanged = 2;

// A missing root counts as no administration page, so a caller may dereference the root once this
// has returned true.
bool IsAdministrationPage(const CRootItem* root) noexcept {
  return root != nullptr && (root->m_nFlags & kRootFlagAdministrationPage) != 0;
}

// Writes through an argument by running its own Exec with execute set to false. An argument that
// was not given is skipped, which lets callers pass optional ones unchecked.
void AssignTo(cNode* argument, cNodeContext* context, cNodeValue value) {
  if (argument != nullptr) argument->Exec(value, context, false);
}

// The first two text fields of the object's class (its base parts first): a registry object's key
// path and value name.
void FindTexts(char* base, const cSerDescriptor& descriptor, cWString* (&texts)[2], std::size_t& found) noexcept {
  // Fields with one of these flags do not hold a plain cWString in place, so the cast below would
  // be wrong for them.
  const tDWORD shape = quindle::kFieldPointer | quindle::kFieldVector | quindle::kFieldStreamVector;
  quindle::VisitFields(&descriptor, GetDescriptor, [&](const cSerDescField& field, tDWORD offset) {
    if (field.type == quindle::kTypeWString && (field.flags & shape) == 0) {
      texts[found++] = reinterpret_cast<cWString*>(base + offset);
    }
    // Stopping at the second text also keeps found inside the two-element array.
    return found == 2;
  });
}

// Sets the two outputs only when both texts were found. A null object, a class without a
// descriptor or a class with fewer than two plain text fields gives false.
bool RegistryTexts(cSerializable* object, cWString*& keyPath, cWString*& valueName) noexcept {
  const cSerDescriptor* const descriptor = object != nullptr ? GetDescriptor(object->GetSerId()) : nullptr;
  if (descriptor == nullptr) return false;
  cWString* texts[2] = {};
  std::size_t found = 0;
  FindTexts(reinterpret_cast<char*>(object), *descriptor, texts, found);
  if (found < 2) return false;
  keyPath = texts[0];
  valueName = texts[1];
  return true;
}

}  // namespace

// ---- "browseappex" ----

bool cNodeBrowseObjectEx::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  ScopedGuiTrace trace("cNodeBrowseObjectEx::Exec");
  if (!execute || context == nullptr || context->item == nullptr) return true;
  // From here on a cancelled browse or a missing path argument reports 0; only the end of the
  // method raises it to 1.
  result.SetInt64(0);
  // The path is both what the browse starts from and where the choice goes.
  if (args_[0] == nullptr) return true;
  cNodeValue pathValue;
  cWString path;
  EvalArg(args_[0], context, pathValue).ToWString(path);

  CItemBase* const item = context->item;
  CRootItem* const itemRoot = item->GetRoot();
  const bool chosen = IsAdministrationPage(itemRoot) ? itemRoot->BrowseFile(item, nullptr, "exe", &path, false, false)
                                                     : BrowseForApplication(item, path);
  if (!chosen) return true;
  QueryGlobalServiceText(path);
  cNodeValue chosenPath;
  chosenPath.SetWString(path.Text(), static_cast<std::int32_t>(path.Length()));
  AssignTo(args_[0], context, std::move(chosenPath));

  if (args_[1] != nullptr) {
    // The id stays 0 on an administration page, or when the service or the string handle is not
    // available, and that 0 is still assigned to the second argument.
    std::int64_t id = 0;
    if (!IsAdministrationPage(context->rootItem)) {
      if (const hOBJECT monitor = plugin::GuiStubLazyService("Corvane")) {
        cStringHandle text(path);
        if (text.Object() != nullptr) reinterpret_cast<IQuindleCorvaneService*>(monitor)->GetApplicationId(text.Object(), &id);
      }
    }
    cNodeValue idValue;
    idValue.SetInt64(id);
    AssignTo(args_[1], context, std::move(idValue));
  }
  result.SetInt64(1);
  return true;
}

// ---- "browseregistry" ----

bool cNodeBrowseRegistry::CRegistryBrowseCallBack::NextObjectType(tDWORD* /*type*/) { return false; }

// Moves data between the registry object and the dialog: with toObject false the object's two
// texts fill the dialog, with true the choice goes back into the object. Without an object that
// has both texts, either direction fails.
bool cNodeBrowseRegistry::CRegistryBrowseCallBack::TransferData(bool toObject, CBrowseObjectInfo* info) {
  cWString* keyPath = nullptr;
  cWString* valueName = nullptr;
  if (info == nullptr || !RegistryTexts(object_, keyPath, valueName)) return false;
  if (!toObject) {
    info->Name = *keyPath;
    info->Text1 = *valueName;
    return true;
  }
  // Choosing something other than a value takes the whole name as the key path and "*" as the
  // value name.
  if (info->ObjectType != kValueElement) {
    *keyPath = info->Name;
    *valueName = "*";
    return true;
  }
  // The value's name ends the chosen path, behind the key's separator.
  const tDWORD position = info->Name.FindLastOf(info->Text1.Text());
  if (position != quindle::kStringNotFound) *keyPath = info->Name.Substring(0, position - info->Text1.Length());
  *valueName = info->Text1;
  return true;
}

bool cNodeBrowseRegistry::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  ScopedGuiTrace trace("cNodeBrowseRegistry::Exec");
  if (context == nullptr || context->item == nullptr || context->rootItem == nullptr) return true;
  // Declared outside the block because objectValue is gone before the dialog opens, while the
  // callback still works on the object through a plain pointer.
  cSerObj<cSerializable> held;
  if (args_[0] != nullptr) {
    cNodeValue objectValue;
    if (cSerializable* const object = EvalArg(args_[0], context, objectValue).GetObject(quindle::kAnyClass)) {
      held.AssignPtr(object, true);
    }
  }
  // Lives on the stack, so the dialog may use it only until this method returns. It is destroyed
  // before held, which is declared first.
  CRegistryBrowseCallBack callback(held.Get());
  CItemBase* const owner = context->item->GetOwner(0, 0, held.Get(), &callback);
  CBrowseObjectInfo info("BrowseForRegistry", kRegistryBrowseFlags, owner);
  result.SetBool(context->rootItem->BrowseObject(&info));
  return true;
}

// ---- "browseprincipalsdc" ----

bool cNodeBrowsePrincipalsDc::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  ScopedGuiTrace trace("cNodeBrowsePrincipalsDc::Exec");
  if (!execute) return true;
  principals_.Principals.Clear();
  if (context == nullptr || context->item == nullptr || args_[0] == nullptr) return true;
  CRootItem* const root = context->item->GetRoot();
  if (root == nullptr) return true;
  cNodeValue ignored;
  // Only the evaluation itself is wanted: its value is dropped, and the argument is overwritten
  // after a successful browse.
  EvalArg(args_[0], context, ignored);
  CItemBase* const owner = context->item->GetOwner(1, 0, nullptr, nullptr);
  if (owner == nullptr) return true;
  // Declining the dialog gives 0 and leaves the argument as it was.
  if (!root->BrowsePrincipals(owner, &principals_)) {
    result.SetInt64(0);
    return true;
  }
  cVector<cDcPrincipal, product::catalogue::MoverFor<cDcPrincipal>> picked;
  for (const CPrincipalInfo& principal : principals_.Principals) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelWarning,
              "gui\tcNodeBrowsePrincipalsDc::Exec: selected principal '%S' of LDAP type '%S'", principal.Name.Text(),
              principal.DirectoryType.Text());
    cDcPrincipal* const element = picked.Add();
    // Running out of memory leaves before the assignment, so the argument never receives a partial
    // list.
    if (element == nullptr) return true;
    element->Account = principal.Name;
    // A directory type that matches "User" under these flags becomes 1, and another one, such as
    // "Group", becomes 2.
    element->Kind = principal.DirectoryType.Compare(u"User", kPrincipalCompareFlags) == 0 ? kPrincipalUser : kPrincipalOther;
  }
  cNodeValue target;
  // The reference points at the local vector, so picked has to stay alive until AssignTo has
  // returned.
  target.SetDataRef(cNodeDataRef{&picked, cDcPrincipal::kSerId, quindle::kFieldVector});
  AssignTo(args_[0], context, std::move(target));
  result.SetInt64(1);
  return true;
}

// Appends the chosen accounts to the rule rows that the first argument refers to, instead of
// replacing them. The optional second argument sets the kind of the new rows.
bool cNodeEACBrowsePrincipals::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  ScopedGuiTrace trace("cNodeEACBrowsePrincipals::Exec");
  if (!execute || args_[0] == nullptr) return true;
  principals_.Principals.Clear();
  if (context == nullptr || context->item == nullptr) return true;
  CRootItem* const root = context->item->GetRoot();
  if (root == nullptr) return true;
  CItemBase* const owner = context->item->GetOwner(1, 0, nullptr, nullptr);
  if (owner == nullptr) return true;
  if (root->BrowsePrincipals(owner, &principals_)) {
    // Denied is the default: only a numeric 0 selects allowed, so a missing argument, a
    // non-numeric value or the number 1 all give denied.
    tDWORD kind = kPrincipalDenied;
    if (args_[1] != nullptr) {
      cNodeValue given;
      EvalArg(args_[1], context, given);
      if (given.IsNumeric() && given.ToInt64() == 0) kind = kPrincipalAllowed;
    }
    cNodeValue target;
    EvalArg(args_[0], context, target);
    const cNodeDataRef* const reference = target.GetDataRef();
    // Only rows of this class are appended to: anything else is left alone.
    if (reference != nullptr && reference->data != nullptr && (reference->flags & quindle::kFieldVector) != 0 &&
        reference->typeId == cEntAppRulePrincipalGUI::kSerId) {
      // The cast relies on the type id and vector flag tested above; without them the data could
      // be something other than a vector of these rows.
      auto& rows = *static_cast<decltype(cEntAppCustomRuleCategoryGUI::Principals)*>(reference->data);
      bool added = false;
      for (const CPrincipalInfo& principal : principals_.Principals) {
        // Rows added earlier in this loop are searched too. With A already listed and A, B, B
        // picked, only one B is appended.
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const cEntAppRulePrincipalGUI& row) {
          return row.Principal.Equals(principal.Name);
        });
        if (listed) continue;
        cEntAppRulePrincipalGUI* const row = rows.Add();
        // Rows appended before the failure stay, and added still makes them count as a change.
        if (row == nullptr) break;
        row->Principal = principal.Name;
        row->Kind = kind;
        added = true;
      }
      // Accounts that were all listed already change nothing.
      if (added) {
        // The rows are already in the vector, which was changed in place; this also sends the
        // value through the argument's own write path.
        AssignTo(args_[0], context, target);
        context->changeFlags |= kContextChanged;
      }
    }
  }
  result.SetBool((context->changeFlags & kContextChanged) != 0);
  return true;
}
