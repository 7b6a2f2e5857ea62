/*
 * Exercises semaphores, events, waits on their handles and critical sections through the Win32
 * calls of the pal layer. Zero-timeout waits probe an object's state, but a probe that succeeds
 * also takes a semaphore count or an auto-reset signal, so the order of the expectations matters.
 * The threaded tests rely on latches, a counting semaphore or join to know how far the other
 * threads have come. Test hooks make chosen waits and creations fail, or report an abandoned wait,
 * on demand.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Counts how many zero-timeout waits succeed, i.e. the semaphore's current count.
LONG Drain(HANDLE semaphore) {
  // Each successful wait takes one count, so the semaphore is left at zero and has to be released
  // again before further use.
  LONG count = 0;
  while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) {
    ++count;
  }
  return count;
}

// The valid rows keep 0 <= initial <= maximum with a maximum of at least 1; each invalid row
// breaks that rule.
struct SemaphoreArguments {
  LONG initial;
  LONG maximum;
  bool valid;
};

class SemaphoreCreation : public ::testing::TestWithParam<SemaphoreArguments> {};

INSTANTIATE_TEST_SUITE_P(Counts, SemaphoreCreation,
                         ::testing::Values(SemaphoreArguments{0, 1, true}, SemaphoreArguments{3, 3, true},
                                           SemaphoreArguments{0, 0x7FFFFFFF, true}, SemaphoreArguments{2, 1, false},
                                           SemaphoreArguments{0, 0, false}, SemaphoreArguments{0, -1, false},
                                           SemaphoreArguments{-1, 5, false}));

TEST_P(SemaphoreCreation, ValidatesCounts) {
  const auto& args = GetParam();
  // Clears any error an earlier call left on this thread, so the code read below must come from
  // this creation.
  SetLastError(0);
  HANDLE semaphore = CreateSemaphoreW(nullptr, args.initial, args.maximum, nullptr);
  if (!args.valid) {
    EXPECT_EQ(semaphore, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    return;
  }
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(Drain(semaphore), args.initial);
  EXPECT_TRUE(CloseHandle(semaphore));
}

TEST(Semaphore, ReleaseOverMaximumFailsAndKeepsTheCount) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 3, nullptr);
  ASSERT_NE(semaphore, nullptr);
  // No count is ever -1, so this value shows whether the call wrote its output.
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);

  previous = -1;
  // The count is 2 of 3 here. Adding 2 would make 4, so the release is refused as a whole: it does
  // not top up to 3, and it leaves previous alone.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, -1);
  // Added to a count of 2 this exceeds a signed 32-bit LONG, so a limit check that simply adds the
  // two could wrap to a negative number and let it through.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0x7FFFFFFF, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The initial 1 plus the single successful release. Draining to zero also makes room for the
  // release of the full 3 that follows.
  EXPECT_EQ(Drain(semaphore), 2);
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(Drain(semaphore), 3);
  EXPECT_TRUE(CloseHandle(semaphore));
}

TEST(Semaphore, NamedObjectsAreNotSupported) {
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"Global\\name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // An empty name counts as no name, so this creation goes through where u"name" was refused.
  HANDLE unnamed = CreateEventW(nullptr, TRUE, FALSE, u"");
  EXPECT_NE(unnamed, nullptr);
  EXPECT_TRUE(CloseHandle(unnamed));
}

TEST(Semaphore, ReleaseWakesABlockedWaiter) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  ASSERT_NE(semaphore, nullptr);
  // Starts at a value the final check rejects, so a waiter that stored nothing could not pass.
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(semaphore, INFINITE); });
  // Needs no handshake with the waiter: if the release comes first, the semaphore keeps the count
  // and the later wait takes it at once. Both orders end with a count of zero.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(Drain(semaphore), 0);
  EXPECT_TRUE(CloseHandle(semaphore));
}

// The two waits together reveal the reset mode: after a successful first wait an auto-reset event
// is clear and the second times out, while a manual-reset event stays set.
struct EventCase {
  BOOL manualReset;
  BOOL initialState;
  DWORD firstWait;
  DWORD secondWait;
};

class EventStates : public ::testing::TestWithParam<EventCase> {};

INSTANTIATE_TEST_SUITE_P(Events, EventStates,
                         ::testing::Values(EventCase{FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                                           EventCase{TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
                                           EventCase{FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                                           EventCase{TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT}));

TEST_P(EventStates, InitialStateAndResetMode) {
  const auto& c = GetParam();
  HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
  EXPECT_EQ(WaitForSingleObjectEx(event, 0, TRUE), c.secondWait);

  EXPECT_TRUE(SetEvent(event));
  EXPECT_TRUE(SetEvent(event));  // setting twice still releases one waiter when auto-reset
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), c.manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);

  // A manual-reset event is still set at this point, so only the reset can make the next wait time
  // out. An auto-reset event is already clear, and resetting it must succeed all the same.
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  constexpr int kWaiters = 4;
  // The latch proves that the threads are running, not that they are already waiting. That is
  // enough, since a manual-reset event stays set and lets latecomers through.
  std::latch ready(kWaiters);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      ready.count_down();
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
        ++released;
      }
    });
  }
  ready.wait();
  EXPECT_TRUE(SetEvent(event));
  for (auto& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(released, kWaiters);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Counts waiters that have finished, with a maximum of one post per thread.
  HANDLE done = CreateSemaphoreW(nullptr, 0, 2, nullptr);
  ASSERT_TRUE(event && done);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
        ++released;
      }
      // Posted after the increment, so once the main thread's wait on done returns, that waiter is
      // already counted in released.
      ReleaseSemaphore(done, 1, nullptr);
    });
  }
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // Must not come before the first waiter has got through: two sets on an auto-reset event that
  // nobody has consumed merge into one, and the other waiter would block join forever.
  EXPECT_TRUE(SetEvent(event));
  for (auto& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(CloseHandle(done));
}

TEST(Wait, ClosingAHandleDuringAWaitIsSafe) {
  // Either order of wait and close is fine; neither may crash or report success.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::latch started(1);
  // Zero equals WAIT_OBJECT_0, the one outcome that must not appear, so a result that was never
  // stored fails the check.
  std::atomic<DWORD> result{0};
  std::thread waiter([&] {
    started.count_down();
    // Nothing sets the event, so the short timeout bounds the test when the wait begins before the
    // close. A wait that begins after it can report WAIT_FAILED.
    result = WaitForSingleObject(event, 20);
  });
  started.wait();
  EXPECT_TRUE(CloseHandle(event));
  waiter.join();
  EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED) << result;
}

TEST(Wait, InjectedFailureLeavesTheObjectSignalled) {
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    // The last argument is how many calls fail. The plain and the Ex wait draw on the same count,
    // so one call of each brings it to zero.
    pal::test::ScopedFailure failure("WaitForSingleObject", ERROR_INVALID_HANDLE, 2);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObjectEx(event, INFINITE, FALSE), WAIT_FAILED);
    EXPECT_EQ(pal::test::PendingFailures("WaitForSingleObject"), 0u);
  }
  // The event is auto-reset and was created signalled; this wait succeeds only if the failed ones
  // did not consume that signal.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Wait, AbandonedWaitHappensOnceAndOnlyOnTheChosenHandle) {
  HANDLE chosen = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE other = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(chosen && other);

  // Armed for one handle, the hook is not used up by the wait on other. It then fires once, and
  // the next wait on chosen gives the event's real state.
  pal::test::AbandonNextWait(chosen);
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(chosen, INFINITE), WAIT_ABANDONED);
  EXPECT_EQ(WaitForSingleObject(chosen, 0), WAIT_OBJECT_0);

  // Without a handle, the next wait takes the abandonment whatever it waits on.
  pal::test::AbandonNextWait();
  EXPECT_EQ(WaitForSingleObjectEx(other, 0, FALSE), WAIT_ABANDONED);
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);

  EXPECT_TRUE(CloseHandle(chosen));
  EXPECT_TRUE(CloseHandle(other));
}

TEST(Wait, InjectedCreationFailuresReturnNull) {
  for (const char* function : {"CreateEventW", "CreateSemaphoreW"}) {
    pal::test::ScopedFailure failure(function, ERROR_NO_SYSTEM_RESOURCES);
    HANDLE handle = std::string_view(function) == "CreateEventW" ? CreateEventW(nullptr, TRUE, FALSE, nullptr)
                                                                 : CreateSemaphoreW(nullptr, 0, 1, nullptr);
    EXPECT_EQ(handle, nullptr) << function;
    EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES) << function;
  }
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));

  // Tries from a new thread, since the owner itself could always enter again. The join orders the
  // write to entered before the read, and the thread leaves what it entered, so the section is
  // free again afterwards.
  auto otherThreadGetsIn = [&] {
    BOOL entered = FALSE;
    std::thread([&] {
      entered = TryEnterCriticalSection(&section);
      if (entered) {
        LeaveCriticalSection(&section);
      }
    }).join();
    return entered != FALSE;
  };
  EXPECT_FALSE(otherThreadGetsIn());
  LeaveCriticalSection(&section);
  // The main thread entered twice, so a single leave still keeps others out.
  EXPECT_FALSE(otherThreadGetsIn());
  LeaveCriticalSection(&section);
  EXPECT_TRUE(otherThreadGetsIn());
  DeleteCriticalSection(&section);
}

TEST(CriticalSection, SerialisesConcurrentUpdates) {
  CRITICAL_SECTION section;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
  // A plain long, so the section alone prevents lost updates: 4 threads times 10000 increments
  // must give exactly 40000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&section);
}

}  // namespace
