// The lists of texts: a field of cWString shown as enabled-text records, and the address list
// that moves them through the address text.
#include <ui_common/feature_lists.h>
#include <ui_common/url_list_operations.h>

#include <gui_runtime/gui_stub_access.h>
#include <ui_common/editor_helpers.h>
#include <tgbgui/node_value.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr tDWORD kStringType = 56;
constexpr tDWORD kRecordType = cEnabledStrItem::kSerId;
constexpr tDWORD kErrorBoxStyle = 0x10;
constexpr char kErrorCaption[] = "RNHAddressesError.caption";

// The cast is unchecked; it relies on OnSetType having accepted no field type but kStringType.
cUrlVector* BoundTexts(const cNodeValue& value) noexcept {
  const cNodeDataRef* reference = value.GetDataRef();
  return reference != nullptr ? static_cast<cUrlVector*>(reference->data) : nullptr;
}

}  // namespace

CStringItemsList::~CStringItemsList() {
  // The view must not outlive its records.
  Unbind();
  m_Items.Clear();
}

// The field has to be of the text type, while the base view is told the record type, since the
// rows it shows are the records in m_Items.
bool CStringItemsList::OnSetType(tDWORD typeId) { return typeId == kStringType && CVectorView::OnSetType(kRecordType); }

bool CStringItemsList::OnSetValue(cNodeValue& value) {
  const cUrlVector* texts = BoundTexts(value);
  if (texts == nullptr) return false;
  // The view is tied to m_Items once; later values refill the same vector.
  if (vector == nullptr) InitTypedDataRef(*this, &m_Items, kRecordType, 0);
  // A record that cannot be had keeps the old count; the records there are take the texts.
  m_Items.Resize(texts->Count());
  const tDWORD filled = texts->Count() < m_Items.Count() ? texts->Count() : m_Items.Count();
  for (tDWORD i = 0; i < filled; ++i) m_Items[i].Text = (*texts)[i];
  ++m_nChangeCounter;
  if (CListItem* list = List()) list->ReloadRows();
  return true;
}

bool CStringItemsList::OnGetValue(cNodeValue& value) {
  cUrlVector* texts = BoundTexts(value);
  if (texts == nullptr) return false;
  texts->Clear();
  // Only the texts go back to the field; the records' enabled flags are dropped.
  for (const cEnabledStrItem& item : m_Items) texts->AddCopy(item.Text);
  return true;
}

std::vector<tDWORD> CStringItemsList::SelectedIndexes() {
  std::vector<tDWORD> indexes;
  CListItem* const list = List();
  CListSelection* const selection = list != nullptr ? list->GetSelection() : nullptr;
  if (selection == nullptr) return indexes;
  CListRow row;
  while (selection->GetNext(&row) != 0xFFFFFFFFu) {
    // Row numbers count from 1 and 0 names no row, so it is skipped. The top bit is masked off: 1
    // gives index 0, and 0x80000003 gives index 2.
    if (row.number != 0) indexes.push_back((row.number - 1) & 0x7FFFFFFFu);
  }
  return indexes;
}

bool CStringItemsList::HasText(const cWString& text) const {
  for (const cEnabledStrItem& item : m_Items) {
    if (item.Text == text) return true;
  }
  return false;
}

cNode* CUrlItemsList::CreateOperator(const char* name, cNode** args, void* allocator) {
  // The URL operators are tried first; a name they do not take falls through to the base list.
  if (cNode* node = cNodeIEOperationsUrl::Create(name, args, m_pItem, this)) return node;
  return CStringItemsList::CreateOperator(name, args, allocator);
}

tERROR CUrlItemsList::Export(cUrlVector& urls, cVector<UrlListGroup>& groups, bool selectedOnly) {
  urls.Clear();
  groups.Clear();
  if (!selectedOnly) {
    for (const cEnabledStrItem& item : m_Items) urls.AddCopy(item.Text);
    return quindle::kOk;
  }
  for (const tDWORD index : SelectedIndexes()) {
    // A selected row may lie beyond the records, so the index is checked and such a row is left
    // out.
    if (index < m_Items.Count()) urls.AddCopy(m_Items[index].Text);
  }
  return quindle::kOk;
}

// With merge, texts already listed are skipped; without it the list is replaced and duplicates
// stay. Importing a, b, b into a list holding a gives a, b with merge and a, b, b without.
tERROR CUrlItemsList::Import(const cUrlVector& urls, const cVector<UrlListGroup>& /*groups*/, bool merge) {
  if (!merge) m_Items.Clear();
  for (const cWString& url : urls) {
    // The records appended by this import count as well.
    if (merge && HasText(url)) continue;
    if (cEnabledStrItem* item = m_Items.Add()) item->Text = url;
  }
  ++m_nChangeCounter;
  if (CListItem* list = List()) {
    list->ReloadRows();
    list->ContentChanged();
  }
  return quindle::kOk;
}

// Takes one record whose text may hold several lines and adds a record for each valid, new
// address. False means that no data is bound or the object is of the wrong type; refused addresses
// are reported in a message and still return true.
bool CIpAddresses::InsertItem(const CListRow& row, void* object) {
  auto* const element = static_cast<cSerializable*>(object);
  if (vector == nullptr || element == nullptr || !element->IsBasedOn(kRecordType)) return false;
  std::string text;
  static_cast<cEnabledStrItem*>(element)->Text.ToUtf8String(text);

  CListItem* const list = List();
  tDWORD pieces = 0;
  tDWORD refused = 0;
  cWString refusedText;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further line break the search gives npos, which min cuts to the text's size; start
    // then passes the size and ends the loop. For "a\r\nb" the pieces are "a", an empty one and
    // "b".
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string piece = text.substr(start, end - start);
    start = end + 1;
    // The empty piece between CR and LF (and any other) is no line: neither checked nor counted.
    if (piece.empty()) continue;
    ++pieces;
    cWString wide;
    wide.Assign(piece.c_str(), quindle::kCodePageNarrow);
    if (!product::ui::IsValidHostOrIPv4Address(wide)) {
      ++refused;
      refusedText += wide;
      refusedText.Append(" ", quindle::kCodePageNarrow);
      continue;
    }
    // A duplicate is skipped silently, yet it remains in the count of accepted pieces because only
    // refused ones are subtracted.
    if (HasText(wide)) continue;
    cEnabledStrItem* const item = m_Items.Add();
    if (item == nullptr) continue;
    item->Text = wide;
    // Without a list the record is still added; just the new row and its selection are left out.
    if (list == nullptr) continue;
    CRowNode* const node = row.node != nullptr ? row.node : list->GetRootRowNode();
    if (node == nullptr) continue;
    const CListRow added{node, node->AddRow()};
    list->SelectRow(&added);
  }
  if (refusedText.IsEmpty()) return true;

  const std::u16string format = product::ui::GuiTextById(m_pItem, "RNHAddressesError");
  cWString message;
  // The numbers are accepted, refused and total: five pieces with two refused give 3, 2 and 5.
  product::ui::FormatWString(message, format.c_str(), pieces - refused, refused, pieces);
  message.Append("\r\n", quindle::kCodePageNarrow);
  message += refusedText;
  std::string utf8;
  message.ToUtf8String(utf8);
  if (CRootItem* const root = plugin::GuiStubGuiRoot()) {
    // The caption id travels as an integer made from its address, which stays valid because the
    // array is static.
    root->ShowMessageBox(m_pItem, utf8.c_str(), 0, kErrorBoxStyle, nullptr, reinterpret_cast<std::uintptr_t>(kErrorCaption),
                         0);
  }
  return true;
}
