// What an item's properties hold beyond their texts: objects of script properties and the script
// values tests set.
#include "internal.h"

#include <tgbgui/node_value.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace ornwick {
namespace {

struct PropertyObjects {
  std::mutex mutex;
  std::map<std::pair<CItemBase*, std::string>, cSerializable*> objects;
  std::map<std::pair<CItemBase*, std::string>, cNodeValue> values;
};

PropertyObjects& Table() {
  static PropertyObjects table;
  return table;
}

template <class Map>
void EraseItem(Map& map, CItemBase* item) {
  for (auto at = map.begin(); at != map.end();) {
    at = at->first.first == item ? map.erase(at) : std::next(at);
  }
}

}  // namespace

namespace properties {

cSerializable* Object(CItemBase* item, const char* name) {
  if (name == nullptr) return nullptr;
  PropertyObjects& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.objects.find({item, name});
  return found != table.objects.end() ? found->second : nullptr;
}

void Value(CItemBase* item, const char* name, cNodeValue& value) {
  value.Clear();
  if (name == nullptr) return;
  {
    PropertyObjects& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.values.find({item, name});
    if (found != table.values.end()) {
      value = found->second;
      return;
    }
  }
  std::string text;
  if (item->GetItemProperty(name, text)) value.SetString(text);
}

void Forget(CItemBase* item) {
  PropertyObjects& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  EraseItem(table.objects, item);
  EraseItem(table.values, item);
}

}  // namespace properties

namespace test {

void SetPropertyObject(CItemBase* item, const char* name, cSerializable* object) {
  PropertyObjects& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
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
  std::lock_guard<std::mutex> lock(table.mutex);
  table.values[{item, name}] = value;
}

}  // namespace test
}  // namespace ornwick
