/*
 * Looks up an item's data through three functions that the host supplies, so this code needs no
 * knowledge of how items store it. Until SetItemDataLookup has run, lookups answer null or false.
 * Each lookup loads its pointer once, so the null test and the call use the same function, and
 * objects found are passed on only if they are of the requested class.
 */
#include <ui_common/item_data_lookup.h>

#include <atomic>

namespace product::ui {
namespace {

// Set once by the host, read from every GUI root's thread.
std::atomic<decltype(ItemDataLookup::dataRootObject)> g_dataRootObject{nullptr};
std::atomic<decltype(ItemDataLookup::hasFieldsBinder)> g_hasFieldsBinder{nullptr};
std::atomic<decltype(ItemDataLookup::boundObject)> g_boundObject{nullptr};

cSerializable* OfClass(cSerializable* object, tDWORD serId) {
  return object != nullptr && object->IsBasedOn(serId) ? object : nullptr;
}

}  // namespace

void SetItemDataLookup(const ItemDataLookup& lookup) noexcept {
  g_dataRootObject = lookup.dataRootObject;
  g_hasFieldsBinder = lookup.hasFieldsBinder;
  g_boundObject = lookup.boundObject;
}

cSerializable* FindDataRootObject(CItemBase* item, const char* name, tDWORD serId) {
  const auto find = g_dataRootObject.load();
  return item != nullptr && find != nullptr ? OfClass(find(item, name, serId), serId) : nullptr;
}

bool HasFieldsBinder(CItemBase* item) {
  const auto has = g_hasFieldsBinder.load();
  return item != nullptr && has != nullptr && has(item);
}

cSerializable* FindBoundObject(CItemBase* item, tDWORD serId) {
  // The binder test comes first, so the host's function is not called for an item without one.
  const auto find = g_boundObject.load();
  return HasFieldsBinder(item) && find != nullptr ? OfClass(find(item, serId), serId) : nullptr;
}

}  // namespace product::ui
