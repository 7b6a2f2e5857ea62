/*
 * Turns each virtual call on a sink into one line of text in a log the caller supplies, then lets
 * CItemSink answer. The Arg overloads turn single arguments into text and Log joins them; an
 * override logs before it forwards, so an outer call stands before whatever the base sets off.
 * CreateSink is the exception: it does not forward but attaches further logging sinks from the
 * list filled by Knows. Those sinks write to the same log, which gives one order of calls across
 * them all.
 */
#include "logging_sink.h"

#include <tgbgui/item_props.h>

#include <type_traits>
#include <utility>

namespace tgbgui::test {

namespace {

std::string Arg(const CItemBase* item) { return item != nullptr ? item->m_strItemId : "null"; }
std::string Arg(CItemBase* item) { return Arg(static_cast<const CItemBase*>(item)); }
// The braces keep a bag whose text is empty apart from a missing one, which logs as null.
std::string Arg(CItemProps* props) {
  if (props == nullptr) return "null";
  std::string text;
  props->ToText(text, CItemProps::kBareNames);
  return "{" + text + "}";
}
// The quotes keep the text "null" apart from a null pointer; quotes inside the text are not
// escaped.
std::string Arg(const char* text) { return text != nullptr ? "\"" + std::string(text) + "\"" : "null"; }
// Addresses differ from run to run, so only the presence of a pointer is logged and expected lines
// stay stable.
std::string Arg(const void* pointer) { return pointer != nullptr ? "ptr" : "null"; }
std::string Arg(void* pointer) { return Arg(static_cast<const void*>(pointer)); }
std::string Arg(cNode** args) { return Arg(static_cast<const void*>(args)); }
// The word itself is not read, so the caller need not have filled it before GetHelpId.
std::string Arg(tDWORD* word) { return Arg(static_cast<const void*>(word)); }
// Takes a non-const reference, which is why Log has to cast the const away from its arguments.
std::string Arg(cNodeValue& value) {
  std::string text;
  value.ToString(text);
  return "value:" + text;
}
// The constraint leaves pointers to the overloads above. Unconstrained, this template would be an
// exact match for a pointer type without its own overload and win over the conversion to const
// void*.
template <class Number>
  requires std::is_arithmetic_v<Number>
std::string Arg(Number number) {
  return std::to_string(number);
}

}  // namespace

// The fold runs left to right, and only the first argument goes without a separator. For a sink
// named "s", Log("GetBinding", "x", 1, 0) builds s.GetBinding( and then "x", then , 1 and , 0,
// giving s.GetBinding("x", 1, 0); without arguments the parentheses stay empty.
template <class... Args>
void LoggingSink::Log(const char* slot, const Args&... args) {
  std::string entry = name_ + "." + slot + "(";
  bool first = true;
  ((entry += (first ? "" : ", ") + Arg(const_cast<Args&>(args)), first = false), ...);
  entry += ")";
  log_->push_back(std::move(entry));
}

// The log must not be null: it is written to without a check, from the destructor too.
LoggingSink::LoggingSink(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}

// The members go after this body, so the entries of the unowned sinks kept here follow this sink's
// own entry. The log and the watched flag must both still exist at that point.
LoggingSink::~LoggingSink() {
  log_->push_back(name_ + ".~CItemSink()");
  if (destroyed_ != nullptr) *destroyed_ = true;
}

// Order matters when several entries fit one item, as CreateSink takes the first. Entries added
// later do not affect items that already have a sink.
void LoggingSink::Knows(std::string id, std::string sinkName, bool owned) {
  known_.push_back({std::move(id), std::move(sinkName), owned});
}

void* LoggingSink::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  Log("GetBinding", name, reserved1, reserved2);
  return CItemSink::GetBinding(name, reserved1, reserved2);
}

cNode* LoggingSink::CreateOperator(const char* name, cNode** args, void* allocator) {
  Log("CreateOperator", name, args, allocator);
  return CItemSink::CreateOperator(name, args, allocator);
}

bool LoggingSink::FactoryQuery() {
  Log("FactoryQuery");
  return CItemSink::FactoryQuery();
}

void LoggingSink::FactoryNotify(tDWORD first, tDWORD second, tDWORD third) {
  Log("FactoryNotify", first, second, third);
  CItemSink::FactoryNotify(first, second, third);
}

// Nothing touches the sink after the base call, so this holds even if the base deletes it, and the
// Destroy entry comes before any destructor entry.
void LoggingSink::Destroy() {
  Log("Destroy");
  CItemSink::Destroy();
}

void LoggingSink::CreateSink(CItemBase* item, void* context) {
  Log("CreateSink", item, context);
  // The call is logged even when nothing is attached; a sink already on the item is not replaced.
  if (item == nullptr || item->m_pSink != nullptr) return;
  for (const Known& known : known_) {
    // One match among the three names is enough; the entry is skipped only when all three differ.
    if (known.id != item->m_strItemId && known.id != item->m_strItemAlias && known.id != item->m_strItemType) continue;
    // The new sink starts with an empty list of its own, so its CreateSink attaches nothing until
    // Knows is called on it.
    auto sink = std::make_unique<LoggingSink>(known.sinkName, log_);
    if (known.owned) {
      // Releasing the pointer leaves the item as the only owner; keeping it here as well would
      // delete the sink twice.
      item->SetSink(sink.release(), true);
    } else {
      // The raw pointer is handed over before the move. Moving the unique_ptr does not move the
      // sink, so the item's pointer stays valid, but only as long as this parent sink lives.
      item->SetSink(sink.get(), false);
      unowned_.push_back(std::move(sink));
    }
    return;
  }
}

// The bag is logged as it arrives, so properties the base changes do not show in this entry.
void LoggingSink::OnInitProps(CItemProps* props) {
  Log("OnInitProps", props);
  CItemSink::OnInitProps(props);
}

void LoggingSink::OnCreate() {
  Log("OnCreate");
  CItemSink::OnCreate();
}

void LoggingSink::OnDestroy() {
  Log("OnDestroy");
  CItemSink::OnDestroy();
}

bool LoggingSink::Query10(tWord word) {
  Log("Query10", word);
  return CItemSink::Query10(word);
}

void LoggingSink::Notify11(tWord word) {
  Log("Notify11", word);
  CItemSink::Notify11(word);
}

void LoggingSink::OnInit() {
  Log("OnInit");
  CItemSink::OnInit();
}

void LoggingSink::OnInited() {
  Log("OnInited");
  CItemSink::OnInited();
}

void LoggingSink::Notify14(tWord word) {
  Log("Notify14", word);
  CItemSink::Notify14(word);
}

void LoggingSink::Notify15(tWord first, tWord second) {
  Log("Notify15", first, second);
  CItemSink::Notify15(first, second);
}

bool LoggingSink::Query16(tWord first, tWord second) {
  Log("Query16", first, second);
  return CItemSink::Query16(first, second);
}

bool LoggingSink::Query17(tWord word) {
  Log("Query17", word);
  return CItemSink::Query17(word);
}

bool LoggingSink::OnClicked(CItemBase* item, tWord first, tWord second) {
  Log("OnClicked", item, first, second);
  return CItemSink::OnClicked(item, first, second);
}

bool LoggingSink::OnKeyDown(tDWORD key, tWord word) {
  Log("OnKeyDown", key, word);
  return CItemSink::OnKeyDown(key, word);
}

bool LoggingSink::Query20(tWord first, tWord second) {
  Log("Query20", first, second);
  return CItemSink::Query20(first, second);
}

bool LoggingSink::OnChangingData(CItemBase* item) {
  Log("OnChangingData", item);
  return CItemSink::OnChangingData(item);
}

bool LoggingSink::OnChangedData(CItemBase* item) {
  Log("OnChangedData", item);
  return CItemSink::OnChangedData(item);
}

void LoggingSink::OnItemChanged(CItemBase* item) {
  Log("OnItemChanged", item);
  CItemSink::OnItemChanged(item);
}

void LoggingSink::Notify24(tWord first, tWord second) {
  Log("Notify24", first, second);
  CItemSink::Notify24(first, second);
}

void LoggingSink::Notify25(tWord word) {
  Log("Notify25", word);
  CItemSink::Notify25(word);
}

void LoggingSink::Notify26(tWord word) {
  Log("Notify26", word);
  CItemSink::Notify26(word);
}

void LoggingSink::Notify27(tWord word) {
  Log("Notify27", word);
  CItemSink::Notify27(word);
}

bool LoggingSink::Query28(tWord first, tWord second) {
  Log("Query28", first, second);
  return CItemSink::Query28(first, second);
}

void LoggingSink::OnEvent(tDWORD eventId, void* data) {
  Log("OnEvent", eventId, data);
  CItemSink::OnEvent(eventId, data);
}

bool LoggingSink::OnEventForward(tDWORD eventId, void* data, tWord word) {
  Log("OnEventForward", eventId, data, word);
  return CItemSink::OnEventForward(eventId, data, word);
}

void LoggingSink::OnTimer(tWord timer) {
  Log("OnTimer", timer);
  CItemSink::OnTimer(timer);
}

void* LoggingSink::Query32() {
  Log("Query32");
  return CItemSink::Query32();
}

bool LoggingSink::GetHelpId(tDWORD* helpId) {
  Log("GetHelpId", helpId);
  return CItemSink::GetHelpId(helpId);
}

bool LoggingSink::Query34(tWord a, tWord b, tWord c, tWord d, tWord e, tWord f) {
  Log("Query34", a, b, c, d, e, f);
  return CItemSink::Query34(a, b, c, d, e, f);
}

bool LoggingSink::Query35(const char* name) {
  Log("Query35", name);
  return CItemSink::Query35(name);
}

bool LoggingSink::Query36() {
  Log("Query36");
  return CItemSink::Query36();
}

void LoggingSink::Notify37(tWord word) {
  Log("Notify37", word);
  CItemSink::Notify37(word);
}

void* LoggingSink::GetListData() {
  Log("GetListData");
  return CItemSink::GetListData();
}

bool LoggingSink::OnSetType(tDWORD typeId) {
  Log("OnSetType", typeId);
  return CItemSink::OnSetType(typeId);
}

bool LoggingSink::OnSetValue(cNodeValue& value) {
  Log("OnSetValue", value);
  return CItemSink::OnSetValue(value);
}

// The entry shows the value as passed in, not the answer, because it is written before the base
// runs.
bool LoggingSink::OnGetValue(cNodeValue& value) {
  Log("OnGetValue", value);
  return CItemSink::OnGetValue(value);
}

bool LoggingSink::Query42() {
  Log("Query42");
  return CItemSink::Query42();
}

bool LoggingSink::Query43() {
  Log("Query43");
  return CItemSink::Query43();
}

bool LoggingSink::IsFieldLocked(CItemBase* item) {
  Log("IsFieldLocked", item);
  return CItemSink::IsFieldLocked(item);
}

const char* LoggingSink::GetSectionName() {
  Log("GetSectionName");
  return CItemSink::GetSectionName();
}

bool LoggingSink::SetItem(CItemBase* item) {
  Log("SetItem", item);
  return CItemSink::SetItem(item);
}

}  // namespace tgbgui::test
