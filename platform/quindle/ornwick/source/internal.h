// What the sources of ornwick.so share.
#pragma once

#include <ornwick/controller_event.h>
#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CItemProps;
class IQuindleRoot;
struct cSerializable;

namespace ornwick {

// One item of a description section and the items under it.
struct ItemDescription {
  std::string type;
  std::string id;
  std::string alias;
  std::string props;
  std::vector<ItemDescription> children;
};

// The entry's steps: the base GUI's functions published on the root (reason 100) and withdrawn
// (reason 101, with the root).
std::int32_t LoadBaseGui(IQuindleRoot& root, tERROR& result);
void UnloadBaseGui(void* root);
// What new roots answer.
test::RootAnswers RootAnswers();

// Reads a section's text (README.md); false when it does not describe exactly one item.
bool ParseSection(const char* text, ItemDescription& item);

// The events of one root item (its slot 263 and its pump). Events are handled on the root's
// thread, one at a time, in the order they arrived.
class EventQueue {
 public:
  explicit EventQueue(CRootItem& root) : root_(root) {}
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  ~EventQueue() { Close(); }

  tERROR Send(tDWORD eventId, cSerializable* object, tDWORD flags, CItemBase* target, std::uintptr_t word);
  // On the root's thread: handles what is queued, including what arrives meanwhile, after waiting
  // up to `wait` for a first event; how many it handled. On another thread it handles nothing.
  std::size_t Pump(std::chrono::milliseconds wait = {});
  // At the root's removal: what is queued is dropped (its references released) and senders still
  // waiting are answered 0x800000C7; later sends are refused alike.
  void Close();

 private:
  // What a sender that waits learns.
  struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    tERROR result = 0;
  };
  struct Event {
    tDWORD id = 0;
    cSerializable* object = nullptr;
    tDWORD flags = 0;
    CItemBase* target = nullptr;  // locked while queued
    std::uintptr_t word = 0;
    bool objectHeld = false;       // the root's reference on the object
    bool controller = false;       // a controller event: its action runs
    CItemBase* posterItem = nullptr;  // a posted controller event's item reference, dropped after
    std::shared_ptr<Completion> completion;
  };

  bool OnRootThread() const;
  // Hands the event to its sinks or runs its action, then lets go of what it held.
  void Handle(Event& event);
  static void Release(Event& event, bool handled);

  CRootItem& root_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Event> queue_;
  bool closed_ = false;
};

// The root's object resolution (slot 96, objects.cpp) over the names a test set for the root, which
// go with the root.
bool ResolveObjectInfo(CRootItem* root, CObjectInfo* info);
void ForgetObjectInfos(CRootItem* root);

// The base GUI's calls on the plug-in's sinks, each recorded for the tests. They are compiled
// apart, without checks of the sinks' dynamic types: the type information of a sink class lives in
// the module that defines it.
namespace sinks {
// `item` is the item the call is about.
void CreateSink(CItemSink* sink, CItemBase* item, void* context);
void SetItem(CItemSink* sink, CItemBase* item);
void OnInitProps(CItemSink* sink, CItemBase* item, CItemProps* props);
void OnCreate(CItemSink* sink, CItemBase* item);
void OnInit(CItemSink* sink, CItemBase* item);
void OnInited(CItemSink* sink, CItemBase* item);
void OnDestroy(CItemSink* sink, CItemBase* item);
void Destroy(CItemSink* sink, CItemBase* item);
// The dialog sink's OnClosing (slot 50): whether the dialog may close.
bool OnClosing(CItemSink* sink, CItemBase* item, tDWORD* reason);
void OnEvent(CItemSink* sink, CItemBase* item, tDWORD eventId, void* data);
}  // namespace sinks

// The plug-in's event objects, whose type information lives in the plug-in too (not recorded).
namespace events {
bool IsBasedOn(const cSerializable* object, tDWORD serId);
void RunAction(ControllerAction action, CRootItem* root, CItemBase* item, cSerializable* event);
}  // namespace events

// One item operation in the test log (ItemCalls).
void RecordItemCall(const char* op, CItemBase* item, void* pointer, std::uintptr_t first, std::uintptr_t second);

// Popup menus, owner lookups, the root's object browse and text output (menus.cpp): the slots of
// items.h forward here, with the item they were called on.
namespace menus {
CItemBase* Owner(CItemBase& item, tDWORD first, tDWORD second, cSerializable* object, CBrowseCallBack* callback);
CItemBase* CreatePopupMenu(CItemBase& owner, const char* section);
bool LoadData(CItemBase& item, const char* name);
CItemBase* Track(CItemBase& menu, bool positioned, std::int32_t x, std::int32_t y);
bool UsesPositionedMenus(CItemBase& item);
bool WindowPosition(CItemBase& item, CItemBase* of, std::int32_t* x, std::int32_t* y);
bool BrowseObject(CRootItem& root, CBrowseObjectInfo* info);
tERROR OutputText(CRootItem& root, cWString* value, const char* text, tCODEPAGE codePage);
// Forgets what the tests scripted (with the item log).
void Reset();
}  // namespace menus

}  // namespace ornwick
