// Tasks on the runtime's thread pool, the common procedure's events, and the remote API copy.
#include <tgbgui/thread_task.h>

#include <quindle/root.h>
#include <quindle/thread_pool.h>

#include "root_fixture.h"

#include <quindle/remote.h>

#include <gtest/gtest.h>

#include <pal/windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Logs its callbacks; the release event signals the test.
class LoggingTask final : public cThreadTaskBase {
 public:
  // The event handle is only borrowed: the test that created it closes it. Without one, Release
  // just logs.
  explicit LoggingTask(HANDLE released = nullptr) : released_(released) {}
  void Run() override { Add("Run"); }
  void OnStop() override { Add("OnStop"); }
  // Does not delete the task, so tests can keep it on the stack. The entry is added before the
  // event is set, so a test woken by the event finds it in the log.
  void Release() override {
    Add("Release");
    if (released_ != nullptr) SetEvent(released_);
  }
  // Returns a copy made under the lock, as a pool thread may still be adding entries.
  Log Events() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  void Add(const char* event) {
    std::lock_guard lock(mutex_);
    log_.emplace_back(event);
  }
  HANDLE released_;
  std::mutex mutex_;
  Log log_;
};

class ThreadTaskTest : public product::test::RootFixture {
 protected:
  // Closes the pool while the root still exists, and only if the test asked for one.
  void TearDown() override {
    if (pool_ != nullptr) {
      EXPECT_EQ(QlSystemOf(pool_)->CloseObject(), quindle::kOk);
    }
    RootFixture::TearDown();
  }
  // Creates the pool on first use and returns the same one afterwards, so tests that need no pool
  // do not open one.
  IQuindleThreadPool* Pool() {
    if (pool_ == nullptr) {
      EXPECT_EQ(root_->CreateObjectQuick(&pool_, quindle::kIidThreadPool, quindle::kPidThreadPool, 0), quindle::kOk);
    }
    return reinterpret_cast<IQuindleThreadPool*>(pool_);
  }
  hOBJECT pool_ = nullptr;
};

TEST_F(ThreadTaskTest, StartWithoutServiceFailsAndLeavesNoTaskId) {
  LoggingTask task;
  EXPECT_EQ(task.Start(nullptr), static_cast<tERROR>(0x80000040u));
  EXPECT_EQ(task.TaskId(), cThreadTaskBase::kNoTask);
  // Lives on the heap because dropping the last reference deletes it; the creator's reference is
  // given back by the Release at the end.
  CRootTaskBase* rootTask = new CRootTaskBase(nullptr, 7);
  EXPECT_FALSE(rootTask->Start());
  EXPECT_EQ(rootTask->TaskId(), cThreadTaskBase::kNoTask);
  rootTask->Release();
}

TEST_F(ThreadTaskTest, ThePoolCallsRunStopAndReleaseInOrder) {
  // A manual-reset event that starts unsignalled: the signal is kept even if the task is released
  // before the wait begins.
  HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LoggingTask task(released);
  IQuindleThreadPool* pool = Pool();
  ASSERT_EQ(task.Start(pool), quindle::kOk);
  EXPECT_EQ(task.Service(), pool);
  EXPECT_NE(task.TaskId(), cThreadTaskBase::kNoTask);
  // The log is compared only after the release has come, since the callbacks run on another
  // thread.
  WaitForSingleObject(released, INFINITE);
  EXPECT_EQ(pool->FinishTask(task.TaskId()), quindle::kOk);
  EXPECT_EQ(task.Events(), (Log{"Run", "OnStop", "Release"}));
  CloseHandle(released);
}

TEST_F(ThreadTaskTest, OnlyEventsTwoToFourReachTheTask) {
  LoggingTask task;
  cThreadTaskBase* pointer = &task;
  // The known events come in reverse, 4, 3, 2, and must log Release, OnStop, Run. This shows that
  // the event number alone picks the callback; 0, 1, 5 and 100 log nothing and still return 0.
  for (const tDWORD event : {0u, 1u, 5u, 100u, 4u, 3u, 2u}) {
    EXPECT_EQ(cThreadTaskBase::ThreadProcedure(event, 0, 0, &pointer), 0);
  }
  EXPECT_EQ(task.Events(), (Log{"Release", "OnStop", "Run"}));
}

// A task that counts its destruction and the records it handles.
class CountingRootTask final : public CRootTaskBase {
 public:
  // The counter belongs to the test, so it can be read after the task is gone.
  CountingRootTask(tDWORD type, int* destroyed) : CRootTaskBase(nullptr, type), destroyed_(destroyed) {}
  ~CountingRootTask() override { ++*destroyed_; }
  bool HandleTaskEvent(const cTaskEventRecord&) override {
    ++handled;
    return true;
  }
  int handled = 0;

 private:
  int* destroyed_;
};

TEST_F(ThreadTaskTest, RootTaskFiltersEventsByTypeAndLivesWhileReferenced) {
  int destroyed = 0;
  auto* task = new CountingRootTask(0x11, &destroyed);
  const cTaskEventRecord other{0x12};
  const cTaskEventRecord own{0x11};
  // The type differs from the task's 0x11, so the record is refused before it gets to
  // HandleTaskEvent.
  EXPECT_FALSE(task->OnTaskEvent(&other));
  EXPECT_EQ(task->handled, 0);
  EXPECT_TRUE(task->OnTaskEvent(&own));
  EXPECT_EQ(task->handled, 1);
  // The service's release while the creator holds its own.
  task->AddRef();
  // Two references are held here. The release event drops one and leaves the task alive; the
  // creator's Release drops the last and destroys it.
  cThreadTaskBase* pointer = task;
  cThreadTaskBase::ThreadProcedure(quindle::kTaskEventRelease, 0, 0, &pointer);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(task->handled, 1);
  task->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ThreadTaskTest, RemoteApiTableFromTheRoot) {
  EXPECT_EQ(CQLRemoteQuindle(nullptr).Result(), quindle::kErrNoRoot);
  const QlTestHooks& hooks = *QuindleTestHooks();
  {
    CQLRemoteQuindle remote(root_);
    ASSERT_EQ(remote.Result(), quindle::kOk);
    // Starts at 2 because calls of entries 0 and 1 are counted, and the counts are checked below.
    for (tDWORD entry = 2; entry < CQLRemoteQuindle::kEntries; ++entry) {
      ASSERT_NE(remote.Table(entry), nullptr);
      // The typed entries (the task manager's road) have tests of their own.
      if (entry == quindle::kRemoteFindObject || entry == quindle::kRemoteReleaseObject ||
          entry == quindle::kRemoteObjectInterface) {
        continue;
      }
      EXPECT_EQ(remote.Table(entry)(), quindle::kErrNotImplemented) << entry;
    }
    CQLRemoteQuindle never(root_);  // not initialised: its clean-up calls nothing
    EXPECT_EQ(remote.Init(), quindle::kOk);
    EXPECT_TRUE(remote.Initialised());
    remote.CleanUp();
    EXPECT_FALSE(remote.Initialised());
  }
  // Both objects above are destroyed by now, yet each count is one: an object already cleaned up
  // calls nothing more when it goes.
  EXPECT_EQ(hooks.RemoteApiCalls(0), 1u);
  EXPECT_EQ(hooks.RemoteApiCalls(1), 1u);

  // Registering the table's name and kind yields the property number under which the root holds
  // the table.
  tPROPID property = 0;
  ASSERT_EQ(root_->RegisterCustomPropId(&property, CQLRemoteQuindle::kTableProperty,
                                        CQLRemoteQuindle::kTablePropertyKind),
            quindle::kOk);
  // Kept so that the table can be put back once the case without it is done.
  void* const table = root_->GetPropPtr(property);
  ASSERT_EQ(root_->SetPropPtr(property, nullptr), quindle::kOk);
  {
    CQLRemoteQuindle remote(root_);
    EXPECT_EQ(remote.Result(), quindle::kErrNoTable);
    EXPECT_LT(remote.Init(), 0);
  }
  EXPECT_EQ(root_->SetPropPtr(property, table), quindle::kOk);
  // Still one: the Init that failed without a table made no call.
  EXPECT_EQ(hooks.RemoteApiCalls(0), 1u);
}

}  // namespace
