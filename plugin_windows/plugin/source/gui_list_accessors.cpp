/*
 * Scripting access to a GUI list: its rows through an iterator, its cells and its columns. The
 * accessor objects hold only node addresses and a position; a member packs these into the nParam
 * fields of an event and runs, sends or posts it with one of the action functions here. The action
 * first looks the addresses up again in the list's own trees, then reads or changes the list.
 * Answers return in nResult or strText, and a failed lookup in nParam5, from which the member's
 * result code is made. Positions held by iterators and cells count from 1, and 0 stands before the
 * first row.
 */
#include <plugin/gui_list_accessors.h>

#include <tgbgui/node_value.h>

#include <pal/windows.h>

#include <cstdint>
#include <string>

namespace plugin {

namespace {

// The delay between two questions WaitForEnd puts to the GUI, so the end of a wait can be noticed
// about this much late.
constexpr DWORD kWaitPollMs = 100;

// The target as a list: null for any other item. Every list action checks this first.
CListItem* ListOf(CItemBase* item) noexcept {
  // The type string alone decides the downcast, so null has to be ruled out before the string is
  // read through the pointer.
  return item != nullptr && item->m_strItemType == "list" ? static_cast<CListItem*>(item) : nullptr;
}

// Whether `wanted` is `from` or lies below it: pointers are compared, never followed, until found
// in the tree.
bool RowNodeUnder(CRowNode* from, const void* wanted) {
  // A depth-first walk that stops at the first match. Its recursion is as deep as the tree, and a
  // miss visits the whole tree, which is the price paid on each event for never following an
  // address that may be stale.
  if (from == wanted) return true;
  const tDWORD count = from->GetChildCount();
  for (tDWORD i = 0; i < count; ++i) {
    CRowNode* const child = from->GetChild(i);
    if (child != nullptr && RowNodeUnder(child, wanted)) return true;
  }
  return false;
}

// The same walk over the header tree. The starting node counts as a match too, so the header root
// passes as a column here, and callers that cannot use it must sort it out themselves, as
// ResolveCell does.
bool ColumnUnder(CHeaderNode* from, const void* wanted) {
  if (from == wanted) return true;
  const tDWORD count = from->GetSubColumnCount();
  for (tDWORD i = 0; i < count; ++i) {
    CHeaderNode* const sub = from->GetSubColumn(i);
    if (sub != nullptr && ColumnUnder(sub, wanted)) return true;
  }
  return false;
}

// The node of nParam1 when it belongs to the list.
CRowNode* RowNodeOf(CListItem& list, std::uintptr_t node) {
  // The integer is turned back into a usable node pointer only after the walk has met that address
  // in the tree; until then it is a mere number to compare.
  CRowNode* const root = list.GetRootRowNode();
  if (node == 0 || root == nullptr || !RowNodeUnder(root, reinterpret_cast<const void*>(node))) return nullptr;
  return reinterpret_cast<CRowNode*>(node);
}

CHeaderNode* ColumnOf(CListItem& list, std::uintptr_t column) {
  CHeaderNode* const root = list.GetHeaderRoot();
  if (column == 0 || root == nullptr || !ColumnUnder(root, reinterpret_cast<const void*>(column))) return nullptr;
  return reinterpret_cast<CHeaderNode*>(column);
}

// What a check found, in the event for the member to answer by.
void Found(cGuiControllerEvent& event, GuiReach reach) { event.nParam5 = reach; }

// The list and the row node of nParam1 when it still belongs to the list; a null node is an
// empty iteration, not a gone one.
CRowNode* NodeOfEvent(CItemBase* item, cGuiControllerEvent& event, CListItem*& list) {
  // The list is set before the first return, so it may be null whenever this returns null; a
  // returned node guarantees a list. The zero test comes before the list test, so an event without
  // a node leaves no finding even on an item that is not a list.
  list = ListOf(item);
  if (event.nParam1 == 0) return nullptr;
  if (list == nullptr) {
    Found(event, kGuiNotList);
    return nullptr;
  }
  CRowNode* const node = RowNodeOf(*list, event.nParam1);
  if (node == nullptr) Found(event, kGuiNodeGone);
  return node;
}

std::uint64_t TotalRows(CRowNode& node) {
  // Widened before the addition so that two large counts cannot wrap. A node with 3 child nodes
  // and 2 virtual rows has 5 rows, at positions 1 to 5.
  return std::uint64_t{node.GetChildCount()} + node.GetVirtualRowCount();
}

// The row at position nParam2 of the node of nParam1: a child node's own row, or one of the
// node's virtual rows after them.
struct ResolvedRow {
  CListItem* list = nullptr;
  // The node whose rows are walked. For a child node's row it is the parent of row.node; for a
  // virtual row the two are the same.
  CRowNode* iterated = nullptr;
  // A node with a row number: 0 is the node's own row, and 1 upwards are its virtual rows.
  CListRow row;
  bool isVirtual = false;
  tDWORD position = 0;  // among the child nodes, or among the virtual rows
};

// Child nodes come first, virtual rows after them. With 3 children and 2 virtual rows, position 2
// gives the second child as {child, 0} with position 1; position 5 gives subRow 2, that is
// {iterated, 2}, also with position 1; position 6 gives subRow 3, which exceeds 2, and the row is
// reported gone. On false, the parts of out filled so far must not be relied on.
bool ResolveRow(CItemBase* item, cGuiControllerEvent& event, ResolvedRow& out) {
  out.iterated = NodeOfEvent(item, event, out.list);
  if (out.iterated == nullptr) return false;
  const auto index = static_cast<tDWORD>(event.nParam2);
  // Position 0 is a valid state of an iterator, before the first Next, so it gets a finding of its
  // own and not that of a vanished row.
  if (index == 0) {
    Found(event, kGuiNoRow);
    return false;
  }
  const tDWORD children = out.iterated->GetChildCount();
  if (index <= children) {
    CRowNode* const child = out.iterated->GetChild(index - 1);
    // The count may include an empty slot; it is answered like a row past the end.
    if (child == nullptr) {
      Found(event, kGuiRowGone);
      return false;
    }
    out.row = CListRow{child, 0};
    out.position = index - 1;
    return true;
  }
  // The index is above children here, so the subtraction cannot wrap and subRow starts at 1,
  // leaving 0 to mean a node's own row.
  const tDWORD subRow = index - children;
  if (subRow > out.iterated->GetVirtualRowCount()) {
    Found(event, kGuiRowGone);
    return false;
  }
  out.row = CListRow{out.iterated, subRow};
  out.isVirtual = true;
  out.position = subRow - 1;
  return true;
}

// A row and a column (nParam3) that both belong to the list; a cell's row node is never null.
bool ResolveCell(CItemBase* item, cGuiControllerEvent& event, ResolvedRow& row, CHeaderNode*& column) {
  // Tested here because NodeOfEvent takes a null node for an empty iteration and returns without a
  // finding, which would make a cell without a node look like one that was reached.
  if (event.nParam1 == 0) {
    Found(event, kGuiNodeGone);
    return false;
  }
  if (!ResolveRow(item, event, row)) return false;
  // The list is set by now: ResolveRow succeeds only with a node, and a node is found only in a
  // list.
  column = ColumnOf(*row.list, event.nParam3);
  if (column == nullptr) {
    Found(event, kGuiColumnGone);
    return false;
  }
  // The header root is a column only of a list without columns, where it stands as the one.
  if (column == row.list->GetHeaderRoot() && column->GetSubColumnCount() != 0) {
    Found(event, kGuiNotColumn);
    return false;
  }
  return true;
}

// The cell itself, or null when the list has none there.
CListCell* CellOf(const ResolvedRow& row, CHeaderNode* column) {
  // Cleared first, so the cell is null unless GetCellInfo fills it in.
  CListCellInfo info{};
  if (!row.list->GetCellInfo(&row.row, column, &info, 0)) return nullptr;
  return info.cell;
}

// A click at the centre of a row's, a header's or a cell's rectangle on the list's window.
void ClickAt(CListItem& list, const CListRow* row, CHeaderNode* column, tDWORD flags, bool right, bool sync) {
  // The arguments choose the target: a row alone gives the row, a column alone its header, both
  // together the cell. The flags select which rectangle of that part is meant. Row and cell
  // callers scroll with EnsureVisible first, because the point is computed from where the part is
  // now.
  CItemRect rect;
  list.GetPartRect(row, column, &rect, flags);
  const POINT centre = RectCentre(RECT{rect.left, rect.top, rect.right, rect.bottom});
  SimulateMouseClick(static_cast<HWND>(list.GetWindowHandle()), centre.x, centre.y, right, sync);
}

HRESULT GiveEventText(const cGuiControllerEvent& event, BSTR* out) {
  return GiveText(event.strText.Text(), event.strText.Length(), out);
}

// A pause between polls, measured on the monotonic clock as every timed wait of the system is.
void Pause(DWORD milliseconds) {
  // Nothing signals this event, so the wait below runs to its timeout. If it cannot be created,
  // Sleep still keeps the polling loop from spinning.
  const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (never == nullptr) {
    Sleep(milliseconds);
    return;
  }
  WaitForSingleObject(never, milliseconds);
  CloseHandle(never);
}

// ------------------------------------------------------------------------- iterator actions

void RowCountAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  CListItem* list = nullptr;
  CRowNode* const node = NodeOfEvent(item, event, list);
  // After a failed lookup nResult is not written; the finding in nParam5 tells that case from a
  // real count.
  if (node != nullptr) event.nResult = static_cast<std::uintptr_t>(TotalRows(*node));
}

// Whether position nParam2 has a row after it.
void RowAfterAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  CListItem* list = nullptr;
  CRowNode* const node = NodeOfEvent(item, event, list);
  // The strict comparison serves two callers. Next passes a position from 1: with 5 rows, 4 has a
  // row after it and 5 has none. GetItemByIdx passes an index from 0, for which the same test
  // means that the index exists: 4 does, 5 does not.
  if (node != nullptr) event.nResult = static_cast<tDWORD>(event.nParam2) < TotalRows(*node) ? 1 : 0;
}

void RowKeyAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  if (!ResolveRow(item, event, row)) return;
  cNodeValue key;
  row.list->GetRowKey(&row.row, &key);
  // Only a key of the text kind is given out; for other kinds the event's text is left as it was.
  if (key.GetKind() == cNodeValue::kText) static_cast<void>(event.strText.Assign(key.GetText(), quindle::kCodePageNarrow));
}

void RowSelectedAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  // The state is kept per row number within a node, so the number has to go along for a virtual
  // row to answer for itself and not for its node.
  if (ResolveRow(item, event, row)) event.nResult = (row.row.node->GetRowState(row.row.number) & kRowSelected) != 0;
}

void RowHiddenAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  // Visibility belongs to the node, so a virtual row answers with that of the node it lies in.
  if (ResolveRow(item, event, row)) event.nResult = !row.row.node->IsVisible();
}

void RowPositionAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  // Children and virtual rows are counted separately, each from 0. With 3 children and 2 virtual
  // rows, iterator position 4 is virtual row 0.
  if (ResolveRow(item, event, row)) event.nResult = row.position;
}

void RowExpandedAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  // For a virtual row, row.node is the iterated node, so without the isVirtual test the answer
  // would be about the parent.
  if (ResolveRow(item, event, row) && !row.isVirtual) event.nResult = row.row.node->IsExpanded();
}

void RowExpandAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  // The same test matters more here: expanding or collapsing through a virtual row would act on
  // the node that holds it.
  if (ResolveRow(item, event, row) && !row.isVirtual) row.row.node->Expand(event.nParam3 != 0);
}

void RowHasChildrenAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  if (ResolveRow(item, event, row)) event.nResult = TotalRows(*row.row.node) != 0;
}

// The node whose rows lie below the row: a child node's own; none for a virtual row.
void RowChildrenAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  if (ResolveRow(item, event, row) && !row.isVirtual) event.nResult = reinterpret_cast<std::uintptr_t>(row.row.node);
}

void RowClickAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  if (!ResolveRow(item, event, row)) return;
  // Scrolling has to come before ClickAt, which reads the row's rectangle at once and clicks at
  // its centre.
  row.list->EnsureVisible(&row.row);
  ClickAt(*row.list, &row.row, nullptr, 0, event.nParam3 != 0, true);
}

void RowSelectAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  if (!ResolveRow(item, event, row)) return;
  row.list->EnsureVisible(&row.row);
  // Selection and current row are set separately: the row becomes the current one even when
  // nParam3 is 0 and its selection is taken away.
  row.row.node->SetRowSelection(row.row.number, event.nParam3 != 0, 1);
  row.list->SetCurrentRow(&row.row, 0, 1);
}

// 1 while the row's node carries a stamp other than the one its owner keeps.
void RowWaitAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  // Stamps belong to nodes, so for a virtual row the iterated node is the one compared.
  if (ResolveRow(item, event, row)) event.nResult = row.row.node->GetStamp() != row.row.node->GetOwnerStamp();
}

// Fills the action of the event DoCommand makes; the command itself is passed on to
// CGUIItemId::DoCommand.
void NoAction(CRootItem*, CItemBase*, void*) {}

// The checks alone, before a posted click.
void CellCheckAction(CRootItem*, CItemBase* item, void* data) {
  ResolvedRow row;
  CHeaderNode* column = nullptr;
  // The result can be dropped, since whatever failed is already recorded in the event by Found,
  // and that is what the member reads.
  static_cast<void>(ResolveCell(item, EventOf(data), row, column));
}

// ----------------------------------------------------------------------------- cell actions

void CellTextAction(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  CHeaderNode* column = nullptr;
  if (!ResolveCell(item, event, row, column)) return;
  CListCell* const cell = CellOf(row, column);
  // A place without a cell and a cell without text are treated alike: no finding, and the event's
  // text is left alone.
  if (cell != nullptr && cell->GetText() != nullptr) GiveGuiText(root, cell->GetText(), event);
}

// nParam4 0 the icon, 1 the background.
void CellImageAction(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  CHeaderNode* column = nullptr;
  if (!ResolveCell(item, event, row, column)) return;
  const bool background = event.nParam4 == 1;
  if (CListCell* const cell = CellOf(row, column)) {
    GuiImageText(*root, cell->GetImage(background ? 1 : 0), background, event.strText);
  }
}

void CellEnabledAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  CHeaderNode* column = nullptr;
  if (!ResolveCell(item, event, row, column)) return;
  // Where the list has no cell, nResult is not written; only an existing cell without the disabled
  // bit reports 1 here.
  if (CListCell* const cell = CellOf(row, column)) event.nResult = (cell->GetState() & kCellDisabled) == 0;
}

void CellValueAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  CHeaderNode* column = nullptr;
  if (!ResolveCell(item, event, row, column)) return;
  CListCell* const cell = CellOf(row, column);
  const cNodeValue* const value = cell != nullptr ? cell->GetValue() : nullptr;
  // Cut to the low 32 bits for the trip through nResult. A value of -1 travels as 4294967295, and
  // ValueOf turns it back into -1.
  if (value != nullptr) event.nResult = static_cast<std::uint32_t>(value->ToInt64());
}

void CellTypeAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  CHeaderNode* column = nullptr;
  if (!ResolveCell(item, event, row, column)) return;
  // The call must succeed and the flag must be set as well; otherwise no type name is given.
  bool check = false;
  if (row.list->IsCheckCell(&row.row, column, &check) && check) {
    static_cast<void>(event.strText.Assign(u"check", quindle::kCodePageUtf16));
  }
}

void CellSetValueAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  CHeaderNode* column = nullptr;
  if (!ResolveCell(item, event, row, column)) return;
  cNodeValue value;
  // Undoes the unsigned form in which the number travelled: -5 arrives in nParam4 as 4294967291,
  // becomes -5 again as a 32-bit number, and is then widened with its sign.
  value.SetInt64(static_cast<std::int32_t>(event.nParam4));
  row.list->SetCellValue(&row.row, column, &value);
}

void CellClickAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  ResolvedRow row;
  CHeaderNode* column = nullptr;
  if (!ResolveCell(item, event, row, column)) return;
  row.list->EnsureVisible(&row.row);
  ClickAt(*row.list, &row.row, column, 0, event.nParam4 != 0, true);
}

// --------------------------------------------------------------------------- column actions

constexpr std::uintptr_t kRead = 0;
// Modes for nParam2, apart from the GuiAccess values of the same names. ColumnLookupAction uses
// this one for a search by name, which changes nothing, so its callers still run it with
// GuiAccess::kRead.
constexpr std::uintptr_t kChange = 1;

// Unlike a null row node, a null column is not an empty case: ColumnOf refuses it and it is
// reported gone. The header root is accepted, because the columns are counted and looked up from
// there. A returned column guarantees that list is set.
CHeaderNode* ColumnOfEvent(CItemBase* item, cGuiControllerEvent& event, CListItem*& list) {
  list = ListOf(item);
  if (list == nullptr) {
    Found(event, kGuiNotList);
    return nullptr;
  }
  CHeaderNode* const column = ColumnOf(*list, event.nParam1);
  if (column == nullptr) Found(event, kGuiColumnGone);
  return column;
}

void ColumnCheckAction(CRootItem*, CItemBase* item, void* data) {
  CListItem* list = nullptr;
  // Leaves only the finding and writes no result, which makes it fit both as the test before a
  // posted click and as the count of a column found as itself.
  static_cast<void>(ColumnOfEvent(item, EventOf(data), list));
}

void ColumnTitleAction(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  CListItem* list = nullptr;
  CHeaderNode* const column = ColumnOfEvent(item, event, list);
  if (column != nullptr && column->GetTitle() != nullptr) GiveGuiText(root, column->GetTitle(), event);
}

// nParam2 0 reads the expanded bit, 1 expands (nParam3 true) or collapses.
void ColumnExpandAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  CListItem* list = nullptr;
  CHeaderNode* const column = ColumnOfEvent(item, event, list);
  if (column == nullptr) return;
  // Any other mode reads, so a stray value cannot change the column.
  if (event.nParam2 == kChange) {
    column->Expand(event.nParam3 != 0);
  } else {
    event.nResult = (column->GetState() & kColumnExpanded) != 0;
  }
}

// A list without columns stands as its own one column under the header root.
void ColumnCountAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  CListItem* list = nullptr;
  CHeaderNode* const column = ColumnOfEvent(item, event, list);
  if (column == nullptr) return;
  const tDWORD count = column->GetSubColumnCount();
  // Three outcomes: a column with 4 sub-columns gives 4, a header root without any gives 1, and
  // any other column without sub-columns gives 0.
  event.nResult = count != 0 ? count : column == list->GetHeaderRoot() ? 1 : 0;
}

// nParam2 1 finds the column named by the text (as GUI text), 0 takes sub-column nParam3.
void ColumnLookupAction(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  CListItem* list = nullptr;
  CHeaderNode* const column = ColumnOfEvent(item, event, list);
  if (column == nullptr) return;
  CHeaderNode* found = nullptr;
  if (event.nParam2 == kChange) {
    // The text is converted to the GUI's form before the search. A null result is no finding: it
    // leaves as nResult 0, and GetItem tells the two apart.
    found = column->FindSubColumn(GuiTextOf(root, event).c_str());
  } else {
    // Taken as unsigned, so a negative index fails the comparison with the count: -1 arrives as
    // 4294967295.
    const auto index = static_cast<tDWORD>(event.nParam3);
    const tDWORD count = column->GetSubColumnCount();
    if (index < count) {
      found = column->GetSubColumn(index);
    } else if (count == 0 && index == 0 && column == list->GetHeaderRoot()) {
      // Keeps lookup in step with ColumnCountAction: a header root that counts 1 without
      // sub-columns must also yield something at index 0, namely itself.
      found = column;
    }
  }
  event.nResult = reinterpret_cast<std::uintptr_t>(found);
}

// Mode 0 posts a left click, 1 sends a right one, 2 sends a left one at the header's click area.
void ColumnClickAction(CRootItem*, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  CListItem* list = nullptr;
  CHeaderNode* const column = ColumnOfEvent(item, event, list);
  if (column == nullptr) return;
  // Only mode 0 passes sync as false to the mouse simulation. An unknown mode clicks nothing.
  switch (event.nParam2) {
    case 0:
      ClickAt(*list, nullptr, column, 0, false, false);
      break;
    case 1:
      ClickAt(*list, nullptr, column, 0, true, true);
      break;
    case 2:
      ClickAt(*list, nullptr, column, kListRectClickArea, false, true);
      break;
    default:
      break;
  }
}

// The list's tree roots, read on the GUI's thread.
void RootRowNodeAction(CRootItem*, CItemBase* item, void* data) {
  // Sent without the Reaching wrapper and without Found: for an item that is not a list, nResult
  // simply stays unwritten.
  if (CListItem* const list = ListOf(item)) EventOf(data).nResult = reinterpret_cast<std::uintptr_t>(list->GetRootRowNode());
}

void HeaderRootAction(CRootItem*, CItemBase* item, void* data) {
  if (CListItem* const list = ListOf(item)) EventOf(data).nResult = reinterpret_cast<std::uintptr_t>(list->GetHeaderRoot());
}

// Makes an accessor of the wanted kind bound to the same root and item as the given one. Its node,
// position and column are not set here, so the caller fills them in before handing the object out.
// After a failure nothing has been initialised.
template <class Accessor>
HRESULT MakeOn(const CGUIItemId& from, Accessor*& made) {
  const HRESULT result = CGUIAccessorBase::Make(made);
  if (SUCCEEDED(result)) made->Init(from.pRoot, from.pItem, nullptr, quindle::kCodePageUtf16);
  return result;
}

std::string Unsigned(std::uint32_t value) { return std::to_string(value); }

}  // namespace

// ------------------------------------------------------------------------------- the iterator

HRESULT CComGUIListIterator::Make(CRowNode* node, tDWORD index, IDispatch** out) {
  // The index is a position from 1, or 0 to stand before the first row. The node is not checked
  // here; each later event looks it up again, so an iterator may outlive its node.
  CComGUIListIterator* made = nullptr;
  const HRESULT result = MakeOn(*this, made);
  if (FAILED(result)) return result;
  made->pNode = node;
  made->nIdx = index;
  HandOut(made, out);
  return S_OK;
}

// An event of the iterator's row with the member's argument in nParam3, its action checked.
template <ornwick::ControllerAction Action>
struct RowEvent : cGuiControllerEvent {
  // The action is a template argument so that its checked form, Reaching<Action>, is still a plain
  // function that fits the event's action pointer. The node goes in as a number and is not
  // followed on this side.
  RowEvent(const CComGUIListIterator& on, std::uintptr_t argument = 0) : cGuiControllerEvent(&Reaching<Action>) {
    nParam1 = reinterpret_cast<std::uintptr_t>(on.pNode);
    nParam2 = on.nIdx;
    nParam3 = argument;
  }
};

HRESULT CComGUIListIterator::GetCount(LONG* pCount) {
  // Counts all rows of the node, wherever the iterator stands: RowCountAction does not look at
  // nParam2.
  RowEvent<&RowCountAction> event(*this);
  const HRESULT reached = Run(event, GuiAccess::kRead, u"GetCount");
  if (pCount != nullptr) *pCount = static_cast<LONG>(event.nResult);
  return reached;
}

HRESULT CComGUIListIterator::Next(VARIANT_BOOL* pVal) {
  RowEvent<&RowAfterAction> event(*this);
  const HRESULT reached = Run(event, GuiAccess::kRead, u"Next");
  const bool more = event.nResult != 0;
  // The position moves only when a row follows. With 5 rows, five calls return true and end on 5;
  // a sixth returns false and stays on 5, so the last row can still be read, and a row added later
  // is found by the next call.
  if (more) ++nIdx;
  if (pVal != nullptr) *pVal = Flag(more);
  return reached;
}

HRESULT CComGUIListIterator::GetItemByIdx(LONG vId, IDispatch** pItem) {
  const auto index = static_cast<tDWORD>(vId);
  RowEvent<&RowAfterAction> event(*this);
  // Replaces the iterator's own position with the index asked for; the iterator itself does not
  // move.
  event.nParam2 = index;
  const HRESULT reached = Run(event, GuiAccess::kRead, u"GetItemByIdx");
  // A missing row gives a null item, while the result code stays the one Run returned, with no
  // S_FALSE as in the column lookups.
  if (event.nResult == 0) {
    if (pItem != nullptr) *pItem = nullptr;
    return reached;
  }
  // From an index counted from 0 to a position counted from 1: index 4 of 5 rows makes an iterator
  // at position 5.
  return Make(pNode, index + 1, pItem);
}

HRESULT CComGUIListIterator::get_Id(BSTR* pVal) {
  RowEvent<&RowKeyAction> event(*this);
  const HRESULT reached = Run(event, GuiAccess::kRead, u"Id");
  // The text is given out even after a failed run, so the out parameter is handled on both paths;
  // the run's failure then takes precedence over one from giving the text.
  const HRESULT given = GiveEventText(event, pVal);
  return FAILED(reached) ? reached : given;
}

// Takes the action at run time, which RowEvent cannot, so callers must pass it already wrapped in
// Reaching or the findings are not handled.
HRESULT CComGUIListIterator::FlagOf(ornwick::ControllerAction action, VARIANT_BOOL* pVal, const char16_t* member) {
  cGuiControllerEvent event(action);
  event.nParam1 = reinterpret_cast<std::uintptr_t>(pNode);
  event.nParam2 = nIdx;
  const HRESULT reached = Run(event, GuiAccess::kRead, member);
  if (pVal != nullptr) *pVal = Flag(event.nResult != 0);
  return reached;
}

HRESULT CComGUIListIterator::get_Selected(VARIANT_BOOL* pVal) {
  return FlagOf(&Reaching<&RowSelectedAction>, pVal, u"Selected");
}

HRESULT CComGUIListIterator::get_Hide(VARIANT_BOOL* pVal) { return FlagOf(&Reaching<&RowHiddenAction>, pVal, u"Hide"); }

HRESULT CComGUIListIterator::get_Pos(LONG* pVal) {
  RowEvent<&RowPositionAction> event(*this);
  const HRESULT reached = Run(event, GuiAccess::kRead, u"Pos");
  if (pVal != nullptr) *pVal = static_cast<LONG>(event.nResult);
  return reached;
}

HRESULT CComGUIListIterator::get_Expanded(VARIANT_BOOL* pVal) {
  return FlagOf(&Reaching<&RowExpandedAction>, pVal, u"Expanded");
}

HRESULT CComGUIListIterator::Expand(VARIANT_BOOL bExpand) {
  RowEvent<&RowExpandAction> event(*this, bExpand != VARIANT_FALSE);
  return Run(event, GuiAccess::kChange, u"Expand");
}

HRESULT CComGUIListIterator::get_HasChildren(VARIANT_BOOL* pVal) {
  return FlagOf(&Reaching<&RowHasChildrenAction>, pVal, u"HasChildren");
}

HRESULT CComGUIListIterator::get_Children(IDispatch** pChildren) {
  RowEvent<&RowChildrenAction> event(*this);
  const HRESULT reached = Run(event, GuiAccess::kRead, u"Children");
  // Stricter than FAILED: any code but S_OK, success codes included, yields no child iterator.
  if (reached != S_OK) {
    if (pChildren != nullptr) *pChildren = nullptr;
    return reached;
  }
  // The new iterator stands at 0, before the first child row, so Next has to be called before
  // members that need a row can answer.
  return Make(reinterpret_cast<CRowNode*>(event.nResult), 0, pChildren);
}

HRESULT CComGUIListIterator::Click(LONG nMode) {
  RowEvent<&RowClickAction> event(*this, nMode != 0);
  return Run(event, GuiAccess::kChange, u"Click");
}

HRESULT CComGUIListIterator::Select(VARIANT_BOOL bSelect) {
  RowEvent<&RowSelectAction> event(*this, bSelect != VARIANT_FALSE);
  return Run(event, GuiAccess::kChange, u"Select");
}

HRESULT CComGUIListIterator::Cell(ICGUIItem* pCol, ICGUIItem** pCell) {
  // The column object comes from the caller, so it has to pass two tests before its pCol is read:
  // the reported item kind and the dynamic_cast.
  LONG kind = -1;
  auto* const column = GuiItemKindOf(pCol, kind) && kind == kGuiItemKindListColumn
                           ? dynamic_cast<CComGUIListCol*>(pCol)
                           : nullptr;
  if (column == nullptr) return E_INVALIDARG;
  CComGUIListCell* made = nullptr;
  const HRESULT result = MakeOn(*this, made);
  if (FAILED(result)) return result;
  // Owns the new cell until it is detached to the caller; with a null pCell it is released on
  // return and not leaked.
  uvo::iface_ptr_t<CComGUIListCell> held = uvo::adopt_iface(made);
  made->pNode = pNode;
  made->nIdx = nIdx;
  // Whether this column belongs to the same list is not tested here; ResolveCell does it each time
  // a cell member runs.
  made->pCol = column->pCol;
  if (pCell != nullptr) *pCell = held.detach();
  return S_OK;
}

HRESULT CComGUIListIterator::WaitForEnd(LONG nParam) {
  // Polls with a fresh event each round, so no earlier result is carried over. The loop ends when
  // the stamps agree, when Run returns anything but S_OK, when automation is stopping, or when
  // there is no root; it has no time limit of its own.
  while (pRoot != nullptr) {
    RowEvent<&RowWaitAction> event(*this, static_cast<std::uint32_t>(nParam));
    const HRESULT reached = Run(event, GuiAccess::kRead, u"WaitForEnd");
    if (reached != S_OK || event.nResult == 0) return reached;
    // The call holds the message loop: an unload that stops it must not wait on the GUI.
    if (GuiAutomationStopping()) break;
    Pause(kWaitPollMs);
  }
  return S_OK;
}

HRESULT CComGUIListIterator::DoCommand(BSTR pCmd, VARIANT_BOOL bSync, VARIANT* pVal) {
  cGuiControllerEvent event(&NoAction);
  return CGUIItemId::DoCommand(event, pCmd, bSync != VARIANT_FALSE, pVal);
}

HRESULT CComGUIListIterator::Dump(BSTR* pVal) {
  return DumpWith(", pNode: 0x" + PointerText(pNode) + ", nIdx: " + Unsigned(nIdx), pVal);
}

// The copy starts at the same position and then moves on its own.
HRESULT CComGUIListIterator::Clone(IDispatch** pItem) { return Make(pNode, nIdx, pItem); }

// ------------------------------------------------------------------------------------ the cell

HRESULT CComGUIListCell::RunCell(ornwick::ControllerAction action, std::uintptr_t argument, cGuiControllerEvent& event,
                             GuiAccess access, const char16_t* member) {
  // Replaces whatever action the event was made with, which is why members may construct it with
  // nullptr. Node, position and column fill nParam1 to nParam3 as ResolveCell reads them, so a
  // cell member's argument goes into nParam4, not nParam3 as for rows.
  event.pfnAction = action;
  event.nParam1 = reinterpret_cast<std::uintptr_t>(pNode);
  event.nParam2 = nIdx;
  event.nParam3 = reinterpret_cast<std::uintptr_t>(pCol);
  event.nParam4 = argument;
  return CGUIAccessorBase::Run(event, access, member);
}

HRESULT CComGUIListCell::TextOf(ornwick::ControllerAction action, std::uintptr_t argument, BSTR* pVal,
                                const char16_t* member) {
  cGuiControllerEvent event(action);
  // Same order as in get_Id: the text is given out in either case, and a failure of the run
  // outranks one from giving the text.
  const HRESULT reached = RunCell(action, argument, event, GuiAccess::kRead, member);
  const HRESULT given = GiveEventText(event, pVal);
  return FAILED(reached) ? reached : given;
}

HRESULT CComGUIListCell::get_Text(BSTR* pVal) { return TextOf(&Reaching<&CellTextAction>, 0, pVal, u"Text"); }

HRESULT CComGUIListCell::get_Icon(BSTR* pVal) { return TextOf(&Reaching<&CellImageAction>, 0, pVal, u"Icon"); }

HRESULT CComGUIListCell::get_Background(BSTR* pVal) {
  return TextOf(&Reaching<&CellImageAction>, 1, pVal, u"Background");
}

HRESULT CComGUIListCell::get_Enable(VARIANT_BOOL* pVal) {
  cGuiControllerEvent event(nullptr);
  const HRESULT reached = RunCell(&Reaching<&CellEnabledAction>, 0, event, GuiAccess::kRead, u"Enable");
  if (pVal != nullptr) *pVal = Flag(event.nResult != 0);
  return reached;
}

// Serves both the integer value and the check state, which are the same cell value; member only
// names the caller to Run.
HRESULT CComGUIListCell::ValueOf(LONG* pVal, const char16_t* member) {
  cGuiControllerEvent event(nullptr);
  const HRESULT reached = RunCell(&Reaching<&CellValueAction>, 0, event, GuiAccess::kRead, member);
  if (pVal != nullptr) *pVal = static_cast<LONG>(static_cast<std::uint32_t>(event.nResult));
  return reached;
}

HRESULT CComGUIListCell::get_ValueInteger(LONG* pVal) { return ValueOf(pVal, u"ValueInteger"); }

HRESULT CComGUIListCell::get_Check(LONG* pVal) { return ValueOf(pVal, u"Check"); }

HRESULT CComGUIListCell::get_Type(BSTR* pVal) { return TextOf(&Reaching<&CellTypeAction>, 0, pVal, u"Type"); }

HRESULT CComGUIListCell::SetValueInteger(LONG newVal) {
  cGuiControllerEvent event(nullptr);
  // Made unsigned first, so that a negative number is not spread over the upper half of a 64-bit
  // parameter.
  return RunCell(&Reaching<&CellSetValueAction>, static_cast<std::uint32_t>(newVal), event, GuiAccess::kEdit,
             u"SetValueInteger");
}

// A check state is written as the cell's integer value, so Run is told the member name
// SetValueInteger here too.
HRESULT CComGUIListCell::SetCheck(LONG newVal) { return SetValueInteger(newVal); }

HRESULT CComGUIListCell::Click(LONG nMode) {
  // Two steps: the check is run first to learn whether the cell can be reached, then the click is
  // posted. The answer therefore speaks of the check, not of what the click did. CellClickAction
  // resolves the row and column once more, since the list may have changed in between.
  const std::uintptr_t reach = CGUIAccessorBase::Reach(&Reaching<&CellCheckAction>, reinterpret_cast<std::uintptr_t>(pNode),
                                                       nIdx, reinterpret_cast<std::uintptr_t>(pCol));
  // A click the GUI could place nowhere is not posted.
  if (reach == kGuiReached) {
    cGuiControllerEvent event(&Reaching<&CellClickAction>);
    event.nParam1 = reinterpret_cast<std::uintptr_t>(pNode);
    event.nParam2 = nIdx;
    event.nParam3 = reinterpret_cast<std::uintptr_t>(pCol);
    event.nParam4 = nMode != 0;
    Post(event);
  }
  return Answer(reach, GuiAccess::kChange, u"Click");
}

HRESULT CComGUIListCell::Dump(BSTR* pVal) {
  return DumpWith(", pNode: 0x" + PointerText(pNode) + ", nIdx: " + Unsigned(nIdx) + ", pCol: 0x" + PointerText(pCol),
                  pVal);
}

HRESULT CComGUIListCell::Clone(IDispatch** pItem) {
  CComGUIListCell* made = nullptr;
  const HRESULT result = MakeOn(*this, made);
  if (FAILED(result)) return result;
  made->pNode = pNode;
  made->nIdx = nIdx;
  made->pCol = pCol;
  HandOut(made, pItem);
  return S_OK;
}

// ---------------------------------------------------------------------------------- the column

HRESULT CComGUIListCol::Make(CHeaderNode* column, bool self, IDispatch** out) {
  CComGUIListCol* made = nullptr;
  const HRESULT result = MakeOn(*this, made);
  if (FAILED(result)) return result;
  made->pCol = column;
  // Marks a column that was found as the very one searched from. GetCount goes by it, and Clone
  // carries it over.
  made->bSelf = self;
  HandOut(made, out);
  return S_OK;
}

HRESULT CComGUIListCol::get_Text(BSTR* pVal) {
  cGuiControllerEvent event(&Reaching<&ColumnTitleAction>);
  event.nParam1 = reinterpret_cast<std::uintptr_t>(pCol);
  const HRESULT reached = Run(event, GuiAccess::kRead, u"Text");
  const HRESULT given = GiveEventText(event, pVal);
  return FAILED(reached) ? reached : given;
}

HRESULT CComGUIListCol::Ask(ornwick::ControllerAction action, std::uintptr_t p2, std::uintptr_t p3,
                             const char16_t* text, GuiAccess access, const char16_t* member, std::uintptr_t& result) {
  cGuiControllerEvent event(action);
  event.nParam1 = reinterpret_cast<std::uintptr_t>(pCol);
  event.nParam2 = p2;
  event.nParam3 = p3;
  // Text is needed only for a search by name; other callers pass null and leave it unset.
  if (text != nullptr) static_cast<void>(event.strText.Assign(text, quindle::kCodePageUtf16));
  const HRESULT reached = Run(event, access, member);
  // Copied out even when the run failed, so callers test the returned code as well as the value.
  result = event.nResult;
  return reached;
}

HRESULT CComGUIListCol::get_Expanded(VARIANT_BOOL* pVal) {
  std::uintptr_t expanded = 0;
  const HRESULT reached = Ask(&Reaching<&ColumnExpandAction>, kRead, 0, nullptr, GuiAccess::kRead, u"Expanded", expanded);
  if (pVal != nullptr) *pVal = Flag(expanded != 0);
  return reached;
}

HRESULT CComGUIListCol::Expand(VARIANT_BOOL bExpand) {
  std::uintptr_t ignored = 0;
  return Ask(&Reaching<&ColumnExpandAction>, kChange, bExpand != VARIANT_FALSE, nullptr, GuiAccess::kChange, u"Expand",
              ignored);
}

HRESULT CComGUIListCol::GetCount(LONG* pCount) {
  std::uintptr_t count = 0;
  // The column found as itself counts none, but is still asked for.
  const HRESULT reached =
      Ask(bSelf ? &Reaching<&ColumnCheckAction> : &Reaching<&ColumnCountAction>, 0, 0, nullptr, GuiAccess::kRead,
           u"GetCount", count);
  if (pCount != nullptr) *pCount = static_cast<LONG>(count);
  return reached;
}

HRESULT CComGUIListCol::GetItem(BSTR vId, LONG, VARIANT_BOOL bExact, IDispatch** pItem) {
  std::uintptr_t found = 0;
  // A null name is searched for as an empty one.
  const HRESULT reached = Ask(&Reaching<&ColumnLookupAction>, kChange, bExact != VARIANT_FALSE, vId != nullptr ? vId : u"",
                               GuiAccess::kRead, u"GetItem", found);
  if (found == 0) {
    if (pItem != nullptr) *pItem = nullptr;
    // S_FALSE means that the list was asked and has no such column. If the run gave another code,
    // or there is no root to ask, that code is passed on unchanged.
    return reached != S_OK || pRoot == nullptr ? reached : S_FALSE;
  }
  auto* const column = reinterpret_cast<CHeaderNode*>(found);
  // A hit on the column itself must be marked, or GetCount would count it as having one column
  // again.
  return Make(column, column == pCol, pItem);
}

HRESULT CComGUIListCol::GetItemByIdx(LONG vId, IDispatch** pItem) {
  std::uintptr_t found = 0;
  const HRESULT reached = Ask(&Reaching<&ColumnLookupAction>, kRead, static_cast<std::uint32_t>(vId), nullptr,
                               GuiAccess::kRead, u"GetItemByIdx", found);
  if (found == 0) {
    if (pItem != nullptr) *pItem = nullptr;
    return reached != S_OK || pRoot == nullptr ? reached : S_FALSE;
  }
  return Make(reinterpret_cast<CHeaderNode*>(found), false, pItem);
}

HRESULT CComGUIListCol::Click(LONG nMode) {
  // Checked first and then posted, as for a cell. The mode is passed on as a number because
  // ColumnClickAction knows three; -1 becomes 4294967295, matches none of them and clicks nothing.
  const std::uintptr_t reach =
      CGUIAccessorBase::Reach(&Reaching<&ColumnCheckAction>, reinterpret_cast<std::uintptr_t>(pCol));
  if (reach == kGuiReached) {
    PostAction(&Reaching<&ColumnClickAction>, reinterpret_cast<std::uintptr_t>(pCol), static_cast<std::uint32_t>(nMode));
  }
  return Answer(reach, GuiAccess::kChange, u"Click");
}

HRESULT CComGUIListCol::Dump(BSTR* pVal) { return DumpWith(", pCol: 0x" + PointerText(pCol), pVal); }

HRESULT CComGUIListCol::Clone(IDispatch** pItem) { return Make(pCol, bSelf, pItem); }

// ------------------------------------------------------------- what the item accessor hands out

HRESULT CreateGuiListChildren(CGUIItemId& list, IDispatch** out) {
  CComGUIListIterator* made = nullptr;
  const HRESULT result = MakeOn(list, made);
  if (FAILED(result)) return result;
  // The root is fetched through an action and not read here, so that the list is touched on the
  // GUI's thread. Should it be null, the iterator behaves as an empty one.
  made->pNode = reinterpret_cast<CRowNode*>(list.SendAction(&RootRowNodeAction));
  CGUIAccessorBase::HandOut(made, out);
  return S_OK;
}

HRESULT CreateGuiListColumns(CGUIItemId& list, IDispatch** out) {
  CComGUIListCol* made = nullptr;
  const HRESULT result = MakeOn(list, made);
  if (FAILED(result)) return result;
  // The accessor stands on the header root, from which GetItem and GetItemByIdx reach the real
  // columns. A null root here is not an empty case: later members find the column gone.
  made->pCol = reinterpret_cast<CHeaderNode*>(list.SendAction(&HeaderRootAction));
  CGUIAccessorBase::HandOut(made, out);
  return S_OK;
}

}  // namespace plugin
