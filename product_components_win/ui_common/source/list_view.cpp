// The list item sink's defaults and the editable list view.
#include <ui_common/list_view.h>

#include <product/common/ser_obj.h>
#include <gui_runtime/root_trace.h>
#include <tgbgui/item_props.h>
#include <tgbgui/modal_runs.h>

#include <ui_common/helpers.h>

#include <quindle/serializable.h>
#include <quindle/type_ids.h>

#include <component/uvo/tracer/tracer.h>

#include <algorithm>
#include <cstring>

using namespace product::ui;

namespace {

// Connects an editable list with its standard buttons, a linked item and script operators. Clicks,
// keys and operators end in AddItem, EditItem, DeleteItems or MoveSelectedItem. Adding and editing
// work on a separate element that EditItemData offers to a handler, an expression or a script, and
// the list takes it over only after acceptance and a uniqueness check. Running edits form a stack
// in m_editedRows; swaps, removals and insertions adjust its entries, so a commit reaches the
// row's present position or is refused. The type must be set before an element can be made.
cSerializable* Ser(void* object) noexcept { return static_cast<cSerializable*>(object); }

// The names of the standard buttons, in the order OnInit looks them up.
constexpr const char* kButtonNames[CListViewSink::kButtonCount] = {"Add",      "Edit",   "Delete", "MoveUp",
                                                                   "MoveDown", "Export", "Import"};

// Depth first: a child's own id is compared before its descendants, and the first match wins. The
// starting item itself is not compared.
CItemBase* FindChild(CItemBase* item, const char* name) {
  if (item == nullptr) return nullptr;
  for (tDWORD i = 0; i < item->GetChildCount(); ++i) {
    CItemBase* child = item->GetChild(i);
    if (child == nullptr) continue;
    if (child->m_strItemId == name) return child;
    if (CItemBase* deeper = FindChild(child, name)) return deeper;
  }
  return nullptr;
}

// The sink of one standard button: its clicks are the owner's.
class BtnSink final : public CItemSink {
 public:
  explicit BtnSink(CListViewSink& owner) noexcept : owner_(owner) {}
  bool OnClicked(CItemBase* item, tWord first, tWord second) override {
    return owner_.OnClicked(item, first, second);
  }
  // The button's editor asks before it takes its dialog's OK.
  bool OnChangingData(CItemBase*) override { return owner_.EditedRowHolds(); }

 private:
  // Not owned. The owner deletes its button sinks in its destructor, so the reference holds for
  // the sink's whole life.
  CListViewSink& owner_;
};

// A truthful script answer: the item's script property 10 over the data; `ran` when it had one.
bool RunEditScript(CItemBase* item, void* data, bool& ran) {
  bool answer = false;
  // `ran` separates a missing script from one that said no: DeleteItems goes ahead without a
  // script, and EditItemData tries another button's script.
  ran = item != nullptr && item->RunScript(10, data, &answer);
  return ran && answer;
}

}  // namespace

// ---- CListSinkMaster ----

void* CListSinkMaster::FocusedData(CListRow& row) {
  CListItem* const list = List();
  row = CListRow{};
  return list != nullptr && list->GetFocusedRow(&row) ? list->GetRowData(&row) : nullptr;
}

// Works in both directions. A change in the linked item is written into the focused row's data and
// the row is redrawn; a change in the list itself hands the focused data to the link, null
// included when no row is focused.
void CListSinkMaster::OnItemChanged(CItemBase* item) {
  if (m_pLink == nullptr || item == nullptr) return;
  CListRow row;
  void* const data = FocusedData(row);
  if (item == m_pLink->LinkItem()) {
    if (data == nullptr || !m_pLink->SetInfo(data)) return;
    List()->RefreshRow(&row);
    List()->ContentChanged();
  } else if (item == m_pItem) {
    m_pLink->OnLinkData(data);
  }
}

// ---- CListViewSink ----

CListViewSink::~CListViewSink() {
  // A button sink detaches itself from its button, unless the button went first.
  for (CItemSink*& sink : m_pButtonSinks) {
    delete sink;
    sink = nullptr;
  }
  // OnSetType compiles the confirm and merge parts only after the match part succeeded, so null
  // entries are normal here.
  for (CScriptExpression* part : {m_pMatch, m_pConfirm, m_pMerge}) {
    if (part != nullptr) part->Destroy();
  }
}

// The list's own buttons first; a dialog that lays its buttons out beside the list has them under
// the list's parent.
void CListViewSink::OnInit() {
  // The same index picks the name and the slot, and other methods read the slots through kAdd,
  // kEdit and so on. The name table must therefore keep the order of those constants.
  for (unsigned i = 0; i < kButtonCount; ++i) {
    CItemBase* button = FindChild(m_pItem, kButtonNames[i]);
    if (button == nullptr) button = FindChild(m_pItem != nullptr ? m_pItem->GetParent() : nullptr, kButtonNames[i]);
    // A slot that is already filled stays as it is, so a repeated call neither replaces a button
    // nor loses the sink made for it.
    if (button == nullptr || m_pButtons[i] != nullptr) continue;
    m_pButtons[i] = button;
    m_pButtonSinks[i] = new BtnSink(*this);
    button->SetSink(m_pButtonSinks[i], false);
  }
  DisableElementButtons();
}

// Rows of plain values have no element to make or edit: Add and Edit would answer a click with
// nothing done, so they take none (the base GUI refuses it and says so).
void CListViewSink::DisableElementButtons() {
  // 0xFFFFFFFF means that no type is set yet. OnInit and OnSetType both call this, so the buttons
  // are handled whichever of the two comes last.
  if (m_nDataType == 0xFFFFFFFFu || m_nDataType >= quindle::kFirstClassTypeId) return;
  for (const Button button : {kAdd, kEdit}) {
    if (m_pButtons[button] != nullptr) m_pButtons[button]->m_nState |= kItemStateDisabled;
  }
}

void CListViewSink::Notify14(tWord word) {
  if (m_pLink != nullptr && m_pLink->LinkItem() != nullptr) m_pLink->LinkItem()->RunCommand(0, 0, word);
}

bool CListViewSink::SelectedRow(CListRow& row) {
  row = CListRow{};
  return IsVectorItemValid(List(), row);
}

// The low four bits of `event` give the kind. Kind 1 is matched against the standard buttons; kind
// 5 inside the selected row is turned into a kind 1 click on Edit.
bool CListViewSink::OnClicked(CItemBase* item, tWord point, tWord event) {
  const tWord kind = event & 0xF;
  if (kind == 1) {
    // A button that was not found leaves a null slot, which a null item would otherwise match.
    if (item == nullptr) return false;
    if (item == m_pButtons[kAdd]) {
      AddItem(nullptr, nullptr);
    } else if (item == m_pButtons[kEdit]) {
      EditItem(m_pButtons[kEdit], nullptr);
    } else if (item == m_pButtons[kDelete]) {
      DeleteItems();
    } else if (item == m_pButtons[kMoveUp]) {
      MoveSelectedItem(true);
    } else if (item == m_pButtons[kMoveDown]) {
      MoveSelectedItem(false);
    } else {
      return false;
    }
    return true;
  }
  if (kind == 5) {
    CListItem* list = List();
    if (list == nullptr || list->m_strItemType != "list") return false;
    CListRow row;
    if (!SelectedRow(row)) return false;
    CItemRect rect;
    if (!list->GetPartRect(&row, nullptr, &rect, 0)) return false;
    // The point travels as x in the low and y in the high 32 bits.
    const auto x = static_cast<std::int32_t>(point & 0xFFFFFFFFu);
    // Widening to 64 bits first keeps the shift by 32 defined even where tWord is narrower.
    const auto y = static_cast<std::int32_t>((static_cast<std::uint64_t>(point) >> 32) & 0xFFFFFFFFu);
    if (x < rect.left || x > rect.right || y < rect.top || y > rect.bottom) return false;
    CItemBase* edit = m_pButtons[kEdit];
    if (edit == nullptr || (edit->m_nState & kItemStateDisabled) != 0) return false;
    // Only the kind changes and the upper bits stay: 0x25 becomes 0x21. The kind 1 branch returns
    // in every case, so the call nests once at most.
    return OnClicked(edit, point, (event & ~tWord{0xF}) | 1);
  }
  return false;
}

bool CListViewSink::OnKeyDown(tDWORD key, tWord) {
  // Both keys go through OnClicked as a kind 1 click on the button. Without that button the key is
  // reported as not handled.
  CItemBase* button = key == 45 ? m_pButtons[kAdd] : key == 46 ? m_pButtons[kDelete] : nullptr;
  if (button == nullptr) return false;
  return OnClicked(button, 0, 1);
}

// The type can be set once. A later call with the same type succeeds without compiling again, and
// one with another type fails.
bool CListViewSink::OnSetType(tDWORD typeId) {
  if (m_nDataType != 0xFFFFFFFFu) return m_nDataType == typeId;
  CListItem* list = List();
  // A refusal by the list leaves m_nDataType unset, so another type can still be tried.
  if (list != nullptr && !list->SetDataType(typeId)) return false;
  m_nDataType = typeId;
  DisableElementButtons();
  if (list == nullptr) return true;
  // The property holds up to three texts: 0 matches an existing element, 1 confirms the merge, 2
  // performs it. With none, m_pMatch stays null and ResolveUniqueness lets everything pass.
  CItemPropVals& unique = list->GetProps()->Get("unique", false);
  CRootItem* root = list->GetRoot();
  if (unique.Count() == 0 || root == nullptr) return true;
  void* scratch = NewElement();
  if (scratch == nullptr) return true;
  // The expressions are compiled while `newItem` names a blank element of the list's type.
  // BindNewItem later puts the real element under the same name for their evaluation.
  root->BindVariable("newItem", scratch);
  m_pMatch = root->CompileExpression(unique.GetText(0));
  if (m_pMatch != nullptr) {
    m_pConfirm = root->CompileExpression(unique.GetText(1));
    m_pMerge = root->CompileExpression(unique.GetText(2));
  }
  // The name is unbound before the element is released, so the root does not keep a name for a
  // released object.
  root->BindVariable("newItem", nullptr);
  ReleaseElement(scratch);
  return true;
}

tDWORD CListViewSink::GetElementType() { return GetDataType(); }

void* CListViewSink::GetCurrentData() {
  // While an edit runs, its uncommitted element takes precedence over the selected row.
  if (m_pEditObject != nullptr) return m_pEditObject;
  CListRow row;
  return SelectedRow(row) && List() != nullptr ? List()->GetRowData(&row) : nullptr;
}

// AddItem starts its edit with an empty row, so an edit object without a node is a new element.
bool CListViewSink::IsNewItemEdited() { return m_pEditObject != nullptr && m_EditRow.node == nullptr; }

bool CListViewSink::OnListMasterEvent(tDWORD event, tWord) {
  if (event <= 2 && m_pLink != nullptr) {
    CListRow row;
    void* data = SelectedRow(row) && List() != nullptr ? List()->GetRowData(&row) : nullptr;
    m_pLink->OnLinkData(data);
  }
  return true;
}

// Only forgets the pointers. The element of a running edit is still released by AddItem or
// EditItem, which created it.
bool CListViewSink::ResetView() {
  m_pEditObject = nullptr;
  m_EditRow = CListRow{};
  m_pEditItem = nullptr;
  m_pLink = nullptr;
  return true;
}

// Returns null when no type is set or creation fails. The caller must hand the result to
// ReleaseElement.
void* CListViewSink::NewElement() {
  cSerializable* object = nullptr;
  if (m_nDataType == 0xFFFFFFFFu || product::SerObjCell::Create(object, m_nDataType) < 0) return nullptr;
  return object;
}

void CListViewSink::ReleaseElement(void* object) {
  cSerializable* held = Ser(object);
  // Clear gets the local pointer, so the caller's own variable keeps its old value and must not be
  // used afterwards.
  product::SerObjCell::Clear(held);
}

bool CListViewSink::AssignElement(void* target, const void* source) {
  return target != nullptr && source != nullptr &&
         Ser(target)->Assign(static_cast<const cSerializable*>(source), true, false) >= 0;
}

void CListViewSink::BindNewItem(void* object) {
  if (CRootItem* root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr) root->BindVariable("newItem", object);
}

bool CListViewSink::IsOperationAvailable(tDWORD operation) {
  // The direction bits are removed because CanOperate is asked about the move as such, not about
  // up or down.
  if (!CanOperate(operation & ~(kListOpUpBit | kListOpDownBit))) return false;
  if ((operation == kListOpAdd || operation == kListOpEdit) && m_nDataType < quindle::kFirstClassTypeId) return false;
  CListItem* list = List();
  if (list == nullptr) return false;
  // Adding needs a selected row only when the list's state demands one. Apart from import, the
  // other operations need a selection in any case.
  if (operation == kListOpAdd && (list->m_nState & kListStateAddNeedsRow) == 0) return true;
  if (operation == kListOpImport) return true;
  CListSelection* selection = list->GetSelection();
  const tDWORD count = selection != nullptr ? selection->GetCount() : 0;
  if (count == 0) return false;
  if (operation == kListOpAdd || operation == kListOpExport) return true;
  CListRow first;
  if (selection->GetNext(&first) == 0xFFFFFFFFu) return false;
  switch (operation) {
    case kListOpEdit:
      return count == 1 && CanOperateItem(first, kListOpEdit);
    case kListOpDelete:
    case kListOpRestore: {
      CListRow row;
      // A fresh row starts the walk from the beginning, so the first selected row is checked too.
      // One refused row makes the whole operation unavailable, whereas DeleteItems just leaves
      // such rows out.
      while (selection->GetNext(&row) != 0xFFFFFFFFu) {
        if (!CanOperateItem(row, operation)) return false;
      }
      return true;
    }
    case kListOpMoveUp:
      // Row numbers start at 1, so row 1 cannot go up. A move swaps two elements, hence the
      // neighbour must be movable as well.
      return count == 1 && first.number >= 2 && CanOperateItem(first, kListOpMove) &&
             CanOperateItem(CListRow{first.node, first.number - 1}, kListOpMove);
    case kListOpMoveDown:
      // With five rows, row 4 can move down to 5, but row 5 has nowhere to go.
      return count == 1 && first.node != nullptr && first.number >= 1 && first.number < first.node->GetVirtualRowCount() &&
             CanOperateItem(first, kListOpMove) && CanOperateItem(CListRow{first.node, first.number + 1}, kListOpMove);
    default:
      return false;
  }
}

// Tells whether an edit may still be committed. A new element has no row to lose. For an existing
// row, lost positions and a changed counter count as a reload; an edit that does not follow moves
// must also still be at its starting row.
tERROR CListViewSink::EditedRowVerdict(const EditedRow& edited) const {
  if (edited.start.node == nullptr) return quindle::kOk;
  if (edited.gone || m_nChangeCounter != edited.counter) return kErrListReloaded;
  if (!edited.followsMoves && !SameRow(edited.start, edited.now)) return kErrListReloaded;
  return quindle::kOk;
}

// Replaced data still lets EditItem merge a row that its key finds again.
bool CListViewSink::MergesAfterReload(const EditedRow& edited, void* object) const {
  // The row must not be gone: only a changed counter can be made good, and only for elements of
  // the given base type with a match expression.
  return !edited.gone && edited.followsMoves && m_nChangeCounter != edited.counter && m_pMatch != nullptr &&
         object != nullptr && Ser(object)->IsBasedOn(0x5d10100);
}

bool CListViewSink::EditedRowHolds() const {
  if (m_editedRows.empty()) return true;
  // Only the innermost edit is asked, since that is the one whose editor is about to be accepted.
  const EditedRow& edited = *m_editedRows.back();
  if (EditedRowVerdict(edited) == quindle::kOk || MergesAfterReload(edited, m_pEditObject)) return true;
  TraceRowChanged();
  return false;
}

void CListViewSink::TraceRowChanged() {
  RootTrace(g_QuindleRoot, uvo::trace::LevelError,
            "gui\tCListViewSink: the row changed while its editor was open: the edit is refused");
}

void CListViewSink::TraceRowGone(const char* refused) {
  // `refused` completes the sentence: "the edit" gives "the edit is refused".
  RootTrace(g_QuindleRoot, uvo::trace::LevelError,
            "gui\tCListViewSink: the row holds no element of the list now: %s is refused", refused);
}

void CListViewSink::FollowSwap(const CListRow& a, const CListRow& b) {
  for (EditedRow* edited : m_editedRows) {
    if (edited->gone) continue;
    // The second test must stay an alternative, or an edit just moved from a to b would be moved
    // straight back. With a = 2 and b = 3, an edit on 2 goes to 3, one on 3 goes to 2, and one on
    // 5 stays.
    if (SameRow(edited->now, a)) {
      edited->now = b;
    } else if (SameRow(edited->now, b)) {
      edited->now = a;
    }
  }
}

// Positions of one container close up behind a removed row; a tree's rows are rebuilt by the
// reload that follows, so their edits lose theirs.
void CListViewSink::FollowRemoval(const CListRow& removed) {
  CListItem* const list = List();
  CRowNode* const flat = list != nullptr ? list->GetRootRowNode() : nullptr;
  for (EditedRow* edited : m_editedRows) {
    // Edits of new elements have no row and are left alone.
    if (edited->gone || edited->now.node == nullptr) continue;
    // When row 3 of the flat list goes, an edit on 5 moves to 4, one on 3 is lost and one on 2
    // stays.
    if (edited->now.node != flat || removed.node != flat || SameRow(edited->now, removed)) {
      edited->gone = true;
    } else if (edited->now.number > removed.number) {
      --edited->now.number;
    }
  }
}

// A flat list appends; a tree rebuilds its rows.
void CListViewSink::FollowInsertion() {
  CListItem* const list = List();
  CRowNode* const flat = list != nullptr ? list->GetRootRowNode() : nullptr;
  for (EditedRow* edited : m_editedRows) {
    if (edited->now.node != nullptr && edited->now.node != flat) edited->gone = true;
  }
}

// Runs one edit step on `object` without committing it to the row. kOk tells the caller to commit,
// kMerged says that a matching row has already taken the content, anything else means no commit. A
// non-null `rowNow` makes the edit follow its row through moves and receives the final position.
tERROR CListViewSink::EditItemData(CItemBase* item, void* object, const CListRow& row, cNode* argument,
                                   CListRow* rowNow) {
  // The edit step may run a dialog modally, during which the console may release the page and with
  // it the list: the sink stays until the step is over, and then does nothing more.
  const tgbgui::ModalRunGuard running;
  const Keeper keeper(*this);
  // A step may open another edit of the same list (a nested editor): the outer one is restored.
  struct Outer {
    // Must be declared after the keeper: locals are destroyed in reverse order, so the view is
    // still held when this destructor writes to it.
    CListViewSink& view;
    void* object;
    CItemBase* item;
    EditedRow edited;
    ~Outer() {
      if (view.m_editedRows.empty()) return;
      view.m_editedRows.pop_back();
      view.m_pEditObject = object;
      view.m_pEditItem = item;
      // The outer edit's row comes from its stack entry, not from a saved copy, because the row
      // may have moved during the inner edit.
      view.m_EditRow = view.m_editedRows.empty() ? CListRow{} : view.m_editedRows.back()->now;
    }
  } outer{*this, m_pEditObject, m_pEditItem, EditedRow{row, row, false, rowNow != nullptr, m_nChangeCounter}};
  // The stack holds a pointer to a local. The destructor of `outer` pops it on each way out,
  // before the entry itself ends.
  m_editedRows.push_back(&outer.edited);
  m_pEditObject = object;
  m_EditRow = row;
  m_pEditItem = item;
  const bool isNew = row.node == nullptr;
  tERROR result = kErrNotSupported;
  if (CanOperate(isNew ? kListOpAdd : kListOpEdit)) {
    // Any result but kErrNotImplemented is final. Otherwise the decision falls to the expression
    // in `argument` or, without one, to the edit scripts.
    result = OnEditItem(item);
    if (result == quindle::kErrNotImplemented) {
      bool accepted = false;
      if (argument != nullptr) {
        cNodeValue value;
        cNodeContext context;
        context.rootItem = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
        context.item = item;
        context.data = Ser(object);
        argument->Exec(value, &context, true);
        accepted = value.ToBool();
      } else {
        bool ran = false;
        accepted = RunEditScript(item, object, ran);
        if (!ran) {
          // Used only when the item had no script; a script that answered no is not asked again
          // elsewhere. The Add button borrows Edit's script, and any other item borrows Add's.
          CItemBase* fallback = item == m_pButtons[kAdd] ? m_pButtons[kEdit] : m_pButtons[kAdd];
          accepted = RunEditScript(fallback, object, ran);
        }
      }
      result = accepted ? quindle::kOk : quindle::kErrUnexpected;
    }
    // The list went during the step: what it showed (the page's settings) is not to be written.
    if (keeper.Released()) result = quindle::kErrUnexpected;
    // The row is committed where it is now, or not at all.
    if (result == quindle::kOk) {
      // Acceptance alone is not enough: the verdict replaces kOk if the row was lost meanwhile. No
      // trace is written where EditItem can still merge by key.
      result = EditedRowVerdict(outer.edited);
      if (result != quindle::kOk && !MergesAfterReload(outer.edited, object)) TraceRowChanged();
    }
    // ResolveUniqueness compares its match with m_EditRow, so the row's present position must be
    // stored before that call.
    m_EditRow = outer.edited.now;
    if (rowNow != nullptr) *rowNow = outer.edited.now;
    if (result == quindle::kOk) {
      // OnPostOperateItem vetoes by returning true. The flag 0x10 has kind 0, so a match may need
      // confirmation, and it selects the matched row after a merge.
      result = OnPostOperateItem(outer.edited.now, isNew ? kListOpAdd : kListOpEdit, object)
                   ? quindle::kErrUnexpected
                   : ResolveUniqueness(object, 0x10);
    }
  }
  return result;
}

// Returns kOk when nothing matches, kMerged when the matching element took the content, and
// kErrAlreadyDone when the merge was declined. The low four bits of `flags` decide on a match: 1
// accepts, 2 declines, other values ask the confirm expression.
tERROR CListViewSink::ResolveUniqueness(void* object, tDWORD flags) {
  if (m_pMatch == nullptr) return quindle::kOk;
  // The match, confirm and merge expressions see the candidate as `newItem`, so it is bound before
  // the search and unbound on both ways out.
  BindNewItem(object);
  CListRow match;
  void* matched = nullptr;
  if (!FindMatchingItem(&match, &matched, object)) {
    BindNewItem(nullptr);
    return quindle::kOk;
  }
  bool accepted = false;
  const tDWORD kind = flags & 0xF;
  if (kind == 1) {
    accepted = true;
  } else if (kind == 2) {
    accepted = false;
  } else {
    // An edited element may match the very row it came from; that needs no confirmation.
    const bool sameRow = m_EditRow.node != nullptr && match.node == m_EditRow.node && match.number == m_EditRow.number;
    accepted = sameRow || m_pConfirm == nullptr || m_pConfirm->Evaluate(matched);
  }
  if (accepted) {
    // Without a merge expression the whole element is copied over the match. With one, the
    // expression alone decides what is carried over.
    if (m_pMerge == nullptr) {
      AssignElement(matched, object);
    } else {
      m_pMerge->Evaluate(matched);
    }
    if ((flags & 0x10) != 0 && List() != nullptr) List()->SelectRow(&match);
  }
  BindNewItem(nullptr);
  return accepted ? kMerged : quindle::kErrAlreadyDone;
}

tERROR CListViewSink::AddItem(CItemBase* item, cNode* argument) {
  const Keeper keeper(*this);
  void* object = NewElement();
  if (object == nullptr) return quindle::kErrInvalidArgument;
  CItemBase* dialogItem = item != nullptr ? item : m_pButtons[kAdd] != nullptr ? m_pButtons[kAdd] : m_pButtons[kEdit];
  // The empty row marks the element as new.
  const tERROR result = EditItemData(dialogItem, object, CListRow{}, argument);
  // The list went during the dialog, so nothing but the element may be touched.
  if (keeper.Released()) {
    ReleaseElement(object);
    return result;
  }
  // A merge changed an existing row, so the content counts as changed although nothing is
  // inserted.
  bool changed = result == kMerged;
  if (result == quindle::kOk) {
    CListRow row;
    // With no selected row, the insertion is given the root node and position 0.
    if (!SelectedRow(row) && List() != nullptr) row = CListRow{List()->GetRootRowNode(), 0};
    changed = InsertItem(row, object);
    if (changed) FollowInsertion();
  }
  if (changed && List() != nullptr) List()->ContentChanged();
  // The element is released even after a successful insertion, so InsertItem cannot rely on this
  // method's hold on it.
  ReleaseElement(object);
  return result;
}

// The dialog works on a copy, so a cancelled or refused edit leaves the row's element as it was.
// On success the copy is assigned back to the data found at the row's present position.
tERROR CListViewSink::EditItem(CItemBase* item, cNode* argument) {
  const Keeper keeper(*this);
  CListItem* list = List();
  CListRow row;
  if (list == nullptr || !SelectedRow(row) || !CanOperateItem(row, kListOpEdit) || IsItemReadOnly(row, kListOpEdit)) {
    return kErrNotSupported;
  }
  void* data = list->GetRowData(&row);
  if (data == nullptr) {
    TraceRowGone("the edit");
    return kErrNotSupported;
  }
  void* copy = NewElement();
  if (copy == nullptr || !AssignElement(copy, data)) {
    ReleaseElement(copy);
    return quindle::kErrInvalidArgument;
  }
  // `row` goes in as the start and comes back as the present position; passing its address is also
  // what makes the edit follow moves.
  tERROR result = EditItemData(item, copy, row, argument, &row);
  if (keeper.Released()) {
    ReleaseElement(copy);
    return result;
  }
  // The dialog may have added, moved or removed rows (a browse callback adds through the list, a
  // console clicks the list's buttons): the row's data is asked for where the row is now.
  data = list->GetRowData(&row);
  if (result == quindle::kOk && data == nullptr) {
    TraceRowGone("the edit");
    result = kErrNotSupported;
  }
  if (result == quindle::kOk) {
    AssignElement(data, copy);
    list->RefreshRow(&row);
    list->ContentChanged();
  } else if (result == kErrListReloaded && m_pMatch != nullptr && Ser(copy)->IsBasedOn(0x5d10100)) {
    // The list's data was replaced during the dialog, so the old position means nothing. The match
    // expression looks for the same element in the new data; if it is not found, the reload error
    // stands.
    BindNewItem(copy);
    CListRow match;
    void* matched = nullptr;
    if (FindMatchingItem(&match, &matched, copy)) {
      AssignElement(matched, copy);
      result = kMerged;
    }
    BindNewItem(nullptr);
  }
  // Covers both kinds of merge: the one made by ResolveUniqueness and the one just above.
  if (result == kMerged) {
    list->RefreshRow(&row);
    list->ContentChanged();
  }
  ReleaseElement(copy);
  return result;
}

void CListViewSink::DeleteItems() {
  CListItem* list = List();
  CListSelection* selection = list != nullptr ? list->GetSelection() : nullptr;
  if (selection == nullptr || selection->GetCount() == 0 || !CanOperate(kListOpDelete)) return;
  bool ran = false;
  const bool confirmed = RunEditScript(m_pButtons[kDelete], nullptr, ran);
  // Only a script that ran and declined stops the deletion; without a script it goes ahead
  // unasked.
  if (ran && !confirmed) return;
  std::vector<CListRow> rows;
  CListRow row;
  while (selection->GetNext(&row) != 0xFFFFFFFFu) {
    if (CanOperateItem(row, kListOpDelete)) rows.push_back(row);
  }
  // Rows gone stale under another page's change would remove whatever elements now sit at their
  // positions.
  if (std::any_of(rows.begin(), rows.end(), [list](const CListRow& r) { return list->GetRowData(&r) == nullptr; })) {
    TraceRowGone("the deletion");
    return;
  }
  // Descending positions per container, so that removing one leaves the others' numbers valid
  // whatever order the selection came in.
  std::stable_sort(rows.begin(), rows.end(), [](const CListRow& a, const CListRow& b) {
    // A selection of 2, 5, 3 is removed as 5, 3, 2. std::less orders pointers to unrelated nodes,
    // for which a plain comparison guarantees no result.
    return a.node == b.node ? a.number > b.number : std::less<CRowNode*>()(a.node, b.node);
  });
  for (const CListRow& doomed : rows) {
    // Open edits are adjusted once per removal, in the same order. Removing 5, 3 and 2 from a flat
    // list takes an edit on row 6 to 5, 4 and then 3.
    FollowRemoval(doomed);
    RemoveItem(doomed);
    if (doomed.node != nullptr) doomed.node->DeleteRow(doomed.number);
  }
  if (!rows.empty()) {
    list->ReloadRows();
    list->ContentChanged();
  }
}

// Exchanges the contents of two elements; the rows themselves stay in place. Row number 0 is
// refused because numbering starts at 1.
bool CListViewSink::SwapItems(const CListRow& a, const CListRow& b) {
  CListItem* list = List();
  if (list == nullptr || !CanOperate(kListOpMove) || a.number == 0 || b.number == 0) return false;
  void* first = list->GetRowData(&a);
  void* second = list->GetRowData(&b);
  if (first == nullptr || second == nullptr) {
    TraceRowGone("the move");
    return false;
  }
  if (!CanOperateItem(a, kListOpMove) || !CanOperateItem(b, kListOpMove)) return false;
  void* scratch = NewElement();
  // The scratch element keeps the second content while the second takes the first. Each step runs
  // only if the one before succeeded.
  const bool swapped = scratch != nullptr && AssignElement(scratch, second) && AssignElement(second, first) &&
                       AssignElement(first, scratch);
  ReleaseElement(scratch);
  if (!swapped) return false;
  // The contents have changed places, so open edits of either row must follow before anything
  // commits to the old position.
  FollowSwap(a, b);
  list->RefreshRow(&a);
  list->RefreshRow(&b);
  // The selection goes to b, where the content of a now is, so repeated moves carry the same
  // element on.
  list->SelectRow(&b);
  return true;
}

void CListViewSink::MoveSelectedItem(bool up) {
  CListRow row;
  if (!SelectedRow(row) || row.node == nullptr) return;
  const tDWORD target = up ? row.number - 1 : row.number + 1;
  // Row 1 moved up gives target 0 and the last row moved down gives count + 1; both are ignored.
  if (target < 1 || target > row.node->GetVirtualRowCount()) return;
  if (SwapItems(row, CListRow{row.node, target}) && List() != nullptr) List()->ContentChanged();
}

cNode* CListViewSink::CreateOperator(const char* name, cNode** args, void* allocator) {
  struct Entry {
    const char* name;
    tDWORD operation;
    bool query;
  };
  // Names with `query` set only report whether the operation is available; the others perform it.
  // The comparison is case-sensitive, and names not listed go to the base class.
  static constexpr Entry kOperators[] = {
      {"add", kListOpAdd, false},          {"edit", kListOpEdit, false},          {"delete", kListOpDelete, false},
      {"moveUp", kListOpMoveUp, false},    {"moveDown", kListOpMoveDown, false},  {"canAdd", kListOpAdd, true},
      {"canEdit", kListOpEdit, true},      {"canRestore", kListOpRestore, true},  {"canDelete", kListOpDelete, true},
      {"canExport", kListOpExport, true},  {"canImport", kListOpImport, true},    {"canMoveUp", kListOpMoveUp, true},
      {"canMoveDown", kListOpMoveDown, true},
  };
  if (name == nullptr) return nullptr;
  for (const Entry& entry : kOperators) {
    if (std::strcmp(entry.name, name) != 0) continue;
    if (entry.query) return new cNodeListViewCanOp(*this, entry.operation);
    return new cNodeListViewOp(args, *this, entry.operation);
  }
  return CListSinkMaster::CreateOperator(name, args, allocator);
}

bool cNodeListViewOp::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  if (execute) {
    // The second argument is preferred and the first used in its absence. For add and edit it
    // becomes the expression whose value accepts or declines the element.
    cNode* argument = Argument(1) != nullptr ? Argument(1) : Argument(0);
    CItemBase* item = context != nullptr ? context->item : nullptr;
    switch (m_nOperation) {
      case kListOpAdd:
        m_view.AddItem(item, argument);
        break;
      case kListOpEdit:
        m_view.EditItem(item, argument);
        break;
      case kListOpDelete:
        m_view.DeleteItems();
        break;
      case kListOpMoveUp:
      case kListOpMoveDown:
        m_view.MoveSelectedItem(m_nOperation == kListOpMoveUp);
        break;
      default:
        break;
    }
  }
  // The result is cleared whether or not the operation ran, so a script learns nothing here about
  // its success.
  result.Clear();
  return true;
}

bool cNodeListViewCanOp::Exec(cNodeValue& result, cNodeContext*, bool execute) {
  if (execute) {
    // The view is asked only on real execution; otherwise the result is left empty.
    result.SetBool(m_view.IsOperationAvailable(m_nOperation));
  } else {
    result.Clear();
  }
  return true;
}
