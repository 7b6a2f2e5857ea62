// The data providers' common base and what each keeps from its creator.
#include <tgbgui/data_providers.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class DataProviderTest : public product::test::SettingsCatalogueFixture {};

class CountingProvider final : public CDataProvider {
 public:
  CountingProvider() noexcept : CDataProvider(nullptr) {}
  tERROR ProvideData() override {
    ++calls;
    return 0x48;
  }
  int calls = 0;
};

TEST_F(DataProviderTest, RunAnswersWhatProvideDataAnswers) {
  auto* provider = new CountingProvider;
  EXPECT_EQ(provider->RunProvider(), 0x48);
  provider->Run();
  EXPECT_EQ(provider->calls, 2);
  EXPECT_EQ(provider->TaskType(), 0u);
  provider->Release();

  // A provider without data of its own answers the not-initialised code.
  auto* base = new CApplicationListProvider(nullptr);
  EXPECT_EQ(base->RunProvider(), static_cast<tERROR>(0x800000C2u));
  base->Release();
}

TEST_F(DataProviderTest, GwoInfoProviderKeepsTheApplicationIdsInOrder) {
  cApplications applications;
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
  int* live;
};

TEST_F(DataProviderTest, ProcessListProviderHoldsItsOwnerWeaklyUntilItGoes) {
  int blocks = 0;
  auto owner = std::allocate_shared<int>(CountingAllocator<int>(&blocks), 5);
  auto* provider = new CProcessListProvider(nullptr, owner);
  EXPECT_EQ(owner.use_count(), 1);
  ASSERT_TRUE(provider->LockOwner());
  EXPECT_EQ(*std::static_pointer_cast<int>(provider->LockOwner()), 5);

  owner.reset();
  EXPECT_FALSE(provider->LockOwner());
  // The control block waits for the provider's weak reference.
  EXPECT_EQ(blocks, 1);
  provider->Release();
  EXPECT_EQ(blocks, 0);
}

}  // namespace
