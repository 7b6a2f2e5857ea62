/*
 * Drives the handle functions of the layer with values that must be refused, and checks both the
 * reported error and that nothing else changed. The parameterised test takes an index into a
 * shared list of makers, builds one bad handle and passes it to one call after another. The tests
 * after it cover live objects of the wrong kind, reused slots, pseudo handles and an injected
 * failure. The last one works on the slot table directly, in two threaded phases: the second
 * starts only when the first has been joined, because it reads handles that other threads stored.
 */
#include "slot_table.h"

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds a maker instead of a finished handle, so a stale value is produced inside the test that
// uses it. The name becomes the suffix of the test's name.
struct BadHandle {
  std::string name;
  std::function<HANDLE()> make;
};

HANDLE ClosedEvent() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(event);
  return event;
}

HANDLE DestroyedHeap() {
  HANDLE heap = HeapCreate(0, 0, 0);
  HeapDestroy(heap);
  return heap;
}

// Looks like a table handle whose generation never matched.
HANDLE Forged() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The XOR flips bits between 41 and 54 only, so the low 32 bits stay those of a handle that was
  // really issued.
  auto value = reinterpret_cast<std::uintptr_t>(event) ^ (std::uintptr_t{0x5A5A} << 40);
  CloseHandle(event);
  return reinterpret_cast<HANDLE>(value);
}

const std::vector<BadHandle>& BadHandles() {
  // Built once, but the makers run only when called. The literals differ in their low two bits:
  // 0x12345677 ends in 3, 0x100000006 in 2 and 0x1FFFFFFFC in 0, the last with bits 2 to 31 all
  // set.
  static const std::vector<BadHandle> handles = {
      {"Null", [] { return HANDLE{nullptr}; }},
      {"Garbage", [] { return reinterpret_cast<HANDLE>(std::uintptr_t{0x12345677}); }},
      {"Unaligned", [] { return reinterpret_cast<HANDLE>(std::uintptr_t{0x100000006}); }},
      {"HugeIndex", [] { return reinterpret_cast<HANDLE>(std::uintptr_t{0x1FFFFFFFC}); }},
      {"ClosedEvent", ClosedEvent},
      {"DestroyedHeap", DestroyedHeap},
      {"Forged", Forged},
  };
  return handles;
}

class BadHandleTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  HANDLE Make() const { return BadHandles()[GetParam()].make(); }
};

// The end of the range is exclusive, so indices 0 to 6 run. The 7 must follow the length of the
// list: an entry added without raising it would not be tested.
INSTANTIATE_TEST_SUITE_P(Handles, BadHandleTest, ::testing::Range<std::size_t>(0, 7),
                         [](const auto& info) { return BadHandles()[info.param].name; });

// Every call that takes a handle fails with ERROR_INVALID_HANDLE and touches nothing.
TEST_P(BadHandleTest, EveryCallFailsWithInvalidHandle) {
  const HANDLE handle = Make();
  // Clearing the error after each check keeps one call's ERROR_INVALID_HANDLE from satisfying the
  // check of the next.
  auto expectInvalid = [](const char* call) {
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << call;
    SetLastError(0);
  };
  // Marker values: they must still be there after the failed calls that receive their addresses.
  LONG previous = -7;
  DWORD exitCode = 7;
  // A real block leaves the heap handle as the only wrong argument in the heap calls below.
  void* block = HeapAlloc(GetProcessHeap(), 0, 8);

  SetLastError(0);
  EXPECT_FALSE(CloseHandle(handle));
  expectInvalid("CloseHandle");
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  expectInvalid("WaitForSingleObject");
  // The infinite time-out shows that the handle is checked before waiting; otherwise the test
  // would hang here.
  EXPECT_EQ(WaitForSingleObjectEx(handle, INFINITE, TRUE), WAIT_FAILED);
  expectInvalid("WaitForSingleObjectEx");
  EXPECT_FALSE(ReleaseSemaphore(handle, 1, &previous));
  expectInvalid("ReleaseSemaphore");
  EXPECT_EQ(previous, -7);
  EXPECT_FALSE(SetEvent(handle));
  expectInvalid("SetEvent");
  EXPECT_FALSE(ResetEvent(handle));
  expectInvalid("ResetEvent");
  EXPECT_FALSE(GetExitCodeThread(handle, &exitCode));
  expectInvalid("GetExitCodeThread");
  EXPECT_EQ(exitCode, 7u);
  EXPECT_EQ(HeapAlloc(handle, 0, 8), nullptr);
  expectInvalid("HeapAlloc");
  EXPECT_EQ(HeapReAlloc(handle, 0, block, 16), nullptr);
  expectInvalid("HeapReAlloc");
  EXPECT_FALSE(HeapFree(handle, 0, block));
  expectInvalid("HeapFree");
  EXPECT_EQ(HeapSize(handle, 0, block), static_cast<SIZE_T>(-1));
  expectInvalid("HeapSize");
  EXPECT_FALSE(HeapDestroy(handle));
  expectInvalid("HeapDestroy");

  // Succeeds only if none of the refused calls freed or moved the block.
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
}

TEST(Handles, WrongKindOfObjectIsAnInvalidHandle) {
  // The event is auto-reset and signalled, and the semaphore holds one count of one. Each can
  // satisfy a single wait, so the waits at the end show that the misuse neither consumed a signal
  // nor closed the object.
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, nullptr);
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_TRUE(event && semaphore && heap);

  EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(semaphore));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(HeapAlloc(event, 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(HeapDestroy(semaphore));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(heap, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A heap is released by HeapDestroy alone; CloseHandle must refuse it and leave it usable.
  EXPECT_FALSE(CloseHandle(heap));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(event, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // The objects survived the misuse.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(CloseHandle(semaphore));
  EXPECT_TRUE(HeapDestroy(heap));
}

// The second event may land in the slot the first one left. The old value must still be refused,
// and closing it must not close the new event, which the successful wait confirms.
TEST(Handles, ReusedSlotDoesNotRevivePreviousHandle) {
  HANDLE first = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(first));
  HANDLE second = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(second));
}

TEST(Handles, PseudoHandlesCloseQuietly) {
  EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
  // The process pseudo handle has the same value as INVALID_HANDLE_VALUE, so CloseHandle has to
  // accept that value too.
  EXPECT_EQ(GetCurrentProcess(), INVALID_HANDLE_VALUE);
  EXPECT_NE(GetCurrentThread(), GetCurrentProcess());
}

TEST(Handles, InjectedCloseFailureKeepsTheHandle) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    // The inner scope ends the injection before the handle is used again; the wait and the real
    // close then prove that the failed close released nothing.
    pal::test::ScopedFailure failure("CloseHandle", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(event));
}

// Many threads, more than the table has stripes, make handles, look up and close each other's: every
// handle names its own value, in whichever stripe it was made, until it is closed; a stale one never
// names the slot's next value.
TEST(SlotTable, HandlesOfEveryThreadNameTheirOwnValueUntilClosed) {
  using Table = pal::detail::SlotTable<std::shared_ptr<int>, 1>;
  Table table;
  constexpr int kThreads = 40;
  constexpr int kPerThread = 50;
  // Sized before any thread starts. A thread writes only to the entry of its own index, so no lock
  // is needed.
  std::vector<std::vector<std::uintptr_t>> made(kThreads);
  std::vector<std::string> failures(kThreads);
  // Unique for each pair because i stays below 1000: thread 3 with i = 7 gives 3007.
  const auto value = [](int thread, int i) { return thread * 1000 + i; };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::optional<std::uintptr_t> handle = table.Insert(std::make_shared<int>(value(t, i)));
        // The low two bits carry the tag, 1 for this table.
        if (!handle || *handle == 0 || (*handle & 3u) != 1u) {
          // Threads record their failure as text and stop; the main thread asserts on it after the
          // join.
          failures[t] = "a handle without the table's tag";
          return;
        }
        made[t].push_back(*handle);
      }
    });
  }
  // All handles must be stored before the next phase, where each thread reads its neighbour's
  // list.
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  for (const std::string& failure : failures) ASSERT_EQ(failure, "");

  // Each thread closes the handles its neighbour made, and makes new ones into the freed slots.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Wraps around, so thread 39 takes the handles of thread 0 and every list has exactly one
      // closer.
      const int owner = (t + 1) % kThreads;
      for (int i = 0; i < kPerThread; ++i) {
        const std::uintptr_t handle = made[owner][static_cast<std::size_t>(i)];
        const std::optional<std::shared_ptr<int>> found = table.Lookup(handle);
        if (!found || **found != value(owner, i)) {
          failures[t] = "handle " + std::to_string(i) + " of thread " + std::to_string(owner) + " names another value";
          return;
        }
        // The order matters: the first removal must succeed, then both a lookup and a second
        // removal must fail.
        if (!table.Remove(handle) || table.Lookup(handle) || table.Remove(handle)) {
          failures[t] = "a closed handle still names a value";
          return;
        }
        // The negated value tells the new entry from the old: where 3007 was removed, -3007 goes
        // in. The old handle must stay dead even if its slot is taken again.
        const std::optional<std::uintptr_t> reused = table.Insert(std::make_shared<int>(-value(owner, i)));
        if (!reused || *reused == handle || table.Lookup(handle) || **table.Lookup(*reused) != -value(owner, i)) {
          failures[t] = "a stale handle names the slot's next value";
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");

  // A handle of another table's tag, or beyond every slot, names nothing.
  const std::uintptr_t any = made[0][0];
  EXPECT_FALSE(table.Lookup((any & ~std::uintptr_t{3}) | 2u));
  // The slot index starts at bit 2, above the tag, so this value has the right tag but an index
  // past the last slot.
  EXPECT_FALSE(table.Lookup((std::uintptr_t{1} << 32) | (std::uintptr_t{Table::kMaxSlots + 1} << 2) | 1u));
}

}  // namespace

