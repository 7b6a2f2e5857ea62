// What the console's property pages and their pages manager ask of items and of the root:
// loading an item of a section, its window, showing and hiding it, its properties and text, the
// localized strings of a section, script texts against a record, the root's trace, and the
// scripts' boolean variables (test API).
#include "internal.h"

#include <ornwick/test_api.h>

#include <cstring>

namespace ornwick {

namespace {

constexpr tDWORD kBindingBool = 6;

}  // namespace

namespace pages {

void* WindowHandle(CItemBase& item) {
  const CItemWindow* const window = test::DataOf(&item).window;
  return window != nullptr ? window->m_hWnd : nullptr;
}

void Show(CItemBase& item, bool shown) {
  constexpr tDWORD kHidden = 0x8;
  item.m_nState = shown ? item.m_nState & ~kHidden : item.m_nState | kHidden;
  RecordItemCall(shown ? "ShowItem" : "HideItem", &item, nullptr, 0, 0);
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
  out = text != nullptr ? text : "";
}

void Trace(CRootItem& root, tDWORD level, const char* format, va_list args) {
  VTrace(&root, level, format, args);
}

}  // namespace pages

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
    if (handle->typeId != kBindingBool || handle->address == nullptr) return false;
    const std::int32_t stored = value ? 1 : 0;
    std::memcpy(handle->address, &stored, sizeof stored);
    return true;
  }
  return false;
}

void NotifyItemChanged(CItemBase* item) {
  if (CItemSink* const sink = NearestSink(item)) sinks::OnItemChanged(sink, item);
}

}  // namespace test

}  // namespace ornwick
