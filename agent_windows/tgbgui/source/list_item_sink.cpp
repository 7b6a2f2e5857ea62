// The list item sink's default answers.
#include <tgbgui/list_item_sink.h>

bool CListItemSink::GetInfo(tWord) { return false; }
void* CListItemSink::GetItem(tDWORD) { return nullptr; }
void CListItemSink::Notify50(tWord, tWord) {}
bool CListItemSink::Query51(tWord) { return false; }
void CListItemSink::PrepareRows(tWord, tWord) {}
tDWORD CListItemSink::Query53(tWord) { return 0xFFFFFFFFu; }
bool CListItemSink::Query54(tWord, tWord, tWord) { return false; }
void* CListItemSink::GetTreeData(tWord, tWord) { return nullptr; }
void CListItemSink::Notify56() {}
void* CListItemSink::GetCurrentData() { return nullptr; }
bool CListItemSink::IsNewItemEdited() { return false; }
bool CListItemSink::IsPointerVector() { return false; }
bool CListItemSink::OnListMasterEvent(tDWORD, tWord) { return true; }
void CListItemSink::Notify61(tWord, tWord) {}
bool CListItemSink::Query62(tWord, tWord) { return true; }
bool CListItemSink::Query63(tWord, tWord, tWord) { return false; }
tDWORD CListItemSink::GetElementType() { return 0xFFFFFFFFu; }
// Together with IsItemReadOnly answering false, these defaults permit every operation on every
// row; a derived sink narrows them by overriding.
bool CListItemSink::CanOperate(tDWORD) { return true; }
bool CListItemSink::CanOperateItem(const CListRow&, tDWORD) { return true; }
bool CListItemSink::IsItemReadOnly(const CListRow&, tDWORD) { return false; }
// Turns the row into its index path and hands it on, so a derived sink can override this method to
// work with the row or OnPostOperateItemPath to work with indexes. A row without a node is still
// passed on, with an empty path.
bool CListItemSink::OnPostOperateItem(const CListRow& row, tDWORD operation, void* object) {
  std::vector<tDWORD> path;
  if (row.node != nullptr) row.node->GetIndexPath(path);
  return OnPostOperateItemPath(path, operation, object);
}
bool CListItemSink::OnPostOperateItemPath(const std::vector<tDWORD>&, tDWORD, void*) { return false; }
// Answers with an error rather than success, so the caller can tell that no editing took place.
tERROR CListItemSink::OnEditItem(CItemBase*) { return quindle::kErrNotImplemented; }
bool CListItemSink::InsertItem(const CListRow&, void*) { return false; }
void CListItemSink::RemoveItem(const CListRow&) {}
// Leaves both output pointers untouched, so a caller may read them only after an answer of true.
bool CListItemSink::FindMatchingItem(CListRow*, void**, void*) { return false; }
