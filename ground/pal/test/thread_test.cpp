/*
 * Exercises the Win32-style thread, last-error, thread-local storage, handle duplication and
 * thread description calls on Linux, comparing them with the kernel's own thread ids and thread
 * names. Worker routines get a pointer to a struct on the test's stack, publish their results in
 * it and then block on a manual-reset event, so the test can look at a thread that is certainly
 * still running. The test sets that event before it waits for the thread's end, and the struct has
 * to outlive the worker's last use of it. Failures are provoked with bad arguments or with
 * pal::test::ScopedFailure, which makes a named call fail with a chosen error.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <thread>

namespace {

// Shared between a test and one worker. The worker writes seenId before it blocks, but the test
// may read it only after a wait on the thread handle has succeeded, since until then the write may
// not have happened.
struct Gate {
  // Manual reset and initially unset: once set, it stays set, so it makes no difference whether
  // the worker reaches its wait before or after SetEvent.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD seenId = 0;
  ~Gate() { CloseHandle(release); }
};

// Blocks until the gate opens, which keeps STILL_ACTIVE observable without relying on timing. The
// result 42 must differ from STILL_ACTIVE (259), or a finished thread would look like a running
// one.
unsigned __stdcall WaitForGateThenReturn42(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  gate->seenId = GetCurrentThreadId();
  WaitForSingleObject(gate->release, INFINITE);
  return 42;
}

// The pointer is never dereferenced, it just carries a number: 3000 cast to void* comes back as
// exit code 3000, and null as 0.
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
  // A zero timeout polls. The worker is held at the gate, so a timeout is the one right answer
  // here however the threads are scheduled.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);

  // Must come before the infinite wait below, which would otherwise never return.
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
  // Starts at 1 so that no thread returns 0, the value that code is initialised with below. The
  // codes are 1000 to 8000.
  for (std::uintptr_t i = 1; i <= 8; ++i) {
    unsigned id = 0;
    handles.push_back(reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 256 * 1024, ReturnArgument, reinterpret_cast<void*>(i * 1000), 0, &id)));
    ASSERT_NE(handles.back(), nullptr);
    ids.insert(id);
  }
  // The set drops duplicates, so equal sizes mean that eight different ids were reported.
  EXPECT_EQ(ids.size(), handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(WaitForSingleObject(handles[i], INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(handles[i], &code));
    // handles counts from 0 while the arguments counted from 1: handles[2] belongs to the thread
    // that was given 3000.
    EXPECT_EQ(code, (i + 1) * 1000);
    EXPECT_TRUE(CloseHandle(handles[i]));
  }
}

// Needs a second event, done, because its test closes the thread handle early and has nothing else
// left to wait on.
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
  // The worker's last use of relay: once done is set, the test may return and destroy it.
  SetEvent(relay->done);
  return 0;
}

TEST(Thread, OutlivesItsClosedHandle) {
  Relay relay;
  auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitThenSignalDone, &relay, 0, nullptr));
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(CloseHandle(handle));
  // The worker is still blocked here, so a wait that got through to the thread would time out.
  // WAIT_FAILED shows that the handle itself is gone.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  SetEvent(relay.release);
  EXPECT_EQ(WaitForSingleObject(relay.done, INFINITE), WAIT_OBJECT_0);
}

// One way for a start to fail, with the last error and the errno value that must both be reported
// for it.
struct StartFailure {
  const char* name;
  DWORD injected;  // 0: no injection, bad arguments instead
  DWORD error;
  int errnoValue;
};

// Parameterised so that each row runs as a test of its own, with the row's name as suffix.
class ThreadStartFailure : public ::testing::TestWithParam<StartFailure> {};

INSTANTIATE_TEST_SUITE_P(
    Start, ThreadStartFailure,
    ::testing::Values(StartFailure{"InjectedNoMemory", ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY, EACCES},
                      StartFailure{"InjectedNoResources", ERROR_NO_SYSTEM_RESOURCES, ERROR_NO_SYSTEM_RESOURCES, EAGAIN},
                      StartFailure{"NullRoutine", 0, ERROR_INVALID_PARAMETER, EINVAL}),
    [](const auto& info) { return info.param.name; });

TEST_P(ThreadStartFailure, ReturnsZeroWithErrnoAndLastError) {
  const auto& c = GetParam();
  // A marker: a failed start must leave the caller's id untouched, so 7 has to survive.
  unsigned id = 7;
  std::uintptr_t handle = 0;
  errno = 0;
  if (c.injected != 0) {
    // Destroyed at the end of this block, before the checks below, so the last error and errno
    // have to outlast it.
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
  // The routine is valid, so the flag alone causes the refusal. Starting the thread anyway would
  // break callers that count on it waiting for a resume.
  EXPECT_EQ(_beginthreadex(nullptr, 0, ReturnArgument, nullptr, CREATE_SUSPENDED, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Thread, IdsArePerThreadLinuxIds) {
  // On a process's main thread gettid() equals getpid(), so this line cannot tell a thread id from
  // a process id. The second thread below can.
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD other = 0;
  // Starts different from other, so the comparison fails if the lambda does not fill both in.
  DWORD otherKernel = 1;
  std::thread([&] {
    other = GetCurrentThreadId();
    otherKernel = static_cast<DWORD>(gettid());
  }).join();
  EXPECT_EQ(other, otherKernel);
  EXPECT_NE(other, GetCurrentThreadId());
}

// A forked child inherits a copy of the parent's memory but runs under a new kernel thread id.
// Asking for the id before the fork means that a value remembered in memory would be stale in the
// child.
TEST(Thread, ForkedChildSeesItsOwnThreadId) {
  const DWORD parent = GetCurrentThreadId();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const bool fresh = GetCurrentThreadId() == static_cast<DWORD>(gettid()) && GetCurrentThreadId() != parent;
    // The verdict travels in the exit status, because a failed expectation in the child would not
    // reach the parent's test run. _exit skips exit handlers and stream flushing, which belong to
    // the parent.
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
  // Whether a yield finds another thread to run depends on the scheduler, so both results pass.
  // The second call runs only if the first did not return TRUE.
  EXPECT_TRUE(SwitchToThread() == TRUE || SwitchToThread() == FALSE);
  Sleep(0);
}

// Three kinds of handle are tried: a thread, a valid handle of another type, and a thread handle
// after closing. The last two must give the error value, which lies outside the normal priorities,
// together with ERROR_INVALID_HANDLE.
TEST(Thread, PriorityIsNormalForEveryThreadAndFailsForOtherHandles) {
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  Gate gate;
  auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitForGateThenReturn42, &gate, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  SetLastError(0);
  EXPECT_EQ(GetThreadPriority(gate.release), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The worker has to finish before gate is destroyed at the end of the test, hence the release
  // and the wait.
  SetEvent(gate.release);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  SetLastError(0);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts nonzero, so ERROR_SUCCESS (0) must have been read in the new thread. It shows that a
  // thread does not inherit its creator's ERROR_ACCESS_DENIED.
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(seen, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Gives each test one allocated index. index_ also records ownership: TLS_OUT_OF_INDEXES means
// there is nothing to free, so a test that frees the index itself must put that value back or
// TearDown fails.
class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = TlsAlloc();
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // index_ first.
    ASSERT_NE(index_, TLS_OUT_OF_INDEXES);
  }
  void TearDown() override {
    if (index_ != TLS_OUT_OF_INDEXES) {
      EXPECT_TRUE(TlsFree(index_));
    }
  }
  DWORD index_ = TLS_OUT_OF_INDEXES;
};

TEST_F(Tls, ValuesArePerThreadAndStartNull) {
  int mine = 0;
  int theirs = 0;
  // Null is both a legal stored value and the failure result, so the last error has to tell them
  // apart. Setting it nonzero first proves that a successful TlsGetValue clears it.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(TlsGetValue(index_), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  ASSERT_TRUE(TlsSetValue(index_, &mine));

  // Both start with the opposite of what is expected, so neither check can pass without the
  // thread's calls.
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
  // Gives up ownership at once: should an assertion end the test before the new allocation,
  // TearDown must not free the index again.
  index_ = TLS_OUT_OF_INDEXES;

  EXPECT_EQ(TlsGetValue(freed), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(TlsSetValue(freed, &value));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(TlsFree(freed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  index_ = TlsAlloc();
  // Getting the same index back is what gives the next check its meaning: this thread had stored
  // &value in that slot, and the new owner must not see it.
  ASSERT_EQ(index_, freed);  // the lowest free index comes back
  EXPECT_EQ(TlsGetValue(index_), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST_F(Tls, OutOfRangeIndexFails) {
  // 5000 is an ordinary number past the table's end, and TLS_OUT_OF_INDEXES is what a caller
  // passes after ignoring a failed TlsAlloc.
  for (DWORD index : {DWORD{5000}, TLS_OUT_OF_INDEXES}) {
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(TlsSetValue(index, nullptr));
    EXPECT_FALSE(TlsFree(index));
  }
}

TEST_F(Tls, ExhaustionGivesOutOfIndexes) {
  std::vector<DWORD> taken;
  for (DWORD index = TlsAlloc(); index != TLS_OUT_OF_INDEXES; index = TlsAlloc()) {
    taken.push_back(index);
  }
  // Read straight after the failing TlsAlloc that ended the loop, before another call can replace
  // it.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  // 64 is the minimum that Windows guarantees a process. The fixture's own index comes on top of
  // those counted here.
  EXPECT_GE(taken.size(), 64u);
  for (DWORD index : taken) {
    EXPECT_TRUE(TlsFree(index));
  }
}

}  // namespace

namespace {

// GetCurrentThread() gives a pseudo handle that means whichever thread uses it, so this must run
// on the thread to be named. The result is a real handle that other threads can use and that the
// caller must close. It is null if the duplication failed.
HANDLE DuplicateCurrentThread() {
  HANDLE duplicate = nullptr;
  EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  return duplicate;
}

// A thread that the layer did not start (a std::thread here) gets a real handle that ends with it.
TEST(DuplicateHandle, CurrentThreadOfAForeignThreadIsSignalledWhenItEnds) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE handed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE handle = nullptr;
  DWORD id = 0;
  std::thread foreign([&] {
    handle = DuplicateCurrentThread();
    id = GetCurrentThreadId();
    // Set after handle and id are written, so the test thread may read both once its wait on
    // handed returns.
    SetEvent(handed);
    WaitForSingleObject(release, INFINITE);
  });
  ASSERT_EQ(WaitForSingleObject(handed, INFINITE), WAIT_OBJECT_0);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(handle, GetCurrentThread());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);

  SetEvent(release);
  // Waits on the handle before join(), so the signal has to come from the thread's own end and not
  // from being joined.
  EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  foreign.join();
  EXPECT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(CloseHandle(handle));
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  EXPECT_NE(id, 0u);
  CloseHandle(release);
  CloseHandle(handed);
}

// Lets a thread pass out a real handle to itself: self is written before handed is set. The
// destructor leaves self open, so the test has to close it.
struct SelfDuplication {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE handed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE self = nullptr;
  ~SelfDuplication() {
    CloseHandle(release);
    CloseHandle(handed);
  }
};

unsigned __stdcall DuplicateSelfAndHandOver(void* argument) {
  auto* relay = static_cast<SelfDuplication*>(argument);
  relay->self = DuplicateCurrentThread();
  SetEvent(relay->handed);
  WaitForSingleObject(relay->release, INFINITE);
  return 7;
}

// The duplicate and _beginthreadex's handle name one thread: both see its exit code.
TEST(DuplicateHandle, CurrentThreadOfALayerThreadIsThatThread) {
  SelfDuplication relay;
  auto started = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, DuplicateSelfAndHandOver, &relay, 0, nullptr));
  ASSERT_NE(started, nullptr);
  ASSERT_EQ(WaitForSingleObject(relay.handed, INFINITE), WAIT_OBJECT_0);
  ASSERT_NE(relay.self, nullptr);
  // Two handle values for one thread, so closing started must leave self usable. The exit code 7
  // is then read through self alone.
  EXPECT_NE(relay.self, started);
  EXPECT_TRUE(CloseHandle(started));
  SetEvent(relay.release);
  EXPECT_EQ(WaitForSingleObject(relay.self, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(relay.self, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(CloseHandle(relay.self));
}

TEST(DuplicateHandle, DuplicateSharesTheObjectAndCloseSourceClosesTheOriginal) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, 0));
  EXPECT_NE(copy, event);
  EXPECT_TRUE(SetEvent(copy));
  // Set through the copy and seen through the original, so both name one event. As it is
  // manual-reset, this wait does not use up the signal that the wait on moved needs later.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

  HANDLE moved = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &moved, 0, FALSE,
                              DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
  // The event itself lives on through copy and moved, while the source value has become invalid.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(moved, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(moved));
  EXPECT_TRUE(CloseHandle(copy));
}

// Runs a table of refusals, each with one thing wrong, and checks the error as well as the target.
// The heap row also asks for the source to be closed, so the heap must prove usable afterwards.
TEST(DuplicateHandle, RefusesWhatItCannotDuplicate) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  const HANDLE process = GetCurrentProcess();
  const HANDLE otherProcess = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1234));
  struct Case {
    const char* name;
    HANDLE sourceProcess, source, targetProcess;
    // False passes a null target pointer, in which case there is no output to check.
    bool target;
    DWORD options, error;
  };
  const Case cases[] = {
      {"closed handle", process, closed, process, true, 0, ERROR_INVALID_HANDLE},
      {"null handle", process, nullptr, process, true, 0, ERROR_INVALID_HANDLE},
      {"made-up handle", process, reinterpret_cast<HANDLE>(std::uintptr_t{0x7770}), process, true, 0,
       ERROR_INVALID_HANDLE},
      {"heap", process, heap, process, true, DUPLICATE_CLOSE_SOURCE, ERROR_INVALID_HANDLE},
      {"other source process", otherProcess, event, process, true, 0, ERROR_INVALID_HANDLE},
      {"other target process", process, event, otherProcess, true, 0, ERROR_INVALID_HANDLE},
      {"no target", process, event, process, false, 0, ERROR_INVALID_PARAMETER},
      {"unknown option", process, event, process, true, 0x10, ERROR_INVALID_PARAMETER},
      {"the process itself", process, process, process, true, 0, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    // Starts as 1, so a null afterwards shows that the failing call cleared it.
    HANDLE target = reinterpret_cast<HANDLE>(std::uintptr_t{1});
    SetLastError(0);
    EXPECT_FALSE(DuplicateHandle(c.sourceProcess, c.source, c.targetProcess, c.target ? &target : nullptr, 0, FALSE,
                                 c.options))
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    if (c.target) {
      EXPECT_EQ(target, nullptr) << c.name;
    }
  }
  // Refused sources stay as they were.
  EXPECT_NE(HeapAlloc(heap, 0, 8), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_TRUE(CloseHandle(event));

  // Declared last because it stays in force to the end of the test and would spoil the table's
  // error codes.
  pal::test::ScopedFailure failure("DuplicateHandle", ERROR_NO_SYSTEM_RESOURCES);
  HANDLE target = nullptr;
  EXPECT_FALSE(DuplicateHandle(process, GetCurrentThread(), process, &target, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
}

// Returns a copy and frees the text that GetThreadDescription allocated; LocalFree returns null on
// success. A missing text becomes "<null>", so it cannot pass for an empty description.
std::u16string TakeDescription(HANDLE thread) {
  PWSTR text = nullptr;
  EXPECT_EQ(GetThreadDescription(thread, &text), S_OK);
  if (text == nullptr) return u"<null>";
  std::u16string copy(text);
  EXPECT_EQ(LocalFree(text), nullptr);
  return copy;
}

std::string LinuxThreadName() {
  // Linux limits a thread name to 16 bytes including the terminator, so 15 remain for text.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// Run on threads of their own: a description also renames the Linux thread.
TEST(ThreadDescription, StartsEmptyAndKeepsTheWholeText) {
  std::thread([] {
    EXPECT_EQ(TakeDescription(GetCurrentThread()), u"");
    // 17 UTF-8 bytes, the last character two bytes long at bytes 15-16, and one outside the BMP.
    const std::u16string text = u"thread manager \u00e9\U0001F600";
    EXPECT_EQ(SetThreadDescription(GetCurrentThread(), text.c_str()), S_OK);
    EXPECT_EQ(TakeDescription(GetCurrentThread()), text);
    // The ASCII part fills the 15 usable bytes exactly, so the two-byte character is dropped whole
    // and not cut in half.
    EXPECT_EQ(LinuxThreadName(), "thread manager ");
    EXPECT_EQ(SetThreadDescription(GetCurrentThread(), u""), S_OK);
    EXPECT_EQ(TakeDescription(GetCurrentThread()), u"");
  }).join();
}

// Setting the text a thread has is skipped, but not before the Linux name was made from it.
TEST(ThreadDescription, TheFirstSetRenamesTheLinuxThreadEvenToTheTextItHas) {
  std::thread([] {
    ASSERT_NE(LinuxThreadName(), "");  // inherited from the creator
    // The description is already empty, yet the Linux name still comes from the creator. A plain
    // "same text, nothing to do" shortcut would leave that name in place.
    EXPECT_EQ(SetThreadDescription(GetCurrentThread(), u""), S_OK);
    EXPECT_EQ(LinuxThreadName(), "");
    EXPECT_EQ(SetThreadDescription(GetCurrentThread(), u"importer"), S_OK);
    EXPECT_EQ(SetThreadDescription(GetCurrentThread(), u"importer"), S_OK);
    EXPECT_EQ(LinuxThreadName(), "importer");
    EXPECT_EQ(TakeDescription(GetCurrentThread()), u"importer");
  }).join();
}

TEST(ThreadDescription, OfAnotherThreadThroughItsHandle) {
  SelfDuplication relay;
  auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, DuplicateSelfAndHandOver, &relay, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  // After this the worker is blocked and relay.self is valid, so both handles can be used on a
  // live thread.
  ASSERT_EQ(WaitForSingleObject(relay.handed, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(SetThreadDescription(thread, u"worker"), S_OK);
  // The duplicate names the same thread.
  EXPECT_EQ(TakeDescription(relay.self), u"worker");
  SetEvent(relay.release);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  // Kept after the end, as long as a handle is.
  EXPECT_EQ(TakeDescription(thread), u"worker");
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_TRUE(CloseHandle(relay.self));
}

// Keepers of a copy rely on the number: it moves with every other text, whoever sets it, and only then.
TEST(ThreadDescription, TheGenerationMovesWhenTheTextChanges) {
  std::thread([] {
    // Taken before the first set, which repeats the empty text. That set may rename the Linux
    // thread, but it must not move the number.
    const ULONGLONG start = PalGetThreadDescriptionGeneration();
    ASSERT_EQ(SetThreadDescription(GetCurrentThread(), u""), S_OK);
    EXPECT_EQ(PalGetThreadDescriptionGeneration(), start) << "the text it had";
    ASSERT_EQ(SetThreadDescription(GetCurrentThread(), u"importer"), S_OK);
    const ULONGLONG named = PalGetThreadDescriptionGeneration();
    EXPECT_NE(named, start);
    ASSERT_EQ(SetThreadDescription(GetCurrentThread(), u"importer"), S_OK);
    EXPECT_EQ(PalGetThreadDescriptionGeneration(), named) << "the same text again";

    // Renamed by another thread through a handle.
    HANDLE self = DuplicateCurrentThread();
    ASSERT_NE(self, nullptr);
    // Needs the real handle: GetCurrentThread() in the inner thread would name the inner thread.
    // The join makes the rename complete before the number is read again.
    std::thread([self] { EXPECT_EQ(SetThreadDescription(self, u"exporter"), S_OK); }).join();
    EXPECT_NE(PalGetThreadDescriptionGeneration(), named);
    EXPECT_EQ(TakeDescription(GetCurrentThread()), u"exporter");
    EXPECT_TRUE(CloseHandle(self));
  }).join();
}

TEST(ThreadDescription, BadArgumentsGiveWindowsHresults) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PWSTR text = reinterpret_cast<PWSTR>(std::uintptr_t{1});
  EXPECT_EQ(GetThreadDescription(event, &text), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  EXPECT_EQ(text, nullptr);
  // HRESULT is signed, so it is cast for the comparison. 0x80070006 is the Win32 failure pattern
  // 0x80070000 with error 6, ERROR_INVALID_HANDLE.
  EXPECT_EQ(static_cast<DWORD>(GetThreadDescription(nullptr, &text)), 0x80070006u);
  EXPECT_EQ(SetThreadDescription(event, u"x"), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SetThreadDescription(GetCurrentThread(), nullptr), E_INVALIDARG);
  EXPECT_EQ(GetThreadDescription(GetCurrentThread(), nullptr), E_INVALIDARG);
  EXPECT_TRUE(CloseHandle(event));

  // Comes after the other checks because it makes the allocation for the returned text fail for
  // the rest of the test.
  pal::test::ScopedFailure failure("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GetThreadDescription(GetCurrentThread(), &text), E_OUTOFMEMORY);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
