// What an item shows by itself: the data a list's detail panel binds to it, its descriptor, its
// text and its redraw state.
#include "internal.h"

#include <thread_safety/thread_safety.h>

#include <map>

namespace ornwick {
namespace {

// Records are keyed by the item's address alone, and nothing here reads through that pointer.
// Forget removes a record, so a later item at the same address starts from a fresh one.
struct Panels {
  tsa::Mutex mutex;
  std::map<const CItemBase*, test::ItemShown> items TSA_GUARDED_BY(mutex);
};

Panels& ThePanels() {
  static Panels panels;
  return panels;
}

// Makes a default record for an item not seen before. The change runs with the mutex held, so it
// must not call Forget or ShownBy, which take it too.
template <class F>
void Change(const CItemBase* item, F change) {
  Panels& panels = ThePanels();
  tsa::Lock lock(panels.mutex);
  change(panels.items[item]);
}

}  // namespace

namespace panels {

void SetDataDescriptor(const CItemBase* item, const cSerDescriptor* descriptor) {
  Change(item, [descriptor](test::ItemShown& shown) { shown.descriptor = descriptor; });
}

void BindData(const CItemBase* item, cSerializable* data) {
  Change(item, [data](test::ItemShown& shown) {
    shown.data = data;
    ++shown.bindings;
  });
}

void Refresh(const CItemBase* item) {
  Change(item, [](test::ItemShown& shown) { ++shown.refreshes; });
}

void SetText(const CItemBase* item, const char* text) {
  Change(item, [text](test::ItemShown& shown) { shown.text = text != nullptr ? text : ""; });
}

void SetRedraw(const CItemBase* item, bool redraw) {
  // A count rather than a flag, so that calls nest: off, off, on leaves it one higher than before.
  Change(item, [redraw](test::ItemShown& shown) { shown.redrawOff += redraw ? -1 : 1; });
}

void Forget(const CItemBase* item) {
  Panels& panels = ThePanels();
  tsa::Lock lock(panels.mutex);
  panels.items.erase(item);
}

}  // namespace panels

namespace test {

// Returns a copy made under the lock. Asking about an unknown item adds no record.
ItemShown ShownBy(const CItemBase* item) {
  Panels& panels = ThePanels();
  tsa::Lock lock(panels.mutex);
  const auto found = panels.items.find(item);
  return found != panels.items.end() ? found->second : ItemShown{};
}

}  // namespace test
}  // namespace ornwick
