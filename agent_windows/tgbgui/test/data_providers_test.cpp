// The data providers' common base and what each keeps from its creator.
#include <tgbgui/data_providers.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <thread>
#include <memory>
#include <vector>

namespace {

class DataProviderTest : public product::test::SettingsCatalogueFixture {};

// The smallest provider: it supplies only ProvideData, so the test sees what the base adds around
// it.
class CountingProvider final : public CDataProvider {
 public:
  CountingProvider() noexcept : CDataProvider(nullptr) {}
  tERROR ProvideData() override {
    ++calls;
    // A value other than zero, so that an answer RunProvider made up itself wouldn't pass for this
    // one.
    return 0x48;
  }
  int calls = 0;
};

TEST_F(DataProviderTest, RunAnswersWhatProvideDataAnswers) {
  auto* provider = new CountingProvider;
  EXPECT_EQ(provider->RunProvider(), 0x48);
  // Run gives the test no answer to look at; the count of 2 shows that it too goes through
  // ProvideData once.
  provider->Run();
  EXPECT_EQ(provider->calls, 2);
  EXPECT_EQ(provider->TaskType(), 0u);
  provider->Release();
}

TEST_F(DataProviderTest, GwoInfoProviderKeepsTheApplicationIdsInOrder) {
  cApplications applications;
  // The ids are out of order and include the largest 64-bit value, so sorting them or cutting them
  // to 32 bits would show.
  for (const std::uint64_t id : {0x1111222233334444ull, 5ull, 0xFFFFFFFFFFFFFFFFull}) {
    cApplicationInfo* application = applications.Applications.Add();
    ASSERT_NE(application, nullptr);
    application->ApplicationId = id;
  }
  auto* provider = new CGwoInfoProvider(nullptr, applications);
  EXPECT_EQ(provider->ApplicationIds(), (std::vector<std::uint64_t>{0x1111222233334444ull, 5ull, 0xFFFFFFFFFFFFFFFFull}));
  provider->Release();
}

// Counts the blocks it gives out; the owner and its control block share one.
template <class T>
struct CountingAllocator {
  using value_type = T;
  explicit CountingAllocator(int* live) noexcept : live(live) {}
  // std::allocate_shared rebinds the allocator to its own block type. The converted copy keeps the
  // same counter, so the block is counted wherever it is taken or returned.
  template <class U>
  CountingAllocator(const CountingAllocator<U>& other) noexcept : live(other.live) {}
  T* allocate(std::size_t n) {
    ++*live;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* block, std::size_t n) noexcept {
    --*live;
    std::allocator<T>().deallocate(block, n);
  }
  template <class U>
  bool operator==(const CountingAllocator<U>& other) const noexcept {
    return live == other.live;
  }
  // Not owned. The counter has to outlive the last weak reference, because returning the block
  // writes to it.
  int* live;
};

TEST_F(DataProviderTest, ProcessListProviderHoldsItsSamplerWeaklyUntilItGoes) {
  int blocks = 0;
  auto sampler = std::allocate_shared<CpuUsageCalculator>(CountingAllocator<CpuUsageCalculator>(&blocks));
  // A first sample makes process 5 known, which identifies the sampler when the provider hands it
  // back.
  sampler->Sample(5, 0);
  auto* provider = new CProcessListProvider(nullptr, sampler);
  // Still one owner: the provider must not add a strong reference of its own.
  EXPECT_EQ(sampler.use_count(), 1);
  ASSERT_TRUE(provider->LockSampler());
  // The locked pointer is a temporary that ends with the statement; kept in a variable, it would
  // hold the sampler alive past the reset below.
  EXPECT_TRUE(provider->LockSampler()->Knows(5));

  sampler.reset();
  EXPECT_FALSE(provider->LockSampler());
  // The control block waits for the provider's weak reference.
  EXPECT_EQ(blocks, 1);
  provider->Release();
  EXPECT_EQ(blocks, 0);
}

}  // namespace

namespace {

TEST(CpuUsageCalculatorTest, UsageIsThePercentOfOneIntervalBetweenTwoSamples) {
  struct Case {
    const char* what;
    std::uint64_t before;
    std::uint64_t after;
    std::int64_t usage;
  };
  // An interval is 10,000,000 units of time, so 5,000,000 gives 50 and 100,000 gives 1. The result
  // is capped: 30,000,000 would be 300 but answers 100. Time that goes back answers 0, though the
  // unsigned difference would wrap to a huge number.
  const Case cases[] = {
      {"a full interval", 1000, 1000 + 10000000, 100},
      {"half of it", 1000, 1000 + 5000000, 50},
      {"one percent", 0, 100000, 1},
      {"more than the interval", 0, 30000000, 100},
      {"no time", 7, 7, 0},
      {"time that went back", 5000000, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CpuUsageCalculator calculator;
    EXPECT_EQ(calculator.Sample(4, c.before), 0);  // a first sample
    EXPECT_EQ(calculator.Sample(4, c.after), c.usage);
  }
}

TEST(CpuUsageCalculatorTest, KeysAreSampledApartAndForgottenOnRequest) {
  CpuUsageCalculator calculator;
  calculator.Sample(1, 0);
  calculator.Sample(2, 0);
  EXPECT_EQ(calculator.Sample(1, 5000000), 50);
  // Key 9 was never sampled; forgetting it has to be harmless.
  calculator.Forget({1, 9});
  EXPECT_FALSE(calculator.Knows(1));
  EXPECT_TRUE(calculator.Knows(2));
  // A forgotten process starts over.
  EXPECT_EQ(calculator.Sample(1, 10000000), 0);
  // Key 2 kept its sample at 0, so the whole interval counts, while key 1 just answered 0 for the
  // same time.
  EXPECT_EQ(calculator.Sample(2, 10000000), 100);
}

TEST(CpuUsageCalculatorTest, SamplesFromAnotherThreadMeetForgetting) {
  CpuUsageCalculator calculator;
  // Both threads use the calculator without a lock here, so it has to guard its own state. The
  // usages aren't checked, as they depend on how the threads interleave.
  std::thread sampler([&calculator] {
    for (std::uint64_t time = 0; time < 2000; ++time) calculator.Sample(static_cast<tDWORD>(time % 8), time * 100000);
  });
  for (tDWORD round = 0; round < 500; ++round) calculator.Forget({round % 8});
  // Joined before the last Forget, or a late Sample could bring key 3 back.
  sampler.join();
  calculator.Forget({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_FALSE(calculator.Knows(3));
}

TEST(ProcessAncestorsTest, AncestorsRunFromTheFarthestToTheDirectParent) {
  struct Case {
    const char* what;
    std::map<std::uint64_t, std::uint64_t> parents;
    std::uint64_t process;
    std::vector<std::uint64_t> ancestors;
  };
  // The map leads from a process to its parent. From 3 the walk meets 2, then 1, and the answer is
  // reversed to {1, 2}; 1 is listed although it has no entry. In the cycle the parent of 1 is 3
  // again, where the walk stops, so the process is never its own ancestor.
  const Case cases[] = {
      {"a chain, its end", {{2, 1}, {3, 2}}, 3, {1, 2}},
      {"a chain, its middle", {{2, 1}, {3, 2}}, 2, {1}},
      {"no parent known", {{2, 1}}, 1, {}},
      {"a parent cycle ends", {{1, 3}, {2, 1}, {3, 2}}, 3, {1, 2}},
      {"its own parent", {{5, 5}}, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ProcessAncestors(c.parents, c.process), c.ancestors);
  }
}

}  // namespace
