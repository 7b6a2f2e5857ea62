/*
 * Drives a root service locator from its factory to shutdown and checks which object answers an
 * interface id, in what order the sources are asked and what is left alive. The fixture provides a
 * parent locator with a counting allocator and a capturing tracer, then compares lock, block and
 * reference counts at the end, so each fixture test is also a leak check. Startup services come
 * from module doubles with static state, which has to be reset between uses. Failures are forced
 * at single startup steps, and the result code and the traced line are compared.
 */
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/system/root_factory_registry.h>
#include <component/uvo/system/root_service_locator.h>
#include <component/uvo/system/service_locator_registry.h>
#include <component/uvo/system/service_registry.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/system/threading/timer.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/test_services.h"
#include "support/thread_service_doubles.h"

#include <string>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::iid_t;
using uvo::IObject;
using uvo::IServiceLocator;
using uvo::RootLocatorStartup;
using uvo::test::FakeService;
using uvo::test::ThreadServiceDoubles;

// A service with this id is created at startup, so the lookup test registers and chains rivals
// under the same id to show which one wins.
constexpr iid_t kBinarySerializerIid = 0x239FC1DB;
constexpr iid_t kRegistryStorageFactoryIid = 0x65507D11;

// Leaves out the two modules and the table of startup services that kWithDoubles supplies. Such a
// locator still starts, but has no thread manager, timer or storage factories.
const RootLocatorStartup kWithoutModules{};
const RootLocatorStartup kWithDoubles{&uvo::test::SerializationModuleDouble, &uvo::test::SystemModuleDouble,
                                      uvo::kRootStartupServices};

// The object a locator answers for `iid`, or null; the answer's reference is dropped.
void* Answer(IServiceLocator* locator, iid_t iid, uvo::result_t expected = uvo::sOk) {
  // Starts as a non-null address, so a failing GetInterface passes only if it really writes null.
  void* out = &expected;
  EXPECT_EQ(locator->GetInterface(iid, 0, &out), expected) << std::hex << iid;
  if (expected != uvo::sOk) {
    EXPECT_EQ(out, nullptr) << std::hex << iid;
    return nullptr;
  }
  // The cast relies on each answered interface pointer being usable as an IObject. Once the
  // reference is dropped, the result is borrowed: it can be compared or called only while the
  // locator still holds the object.
  if (out != nullptr) static_cast<IObject*>(out)->Release();
  return out;
}

std::string CreationFailureLine(const char* name, uvo::result_t code) {
  char hex[16];
  // "0x", eight digits and the terminator take 11 of the 16 bytes. With eAccessDenied the line
  // ends in "0x80000045 (Access denied)".
  std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(code));
  return std::string("RootServiceLocator\tCreateServiceInstance(): Can't create service '") + name +
         "' instance: " + hex + " (" + std::string(uvo::GetResultCodeText(code)) + ")";
}

class RootServiceLocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThreadServiceDoubles::Reset();
    parent_.Set(uvo::IAllocator::Iid, &allocator_);
    parent_.Set(uvo::ITracer::Iid, &tracer_);
    // Taken after the parent is filled, so the baseline includes whatever the fixture itself
    // holds.
    liveBefore_ = uvo::detail::ModuleLockCount();
  }

  // Locals of the test body are gone by now, so a smart pointer there needs no explicit reset for
  // these counts to match.
  void TearDown() override {
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_) << "every object of the locator is gone";
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(parent_.RefCount(), 1);
    // The tracer is still set in the parent at this point, so a count of 1 also means that the
    // parent's entry is not a counted reference.
    EXPECT_EQ(tracer_.RefCount(), 1);
    ThreadServiceDoubles::Reset();
    pal::test::ClearAllFailures();
  }

  // A root locator from the factory; with `parent` its memory and services come from the parent.
  iface_ptr_t<IServiceLocator> Create(const RootLocatorStartup& startup, IServiceLocator* parent,
                                      uvo::result_t expected = uvo::sOk) {
    // The factory is released on return, so the locator has to live on without it.
    iface_ptr_t<uvo::IObjectFactory> factory;
    EXPECT_EQ(uvo::CreateRootServiceLocatorFactory(startup, nullptr, factory.put()), uvo::sOk);
    iface_ptr_t<IServiceLocator> locator;
    EXPECT_EQ(factory->CreateInstance(parent, IServiceLocator::Iid, locator.put_void()), expected);
    // Creation must be all or nothing: a failure code goes with an empty pointer, never with a
    // half-started locator.
    EXPECT_EQ(static_cast<bool>(locator), expected == uvo::sOk);
    return locator;
  }

  static uvo::result_t Shutdown(IServiceLocator* locator) {
    // The shutdown face is reached by a query, and its temporary reference is gone when the
    // statement ends. The locator itself stays alive for further calls.
    return uvo::query_interface_cast<uvo::IShutdown>(locator)->Shutdown();
  }

  static iface_ptr_t<uvo::IServiceLocatorRegistry> Chain(IServiceLocator* locator) {
    iface_ptr_t<uvo::IServiceLocatorRegistry> registry;
    // GetInterface is the way to the chain; QueryInterface on the locator refuses this id.
    EXPECT_EQ(locator->GetInterface(uvo::IServiceLocatorRegistry::Iid, 0, registry.put_void()), uvo::sOk);
    return registry;
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator parent_;
  std::int32_t liveBefore_ = 0;
};

TEST_F(RootServiceLocatorTest, WithoutAParentItAnswersItsOwnAllocatorAndTracer) {
  iface_ptr_t<IServiceLocator> root = Create(kWithoutModules, nullptr);
  iface_ptr_t<uvo::IAllocator> allocator;
  ASSERT_EQ(root->GetInterface(uvo::IAllocator::Iid, 0, allocator.put_void()), uvo::sOk);
  void* block = allocator->Alloc(16);
  ASSERT_NE(block, nullptr);
  allocator->Free(block);
  iface_ptr_t<uvo::ITracer> tracer;
  ASSERT_EQ(root->GetInterface(uvo::ITracer::Iid, 0, tracer.put_void()), uvo::sOk);
  // The fixture's capturing tracer is not involved here, as no parent was passed; the control
  // interface identifies the tracer that the locator made for itself.
  EXPECT_TRUE(uvo::query_interface_cast<uvo::tracer::ITracerControl>(tracer.get())) << "the framework's tracer";
  EXPECT_EQ(allocator_.Allocations(), 0);
  tracer.reset();
  allocator.reset();
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
}

TEST_F(RootServiceLocatorTest, WithAParentItAnswersTheParentsAllocatorAndTracerAndLivesInItsMemory) {
  iface_ptr_t<IServiceLocator> root = Create(kWithoutModules, &parent_);
  // Answer returns an untyped address, so the expected object is first cast to the interface asked
  // for. Without the cast, an object with several bases could compare unequal to itself.
  EXPECT_EQ(Answer(root.get(), uvo::IAllocator::Iid), static_cast<uvo::IAllocator*>(&allocator_));
  EXPECT_EQ(Answer(root.get(), uvo::ITracer::Iid), static_cast<uvo::ITracer*>(&tracer_));
  // No service modules are in use, so the blocks counted here belong to the locator and its own
  // parts.
  EXPECT_GT(allocator_.LiveBlocks(), 0);
  EXPECT_GT(parent_.RefCount(), 1);
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
}

TEST_F(RootServiceLocatorTest, WellKnownIdsAnswerTheLocatorsOwnServices) {
  iface_ptr_t<IServiceLocator> root = Create(kWithDoubles, &parent_);
  // The doubles are needed for this list, because the thread services in it are created at
  // startup. Without modules the thread manager's id is refused.
  for (iid_t iid : {uvo::ICompositeMetaInfoRegistry::Iid, uvo::IMetaInfoProvider::Iid, uvo::IRootFactoryRegistry::Iid,
                    uvo::IServiceRegistry::Iid, uvo::IPSFactoryRegistry2::Iid, uvo::ICompositePSFactoryRegistry::Iid,
                    uvo::IThreadManager::Iid, uvo::IThreadProvider::Iid, uvo::IThreadPoolFactory::Iid})
    EXPECT_NE(Answer(root.get(), iid), nullptr) << std::hex << iid;
  // Ids are matched exactly: IPSFactoryRegistry is refused although the locator answers
  // IPSFactoryRegistry2.
  Answer(root.get(), uvo::IPSFactoryRegistry::Iid, uvo::eNoInterface);
  // The proxy/stub registry's two faces belong to one object.
  auto* ps2 = static_cast<uvo::IPSFactoryRegistry2*>(Answer(root.get(), uvo::IPSFactoryRegistry2::Iid));
  auto composite = uvo::query_interface_cast<uvo::ICompositePSFactoryRegistry>(ps2);
  EXPECT_EQ(composite.get(), Answer(root.get(), uvo::ICompositePSFactoryRegistry::Iid));
  composite.reset();

  EXPECT_EQ(Answer(root.get(), IServiceLocator::Iid), static_cast<void*>(root.get()));
  void* chain = nullptr;
  EXPECT_EQ(root->QueryInterface(uvo::IServiceLocatorRegistry::Iid, &chain), uvo::eNoInterface)
      << "the chain is handed out only by GetInterface";
  EXPECT_NE(Answer(root.get(), uvo::IServiceLocatorRegistry::Iid), nullptr);
  EXPECT_TRUE(uvo::query_interface_cast<uvo::IShutdown>(root.get()));
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
}

TEST_F(RootServiceLocatorTest, LookupOrderIsCreatedServicesThenChainedLocatorsThenRegisteredServices) {
  // An id that the locator does not serve by itself, so the answer can come only from the
  // registered or the chained object.
  constexpr iid_t kShared = 0x5EA4C401;
  iface_ptr_t<IServiceLocator> root = Create(kWithDoubles, &parent_);
  FakeService registered{kShared, kBinarySerializerIid};
  FakeService chained{kShared, kBinarySerializerIid};
  uvo::test::TestLocator other;
  {
    // The pointer is borrowed; the locator keeps the service registry alive during the call.
    auto services = static_cast<uvo::IServiceRegistry*>(Answer(root.get(), uvo::IServiceRegistry::Iid));
    const iid_t ids[] = {kShared, kBinarySerializerIid};
    // The ids are passed as a begin and end pair, which puts one object under both of them.
    ASSERT_EQ(services->Register(0x1234, ids, ids + 2, &registered), uvo::sOk);
  }
  EXPECT_EQ(Answer(root.get(), kShared), static_cast<uvo::IObjectFactory*>(&registered));
  void* created = Answer(root.get(), kBinarySerializerIid);
  // The registered object also claims this id, but the service created at startup is found first.
  EXPECT_NE(created, static_cast<uvo::IObjectFactory*>(&registered));

  other.Set(kShared, static_cast<uvo::IObjectFactory*>(&chained));
  other.Set(kBinarySerializerIid, static_cast<uvo::IObjectFactory*>(&chained));
  ASSERT_EQ(Chain(root.get())->AddLocator(&other), uvo::sOk);
  // The same id gave the registered service a moment ago. Adding a locator to the chain therefore
  // changes later answers, and a pointer fetched earlier may no longer match.
  EXPECT_EQ(Answer(root.get(), kShared), static_cast<uvo::IObjectFactory*>(&chained)) << "hides the registered one";
  EXPECT_EQ(Answer(root.get(), kBinarySerializerIid), created) << "does not hide a created service";
  // An id unknown to all three sources ends as eNoInterface while the locator is running.
  Answer(root.get(), 0x0BADF00D, uvo::eNoInterface);

  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
  // The service was never unregistered and the locator never removed from the chain, so shutdown
  // itself has to release both.
  EXPECT_EQ(registered.RefCount(), 1);
  EXPECT_EQ(other.RefCount(), 1);
}

TEST_F(RootServiceLocatorTest, ChainRefusesDuplicatesUnknownAndNullLocators) {
  iface_ptr_t<IServiceLocator> root = Create(kWithoutModules, &parent_);
  auto chain = Chain(root.get());
  uvo::test::TestLocator first;
  uvo::test::TestLocator second;
  ASSERT_EQ(chain->AddLocator(&first), uvo::sOk);
  EXPECT_EQ(chain->AddLocator(&first), uvo::eAlreadyDone);
  // One reference is the test's and one the chain's; the refused second add must not leave another
  // behind.
  EXPECT_EQ(first.RefCount(), 2);
  EXPECT_EQ(chain->RemoveLocator(&second), uvo::eNotFound);
  EXPECT_EQ(chain->AddLocator(nullptr), uvo::eUnknownException) << "a failed check";
  EXPECT_EQ(chain->RemoveLocator(nullptr), uvo::eUnknownException);
  EXPECT_EQ(chain->RemoveLocator(&first), uvo::sOk);
  EXPECT_EQ(first.RefCount(), 1);
  // Removing took the entry out as well as releasing it, so a repeat finds nothing and does not
  // release twice.
  EXPECT_EQ(chain->RemoveLocator(&first), uvo::eNotFound);
  chain.reset();
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
}

TEST_F(RootServiceLocatorTest, AfterShutdownOnlyWellKnownIdsAnswer) {
  iface_ptr_t<IServiceLocator> root = Create(kWithDoubles, &parent_);
  uvo::test::TestLocator chained;
  auto chain = Chain(root.get());
  ASSERT_EQ(chain->AddLocator(&chained), uvo::sOk);
  ASSERT_EQ(Shutdown(root.get()), uvo::sOk);
  EXPECT_EQ(chained.RefCount(), 1) << "chained locators are released";

  // The allocator still answers because the locator goes on living in that memory until its last
  // reference is dropped.
  EXPECT_EQ(Answer(root.get(), uvo::IAllocator::Iid), static_cast<uvo::IAllocator*>(&allocator_));
  EXPECT_NE(Answer(root.get(), uvo::IRootFactoryRegistry::Iid), nullptr);
  EXPECT_NE(Answer(root.get(), uvo::IServiceLocatorRegistry::Iid), nullptr);
  // Released services answer "no interface", never a dangling pointer.
  for (iid_t iid : {uvo::ITracer::Iid, uvo::IThreadManager::Iid, uvo::ICompositeMetaInfoRegistry::Iid,
                    uvo::IPSFactoryRegistry2::Iid})
    Answer(root.get(), iid, uvo::eNoInterface);
  // These ids would need a search through services that are gone, so the answer is eInvalidState.
  // For 0x0BADF00D this differs from the eNoInterface that a running locator gives, which lets a
  // caller tell "not there" from "too late".
  for (iid_t iid : {kBinarySerializerIid, uvo::ITimer::Iid, iid_t{0x0BADF00D}})
    Answer(root.get(), iid, uvo::eInvalidState);
  // The chain object outlives the shutdown when a caller holds it, but it takes no more changes.
  // Accepting a locator now would leave a reference that the finished shutdown no longer releases.
  EXPECT_EQ(chain->AddLocator(&chained), uvo::eInvalidState);
  EXPECT_EQ(chain->RemoveLocator(&chained), uvo::eInvalidState);
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk) << "a second shut-down does nothing";
}

TEST_F(RootServiceLocatorTest, StartupCreatesTheTableServicesAndRegistersTheirFactories) {
  iface_ptr_t<IServiceLocator> root = Create(kWithDoubles, &parent_);
  for (const uvo::StartupServiceRow& row : uvo::kRootStartupServices) {
    EXPECT_NE(Answer(root.get(), row.iid), nullptr) << row.name;
    // The count is read after the request, so exactly 1 means that startup made the service and
    // the lookup reused it.
    EXPECT_EQ(ThreadServiceDoubles::Creations(row.classId), 1) << row.name;
  }
  auto* factories = static_cast<uvo::IRootFactoryRegistry*>(Answer(root.get(), uvo::IRootFactoryRegistry::Iid));
  std::vector<uvo::clsid_t> classIds;
  for (const uvo::StartupServiceRow& row : uvo::kRootStartupServices) classIds.push_back(row.classId);
  // The timer is added by hand because it has no row in the startup table: its factory is
  // registered at startup, but no instance is made.
  classIds.push_back(uvo::kTimerClassId);
  for (uvo::clsid_t classId : classIds) {
    iface_ptr_t<uvo::IObjectFactory> factory;
    EXPECT_EQ(factories->GetFactory(classId, factory.put()), uvo::sOk) << std::hex << classId;
  }
  EXPECT_EQ(ThreadServiceDoubles::Creations(uvo::kTimerClassId), 0) << "the timer waits for its first request";

  const auto settings = ThreadServiceDoubles::ManagerSettings();
  // A single entry shows that the thread manager was constructed once. The two limits are pinned
  // as numbers, so changing the startup values means changing them here.
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].maximumThreads, 10000000u);
  EXPECT_EQ(settings[0].idleTimeout, 60000u);
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
}

TEST_F(RootServiceLocatorTest, ReleasingAStartedLocatorShutsItDown) {
  iface_ptr_t<IServiceLocator> root = Create(kWithDoubles, &parent_);
  uvo::test::TestLocator chained;
  ASSERT_EQ(Chain(root.get())->AddLocator(&chained), uvo::sOk);
  // Drops the last reference without calling Shutdown, so the pool events and the released chain
  // entry must come from the destruction path.
  root.reset();
  const auto events = ThreadServiceDoubles::PoolEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].operation, "SetParams");
  EXPECT_EQ(chained.RefCount(), 1);
}

// Describes one forced failure. arm is a plain function pointer, so the lambdas capture nothing
// and work through the static state of the doubles. tracedName gives the service name expected in
// the error line.
struct StartupFailure {
  const char* what;
  void (*arm)();
  uvo::result_t code;
  const char* tracedName;  // null: no creation line
};

// The cases cover the thread manager, table rows from first to last, and the timer factory. A
// hidden class gives eNotImplemented, while a forced creation or construction failure must come
// through with its own code. Only the table rows trace a line.
const StartupFailure kStartupFailures[] = {
    {"thread manager unknown", [] { ThreadServiceDoubles::HideClass(uvo::kThreadManagerClassId); },
     uvo::eNotImplemented, nullptr},
    {"thread manager refuses its settings",
     [] { ThreadServiceDoubles::FailThreadManagerConstruct(uvo::eInsufficientResources); },
     uvo::eInsufficientResources, nullptr},
    {"first row", [] { ThreadServiceDoubles::FailCreation(0x7BBEDF0D, uvo::eAccessDenied); }, uvo::eAccessDenied,
     "UVO Binary Serializer"},
    {"fourth row", [] { ThreadServiceDoubles::HideClass(0x6332D8FD); }, uvo::eNotImplemented,
     "UVO XML Storage Factory 2"},
    {"thread pool", [] { ThreadServiceDoubles::FailCreation(uvo::kThreadPoolClassId, uvo::eOutOfMemory); },
     uvo::eOutOfMemory, "UVO ThreadPool1"},
    {"last row", [] { ThreadServiceDoubles::FailCreation(0x50346620, uvo::eNotReady); }, uvo::eNotReady,
     "UVO Allocators Factory"},
    {"timer factory", [] { ThreadServiceDoubles::HideClass(uvo::kTimerClassId); }, uvo::eNotImplemented, nullptr},
};

TEST_F(RootServiceLocatorTest, FailingStartupStepEndsCreationWithItsCodeAndLeavesNothingAlive) {
  for (const StartupFailure& failure : kStartupFailures) {
    SCOPED_TRACE(failure.what);
    // The cases share one fixture, so the previous failure has to be disarmed and the old trace
    // lines dropped before the next one is armed.
    ThreadServiceDoubles::Reset();
    tracer_.Clear();
    failure.arm();
    Create(kWithDoubles, &parent_, failure.code);
    std::vector<std::string> expected;
    if (failure.tracedName != nullptr) expected.push_back(CreationFailureLine(failure.tracedName, failure.code));
    // The whole list is compared, so an extra line fails as well as a missing one; where no name
    // is given, the list must be empty.
    EXPECT_EQ(tracer_.Texts(), expected);
    for (const auto& line : tracer_.Lines()) EXPECT_EQ(line.level, uvo::trace::LevelError);
    // TearDown makes similar checks, but repeating them here ties a leak to the case that caused
    // it.
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(parent_.RefCount(), 1);
  }
}

TEST_F(RootServiceLocatorTest, FailingOwnStepLeavesNothingAlive) {
  {
    pal::test::ScopedFailure noSemaphore("CreateSemaphoreW", 8);  // ERROR_NOT_ENOUGH_MEMORY
    // There is no parent, so the locator's own parts are being set up when the semaphore fails,
    // and the Windows error arrives as eOutOfMemory.
    Create(kWithDoubles, nullptr, uvo::eOutOfMemory);
  }
  parent_.Remove(uvo::ITracer::Iid);
  // A parent that has no tracer makes creation fail; the locator does not fall back to a tracer of
  // its own, as it would with no parent.
  Create(kWithDoubles, &parent_, uvo::eNoInterface);
  parent_.Set(uvo::ITracer::Iid, &tracer_);
  // Both failures come before the startup services, so the thread manager must not have been
  // created even once.
  EXPECT_EQ(ThreadServiceDoubles::Creations(uvo::kThreadManagerClassId), 0);
}

TEST_F(RootServiceLocatorTest, WithoutModulesItHasNoStartupServices) {
  iface_ptr_t<IServiceLocator> root = Create(kWithoutModules, &parent_);
  // This locator is still running, so absent services give eNoInterface, not the eInvalidState
  // that a search gives after shutdown.
  Answer(root.get(), uvo::IThreadManager::Iid, uvo::eNoInterface);
  Answer(root.get(), uvo::ITimer::Iid, uvo::eNoInterface);
  Answer(root.get(), kRegistryStorageFactoryIid, uvo::eNoInterface);
  EXPECT_NE(Answer(root.get(), uvo::ICompositeMetaInfoRegistry::Iid), nullptr);
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
}

}  // namespace
