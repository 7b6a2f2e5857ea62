// The thread pool: tasks on threads of their own, their data, finishing, enumeration and close.
#include <quindle/core.h>
#include <quindle/string_object.h>
#include <quindle/test_hooks.h>
#include <quindle/thread_pool.h>

#include <pal/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace quindle;

const QlTestHooks& Hooks() {
  return *QuindleTestHooks();
}

// What a task's procedure saw; the task data carries its address.
struct Record {
  HANDLE gate = nullptr;     // the work waits for it
  HANDLE started = nullptr;  // set when the run event begins
  HANDLE done = nullptr;     // set at the release event
  std::mutex mutex;
  std::vector<tDWORD> events;
  std::vector<DWORD> threads;
};

tERROR Procedure(tDWORD event, tDWORD, tDWORD, void* data) {
  Record* record = nullptr;
  std::memcpy(&record, data, sizeof record);
  {
    std::lock_guard lock(record->mutex);
    record->events.push_back(event);
    record->threads.push_back(GetCurrentThreadId());
  }
  if (event == kTaskEventRun) {
    SetEvent(record->started);
    WaitForSingleObject(record->gate, INFINITE);
  }
  if (event == kTaskEventRelease) SetEvent(record->done);
  return kOk;
}

// Lives in a task's thread from its run event on: its destructor runs when the thread ends, after
// the task's last event, and is slow, so that a pool that answers before its threads have ended
// answers before the flag is set.
struct ThreadEnd {
  std::atomic<bool>* ended = nullptr;
  ~ThreadEnd() {
    if (ended == nullptr) return;
    Sleep(100);
    ended->store(true);
  }
};
thread_local ThreadEnd t_threadEnd;

// The task data carries the flag's address.
tERROR NoteThreadEnd(tDWORD event, tDWORD, tDWORD, void* data) {
  if (event == kTaskEventRun) std::memcpy(&t_threadEnd.ended, data, sizeof t_threadEnd.ended);
  return kOk;
}

class QuindleThreadPool : public ::testing::Test {
 protected:
  void SetUp() override {
    Hooks().Reset();
    ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), kOk);
    for (Record* record : {&first_, &second_}) {
      record->gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      record->started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      record->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    // Configured as the loader configures its pool.
    IQuindleSystem& system = *root_->System();
    ASSERT_EQ(system.CreateObject(&pool_, kIidThreadPool, kPidThreadPool, 0), kOk);
    IQuindleSystem& poolSystem = *QlSystemOf(pool_);
    EXPECT_EQ(poolSystem.SetPropertyString(nullptr, kPropThreadPoolName, "QuindleLoader", 0, kCodePageNarrow), kOk);
    EXPECT_EQ(poolSystem.SetPropertyDword(kPropThreadPoolSetting1, 1), kOk);
    const tDWORD three = 3;
    EXPECT_EQ(poolSystem.SetProperty(nullptr, kPropThreadPoolSetting2, &three, sizeof three), kOk);
    EXPECT_EQ(poolSystem.CreateObjectDone(), kOk);
  }

  void TearDown() override {
    for (Record* record : {&first_, &second_}) SetEvent(record->gate);
    EXPECT_EQ(QuindleUnload(root_), kOk);
    // Every task has ended before its record goes.
    for (Record* record : {&first_, &second_}) {
      if (!record->events.empty()) WaitForSingleObject(record->done, INFINITE);
      CloseHandle(record->gate);
      CloseHandle(record->started);
      CloseHandle(record->done);
    }
    Hooks().Reset();
  }

  IQuindleThreadPool& Pool() { return *reinterpret_cast<IQuindleThreadPool*>(pool_); }

  tDWORD Add(Record& record) {
    Record* address = &record;
    tDWORD id = 0;
    EXPECT_EQ(Pool().AddTask(&id, Procedure, &address, sizeof address, 3), kOk);
    return id;
  }

  IQuindleRoot* root_ = nullptr;
  hOBJECT pool_ = nullptr;
  Record first_;
  Record second_;
};

TEST_F(QuindleThreadPool, RunsTheEventsInOrderOnTheTasksThread) {
  const tDWORD id = Add(first_);
  EXPECT_EQ(id, 1u);
  // The pool holds its own copy of the data.
  tDWORD seen = 0;
  void* data = nullptr;
  tDWORD size = 0;
  ASSERT_EQ(Pool().EnumerateTasks(kEnumerateFirst, &seen, &data, &size), kOk);
  EXPECT_EQ(seen, id);
  ASSERT_EQ(size, sizeof(Record*));
  Record* carried = nullptr;
  std::memcpy(&carried, data, sizeof carried);
  EXPECT_EQ(carried, &first_);
  EXPECT_EQ(Pool().EnumerateTasks(kEnumerateNext, nullptr, &data, &size), kErrNotFound);

  // While its run event lasts, the hooks name the task's thread.
  WaitForSingleObject(first_.started, INFINITE);
  tDWORD running[2] = {};
  ASSERT_EQ(Hooks().RunningPoolTasks(running, 2), 1u);

  // Finishing waits for the end.
  SetEvent(first_.gate);
  EXPECT_EQ(Pool().FinishTask(id), kOk);
  EXPECT_EQ(Hooks().RunningPoolTasks(nullptr, 0), 0u);
  {
    std::lock_guard lock(first_.mutex);
    EXPECT_EQ(first_.events, (std::vector<tDWORD>{kTaskEventRun, kTaskEventStop, kTaskEventRelease}));
    ASSERT_EQ(first_.threads.size(), 3u);
    EXPECT_NE(first_.threads[0], GetCurrentThreadId());
    EXPECT_EQ(running[0], first_.threads[0]);
    EXPECT_EQ(first_.threads[1], first_.threads[0]);
    EXPECT_EQ(first_.threads[2], first_.threads[0]);
  }
  // A finished task has left the pool.
  EXPECT_EQ(Pool().FinishTask(id), kErrNotFound);
  EXPECT_EQ(Pool().EnumerateTasks(kEnumerateFirst, &seen, &data, &size), kErrNotFound);
}

// Nothing of a task runs once the pool has answered that it finished, or has closed: its thread
// has ended, thread-local objects and all.
TEST_F(QuindleThreadPool, ATaskHasEndedOnceFinishedOrClosed) {
  std::atomic<bool> finishedEnded{false};
  std::atomic<bool> closedEnded{false};
  tDWORD finished = 0;
  for (std::atomic<bool>* ended : {&finishedEnded, &closedEnded}) {
    tDWORD id = 0;
    ASSERT_EQ(Pool().AddTask(&id, NoteThreadEnd, &ended, sizeof ended, 3), kOk);
    if (finished == 0) finished = id;
  }
  EXPECT_EQ(Pool().FinishTask(finished), kOk);
  EXPECT_TRUE(finishedEnded.load());
  EXPECT_EQ(QlSystemOf(pool_)->CloseObject(), kOk);
  EXPECT_TRUE(closedEnded.load());
  EXPECT_EQ(Hooks().ReportCount(), 0u);
}

TEST_F(QuindleThreadPool, EnumeratesTasksInTheOrderAdded) {
  const tDWORD a = Add(first_);
  const tDWORD b = Add(second_);
  EXPECT_EQ(b, a + 1);
  tDWORD seen = 0;
  void* data = nullptr;
  tDWORD size = 0;
  ASSERT_EQ(Pool().EnumerateTasks(kEnumerateFirst, &seen, &data, &size), kOk);
  EXPECT_EQ(seen, a);
  ASSERT_EQ(Pool().EnumerateTasks(kEnumerateNext, &seen, &data, &size), kOk);
  EXPECT_EQ(seen, b);
  EXPECT_EQ(Pool().EnumerateTasks(kEnumerateNext, &seen, &data, &size), kErrNotFound);
}

TEST_F(QuindleThreadPool, ATaskThatDoesNotEndTimesOut) {
  Hooks().SetPoolTimeout(20);
  const tDWORD id = Add(first_);
  EXPECT_EQ(Pool().FinishTask(id), kErrTimedOut);
  // Still in the pool: once it ends, finishing succeeds.
  Hooks().SetPoolTimeout(30000);
  SetEvent(first_.gate);
  EXPECT_EQ(Pool().FinishTask(id), kOk);
  EXPECT_EQ(Pool().FinishTask(id + 1), kErrNotFound);
}

TEST_F(QuindleThreadPool, CloseReportsATaskStillRunningAndLeavesItItsData) {
  Add(first_);
  Add(second_);
  SetEvent(second_.gate);
  Hooks().SetPoolTimeout(20);
  WaitForSingleObject(second_.done, INFINITE);
  EXPECT_EQ(QlSystemOf(pool_)->CloseObject(), kOk);
  ASSERT_EQ(Hooks().ReportCount(), 1u);
  EXPECT_NE(std::string(Hooks().Report(0)).find("task 1 still running"), std::string::npos);
  // The task reads its data after the pool has gone.
  SetEvent(first_.gate);
  WaitForSingleObject(first_.done, INFINITE);
}

TEST_F(QuindleThreadPool, RefusesWhatItCannotRun) {
  std::vector<unsigned char> large(kMaxTaskData + 1);
  tDWORD id = 0;
  EXPECT_EQ(Pool().AddTask(&id, Procedure, large.data(), static_cast<tDWORD>(large.size()), 3), kErrInvalidArgument);
  EXPECT_EQ(Pool().AddTask(&id, nullptr, large.data(), 4, 3), kErrInvalidArgument);
  EXPECT_EQ(Pool().AddTask(&id, Procedure, nullptr, 4, 3), kErrInvalidArgument);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(Pool().Unused1(), kErrNotImplemented);
}

}  // namespace

namespace {

TEST_F(QuindleThreadPool, AHeldTaskNeverStartsAndGoesWithoutAReport) {
  Hooks().HoldPoolTasks(true);
  const tDWORD finished = Add(first_);
  Add(second_);
  SetEvent(first_.gate);
  SetEvent(second_.gate);
  EXPECT_EQ(Pool().FinishTask(finished), kOk);
  EXPECT_EQ(QlSystemOf(pool_)->CloseObject(), kOk);
  pool_ = nullptr;
  EXPECT_EQ(Hooks().ReportCount(), 0u);
  EXPECT_EQ(Hooks().RunningPoolTasks(nullptr, 0), 0u);
  for (Record* record : {&first_, &second_}) {
    std::lock_guard lock(record->mutex);
    EXPECT_TRUE(record->events.empty());
  }
  // Released, tasks start again.
  Hooks().HoldPoolTasks(false);
  hOBJECT pool = nullptr;
  ASSERT_EQ(root_->System()->CreateObjectQuick(&pool, kIidThreadPool, kPidThreadPool, 0), kOk);
  Record* address = &first_;
  tDWORD id = 0;
  ASSERT_EQ(reinterpret_cast<IQuindleThreadPool*>(pool)->AddTask(&id, Procedure, &address, sizeof address, 3), kOk);
  WaitForSingleObject(first_.done, INFINITE);
  EXPECT_EQ(QlSystemOf(pool)->CloseObject(), kOk);
}

// A creation failure aimed at the pool's interface passes other creations by and strikes once.
TEST_F(QuindleThreadPool, ACreationFailureWaitsForItsInterface) {
  struct Case {
    const char* name;
    tERROR armed;
    tERROR expected;
  };
  const Case cases[] = {
      {"armed", kErrOutOfMemory, kErrOutOfMemory},
      {"cleared", kOk, kOk},
  };
  IQuindleSystem& system = *root_->System();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hooks().FailCreation(kIidThreadPool, kErrOutOfMemory);
    if (c.armed == kOk) Hooks().FailCreation(kIidThreadPool, kOk);
    const std::size_t liveBefore = Hooks().LiveObjects(nullptr, 0);
    hOBJECT other = nullptr;
    ASSERT_EQ(system.CreateObjectQuick(&other, kIidString, 0, 0), kOk);
    hOBJECT pool = nullptr;
    EXPECT_EQ(system.CreateObjectQuick(&pool, kIidThreadPool, kPidThreadPool, 0), c.expected);
    if (pool != nullptr) {
      EXPECT_EQ(QlSystemOf(pool)->CloseObject(), kOk);
    }
    EXPECT_EQ(QlSystemOf(other)->CloseObject(), kOk);
    EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), liveBefore);
    // Once struck, the next pool is made.
    ASSERT_EQ(system.CreateObjectQuick(&pool, kIidThreadPool, kPidThreadPool, 0), kOk);
    EXPECT_EQ(QlSystemOf(pool)->CloseObject(), kOk);
  }
}

}  // namespace
