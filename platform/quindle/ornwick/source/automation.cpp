// The item and root operations the automation server uses, answered from what a test set.
#include "internal.h"

#include <ornwick/test_api.h>

#include <component/uvo/text/utf8.h>

#include <thread_safety/thread_safety.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace ornwick {

namespace {

// An item's test data and the pictures built from it for the item's callers.
struct ItemRecord {
  test::ItemData data;
  automation::DisabledMarks disabled;
  CItemImage images[2];
  CItemWindow commandWindow;  // a described button's
};

tsa::Mutex g_dataMutex;
// Records keep their place while the map grows: tests hold references into them.
std::map<CItemBase*, std::unique_ptr<ItemRecord>> g_items TSA_GUARDED_BY(g_dataMutex);
std::map<CItemBase*, std::unique_ptr<test::RootData>> g_roots TSA_GUARDED_BY(g_dataMutex);

// The record of the item, made on first use.
ItemRecord& RecordOf(CItemBase* item) {
  tsa::Lock lock(g_dataMutex);
  auto& record = g_items[item];
  if (!record) record = std::make_unique<ItemRecord>();
  return *record;
}

test::RootData& RootRecordOf(CItemBase* root) {
  tsa::Lock lock(g_dataMutex);
  auto& record = g_roots[root];
  if (!record) record = std::make_unique<test::RootData>();
  return *record;
}

// One name of a path against an identifier.
bool NameMatches(const std::string& id, std::string_view name, bool exact) {
  return exact ? id == name : id.starts_with(name);
}

// The first item below `from` (depth first, not itself) whose identifier the name matches.
CItemBase* FindBelow(CItemBase& from, std::string_view name, bool exact) {
  for (tDWORD i = 0; i < from.GetChildCount(); ++i) {
    CItemBase* const child = from.GetChild(i);
    if (child == nullptr) continue;
    if (NameMatches(child->m_strItemId, name, exact)) return child;
    if (CItemBase* found = FindBelow(*child, name, exact)) return found;
  }
  return nullptr;
}

// The first item below `from` (depth first, not itself) whose identifier has dots in it (an
// editor dialog's, named after its section) and is the path's start, whole names only.
CItemBase* FindDottedBelow(CItemBase& from, std::string_view path) {
  for (tDWORD i = 0; i < from.GetChildCount(); ++i) {
    CItemBase* const child = from.GetChild(i);
    if (child == nullptr) continue;
    const std::string& id = child->m_strItemId;
    if (id.find('.') != std::string::npos && path.starts_with(id) && (path.size() == id.size() || path[id.size()] == '.')) {
      return child;
    }
    if (CItemBase* found = FindDottedBelow(*child, path)) return found;
  }
  return nullptr;
}

std::string Decimal(std::uint64_t number) { return std::to_string(number); }

}  // namespace

namespace automation {

tDWORD Position(CItemBase& item) {
  RecordItemCall("GetPosition", &item, nullptr, 0, 0);
  return RecordOf(&item).data.position;
}

const CItemImage* Image(CItemBase& item, tDWORD which) {
  RecordItemCall("GetImage", &item, nullptr, which, 0);
  if (which > 1) return nullptr;
  ItemRecord& record = RecordOf(&item);
  const bool background = which == 1;
  const std::vector<tDWORD>& numbers = background ? record.data.backgroundNumbers : record.data.iconNumbers;
  record.images[which] = CItemImage{background ? record.data.backgroundId : record.data.iconId,
                                    numbers.empty() ? nullptr : numbers.data()};
  return &record.images[which];
}

CItemBase* FindByPath(CItemBase& item, const char* path, tDWORD flags, bool exact) {
  RecordItemCall("FindByPath", &item, nullptr, flags, exact ? 1 : 0, path != nullptr ? path : "");
  if (path == nullptr || *path == '\0') return nullptr;
  CItemBase* at = &item;
  std::string_view rest = path;
  while (at != nullptr) {
    std::size_t taken = rest.find('.');
    if (CItemBase* const dotted = FindDottedBelow(*at, rest)) {
      at = dotted;
      taken = dotted->m_strItemId.size() < rest.size() ? dotted->m_strItemId.size() : std::string_view::npos;
    } else {
      at = FindBelow(*at, rest.substr(0, taken), exact);
    }
    if (taken == std::string_view::npos) break;
    rest.remove_prefix(taken + 1);
  }
  return at;
}

void Rect(CItemBase& item, CItemRect* rect, CItemWindow* relativeTo) {
  RecordItemCall("GetRect", &item, relativeTo, 0, 0);
  if (rect == nullptr) return;
  *rect = RecordOf(&item).data.rect;
  if (relativeTo == nullptr) return;
  rect->left -= relativeTo->m_nLeft;
  rect->right -= relativeTo->m_nLeft;
  rect->top -= relativeTo->m_nTop;
  rect->bottom -= relativeTo->m_nTop;
}

void Text(CItemBase& item, std::string& text) {
  RecordItemCall("GetText", &item, nullptr, 0, 0);
  if (edits::GetText(item, text)) return;
  if (pages::VariableText(item, text)) return;
  text = RecordOf(&item).data.text;
}

tDWORD Check(CItemBase& item) {
  RecordItemCall("GetCheck", &item, nullptr, 0, 0);
  if (tDWORD check = 0; edits::GetCheck(item, check)) return check;
  if (tDWORD check = 0; pages::VariableCheck(item, check)) return check;
  return RecordOf(&item).data.check;
}

void GetValue(CItemBase& item, cNodeValue& value) {
  RecordItemCall("GetValue", &item, &value, 0, 0);
  if (edits::GetValue(item, value)) return;
  if (pages::VariableValue(item, value)) return;
  const auto read = RecordOf(&item).data.readValue;
  if (read) read(value);
}

// A disabled item takes no value, whether or not it edits a field: named by its field, else by its
// identifier.
bool RefusedAsDisabled(CItemBase& item) {
  std::string why;
  if (!pages::IsDisabled(item, why)) return false;
  std::string path;
  if (!pages::Property(item, "field", path)) path = item.m_strItemId;
  edits::Refuse(item, path, why);
  return true;
}

void SetValue(CItemBase& item, const cNodeValue& value) {
  RecordItemCall("SetValue", &item, const_cast<cNodeValue*>(&value), 0, 0);
  if (RefusedAsDisabled(item)) return;
  const auto heard = RecordOf(&item).data.valueSet;
  if (heard) heard(value);
  edits::SetValue(item, value);
}

void ValueChanged(CItemBase& item) { RecordItemCall("OnValueChanged", &item, nullptr, 0, 0); }

void SetValueInt(CItemBase& item, std::int64_t value, tDWORD first, tDWORD second) {
  RecordItemCall("SetValueInt", &item, nullptr, first, second, std::to_string(value));
  if (RefusedAsDisabled(item)) return;
  edits::SetInteger(item, value);
}

void Select(CItemBase& item) { RecordItemCall("Select", &item, nullptr, 0, 0); }

CItemWindow* Window(CItemBase& item, tDWORD first, tDWORD second) {
  RecordItemCall("GetWindow", &item, nullptr, first, second);
  return RecordOf(&item).data.window;
}

// A click (kind 1) goes to the item's sink, then up its parents' until one takes it.
void RunCommand(CItemBase& item, tDWORD first, tDWORD second, std::uint64_t value) {
  RecordItemCall("RunCommand", &item, nullptr, first, second, Decimal(value));
  if (second != kCommandClick) return;
  // A disabled button takes no click (a list's Add or Delete on a read-only page).
  if (std::string why; pages::IsDisabled(item, why)) {
    RecordItemCall("ClickRefused", &item, nullptr, 0, 0);
    Trace(ModuleRoot(), kRefusalTraceLevel, "ornwick: click of \"%s\" refused: %s", item.m_strItemId.c_str(),
          why.c_str());
    return;
  }
  // A sink may remove the item while it handles the click.
  const CLockedItem locked(item);
  for (CItemBase* asked = &item; asked != nullptr; asked = asked->GetParent()) {
    if (asked->m_pSink != nullptr && sinks::OnClicked(asked->m_pSink, &item, value, kCommandClick)) break;
  }
}

void OpenCommandWindow(CItemBase& item) {
  ItemRecord& record = RecordOf(&item);
  record.commandWindow.m_nFlags = kWindowRunsCommands;
  record.data.window = &record.commandWindow;
}

CItemBase* Lookup(CItemBase& item, void* start, const char* text, tDWORD flags) {
  RecordItemCall("Lookup", &item, start, flags, 0, text != nullptr ? text : "");
  if (text == nullptr) return nullptr;
  for (const auto& [name, found] : RecordOf(&item).data.lookups) {
    if (name == text) return found;
  }
  return nullptr;
}

void ActivateMenu(CItemBase& item, CItemBase* entry) { RecordItemCall("ActivateMenu", &item, entry, 0, 0); }

void WideToGuiText(CRootItem& root, const char16_t* text, std::string& out) {
  RecordItemCall("WideToGuiText", &root, nullptr, 0, 0);
  out.clear();
  if (text == nullptr) return;
  const auto length = static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text));
  if (uvo::text::Utf16ToUtf8(text, length, out) < 0) out.clear();
}

void ImageName(CRootItem& root, bool background, tDWORD imageId, std::string& name) {
  RecordItemCall(background ? "GetBackgroundName" : "GetIconName", &root, nullptr, imageId, 0);
  name.clear();
  const test::RootData& data = RootRecordOf(&root);
  for (const auto& [id, text] : background ? data.backgroundNames : data.iconNames) {
    if (id == imageId) name = text;
  }
}

bool IsCommand(CRootItem& root, const char* text) {
  RecordItemCall("IsCommand", &root, nullptr, 0, 0, text != nullptr ? text : "");
  const auto accepts = RootRecordOf(&root).accepts;
  return accepts && text != nullptr && accepts(text);
}

tDWORD ExecuteCommand(CRootItem& root, const test::CommandRun& run) {
  RecordItemCall("ExecuteCommand", &root, run.context, static_cast<std::uintptr_t>(run.length), run.flags, run.text);
  const auto execute = RootRecordOf(&root).run;
  return execute ? execute(run) : 0;
}

void AfterCommand(CRootItem& root, CItemBase* item, tDWORD answer) {
  RecordItemCall("AfterCommand", &root, item, answer, 0);
}

void Forget(CItemBase* item) {
  tsa::Lock lock(g_dataMutex);
  g_items.erase(item);
  g_roots.erase(item);
}

DisabledMarks& DisabledMarksOf(CItemBase& item) { return RecordOf(&item).disabled; }

}  // namespace automation

namespace test {

ItemData& DataOf(CItemBase* item) { return RecordOf(item).data; }

RootData& RootDataOf(CRootItem* root) { return RootRecordOf(root); }

}  // namespace test

}  // namespace ornwick
