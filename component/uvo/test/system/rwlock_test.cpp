/*
 * Drives a reader-writer lock through its count snapshot, in which state is the number of read
 * holds, -1 for a write hold and 0 when free, next to the counts of waiting readers and writers.
 * The test thread takes holds directly while Holder objects take them on threads of their own, and
 * polling the snapshot tells when such a thread is queued. With the queue known, the hand-over
 * made by an unlock can be checked without sleeping. The failure tests arm the pal hooks for waits
 * and semaphore creation, then check which counts, handles and error codes are left.
 */
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/system/sync/lock_traits.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// These tests drive the lock's counts by hand: two reads in one thread, a write tried while reading,
// a hold taken in one branch and given back in another. The lock's own users are checked.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace {

using uvo::sync::RwLock;

// Waits for a state another thread reaches; every state waited for here is
// reached without further help from the waiting thread.
template <class Predicate>
void WaitUntil(Predicate predicate) {
  while (!predicate()) std::this_thread::yield();
}

// Yields a plain bool for polling in WaitUntil, where a mismatch is no failure yet. The three
// values come from one Inspect call, so they describe one snapshot rather than three reads.
bool SnapshotIs(const RwLock& lock, std::int32_t state, std::int32_t waitingReaders, std::int32_t waitingWriters) {
  const RwLock::Snapshot now = lock.Inspect();
  return now.state == state && now.waitingReaders == waitingReaders && now.waitingWriters == waitingWriters;
}

::testing::AssertionResult HasSnapshot(const RwLock& lock, std::int32_t state, std::int32_t waitingReaders,
                                       std::int32_t waitingWriters) {
  const RwLock::Snapshot now = lock.Inspect();
  if (now.state == state && now.waitingReaders == waitingReaders && now.waitingWriters == waitingWriters)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "state " << now.state << ", waiting readers " << now.waitingReaders
                                       << ", waiting writers " << now.waitingWriters;
}

// A thread that takes the lock, records that it holds it and keeps it until
// released.
class Holder {
 public:
  enum class Mode { Read, Write };

  Holder(RwLock& lock, Mode mode) : lock_(lock), thread_([this, mode] { Run(mode); }) {}
  // Run blocks on the latch while it holds the lock, so the release must come before the join or
  // the join would never return.
  ~Holder() {
    Release();
    thread_.join();
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool Holds() const { return holds_.load(); }
  // Returns at once if the hold is already taken. Run sets holds_ back to false when it is
  // released, so call this before Release; afterwards it could wait for good.
  void WaitHolds() const { holds_.wait(false); }
  void Release() {
    // The latch starts at 1 and must not be counted below zero. The exchange lets just the first
    // call count down, so a test may call Release and the destructor may call it again.
    if (!released_.exchange(true)) release_.count_down();
  }
  void WaitDone() const { done_.wait(false); }

 private:
  void Run(Mode mode) {
    if (mode == Mode::Read)
      lock_.LockRead();
    else
      lock_.LockWrite();
    holds_ = true;
    holds_.notify_all();
    release_.wait();
    // Cleared before the unlock, so that whoever gets the lock next does not find this holder
    // still claiming it.
    holds_ = false;
    lock_.Unlock();
    // Set after Unlock has returned: a test that has passed WaitDone reads counts that already
    // include this unlock.
    done_ = true;
    done_.notify_all();
  }

  RwLock& lock_;
  std::atomic<bool> holds_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> released_{false};
  std::latch release_{1};
  // Declared last because members are initialised in this order, and Run uses the flags and the
  // latch as soon as the thread starts.
  std::thread thread_;
};

class RwLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lock_.Init(), uvo::sOk); }
  // A failure that was armed but not consumed would otherwise hit a wait in a later test.
  void TearDown() override { pal::test::ClearAllFailures(); }

  RwLock lock_;
};

TEST_F(RwLockTest, TwoReadersHoldTheLockAtOnce) {
  lock_.LockRead();
  lock_.LockRead();
  // The lock counts holds, not threads: two reads by this one thread make 2 and need two unlocks.
  EXPECT_TRUE(HasSnapshot(lock_, 2, 0, 0));
  lock_.Unlock();
  EXPECT_TRUE(HasSnapshot(lock_, 1, 0, 0));
  lock_.Unlock();
  EXPECT_TRUE(HasSnapshot(lock_, 0, 0, 0));
}

TEST_F(RwLockTest, WriterWaitsForReadersAndGetsTheLockFromTheLastOne) {
  lock_.LockRead();
  lock_.LockRead();
  Holder writer(lock_, Holder::Mode::Write);
  // The writer must be queued before the first unlock. If it came after both reads were gone, it
  // would take a free lock and no hand-over would be tested.
  WaitUntil([&] { return SnapshotIs(lock_, 2, 0, 1); });
  EXPECT_FALSE(writer.Holds());

  lock_.Unlock();
  EXPECT_TRUE(HasSnapshot(lock_, 1, 0, 1));
  EXPECT_FALSE(writer.Holds());

  lock_.Unlock();
  // Handed over before the writer even runs.
  EXPECT_TRUE(HasSnapshot(lock_, -1, 0, 0));
  writer.WaitHolds();
  writer.Release();
  // Release only opens the latch; the unlock itself runs on the writer's thread, so the count is
  // read after WaitDone.
  writer.WaitDone();
  EXPECT_TRUE(HasSnapshot(lock_, 0, 0, 0));
}

TEST_F(RwLockTest, WaitingWriterBarsNewReadersWhoAreThenWokenTogether) {
  lock_.LockRead();
  Holder writer(lock_, Holder::Mode::Write);
  WaitUntil([&] { return SnapshotIs(lock_, 1, 0, 1); });

  // Readers hold the lock, yet new readers wait behind the writer.
  Holder reader1(lock_, Holder::Mode::Read);
  Holder reader2(lock_, Holder::Mode::Read);
  WaitUntil([&] { return SnapshotIs(lock_, 1, 2, 1); });
  EXPECT_FALSE(reader1.Holds());
  EXPECT_FALSE(reader2.Holds());

  lock_.Unlock();
  writer.WaitHolds();
  // The last read hold went to the writer: state 1 became -1 and the waiting writers fell from 1
  // to 0, while both readers stay queued.
  EXPECT_TRUE(HasSnapshot(lock_, -1, 2, 0));

  writer.Release();
  reader1.WaitHolds();
  reader2.WaitHolds();
  // One unlock turned both queued readers into holds, so state went from -1 straight to 2.
  EXPECT_TRUE(HasSnapshot(lock_, 2, 0, 0));
}

TEST_F(RwLockTest, UnlockOfAWriterWakesTheNextWriterBeforeWaitingReaders) {
  lock_.LockWrite();
  Holder reader(lock_, Holder::Mode::Read);
  // The reader is queued before the writer is started, so service in order of arrival would wake
  // the reader first and fail the checks below.
  WaitUntil([&] { return SnapshotIs(lock_, -1, 1, 0); });
  Holder writer(lock_, Holder::Mode::Write);
  WaitUntil([&] { return SnapshotIs(lock_, -1, 1, 1); });

  lock_.Unlock();
  writer.WaitHolds();
  EXPECT_TRUE(HasSnapshot(lock_, -1, 1, 0));
  EXPECT_FALSE(reader.Holds());

  writer.Release();
  reader.WaitHolds();
  EXPECT_TRUE(HasSnapshot(lock_, 1, 0, 0));
}

TEST_F(RwLockTest, ScopeHoldersUnlockWhenTheScopeIsLeftByAnException) {
  // Unwinding destroys the hold before the handler is entered. Were the write hold kept, the read
  // holds in the next block would wait on their own thread.
  try {
    uvo::sync::WriteLock hold(lock_);
    EXPECT_TRUE(HasSnapshot(lock_, -1, 0, 0));
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  {
    uvo::sync::ReadLock first(lock_);
    uvo::sync::ReadLock second(lock_);
    EXPECT_TRUE(HasSnapshot(lock_, 2, 0, 0));
  }
  EXPECT_TRUE(HasSnapshot(lock_, 0, 0, 0));
}

// One way for a wait to fail: the kind of hold asked for, whether the wait ends as abandoned or
// with an error, and the result code the exception must carry.
struct WaitFailureCase {
  const char* name;
  Holder::Mode waiter;
  bool abandoned;
  uvo::result_t expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const WaitFailureCase& c, std::ostream* os) { *os << c.name; }

class RwLockWaitFailure : public RwLockTest, public ::testing::WithParamInterface<WaitFailureCase> {};

// A waiter whose wait fails takes its waiting count back: a kept count would
// make the next unlock hand the lock to nobody, stranding everyone after it.
TEST_P(RwLockWaitFailure, ThrowsAndLeavesTheLockWorkingForOthers) {
  const WaitFailureCase& c = GetParam();
  // The waiter must wait: a reader behind a writer, a writer behind a reader.
  Holder owner(lock_, c.waiter == Holder::Mode::Read ? Holder::Mode::Write : Holder::Mode::Read);
  // The owner must have the lock before the waiter starts; otherwise the waiter could get it
  // without waiting and the armed failure would not be met.
  owner.WaitHolds();
  if (c.abandoned)
    pal::test::AbandonNextWait();
  else
    pal::test::FailNext("WaitForSingleObject", ERROR_INVALID_HANDLE, 1);

  // Plain variables are enough: the waiter's thread writes them and they are read after join,
  // which orders the accesses.
  uvo::result_t code = uvo::sOk;
  std::string file;
  std::int32_t line = 0;
  std::thread waiter([&] {
    try {
      if (c.waiter == Holder::Mode::Read)
        lock_.LockRead();
      else
        lock_.LockWrite();
    } catch (const uvo::ResultCodeException& error) {
      code = error.ResultCode();
      file = error.File();
      line = error.Line();
    }
  });
  waiter.join();
  EXPECT_EQ(code, c.expected);
  EXPECT_EQ(file, "component/uvo/include/component/uvo/system/sync/lock_traits");
  EXPECT_EQ(line, 59);
  // Just the owner's hold is left, -1 for a writer or 1 for a reader, and the waiter's count is
  // back at 0.
  EXPECT_TRUE(HasSnapshot(lock_, c.waiter == Holder::Mode::Read ? -1 : 1, 0, 0));

  owner.Release();
  owner.WaitDone();
  EXPECT_TRUE(HasSnapshot(lock_, 0, 0, 0));
  // Nobody is stranded: both kinds of hold are still granted at once.
  lock_.LockWrite();
  lock_.Unlock();
  lock_.LockRead();
  lock_.Unlock();
  EXPECT_TRUE(HasSnapshot(lock_, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    RwLockTest, RwLockWaitFailure,
    ::testing::Values(WaitFailureCase{"FailedReader", Holder::Mode::Read, false, uvo::eInvalidHandle},
                      WaitFailureCase{"FailedWriter", Holder::Mode::Write, false, uvo::eInvalidHandle},
                      WaitFailureCase{"AbandonedReader", Holder::Mode::Read, true, uvo::eWaitAbandoned},
                      WaitFailureCase{"AbandonedWriter", Holder::Mode::Write, true, uvo::eWaitAbandoned}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RwLockTest, FailedWriterDoesNotKeepReadersWaiting) {
  lock_.LockRead();
  pal::test::FailNext("WaitForSingleObject", ERROR_INVALID_HANDLE, 1);
  // This thread holds the read lock itself, so without the armed failure the call would wait for a
  // release that cannot come.
  EXPECT_THROW(lock_.LockWrite(), uvo::ResultCodeException);
  // With the writer's count kept, this reader would wait behind a writer that is gone.
  lock_.LockRead();
  EXPECT_TRUE(HasSnapshot(lock_, 2, 0, 0));
  lock_.Unlock();
  lock_.Unlock();
}

TEST(RwLockInit, FailedSemaphoreCreationIsReportedThroughTheWindowsErrorMap) {
  RwLock lock;
  pal::test::ScopedFailure failure("CreateSemaphoreW", ERROR_NOT_ENOUGH_MEMORY, 1);
  EXPECT_EQ(lock.Init(), uvo::eOutOfMemory);
  // Nothing pending means the armed failure was consumed, so the code above stems from this call.
  EXPECT_EQ(pal::test::PendingFailures("CreateSemaphoreW"), 0u);
}

TEST(RwLockInit, FailureOfTheSecondSemaphoreClosesTheFirst) {
  std::vector<HANDLE> made;
  const auto create = [&made] {
    // With one handle made, the next creation is the second one, so the failure is armed just for
    // it. Its null result is recorded too, which is why two entries are expected below.
    if (made.size() == 1) pal::test::FailNext("CreateSemaphoreW", ERROR_NOT_ENOUGH_MEMORY, 1);
    made.push_back(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
    return made.back();
  };
  HANDLE first = nullptr;
  HANDLE second = nullptr;
  EXPECT_EQ(uvo::sync::detail::CreateSemaphorePair(create, first, second), uvo::eOutOfMemory);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(made.size(), 2u);
  ASSERT_NE(made[0], nullptr);
  // Resets the last error, so that the value read afterwards comes from CloseHandle.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(CloseHandle(made[0])) << "the first semaphore is closed already";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(RwLockInit, InitAgainReplacesTheSemaphores) {
  RwLock lock;
  ASSERT_EQ(lock.Init(), uvo::sOk);
  ASSERT_EQ(lock.Init(), uvo::sOk);
  // The write hold forces the reader to queue, so the lock must complete a full wait and wake
  // after the second Init.
  lock.LockWrite();
  Holder reader(lock, Holder::Mode::Read);
  WaitUntil([&] { return SnapshotIs(lock, -1, 1, 0); });
  lock.Unlock();
  reader.WaitHolds();
}

}  // namespace
