#include <ui_common/string_items_list.h>

#include <gui_runtime/loader_tracer.h>

#include <component/uvo/trace/trace_stream.h>

#include <cstdint>
#include <cstdio>
#include <utility>

namespace product::ui {
namespace {

constexpr std::uint32_t kEntryLevel = 800;
constexpr std::uint32_t kFailureLevel = 500;
constexpr tDWORD kRowType = 0x300;

// The vector a value refers to; null for a value of another kind.
CUvoStringItemsList::Strings* BoundStrings(const cNodeValue& value) noexcept {
  const cNodeDataRef* reference = value.GetDataRef();
  return reference != nullptr ? static_cast<CUvoStringItemsList::Strings*>(reference->data) : nullptr;
}

}  // namespace

CUvoStringItemsList::~CUvoStringItemsList() {
  // The view must not outlive its rows.
  Unbind();
  m_rows.Clear();
}

bool CUvoStringItemsList::OnSetType(tDWORD typeId) {
  UVO_TRACE(GetTracer(), kEntryLevel, "product::ui::CUvoStringItemsList::OnSetType");
  if (typeId == kStringVectorType && CListViewSink::OnSetType(kRowType)) return true;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", typeId);
  UVO_TRACE(GetTracer(), kFailureLevel,
            "product::ui::CUvoStringItemsList::OnSetType" << " unsupported type = " << hex);
  return false;
}

bool CUvoStringItemsList::OnSetValue(cNodeValue& value) {
  UVO_TRACE(GetTracer(), kEntryLevel, "product::ui::CUvoStringItemsList::OnSetValue");
  const Strings* strings = BoundStrings(value);
  if (strings == nullptr) return false;
  if (vector == nullptr) InitTypedDataRef(*this, &m_rows, kRowType, 0);
  // The rows are built aside: a text that finds no room refuses the value and the list keeps its
  // rows, where a shorter list would look like the whole field.
  Rows rows;
  for (const uvo::types::u16string_t& text : *strings) {
    cEnabledStrItem* row = rows.Add();
    if (row == nullptr) return false;
    row->Enabled = 1;
    if (AssignUtf16(row->Text, text) < 0) return false;
  }
  m_rows = std::move(rows);
  ++m_nChangeCounter;
  if (CListItem* list = List()) list->ReloadRows();
  return true;
}

bool CUvoStringItemsList::OnGetValue(cNodeValue& value) {
  UVO_TRACE(GetTracer(), kEntryLevel, "product::ui::CUvoStringItemsList::OnGetValue");
  Strings* strings = BoundStrings(value);
  if (strings == nullptr) return false;
  // The enabled flag stays in the dialog: every text goes back. The texts are copied aside first:
  // a row that cannot be copied fails the save and the field keeps what it held.
  Strings texts;
  try {
    for (const cEnabledStrItem& row : m_rows) {
      uvo::types::u16string_t copy(row.Text.Text(), row.Text.Length());
      uvo::types::u16string_t* text = texts.Add();
      if (text == nullptr) return false;
      *text = std::move(copy);
    }
  } catch (...) {
    return false;
  }
  *strings = std::move(texts);
  return true;
}

CItemSink* CreateUvoStringItemsListSink(CItemBase* /*item*/, void* /*context*/) { return new CUvoStringItemsList(); }

}  // namespace product::ui
