#include "internal.h"

#include <ornwick/test_api.h>

#include <tgbgui/dialog_sink.h>
#include <tgbgui/item_sink.h>
#include <tgbgui/list_item_sink.h>
#include <tgbgui/node.h>

#include <quindle/serializable.h>

#include <thread_safety/thread_safety.h>


namespace ornwick {

namespace {

tsa::Mutex g_callsMutex;
std::vector<test::SinkCall> g_calls TSA_GUARDED_BY(g_callsMutex);

void Record(const char* slot, CItemSink* sink, CItemBase* item) {
  test::SinkCall call{slot, sink, item, item != nullptr ? item->m_strItemId : std::string()};
  tsa::Lock lock(g_callsMutex);
  g_calls.push_back(std::move(call));
}

}  // namespace

namespace sinks {

void CreateSink(CItemSink* sink, CItemBase* item, void* context) {
  Record("CreateSink", sink, item);
  sink->CreateSink(item, context);
}

void SetItem(CItemSink* sink, CItemBase* item) {
  Record("SetItem", sink, item);
  sink->SetItem(item);
}

void OnInitProps(CItemSink* sink, CItemBase* item, CItemProps* props) {
  Record("OnInitProps", sink, item);
  sink->OnInitProps(props);
}

void OnCreate(CItemSink* sink, CItemBase* item) {
  Record("OnCreate", sink, item);
  sink->OnCreate();
}

void OnInit(CItemSink* sink, CItemBase* item) {
  Record("OnInit", sink, item);
  sink->OnInit();
}

void OnInited(CItemSink* sink, CItemBase* item) {
  Record("OnInited", sink, item);
  sink->OnInited();
}

void OnDestroy(CItemSink* sink, CItemBase* item) {
  Record("OnDestroy", sink, item);
  sink->OnDestroy();
}

void Destroy(CItemSink* sink, CItemBase* item) {
  Record("Destroy", sink, item);
  sink->Destroy();
}

// A dialog's end is asked of dialog sinks only: the sink of a dialog that runs modally is the one
// DoModal bound to it.
bool OnClosing(CItemSink* sink, CItemBase* item, tDWORD* reason) {
  Record("OnClosing", sink, item);
  return static_cast<CDialogSink*>(sink)->OnClosing(reason);
}

void OnEvent(CItemSink* sink, CItemBase* item, tDWORD eventId, void* data) {
  Record("OnEvent", sink, item);
  sink->OnEvent(eventId, data);
}

bool ListRows(CItemSink* sink, CItemBase* item, std::vector<void*>& rows) {
  Record("GetInfo", sink, item);
  auto* list = static_cast<CListItemSink*>(sink);
  CVectorViewInfo info;
  if (!list->GetInfo(reinterpret_cast<CItemSink::tWord>(&info))) return false;
  rows.clear();
  rows.reserve(info.count);
  for (tDWORD i = 0; i < info.count; ++i) rows.push_back(list->GetItem(i));
  return true;
}

tDWORD TreeChildCount(CItemSink* sink, CItemBase* /*item*/, const std::vector<tDWORD>& path) {
  // Not logged: every reload asks it, of lists and trees alike.
  return static_cast<CListItemSink*>(sink)->Query53(reinterpret_cast<CItemSink::tWord>(&path));
}

void* TreeRowData(CItemSink* sink, CItemBase* item, const std::vector<tDWORD>& path) {
  Record("GetTreeData", sink, item);
  return static_cast<CListItemSink*>(sink)->GetTreeData(reinterpret_cast<CItemSink::tWord>(&path), 1);
}

void* GetBinding(CItemSink* sink, CItemBase* item, const char* name) {
  Record("GetBinding", sink, item);
  return sink->GetBinding(name, 0, 0);
}

void OnTimer(CItemSink* sink, CItemBase* item, std::uintptr_t tick) {
  Record("OnTimer", sink, item);
  sink->OnTimer(tick);
}

bool OnChangingData(CItemSink* sink, CItemBase* item) {
  Record("OnChangingData", sink, item);
  return sink->OnChangingData(item);
}

bool OnChangedData(CItemSink* sink, CItemBase* item) {
  Record("OnChangedData", sink, item);
  return sink->OnChangedData(item);
}

void OnItemChanged(CItemSink* sink, CItemBase* item) {
  Record("OnItemChanged", sink, item);
  sink->OnItemChanged(item);
}

void DestroyNode(cNode* node) {
  if (node != nullptr) node->Destroy();
}

}  // namespace sinks

namespace events {

bool IsBasedOn(const cSerializable* object, tDWORD serId) { return object->IsBasedOn(serId); }

void RunAction(ControllerAction action, CRootItem* root, CItemBase* item, cSerializable* event) {
  action(root, item, event);
}

}  // namespace events

namespace test {

std::vector<SinkCall> SinkCalls() {
  tsa::Lock lock(g_callsMutex);
  return g_calls;
}

void ClearSinkCalls() {
  tsa::Lock lock(g_callsMutex);
  g_calls.clear();
}

}  // namespace test

}  // namespace ornwick
