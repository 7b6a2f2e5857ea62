/*
 * Exercises threads, thread ids, the last error and thread-local slots of the platform layer
 * against real threads and one forked process. Thread routines get a pointer to a struct on the
 * test's stack, or a number packed into the pointer, and events decide when they go on. A test
 * that lends its stack to a thread waits for that thread's signal before it returns. Results from
 * other threads are read after a wait or a join, so they need no lock of their own.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <thread>

namespace {

// The event is a manual-reset one that starts unsignalled, so a thread that reaches the wait after
// SetEvent still gets through. The destructor closes it, so the thread must be past its wait by
// then.
struct Gate {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD seenId = 0;
  ~Gate() { CloseHandle(release); }
};

unsigned __stdcall WaitForGateThenReturn42(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  // Written before the wait and read by the test after the thread has ended, so the two accesses
  // cannot overlap.
  gate->seenId = GetCurrentThreadId();
  WaitForSingleObject(gate->release, INFINITE);
  return 42;
}

unsigned __stdcall ReturnArgument(void* argument) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(argument));
}

TEST(Thread, ReportsItsIdStillActiveAndFinallyItsExitCode) {
  Gate gate;
  unsigned id = 0;
  auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitForGateThenReturn42, &gate, 0, &id));
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());

  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);

  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObjectEx(handle, INFINITE, FALSE), WAIT_OBJECT_0);
  EXPECT_EQ(gate.seenId, id);
  EXPECT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 42u);
  // A finished thread stays signalled.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(handle));
}

TEST(Thread, ManyThreadsEachReturnTheirOwnCode) {
  std::vector<HANDLE> handles;
  std::set<unsigned> ids;
  // The number travels inside the pointer itself: i = 3 starts a thread that returns 3000.
  for (std::uintptr_t i = 1; i <= 8; ++i) {
    unsigned id = 0;
    handles.push_back(reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 256 * 1024, ReturnArgument, reinterpret_cast<void*>(i * 1000), 0, &id)));
    ASSERT_NE(handles.back(), nullptr);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(WaitForSingleObject(handles[i], INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(handles[i], &code));
    // handles[0] was started with i = 1, hence the + 1: it returns 1000 and handles[7] returns
    // 8000.
    EXPECT_EQ(code, (i + 1) * 1000);
    EXPECT_TRUE(CloseHandle(handles[i]));
  }
}

// Once its handle is closed the thread can no longer be waited for, so it reports through a second
// event that it ran on.
struct Relay {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Relay() {
    CloseHandle(release);
    CloseHandle(done);
  }
};

unsigned __stdcall WaitThenSignalDone(void* argument) {
  auto* relay = static_cast<Relay*>(argument);
  WaitForSingleObject(relay->release, INFINITE);
  SetEvent(relay->done);
  return 0;
}

TEST(Thread, OutlivesItsClosedHandle) {
  Relay relay;
  auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitThenSignalDone, &relay, 0, nullptr));
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(CloseHandle(handle));
  // The thread is still held at release here, so the failed wait comes from the closed handle and
  // not from a finished thread.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  SetEvent(relay.release);
  EXPECT_EQ(WaitForSingleObject(relay.done, INFINITE), WAIT_OBJECT_0);
}

struct StartFailure {
  const char* name;
  DWORD injected;  // 0: no injection, bad arguments instead
  DWORD error;
  int errnoValue;
};

class ThreadStartFailure : public ::testing::TestWithParam<StartFailure> {};

INSTANTIATE_TEST_SUITE_P(
    Start, ThreadStartFailure,
    ::testing::Values(StartFailure{"InjectedNoMemory", ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY, EACCES},
                      StartFailure{"InjectedNoResources", ERROR_NO_SYSTEM_RESOURCES, ERROR_NO_SYSTEM_RESOURCES, EAGAIN},
                      StartFailure{"NullRoutine", 0, ERROR_INVALID_PARAMETER, EINVAL}),
    [](const auto& info) { return info.param.name; });

TEST_P(ThreadStartFailure, ReturnsZeroWithErrnoAndLastError) {
  const auto& c = GetParam();
  // Finding the 7 again afterwards shows that a failed start leaves the id alone.
  unsigned id = 7;
  std::uintptr_t handle = 0;
  errno = 0;
  if (c.injected != 0) {
    pal::test::ScopedFailure failure("_beginthreadex", c.injected);
    handle = _beginthreadex(nullptr, 0, ReturnArgument, nullptr, 0, &id);
  } else {
    handle = _beginthreadex(nullptr, 0, nullptr, nullptr, 0, &id);
  }
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_EQ(errno, c.errnoValue);
  EXPECT_EQ(id, 7u);
}

TEST(Thread, SuspendedStartIsRefused) {
  EXPECT_EQ(_beginthreadex(nullptr, 0, ReturnArgument, nullptr, CREATE_SUSPENDED, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Thread, IdsArePerThreadLinuxIds) {
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD other = 0;
  DWORD otherKernel = 1;
  std::thread([&] {
    other = GetCurrentThreadId();
    otherKernel = static_cast<DWORD>(gettid());
  }).join();
  EXPECT_EQ(other, otherKernel);
  EXPECT_NE(other, GetCurrentThreadId());
}

TEST(Thread, ForkedChildSeesItsOwnThreadId) {
  const DWORD parent = GetCurrentThreadId();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Comparing with the parent's id catches an id remembered from before the fork. _exit leaves
    // without running the exit handlers or flushing the buffered output that the child inherited
    // from the test program.
    const bool fresh = GetCurrentThreadId() == static_cast<DWORD>(gettid()) && GetCurrentThreadId() != parent;
    _exit(fresh ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Thread, CurrentThreadPseudoHandleIsStillActive) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(SwitchToThread() == TRUE || SwitchToThread() == FALSE);
  Sleep(0);
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at a value other than ERROR_SUCCESS, so a match proves that the thread read its own
  // fresh last error.
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(seen, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = TlsAlloc();
    ASSERT_NE(index_, TLS_OUT_OF_INDEXES);
  }
  void TearDown() override {
    // A test that has freed the index itself sets it to TLS_OUT_OF_INDEXES, and then there is
    // nothing to free here.
    if (index_ != TLS_OUT_OF_INDEXES) {
      EXPECT_TRUE(TlsFree(index_));
    }
  }
  DWORD index_ = TLS_OUT_OF_INDEXES;
};

TEST_F(Tls, ValuesArePerThreadAndStartNull) {
  int mine = 0;
  int theirs = 0;
  // Null is a valid stored value, so the last error tells it from a failure; the seeded error
  // shows that a successful read clears it.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(TlsGetValue(index_), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  ASSERT_TRUE(TlsSetValue(index_, &mine));

  void* seenBefore = &theirs;
  void* seenAfter = nullptr;
  std::thread([&] {
    seenBefore = TlsGetValue(index_);
    TlsSetValue(index_, &theirs);
    seenAfter = TlsGetValue(index_);
  }).join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &theirs);
  EXPECT_EQ(TlsGetValue(index_), &mine);
}

TEST_F(Tls, FreedIndexIsInvalidAndReuseStartsNull) {
  int value = 0;
  ASSERT_TRUE(TlsSetValue(index_, &value));
  const DWORD freed = index_;
  ASSERT_TRUE(TlsFree(freed));
  // Set at once, so that an assertion ending the test early does not make TearDown free the index
  // twice.
  index_ = TLS_OUT_OF_INDEXES;

  EXPECT_EQ(TlsGetValue(freed), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(TlsSetValue(freed, &value));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(TlsFree(freed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  index_ = TlsAlloc();
  ASSERT_EQ(index_, freed);  // the lowest free index comes back
  // The pointer stored before the free must not show through the reused index.
  EXPECT_EQ(TlsGetValue(index_), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST_F(Tls, OutOfRangeIndexFails) {
  for (DWORD index : {DWORD{5000}, TLS_OUT_OF_INDEXES}) {
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(TlsSetValue(index, nullptr));
    EXPECT_FALSE(TlsFree(index));
  }
}

TEST_F(Tls, ExhaustionGivesOutOfIndexes) {
  std::vector<DWORD> taken;
  // Takes the indexes that are left; the fixture holds one more, which is not counted in taken.
  // They go back below, so later tests in the process can allocate.
  for (DWORD index = TlsAlloc(); index != TLS_OUT_OF_INDEXES; index = TlsAlloc()) {
    taken.push_back(index);
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_GE(taken.size(), 64u);
  for (DWORD index : taken) {
    EXPECT_TRUE(TlsFree(index));
  }
}

}  // namespace
