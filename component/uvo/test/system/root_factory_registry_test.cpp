/*
 * Exercises a table of factories keyed by class id: registering, looking up, removing and
 * clearing. Reference counts on the fakes show ownership: a fake starts at 1 for the test itself,
 * and a record in the table adds one. The fakes are locals while the registry is a fixture member
 * that outlives them, so each test that registers one takes it out again or calls Clear before it
 * ends. Other tests re-enter the registry from a factory's release, inject system failures and run
 * several threads against one table.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/root_factory_registry.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/fake_service.h"

#include <array>
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

using uvo::clsid_t;
using uvo::IObjectFactory;
using uvo::RootFactoryRegistry;
using uvo::test::FakeService;

class RootFactoryRegistryTest : public ::testing::Test {
 protected:
  // Init has to succeed before other calls: it creates the system object behind the lock, as the
  // semaphore failure test below shows.
  void SetUp() override { ASSERT_EQ(registry_.Init(), uvo::sOk); }
  void TearDown() override { pal::test::ClearAllFailures(); }

  // The reference taken by GetFactory is dropped on return, so counts are unchanged and the result
  // is a borrowed pointer, good for comparing while the fake lives. When a lookup is expected to
  // fail, the result is null because the registry leaves the pointer untouched.
  IObjectFactory* Lookup(clsid_t classId, uvo::result_t expected = uvo::sOk) {
    uvo::iface_ptr_t<IObjectFactory> factory;
    EXPECT_EQ(registry_.GetFactory(classId, factory.put()), expected) << std::hex << classId;
    return factory.get();
  }

  RootFactoryRegistry registry_;
};

TEST_F(RootFactoryRegistryTest, ClassIdsAreOrderedAsUnsignedNumbers) {
  std::array<FakeService, 5> factories;
  // The ids lie on both sides of 0x80000000 and are registered out of order. A signed comparison
  // would sort 0x80000000 and 0xFFFFFFFF before 1, and a search that assumes unsigned order could
  // then miss them.
  const std::array<clsid_t, 5> ids = {0x7FFFFFFF, 0x80000000, 1, 0xFFFFFFFF, 0x80000001};
  for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(registry_.RegisterFactory(ids[i], &factories[i]), uvo::sOk);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(Lookup(ids[i]), &factories[i]);
    // One reference belongs to the test and one to the table; the lookup has already returned its
    // own.
    EXPECT_EQ(factories[i].RefCount(), 2);
  }
  EXPECT_EQ(Lookup(0x7FFFFFFE, uvo::eNotFound), nullptr);
  EXPECT_EQ(Lookup(0x80000002, uvo::eNotFound), nullptr);
  ASSERT_EQ(registry_.Clear(), uvo::sOk);
}

TEST_F(RootFactoryRegistryTest, SecondRegistrationOfAClassIdKeepsTheFirstFactory) {
  FakeService first;
  FakeService second;
  ASSERT_EQ(registry_.RegisterFactory(0x42, &first), uvo::sOk);
  EXPECT_EQ(registry_.RegisterFactory(0x42, &second), uvo::eAlreadyExists);
  // A refused factory must not keep a reference, or its count would stay at 2 with no record left
  // to release it.
  EXPECT_EQ(second.RefCount(), 1);
  EXPECT_EQ(Lookup(0x42), &first);
  ASSERT_EQ(registry_.Clear(), uvo::sOk);
}

TEST_F(RootFactoryRegistryTest, ClearEmptiesTheTableAndReleasesEveryFactory) {
  FakeService a;
  FakeService b;
  ASSERT_EQ(registry_.RegisterFactory(10, &a), uvo::sOk);
  ASSERT_EQ(registry_.RegisterFactory(20, &b), uvo::sOk);
  ASSERT_EQ(registry_.Clear(), uvo::sOk);
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(b.RefCount(), 1);
  // 30 was never registered, so a cleared id and an unknown one must give the same answer.
  for (clsid_t classId : {clsid_t{10}, clsid_t{20}, clsid_t{30}}) {
    IObjectFactory* untouched = &a;
    EXPECT_EQ(registry_.GetFactory(classId, &untouched), uvo::eNotFound);
    EXPECT_EQ(untouched, &a) << "the out pointer stays untouched";
  }
}

TEST_F(RootFactoryRegistryTest, UnregisterRemovesOneRecordAndKeepsTheOthers) {
  FakeService a;
  FakeService b;
  FakeService c;
  ASSERT_EQ(registry_.RegisterFactory(1, &a), uvo::sOk);
  ASSERT_EQ(registry_.RegisterFactory(2, &b), uvo::sOk);
  ASSERT_EQ(registry_.RegisterFactory(3, &c), uvo::sOk);
  // The middle of three records is removed, so a fault in closing the gap would show up in the
  // lookups of 1 and 3.
  EXPECT_EQ(registry_.UnregisterFactory(2), uvo::sOk);
  EXPECT_EQ(b.RefCount(), 1);
  EXPECT_EQ(registry_.UnregisterFactory(2), uvo::eNotFound);
  EXPECT_EQ(Lookup(1), &a);
  EXPECT_EQ(Lookup(2, uvo::eNotFound), nullptr);
  EXPECT_EQ(Lookup(3), &c);
  ASSERT_EQ(registry_.Clear(), uvo::sOk);
}

TEST_F(RootFactoryRegistryTest, ClassIdZeroAndNullArgumentsAreRefusedByTheChecks) {
  FakeService factory;
  IObjectFactory* out = nullptr;
  // Id 0 is not a usable key. The checks run before a reference is taken or the out pointer is
  // written, which the last two expectations confirm.
  EXPECT_EQ(registry_.RegisterFactory(0, &factory), uvo::eUnknownException);
  EXPECT_EQ(registry_.RegisterFactory(5, nullptr), uvo::eUnknownException);
  EXPECT_EQ(registry_.UnregisterFactory(0), uvo::eUnknownException);
  EXPECT_EQ(registry_.GetFactory(0, &out), uvo::eUnknownException);
  EXPECT_EQ(registry_.GetFactory(5, nullptr), uvo::eUnknownException);
  EXPECT_EQ(factory.RefCount(), 1);
  EXPECT_EQ(out, nullptr);
}

// Releasing a factory under the write lock would hang here: its release asks
// the registry again, and the lock is not re-entrant.
TEST_F(RootFactoryRegistryTest, FactoriesReachTheirFinalReleaseOutsideTheLock) {
  FakeService kept;
  FakeService removed;
  ASSERT_EQ(registry_.RegisterFactory(1, &kept), uvo::sOk);
  ASSERT_EQ(registry_.RegisterFactory(2, &removed), uvo::sOk);
  int reentered = 0;
  removed.OnLastForeignRelease([&] {
    EXPECT_EQ(Lookup(1), &kept);
    ++reentered;
  });
  EXPECT_EQ(registry_.UnregisterFactory(2), uvo::sOk);
  EXPECT_EQ(reentered, 1);

  // Here the callback needs the write lock, twice. Clear must therefore detach its records and
  // leave the lock before it releases them. The late factory is unregistered again before it goes
  // out of scope.
  kept.OnLastForeignRelease([&] {
    FakeService late;
    EXPECT_EQ(registry_.RegisterFactory(3, &late), uvo::sOk);
    EXPECT_EQ(registry_.UnregisterFactory(3), uvo::sOk);
    ++reentered;
  });
  ASSERT_EQ(registry_.Clear(), uvo::sOk);
  EXPECT_EQ(reentered, 2);
}

TEST_F(RootFactoryRegistryTest, TableThatCannotGrowGivesOutOfMemory) {
  FakeService factory;
  pal::test::ScopedFailure failure("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY, 1);
  // Growing the table fails before anything is recorded, so the caller sees no record and no extra
  // reference.
  EXPECT_EQ(registry_.RegisterFactory(7, &factory), uvo::eOutOfMemory);
  EXPECT_EQ(factory.RefCount(), 1);
  EXPECT_EQ(Lookup(7, uvo::eNotFound), nullptr);
}

TEST_F(RootFactoryRegistryTest, FaceAnswersObjectAndRegistryIdsAndIsNotCounted) {
  void* out = nullptr;
  // Both ids give the same face. The pointer is not released afterwards, since AddRef and Release
  // return 0: the registry's lifetime belongs to whoever holds the object, here the fixture.
  for (uvo::iid_t iid : {uvo::iid_t{0}, uvo::IRootFactoryRegistry::Iid}) {
    ASSERT_EQ(registry_.QueryInterface(iid, &out), uvo::sOk);
    EXPECT_EQ(out, static_cast<uvo::IRootFactoryRegistry*>(&registry_));
  }
  EXPECT_EQ(registry_.QueryInterface(IObjectFactory::Iid, &out), uvo::eNoInterface);
  // The pointer still held the registry from the loop, so this shows that a refused query writes
  // null. GetFactory differs: it leaves its out pointer alone.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(registry_.AddRef(), 0);
  EXPECT_EQ(registry_.Release(), 0);
}

TEST_F(RootFactoryRegistryTest, ConcurrentLookupsAndChangesStayConsistent) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::array<FakeService, kThreads> factories;
  FakeService stable;
  ASSERT_EQ(registry_.RegisterFactory(0xABC, &stable), uvo::sOk);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop variable moves on. The rest is captured by
    // reference, which holds because the threads are joined before the locals end.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Each thread changes one id of its own, 0x1000 to 0x1003, so its results are predictable
      // while the others move records in the shared table.
      const clsid_t own = 0x1000 + static_cast<clsid_t>(t);
      for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(registry_.RegisterFactory(own, &factories[t]), uvo::sOk);
        EXPECT_EQ(Lookup(0xABC), &stable);
        EXPECT_EQ(Lookup(own), &factories[t]);
        EXPECT_EQ(registry_.UnregisterFactory(own), uvo::sOk);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& factory : factories) EXPECT_EQ(factory.RefCount(), 1);
  ASSERT_EQ(registry_.Clear(), uvo::sOk);
  EXPECT_EQ(stable.RefCount(), 1);
}

// Uses no fixture, since the failure has to be armed before Init and the fixture would already
// have called it.
TEST(RootFactoryRegistryInit, SemaphoreFailureIsReportedThroughTheWindowsErrorMap) {
  RootFactoryRegistry registry;
  pal::test::ScopedFailure failure("CreateSemaphoreW", ERROR_NOT_ENOUGH_MEMORY, 1);
  EXPECT_EQ(registry.Init(), uvo::eOutOfMemory);
}

}  // namespace
