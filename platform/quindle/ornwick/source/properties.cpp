// What an item's properties hold beyond their texts: objects of script properties and the script
// values tests set.
#include "internal.h"

#include <ornwick/product_calls.h>

#include <thread_safety/thread_safety.h>

#include <map>
#include <string>
#include <utility>

namespace ornwick {
namespace {

// One mutex guards all five maps, so a lookup and the change that follows it happen under a single
// lock. Items serve as keys by address alone, and an item with no entry has a default chosen by
// each reader.
struct PropertyObjects {
  tsa::Mutex mutex;
  std::map<std::pair<CItemBase*, std::string>, cSerializable*> objects TSA_GUARDED_BY(mutex);
  std::map<std::pair<CItemBase*, std::string>, ScriptValue> values TSA_GUARDED_BY(mutex);
  std::map<CItemBase*, bool> editing TSA_GUARDED_BY(mutex);
  std::map<CItemBase*, std::uintptr_t> ticks TSA_GUARDED_BY(mutex);
  std::map<CItemBase*, bool> acceptsData TSA_GUARDED_BY(mutex);
};

// The table is built on the first call, and the language makes that first construction safe when
// several threads arrive together.
PropertyObjects& Table() {
  static PropertyObjects table;
  return table;
}

template <class Map>
void EraseItem(Map& map, CItemBase* item) {
  for (auto at = map.begin(); at != map.end();) {
    // Erasing gives back the next position, since an erased iterator can't be advanced. The key is
    // a pair, so erasing by item alone isn't possible.
    at = at->first.first == item ? map.erase(at) : std::next(at);
  }
}

}  // namespace

namespace properties {

// Gives null both for a null name and for a name never set. The lock covers the lookup only, not
// the later use of the object.
cSerializable* Object(CItemBase* item, const char* name) {
  if (name == nullptr) return nullptr;
  PropertyObjects& table = Table();
  tsa::Lock lock(table.mutex);
  const auto found = table.objects.find({item, name});
  return found != table.objects.end() ? found->second : nullptr;
}

void Value(CItemBase* item, const char* name, cNodeValue& value) {
  ClearScriptValue(value);
  if (name == nullptr) return;
  {
    PropertyObjects& table = Table();
    tsa::Lock lock(table.mutex);
    const auto found = table.values.find({item, name});
    // A value set by a test wins over the item's own text property of the same name.
    if (found != table.values.end()) {
      found->second.CopyTo(value);
      return;
    }
  }
  // The lock has ended here, so the mutex isn't held while the item and the product's table are
  // called.
  std::string text;
  if (!item->GetItemProperty(name, text)) return;
  if (const ProductCalls* calls = PublishedProductCalls()) calls->setText(value, text.data(), text.size());
}

bool Editing(CItemBase* item) {
  PropertyObjects& table = Table();
  tsa::Lock lock(table.mutex);
  const auto found = table.editing.find(item);
  return found != table.editing.end() && found->second;
}

bool AcceptsData(CItemBase* item) {
  PropertyObjects& table = Table();
  tsa::Lock lock(table.mutex);
  const auto found = table.acceptsData.find(item);
  // An item with no entry accepts data, the opposite default to Editing, where a missing entry
  // means false.
  return found == table.acceptsData.end() || found->second;
}

// Entries are keyed by address, so any left behind would pass to a later item created at the same
// address.
void Forget(CItemBase* item) {
  PropertyObjects& table = Table();
  tsa::Lock lock(table.mutex);
  EraseItem(table.objects, item);
  EraseItem(table.values, item);
  table.editing.erase(item);
  table.ticks.erase(item);
  table.acceptsData.erase(item);
}

}  // namespace properties

namespace test {

void SetPropertyObject(CItemBase* item, const char* name, cSerializable* object) {
  PropertyObjects& table = Table();
  tsa::Lock lock(table.mutex);
  // Null removes the entry instead of storing it; Object answers null either way.
  if (object == nullptr) {
    table.objects.erase({item, name});
  } else {
    table.objects[{item, name}] = object;
  }
}

void BindFieldObject(CItemBase* item, tDWORD serializationId, cSerializable* object) {
  // A name of its own per id, so that objects of several classes can sit on one item.
  item->BindNamedData(("#field:" + std::to_string(serializationId)).c_str(), object);
}

void SetPropertyValue(CItemBase* item, const char* name, const cNodeValue& value) {
  PropertyObjects& table = Table();
  tsa::Lock lock(table.mutex);
  table.values.insert_or_assign({item, name}, value);
}

void SetEditing(CItemBase* item, bool editing) {
  PropertyObjects& table = Table();
  tsa::Lock lock(table.mutex);
  table.editing[item] = editing;
}

void SetAcceptsData(CItemBase* item, bool accepts) {
  PropertyObjects& table = Table();
  tsa::Lock lock(table.mutex);
  table.acceptsData[item] = accepts;
}

std::uintptr_t TickTimer(CItemBase* item) {
  std::uintptr_t tick = 0;
  {
    PropertyObjects& table = Table();
    tsa::Lock lock(table.mutex);
    // A missing entry starts at zero, so the first tick is 1, and counting starts over after
    // Forget.
    tick = ++table.ticks[item];
  }
  // Called after the lock is released. The tick counts even when the item has no sink.
  if (item->m_pSink != nullptr) sinks::OnTimer(item->m_pSink, item, tick);
  return tick;
}

}  // namespace test
}  // namespace ornwick
