/*
 * Checks a registry that maps ids to factories, from its own table and from sub-registries added
 * through a second interface. A lookup tries the own table, then the sub-registry cached for the
 * id, then the sub-registries in the order they were registered. The fakes count lookups and
 * references, which makes cache hits, scans and leaks visible. The fixture builds the registry
 * from a service locator and checks after every test that it let go of everything. One test runs
 * lookups against registration changes on several threads.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/ps_factory_registry.h>

#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/test_services.h"

#include <array>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using uvo::IObject;
using uvo::IPSFactoryRegistry;
using uvo::IPSFactoryRegistry2;
using uvo::ICompositePSFactoryRegistry;
using uvo::iface_ptr_t;
using uvo::test::FakeService;
using IdVector = uvo::types::vector_t<std::uint32_t>;

// A module's static proxy/stub map: answers the ids it is given, counts the
// lookups it receives and can fail its id listing.
class FakeSubRegistry final : public IPSFactoryRegistry2 {
 public:
  FakeSubRegistry() = default;
  FakeSubRegistry(const FakeSubRegistry&) = delete;
  FakeSubRegistry& operator=(const FakeSubRegistry&) = delete;

  // The count starts at 1 for the test's own hold, and Release destroys nothing because the
  // fixture owns the fakes. A count of 2 therefore means that one other holder exists.
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (iid == 0 || iid == IPSFactoryRegistry::Iid || iid == IPSFactoryRegistry2::Iid) {
      AddRef();
      *out = static_cast<IPSFactoryRegistry2*>(this);
      return uvo::sOk;
    }
    *out = nullptr;
    return uvo::eNoInterface;
  }
  uvo::result_t RegisterFactory(std::uint32_t, IObject*) override { return uvo::eNotImplemented; }
  uvo::result_t UnregisterFactory(std::uint32_t) override { return uvo::eNotImplemented; }
  // The call is counted before the search, so a lookup that finds nothing counts too. On eNotFound
  // the caller's pointer is left as it was, while an id provided with null gives sOk and a null
  // pointer.
  uvo::result_t GetFactory(std::uint32_t id, IObject** out) override {
    ++lookups_;
    const std::lock_guard hold(mutex_);
    const auto found = factories_.find(id);
    if (found == factories_.end()) return uvo::eNotFound;
    if (found->second != nullptr) found->second->AddRef();
    *out = found->second;
    return uvo::sOk;
  }
  uvo::result_t GetFactoryIds(IdVector* ids) override {
    // Fails before the caller's list is touched.
    if (failIds_) return uvo::eUnexpected;
    const std::lock_guard hold(mutex_);
    ids->clear();
    for (const auto& [id, factory] : factories_) ids->push_back(id);
    return uvo::sOk;
  }

  // A null factory answers success without a factory.
  void Provide(std::uint32_t id, IObject* factory) {
    const std::lock_guard hold(mutex_);
    factories_[id] = factory;
  }
  void Withdraw(std::uint32_t id) {
    const std::lock_guard hold(mutex_);
    factories_.erase(id);
  }
  void FailIds() { failIds_ = true; }
  // Reads and resets the counter in one step, so each call reports the lookups since the previous
  // one.
  int TakeLookups() { return lookups_.exchange(0); }
  std::int32_t RefCount() const { return refs_; }

 private:
  std::atomic<std::int32_t> refs_{1};
  std::atomic<int> lookups_{0};
  std::atomic<bool> failIds_{false};
  std::mutex mutex_;
  std::map<std::uint32_t, IObject*> factories_;
};

// Builds the expected trace text, which must match character for character. The address is that of
// the registry's primary interface, so callers pass registry_.get().
std::string AlreadyRegisteredLine(const char* operation, const void* registry, std::uint32_t id) {
  char address[32];
  std::snprintf(address, sizeof address, "%p", registry);
  return std::string("uvo::services::PSFactoryRegistryImpl::") + operation + " @" + address + " Factory id " +
         std::to_string(id) + " has already registred";
}

std::vector<std::uint32_t> ToStd(const IdVector& ids) { return {ids.begin(), ids.end()}; }

// Gives each test a fresh registry, reached through two interface pointers to the same object. The
// allocator, tracer and locator are members of the fixture, so their counts can still be read once
// the registry is gone.
class PSFactoryRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services must be in the locator before the object is created, since creation asks for
    // them and fails without a tracer.
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    // Other objects may be alive in the process, so the lock count is compared with this baseline
    // and not with 0.
    liveBefore_ = uvo::detail::ModuleLockCount();
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    ASSERT_EQ((uvo::CreateObjectInstance<uvo::services::PSFactoryRegistryImpl, uvo::LocatorObjectFactory>(
                  &locator_, registry_)),
              uvo::sOk);
    composite_ = uvo::query_interface_cast<ICompositePSFactoryRegistry>(registry_.get());
    ASSERT_TRUE(composite_);
  }

  void TearDown() override {
    // Both pointers hold references to the object, so both must go before the counts can show that
    // it was destroyed.
    composite_.reset();
    registry_.reset();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(locator_.RefCount(), 1);
  }

  // The reference taken by the lookup is given back on return, so reference counts in the tests
  // are not disturbed. The bare pointer stays usable because the fixture's deque owns the
  // factories. A failed lookup returns null.
  IObject* Lookup(std::uint32_t id, uvo::result_t expected = uvo::sOk) {
    iface_ptr_t<IObject> factory;
    EXPECT_EQ(registry_->GetFactory(id, factory.put()), expected) << std::hex << id;
    return factory.get();
  }

  std::vector<std::uint32_t> Ids() {
    IdVector ids;
    EXPECT_EQ(registry_->GetFactoryIds(&ids), uvo::sOk);
    return ToStd(ids);
  }

  // Doubles that the registry holds; declared first so that they outlive it.
  FakeService& NewFactory() { return factories_.emplace_back(); }
  FakeSubRegistry& NewSubRegistry() { return subRegistries_.emplace_back(); }

  // A deque keeps references to its elements valid when it grows at the end, and the tests hold
  // such references. It also never moves the elements, which the sub-registries with their mutex
  // and atomics would not allow.
  std::deque<FakeService> factories_;
  std::deque<FakeSubRegistry> subRegistries_;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  std::int32_t liveBefore_ = 0;
  iface_ptr_t<IPSFactoryRegistry2> registry_;
  iface_ptr_t<ICompositePSFactoryRegistry> composite_;
};

TEST_F(PSFactoryRegistryTest, BothRegistryIdsAnswerThePrimaryFaceAndTheCompositeIsSeparate) {
  for (uvo::iid_t iid : {uvo::iid_t{0}, IPSFactoryRegistry::Iid, IPSFactoryRegistry2::Iid}) {
    void* face = nullptr;
    ASSERT_EQ(registry_->QueryInterface(iid, &face), uvo::sOk) << std::hex << iid;
    EXPECT_EQ(face, static_cast<void*>(registry_.get()));
    // Each successful query added a reference. Without this the object would outlive TearDown and
    // fail its checks.
    registry_->Release();
  }
  EXPECT_NE(static_cast<void*>(composite_.get()), static_cast<void*>(registry_.get()));
  // Starts as a non-null pointer, so the null afterwards shows that a refused query clears it.
  void* other = &allocator_;
  EXPECT_EQ(registry_->QueryInterface(0x12345678, &other), uvo::eNoInterface);
  EXPECT_EQ(other, nullptr);
}

TEST_F(PSFactoryRegistryTest, IdsAreOrderedAsUnsignedNumbers) {
  // As signed numbers 0x80000000 and 0xFFFFFFFF would be negative and come before 1. The expected
  // order puts them last.
  const std::array<std::uint32_t, 4> ids = {0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 1};
  std::array<FakeService*, 4> factories{};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    factories[i] = &NewFactory();
    ASSERT_EQ(registry_->RegisterFactory(ids[i], factories[i]), uvo::sOk);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Lookup(ids[i]), factories[i]);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}));
  EXPECT_EQ(Lookup(0x80000001, uvo::eNotFound), nullptr);
}

TEST_F(PSFactoryRegistryTest, SecondRegistrationOfAnIdFailsAndKeepsTheFirstFactory) {
  FakeService& first = NewFactory();
  FakeService& second = NewFactory();
  ASSERT_EQ(registry_->RegisterFactory(42, &first), uvo::sOk);
  EXPECT_EQ(registry_->RegisterFactory(42, &second), uvo::eFound);
  // A refused factory is not kept, so only the test's own reference remains.
  EXPECT_EQ(second.RefCount(), 1);
  EXPECT_EQ(Lookup(42), &first);
  // A clash within the own table is told by the result alone. The warning is for ids that a
  // sub-registry provides.
  EXPECT_TRUE(tracer_.Lines().empty());
}

TEST_F(PSFactoryRegistryTest, UnregisterFactoryReleasesTheFactoryAndLeavesSubRegistriesAlone) {
  FakeService& own = NewFactory();
  FakeService& provided = NewFactory();
  FakeSubRegistry& sub = NewSubRegistry();
  sub.Provide(7, &provided);
  ASSERT_EQ(composite_->Register(&sub), uvo::sOk);
  ASSERT_EQ(registry_->RegisterFactory(7, &own), uvo::sOk);
  // One reference belongs to the test and one to the registry's table.
  EXPECT_EQ(own.RefCount(), 2);
  EXPECT_EQ(registry_->UnregisterFactory(7), uvo::sOk);
  EXPECT_EQ(own.RefCount(), 1);
  // The id is gone from the own table, which is all this call looks at, although the sub-registry
  // still provides 7.
  EXPECT_EQ(registry_->UnregisterFactory(7), uvo::eNotFound);
  EXPECT_EQ(Lookup(7), &provided);
}

TEST_F(PSFactoryRegistryTest, OwnTableAnswersBeforeSubRegistriesWhichAnswerInRegistrationOrder) {
  FakeService& own = NewFactory();
  FakeService& fromA = NewFactory();
  FakeService& fromB = NewFactory();
  FakeSubRegistry& a = NewSubRegistry();
  FakeSubRegistry& b = NewSubRegistry();
  a.Provide(5, &fromA);
  b.Provide(5, &fromB);
  b.Provide(6, &fromB);
  ASSERT_EQ(composite_->Register(&a), uvo::sOk);
  ASSERT_EQ(composite_->Register(&b), uvo::sOk);
  EXPECT_EQ(Lookup(5), &fromA);
  EXPECT_EQ(Lookup(6), &fromB);

  // Registering b traced a warning of its own, as a already provided 5. Clearing leaves just the
  // line of the next call.
  tracer_.Clear();
  ASSERT_EQ(registry_->RegisterFactory(5, &own), uvo::sOk) << "a provided id still registers";
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, uvo::trace::LevelWarning);
  EXPECT_EQ(lines[0].text, AlreadyRegisteredLine("RegisterFactory", registry_.get(), 5));
  // RegisterFactory had to ask the sub-registries about 5 in order to warn, so those lookups are
  // dropped before counting.
  a.TakeLookups();
  EXPECT_EQ(Lookup(5), &own);
  // The own table answered, so the sub-registry was not asked at all.
  EXPECT_EQ(a.TakeLookups(), 0);
  EXPECT_EQ(fromA.RefCount(), 1);
  EXPECT_EQ(fromB.RefCount(), 1);
}

TEST_F(PSFactoryRegistryTest, NullOwnFactoryDefersToSubRegistries) {
  FakeService& provided = NewFactory();
  FakeSubRegistry& sub = NewSubRegistry();
  ASSERT_EQ(registry_->RegisterFactory(9, nullptr), uvo::sOk);
  // Any non-null value would do as a marker here, and no reference is taken for it.
  IObject* untouched = &provided;
  EXPECT_EQ(registry_->GetFactory(9, &untouched), uvo::eNotFound);
  EXPECT_EQ(untouched, &provided) << "out stays untouched when nothing answers";
  sub.Provide(9, &provided);
  ASSERT_EQ(composite_->Register(&sub), uvo::sOk);
  EXPECT_EQ(Lookup(9), &provided);
  EXPECT_EQ(registry_->RegisterFactory(9, &provided), uvo::eFound) << "the null record still holds the id";
}

TEST_F(PSFactoryRegistryTest, ARegistryAnsweringWithoutAFactoryDoesNotCount) {
  FakeSubRegistry& empty = NewSubRegistry();
  FakeSubRegistry& later = NewSubRegistry();
  FakeService& provided = NewFactory();
  empty.Provide(3, nullptr);
  later.Provide(3, &provided);
  ASSERT_EQ(composite_->Register(&empty), uvo::sOk);
  // The sub-registry says sOk with a null pointer, and the caller gets eNotFound.
  EXPECT_EQ(Lookup(3, uvo::eNotFound), nullptr);
  // The second registry does have a factory for 3, but the scan ends at the first one that reports
  // success.
  ASSERT_EQ(composite_->Register(&later), uvo::sOk);
  // The first success decides, even without a factory.
  EXPECT_EQ(Lookup(3, uvo::eNotFound), nullptr);
}

TEST_F(PSFactoryRegistryTest, CachedRegistryIsAskedAloneUntilItStopsAnswering) {
  FakeService& fromA = NewFactory();
  FakeService& fromB = NewFactory();
  FakeSubRegistry& a = NewSubRegistry();
  FakeSubRegistry& b = NewSubRegistry();
  b.Provide(11, &fromB);
  ASSERT_EQ(composite_->Register(&a), uvo::sOk);
  ASSERT_EQ(composite_->Register(&b), uvo::sOk);
  a.TakeLookups();  // the duplicate check of Register asked a

  // Nothing is cached yet, so the scan asks a, which has no 11, and then b, which answers and is
  // remembered for this id.
  EXPECT_EQ(Lookup(11), &fromB);
  EXPECT_EQ(a.TakeLookups(), 1);
  EXPECT_EQ(b.TakeLookups(), 1);
  EXPECT_EQ(Lookup(11), &fromB);
  EXPECT_EQ(a.TakeLookups(), 0) << "the cache names b";
  EXPECT_EQ(b.TakeLookups(), 1);

  // b stops answering: its entry goes stale and is dropped; a now answers and is cached.
  b.Withdraw(11);
  a.Provide(11, &fromA);
  EXPECT_EQ(Lookup(11), &fromA);
  EXPECT_EQ(b.TakeLookups(), 1) << "only the cached lookup; the scan stops at a";
  EXPECT_EQ(a.TakeLookups(), 1);
  // The cache now names a, so b is left out although it was the earlier answer.
  EXPECT_EQ(Lookup(11), &fromA);
  EXPECT_EQ(a.TakeLookups(), 1);
  EXPECT_EQ(b.TakeLookups(), 0);
}

TEST_F(PSFactoryRegistryTest, StaleEntryIsDroppedWhenNobodyAnswers) {
  FakeService& provided = NewFactory();
  FakeSubRegistry& a = NewSubRegistry();
  FakeSubRegistry& b = NewSubRegistry();
  b.Provide(4, &provided);
  ASSERT_EQ(composite_->Register(&a), uvo::sOk);
  ASSERT_EQ(composite_->Register(&b), uvo::sOk);
  EXPECT_EQ(Lookup(4), &provided);
  b.Withdraw(4);
  // This lookup finds the cached b no longer answering, removes the entry and then scans in vain.
  EXPECT_EQ(Lookup(4, uvo::eNotFound), nullptr);
  a.TakeLookups();
  b.TakeLookups();
  // Had the stale entry survived, b would be asked through the cache as well as by the scan, and
  // its count would be above 1.
  EXPECT_EQ(Lookup(4, uvo::eNotFound), nullptr);
  EXPECT_EQ(a.TakeLookups(), 1) << "without a cache entry every registry is asked";
  EXPECT_EQ(b.TakeLookups(), 1);
}

TEST_F(PSFactoryRegistryTest, UnregisterReleasesTheRegistryAndForgetsItsCacheEntries) {
  FakeService& fromA = NewFactory();
  FakeService& fromB = NewFactory();
  FakeSubRegistry& a = NewSubRegistry();
  FakeSubRegistry& b = NewSubRegistry();
  a.Provide(1, &fromA);
  a.Provide(2, &fromA);
  b.Provide(1, &fromB);
  ASSERT_EQ(composite_->Register(&a), uvo::sOk);
  ASSERT_EQ(composite_->Register(&b), uvo::sOk);
  // Both lookups leave cache entries that name a, one for an id b also provides and one for an id
  // only a has.
  EXPECT_EQ(Lookup(1), &fromA);
  EXPECT_EQ(Lookup(2), &fromA);
  EXPECT_EQ(a.RefCount(), 2);

  // The entries must go together with the registry's reference, or a later lookup would call an
  // object the registry no longer holds.
  ASSERT_EQ(composite_->Unregister(&a), uvo::sOk);
  EXPECT_EQ(a.RefCount(), 1);
  a.TakeLookups();
  // With a gone, the scan reaches b for 1, while 2 has no provider left.
  EXPECT_EQ(Lookup(1), &fromB);
  EXPECT_EQ(Lookup(2, uvo::eNotFound), nullptr);
  EXPECT_EQ(a.TakeLookups(), 0);
  EXPECT_EQ(composite_->Unregister(&a), uvo::eNotFound);
}

TEST_F(PSFactoryRegistryTest, RegisterRefusesADuplicateAndTracesIdsOthersProvide) {
  FakeService& factory = NewFactory();
  FakeSubRegistry& a = NewSubRegistry();
  FakeSubRegistry& b = NewSubRegistry();
  a.Provide(20, &factory);
  a.Provide(21, &factory);
  b.Provide(21, &factory);
  b.Provide(22, &factory);
  // 22 is in the own table and will also come with b, which sets up the clash that must not be
  // traced.
  ASSERT_EQ(registry_->RegisterFactory(22, &factory), uvo::sOk);
  ASSERT_EQ(composite_->Register(&a), uvo::sOk);
  EXPECT_TRUE(tracer_.Lines().empty());
  // Of b's ids 21 and 22, only 21 is provided by another sub-registry, so one line is expected.
  ASSERT_EQ(composite_->Register(&b), uvo::sOk);
  // Only 21: the own table is not consulted.
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, uvo::trace::LevelWarning);
  EXPECT_EQ(lines[0].text, AlreadyRegisteredLine("Register", registry_.get(), 21));

  EXPECT_EQ(composite_->Register(&b), uvo::eFound);
  // The refused second registration took no further reference: one is the test's and one is from
  // the first Register.
  EXPECT_EQ(b.RefCount(), 2);
  EXPECT_EQ(composite_->Register(nullptr), uvo::eInvalidArgument);
}

TEST_F(PSFactoryRegistryTest, AlreadyRegisteredLinesFollowTheTracerLevel) {
  FakeService& factory = NewFactory();
  FakeSubRegistry& a = NewSubRegistry();
  a.Provide(30, &factory);
  ASSERT_EQ(composite_->Register(&a), uvo::sOk);
  // A warning lies below this threshold in importance, so the line is dropped. The registration
  // itself succeeds all the same.
  tracer_.SetMaxLevel(uvo::trace::LevelError);
  EXPECT_EQ(registry_->RegisterFactory(30, &factory), uvo::sOk);
  EXPECT_TRUE(tracer_.Lines().empty());
}

TEST_F(PSFactoryRegistryTest, FactoryIdsListLaterRegistriesFirstThenOwnIds) {
  FakeService& factory = NewFactory();
  FakeSubRegistry& a = NewSubRegistry();
  FakeSubRegistry& b = NewSubRegistry();
  FakeSubRegistry& failing = NewSubRegistry();
  a.Provide(1, &factory);
  a.Provide(2, &factory);
  b.Provide(2, &factory);
  b.Provide(3, &factory);
  failing.Provide(99, &factory);
  // Its id 99 must be missing from the list, yet the failure does not spoil the call, which Ids
  // expects to return sOk.
  failing.FailIds();
  ASSERT_EQ(registry_->RegisterFactory(50, &factory), uvo::sOk);
  ASSERT_EQ(registry_->RegisterFactory(40, &factory), uvo::sOk);
  ASSERT_EQ(composite_->Register(&a), uvo::sOk);
  ASSERT_EQ(composite_->Register(&failing), uvo::sOk);
  ASSERT_EQ(composite_->Register(&b), uvo::sOk);
  // b, registered last, gives 2, 3 and a gives 1, 2. The own ids follow in numeric order, 40
  // before 50, although 50 was registered first. The 2 appears twice because ids are not merged
  // across registries.
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{2, 3, 1, 2, 40, 50}));
}

TEST_F(PSFactoryRegistryTest, FactoryIdsReplaceTheCallersContent) {
  // The registry is empty, so the old entries can only vanish if the list is cleared even with
  // nothing to add.
  IdVector ids{7, 8, 9};
  ASSERT_EQ(registry_->GetFactoryIds(&ids), uvo::sOk);
  EXPECT_TRUE(ids.empty());
}

TEST_F(PSFactoryRegistryTest, DestructionReleasesFactoriesAndSubRegistries) {
  FakeService& factory = NewFactory();
  FakeSubRegistry& sub = NewSubRegistry();
  sub.Provide(1, &factory);
  ASSERT_EQ(registry_->RegisterFactory(2, &factory), uvo::sOk);
  ASSERT_EQ(composite_->Register(&sub), uvo::sOk);
  // Leaves a cache entry behind, so destruction is also tried with a filled cache.
  EXPECT_EQ(Lookup(1), &factory);
  // The registry is released here and not in TearDown, so that the counts of the doubles can be
  // checked at once. The later resets then meet empty pointers.
  composite_.reset();
  registry_.reset();
  EXPECT_EQ(factory.RefCount(), 1);
  EXPECT_EQ(sub.RefCount(), 1);
  EXPECT_EQ(tracer_.RefCount(), 1);
  EXPECT_EQ(allocator_.RefCount(), 1);
}

TEST_F(PSFactoryRegistryTest, LookupsRaceWithUnregisterWithoutUsingARemovedRegistry) {
  FakeService& fromA = NewFactory();
  FakeService& fromB = NewFactory();
  FakeSubRegistry& a = NewSubRegistry();
  FakeSubRegistry& b = NewSubRegistry();
  a.Provide(1, &fromA);
  b.Provide(1, &fromB);
  constexpr int kReaders = 4;
  constexpr int kRounds = 200;
  // One place more than there are readers, for the main thread, so lookups and registration
  // changes begin together.
  std::barrier start(kReaders + 1);
  std::atomic<bool> wrong{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      start.arrive_and_wait();
      // 800 lookups for each reader against 200 rounds of change.
      for (int round = 0; round < kRounds * 4; ++round) {
        iface_ptr_t<IObject> factory;
        const uvo::result_t result = registry_->GetFactory(1, factory.put());
        // The answer may come from either registry, depending on the moment, but a success must
        // carry one of the two known factories.
        if (result == uvo::sOk && factory.get() != &fromA && factory.get() != &fromB) wrong = true;
        // Between an Unregister and the next Register nobody provides the id, so eNotFound is a
        // valid answer.
        if (result != uvo::sOk && result != uvo::eNotFound) wrong = true;
      }
    });
  }
  start.arrive_and_wait();
  for (int round = 0; round < kRounds; ++round) {
    // Even rounds add a and odd rounds b, and each is removed again before the next is added.
    // Register therefore never meets a duplicate, and both calls must succeed in every round.
    EXPECT_EQ(composite_->Register(round % 2 == 0 ? &a : &b), uvo::sOk);
    EXPECT_EQ(composite_->Unregister(round % 2 == 0 ? &a : &b), uvo::sOk);
  }
  // The readers use locals of this test by reference, and the counts below are final only once no
  // lookup is running.
  for (std::thread& reader : readers) reader.join();
  EXPECT_FALSE(wrong);
  // Back to the test's own reference, so neither the registry nor an interrupted lookup kept one.
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(b.RefCount(), 1);
}

// Stands outside the fixture, whose SetUp insists on a successful creation. Only the allocator is
// offered, so the object fails on the missing tracer after the locator has been consulted.
TEST(PSFactoryRegistryCreation, FailsWithoutATracerAndLeavesNothingBehind) {
  uvo::test::CountingAllocator allocator;
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  const std::int32_t liveBefore = uvo::detail::ModuleLockCount();
  iface_ptr_t<IPSFactoryRegistry2> registry;
  EXPECT_EQ((uvo::CreateObjectInstance<uvo::services::PSFactoryRegistryImpl, uvo::LocatorObjectFactory>(&locator,
                                                                                                      registry)),
            uvo::eNoInterface);
  // A failed creation must leave the pointer empty, return its memory and drop its references to
  // the allocator and the locator.
  EXPECT_FALSE(registry);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  EXPECT_EQ(allocator.RefCount(), 1);
  EXPECT_EQ(locator.RefCount(), 1);
}

}  // namespace
