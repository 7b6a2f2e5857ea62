// The plug-in's locator registry: the order of the chain, its copy-on-write list and the lock guard.

#include <platform_infrastructure/service_locator_registry.h>

#include <component/uvo/rtl/module_lock.h>

#include "journal_locator.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::iid_t;
using platform_test::JournalLocator;

class ServiceLocatorRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uvo::ServiceLocatorRegistry::Create(registry_.put()), uvo::sOk); }
  // Both pointers are references to the registry and have to go before the counts are read. Any
  // count left then means that the registry kept a locator it should have released.
  void TearDown() override {
    locatorRef_.reset();
    registry_.reset();
    for (JournalLocator* locator : {&first_, &second_}) EXPECT_EQ(locator->refs_, 0) << "the registry released it";
  }

  // Asks the registry for its lookup interface. QueryInterface has already added the reference, so
  // attach takes it over without counting again, and the caller gets a borrowed pointer with
  // nothing to release.
  uvo::IServiceLocator* Locator() {
    void* out = nullptr;
    EXPECT_EQ(registry_->QueryInterface(uvo::IServiceLocator::Iid, &out), uvo::sOk);
    locatorRef_.attach(static_cast<uvo::IServiceLocator*>(out));
    return locatorRef_.get();
  }

  iface_ptr_t<uvo::IServiceLocatorRegistry> registry_;
  iface_ptr_t<uvo::IServiceLocator> locatorRef_;
  // Members are destroyed in reverse order, so the two locators would die before the registry that
  // points to them if TearDown did not reset the registry first.
  JournalLocator first_;
  JournalLocator second_;
};

TEST_F(ServiceLocatorRegistryTest, EmptyChainAnswersNoInterface) {
  void* out = nullptr;
  EXPECT_EQ(Locator()->GetInterface(0x12345678, 0, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ServiceLocatorRegistryTest, FirstAnswerOtherThanNoInterfaceEndsTheSearch) {
  // The first locator knows 0xA, but with an error, and has no answer for 0xB. Only eNoInterface
  // sends the search on to the next locator, so 0xA stops at the first and 0xB reaches the second.
  first_.answers[0xA] = uvo::eNotFound;
  second_.answers[0xA] = uvo::sOk;
  second_.answers[0xB] = uvo::sOk;
  ASSERT_EQ(registry_->AddLocator(&first_), uvo::sOk);
  ASSERT_EQ(registry_->AddLocator(&second_), uvo::sOk);
  void* out = nullptr;
  // An error of the first hides the second.
  EXPECT_EQ(Locator()->GetInterface(0xA, 7, &out), uvo::eNotFound);
  EXPECT_TRUE(second_.requests.empty());
  // What the first does not know goes on, with the same arguments.
  EXPECT_EQ(Locator()->GetInterface(0xB, 7, &out), uvo::sOk);
  EXPECT_EQ(out, &second_);
  // A single entry confirms both halves: the lookup of 0xA left no trace in the second locator,
  // and that of 0xB arrived with parameter 7 intact.
  EXPECT_EQ(second_.requests, (std::vector<JournalLocator::Request>{{0xB, 7}}));
}

TEST_F(ServiceLocatorRegistryTest, AddedTwiceIsAskedTwiceAndRemovedOnceStillAsked) {
  ASSERT_EQ(registry_->AddLocator(&first_), uvo::sOk);
  ASSERT_EQ(registry_->AddLocator(&first_), uvo::sOk);
  // Each entry in the list holds a reference of its own, even for the same locator.
  EXPECT_EQ(first_.refs_, 2);
  void* out = nullptr;
  EXPECT_EQ(Locator()->GetInterface(0xC, 0, &out), uvo::eNoInterface);
  EXPECT_EQ(first_.requests.size(), 2u);

  // Removes one entry and its reference, not every entry of that locator.
  ASSERT_EQ(registry_->RemoveLocator(&first_), uvo::sOk);
  EXPECT_EQ(first_.refs_, 1);
  // Emptied so that the count below belongs to the next lookup alone.
  first_.requests.clear();
  EXPECT_EQ(Locator()->GetInterface(0xC, 0, &out), uvo::eNoInterface);
  EXPECT_EQ(first_.requests.size(), 1u);

  ASSERT_EQ(registry_->RemoveLocator(&first_), uvo::sOk);
  // The answer is the same for a locator whose last entry is gone and for one that was never
  // added.
  EXPECT_EQ(registry_->RemoveLocator(&first_), uvo::eNotFound);
  EXPECT_EQ(registry_->RemoveLocator(&second_), uvo::eNotFound);
  first_.requests.clear();
  EXPECT_EQ(Locator()->GetInterface(0xC, 0, &out), uvo::eNoInterface);
  EXPECT_TRUE(first_.requests.empty());
}

// A lookup works on the list as it was when it began: a removal made while it runs (here by the
// locator it asks first) does not reach it, but reaches the next lookup.
TEST_F(ServiceLocatorRegistryTest, RunningLookupStillAsksALocatorRemovedMeanwhile) {
  ASSERT_EQ(registry_->AddLocator(&first_), uvo::sOk);
  ASSERT_EQ(registry_->AddLocator(&second_), uvo::sOk);
  bool removed = false;
  first_.onRequest = [&] {
    // The callback runs in the later lookup too, where a second removal would return eNotFound and
    // fail the expectation.
    if (!removed) {
      EXPECT_EQ(registry_->RemoveLocator(&second_), uvo::sOk);
    }
    removed = true;
  };
  void* out = nullptr;
  EXPECT_EQ(Locator()->GetInterface(0xD, 0, &out), uvo::eNoInterface);
  EXPECT_EQ(second_.requests.size(), 1u) << "asked by the lookup that began before the removal";
  // The list that the lookup was working on held the last reference, so the locator stayed alive
  // until it had been asked.
  EXPECT_EQ(second_.refs_, 0) << "released when that lookup ended";
  EXPECT_EQ(Locator()->GetInterface(0xD, 0, &out), uvo::eNoInterface);
  EXPECT_EQ(second_.requests.size(), 1u);

  // An addition during a lookup is likewise seen only by later lookups.
  first_.onRequest = [&] { EXPECT_EQ(registry_->AddLocator(&second_), uvo::sOk); };
  // The second locator is not in the list when this lookup starts and is added while the first is
  // being asked, so its count stays at 1.
  EXPECT_EQ(Locator()->GetInterface(0xD, 0, &out), uvo::eNoInterface);
  EXPECT_EQ(second_.requests.size(), 1u);
  // Otherwise each further lookup would add the second locator once more. The next one finds it in
  // the list, which brings the count to 2.
  first_.onRequest = nullptr;
  EXPECT_EQ(Locator()->GetInterface(0xD, 0, &out), uvo::eNoInterface);
  EXPECT_EQ(second_.requests.size(), 2u);
}

TEST_F(ServiceLocatorRegistryTest, ItsOwnInterfacesWithParameterZero) {
  // The first locator is ready to answer this id, so its empty journal below shows that the
  // registry answered by itself and did not merely get there first by chance.
  first_.answers[uvo::IServiceLocator::Iid] = uvo::sOk;
  ASSERT_EQ(registry_->AddLocator(&first_), uvo::sOk);
  for (iid_t iid : {uvo::IServiceLocator::Iid, uvo::IServiceLocatorRegistry::Iid}) {
    void* out = nullptr;
    ASSERT_EQ(Locator()->GetInterface(iid, 0, &out), uvo::sOk);
    void* expected = nullptr;
    ASSERT_EQ(registry_->QueryInterface(iid, &expected), uvo::sOk);
    EXPECT_EQ(out, expected);
    // Each of the two pointers carries a reference, and both are given back, or the registry would
    // survive TearDown.
    static_cast<uvo::IObject*>(out)->Release();
    static_cast<uvo::IObject*>(expected)->Release();
  }
  EXPECT_TRUE(first_.requests.empty());
  void* out = nullptr;
  // Any shortcut for its own ids is limited to parameter 0: with 5 the same id goes down the chain
  // and the locator answers.
  EXPECT_EQ(Locator()->GetInterface(uvo::IServiceLocator::Iid, 5, &out), uvo::sOk);
  EXPECT_EQ(out, &first_);
  EXPECT_EQ(first_.requests, (std::vector<JournalLocator::Request>{{uvo::IServiceLocator::Iid, 5}}));
}

TEST_F(ServiceLocatorRegistryTest, QueryInterfaceAndLiveCount) {
  // The count is shared by the whole module and already includes the fixture's registry, so the
  // test compares with this value instead of zero.
  const std::int32_t before = uvo::detail::ModuleLockCount();
  iface_ptr_t<uvo::IServiceLocatorRegistry> other;
  ASSERT_EQ(uvo::ServiceLocatorRegistry::Create(other.put()), uvo::sOk);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), before + 1);
  // Id 0 is accepted as well as the two interface ids, and each success is released at once so
  // that the reset below drops the last reference.
  for (iid_t iid : {iid_t{0}, uvo::IServiceLocator::Iid, uvo::IServiceLocatorRegistry::Iid}) {
    void* out = nullptr;
    EXPECT_EQ(other->QueryInterface(iid, &out), uvo::sOk) << std::hex << iid;
    static_cast<uvo::IObject*>(out)->Release();
  }
  // Starts as a non-null pointer, so the null checked afterwards must have been written by the
  // refused call.
  void* out = this;
  EXPECT_EQ(other->QueryInterface(0x8E3F07A2, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
  other.reset();
  EXPECT_EQ(uvo::detail::ModuleLockCount(), before);
}

// Locks twice and unlocks twice on purpose, which the thread-safety analysis refuses.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif
TEST(LockGuard, LockingTwiceOrUnlockingTwiceIsAnError) {
  uvo::CriticalSection section;
  uvo::LockGuard guard(section);
  EXPECT_TRUE(guard.Locked());
  // The guard refuses a second lock although it holds the section. The failed call changes
  // nothing, since the Unlock that follows still succeeds.
  EXPECT_THROW(guard.Lock(), uvo::LockError);
  guard.Unlock();
  EXPECT_THROW(guard.Unlock(), uvo::LockError);
  // The failed Unlock leaves the guard usable, so it can be locked again.
  guard.Lock();
  EXPECT_TRUE(guard.Locked());
  // Catches through the standard base class, to check that code which knows only std::exception
  // gets the error's name as text.
  try {
    guard.Lock();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "LockError");
  }
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

}  // namespace
