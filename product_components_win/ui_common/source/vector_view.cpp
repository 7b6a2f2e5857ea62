// Vector views: the rows of one older-framework vector, and the mapped view's read-only source.
#include <ui_common/list_csv.h>
#include <ui_common/list_view.h>

#include <tgbgui/node_value.h>

#include <cstring>

using namespace product::ui;

// Gives the object's address for both kinds of vector. A pointer vector needs one more step,
// because its slot holds the object's address and not the object.
void* cVectorHnd::Element(tDWORD index) const noexcept {
  void* const at = At(index);
  if (at == nullptr) return nullptr;
  return IsPointerVector() ? *static_cast<void**>(at) : at;
}

// Adds the copy at the end, so existing indexes stay valid. False means the vector has no new
// element.
bool cVectorHnd::AppendCopy(const void* object) {
  if (vector == nullptr || object == nullptr) return false;
  const tDWORD position = Count();
  if (!IsPointerVector()) return Insert(position, object) >= 0;
  // The vector owns a copy of the object; its slot holds the pointer.
  void* slot = Insert(position);
  if (slot == nullptr) return false;
  void* source = const_cast<void*>(object);  // copied, never changed
  // For a pointer vector the source is the address of a pointer, hence the local variable. If
  // copying fails, the new slot is taken out again so that no row without an object remains.
  if (MoveElement(slot, &source, kAssign | kCopy) < 0) {
    RemoveRange(position, 1);
    return false;
  }
  return true;
}

CVectorView::~CVectorView() = default;

// Forgets the vector without freeing it. With the pointer null, the next OnSetValue counts as a
// first binding and may bring another type.
void CVectorView::Unbind() noexcept {
  vector = nullptr;
  typeId = 1;
  flags = 0;
  elementSize = 0;
  descriptor = nullptr;
}

// The base class is torn down first, while the binding still stands.
void CVectorView::OnDestroy() {
  CListViewSink::OnDestroy();
  Unbind();
}

// Four names are handled here and the rest go to the base class. The new nodes keep working on
// this view and its list.
cNode* CVectorView::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    CListItem* list = List();
    if (std::strcmp(name, "export") == 0) return new cNodeImportExport(args, true, list, this);
    if (std::strcmp(name, "import") == 0) return new cNodeImportExport(args, false, list, this);
    if (std::strcmp(name, "exportcsv") == 0) return new cNodeImportExportCSV(args, true, list, this);
    if (std::strcmp(name, "importcsv") == 0) return new cNodeImportExportCSV(args, false, list, this);
  }
  return CListViewSink::CreateOperator(name, args, allocator);
}

bool CVectorView::OnSetType(tDWORD type) {
  if (!CListViewSink::OnSetType(type)) return false;
  // A bound vector keeps the type it came with; a later type is accepted with true but not stored.
  if (vector == nullptr) typeId = type;
  return true;
}

// Takes data references only. The first one sets the whole binding, later ones may only replace
// the vector by another of the same type and flags.
bool CVectorView::OnSetValue(cNodeValue& value) {
  if (value.GetKind() != cNodeValue::kDataRef) return false;
  const cNodeDataRef reference = *value.GetDataRef();
  CListItem* list = List();
  if (vector == nullptr) {
    InitTypedDataRef(*this, reference.data, reference.typeId, reference.flags);
    // On a first binding the rows are reloaded only for lists in this state, whereas a later
    // change of vector reloads them whenever there is a list.
    if (list != nullptr && (list->m_nState & kListStateAddNeedsRow) != 0) {
      ++m_nChangeCounter;
      list->ReloadRows();
    }
    return true;
  }
  // The element size stays the first binding's: another type or other flags would mix elements
  // of two sizes in one view.
  if (reference.typeId != typeId || reference.flags != flags) return false;
  vector = static_cast<QlVectorData*>(reference.data);
  ++m_nChangeCounter;
  if (list != nullptr) list->ReloadRows();
  return true;
}

// The record parameter carries the address of a CVectorViewInfo that the caller provides.
// Comparing the counter with an earlier one shows whether the view was bound anew.
bool CVectorView::GetInfo(tWord record) {
  auto* info = reinterpret_cast<CVectorViewInfo*>(record);
  if (info == nullptr) return false;
  info->count = GetItemCount();
  info->changeCounter = m_nChangeCounter;
  return true;
}

tDWORD CVectorView::GetItemCount() { return Count(); }

void* CVectorView::GetItem(tDWORD index) {
  // Types below 67 yield no object, so such rows have no item; cNodeIsDefSrc uses the same limit.
  if (vector == nullptr || typeId < 67) return nullptr;
  return Element(index);
}

// The copy goes to the end of the vector whatever the row's number says; the row supplies only the
// parent node. The caller keeps its own object.
bool CVectorView::InsertItem(const CListRow& row, void* object) {
  if (vector == nullptr || object == nullptr) return false;
  // Must be read before the append, as it is compared afterwards to notice that the elements
  // moved. For an empty vector it is null and the ordinary path is taken.
  const void* const first = Element(0);
  if (!AppendCopy(object)) return false;
  CListItem* list = List();
  if (list == nullptr) return true;
  // A grown vector may have moved its elements: the rows must not keep their old addresses.
  if (first != nullptr && Element(0) != first) {
    list->ReloadRows();
    // Row numbers start at 1, so after the append the item count is the number of the new last
    // row.
    const CListRow added{list->GetRootRowNode(), GetItemCount()};
    list->SelectRow(&added);
    return true;
  }
  CRowNode* node = row.node != nullptr ? row.node : list->GetRootRowNode();
  if (node == nullptr) return true;
  const CListRow added{node, node->AddRow()};
  list->SelectRow(&added);
  return true;
}

void CVectorView::RemoveItem(const CListRow& row) {
  if (vector == nullptr || row.number == 0) return;
  // Row 3 is index 2. The mask drops the top bit of the number; row 0 stands for no row and was
  // refused above.
  RemoveRange((row.number - 1) & 0x7FFFFFFFu, 1);
}

// Returns the first element that the match accepts. Both outputs are optional, and the object is
// the vector's own, not a copy. Index 0 is reported as row 1.
bool CVectorView::FindMatchingItem(CListRow* row, void** object, void* /*candidate*/) {
  if (m_pMatch == nullptr) return false;
  CListItem* list = List();
  const tDWORD count = GetItemCount();
  for (tDWORD i = 0; i < count; ++i) {
    void* element = GetItem(i);
    if (element == nullptr || !m_pMatch->Evaluate(element)) continue;
    if (object != nullptr) *object = element;
    if (row != nullptr) *row = CListRow{list != nullptr ? list->GetRootRowNode() : nullptr, i + 1};
    return true;
  }
  return false;
}

// ---- CSerVectorViewMappedBase ----

class CSerVectorViewMappedBase::cNodeIsDefSrc : public cNode {
 public:
  explicit cNodeIsDefSrc(CSerVectorViewMappedBase& view) noexcept : m_view(view) {}
  // Yields 0 if the context's data is an element of the bound vector and 1 if it comes from
  // elsewhere, which includes an empty or unbound vector. Without execution or data the result
  // stays cleared.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    result.Clear();
    if (!execute || context == nullptr || context->data == nullptr) return true;
    const cVectorHnd& bound = m_view.Binding();
    const tDWORD count = bound.Count();
    bool own = false;
    if (bound.vector != nullptr && count != 0 && bound.typeId >= 67) {
      const auto* data = reinterpret_cast<const unsigned char*>(context->data);
      if (bound.IsPointerVector()) {
        // The objects of a pointer vector may lie anywhere in memory, so each address has to be
        // compared.
        for (tDWORD i = 0; i < count && !own; ++i) own = bound.Element(i) == context->data;
      } else {
        const auto* first = static_cast<const unsigned char*>(bound.Element(0));
        const auto* last = static_cast<const unsigned char*>(bound.Element(count - 1));
        // Elements held by value lie next to each other, so two comparisons replace the loop. With
        // 16-byte elements at 0x100, 0x110 and 0x120, the data 0x110 is found to be the vector's
        // own.
        own = data >= first && data <= last;
      }
    }
    result.SetUInt32(own ? 0 : 1);
    return true;
  }

 private:
  // The node refers to the view that created it and must not outlive it.
  CSerVectorViewMappedBase& m_view;
};

cNode* CSerVectorViewMappedBase::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr && std::strcmp(name, "isDefSrc") == 0) return new cNodeIsDefSrc(*this);
  return CVectorView::CreateOperator(name, args, allocator);
}

// The kind of operation plays no part: with 3 elements, rows 1 to 3 are allowed, and row 0 or 4 is
// refused.
bool CSerVectorViewMappedBase::CanOperateItem(const CListRow& row, tDWORD /*operation*/) {
  if (vector == nullptr || row.number == 0) return false;
  return ((row.number - 1) & 0x7FFFFFFFu) < Count();
}

CItemSink* product::ui::CreateVectorViewSink(CItemBase* /*item*/, void* /*context*/) { return new CVectorView(); }
