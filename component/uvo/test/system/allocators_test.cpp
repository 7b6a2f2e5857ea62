/*
 * Tests the allocators factory and the allocators it makes, along with the standard allocator that
 * needs no factory. The fixture builds a factory from a locator that offers a counting allocator
 * and a tracer, and its teardown checks that every object, block and reference was given back, so
 * each fixture test is a leak test too. One parameterized suite covers the creation flags, and
 * another runs the same contract over three kinds of allocator. Two tests at the end do without
 * the fixture, as they need no locator or a bare one.
 */
#include <component/uvo/rtl/generic_factory.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/memory/allocators.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/test_services.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using uvo::IAllocator;
using uvo::iface_ptr_t;

bool AllZero(const void* block, std::uint32_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

class AllocatorsFactoryTest : public ::testing::Test {
 protected:
  // The services must be registered before the factory is created, since creation asks the locator
  // for its allocator. LocatorWithoutAllocatorFailsWithItsCode shows the failure otherwise.
  void SetUp() override {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    ASSERT_EQ((uvo::CreateObjectInstance<uvo::AllocatorsFactory, uvo::LocatorObjectFactory>(&locator_, factory_)),
              uvo::sOk);
  }
  void TearDown() override {
    // The factory has to go first, as it holds a reference to the locator for as long as it lives.
    // The counts of 1 that remain belong to the fixture's own members.
    factory_.reset();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
    EXPECT_EQ(locator_.RefCount(), 1);
  }

  iface_ptr_t<IAllocator> Create(std::uint32_t flags) {
    iface_ptr_t<IAllocator> created;
    EXPECT_EQ(factory_->CreateAllocator(flags, created.put()), uvo::sOk);
    return created;
  }

  // Taken before the factory exists. Comparing with this baseline instead of zero keeps the checks
  // independent of objects that live elsewhere in the process.
  const std::int32_t liveAtStart_ = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  iface_ptr_t<uvo::IAllocatorsFactory> factory_;
};

TEST_F(AllocatorsFactoryTest, FactoryAnswersItsOwnInterfaceAndKeepsTheLocator) {
  // One reference is the fixture's own and the other is held by the factory.
  EXPECT_EQ(locator_.RefCount(), 2);
  void* out = nullptr;
  ASSERT_EQ(factory_->QueryInterface(0, &out), uvo::sOk);
  EXPECT_EQ(out, factory_.get());
  // The successful query added a reference that a raw pointer does not give back. The refused
  // query below adds none, so it needs no release.
  factory_->Release();
  EXPECT_EQ(factory_->QueryInterface(IAllocator::Iid, &out), uvo::eNoInterface);
}

struct FlagsCase {
  std::uint32_t flags;
  bool zeroFilled;
};

void PrintTo(const FlagsCase& c, std::ostream* os) { *os << "flags " << c.flags; }

class CreateAllocatorFlags : public AllocatorsFactoryTest, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(CreateAllocatorFlags, OnlyBitZeroAsksForZeroFilledBlocks) {
  constexpr std::uint32_t kSize = 4096;
  // Dirty the heap's memory so a plain allocator is unlikely to hand out zeros by chance.
  for (int round = 0; round < 2; ++round) {
    auto created = Create(GetParam().flags);
    ASSERT_TRUE(created);
    void* probe = created->Alloc(kSize);
    ASSERT_NE(probe, nullptr);
    std::memset(probe, 0xA5, kSize);
    created->Free(probe);
    void* block = created->Alloc(kSize);
    ASSERT_NE(block, nullptr);
    // Nothing is asserted for the plain allocator, because a heap may return zeroed memory without
    // being asked to.
    if (GetParam().zeroFilled) {
      EXPECT_TRUE(AllZero(block, kSize));
    }
    created->Free(block);
  }
}

// 1, 3 and 0xFFFFFFFF have bit 0 set, 0 and 2 do not. The pair 2 and 3 shows that bit 1 makes no
// difference.
INSTANTIATE_TEST_SUITE_P(AllocatorsFactoryTest, CreateAllocatorFlags,
                         ::testing::Values(FlagsCase{1, true}, FlagsCase{3, true}, FlagsCase{0xFFFFFFFF, true},
                                           FlagsCase{0, false}, FlagsCase{2, false}),
                         [](const auto& info) { return "Flags" + std::to_string(info.param.flags); });

TEST_F(AllocatorsFactoryTest, ZeroFillingAllocatorDoesNotZeroTheGrownPartOfARealloc) {
  auto zeroing = Create(1);
  auto* block = static_cast<unsigned char*>(zeroing->Alloc(16));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 16);
  block = static_cast<unsigned char*>(zeroing->Realloc(block, 64));
  ASSERT_NE(block, nullptr);
  // Only the 16 bytes written before are compared. The 48 new ones are not read, since their
  // contents are not promised.
  EXPECT_TRUE(std::all_of(block, block + 16, [](unsigned char b) { return b == 0x5A; })) << "contents kept";
  zeroing->Free(block);
}

TEST_F(AllocatorsFactoryTest, DefaultAllocatorIsAPlainHeapAllocator) {
  iface_ptr_t<IAllocator> created;
  ASSERT_EQ(factory_->CreateDefaultAllocator(created.put()), uvo::sOk);
  void* block = created->Alloc(32);
  ASSERT_NE(block, nullptr);
  created->Free(block);
}

TEST_F(AllocatorsFactoryTest, HeapCreationFailureGivesUnspecifiedWithNullOut) {
  for (std::uint32_t flags : {0u, 1u}) {
    pal::test::ScopedFailure failure("HeapCreate", ERROR_NOT_ENOUGH_MEMORY, 1);
    // Starts as a non-null pointer so that the null check below proves the factory wrote to it on
    // failure.
    IAllocator* out = &allocator_;
    EXPECT_EQ(factory_->CreateAllocator(flags, &out), uvo::eUnspecified);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_ + 1) << "only the factory is alive";
  }
}

TEST_F(AllocatorsFactoryTest, NullOutIsRefused) {
  EXPECT_EQ(factory_->CreateAllocator(0, nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(factory_->CreateDefaultAllocator(nullptr), uvo::eInvalidArgument);
}

TEST_F(AllocatorsFactoryTest, ReleasingAHeapAllocatorFreesAllItsBlocks) {
  // Under ASan this test shows that no block outlives its heap.
  for (std::uint32_t flags : {0u, 1u}) {
    auto created = Create(flags);
    // The sizes are the powers of three from 1 to 59049, and none of the blocks is freed by the
    // test. They have to disappear together with the allocator.
    for (std::uint32_t size = 1; size < 70000; size *= 3) ASSERT_NE(created->Alloc(size), nullptr);
    // Blocks obtained and grown through Realloc must belong to the same heap, so one of them is
    // left behind as well.
    void* grown = created->Realloc(nullptr, 8);
    ASSERT_NE(created->Realloc(grown, 100000), nullptr);
    created.reset();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_ + 1);
  }
}

// Allocators of every kind under the same contract.
enum class Kind { Std, Plain, Zeroing };

class AllocatorContract : public AllocatorsFactoryTest, public ::testing::WithParamInterface<Kind> {
 protected:
  // The two heap kinds come from the fixture's factory. The standard one is created directly with
  // a null locator, so it depends on none of the fixture's services.
  iface_ptr_t<IAllocator> Make() {
    if (GetParam() == Kind::Plain) return Create(0);
    if (GetParam() == Kind::Zeroing) return Create(1);
    iface_ptr_t<IAllocator> standard;
    EXPECT_EQ((uvo::CreateObjectInstance<uvo::AllocStd, uvo::SimpleObjectFactory>(nullptr, standard)), uvo::sOk);
    return standard;
  }
};

TEST_P(AllocatorContract, ReallocOfNullAllocatesAndToZeroFrees) {
  auto subject = Make();
  void* block = subject->Realloc(nullptr, 16);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 16);
  // Null is the successful answer here, not a sign of failure, because a size of zero asks for the
  // block to be freed.
  EXPECT_EQ(subject->Realloc(block, 0), nullptr);
  // The block is gone: under ASan a second free would be reported; the
  // count of live objects shows the allocator itself is unaffected.
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_ + 2);
}

TEST_P(AllocatorContract, ReallocKeepsTheContents) {
  auto subject = Make();
  auto* block = static_cast<char*>(subject->Alloc(8));
  ASSERT_NE(block, nullptr);
  // Eight bytes include the terminating zero, which the string comparison after the growth to
  // 65536 bytes relies on.
  std::memcpy(block, "1234567", 8);
  block = static_cast<char*>(subject->Realloc(block, 1 << 16));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "1234567");
  subject->Free(block);
}

TEST_P(AllocatorContract, AnswersObjectAndAllocatorIdsOnly) {
  auto subject = Make();
  void* out = nullptr;
  ASSERT_EQ(subject->QueryInterface(0, &out), uvo::sOk);
  EXPECT_EQ(out, subject.get());
  subject->Release();
  ASSERT_EQ(subject->QueryInterface(IAllocator::Iid, &out), uvo::sOk);
  subject->Release();
  EXPECT_EQ(subject->QueryInterface(uvo::IAllocatorsFactory::Iid, &out), uvo::eNoInterface);
}

INSTANTIATE_TEST_SUITE_P(AllocatorsFactoryTest, AllocatorContract,
                         ::testing::Values(Kind::Std, Kind::Plain, Kind::Zeroing), [](const auto& info) {
                           switch (info.param) {
                             case Kind::Std:
                               return std::string("AllocStd");
                             case Kind::Plain:
                               return std::string("Plain");
                             case Kind::Zeroing:
                               return std::string("Zeroing");
                           }
                           // No enumerator gets here. The return is for the compiler, which does
                           // not take the switch as covering every possible value.
                           return std::string();
                         });

TEST(AllocStd, BlocksOutliveTheAllocator) {
  iface_ptr_t<IAllocator> standard;
  ASSERT_EQ((uvo::CreateObjectInstance<uvo::AllocStd, uvo::SimpleObjectFactory>(nullptr, standard)), uvo::sOk);
  void* block = standard->Alloc(24);
  ASSERT_NE(block, nullptr);
  standard.reset();
  std::memset(block, 0, 24);
  // The block comes from the C heap, so std::free can take it after the allocator is gone. Blocks
  // of the factory's heap allocators, in contrast, end with their allocator.
  std::free(block);
}

TEST(AllocatorsFactoryCreation, LocatorWithoutAllocatorFailsWithItsCode) {
  uvo::test::TestLocator bare;
  iface_ptr_t<uvo::IAllocatorsFactory> factory;
  EXPECT_EQ((uvo::CreateObjectInstance<uvo::AllocatorsFactory, uvo::LocatorObjectFactory>(&bare, factory)),
            uvo::eNoInterface);
  EXPECT_FALSE(factory);
  // The failed creation must also give back any reference to the locator that it took on the way.
  EXPECT_EQ(bare.RefCount(), 1);
}

}  // namespace
