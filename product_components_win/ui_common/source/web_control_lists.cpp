// The web-control editors' lists: a rule's addresses and categories together, the category
// selection, and the support links.
#include <ui_common/feature_lists.h>
#include <ui_common/url_list_operations.h>

#include <tgbgui/bound_object.h>
#include <tgbgui/item_props.h>
#include <tgbgui/node_args_ex.h>
#include <tgbgui/node_value.h>

#include <quindle/serializable.h>
#include <quindle/type_ids.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

using product::ui::kListOpEdit;
using product::ui::kListStateAddNeedsRow;

namespace {

// The two kinds of record in the mixed list: a plain address and a reference to a category. Code
// that branches on the kind tests against kKindUrl, so any other value is handled as a category.
constexpr tDWORD kKindUrl = 0;
constexpr tDWORD kKindCategory = 1;
constexpr tDWORD kAnswerMerged = 0x48;


// Gives null when the value holds no data reference or the reference has no data. The element type
// is not checked here, so T must be the type the caller knows the value to carry.
template <class T>
T* ValueTarget(const cNodeValue& value) noexcept {
  const cNodeDataRef* reference = value.GetDataRef();
  return reference != nullptr ? static_cast<T*>(reference->data) : nullptr;
}

bool Contains(const cUrlVector& texts, const cWString& text) {
  for (const cWString& entry : texts) {
    if (entry == text) return true;
  }
  return false;
}

// The rule's own addresses and the names of the categories it refers to.
cUrlVector& RuleUrls(cQlWebCtrlRule& rule) noexcept { return rule.Rule4; }
cUrlVector& RuleCategories(cQlWebCtrlRule& rule) noexcept { return rule.Rule5; }

// A position argument: a text read as a 64-bit integer, a number as it is, anything else 0.
std::int64_t PositionOf(cNode* argument, cNodeContext* context) {
  // A missing argument counts as 0 as well, and AddGroupUrlItem takes 0 as the request to reload
  // instead of inserting.
  if (argument == nullptr) return 0;
  cNodeValue value;
  cNodeArgs<1>::EvalArg(argument, context, value);
  return ScanNumberArgument(value);
}

// Script node behind "add_2" and "edit_2". It keeps a reference to the sink that created it, so it
// must not be run after that sink is gone. The meaning of the second argument depends on the
// operation: for 0 it is the insert position, for 1 the category editor.
class cNodeGroupUrlsListOp : public cNodeArgs<3> {
 public:
  cNodeGroupUrlsListOp(cNode** args, CGroupUrlsListSink& list, tDWORD operation) noexcept
      : cNodeArgs<3>(args), m_list(list), m_nOperation(operation) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    // Without execution the node only empties the result. No editor is opened and no record is
    // touched.
    if (!execute) {
      result.Clear();
      return true;
    }
    CItemBase* const caller = context != nullptr ? context->item : nullptr;
    if (m_nOperation == 0) m_list.AddGroupUrlItem(caller, Argument(0), Argument(1), context);
    if (m_nOperation == 1) m_list.EditGroupUrlItem(caller, Argument(0), Argument(1));
    return true;
  }

 private:
  CGroupUrlsListSink& m_list;
  tDWORD m_nOperation;
};

}  // namespace

std::u16string product::ui::GuiTextById(CItemBase* item, const char* id) {
  std::u16string wide;
  CRootItem* const root = item != nullptr ? item->GetRoot() : nullptr;
  // Empty text stands for a missing item, root or id, so a caller cannot tell these from a text
  // that is itself empty. CReferenceList leaves out an entry on that answer.
  if (root == nullptr || id == nullptr) return wide;
  std::string text;
  item->LookupText("", id, text);
  root->GuiTextToWide(text.c_str(), wide);
  return wide;
}

// ---- CGroupUrlsListSink ----

CGroupUrlsListSink::~CGroupUrlsListSink() {
  // The view is unbound first because OnSetValue bound it to m_Records, which is emptied next.
  Unbind();
  m_Records.Clear();
}

cNode* CGroupUrlsListSink::CreateOperator(const char* name, cNode** args, void* allocator) {
  // The sink's own two names are tried first, then the address operations, then the base view. A
  // null name skips the first two comparisons and goes on to the others.
  if (name != nullptr && std::strcmp(name, "add_2") == 0) return new cNodeGroupUrlsListOp(args, *this, 0);
  if (name != nullptr && std::strcmp(name, "edit_2") == 0) return new cNodeGroupUrlsListOp(args, *this, 1);
  if (cNode* node = cNodeIEOperationsUrl::Create(name, args, m_pItem, this)) return node;
  return CVectorView::CreateOperator(name, args, allocator);
}

void CGroupUrlsListSink::OnInit() {
  // Either pointer may stay null when the item is not bound to such an object. Loading then yields
  // an empty list, and storing needs at least the rule.
  m_pRule = BoundObject<cQlWebCtrlRule>(m_pItem);
  m_pSettings = BoundObject<cQlWebCtrlSettings>(m_pItem);
  CVectorView::OnInit();
}

bool CGroupUrlsListSink::OnSetType(tDWORD /*typeId*/) {
  // The type asked for is ignored: the rows are the combined address-and-category records,
  // whatever the bound field holds.
  return CVectorView::OnSetType(cQlWebCtrlUrlAndUrlCategoryForUI::kSerId);
}

bool CGroupUrlsListSink::OnSetValue(cNodeValue& value) {
  if (value.GetKind() != cNodeValue::kDataRef) return false;
  // Only the first call binds m_Records and fills it from the rule. Later calls keep the records
  // as they are, so edits not yet stored survive a refresh.
  if (vector == nullptr) {
    InitTypedDataRef(*this, &m_Records, cQlWebCtrlUrlAndUrlCategoryForUI::kSerId, 0);
    LoadGroupUrls();
  }
  CListItem* const list = List();
  if (list != nullptr && (list->m_nState & kListStateAddNeedsRow) != 0) {
    ++m_nChangeCounter;
    list->ReloadRows();
  }
  return true;
}

bool CGroupUrlsListSink::OnGetValue(cNodeValue& value) {
  if (value.GetKind() != cNodeValue::kDataRef) return false;
  // The records go straight into the bound rule and settings; the value passed in is checked for
  // its kind but not filled.
  StoreGroupUrls();
  return true;
}

// Rebuilds the records from the rule, addresses first and then categories, both in the rule's
// order. Records edited since the last store are lost. A category name that the settings do not
// know yields no record, so the next StoreGroupUrls does not write it back to the rule.
void CGroupUrlsListSink::LoadGroupUrls() {
  m_Records.Clear();
  if (m_pRule == nullptr || m_pSettings == nullptr) return;
  for (const cWString& url : RuleUrls(*m_pRule)) {
    cQlWebCtrlUrlAndUrlCategoryForUI* record = m_Records.Add();
    if (record == nullptr) return;
    record->Kind = kKindUrl;
    record->Name = url;
  }
  for (const cWString& name : RuleCategories(*m_pRule)) {
    for (const cQlWebCtrlUrlCategory& category : m_pSettings->Categories) {
      if (!(category.Name == name)) continue;
      cQlWebCtrlUrlAndUrlCategoryForUI* record = m_Records.Add();
      if (record == nullptr) return;
      record->Kind = kKindCategory;
      // Entry2 remembers the name under which the category is known in the settings, while Name
      // may be edited. StoreGroupUrls needs both to recognise a rename.
      record->Entry2 = name;
      record->Name = name;
      record->Addresses = category.Addresses;
    }
  }
}

// Writes the records back by rebuilding both lists of the rule, then brings the settings'
// categories into line. A category whose record was removed loses only this rule's reference; it
// stays in the settings.
void CGroupUrlsListSink::StoreGroupUrls() {
  if (m_pRule == nullptr) return;
  RuleUrls(*m_pRule).Clear();
  RuleCategories(*m_pRule).Clear();
  for (cQlWebCtrlUrlAndUrlCategoryForUI& record : m_Records) {
    if (record.Kind == kKindUrl) {
      RuleUrls(*m_pRule).AddCopy(record.Name);
      continue;
    }
    RuleCategories(*m_pRule).AddCopy(record.Name);
    if (m_pSettings == nullptr) continue;
    cQlWebCtrlUrlCategory* found = nullptr;
    for (cQlWebCtrlUrlCategory& category : m_pSettings->Categories) {
      // The search uses the old name, since the settings still hold the category under it. With
      // Entry2 "News" and Name "Press", it finds "News", turns "News" into "Press" in the rules,
      // and then renames the category.
      if (category.Name == record.Entry2) {
        found = &category;
        break;
      }
    }
    // No category bears the old name, so the record becomes a new category and there are no
    // references to rename.
    if (found == nullptr) {
      if (cQlWebCtrlUrlCategory* added = m_pSettings->Categories.Add()) {
        added->Name = record.Name;
        added->Addresses = record.Addresses;
      }
      continue;
    }
    found->Addresses = record.Addresses;
    if (record.Name == record.Entry2) continue;
    // Renamed: every rule's reference follows the category.
    for (cQlWebCtrlRule& rule : m_pSettings->Rules) {
      for (cWString& reference : RuleCategories(rule)) {
        if (reference == record.Entry2) reference = record.Name;
      }
    }
    found->Name = record.Name;
    // Updated last, because the loop above compares with the old name. The next store then finds
    // the category under its new name.
    record.Entry2 = record.Name;
  }
}

// Splits the records into plain addresses and named groups, replacing whatever the two outputs
// held. With selectedOnly, a missing list or selection gives empty outputs and still kOk.
tERROR CGroupUrlsListSink::Export(cUrlVector& urls, cVector<UrlListGroup>& groups, bool selectedOnly) {
  urls.Clear();
  groups.Clear();
  const auto take = [&](const cQlWebCtrlUrlAndUrlCategoryForUI& record) {
    if (record.Kind == kKindUrl) {
      urls.AddCopy(record.Name);
      return;
    }
    if (UrlListGroup* group = groups.Add()) {
      group->Name = record.Name;
      group->Urls = record.Addresses;
    }
  };
  if (!selectedOnly) {
    for (const cQlWebCtrlUrlAndUrlCategoryForUI& record : m_Records) take(record);
    return quindle::kOk;
  }
  CListItem* const list = List();
  CListSelection* const selection = list != nullptr ? list->GetSelection() : nullptr;
  if (selection == nullptr) return quindle::kOk;
  CListRow row;
  while (selection->GetNext(&row) != 0xFFFFFFFFu) {
    // Row numbers start at 1 and the top bit is masked off: 3 gives index 2, and 0x80000001 gives
    // index 0. Number 0 is no record and is rejected below, as is an index past the end.
    const tDWORD index = (row.number - 1) & 0x7FFFFFFFu;
    if (row.number != 0 && index < m_Records.Count()) take(m_Records[index]);
  }
  return quindle::kOk;
}

// Changes the records only; the rule and settings follow when OnGetValue stores them. Without
// merge the old records go and the incoming entries are added unchecked, duplicates included.
tERROR CGroupUrlsListSink::Import(const cUrlVector& urls, const cVector<UrlListGroup>& groups, bool merge) {
  if (!merge) m_Records.Clear();
  for (const cWString& url : urls) {
    bool present = false;
    // The count is read anew for each address, so when merging, a duplicate within the incoming
    // addresses is skipped as well.
    for (tDWORD i = 0; merge && i < m_Records.Count() && !present; ++i) {
      present = m_Records[i].Kind == kKindUrl && m_Records[i].Name == url;
    }
    if (present) continue;
    if (cQlWebCtrlUrlAndUrlCategoryForUI* record = m_Records.Add()) record->Name = url;
  }
  for (const UrlListGroup& group : groups) {
    cQlWebCtrlUrlAndUrlCategoryForUI* existing = nullptr;
    for (tDWORD i = 0; merge && i < m_Records.Count() && existing == nullptr; ++i) {
      if (m_Records[i].Kind != kKindUrl && m_Records[i].Name == group.Name) existing = &m_Records[i];
    }
    // Groups of the same name are united: "News" with {a} and an incoming "News" with {a, b} end
    // as one record with {a, b}. The pointer into m_Records is used only while no record is added.
    if (existing != nullptr) {
      for (const cWString& url : group.Urls) {
        if (!Contains(existing->Addresses, url)) existing->Addresses.AddCopy(url);
      }
      continue;
    }
    if (cQlWebCtrlUrlAndUrlCategoryForUI* record = m_Records.Add()) {
      record->Kind = kKindCategory;
      record->Entry2 = group.Name;
      record->Name = group.Name;
      record->Addresses = group.Urls;
    }
  }
  ++m_nChangeCounter;
  if (CListItem* list = List()) list->ReloadRows();
  return quindle::kOk;
}

// Lets the user fill a fresh element in the editor and takes it into the list only on kOk. The
// element is released at the end whatever the answer was.
tERROR CGroupUrlsListSink::AddGroupUrlItem(CItemBase* item, cNode* editor, cNode* position, cNodeContext* context) {
  void* const element = NewElement();
  if (element == nullptr) return quindle::kErrInvalidArgument;
  // The editor is tied to the calling item, or else to the Add button, or else to the Edit button.
  CItemBase* const editing = item != nullptr ? item : ButtonItem(kAdd) != nullptr ? ButtonItem(kAdd) : ButtonItem(kEdit);
  const tERROR answer = EditItemData(editing, element, CListRow{}, editor);
  if (answer == quindle::kOk) {
    CListItem* const list = List();
    // Position 0 reads the records anew from the rule and settings and does not insert the
    // element. Another position inserts it at the focused row.
    if (PositionOf(position, context) == 0) {
      LoadGroupUrls();
      if (list != nullptr) list->ReloadRows();
    } else {
      CListRow focused;
      if (list == nullptr || !list->GetFocusedRow(&focused)) focused = CListRow{};
      // With no focused row, the root row with number 0 serves as the place to insert.
      if (focused.node == nullptr && list != nullptr) focused = CListRow{list->GetRootRowNode(), 0};
      if (InsertItem(focused, element) && list != nullptr) list->ReloadRows();
    }
  }
  ReleaseElement(element);
  return answer;
}

// Edits a clone of the focused record, so any answer other than kOk leaves the record itself as it
// was. No focused row, or a row that may not be edited, counts as nothing to do and answers kOk.
tERROR CGroupUrlsListSink::EditGroupUrlItem(CItemBase* item, cNode* urlEditor, cNode* categoryEditor) {
  CListItem* const list = List();
  CListRow row;
  if (list == nullptr || !list->GetFocusedRow(&row)) return quindle::kOk;
  if (!CanOperateItem(row, kListOpEdit) || IsItemReadOnly(row, kListOpEdit)) return quindle::kOk;
  void* const element = list->GetRowData(&row);
  if (element == nullptr) {
    TraceRowGone("the edit");
    return product::ui::kErrNotSupported;
  }
  void* const clone = NewElement();
  if (clone == nullptr || !AssignElement(clone, element)) {
    if (clone != nullptr) ReleaseElement(clone);
    return quindle::kErrInvalidArgument;
  }
  // The kind of the record picks the editor: the first argument for an address, the second for a
  // category.
  const bool category = static_cast<cQlWebCtrlUrlAndUrlCategoryForUI*>(clone)->Kind != kKindUrl;
  const tERROR answer = EditItemData(item, clone, row, category ? categoryEditor : urlEditor);
  if (answer == quindle::kOk) {
    AssignElement(element, clone);
    list->RefreshRow(&row);
    list->ContentChanged();
  } else if (answer == kAnswerMerged) {
    list->ContentChanged();
  }
  ReleaseElement(clone);
  return answer;
}

// ---- CUrlCategoriesSelectList ----

CUrlCategoriesSelectList::~CUrlCategoriesSelectList() {
  Unbind();
  m_Categories.Clear();
}

// Accepts only a vector of categories but shows its own record type, which adds the EditorValue
// mark for each row. The rule is looked up here because the marks stand for its references.
bool CUrlCategoriesSelectList::OnSetType(tDWORD typeId) {
  if (typeId != cQlWebCtrlUrlCategory::kSerId) return false;
  m_pRule = BoundObject<cQlWebCtrlRule>(m_pItem);
  if (!CListViewSink::OnSetType(cQlWebCtrlUrlCategoryForUI::kSerId)) return false;
  this->typeId = cQlWebCtrlUrlCategoryForUI::kSerId;
  return true;
}

bool CUrlCategoriesSelectList::OnSetValue(cNodeValue& value) {
  const auto* categories = ValueTarget<cVector<cQlWebCtrlUrlCategory>>(value);
  if (value.GetKind() != cNodeValue::kDataRef) return false;
  // The first call copies the categories into m_Categories. Later calls keep those copies and only
  // set the marks anew from the rule.
  if (vector == nullptr) {
    InitTypedDataRef(*this, &m_Categories, cQlWebCtrlUrlCategoryForUI::kSerId, 0);
    if (categories != nullptr) {
      for (const cQlWebCtrlUrlCategory& category : *categories) {
        cQlWebCtrlUrlCategoryForUI* record = m_Categories.Add();
        if (record == nullptr) break;
        record->Name = category.Name;
        record->Addresses = category.Addresses;
      }
    }
  } else {
    // All marks are cleared first, so a category that the rule no longer names loses its mark.
    for (cQlWebCtrlUrlCategoryForUI& record : m_Categories) record.EditorValue = 0;
    if (m_pRule != nullptr) {
      for (const cWString& name : RuleCategories(*m_pRule)) {
        for (cQlWebCtrlUrlCategoryForUI& record : m_Categories) {
          if (record.Name == name) {
            record.EditorValue = 1;
            break;
          }
        }
      }
    }
  }
  ++m_nChangeCounter;
  if (CListItem* list = List()) list->ReloadRows();
  return true;
}

// Writes two things: the categories go back into the value's vector, and the names of the marked
// ones become the rule's references. Without a rule, only the vector is written.
bool CUrlCategoriesSelectList::OnGetValue(cNodeValue& value) {
  auto* const categories = ValueTarget<cVector<cQlWebCtrlUrlCategory>>(value);
  if (categories == nullptr) return false;
  categories->Clear();
  if (m_pRule != nullptr) RuleCategories(*m_pRule).Clear();
  for (const cQlWebCtrlUrlCategoryForUI& record : m_Categories) {
    if (cQlWebCtrlUrlCategory* category = categories->Add()) {
      category->Name = record.Name;
      category->Addresses = record.Addresses;
    }
    if (record.EditorValue != 0 && m_pRule != nullptr) RuleCategories(*m_pRule).AddCopy(record.Name);
  }
  return true;
}

// ---- CVectorSupport ----

CVectorSupport::~CVectorSupport() { m_Links.Clear(); }

void CVectorSupport::OnInitProps(CItemProps* /*props*/) { CListViewSink::OnSetType(cBLSupportCustomLink::kSerId); }

void CVectorSupport::OnInit() {
  m_pCustomization = BoundObject<cBLSupportCustomization>(m_pItem);
  // The links are copied, so the rows do not point into the customization object. Emptying the
  // vector first keeps a repeated call from doubling them.
  m_Links.Clear();
  if (m_pCustomization != nullptr) {
    for (const cBLSupportCustomLink& link : m_pCustomization->MoreLinks) {
      cBLSupportCustomLink* copy = m_Links.Add();
      if (copy == nullptr) break;
      copy->Link1 = link.Link1;
      copy->Link2 = link.Link2;
      copy->Link3 = link.Link3;
    }
  }
  CListViewSink::OnInit();
}

// Accepts any value without reading it, as the links come from the customization in OnInit.
bool CVectorSupport::OnSetValue(cNodeValue& /*value*/) { return true; }

bool CVectorSupport::GetInfo(tWord record) {
  // The argument carries the address of the info record to fill. The counter rises with each
  // successful call, so two calls never report the same state.
  auto* info = reinterpret_cast<CVectorViewInfo*>(record);
  if (info == nullptr) return false;
  info->count = m_Links.Count();
  info->changeCounter = ++m_nChangeCounter;
  return true;
}

// The pointer leads into m_Links and holds only until that vector changes. An index past the end
// gives null.
void* CVectorSupport::GetItem(tDWORD index) { return index < m_Links.Count() ? &m_Links[index] : nullptr; }

// ---- CReferenceList ----

CReferenceList::~CReferenceList() {
  m_Identifiers.Clear();
  Unbind();
  m_References.Clear();
}

// Fills two vectors that belong together by index: m_References holds the row's text and mark,
// m_Identifiers the number it stands for.
void CReferenceList::OnInitProps(CItemProps* props) {
  m_References.Clear();
  m_Identifiers.Clear();
  if (props == nullptr) return;
  CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
  // Identifier name and text id, pair after pair; an entry without a text is left out.
  CItemPropVals& values = props->Get("reference", false);
  // A last value without a partner is ignored: five values give the pairs (0, 1) and (2, 3).
  for (tDWORD i = 0; i + 1 < values.Count(); i += 2) {
    const std::u16string text = product::ui::GuiTextById(m_pItem, values.GetText(i + 1));
    if (text.empty()) continue;
    cEnabledStrItem* const record = m_References.Add();
    tDWORD* const identifier = m_Identifiers.Add();
    if (record == nullptr || identifier == nullptr) {
      // A record whose identifier could not be added is taken back, since a row without its number
      // would break the pairing by index.
      if (record != nullptr) m_References.Remove(m_References.Count() - 1);
      break;
    }
    record->Enabled = 0;
    record->Text = cWString(text.c_str());
    *identifier = root != nullptr ? root->GetIdentifier(values.GetText(i), 4) : 0;
  }
}

bool CReferenceList::OnSetType(tDWORD typeId) {
  if (typeId != 4) return false;
  InitTypedDataRef(*this, &m_References, cEnabledStrItem::kSerId, 0);
  return CListViewSink::OnSetType(cEnabledStrItem::kSerId);
}

// Marks the rows whose identifiers the value lists. With rows {10, 20, 30} and a value of {30,
// 99}, only the third row is marked; 99 matches no row and is passed over.
bool CReferenceList::OnSetValue(cNodeValue& value) {
  const auto* identifiers = ValueTarget<cVector<tDWORD>>(value);
  if (identifiers == nullptr) return false;
  for (cEnabledStrItem& record : m_References) record.Enabled = 0;
  for (const tDWORD id : *identifiers) {
    for (tDWORD i = 0; i < m_References.Count() && i < m_Identifiers.Count(); ++i) {
      if (m_Identifiers[i] == id) {
        m_References[i].Enabled = 1;
        break;
      }
    }
  }
  ++m_nChangeCounter;
  if (CListItem* list = List()) list->ReloadRows();
  return true;
}

// Rebuilds the caller's vector from the marked rows, in row order and not in the order it had
// before. Identifiers without a row are therefore not kept.
bool CReferenceList::OnGetValue(cNodeValue& value) {
  auto* const identifiers = ValueTarget<cVector<tDWORD>>(value);
  if (identifiers == nullptr) return false;
  identifiers->Clear();
  for (tDWORD i = 0; i < m_References.Count() && i < m_Identifiers.Count(); ++i) {
    if (m_References[i].Enabled != 0) identifiers->AddCopy(m_Identifiers[i]);
  }
  value.SetDataRef(cNodeDataRef{identifiers, quindle::kTypeUInt32, quindle::kFieldVector});
  return true;
}
