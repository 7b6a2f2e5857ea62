// The lists of texts: a field of cWString shown as enabled-text records, and the address list
// that moves them through the address text.
#include <ui_common/feature_lists.h>
#include <ui_common/url_list_operations.h>

#include <tgbgui/node_value.h>

namespace {

constexpr tDWORD kStringType = 56;
constexpr tDWORD kRecordType = cEnabledStrItem::kSerId;

cVector<cWString>* BoundTexts(const cNodeValue& value) noexcept {
  const cNodeDataRef* reference = value.GetDataRef();
  return reference != nullptr ? static_cast<cVector<cWString>*>(reference->data) : nullptr;
}

}  // namespace

CStringItemsList::~CStringItemsList() {
  // The view must not outlive its records.
  Unbind();
  m_Items.Clear();
}

bool CStringItemsList::OnSetType(tDWORD typeId) { return typeId == kStringType && CVectorView::OnSetType(kRecordType); }

bool CStringItemsList::OnSetValue(cNodeValue& value) {
  const cVector<cWString>* texts = BoundTexts(value);
  if (texts == nullptr) return false;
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
  cVector<cWString>* texts = BoundTexts(value);
  if (texts == nullptr) return false;
  texts->Clear();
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
  if (cNode* node = cNodeIEOperationsUrl::Create(name, args, m_pItem, this)) return node;
  return CStringItemsList::CreateOperator(name, args, allocator);
}

tERROR CUrlItemsList::Export(cVector<cWString>& urls, cVector<UrlListGroup>& groups, bool selectedOnly) {
  urls.Clear();
  groups.Clear();
  if (!selectedOnly) {
    for (const cEnabledStrItem& item : m_Items) urls.AddCopy(item.Text);
    return quindle::kOk;
  }
  for (const tDWORD index : SelectedIndexes()) {
    if (index < m_Items.Count()) urls.AddCopy(m_Items[index].Text);
  }
  return quindle::kOk;
}

tERROR CUrlItemsList::Import(const cVector<cWString>& urls, const cVector<UrlListGroup>& /*groups*/, bool merge) {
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
