#include <tgbgui/descriptor_data_owner.h>
#include <tgbgui/item_sink.h>
#include <tgbgui/modal_runs.h>

#include "logging_sink.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// An item that only holds its sink pointer, as the GUI library's items do.
class FakeItem final : public CItemBase {
 public:
  void SetSink(CItemSink* sink, bool) override {
    m_pSink = sink;
    if (sink != nullptr) sink->SetItem(this);
  }
  CItemBase* GetParent() override { return nullptr; }
  CRootItem* GetRoot() override { return nullptr; }
  tDWORD GetChildCount() override { return 0; }
  CItemBase* GetChild(tDWORD) override { return nullptr; }
  const char* GetPropsText() override { return ""; }
  CItemProps* GetProps() override { return nullptr; }
  void Lock() override {}
  void Unlock() override {}
  void Destroy() override {}
  CFieldBinding* GetFieldBinding() override { return nullptr; }
  void LookupText(const char*, const char* text, std::string& out) override { out = text; }
  bool RunScript(tDWORD, void*, bool*) override { return false; }
  void* GetItemWindowHandle() override { return nullptr; }
  void ShowItem() override {}
  void HideItem() override {}
  bool GetItemProperty(const char*, std::string&) override { return false; }
  void GetItemText(std::string& out) override { out.clear(); }
  CItemBase* LoadChildItem(const char*, const char*, tDWORD) override { return nullptr; }
  // Menus and owners.
  CItemBase* GetOwner(tDWORD, tDWORD, cSerializable*, CBrowseCallBack*) override { return nullptr; }
  CItemBase* CreatePopupMenu(const char*) override { return nullptr; }
  bool LoadData(const char*) override { return false; }
  CItemBase* TrackMenu(bool, std::int32_t, std::int32_t) override { return nullptr; }
  bool UsesPositionedMenus() override { return false; }
  bool GetWindowPosition(CItemBase*, std::int32_t*, std::int32_t*) override { return false; }
  tDWORD GetPosition() override { return 0; }
  const CItemImage* GetImage(tDWORD) override { return nullptr; }
  CItemBase* FindByPath(const char*, tDWORD, bool) override { return nullptr; }
  void GetRect(CItemRect*, CItemWindow*) override {}
  void GetText(std::string&) override {}
  tDWORD GetCheck() override { return 0; }
  void GetValue(cNodeValue&) override {}
  void SetValue(const cNodeValue&) override {}
  void OnValueChanged() override {}
  void SetValueInt(std::int64_t, tDWORD, tDWORD) override {}
  void Select() override {}
  CItemWindow* GetWindow(tDWORD, tDWORD) override { return nullptr; }
  void RunCommand(tDWORD, tDWORD, std::uint64_t) override {}
  CItemBase* Lookup(void*, const char*, tDWORD) override { return nullptr; }
  void ActivateMenu(CItemBase*) override {}
  cSerializable* GetPropertyObject(const char*) override { return nullptr; }
  bool IsEditing() override { return false; }
  bool AcceptsData() override { return true; }
  CItemBase* CreateChild(CItemSink*, const char*, tDWORD, tDWORD, tDWORD, tDWORD) override { return nullptr; }
  void UpdateChild(CItemBase*) override {}
  void UpdateView(tDWORD) override {}
  void SetDataDescriptor(const cSerDescriptor*) override {}
  void BindItemData(cSerializable*) override {}
  void Refresh() override {}
  void SetText(const char*) override {}
  void SetRedraw(bool) override {}
  void SetDataChanged(tDWORD, tDWORD) override {}
  cSerializable* GetItemData(tDWORD) override { return nullptr; }
  CItemDataRoot* GetDataRoot() override { return nullptr; }
  CFieldsBinder* GetFieldsBinder() override { return nullptr; }
  void BindNamedData(const char*, cSerializable*) override {}
  bool QueryEventHandler(tDWORD, cNodeValue&) override { return false; }
  cNode* GetEventScript(tDWORD) override { return nullptr; }
  CItemBase* GetNextItem(CItemBase*) override { return nullptr; }
  void AddNamedData(const char*, cSerializable*) override {}
  CDataChange* GetDataChange() override { return nullptr; }
  void GetPropertyValue(const char*, cNodeValue&) override {}
#define FAKE_ITEM_SLOT(n) \
  tERROR Unused##n() override { return 0; }
  ORNWICK_ITEM_UNUSED_SLOTS(FAKE_ITEM_SLOT)
#undef FAKE_ITEM_SLOT
};

TEST(ItemSink, DestroyedBeforeItsItemWasSetTouchesNoItem) {
  FakeItem item;
  CItemSink other;
  item.m_pSink = &other;
  auto* sink = new CItemSink;
  EXPECT_EQ(sink->Item(), nullptr);
  sink->Destroy();
  EXPECT_EQ(item.m_pSink, &other);
}

// A sink that notes when it goes, and in which order among others.
class NotedSink final : public CItemSink {
 public:
  NotedSink(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~NotedSink() override { log_.push_back(name_); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

std::vector<std::string> g_noted;
void NoteAction() noexcept { g_noted.push_back("action"); }

TEST(ItemSink, AKeptSinkLetGoByItsItemDetachesAtOnceAndGoesWithTheLastKeeper) {
  std::vector<std::string> log;
  FakeItem item;
  auto* const sink = new NotedSink(log, "sink");
  item.SetSink(sink, true);
  {
    const CItemSink::Keeper outer(*sink);
    {
      const CItemSink::Keeper inner(*sink);
      EXPECT_FALSE(inner.Released());
      sink->Destroy();
      EXPECT_EQ(item.m_pSink, nullptr);
      EXPECT_EQ(sink->Item(), nullptr);
      EXPECT_TRUE(inner.Released());
    }
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(outer.Released());
  }
  EXPECT_EQ(log, std::vector<std::string>{"sink"});

  // Kept and not let go: it stays, bound.
  NotedSink stays(log, "stays");
  item.SetSink(&stays, false);
  {
    const CItemSink::Keeper keeper(stays);
    EXPECT_FALSE(keeper.Released());
  }
  EXPECT_EQ(item.m_pSink, &stays);
  EXPECT_EQ(log.size(), 1U);
}

// The console's call into the plug-in (an automation call, say) reaches a list's Add, which opens
// the editor under a guard of its own, and the editor's dialog under another; inside the run the
// console calls in again (a deinitialisation) and releases the page. Whichever guard is outermost
// in the GUI's code, nothing waiting runs before the console's call has returned.
TEST(ModalRuns, WhatWaitsRunsOnlyOnceTheConsolesCallHasReturned) {
  g_noted.clear();
  FakeItem item;
  {
    const tgbgui::ConsoleBoundary click;
    {
      const tgbgui::ModalRunGuard listEdit;
      auto* const sink = new NotedSink(g_noted, "sink");
      item.SetSink(sink, true);
      const CItemSink::Keeper keeper(*sink);
      {
        const tgbgui::ModalRunGuard dialog;
        {
          const tgbgui::ConsoleBoundary deinit;
          tgbgui::RunAtConsoleBoundary(&NoteAction);
        }
        sink->Destroy();
        EXPECT_TRUE(keeper.Released());
      }
      EXPECT_TRUE(g_noted.empty()) << "the dialog's guard left";
    }
    EXPECT_TRUE(g_noted.empty()) << "the list edit's guard, the outermost, left";
  }
  EXPECT_EQ(g_noted, (std::vector<std::string>{"sink", "action"}));
  // Done once: the next call has nothing waiting.
  { const tgbgui::ConsoleBoundary again; }
  EXPECT_EQ(g_noted.size(), 2U);
}

TEST(ModalRuns, OutsideTheConsolesCallsWorkWaitsOnlyForARun) {
  g_noted.clear();
  // Nothing under way: at once, and the caller deletes the sink itself.
  tgbgui::RunAtConsoleBoundary(&NoteAction);
  EXPECT_EQ(g_noted, std::vector<std::string>{"action"});
  EXPECT_FALSE(tgbgui::DeleteAtConsoleBoundary(nullptr));
  // A run opened without a console call (the GUI's own): the action waits past the run's end for the
  // thread's next call from the console, which does it before it goes in.
  g_noted.clear();
  {
    const tgbgui::ModalRunGuard running;
    tgbgui::RunAtConsoleBoundary(&NoteAction);
  }
  EXPECT_TRUE(g_noted.empty());
  {
    const tgbgui::ConsoleBoundary next;
    EXPECT_EQ(g_noted, std::vector<std::string>{"action"});
  }
  EXPECT_EQ(g_noted.size(), 1U);
}

// A thread that runs what it is given one step at a time, and stays the same thread throughout.
class StepThread {
 public:
  StepThread() : thread_([this] { Loop(); }) {}
  ~StepThread() {
    Run(nullptr);
    thread_.join();
  }
  StepThread(const StepThread&) = delete;
  StepThread& operator=(const StepThread&) = delete;

  // Runs the step on the thread and waits for it; null ends the thread.
  void Run(std::function<void()> step) {
    std::unique_lock<std::mutex> lock(mutex_);
    step_ = std::move(step);
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_; });
  }

  std::thread::id Id() const { return thread_.get_id(); }

 private:
  void Loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return pending_; });
      const std::function<void()> step = std::move(step_);
      if (step) step();
      pending_ = false;
      changed_.notify_all();
      if (!step) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> step_;
  bool pending_ = false;
  std::thread thread_;
};

std::vector<std::thread::id> g_actionThreads;
void NoteActionThread() noexcept { g_actionThreads.push_back(std::this_thread::get_id()); }

// A sink that notes the thread it is deleted on.
class ThreadNotedSink final : public CItemSink {
 public:
  explicit ThreadNotedSink(std::vector<std::thread::id>& threads) : threads_(threads) {}
  ~ThreadNotedSink() override { threads_.push_back(std::this_thread::get_id()); }

 private:
  std::vector<std::thread::id>& threads_;
};

// The guard counts over threads, and each piece of waiting work runs on the thread that left it:
// the unload on the console's thread at its boundary, a sink on the GUI thread that used it, and
// the unload only after the sinks, which may still call the GUI's code.
TEST(ModalRuns, WorkWaitsForRunsOnOtherThreadsAndRunsOnItsOwnThread) {
  g_actionThreads.clear();
  std::vector<std::thread::id> sinkThreads;
  const std::thread::id console = std::this_thread::get_id();
  StepThread gui;

  // A run on the GUI thread keeps the console thread's deinitialisation waiting past its call.
  std::optional<tgbgui::ModalRunGuard> guiRun;
  gui.Run([&] { guiRun.emplace(); });
  {
    const tgbgui::ConsoleBoundary deinit;
    tgbgui::RunAtConsoleBoundary(&NoteActionThread);
  }
  EXPECT_TRUE(g_actionThreads.empty());
  gui.Run([&] { guiRun.reset(); });
  EXPECT_TRUE(g_actionThreads.empty()) << "the GUI thread's guard never runs the console thread's work";
  { const tgbgui::ConsoleBoundary next; }
  EXPECT_EQ(g_actionThreads, std::vector<std::thread::id>{console});

  // A sink let go on the GUI thread while the console thread runs a dialog: it waits for that run,
  // then for the GUI thread's boundary; the console thread's action waits for it.
  g_actionThreads.clear();
  FakeItem item;
  ThreadNotedSink* sink = nullptr;
  {
    const tgbgui::ModalRunGuard consoleRun;
    gui.Run([&] {
      const tgbgui::ConsoleBoundary call;
      sink = new ThreadNotedSink(sinkThreads);
      item.SetSink(sink, true);
      const CItemSink::Keeper keeper(*sink);
      sink->Destroy();
    });
    tgbgui::RunAtConsoleBoundary(&NoteActionThread);
  }
  EXPECT_TRUE(sinkThreads.empty());
  { const tgbgui::ConsoleBoundary call; }
  EXPECT_TRUE(g_actionThreads.empty()) << "the unload ran before the GUI thread's sink went";
  EXPECT_TRUE(sinkThreads.empty()) << "the GUI thread's sink was deleted on the console thread";
  gui.Run([] { const tgbgui::ConsoleBoundary call; });
  EXPECT_EQ(sinkThreads, std::vector<std::thread::id>{gui.Id()});
  EXPECT_TRUE(g_actionThreads.empty());
  { const tgbgui::ConsoleBoundary call; }
  EXPECT_EQ(g_actionThreads, std::vector<std::thread::id>{console});
}

// A sink whose destructor waits until the test lets it return.
class BlockingSink final : public CItemSink {
 public:
  BlockingSink(std::mutex& mutex, std::condition_variable& changed, bool& entered, bool& release,
               std::vector<std::string>& log)
      : mutex_(mutex), changed_(changed), entered_(entered), release_(release), log_(log) {}
  ~BlockingSink() override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return release_; });
    log_.push_back("sink");
  }

 private:
  std::mutex& mutex_;
  std::condition_variable& changed_;
  bool& entered_;
  bool& release_;
  std::vector<std::string>& log_;
};

std::mutex g_orderMutex;
std::vector<std::string> g_order;
void NoteOrderedAction() noexcept {
  const std::lock_guard<std::mutex> lock(g_orderMutex);
  g_order.push_back("action");
}

// A thread takes its sinks out of the queue and deletes them after it let the lock go: the other
// thread's teardown, leaving its boundary meanwhile, still waits for the destructor to return.
TEST(ModalRuns, AnActionWaitsForASinkAnotherThreadIsDeleting) {
  g_order.clear();
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  FakeItem item;
  std::thread gui([&] {
    const tgbgui::ConsoleBoundary call;
    auto* const sink = new BlockingSink(g_orderMutex, changed, entered, release, g_order);
    item.SetSink(sink, true);
    const CItemSink::Keeper keeper(*sink);
    sink->Destroy();
  });
  {
    std::unique_lock<std::mutex> lock(g_orderMutex);
    changed.wait(lock, [&] { return entered; });
  }
  {
    const tgbgui::ConsoleBoundary deinit;
    tgbgui::RunAtConsoleBoundary(&NoteOrderedAction);
  }
  {
    const std::lock_guard<std::mutex> lock(g_orderMutex);
    EXPECT_TRUE(g_order.empty()) << "the teardown ran while the GUI thread was inside a sink's destructor";
    release = true;
    changed.notify_all();
  }
  gui.join();
  { const tgbgui::ConsoleBoundary next; }
  const std::lock_guard<std::mutex> lock(g_orderMutex);
  EXPECT_EQ(g_order, (std::vector<std::string>{"sink", "action"}));
}

// A sink that runs a step as it goes.
class StepSink final : public CItemSink {
 public:
  explicit StepSink(std::function<void()> step) : step_(std::move(step)) {}
  ~StepSink() override { step_(); }

 private:
  std::function<void()> step_;
};

// The console thread takes its two sinks while the GUI thread is still inside a sink's destructor,
// so its teardown stays queued; the GUI thread is done by the time the first of them reaches a
// boundary from its destructor (a console object's release). The teardown waits for the second.
TEST(ModalRuns, AnActionWaitsForItsOwnThreadsSinksTakenBesideAnotherThreads) {
  g_order.clear();
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  FakeItem guiItem;
  std::thread gui([&] {
    const tgbgui::ConsoleBoundary call;
    auto* const sink = new BlockingSink(g_orderMutex, changed, entered, release, g_order);
    guiItem.SetSink(sink, true);
    const CItemSink::Keeper keeper(*sink);
    sink->Destroy();
  });
  {
    std::unique_lock<std::mutex> lock(g_orderMutex);
    changed.wait(lock, [&] { return entered; });
  }
  const auto note = [](const char* what) {
    const std::lock_guard<std::mutex> lock(g_orderMutex);
    g_order.push_back(what);
  };
  FakeItem first;
  FakeItem second;
  {
    const tgbgui::ConsoleBoundary deinit;
    auto* const firstSink = new StepSink([&] {
      {
        const std::lock_guard<std::mutex> lock(g_orderMutex);
        release = true;
        changed.notify_all();
      }
      gui.join();
      { const tgbgui::ConsoleBoundary consoleRelease; }
      note("first");
    });
    auto* const secondSink = new StepSink([&] { note("second"); });
    first.SetSink(firstSink, true);
    second.SetSink(secondSink, true);
    {
      // Let go in this order: the first is queued first.
      const CItemSink::Keeper secondKeeper(*secondSink);
      const CItemSink::Keeper firstKeeper(*firstSink);
      firstSink->Destroy();
      secondSink->Destroy();
    }
    tgbgui::RunAtConsoleBoundary(&NoteOrderedAction);
  }
  if (gui.joinable()) gui.join();
  { const tgbgui::ConsoleBoundary next; }
  const std::lock_guard<std::mutex> lock(g_orderMutex);
  EXPECT_EQ(g_order, (std::vector<std::string>{"sink", "first", "second", "action"}));
}

TEST(DescriptorDataOwner, ClearsItsItemsPointerWhenItGoes) {
  FakeItem item;
  CItemSink* sink = new CDescriptorDataOwner;
  EXPECT_EQ(sink->Item(), nullptr);
  item.SetSink(sink, true);
  EXPECT_EQ(item.m_pSink, sink);
  sink->Destroy();
  EXPECT_EQ(item.m_pSink, nullptr);
}

// Counts its releases into a shared log.
struct CountedRef {
  void Release() { log->push_back(name); }
  std::string name;
  std::vector<std::string>* log;
};

TEST(ServiceRefsHolder, ReleasesWhatItHoldsLastFirst) {
  std::vector<std::string> log;
  CountedRef a{"a", &log};
  CountedRef b{"b", &log};
  CountedRef c{"c", &log};
  {
    ServiceRefs<CountedRef, CountedRef, CountedRef> onlyFirst;
    onlyFirst.first = &a;
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  log.clear();
  {
    ServiceRefs<CountedRef, CountedRef, CountedRef> all;
    all.first = &a;
    all.second = &b;
    all.third = &c;
  }
  EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(GuiHelpers, GuidsDifferAndTheLockNests) {
  unsigned char first[16] = {};
  unsigned char second[16] = {};
  EXPECT_EQ(tgbgui::MakeGuid(first), 0);
  EXPECT_EQ(tgbgui::MakeGuid(second), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(first), 16), std::string(reinterpret_cast<char*>(second), 16));
  LPCRITICAL_SECTION lock = tgbgui::InitLock();
  tgbgui::EnterLock(lock);
  tgbgui::EnterLock(lock);
  tgbgui::LeaveLock(lock);
  tgbgui::LeaveLock(lock);
  tgbgui::DeleteLock(lock);
}

TEST(ItemSink, ABoundSinkClearsItsItemsPointerWhenItGoes) {
  FakeItem item;
  auto* sink = new CItemSink;
  item.SetSink(sink, true);
  EXPECT_EQ(sink->Item(), &item);
  EXPECT_EQ(item.m_pSink, sink);
  sink->Destroy();
  EXPECT_EQ(item.m_pSink, nullptr);

  // An item that moved on to another sink keeps it.
  CItemSink second;
  {
    CItemSink first;
    item.SetSink(&first, false);
    item.SetSink(&second, false);
    first.SetItem(&item);
  }
  EXPECT_EQ(item.m_pSink, &second);
}

TEST(ItemSink, ForwardedEventsReachOnEvent) {
  std::vector<std::string> log;
  tgbgui::test::LoggingSink sink("s", &log);
  int data = 0;
  EXPECT_TRUE(sink.OnEventForward(0x1004, &data, 7));
  EXPECT_TRUE(sink.OnEventForward(0, nullptr, 0));
  const std::vector<std::string> expected = {
      "s.OnEventForward(4100, ptr, 7)", "s.OnEvent(4100, ptr)",
      "s.OnEventForward(0, null, 0)",   "s.OnEvent(0, null)",
  };
  EXPECT_EQ(log, expected);
}

TEST(ItemSink, TheBaseAnswersAreHarmless) {
  CItemSink sink;
  FakeItem item;
  cNode* args[2] = {};
  EXPECT_EQ(sink.GetBinding("product", 0, 0), nullptr);
  EXPECT_EQ(sink.CreateOperator("anything", args, nullptr), nullptr);
  EXPECT_EQ(sink.CreateOperator("anything", nullptr, nullptr), nullptr);
  EXPECT_STREQ(sink.GetSectionName(), "");
  EXPECT_TRUE(sink.OnChangingData(&item));
  EXPECT_TRUE(sink.Query10(0));
  EXPECT_TRUE(sink.Query16(0, 0));
  EXPECT_TRUE(sink.Query28(0, 0));
  EXPECT_TRUE(sink.FactoryQuery());
  EXPECT_FALSE(sink.Query17(0));
  EXPECT_FALSE(sink.OnClicked(&item, 0, 0));
  EXPECT_FALSE(sink.OnKeyDown(45, 0));
  EXPECT_FALSE(sink.Query20(0, 0));
  EXPECT_FALSE(sink.OnChangedData(&item));
  EXPECT_EQ(sink.Query32(), nullptr);
  tDWORD helpId = 5;
  EXPECT_FALSE(sink.GetHelpId(&helpId));
  EXPECT_FALSE(sink.Query34(0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(sink.Query35("task"));
  EXPECT_FALSE(sink.Query36());
  EXPECT_EQ(sink.GetListData(), nullptr);
  EXPECT_FALSE(sink.OnSetType(0x300));
  cNodeValue value;
  EXPECT_FALSE(sink.OnSetValue(value));
  EXPECT_FALSE(sink.OnGetValue(value));
  EXPECT_FALSE(sink.Query42());
  EXPECT_FALSE(sink.Query43());
  EXPECT_FALSE(sink.IsFieldLocked(&item));
  EXPECT_TRUE(sink.SetItem(&item));
  EXPECT_EQ(sink.Item(), &item);
  EXPECT_TRUE(sink.SetItem(nullptr));
}

TEST(ItemSink, ATypedSinkStoresItsItem) {
  FakeItem item;
  CItemSinkT<CItemBase, CItemSink> sink;
  item.SetSink(&sink, false);
  EXPECT_EQ(sink.TypedItem(), &item);
  sink.SetItem(nullptr);
  item.m_pSink = nullptr;
}

}  // namespace
