// A list bound to a vector field by its description: its sink gets the vector, its columns show
// fields of each row's element, and values set on their cells edit those fields.
#include "list_nodes.h"

#include "internal.h"

#include <ornwick/product_calls.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ornwick {

namespace {

// Trace and log of a list that shows no rows of its field.
void RefuseBinding(CItemBase& list, const std::string& path, const std::string& why) {
  RecordItemCall("BindListRefused", &list, nullptr, 0, 0, path);
  Trace(ModuleRoot(), kRefusalTraceLevel, "ornwick: list \"%s\" shows no rows of \"%s\": %s", list.m_strItemId.c_str(),
        path.c_str(), why.c_str());
}

}  // namespace

void ListOperations::BindColumns() {
  for (tDWORD i = 0; i < GetChildCount(); ++i) {
    CItemBase* const child = GetChild(i);
    std::string rowPath;
    if (child == nullptr || child->m_strItemType != "column" || !pages::Property(*child, "field", rowPath)) continue;
    std::string title;
    pages::Text(*child, title);
    HeaderNode* const column =
        AddColumn(nullptr, child->m_strItemId.c_str(), title.empty() ? child->m_strItemId.c_str() : title.c_str());
    columnFields_.emplace(column, std::move(rowPath));
  }
}

void ListOperations::BindDescribedField() {
  std::string path;
  if (!pages::Property(*this, "field", path)) return;
  describedField_ = true;
  if (m_pSink == nullptr) {
    RefuseBinding(*this, path, "it has no sink (its third name names the sink type, as \"vector\")");
    return;
  }
  edits::ListVector vector;
  std::string why;
  bool unbound = false;
  if (!edits::FindListVector(*this, vector, why, &unbound)) {
    if (!unbound) {
      RefuseBinding(*this, path, why);
      return;
    }
    // A view over data this configuration does not hold (a profile that local settings lack)
    // shows an empty list, as the real one does: noted, not refused.
    RecordItemCall("BindListEmpty", this, nullptr, 0, 0, path);
    Trace(ModuleRoot(), kNoteTraceLevel, "ornwick\tlist \"%s\" shows no rows of \"%s\": %s", m_strItemId.c_str(),
          path.c_str(), why.c_str());
    return;
  }
  if (!sinks::SetType(m_pSink, this, vector.elementType) || !sinks::SetValue(m_pSink, this, *vector.reference.get())) {
    RefuseBinding(*this, path, "its sink refused the vector");
    return;
  }
  boundVector_ = vector.place.address;
  RecordItemCall("BindList", this, vector.place.source, vector.elementType, 0, path);
  ReloadRows();
}

const std::string* ListOperations::ColumnField(const CHeaderNode* column) const {
  const auto found = columnFields_.find(column);
  return found != columnFields_.end() ? &found->second : nullptr;
}

void* ListOperations::BoundElement(const CListRow& row, std::string& why) {
  const std::string name = "row " + std::to_string(row.number);
  if (!HasVirtualRow(&row)) {
    why = name + " is not a row of the list";
    return nullptr;
  }
  void* const element = GetRowData(&row);
  if (element == nullptr) {
    // A row filled from an element that the sink no longer gives went with its field's change.
    const bool filled = static_cast<RowNode*>(row.node)->data_[row.number - 1] != nullptr;
    why = name + (filled ? " is no longer an element of the list's field" : " holds no element");
    return nullptr;
  }
  // A list off its page finds no bound object: its rows may point into freed settings.
  edits::ListVector vector;
  if (!edits::FindListVector(*this, vector, why)) {
    why = "the list's rows are not bound: " + why;
    return nullptr;
  }
  // Only a sink given this very field knows its elements; a row the field no longer holds was
  // freed with it.
  std::vector<void*> elements;
  if (vector.place.address != boundVector_ || m_pSink == nullptr || !sinks::ListRows(m_pSink, this, elements) ||
      std::find(elements.begin(), elements.end(), element) == elements.end()) {
    why = name + " is no longer an element of the list's field";
    return nullptr;
  }
  return element;
}

bool ListOperations::FillFieldCell(const CListRow& row, CHeaderNode* column, const std::string& rowPath,
                                   CListCellInfo* info) {
  info->cell = nullptr;
  std::string why;
  void* const element = BoundElement(row, why);
  if (element == nullptr) {
    Trace(ModuleRoot(), kNoteTraceLevel, "ornwick\tlist \"%s\" shows no cell of \"%s\": %s", m_strItemId.c_str(),
          rowPath.c_str(), why.c_str());
    return false;
  }
  ScriptValue value;
  std::string text;
  if (value.get() == nullptr || !edits::ReadRowField(static_cast<cSerializable*>(element), rowPath, *value.get(), text)) {
    return false;
  }
  // Read afresh at every ask: the element may have changed since.
  Cell* const cell = CellAt(row, column, true);
  cell->text_ = std::move(text);
  cell->value_ = value;
  // A cell takes an edit exactly when its list does (a field the policy enforces, a page read-only).
  std::string disabledWhy;
  cell->state_ = pages::IsDisabled(*this, disabledWhy) ? cell->state_ | kCellDisabled : cell->state_ & ~kCellDisabled;
  info->cell = cell;
  return true;
}

void ListOperations::EditFieldCell(const CListRow& row, const std::string& rowPath, const cNodeValue& value) {
  std::string why;
  void* const element = BoundElement(row, why);
  if (element == nullptr) {
    edits::Refuse(*this, rowPath, why);
    return;
  }
  edits::EditRowField(*this, static_cast<cSerializable*>(element), rowPath, value);
  RefreshRow(&row);
}

}  // namespace ornwick
