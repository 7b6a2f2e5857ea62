// The root item's events: SendEvent (slot 263), the queue the root's thread pumps, the log.
#include "internal.h"

#include <ornwick/test_api.h>

#include <quindle/root.h>
#include <quindle/serializable.h>

#include <thread_safety/thread_safety.h>

#include <atomic>
#include <unistd.h>

namespace ornwick {

namespace {

std::atomic<bool> g_refusePosts{false};

tsa::Mutex g_eventLogMutex;
std::vector<test::EventCall> g_eventLog TSA_GUARDED_BY(g_eventLogMutex);

void RecordEvent(tDWORD eventId, cSerializable* object, tDWORD flags, CItemBase* target, std::uintptr_t word) {
  tsa::Lock lock(g_eventLogMutex);
  g_eventLog.push_back({eventId, object, flags, target, word});
}

// The item and every item under it, each locked, in tree order.
void LockTree(CItemBase* item, std::vector<CItemBase*>& items) {
  item->Lock();
  items.push_back(item);
  for (tDWORD i = 0; i < item->GetChildCount(); ++i) LockTree(item->GetChild(i), items);
}

}  // namespace

bool EventQueue::OnRootThread() const { return static_cast<tDWORD>(gettid()) == root_.m_nThreadId; }

tERROR EventQueue::Send(tDWORD eventId, cSerializable* object, tDWORD flags, CItemBase* target,
                        std::uintptr_t word) {
  // The target is held before the call shows in the log: a test that waits for the call may then
  // remove the tree.
  if (target != nullptr) target->Lock();
  RecordEvent(eventId, object, flags, target, word);
  const auto refuse = [target] {
    if (target != nullptr) target->Unlock();
    return quindle::kErrTimedOut;
  };
  const bool wait = (flags & kSendWait) != 0;
  if (!wait && g_refusePosts.load()) return refuse();

  Event event;
  event.id = eventId;
  event.object = object;
  event.flags = flags;
  event.word = word;
  event.controller = eventId == kControllerEventId && object != nullptr && events::IsBasedOn(object, eventId);
  if (event.controller && !wait) event.posterItem = ControllerEventItem(object);

  if (wait && OnRootThread()) {
    {
      tsa::Lock lock(mutex_);
      if (closed_) return refuse();
    }
    // What arrived before goes first.
    root_.Lock();
    Pump();
    event.target = target;
    Handle(event);
    root_.Unlock();
    return quindle::kOk;
  }

  std::shared_ptr<Completion> completion;
  if (wait) event.completion = completion = std::make_shared<Completion>();
  // Posted objects stay alive for the pump whatever their sender does with them meanwhile.
  if (!wait && object != nullptr) {
    IQuindleRoot* const qlRoot = ModuleRoot();
    if (qlRoot == nullptr || qlRoot->AddRefSerializable(object) < 0) return refuse();
    event.objectHeld = true;
  }
  event.target = target;
  {
    tsa::UniqueLock lock(mutex_);
    if (!closed_) {
      queue_.push_back(std::move(event));
      // Under the lock: once it is released the root's thread may handle the event and remove
      // the root.
      arrived_.notify_all();
      lock.unlock();
      if (completion == nullptr) return quindle::kOk;
      tsa::UniqueLock waiting(completion->mutex);
      completion->done.wait(waiting.native(), [&]() TSA_REQUIRES(completion->mutex) { return completion->finished; });
      return completion->result;
    }
  }
  // Not taken: the poster keeps its own item reference.
  event.posterItem = nullptr;
  Release(event, false);
  return quindle::kErrTimedOut;
}

std::size_t EventQueue::Pump(std::chrono::milliseconds wait) {
  if (!OnRootThread()) return 0;
  std::size_t handled = 0;
  // A handler may remove the root: its memory stays until the pump is done.
  root_.Lock();
  tsa::UniqueLock lock(mutex_);
  if (wait.count() > 0) arrived_.wait_for(lock.native(), wait, [&]() TSA_REQUIRES(mutex_) { return !queue_.empty() || closed_; });
  while (!queue_.empty()) {
    Event event = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Handle(event);
    ++handled;
    lock.lock();
  }
  lock.unlock();
  root_.Unlock();
  return handled;
}

void EventQueue::Close() {
  std::deque<Event> dropped;
  {
    tsa::Lock lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  arrived_.notify_all();
  for (Event& event : dropped) Release(event, false);
}

void EventQueue::Handle(Event& event) {
  if (event.controller) {
    if (const ControllerAction action = ControllerEventAction(event.object)) {
      events::RunAction(action, &root_, ControllerEventItem(event.object), event.object);
    }
  } else if (event.target != nullptr) {
    if (CItemSink* const sink = event.target->m_pSink) sinks::OnEvent(sink, event.target, event.id, event.object);
  } else {
    // No target: every sink of the tree hears it. An item a sink removes meanwhile has no sink any
    // more; the locks keep its memory.
    std::vector<CItemBase*> items;
    LockTree(&root_, items);
    for (CItemBase* item : items) {
      if (CItemSink* const sink = item->m_pSink) sinks::OnEvent(sink, item, event.id, event.object);
    }
    for (CItemBase* item : items) item->Unlock();
  }
  Release(event, true);
}

void EventQueue::Release(Event& event, bool handled) {
  if (event.target != nullptr) event.target->Unlock();
  if (event.posterItem != nullptr) event.posterItem->Unlock();
  if (event.objectHeld) {
    if (IQuindleRoot* const qlRoot = ModuleRoot()) qlRoot->DestroySerializable(event.object);
  }
  event.target = event.posterItem = nullptr;
  event.objectHeld = false;
  if (const std::shared_ptr<Completion> completion = std::move(event.completion)) {
    tsa::Lock lock(completion->mutex);
    completion->result = handled ? quindle::kOk : quindle::kErrTimedOut;
    completion->finished = true;
    completion->done.notify_all();
  }
}

namespace test {

void RefusePosts(bool refused) { g_refusePosts = refused; }

std::vector<EventCall> EventCalls() {
  tsa::Lock lock(g_eventLogMutex);
  return g_eventLog;
}

void ClearEventCalls() {
  tsa::Lock lock(g_eventLogMutex);
  g_eventLog.clear();
}

}  // namespace test

}  // namespace ornwick
