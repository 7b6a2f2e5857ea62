// The task scope of an exclusion: the offered tasks as check marks, stored as task names with the
// task descendants of each checked one.
#include <ui_common/feature_lists.h>
#include <ui_common/profile.h>
#include <ui_common/profile_operators.h>

#include <tgbgui/item_props.h>
#include <tgbgui/node_value.h>

#include <atomic>
#include <string>

namespace {

// Backs a list of tasks with check marks and converts between those marks and a bound vector of
// task names. OnInitProps fills m_Tasks from the item's "prm" values, OnSetType binds the rows to
// that vector, and OnSetValue ticks the records whose names are stored. OnGetValue goes the other
// way: it writes each ticked name, followed by the task descendants found in the product profile.
constexpr tDWORD kStringType = 56;
constexpr tDWORD kTypedDataRef = 2;
constexpr tDWORD kNotTaskFlag = 0x2;

std::atomic<CExceptsTasksList::tTaskTypeAlias> g_taskTypeAlias{nullptr};

// Returns a borrowed pointer to the names behind the value, not a copy, so what OnGetValue writes
// lands in the bound data. Null makes both callers return false.
cVector<cWString>* BoundNames(const cNodeValue& value) noexcept {
  if (value.GetKind() != kTypedDataRef) return nullptr;
  const cNodeDataRef* const reference = value.GetDataRef();
  return reference != nullptr ? static_cast<cVector<cWString>*>(reference->data) : nullptr;
}

bool IsTask(const CProfile& profile) {
  return (profile.Flags & kNotTaskFlag) == 0 && !profile.Type.Equals(u"Product") && !profile.Type.Equals(u"Protection");
}

// Depth first, the profile itself before its children.
CProfile* FindByName(CProfile* profile, const cWString& name) {
  if (profile == nullptr) return nullptr;
  if (profile->Name == name) return profile;
  for (tDWORD i = 0; i < profile->ChildCount(); ++i) {
    if (CProfile* const found = FindByName(profile->ChildProfile(i), name)) return found;
  }
  return nullptr;
}

CProfile* FindTaskProfile(const cWString& name) {
  CProfile* const product = product::ui::GetProductProfile();
  if (product == nullptr) return nullptr;
  // Loaded once into a local, so the null test and the call use the same pointer even if
  // SetTaskTypeAliases runs in between. A name without an alias falls through to the search by
  // profile name.
  if (const CExceptsTasksList::tTaskTypeAlias alias = g_taskTypeAlias.load()) {
    if (const char16_t* const mapped = alias(name.Text())) return product->FindProfile(mapped);
  }
  return FindByName(product, name);
}

void AppendTaskDescendants(cVector<cWString>& target, const CProfile* profile) {
  if (profile == nullptr) return;
  for (tDWORD i = 0; i < profile->ChildCount(); ++i) {
    const CProfile* const child = profile->ChildProfile(i);
    // A child that is no task is skipped with its whole subtree, so tasks below it are not added
    // either.
    if (child == nullptr || !IsTask(*child)) continue;
    target.AddCopy(child->Name);
    AppendTaskDescendants(target, child);
  }
}

}  // namespace

void CExceptsTasksList::SetTaskTypeAliases(tTaskTypeAlias alias) noexcept { g_taskTypeAlias = alias; }

CExceptsTasksList::~CExceptsTasksList() {
  // Unbinding comes first because OnSetType pointed this sink at m_Tasks.
  Unbind();
  m_Tasks.Clear();
}

void CExceptsTasksList::OnInitProps(CItemProps* props) {
  m_Tasks.Clear();
  if (props == nullptr || m_pItem == nullptr) return;
  CItemPropVals& pairs = props->Get("prm", false);
  // The values come in pairs of task name and condition; a condition that resolves to empty text
  // drops the task. With 5 values, pairs 0/1 and 2/3 are read and the unpaired fifth is ignored.
  for (tDWORD i = 0; i + 1 < pairs.Count(); i += 2) {
    std::string condition;
    m_pItem->LookupText("", pairs.GetText(i + 1), condition);
    if (condition.empty()) continue;
    cEnabledStrItem* const record = m_Tasks.Add();
    if (record == nullptr) break;
    record->Enabled = 0;
    record->Text.AssignNarrow(pairs.GetText(i));
  }
}

bool CExceptsTasksList::OnSetType(tDWORD typeId) {
  if (typeId != kStringType) return false;
  InitTypedDataRef(*this, &m_Tasks, cEnabledStrItem::kSerId, 0);
  return CListViewSink::OnSetType(cEnabledStrItem::kSerId);
}

bool CExceptsTasksList::OnSetValue(cNodeValue& value) {
  const cVector<cWString>* const names = BoundNames(value);
  if (names == nullptr) return false;
  for (cEnabledStrItem& record : m_Tasks) record.Enabled = 0;
  // Stored names that match no offered task, such as descendants added by OnGetValue, are passed
  // over.
  for (const cWString& name : *names) {
    for (cEnabledStrItem& record : m_Tasks) {
      if (record.Text == name) {
        record.Enabled = 1;
        break;
      }
    }
  }
  ++m_nChangeCounter;
  if (CListItem* const list = List()) list->ReloadRows();
  return true;
}

bool CExceptsTasksList::OnGetValue(cNodeValue& value) {
  cVector<cWString>* const names = BoundNames(value);
  if (names == nullptr) return false;
  names->Clear();
  for (const cEnabledStrItem& record : m_Tasks) {
    if (record.Enabled == 0) continue;
    names->AddCopy(record.Text);
    AppendTaskDescendants(*names, FindTaskProfile(record.Text));
  }
  return true;
}
