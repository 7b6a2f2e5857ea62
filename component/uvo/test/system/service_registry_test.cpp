/*
 * Checks a registry that finds services by interface id and class id and holds one reference for
 * each entry. The fixture registers two classes that share an interface, so a lookup has a choice
 * to make, and the reference counts of the fake services show what the table still holds. Further
 * tests ask the registry again from inside a service's release, run Unregister against Clear, and
 * make the table's growth fail through a counting allocator.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/service_registry.h>

#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/test_services.h"

#include <thread>

namespace {

using uvo::iid_t;
using uvo::IObject;
using uvo::ServiceRegistry;
using uvo::test::FakeService;

constexpr iid_t kA = 0xA0000001;
constexpr iid_t kB = 0xB0000002;

// Deduces the array's length, so that the half-open range handed to Register always matches the
// array.
template <std::size_t N>
uvo::result_t Register(ServiceRegistry& registry, uvo::clsid_t classId, const iid_t (&ids)[N], IObject* service) {
  return registry.Register(classId, ids, ids + N, service);
}

// The object the registry answers, or null; the answer's reference is dropped.
IObject* Answer(ServiceRegistry& registry, iid_t iid, std::uint32_t parameter, uvo::result_t expected = uvo::sOk) {
  // Starts as null because a failed lookup leaves it untouched. The pointer returned below is
  // still good after Release, as the tests own their services.
  void* out = nullptr;
  EXPECT_EQ(registry.GetInterface(iid, parameter, &out), expected) << std::hex << iid << "/" << parameter;
  auto* object = static_cast<IObject*>(out);
  if (object != nullptr) object->Release();
  return object;
}

class ServiceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const iid_t both[] = {kA, kB};
    const iid_t onlyA[] = {kA};
    // Class 7 goes in before class 3, so an answer by order of registration would differ from the
    // expected lowest class id.
    ASSERT_EQ(Register(registry_, 7, both, &class7_), uvo::sOk);
    ASSERT_EQ(Register(registry_, 3, onlyA, &class3_), uvo::sOk);
  }

  // The services are declared before the registry, so the registry is destroyed first and can
  // still release them.
  FakeService class7_{kA, kB};
  FakeService class3_{kA};
  ServiceRegistry registry_;
};

TEST_F(ServiceRegistryTest, ParameterZeroAnswersTheLowestClassIdAndAClassIdSelectsExactly) {
  EXPECT_EQ(Answer(registry_, kA, 0), &class3_);
  EXPECT_EQ(Answer(registry_, kA, 7), &class7_);
  EXPECT_EQ(Answer(registry_, kA, 3), &class3_);
  EXPECT_EQ(Answer(registry_, kB, 0), &class7_);
  // Filled with a valid pointer beforehand, so that a write by the failing lookup would show.
  void* out = &class3_;
  EXPECT_EQ(registry_.GetInterface(kB, 3, &out), uvo::eNoInterface);
  EXPECT_EQ(out, &class3_) << "out is written only by the service";
  EXPECT_EQ(Answer(registry_, 0xC, 0, uvo::eNoInterface), nullptr);
  // One reference per entry.
  EXPECT_EQ(class7_.RefCount(), 3);
  EXPECT_EQ(class3_.RefCount(), 2);
}

TEST_F(ServiceRegistryTest, RegisteringAClassIdTwiceIsRefusedAndChangesNothing) {
  FakeService other{kB};
  const iid_t ids[] = {kB};
  EXPECT_EQ(Register(registry_, 7, ids, &other), uvo::eAlreadyDone);
  EXPECT_EQ(other.RefCount(), 1);
  EXPECT_EQ(Answer(registry_, kB, 7), &class7_);
}

TEST_F(ServiceRegistryTest, InterfaceIdZeroAnswersTheClassThroughItsQueryInterface) {
  // Registration may have queried the service already, so the lookup is measured as a difference.
  const int queries = class7_.Queries();
  EXPECT_EQ(Answer(registry_, 0, 7), &class7_);
  EXPECT_EQ(class7_.Queries(), queries + 1);
  EXPECT_EQ(Answer(registry_, 0, 5, uvo::eNoInterface), nullptr);
}

TEST_F(ServiceRegistryTest, UnregisterRemovesEveryEntryOfTheClassOnce) {
  EXPECT_EQ(registry_.Unregister(7), uvo::sOk);
  // Both entries are gone, 3 - 2 = 1. Interface kB had no other class, while kA still has class 3;
  // a second removal finds nothing and answers sFalse.
  EXPECT_EQ(class7_.RefCount(), 1);
  EXPECT_EQ(Answer(registry_, kB, 0, uvo::eNoInterface), nullptr);
  EXPECT_EQ(Answer(registry_, kA, 0), &class3_);
  EXPECT_EQ(registry_.Unregister(7), uvo::sFalse);
}

TEST_F(ServiceRegistryTest, ClearReleasesEveryService) {
  registry_.Clear();
  EXPECT_EQ(class7_.RefCount(), 1);
  EXPECT_EQ(class3_.RefCount(), 1);
  EXPECT_EQ(Answer(registry_, kA, 0, uvo::eNoInterface), nullptr);
}

// A service released under the table's lock would deadlock here: its
// release waits for another thread that asks the same table.
TEST_F(ServiceRegistryTest, ServicesAreReleasedOutsideTheLock) {
  // A plain int is enough, since each thread that increments it is joined before the count is
  // read.
  int reentered = 0;
  class7_.OnLastForeignRelease([&] {
    std::thread other([&] {
      // Class 7's entries have already left the table when its release runs, and class 3 still
      // answers.
      EXPECT_EQ(Answer(registry_, kA, 0), &class3_);
      ++reentered;
    });
    other.join();
  });
  EXPECT_EQ(registry_.Unregister(7), uvo::sOk);
  EXPECT_EQ(reentered, 1);

  const iid_t ids[] = {kB};
  ASSERT_EQ(Register(registry_, 9, ids, &class7_), uvo::sOk);
  const auto askFromAnotherThread = [&] {
    std::thread other([&] {
      // Nothing answers during either release, so Clear must empty the table before it releases
      // the first service.
      EXPECT_EQ(Answer(registry_, kA, 0, uvo::eNoInterface), nullptr);
      ++reentered;
    });
    other.join();
  };
  class7_.OnLastForeignRelease(askFromAnotherThread);
  class3_.OnLastForeignRelease(askFromAnotherThread);
  registry_.Clear();
  // One call from Unregister and two from Clear, one for each service.
  EXPECT_EQ(reentered, 3);
}

// Both make the table that carries removed entries out of the lock; made from the registry's table
// outside the lock, it raced with Clear's swap (shown under ThreadSanitizer).
TEST_F(ServiceRegistryTest, UnregisterAndClearMayRunTogether) {
  std::thread clearing([&] {
    for (int i = 0; i < 200; ++i) registry_.Clear();
  });
  // The result depends on which thread gets to class 7 first, so it is dropped. The counts below
  // show that each reference was released exactly once, whichever thread removed the entry.
  for (int i = 0; i < 200; ++i) static_cast<void>(registry_.Unregister(7));
  clearing.join();
  EXPECT_EQ(class7_.RefCount(), 1);
  EXPECT_EQ(class3_.RefCount(), 1);
}

TEST(ServiceRegistry, AnswersItsOwnInterfacesEvenWhenEmpty) {
  ServiceRegistry registry;
  void* registryFace = nullptr;
  void* locatorFace = nullptr;
  ASSERT_EQ(registry.GetInterface(uvo::IServiceRegistry::Iid, 0, &registryFace), uvo::sOk);
  ASSERT_EQ(registry.GetInterface(uvo::IServiceLocator::Iid, 0, &locatorFace), uvo::sOk);
  // The faces are compared after a cast to the matching base, because two bases of one object may
  // have different addresses.
  EXPECT_EQ(registryFace, static_cast<uvo::IServiceRegistry*>(&registry));
  EXPECT_EQ(locatorFace, static_cast<uvo::IServiceLocator*>(&registry));

  void* primary = nullptr;
  ASSERT_EQ(registry.QueryInterface(0, &primary), uvo::sOk);
  EXPECT_EQ(primary, registryFace) << "interface id 0 answers the registry face";
  // Both answer 0: the registry does not count references, and its lifetime is that of the
  // variable here.
  EXPECT_EQ(registry.AddRef(), 0);
  EXPECT_EQ(registry.Release(), 0);
  // The pointer still holds the registry face from above, so null afterwards shows that a failed
  // QueryInterface clears it, unlike a failed GetInterface.
  EXPECT_EQ(registry.QueryInterface(0x1234, &primary), uvo::eNoInterface);
  EXPECT_EQ(primary, nullptr);
}

TEST(ServiceRegistry, OwnIdsWithAClassIdAreLookedUpInTheTable) {
  ServiceRegistry registry;
  FakeService service{uvo::IServiceLocator::Iid};
  const iid_t ids[] = {uvo::IServiceLocator::Iid};
  ASSERT_EQ(Register(registry, 4, ids, &service), uvo::sOk);
  EXPECT_EQ(Answer(registry, uvo::IServiceLocator::Iid, 4), &service);
  // The service is declared after the registry and destroyed before it, so the entry's reference
  // must be dropped here.
  registry.Clear();
}

TEST(ServiceRegistry, StorageComesFromTheGivenAllocatorAndGrowthFailureKeepsEarlierEntries) {
  uvo::test::CountingAllocator allocator;
  FakeService first{1, 2, 3};
  FakeService second{4, 5};
  {
    ServiceRegistry registry(&allocator);
    const iid_t three[] = {1, 2, 3};
    ASSERT_EQ(Register(registry, 1, three, &first), uvo::sOk);
    EXPECT_EQ(allocator.LiveBlocks(), 1);

    // The fourth entry fits the first block; the fifth needs a new one.
    const iid_t two[] = {4, 5};
    allocator.FailNext(1);
    EXPECT_EQ(Register(registry, 2, two, &second), uvo::eOutOfMemory);
    // Its own reference plus the entry for id 4; the entry for id 5 was not made, so it holds
    // none.
    EXPECT_EQ(second.RefCount(), 2) << "the entry made before the failure stays";
    EXPECT_EQ(Answer(registry, 4, 2), &second);
    EXPECT_EQ(Answer(registry, 5, 0, uvo::eNoInterface), nullptr);
  }
  EXPECT_EQ(first.RefCount(), 1);
  EXPECT_EQ(second.RefCount(), 1);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  EXPECT_EQ(allocator.RefCount(), 1);
}

TEST(ServiceRegistry, InvalidArgumentsAreRefused) {
  ServiceRegistry registry;
  const iid_t ids[] = {1};
  EXPECT_EQ(registry.Register(1, ids, ids + 1, nullptr), uvo::eInvalidArgument);
  FakeService service;
  // The range runs backwards, with its end before its begin.
  EXPECT_EQ(registry.Register(1, ids + 1, ids, &service), uvo::eInvalidArgument);
  EXPECT_EQ(registry.GetInterface(1, 0, nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(service.RefCount(), 1);
}

}  // namespace
