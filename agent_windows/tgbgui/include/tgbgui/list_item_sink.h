// The item sink of a list item: the list operations (slots 48 to 73) that the GUI library and the
// list views call, with the answers every list or tree view keeps unless it overrides them.
#pragma once

#include <tgbgui/descriptor_data_owner.h>

#include <ornwick/items.h>
#include <quindle/types.h>

#include <cstdint>
#include <vector>

// Record GetInfo fills: the element count and the change counter.
struct CVectorViewInfo {
  tDWORD count = 0;
  std::uint64_t changeCounter = 0;
};

class CListItemSink : public CDescriptorDataOwner {
 public:
  CListItemSink() noexcept = default;
  ~CListItemSink() override = default;

  virtual bool GetInfo(tWord record);                         // 48: false
  virtual void* GetItem(tDWORD index);                        // 49: null
  virtual void Notify50(tWord first, tWord second);           // 50
  virtual bool Query51(tWord word);                           // 51: false
  virtual void PrepareRows(tWord first, tWord second);        // 52
  virtual tDWORD Query53(tWord word);                         // 53: 0xFFFFFFFF
  virtual bool Query54(tWord first, tWord second, tWord third);  // 54: false
  virtual void* GetTreeData(tWord first, tWord second);       // 55: null
  virtual void Notify56();                                    // 56
  virtual void* GetCurrentData();                             // 57: null
  virtual bool IsNewItemEdited();                             // 58: false
  virtual bool IsPointerVector();                             // 59: false
  virtual bool OnListMasterEvent(tDWORD event, tWord word);   // 60: true
  virtual void Notify61(tWord first, tWord second);           // 61
  virtual bool Query62(tWord first, tWord second);            // 62: true
  virtual bool Query63(tWord first, tWord second, tWord third);  // 63: false
  virtual tDWORD GetElementType();                            // 64: 0xFFFFFFFF
  virtual bool CanOperate(tDWORD operation);                  // 65: true
  virtual bool CanOperateItem(const CListRow& row, tDWORD operation);  // 66: true
  virtual bool IsItemReadOnly(const CListRow& row, tDWORD operation);  // 67: false
  // 68: the row's index path to OnPostOperateItemPath; true refuses the operation.
  virtual bool OnPostOperateItem(const CListRow& row, tDWORD operation, void* object);
  virtual bool OnPostOperateItemPath(const std::vector<tDWORD>& path, tDWORD operation, void* object);  // 69: false
  virtual tERROR OnEditItem(CItemBase* item);                 // 70: 0x80000043 (no edit handler)
  virtual bool InsertItem(const CListRow& row, void* object);  // 71: false
  virtual void RemoveItem(const CListRow& row);               // 72
  virtual bool FindMatchingItem(CListRow* row, void** object, void* candidate);  // 73: false

  // The list view's names of slots 65 to 69 and 71 to 73.
  using CItemSink::OnItemChanged;
  bool IsOperationAllowed(tDWORD operation) { return CanOperate(operation); }
  bool CanOperateRow(const CListRow& row, tDWORD operation) { return CanOperateItem(row, operation); }
  bool IsRowReadOnly(const CListRow& row, tDWORD operation) { return IsItemReadOnly(row, operation); }
  bool OnItemChanged(const CListRow& row, tDWORD operation, void* object) {
    return OnPostOperateItem(row, operation, object);
  }
  bool CheckChangedItem(const std::vector<tDWORD>& path, tDWORD operation, void* object) {
    return OnPostOperateItemPath(path, operation, object);
  }
  bool InsertRow(const CListRow& row, void* object) { return InsertItem(row, object); }
  void RemoveRow(const CListRow& row) { RemoveItem(row); }
  bool FindEqual(CListRow* row, void** object, void* candidate) { return FindMatchingItem(row, object, candidate); }

  CListItem* List() const noexcept { return static_cast<CListItem*>(m_pItem); }
};
