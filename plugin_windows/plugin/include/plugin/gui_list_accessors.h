// The accessors of a list's rows, cells and columns. A list's rows are a tree of row nodes and its
// columns a tree of header nodes, both kept by the GUI library inside the list item: the iterator
// walks the rows of one row node, a cell stands for a row and a column, a column for one header
// node. Each carries the GUI root and the list item; node pointers are plain pointers into the
// list, never followed before the action on the GUI's thread found them in the list's trees.
#pragma once

#include <plugin/gui_item_accessor.h>

namespace plugin {

// The rows of a row node: its child nodes in order, then its virtual rows. nIdx counts them from
// 1; 0 is before the first.
class CComGUIListIterator final : public CGUIAccessorBase {
 public:
  CComGUIListIterator() noexcept : CGUIAccessorBase(kGuiItemKindListIterator) {}

  HRESULT STDMETHODCALLTYPE GetCount(LONG* pCount) override;
  HRESULT STDMETHODCALLTYPE Next(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE GetItemByIdx(LONG vId, IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Selected(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Hide(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Pos(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Expanded(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE Expand(VARIANT_BOOL bExpand) override;
  HRESULT STDMETHODCALLTYPE get_HasChildren(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Children(IDispatch** pChildren) override;
  HRESULT STDMETHODCALLTYPE Click(LONG nMode) override;
  HRESULT STDMETHODCALLTYPE Select(VARIANT_BOOL bSelect) override;
  HRESULT STDMETHODCALLTYPE Cell(ICGUIItem* pCol, ICGUIItem** pCell) override;
  // Polls the row's node every 100 ms until its stamp equals its owner's, without limit but for
  // the message loop's stop.
  HRESULT STDMETHODCALLTYPE WaitForEnd(LONG nParam) override;
  HRESULT STDMETHODCALLTYPE DoCommand(BSTR pCmd, VARIANT_BOOL bSync, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE Dump(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE Clone(IDispatch** pItem) override;

  // A new iterator with this one's root and list on (node, index).
  HRESULT Make(CRowNode* node, tDWORD index, IDispatch** out);

  CRowNode* pNode = nullptr;  // null: nothing to walk
  tDWORD nIdx = 0;

 private:
  // A flag action's nResult for the row.
  HRESULT FlagOf(ornwick::ControllerAction action, VARIANT_BOOL* pVal, const char16_t* member);
};

// One cell: a row given as node and position, and a column.
class CComGUIListCell final : public CGUIAccessorBase {
 public:
  CComGUIListCell() noexcept : CGUIAccessorBase(kGuiItemKindListCell) {}

  HRESULT STDMETHODCALLTYPE get_Text(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Icon(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Background(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Enable(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ValueInteger(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Check(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Type(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE SetValueInteger(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE SetCheck(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE Click(LONG nMode) override;
  HRESULT STDMETHODCALLTYPE Dump(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE Clone(IDispatch** pItem) override;

  CRowNode* pNode = nullptr;
  tDWORD nIdx = 0;
  CHeaderNode* pCol = nullptr;

 private:
  // The event of this cell's row and column with the member's argument in nParam4, sent; answered
  // as Answer does.
  HRESULT RunCell(ornwick::ControllerAction action, std::uintptr_t argument, cGuiControllerEvent& event,
                  GuiAccess access, const char16_t* member);
  HRESULT TextOf(ornwick::ControllerAction action, std::uintptr_t argument, BSTR* pVal, const char16_t* member);
  HRESULT ValueOf(LONG* pVal, const char16_t* member);
};

// One column of the header tree.
class CComGUIListCol final : public CGUIAccessorBase {
 public:
  CComGUIListCol() noexcept : CGUIAccessorBase(kGuiItemKindListColumn) {}

  HRESULT STDMETHODCALLTYPE get_Text(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Expanded(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE Expand(VARIANT_BOOL bExpand) override;
  HRESULT STDMETHODCALLTYPE GetCount(LONG* pCount) override;
  HRESULT STDMETHODCALLTYPE GetItem(BSTR vId, LONG nTimeout, VARIANT_BOOL bExact, IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE GetItemByIdx(LONG vId, IDispatch** pItem) override;
  HRESULT STDMETHODCALLTYPE Click(LONG nMode) override;
  HRESULT STDMETHODCALLTYPE Dump(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE Clone(IDispatch** pItem) override;

  // A new column accessor with this one's root and list on the column.
  HRESULT Make(CHeaderNode* column, bool self, IDispatch** out);

  CHeaderNode* pCol = nullptr;
  // Found by name as the very column searched: it then counts no sub-columns.
  bool bSelf = false;

 private:
  // The column's event (nParam1) with the two parameters and the text, sent; its nResult in
  // `result`, answered as Answer does.
  HRESULT Ask(ornwick::ControllerAction action, std::uintptr_t p2, std::uintptr_t p3, const char16_t* text,
              GuiAccess access, const char16_t* member, std::uintptr_t& result);
};

}  // namespace plugin
