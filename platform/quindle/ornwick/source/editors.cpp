// A list button's editor: the section its description names, opened as a modal dialog over a copy
// of the element the list view edits, as the edit dialogs of the product's lists do.
#include "internal.h"
#include "list_nodes.h"

#include <ornwick/modal_hook.h>
#include <ornwick/product_calls.h>

#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <component/uvo/text/digits.h>

#include <memory>
#include <string>

namespace ornwick {

namespace {

// An editor that cannot run: logged and traced with why, as a page without description is.
void Refuse(CItemBase& button, const std::string& section, const std::string& why) {
  RecordItemCall("EditorRefused", &button, nullptr, 0, 0, section);
  Trace(ModuleRoot(), kRefusalTraceLevel, "ornwick: editor \"%s\" of \"%s\" refused: %s", section.c_str(),
        button.m_strItemId.c_str(), why.c_str());
}

// The list the button serves: the nearest list it lies in, else the first one beside it (the list
// view finds its buttons among its own items first, then under its parent).
ListOperations* FirstListIn(CItemBase& item) {
  for (tDWORD i = 0; i < item.GetChildCount(); ++i) {
    CItemBase* const child = item.GetChild(i);
    if (child == nullptr) continue;
    if (auto* const list = dynamic_cast<ListOperations*>(child)) return list;
    if (ListOperations* const deeper = FirstListIn(*child)) return deeper;
  }
  return nullptr;
}

ListOperations* ServedList(CItemBase& button) {
  for (CItemBase* at = button.GetParent(); at != nullptr; at = at->GetParent()) {
    if (auto* const list = dynamic_cast<ListOperations*>(at)) return list;
  }
  CItemBase* const parent = button.GetParent();
  return parent != nullptr ? FirstListIn(*parent) : nullptr;
}

// The first field the editor's items name that the element's class lacks; empty when it has them
// all. A field behind a pointer that holds nothing is the element's all the same: its edit is
// refused when it is made, as on a page. A list's columns name fields of their own rows.
std::string MissingField(const ProductCalls& product, const ItemDescription& element, cSerializable* object) {
  if (element.type == "column") return {};
  std::string path;
  if (DescribedProperty(element, "field", path)) {
    FieldPlace place;
    const char* why = nullptr;
    if (!product.findField(object, path.data(), path.size(), place, &why) && why == nullptr) {
      return "the element has no field \"" + path + "\"";
    }
  }
  if (element.type == "list") return {};
  for (const ItemDescription& child : element.children) {
    std::string missing = MissingField(product, child, object);
    if (!missing.empty()) return missing;
  }
  return {};
}

// Whether the editor's element may change now, as a direct edit is asked: the button and its list
// take edits (the page is not read-only), and the button's sink, the list view's, still finds the
// row the element came from. A refusal is traced as an edit's, with the editor as its path.
// A button the run removed (the page went) commits nothing that anyone keeps: its list view finds
// out for itself.
bool MayCommit(CItemBase& button, const std::string& section) {
  if (IsRemoved(&button)) return true;
  std::string why;
  CItemBase* const listItem = ServedList(button);
  if (!pages::IsDisabled(button, why) && (listItem == nullptr || !pages::IsDisabled(*listItem, why))) {
    if (button.m_pSink == nullptr || sinks::OnChangingData(button.m_pSink, &button)) return true;
    why = "the row changed while its editor was open";
  }
  edits::Refuse(button, section, why);
  return false;
}

}  // namespace

namespace editors {

bool Run(CItemBase& button, void* element, bool& accepted) {
  accepted = false;
  std::string section;
  if (!pages::Property(button, "editor", section)) return false;
  CRootItem* const root = button.GetRoot();
  const ItemDescription* const description = FindSection(root, section);
  if (description == nullptr) {
    Refuse(button, section, "there is no such section");
    return true;
  }
  if (description->type != "dialog") {
    Refuse(button, section, "the section describes a " + description->type + ", not a dialog");
    return true;
  }
  // As a dialog sink's modal run does: an open dialog of the section comes to the front, and the
  // second is not opened. The click did nothing, so it says why.
  if (CDialogItem* const open = root->FindDialog(section.c_str(), false)) {
    open->BringToFront();
    RecordItemCall("EditorOpen", &button, open, 0, 0, section);
    Refuse(button, section, "it is open already, the edit is cancelled");
    return true;
  }
  const ProductCalls* const product = PublishedProductCalls();
  IQuindleRoot* const runtime = ModuleRoot();
  if (product == nullptr || runtime == nullptr) {
    Refuse(button, section, "the product published no calls");
    return true;
  }
  const ListOperations* const list = ServedList(button);
  const tDWORD rowType = list != nullptr ? list->DataType() : kNoDataType;
  if (rowType == kNoDataType || rowType < quindle::kFirstClassTypeId) {
    Refuse(button, section, "the button serves no list whose rows are objects");
    return true;
  }
  auto* const edited = static_cast<cSerializable*>(element);
  if (edited == nullptr) {
    Refuse(button, section, "the list gave no element");
    return true;
  }
  if (!events::IsBasedOn(edited, rowType)) {
    std::string type = "0x";
    uvo::text::AppendHex32(type, rowType);
    Refuse(button, section, "the element is not of the list's row type " + type);
    return true;
  }
  // The editor edits a copy: a cancelled one leaves the element as it was.
  cSerializable* made = nullptr;
  if (runtime->CopySerializable(&made, edited) < 0 || made == nullptr) {
    Refuse(button, section, "the runtime could not copy the element");
    return true;
  }
  const std::unique_ptr<cSerializable, void (*)(cSerializable*)> copy(made, [](cSerializable* object) {
    if (IQuindleRoot* const held = ModuleRoot()) held->DestroySerializable(object);
  });
  if (const std::string missing = MissingField(*product, *description, copy.get()); !missing.empty()) {
    Refuse(button, section, missing);
    return true;
  }

  // The page may go while the user is in the editor; the button's memory stays until the end.
  const CLockedItem lockedButton(button);
  const tDWORD described = ItemPropertyText(button, "accept") != nullptr ? kModalOk : kModalCancel;
  RecordItemCall("RunEditor", &button, copy.get(), described, 0, section);
  CDialogItem* const dialog = OpenDialog(*root, section, copy.get(), described);
  tDWORD result = kModalNoResult;
  if (dialog != nullptr) {
    // So is the dialog's, whatever the host does in the run.
    const CLockedItem lockedDialog(*dialog);
    dialog->Show();
    result = dialog->RunModal(root->GetOwnerWindow(dialog));
    dialog->Destroy();
  }
  cSerializable* target = edited;
  accepted = result == kModalOk && MayCommit(button, section) &&
             runtime->CopySerializable(&target, copy.get()) >= 0;
  RecordItemCall("EditorClosed", &button, edited, result, accepted ? 1 : 0, section);
  return true;
}

}  // namespace editors

}  // namespace ornwick
