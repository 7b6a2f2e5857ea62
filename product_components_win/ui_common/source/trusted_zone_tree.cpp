// The trusted-zone trees: file operators, tree paths and where an inserted entry lands.
#include <ui_common/trusted_zone_tree.h>

#include <atomic>
#include <cstring>

namespace product::ui {
namespace {

template <class T>
std::atomic<typename CTrustedZoneTreeBase<T>::tImportExportCreator> g_importExportCreator{nullptr};

// The position one step up: a row inside a node moves to the node's own row, a node's own row to
// its parent's.
CListRow ParentPosition(const CListRow& row) {
  if (row.number != 0) return {row.node, 0};
  return {row.node != nullptr ? row.node->GetParentNode() : nullptr, 0};
}

}  // namespace

template <class T>
void CTrustedZoneTreeBase<T>::SetImportExportCreator(tImportExportCreator creator) noexcept {
  g_importExportCreator<T> = creator;
}

template <class T>
cNode* CTrustedZoneTreeBase<T>::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    const bool exporting = std::strcmp(name, "exportstruct_far") == 0;
    if (exporting || std::strcmp(name, "importstruct_far") == 0) {
      const tImportExportCreator create = g_importExportCreator<T>.load();
      CItemDataRoot* const dataRoot = m_pItem != nullptr ? m_pItem->GetDataRoot() : nullptr;
      return create != nullptr ? create(args, exporting, dataRoot, Root()) : nullptr;
    }
  }
  return CSerTreeView::CreateOperator(name, args, allocator);
}

template <class T>
void* CTrustedZoneTreeBase<T>::GetTreeData(tWord path, tWord /*asTree*/) {
  return CSerTreeView::GetTreeData(path, 1);
}

template <class T>
bool CTrustedZoneTreeBase<T>::InsertItem(const CListRow& /*row*/, void* object) {
  auto* const entry = static_cast<cSerializable*>(object);
  CListItem* const list = List();
  if (entry == nullptr || list == nullptr || !entry->IsBasedOn(T::kSerId)) return false;
  CListRow position{list->GetRootRowNode(), 0};
  if (!IsGroup(entry)) {
    position = {};
    list->GetFocusedRow(&position);
    auto* data = static_cast<cSerializable*>(list->GetRowData(&position));
    if (data == nullptr) return false;
    if (data->IsBasedOn(T::kSerId) && !IsGroup(data)) {
      position = ParentPosition(position);
      if (list->GetRowData(&position) == nullptr) return false;
    }
  }
  return CSerTreeView::InsertItem(position, object);
}

template class CTrustedZoneTreeBase<cDetectExcludeForUI>;
template class CTrustedZoneTreeBase<cBLTrustedAppForUI>;

CItemSink* CreateExclusionsTreeSink(CItemBase* /*item*/, void* /*context*/) { return new CExclusionsTree(); }
CItemSink* CreateTrustedAppsTreeSink(CItemBase* /*item*/, void* /*context*/) { return new CTrustedAppsTree(); }

}  // namespace product::ui
