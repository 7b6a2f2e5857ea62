/*
 * Finds the first descendant of an item with the given id, and the given type unless that is null,
 * depth first; the starting item itself is not tested.
 */
#include <tgbgui/find_child_item.h>

#include <ornwick/items.h>

#include <vector>

CItemBase* FindChildItem(CItemBase* item, const char* name, const char* type) {
  if (item == nullptr || name == nullptr) return nullptr;
  // An explicit stack: a deep dialog cannot exhaust the thread's stack.
  std::vector<CItemBase*> pending;
  for (tDWORD i = item->GetChildCount(); i-- > 0;) pending.push_back(item->GetChild(i));
  while (!pending.empty()) {
    CItemBase* const current = pending.back();
    pending.pop_back();
    if (current == nullptr) continue;
    if (current->m_strItemId == name && (type == nullptr || current->m_strItemType == type)) return current;
    // Pushed last to first, so that the first child is popped next: children A and B are visited
    // as A, all below A, then B.
    for (tDWORD i = current->GetChildCount(); i-- > 0;) pending.push_back(current->GetChild(i));
  }
  return nullptr;
}
