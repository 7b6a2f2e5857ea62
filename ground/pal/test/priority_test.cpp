/*
 * Checks thread priority and memory priority as the emulated calls keep them: which values are
 * taken or refused, and which thread they belong to. A helper thread waits on events at fixed
 * points, so a test can set values before its body runs, let the thread read and replace them, and
 * look at the result while the thread is still alive. Tests that change the calling thread's own
 * values put them back through a guard, because later tests may run on the same thread.
 */
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Runs `body` on a layer thread that waits for `go` before it starts and signals `done` after.
struct Worker {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Not a level a thread can have, so a body that never ran cannot pass for one that read a
  // priority.
  int seenPriority = THREAD_PRIORITY_ERROR_RETURN;
  ULONG seenMemoryPriority = 0;
  int ownPriority = THREAD_PRIORITY_NORMAL;
  ULONG ownMemoryPriority = 5;
  HANDLE thread = nullptr;

  // First records the priorities the test gave the thread from outside, then sets its own. It
  // signals done but stays alive until finish, so the test can still query its handle.
  static unsigned __stdcall Run(void* argument) {
    auto* self = static_cast<Worker*>(argument);
    WaitForSingleObject(self->go, INFINITE);
    self->seenPriority = GetThreadPriority(GetCurrentThread());
    NtQueryInformationThread(GetCurrentThread(), ThreadPagePriority, &self->seenMemoryPriority,
                             sizeof self->seenMemoryPriority, nullptr);
    SetThreadPriority(GetCurrentThread(), self->ownPriority);
    NtSetInformationThread(GetCurrentThread(), ThreadPagePriority, &self->ownMemoryPriority,
                           sizeof self->ownMemoryPriority);
    SetEvent(self->done);
    WaitForSingleObject(self->finish, INFINITE);
    return 0;
  }

  // Starts the thread in the constructor's body, after the events and start values are in place,
  // because Run reads them through this pointer. The thread keeps the pointer, so a Worker must
  // stay where it is until its destructor has joined the thread.
  Worker() { thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Run, this, 0, nullptr)); }
  // Sets both events even when RunBody was never called; otherwise the thread would wait on go for
  // ever, and the join below with it. The handles are closed only after the thread has ended,
  // since it waits on them.
  ~Worker() {
    SetEvent(go);
    SetEvent(finish);
    WaitForSingleObject(thread, INFINITE);
    for (HANDLE handle : {thread, go, done, finish}) CloseHandle(handle);
  }
  // The own values must be set before this call and the seen values read after it: the two events
  // order those accesses between the threads.
  void RunBody() {
    SetEvent(go);
    WaitForSingleObject(done, INFINITE);
  }
};

ULONG MemoryPriority(HANDLE thread) {
  // Lies outside the valid 0 to 5, so a query that writes nothing shows up.
  ULONG value = 99;
  EXPECT_EQ(NtQueryInformationThread(thread, ThreadPagePriority, &value, sizeof value, nullptr), STATUS_SUCCESS);
  return value;
}

NTSTATUS SetMemoryPriority(HANDLE thread, ULONG value) {
  return NtSetInformationThread(thread, ThreadPagePriority, &value, sizeof value);
}

// Puts the calling thread's priorities back, whatever a test left.
struct RestoreOwnPriorities {
  ~RestoreOwnPriorities() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    SetMemoryPriority(GetCurrentThread(), 5);
  }
};

TEST(ThreadPriority, AcceptsTheLevelsOfANormalClassProcessAndRefusesOthers) {
  RestoreOwnPriorities restore;
  for (const int level : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                          THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                          THREAD_PRIORITY_TIME_CRITICAL}) {
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), level)) << level;
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), level);
  }
  // A known level other than normal, so that the loop below can tell a refused call that changed
  // nothing from one that reset the priority.
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  // Real-time class levels, out of range values and the background modes.
  for (const int refused : {-16, -7, -3, 3, 6, 16, 0x10000, 0x20000, THREAD_PRIORITY_ERROR_RETURN}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), refused)) << refused;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << refused;
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL) << refused;
  }
}

TEST(ThreadPriority, IsKeptPerThreadAndSeenThroughItsHandles) {
  RestoreOwnPriorities restore;
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  Worker worker;
  ASSERT_NE(worker.thread, nullptr);
  // A new thread starts at normal whatever its creator runs at.
  EXPECT_EQ(GetThreadPriority(worker.thread), THREAD_PRIORITY_NORMAL);
  // Set from outside while the thread still waits for go, so its body reports below normal; it
  // then sets lowest itself, which both the handle and its duplicate must show.
  ASSERT_TRUE(SetThreadPriority(worker.thread, THREAD_PRIORITY_BELOW_NORMAL));
  worker.ownPriority = THREAD_PRIORITY_LOWEST;
  worker.RunBody();
  EXPECT_EQ(worker.seenPriority, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(GetThreadPriority(worker.thread), THREAD_PRIORITY_LOWEST);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), worker.thread, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetThreadPriority(duplicate), THREAD_PRIORITY_LOWEST);
  CloseHandle(duplicate);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
}

TEST(ThreadPriority, OnlyThreadHandlesHaveOne) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // An object of another kind, the process, null and a made-up number all have to fail the same
  // way, through the Win32 calls and the native ones.
  for (HANDLE handle : {event, GetCurrentProcess(), static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x1234)}) {
    SetLastError(0);
    EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(handle, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ULONG value = 3;
    EXPECT_EQ(NtQueryInformationThread(handle, ThreadPagePriority, &value, sizeof value, nullptr),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(NtSetInformationThread(handle, ThreadPagePriority, &value, sizeof value), STATUS_INVALID_HANDLE);
  }
  CloseHandle(event);
}

TEST(ThreadPriority, IsAmongTheEmulatedKernel32Functions) {
  using Get = int(WINAPI*)(HANDLE);
  using Set = BOOL(WINAPI*)(HANDLE, int);
  HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
  auto get = reinterpret_cast<Get>(GetProcAddress(kernel32, "GetThreadPriority"));
  auto set = reinterpret_cast<Set>(GetProcAddress(kernel32, "SetThreadPriority"));
  ASSERT_NE(get, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(get, &GetThreadPriority);
  EXPECT_EQ(set, &SetThreadPriority);
}

TEST(MemoryPriority, TakesTheValuesZeroToFiveOnTheCallingThread) {
  RestoreOwnPriorities restore;
  EXPECT_EQ(MemoryPriority(GetCurrentThread()), 5u);
  for (ULONG value = 0; value <= 5; ++value) {
    ASSERT_EQ(SetMemoryPriority(GetCurrentThread(), value), STATUS_SUCCESS) << value;
    EXPECT_EQ(MemoryPriority(GetCurrentThread()), value);
  }
  ASSERT_EQ(SetMemoryPriority(GetCurrentThread(), 2), STATUS_SUCCESS);
  EXPECT_EQ(SetMemoryPriority(GetCurrentThread(), 6), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(SetMemoryPriority(GetCurrentThread(), 0xFFFFFFFFu), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(MemoryPriority(GetCurrentThread()), 2u);
  ULONG value = 1;
  // Passes 2 bytes where a ULONG takes 4; neither this call nor the one with a null pointer may
  // change the stored 2.
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadPagePriority, &value, 2), STATUS_INFO_LENGTH_MISMATCH);
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadPagePriority, nullptr, sizeof value),
            STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(MemoryPriority(GetCurrentThread()), 2u);
}

TEST(MemoryPriority, IsKeptPerThreadAndSeenThroughItsHandle) {
  RestoreOwnPriorities restore;
  ASSERT_EQ(SetMemoryPriority(GetCurrentThread(), 1), STATUS_SUCCESS);
  Worker worker;
  ASSERT_NE(worker.thread, nullptr);
  EXPECT_EQ(MemoryPriority(worker.thread), 5u);
  // The worker's value goes 5, 2, 3: the default, the one set here and the one its body sets,
  // while the calling thread keeps its 1.
  ASSERT_EQ(SetMemoryPriority(worker.thread, 2), STATUS_SUCCESS);
  worker.ownMemoryPriority = 3;
  worker.RunBody();
  EXPECT_EQ(worker.seenMemoryPriority, 2u);
  EXPECT_EQ(MemoryPriority(worker.thread), 3u);
  EXPECT_EQ(MemoryPriority(GetCurrentThread()), 1u);
}

// The I/O priority stays the Linux I/O class of the calling thread: other threads' cannot be read.
TEST(MemoryPriority, LeavesTheIoPriorityToTheCallingThread) {
  Worker worker;
  ASSERT_NE(worker.thread, nullptr);
  ULONG value = 0;
  EXPECT_EQ(NtQueryInformationThread(worker.thread, ThreadIoPriority, &value, sizeof value, nullptr),
            STATUS_NOT_SUPPORTED);
  EXPECT_EQ(NtSetInformationThread(worker.thread, ThreadIoPriority, &value, sizeof value), STATUS_NOT_SUPPORTED);
}

}  // namespace
