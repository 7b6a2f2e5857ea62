#include "internal.h"

#include <map>
#include <mutex>
#include <utility>

namespace ornwick {
namespace {

struct PropertyObjects {
  std::mutex mutex;
  std::map<std::pair<CItemBase*, std::string>, cSerializable*> objects;
};

PropertyObjects& Table() {
  static PropertyObjects table;
  return table;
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

void Forget(CItemBase* item) {
  PropertyObjects& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (auto at = table.objects.begin(); at != table.objects.end();) {
    at = at->first.first == item ? table.objects.erase(at) : std::next(at);
  }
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

}  // namespace test
}  // namespace ornwick
