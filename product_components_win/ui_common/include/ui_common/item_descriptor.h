// CListItemDescr: the detail panel of a list. Its "dataowner" property names a list of the dialog;
// the panel shows a private copy of the list's focused element and writes it back only when the
// list asks (set-info), so that edits reach the row at that moment and not before.
#pragma once

#include <ui_common/list_view.h>

#include <tgbgui/report_sink.h>

class CListItemDescr : public CDescriptor, public CListLinkTarget {
 public:
  CListItemDescr() noexcept = default;
  ~CListItemDescr() override;

  // The owner list's names (none without an owner list).
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;  // 0
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  void OnInitProps(CItemProps* props) override;                                     // 7: binds
  void OnInit() override;                                                           // 12: empty
  // 23: the owner list's handling, for the panel's own item.
  void OnItemChanged(CItemBase* item) override;

  // Shows a copy of the element (null: the panel is marked empty and its text cleared).
  bool OnLinkData(void* element) override;
  // The element takes the panel's copy; false for no element or no copy.
  bool SetInfo(void* element) override;
  CItemBase* LinkItem() const override { return m_pItem; }

  CListSinkMaster* Owner() const noexcept { return m_pOwner; }
  cSerializable* Copy() const noexcept { return m_pCopy; }

  // The item's state bit that marks the panel empty.
  static constexpr tDWORD kEmptyMark = 0x1;

 private:
  CListSinkMaster* m_pOwner = nullptr;
  cSerializable* m_pCopy = nullptr;
  tDWORD m_nType = 0;
};

namespace product::ui {

// The sink factory's creator for a "descriptor" item, owned by the caller until attached.
CItemSink* CreateListItemDescrSink(CItemBase* item, void* context);

}  // namespace product::ui
