// A list bound to a vector field by its description: its sink gets the vector, its columns show
// fields of each row's element, and values set on their cells edit those fields.
#include "list_nodes.h"

#include "internal.h"

#include <ornwick/product_calls.h>

#include <string>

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
  RecordItemCall("BindList", this, vector.place.source, vector.elementType, 0, path);
  ReloadRows();
}

const std::string* ListOperations::ColumnField(const CHeaderNode* column) const {
  const auto found = columnFields_.find(column);
  return found != columnFields_.end() ? &found->second : nullptr;
}

bool ListOperations::FillFieldCell(const CListRow& row, CHeaderNode* column, const std::string& rowPath,
                                   CListCellInfo* info) {
  info->cell = nullptr;
  void* const element = HasVirtualRow(&row) ? GetRowData(&row) : nullptr;
  if (element == nullptr) return false;
  ScriptValue value;
  std::string text;
  if (value.get() == nullptr || !edits::ReadRowField(static_cast<cSerializable*>(element), rowPath, *value.get(), text)) {
    return false;
  }
  // Read afresh at every ask: the element may have changed since.
  Cell* const cell = CellAt(row, column, true);
  cell->text_ = std::move(text);
  cell->value_ = value;
  info->cell = cell;
  return true;
}

void ListOperations::EditFieldCell(const CListRow& row, const std::string& rowPath, const cNodeValue& value) {
  if (!HasVirtualRow(&row)) {
    edits::Refuse(*this, rowPath, "row " + std::to_string(row.number) + " is not a row of the list");
    return;
  }
  void* const element = GetRowData(&row);
  if (element == nullptr) {
    edits::Refuse(*this, rowPath, "row " + std::to_string(row.number) + " holds no element");
    return;
  }
  edits::EditRowField(*this, static_cast<cSerializable*>(element), rowPath, value);
  RefreshRow(&row);
}

}  // namespace ornwick
