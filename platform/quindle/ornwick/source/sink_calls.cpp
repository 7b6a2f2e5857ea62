/*
 * Passes calls on sinks to the product's published table and keeps a log of them for tests. Most
 * functions take the same path: Record adds an entry under the mutex, Calls fetches the table, and
 * the matching table entry runs. Recording comes first, so a call refused for want of a table is
 * in the log as well. In that case functions with a result answer false, null or kNoTree, and the
 * others do nothing. The log is shared by all sinks and grows until ClearSinkCalls empties it.
 */
#include "internal.h"

#include <ornwick/product_calls.h>
#include <ornwick/test_api.h>

#include <quindle/serializable.h>

#include <thread_safety/thread_safety.h>


namespace ornwick {

namespace {

tsa::Mutex g_callsMutex;
std::vector<test::SinkCall> g_calls TSA_GUARDED_BY(g_callsMutex);

void Record(const char* slot, CItemSink* sink, CItemBase* item) {
  // The id is copied at the time of the call, so the log can still name an item that has since
  // gone. A null item is logged with an empty id.
  test::SinkCall call{slot, sink, item, item != nullptr ? item->m_strItemId : std::string()};
  // Taken after the entry is built, and released before the product is called, so a sink that
  // causes further calls can record them.
  tsa::Lock lock(g_callsMutex);
  g_calls.push_back(std::move(call));
}

}  // namespace

namespace sinks {

namespace {

// The product's table for a call on a sink; without one the call is refused, traced.
const ProductCalls* Calls(const char* slot) {
  // Asked anew on each call and not kept, so a table published later is used from the next call
  // on.
  const ProductCalls* const calls = PublishedProductCalls();
  if (calls == nullptr) RefuseWithoutProduct(slot);
  return calls;
}

}  // namespace

void CreateSink(CItemSink* sink, CItemBase* item, void* context) {
  Record("CreateSink", sink, item);
  if (const ProductCalls* calls = Calls("CreateSink")) calls->createSink(sink, item, context);
}

void SetItem(CItemSink* sink, CItemBase* item) {
  Record("SetItem", sink, item);
  if (const ProductCalls* calls = Calls("SetItem")) calls->setItem(sink, item);
}

void OnInitProps(CItemSink* sink, CItemBase* item, CItemProps* props) {
  Record("OnInitProps", sink, item);
  if (const ProductCalls* calls = Calls("OnInitProps")) calls->initProps(sink, props);
}

// The item is here for the log only; the table's entry gets just the sink. The same holds for
// several calls below.
void OnCreate(CItemSink* sink, CItemBase* item) {
  Record("OnCreate", sink, item);
  if (const ProductCalls* calls = Calls("OnCreate")) calls->onCreate(sink);
}

void OnInit(CItemSink* sink, CItemBase* item) {
  Record("OnInit", sink, item);
  if (const ProductCalls* calls = Calls("OnInit")) calls->onInit(sink);
}

void OnInited(CItemSink* sink, CItemBase* item) {
  Record("OnInited", sink, item);
  if (const ProductCalls* calls = Calls("OnInited")) calls->onInited(sink);
}

void OnDestroy(CItemSink* sink, CItemBase* item) {
  Record("OnDestroy", sink, item);
  if (const ProductCalls* calls = Calls("OnDestroy")) calls->onDestroy(sink);
}

// Separate from OnDestroy: neither calls the other, so a caller that wants both makes both calls.
void Destroy(CItemSink* sink, CItemBase* item) {
  Record("Destroy", sink, item);
  if (const ProductCalls* calls = Calls("Destroy")) calls->destroy(sink);
}

// A dialog's end is asked of dialog sinks only: the sink of a dialog that runs modally is the one
// DoModal bound to it.
bool OnClosing(CItemSink* sink, CItemBase* item, tDWORD* reason) {
  Record("OnClosing", sink, item);
  const ProductCalls* const calls = Calls("OnClosing");
  // Without a table the answer is false and reason is left as the caller set it.
  return calls != nullptr && calls->onClosing(sink, reason);
}

void OnEvent(CItemSink* sink, CItemBase* item, tDWORD eventId, void* data) {
  // Neither eventId nor data is logged, so a test sees that an event came but not which one.
  Record("OnEvent", sink, item);
  if (const ProductCalls* calls = Calls("OnEvent")) calls->onEvent(sink, eventId, data);
}

bool ListRows(CItemSink* sink, CItemBase* item, std::vector<void*>& rows) {
  // The log name is "GetInfo", not the function's name, and tests have to look for that.
  Record("GetInfo", sink, item);
  const ProductCalls* const calls = Calls("GetInfo");
  tDWORD count = 0;
  // Returning here leaves the caller's rows as they were; they are cleared only once a count is
  // known.
  if (calls == nullptr || !calls->listCount(sink, count)) return false;
  rows.clear();
  rows.reserve(count);
  // Null rows are kept, so a position in rows is always the product's row index. A count of zero
  // still gives true.
  for (tDWORD i = 0; i < count; ++i) rows.push_back(calls->listRow(sink, i));
  return true;
}

tDWORD TreeChildCount(CItemSink* sink, CItemBase* /*item*/, const std::vector<tDWORD>& path) {
  // Not logged: every reload asks it, of lists and trees alike.
  const ProductCalls* const calls = Calls("Query53");
  // A missing table is answered with kNoTree, not with a count of zero.
  return calls != nullptr ? calls->treeChildCount(sink, path) : kNoTree;
}

void* TreeRowData(CItemSink* sink, CItemBase* item, const std::vector<tDWORD>& path) {
  Record("GetTreeData", sink, item);
  const ProductCalls* const calls = Calls("GetTreeData");
  return calls != nullptr ? calls->treeRowData(sink, path) : nullptr;
}

bool SetType(CItemSink* sink, CItemBase* item, tDWORD typeId) {
  Record("OnSetType", sink, item);
  const ProductCalls* const calls = Calls("OnSetType");
  return calls != nullptr && calls->setType(sink, typeId);
}

bool SetValue(CItemSink* sink, CItemBase* item, cNodeValue& value) {
  Record("OnSetValue", sink, item);
  const ProductCalls* const calls = Calls("OnSetValue");
  return calls != nullptr && calls->setValue(sink, value);
}

bool OnClicked(CItemSink* sink, CItemBase* item, std::uintptr_t point, std::uintptr_t event) {
  Record("OnClicked", sink, item);
  const ProductCalls* const calls = Calls("OnClicked");
  return calls != nullptr && calls->onClicked(sink, item, point, event);
}

void* GetBinding(CItemSink* sink, CItemBase* item, const char* name) {
  Record("GetBinding", sink, item);
  const ProductCalls* const calls = Calls("GetBinding");
  return calls != nullptr ? calls->getBinding(sink, name) : nullptr;
}

void OnTimer(CItemSink* sink, CItemBase* item, std::uintptr_t tick) {
  Record("OnTimer", sink, item);
  if (const ProductCalls* calls = Calls("OnTimer")) calls->onTimer(sink, tick);
}

// Without the product's table a change is refused.
bool OnChangingData(CItemSink* sink, CItemBase* item) {
  Record("OnChangingData", sink, item);
  const ProductCalls* const calls = Calls("OnChangingData");
  return calls != nullptr && calls->onChangingData(sink, item);
}

bool IsFieldLocked(CItemSink* sink, CItemBase* item) {
  Record("IsFieldLocked", sink, item);
  const ProductCalls* const calls = Calls("IsFieldLocked");
  // Without a table a field counts as not locked, yet OnChangingData still refuses the change.
  return calls != nullptr && calls->isFieldLocked(sink, item);
}

bool OnChangedData(CItemSink* sink, CItemBase* item) {
  Record("OnChangedData", sink, item);
  const ProductCalls* const calls = Calls("OnChangedData");
  return calls != nullptr && calls->onChangedData(sink, item);
}

void OnItemChanged(CItemSink* sink, CItemBase* item) {
  Record("OnItemChanged", sink, item);
  if (const ProductCalls* calls = Calls("OnItemChanged")) calls->onItemChanged(sink, item);
}

void DestroyNode(cNode* node) {
  // Null is accepted and returns before the table is asked for, so it leaves no refusal trace.
  if (node == nullptr) return;
  if (const ProductCalls* calls = Calls("DestroyNode")) calls->destroyNode(node);
}

}  // namespace sinks

namespace events {

// The object is used unchecked, so it must not be null.
bool IsBasedOn(const cSerializable* object, tDWORD serId) { return object->IsBasedOn(serId); }

// Runs the action directly, without the product's table or an entry in the log.
void RunAction(ControllerAction action, CRootItem* root, CItemBase* item, cSerializable* event) {
  action(root, item, event);
}

}  // namespace events

namespace test {

// Returns a copy made under the lock, so a test can walk it while further calls are being
// recorded.
std::vector<SinkCall> SinkCalls() {
  tsa::Lock lock(g_callsMutex);
  return g_calls;
}

// Clearing just before a step leaves only the calls made from then on, from whichever sink they
// come.
void ClearSinkCalls() {
  tsa::Lock lock(g_callsMutex);
  g_calls.clear();
}

}  // namespace test

}  // namespace ornwick
