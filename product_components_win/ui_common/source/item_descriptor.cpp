// The detail panel of a list.
#include <ui_common/item_descriptor.h>

#include <product/common/ser_obj.h>
#include <tgbgui/item_props.h>

#include <quindle/root.h>

CListItemDescr::~CListItemDescr() { product::SerObjCell::Clear(m_pCopy); }

// The panel has no fields of its own and passes requests to the list it describes; before
// OnInitProps has found that list the answer is null.
void* CListItemDescr::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  return m_pOwner != nullptr ? m_pOwner->GetBinding(name, reserved1, reserved2) : nullptr;
}

cNode* CListItemDescr::CreateOperator(const char* name, cNode** args, void* allocator) {
  return m_pOwner != nullptr ? m_pOwner->CreateOperator(name, args, allocator) : nullptr;
}

void CListItemDescr::OnInitProps(CItemProps* props) {
  // Once an owner is set, later calls change nothing.
  if (props == nullptr || m_pItem == nullptr || m_pOwner != nullptr) return;
  CItemPropVals& owner = props->Get("dataowner", false);
  if (owner.Count() == 0 || *owner.GetText(0) == '\0') return;
  // The owner's path is resolved from the nearest enclosing dialog, or from the topmost item when
  // no dialog encloses the panel.
  CItemBase* dialog = m_pItem;
  while (dialog->GetParent() != nullptr && dialog->m_strItemType != "dialog") dialog = dialog->GetParent();
  CItemBase* const listItem = dialog->FindByPath(owner.GetText(0), 0, true);
  auto* const list = listItem != nullptr ? dynamic_cast<CListSinkMaster*>(listItem->m_pSink) : nullptr;
  if (list == nullptr) return;
  const tDWORD type = list->GetElementType();
  // Primitive types have no object to copy.
  if (type < 67 || type == quindle::kAnyClass || product::SerObjCell::Create(m_pCopy, type) < 0) return;
  m_nType = type;
  const cSerDescriptor* descriptor = nullptr;
  if (g_QuindleRoot != nullptr && g_QuindleRoot->FindDescriptor(&descriptor, type, nullptr) >= 0) {
    m_pItem->SetDataDescriptor(descriptor);
  }
  // The owner is set only after the copy was created, so a panel with an owner also has an object
  // to show. The panel starts out marked empty until an element is linked.
  m_pOwner = list;
  m_pOwner->SetLink(this);
  m_pItem->m_nState |= kEmptyMark;
}

void CListItemDescr::OnInit() { OnLinkData(nullptr); }

void CListItemDescr::OnItemChanged(CItemBase* /*item*/) {
  if (m_pOwner != nullptr) m_pOwner->OnItemChanged(m_pItem);
}

bool CListItemDescr::OnLinkData(void* element) {
  if (m_pItem == nullptr) return false;
  CItemBase* const enclosing = m_pItem->GetParent();
  // Redrawing is held back while data and state change, and both branches reach the call that
  // turns it on again.
  if (enclosing != nullptr) enclosing->SetRedraw(false);
  // A failed copy is treated like a missing element, so the panel goes empty instead of showing a
  // half-copied object.
  if (element == nullptr || m_pCopy == nullptr ||
      product::SerObjCell::CopyTyped(m_pCopy, m_nType, static_cast<const cSerializable*>(element)) < 0) {
    m_pItem->m_nState |= kEmptyMark;
    m_pItem->BindItemData(nullptr);
    m_pItem->Refresh();
    m_pItem->SetText("");
  } else {
    m_pItem->m_nState &= ~kEmptyMark;
    // The panel is bound to its own copy, so edits leave the list's element alone until SetInfo
    // writes them back.
    m_pItem->BindItemData(m_pCopy);
    m_pItem->Refresh();
  }
  if (enclosing != nullptr) enclosing->SetRedraw(true);
  return true;
}

// The opposite direction to OnLinkData: the panel's copy is assigned into the given element.
bool CListItemDescr::SetInfo(void* element) {
  if (element == nullptr || m_pCopy == nullptr) return false;
  return static_cast<cSerializable*>(element)->Assign(m_pCopy, false, false) >= 0;
}

CItemSink* product::ui::CreateListItemDescrSink(CItemBase* /*item*/, void* /*context*/) { return new CListItemDescr(); }
