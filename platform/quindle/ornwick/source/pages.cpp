// What the console's property pages and their pages manager ask of items and of the root:
// loading an item of a section, its window, showing and hiding it, its properties and text, the
// localized strings of a section, script texts against a record, the root's trace, and the
// scripts' boolean variables (test API).
#include "internal.h"

#include <ornwick/product_calls.h>
#include <ornwick/test_api.h>

#include <component/uvo/text/ascii.h>
#include <component/uvo/text/utf8.h>
#include <quindle/root.h>
#include <quindle/serializable.h>
#include <quindle/type_ids.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace ornwick {

namespace {

constexpr tDWORD kHidden = 0x8;

// The lists of a shown item (itself or below it, not under a hidden one) ask their sinks for their
// rows, as the GUI's list controls do when they come into view: a sink that keeps rows of its own
// (the threats list) waits to be asked for its size.
void ShowLists(CItemBase& item) {
  for (tDWORD i = 0; i < item.GetChildCount(); ++i) {
    CItemBase* const child = item.GetChild(i);
    if (child != nullptr && (child->m_nState & kHidden) == 0) ShowLists(*child);
  }
  if (auto* const list = dynamic_cast<CListItem*>(&item); list != nullptr && item.m_pSink != nullptr) list->ReloadRows();
}

// The binding of the variable of that name that the nearest sink from the item up publishes, or
// null.
const CItemBinding* VariableBinding(CItemBase& item, const std::string& name) {
  if (name.empty()) return nullptr;
  CRootItem* const root = item.GetRoot();
  for (CItemBase* asked = &item; asked != nullptr; asked = asked->GetParent()) {
    if (asked->m_pSink == nullptr) continue;
    void* const binding = sinks::GetBinding(asked->m_pSink, &item, name.c_str());
    if (binding == nullptr) continue;
    const auto* const handle = static_cast<const CItemBinding*>(binding);
    return IsRootBinding(root, binding) && handle->address != nullptr ? handle : nullptr;
  }
  return nullptr;
}

// The binding of the variable the item's description names (var(NAME)), or null.
const CItemBinding* DescribedVariable(CItemBase& item) {
  std::string name;
  return pages::Property(item, "var", name) ? VariableBinding(item, name) : nullptr;
}

// What the variable holds: a number, or a text (UTF-8); false for a type the reads do not know
// (vectors of records among them).
bool ReadVariable(const CItemBinding& binding, std::int64_t& number, std::string& text, bool& isText) {
  isText = false;
  const void* const at = binding.address;
  const auto copy = [&](auto held) {
    std::memcpy(&held, at, sizeof held);
    number = static_cast<std::int64_t>(held);
    return true;
  };
  if (binding.flags != 0) return false;
  switch (binding.typeId) {
    case quindle::kTypeUInt8:
      return copy(std::uint8_t{});
    case quindle::kTypeBoolByte:
      return copy(std::uint8_t{}) && ((number = number != 0 ? 1 : 0), true);
    case quindle::kTypeUInt16:
      return copy(std::uint16_t{});
    case quindle::kTypeUInt32:
      return copy(std::uint32_t{});
    case quindle::kTypeBool32:
      return copy(std::uint32_t{}) && ((number = number != 0 ? 1 : 0), true);
    case quindle::kTypeUInt64:
    case quindle::kTypeDateTime:
      return copy(std::uint64_t{});
    case quindle::kTypeWString: {
      const ProductCalls* const calls = PublishedProductCalls();
      if (calls == nullptr) return false;
      std::size_t length = 0;
      const char16_t* const units = calls->textOf(*static_cast<const cWString*>(at), length);
      text.clear();
      if (units != nullptr && uvo::text::Utf16ToUtf8(units, static_cast<std::uint32_t>(length), text) < 0) text.clear();
      isText = true;
      return true;
    }
    case quindle::kTypeWideString: {
      const auto& units = *static_cast<const uvo::types::u16string_t*>(at);
      text.clear();
      if (uvo::text::Utf16ToUtf8(units.data(), static_cast<std::uint32_t>(units.size()), text) < 0) text.clear();
      isText = true;
      return true;
    }
    default:
      return false;
  }
}

bool ReadDescribedVariable(CItemBase& item, std::int64_t& number, std::string& text, bool& isText) {
  const CItemBinding* const binding = DescribedVariable(item);
  return binding != nullptr && ReadVariable(*binding, number, text, isText);
}

// A record of the description refused: logged and traced with why.
void RefuseRecord(CItemBase& item, const std::string& record, const std::string& why) {
  RecordItemCall("RecordRefused", &item, nullptr, 0, 0, record);
  Trace(ModuleRoot(), kRefusalTraceLevel, "ornwick: record(%s) of \"%s\" refused: %s", record.c_str(),
        item.m_strItemId.c_str(), why.c_str());
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The record's field of that name in any ASCII case, as its class spells it; empty when none.
std::string RecordFieldName(cSerializable& record, std::string_view name) {
  IQuindleRoot* const runtime = ModuleRoot();
  const cSerDescriptor* descriptor = nullptr;
  if (runtime == nullptr || runtime->FindDescriptor(&descriptor, record.GetSerId(), nullptr) < 0) return {};
  const auto find = [runtime](tDWORD serId) {
    const cSerDescriptor* base = nullptr;
    return runtime->FindDescriptor(&base, serId, nullptr) >= 0 ? base : nullptr;
  };
  std::string spelled;
  quindle::VisitFields(descriptor, find, [&](const cSerDescField& field, tDWORD) {
    if (field.name == nullptr || !uvo::text::EqualsAsciiNoCase(std::string_view(field.name), name)) return false;
    spelled = field.name;
    return true;
  });
  return spelled;
}

// A script call "NAME(ARGUMENT, ...)" answered by the text table NAME: the key is the arguments
// joined by ", ", each a number as written or the text of the record's field it names. False when
// the text is no such call, an argument is neither, or the table has no text for the key.
bool TableCall(CRootItem& root, std::string_view text, cSerializable* record, std::string& out) {
  const std::size_t open = text.find('(');
  if (open == 0 || open == std::string_view::npos || text.back() != ')') return false;
  const std::string_view name = text.substr(0, open);
  if (!std::all_of(name.begin(), name.end(), IsNameCharacter)) return false;
  const std::string_view arguments = text.substr(open + 1, text.size() - open - 2);
  const ProductCalls* const product = PublishedProductCalls();
  std::string key;
  for (std::size_t at = 0; at <= arguments.size();) {
    const std::size_t comma = std::min(arguments.find(',', at), arguments.size());
    std::string_view argument = arguments.substr(at, comma - at);
    argument.remove_prefix(std::min(argument.find_first_not_of(' '), argument.size()));
    argument = argument.substr(0, argument.find_last_not_of(' ') + 1);
    if (argument.empty() || !std::all_of(argument.begin(), argument.end(), IsNameCharacter)) return false;
    std::string value;
    if (std::all_of(argument.begin(), argument.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      value = argument;
    } else {
      const std::string field = record != nullptr ? RecordFieldName(*record, argument) : std::string();
      FieldPlace place;
      if (field.empty() || product == nullptr ||
          !product->findField(record, field.data(), field.size(), place, nullptr) ||
          !product->fieldText(place, value)) {
        return false;
      }
    }
    if (!key.empty()) key += ", ";
    key += value;
    at = comma + 1;
  }
  return FindSectionText(&root, std::string(name).c_str(), key.c_str(), out);
}

}  // namespace

namespace pages {

void* WindowHandle(CItemBase& item) {
  const CItemWindow* const window = test::DataOf(&item).window;
  return window != nullptr ? window->m_hWnd : nullptr;
}

void Show(CItemBase& item, bool shown) {
  item.m_nState = shown ? item.m_nState & ~kHidden : item.m_nState | kHidden;
  RecordItemCall(shown ? "ShowItem" : "HideItem", &item, nullptr, 0, 0);
  if (shown) ShowLists(item);
}

bool Property(CItemBase& item, const char* name, std::string& out) {
  const char* const text = ItemPropertyText(item, name);
  if (text == nullptr) return false;
  out = text;
  return true;
}

void Text(CItemBase& item, std::string& out) {
  std::string raw;
  out.clear();
  if (!Property(item, "text", raw)) return;
  item.LookupText(SectionOf(&item).c_str(), raw.c_str(), out);
}

CItemBase* LoadChild(CItemBase& parent, const char* section, const char* itemName, tDWORD flags) {
  CItemBase* const item = BuildFromSection(parent.GetRoot(), section, itemName, &parent, nullptr);
  RecordItemCall("LoadChildItem", &parent, item, flags, 0, section != nullptr ? section : "");
  return item;
}

CItemBase* CreateChild(CItemBase& parent, CItemSink* sink, const char* section, tDWORD first, tDWORD second) {
  CItemBase* const item = BuildFromSection(parent.GetRoot(), section, nullptr, &parent, sink);
  RecordItemCall("CreateChild", &parent, item, first, second, section != nullptr ? section : "");
  return item;
}

bool LoadItem(CRootItem& root, CItemSink* sink, CItemBase** item, const char* section, const char* itemName,
              tDWORD flags) {
  CItemBase* const loaded = BuildFromSection(&root, section, itemName, root.m_pTopItem, sink);
  RecordItemCall("LoadItem", &root, loaded, flags, 0,
                 std::string(section != nullptr ? section : "") + "/" + (itemName != nullptr ? itemName : ""));
  // The console sends a page's window its messages (the read-only one), which reach the page's sink.
  if (loaded != nullptr) windows::Open(loaded);
  if (item != nullptr) *item = loaded;
  // A page or grouping whose description is missing only answers false to its caller; the trace
  // names what was looked for.
  if (loaded == nullptr && section != nullptr) {
    if (itemName != nullptr && *itemName != '\0') {
      ornwick::Trace(ModuleRoot(), kRefusalTraceLevel, "ornwick: no description of \"%s\" in section \"%s\"", itemName,
                     section);
    } else {
      ornwick::Trace(ModuleRoot(), kRefusalTraceLevel, "ornwick: no description in section \"%s\"", section);
    }
  }
  return loaded != nullptr;
}

void LocString(CRootItem& root, std::string& out, std::int32_t itemId, const char* section, const char* key,
               const char* defaultText) {
  if (itemId == kItemTableScopeDescription && FindSectionText(&root, section, key, out)) return;
  out = defaultText != nullptr ? defaultText : "";
}

void FormatText(CRootItem& root, std::string& out, const char* text, cSerializable* record, tDWORD) {
  if (root.EvaluateText(text, record, &out)) return;
  if (text != nullptr && TableCall(root, text, record, out)) return;
  out = text != nullptr ? text : "";
}

void Trace(CRootItem& root, tDWORD level, const char* format, va_list args) {
  VTrace(&root, level, format, args);
}

bool VariableValue(CItemBase& item, cNodeValue& value) {
  std::int64_t number = 0;
  std::string text;
  bool isText = false;
  const ProductCalls* const calls = PublishedProductCalls();
  if (calls == nullptr || !ReadDescribedVariable(item, number, text, isText)) return false;
  // The product's values take numbers as decimal text, which they read back as numbers.
  if (!isText) text = std::to_string(number);
  calls->setText(value, text.data(), text.size());
  return true;
}

bool VariableText(CItemBase& item, std::string& text) {
  std::int64_t number = 0;
  bool isText = false;
  if (!ReadDescribedVariable(item, number, text, isText)) return false;
  if (!isText) text = std::to_string(number);
  return true;
}

bool VariableCheck(CItemBase& item, tDWORD& check) {
  std::int64_t number = 0;
  std::string text;
  bool isText = false;
  if (!ReadDescribedVariable(item, number, text, isText) || isText) return false;
  check = number != 0 ? 1 : 0;
  return true;
}

bool DisabledBy(CItemBase& item, std::string& name) {
  for (CItemBase* at = &item; at != nullptr; at = at->GetParent()) {
    std::string named;
    if (!Property(*at, "disabled", named)) continue;
    const CItemBinding* const binding = VariableBinding(*at, named);
    std::int64_t number = 0;
    std::string text;
    bool isText = false;
    if (binding != nullptr && ReadVariable(*binding, number, text, isText) && !isText && number != 0) {
      name = named;
      return true;
    }
  }
  return false;
}

namespace {

constexpr tDWORD kStateDisabled = 0x80;

// The item's state from its own description and what it inherits; whether it is disabled now.
bool RefreshOne(CItemBase& item, bool inherited) {
  bool described = false;
  automation::DisabledMarks& marks = automation::DisabledMarksOf(item);
  if (std::string named; Property(item, "disabled", named)) {
    const CItemBinding* const binding = VariableBinding(item, named);
    std::int64_t number = 0;
    std::string text;
    bool isText = false;
    if (binding == nullptr) {
      if (!marks.unpublishedTraced) {
        marks.unpublishedTraced = true;
        ornwick::Trace(ModuleRoot(), kRefusalTraceLevel,
                       "ornwick: disabled(%s) of \"%s\" refused: no sink from the item up publishes the variable",
                       named.c_str(), item.m_strItemId.c_str());
      }
    } else {
      described = ReadVariable(*binding, number, text, isText) && !isText && number != 0;
    }
  }
  // A field the policy enforces is greyed out as the GUI library does it.
  if (!described && edits::IsFieldLocked(item)) described = true;
  if (inherited || described) {
    if ((item.m_nState & kStateDisabled) == 0) {
      item.m_nState |= kStateDisabled;
      marks.described = true;
    }
  } else if (marks.described) {
    item.m_nState &= ~kStateDisabled;
    marks.described = false;
  }
  return (item.m_nState & kStateDisabled) != 0;
}

void RefreshUnder(CItemBase& item, bool inherited) {
  const bool disabled = RefreshOne(item, inherited);
  for (tDWORD i = 0; i < item.GetChildCount(); ++i) {
    if (CItemBase* const child = item.GetChild(i)) RefreshUnder(*child, disabled);
  }
}

}  // namespace

void RefreshDisabled(CItemBase& item) {
  CItemBase* const parent = item.GetParent();
  RefreshUnder(item, parent != nullptr && (parent->m_nState & kStateDisabled) != 0);
}

void RefreshDisabledTree(CItemBase& anyItem) {
  CItemBase* top = &anyItem;
  while (top->GetParent() != nullptr) top = top->GetParent();
  RefreshUnder(*top, false);
}

bool IsDisabled(CItemBase& item, std::string& why) {
  std::vector<CItemBase*> chain;
  for (CItemBase* at = &item; at != nullptr; at = at->GetParent()) chain.push_back(at);
  bool disabled = false;
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) disabled = RefreshOne(**at, disabled);
  if (!disabled) return false;
  std::string name;
  if (DisabledBy(item, name)) {
    why = "the item is disabled while \"" + name + "\" is set";
  } else if (std::any_of(chain.begin(), chain.end(), [](CItemBase* at) { return edits::IsFieldLocked(*at); })) {
    why = "the policy enforces the field";
  } else {
    why = "the item is disabled";
  }
  return true;
}

void BindDescribedRecord(CItemBase& item) {
  DescribedRecord record;
  const char* const props = item.GetPropsText();
  if (props == nullptr || !ParseDescribedRecord(props, record)) return;
  const ProductCalls* const calls = PublishedProductCalls();
  IQuindleRoot* const qlRoot = ModuleRoot();
  if (calls == nullptr || qlRoot == nullptr) {
    RefuseRecord(item, record.text, "the product published no calls");
    return;
  }
  cSerializable* made = nullptr;
  if (!record.validId || qlRoot->CreateSerializable(record.serId, &made) < 0 || made == nullptr) {
    const std::string id = record.text.substr(0, record.text.find(','));
    RefuseRecord(item, record.text, "the runtime makes no object of serialization id \"" + id + "\"");
    return;
  }
  std::shared_ptr<cSerializable> held(made, [qlRoot](cSerializable* object) { qlRoot->DestroySerializable(object); });
  for (const DescribedRecord::Field& field : record.fields) {
    FieldPlace place;
    ScriptValue value;
    ScriptValue written;
    const char* why = nullptr;
    if (!field.valued || !calls->findField(made, field.name.data(), field.name.size(), place, &why)) {
      RefuseRecord(item, record.text, "no field \"" + field.name + "\"" + (why != nullptr ? std::string(": ") + why : ""));
      return;
    }
    calls->setText(*value.get(), field.value.data(), field.value.size());
    if (!calls->takeValue(place, value.get(), 0, *written.get())) {
      RefuseRecord(item, record.text, "\"" + field.value + "\" does not fit the field \"" + field.name + "\"");
      return;
    }
    calls->writeField(place, *written.get());
  }
  item.BindNamedData("record", made);
  test::DataOf(&item).record = std::move(held);
  RecordItemCall("BindRecord", &item, made, record.serId, 0, record.text);
}

}  // namespace pages

LockedChain::LockedChain(CItemBase* item) {
  for (CItemBase* at = item; at != nullptr; at = at->GetParent()) {
    at->Lock();
    items_.push_back(at);
  }
}

LockedChain::~LockedChain() {
  for (CItemBase* at : items_) at->Unlock();
}

CItemSink* NearestSink(CItemBase* item) {
  for (CItemBase* asked = item; asked != nullptr; asked = asked->GetParent()) {
    if (asked->m_pSink != nullptr) return asked->m_pSink;
  }
  return nullptr;
}

namespace test {

bool SetScriptVariable(CItemBase* item, const char* name, bool value) {
  if (item == nullptr || name == nullptr) return false;
  CRootItem* const root = item->GetRoot();
  for (CItemBase* asked = item; asked != nullptr; asked = asked->GetParent()) {
    if (asked->m_pSink == nullptr) continue;
    void* const binding = sinks::GetBinding(asked->m_pSink, item, name);
    if (binding == nullptr) continue;
    if (!IsRootBinding(root, binding)) return false;
    const auto* const handle = static_cast<const CItemBinding*>(binding);
    if (handle->typeId != quindle::kTypeBool32 || handle->address == nullptr) return false;
    const std::int32_t stored = value ? 1 : 0;
    std::memcpy(handle->address, &stored, sizeof stored);
    pages::RefreshDisabledTree(*item);
    return true;
  }
  return false;
}

void NotifyItemChanged(CItemBase* item) {
  // Every sink from the item up hears it, nearest first: each tells by the item whether the change
  // is its own (a settings view's, its page's).
  const LockedChain chain(item);
  for (CItemBase* at : chain.Items()) {
    if (at->m_pSink != nullptr) sinks::OnItemChanged(at->m_pSink, item);
  }
}

}  // namespace test

}  // namespace ornwick
