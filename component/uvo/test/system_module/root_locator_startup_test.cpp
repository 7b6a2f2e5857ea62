/*
 * Runs the root service locator through its exported factory entry and checks what it creates at
 * start-up, what it leaves to the first request and what remains after a failure or a shutdown.
 * The fixture lends a parent locator that holds a counting allocator and a capturing tracer. The
 * tests create a root from it, ask for services by interface id and, where creation succeeded, end
 * with an explicit shutdown. Class overrides put a failing factory in place of a real one before
 * the root is created. After each test the module lock count, the live blocks and the reference
 * counts must be back at their starting values.
 */
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/serialization/serialization_module.h>
#include <component/uvo/system/memory/allocators.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/root_factory_registry.h>
#include <component/uvo/system/root_service_locator.h>
#include <component/uvo/system/scheduler/scheduler.h>
#include <component/uvo/system/sync/sync_objects_factory.h>
#include <component/uvo/system/system_module.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/system/threading/timer.h>

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include "support/test_services.h"
#include "system_classes.h"

#include <barrier>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::iid_t;
using uvo::IObject;
using uvo::IServiceLocator;
using uvo::result_t;

constexpr iid_t kBinarySerializerIid = 0x239FC1DB;
constexpr iid_t kRegistryStorageFactoryIid = 0x65507D11;

// The system module's objects whose creation fails with eUnspecified after construction.
class RefusingService : public IObject {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IObject>>;
  explicit RefusingService(IServiceLocator*) noexcept {}
  // Fails after the constructor has run, so the failure path has a live object to release and not
  // just an error code to pass on.
  result_t FinalConstruct() noexcept { return uvo::eUnspecified; }

 protected:
  ~RefusingService() = default;
};

class RootLocatorStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_.Set(uvo::IAllocator::Iid, &allocator_);
    parent_.Set(uvo::ITracer::Iid, &tracer_);
  }
  // Runs after the test body's locals are destroyed, so a smart pointer in a test needs no reset
  // for these checks. The count of 1 is the fixture's own reference; a higher one means that a
  // created object still holds the parent or the tracer.
  void TearDown() override {
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_) << "every object of the locator is gone";
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(parent_.RefCount(), 1);
    EXPECT_EQ(tracer_.RefCount(), 1);
  }

  // A root locator from the module's own factory entry, with the parent's memory and tracer.
  result_t Create(iface_ptr_t<IServiceLocator>& root) {
    // The factory is released on return, so afterwards only the caller's pointer keeps the new
    // root alive. The parent is handed over with CreateInstance; the factory itself is made
    // without a locator.
    iface_ptr_t<IObject> factoryObject;
    EXPECT_EQ(uvoCreateRootServiceLocatorFactory(nullptr, factoryObject.put()), uvo::sOk);
    auto factory = uvo::query_interface_cast<uvo::IObjectFactory>(factoryObject.get());
    EXPECT_TRUE(factory);
    if (!factory) return uvo::eNoInterface;
    return factory->CreateInstance(&parent_, IServiceLocator::Iid, root.put_void());
  }

  // Returns an owning pointer; a caller that only tests it drops the reference at the end of the
  // statement. With T as IObject and an explicit iid it can probe for an interface whose type is
  // not at hand.
  template <class T>
  static iface_ptr_t<T> Get(IServiceLocator* locator, iid_t iid = T::Iid) {
    iface_ptr_t<T> answer;
    EXPECT_EQ(locator->GetInterface(iid, 0, answer.put_void()), uvo::sOk) << std::hex << iid;
    return answer;
  }

  // The locator must offer IShutdown, as the result of the cast is used directly.
  static result_t Shutdown(IServiceLocator* locator) {
    return uvo::query_interface_cast<uvo::IShutdown>(locator)->Shutdown();
  }

  // A baseline rather than zero, so objects that live outside the test do not disturb the
  // comparison.
  const std::int32_t liveBefore_ = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  // Declared after the allocator and the tracer, so it is destroyed before the objects it points
  // to.
  uvo::test::TestLocator parent_;
};

TEST_F(RootLocatorStartupTest, DefaultStartupServesEveryStartupServiceFromTheRealModules) {
  const uvo::RootLocatorStartup startup = uvo::DefaultRootLocatorStartup();
  EXPECT_EQ(startup.serializationModule, &uvoGetSerializationObjectFactory);
  EXPECT_EQ(startup.systemModule, &uvoGetSystemObjectFactory);
  EXPECT_EQ(startup.services.data(), uvo::kRootStartupServices);

  iface_ptr_t<IServiceLocator> root;
  ASSERT_EQ(Create(root), uvo::sOk);
  // Asks through the same table the start-up uses, so a row added there is covered here without a
  // change.
  for (const uvo::StartupServiceRow& row : uvo::kRootStartupServices) EXPECT_TRUE(Get<IObject>(root.get(), row.iid)) << row.name;
  EXPECT_TRUE(Get<IObject>(root.get(), kBinarySerializerIid));
  EXPECT_TRUE(Get<IObject>(root.get(), kRegistryStorageFactoryIid));
  EXPECT_TRUE(Get<uvo::IThreadManager>(root.get()));
  EXPECT_TRUE(Get<uvo::ISyncObjectsFactory>(root.get()));
  EXPECT_TRUE(Get<uvo::IAllocatorsFactory>(root.get()));

  // The eight start-up classes and the timer's, nothing else.
  auto factories = Get<uvo::IRootFactoryRegistry>(root.get());
  std::vector<uvo::clsid_t> registered;
  for (const uvo::StartupServiceRow& row : uvo::kRootStartupServices) registered.push_back(row.classId);
  registered.push_back(uvo::kTimerClassId);
  // Pins the size of the table: eight rows plus the timer. A new start-up row has to be counted
  // here too.
  ASSERT_EQ(registered.size(), 9u);
  for (uvo::clsid_t classId : registered) {
    iface_ptr_t<uvo::IObjectFactory> factory;
    EXPECT_EQ(factories->GetFactory(classId, factory.put()), uvo::sOk) << std::hex << classId;
    EXPECT_TRUE(factory);
  }
  // These classes have no registered factory, although the thread manager itself is served as an
  // interface above.
  for (uvo::clsid_t classId : {uvo::kThreadManagerClassId, uvo::kSecondTimerClassId, uvo::kSchedulerClassId}) {
    iface_ptr_t<uvo::IObjectFactory> factory;
    EXPECT_LT(factories->GetFactory(classId, factory.put()), 0) << std::hex << classId;
  }
  factories.reset();
  EXPECT_TRUE(tracer_.Texts().empty());
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
}

TEST_F(RootLocatorStartupTest, TimerIsCreatedOnceOnFirstDemand) {
  iface_ptr_t<IServiceLocator> root;
  ASSERT_EQ(Create(root), uvo::sOk);
  // Taken after the start-up, so a timer created too early would already be counted and the
  // comparison below would fail.
  const std::int32_t liveBeforeTimer = uvo::detail::ModuleLockCount();
  constexpr int kThreads = 4;
  // Releases the four threads together to make their first requests overlap.
  std::barrier start(kThreads);
  // Each thread writes its own slot and the joins come before the reads, so no lock is needed.
  // Bare addresses are enough, since they are only compared.
  std::vector<void*> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      iface_ptr_t<uvo::ITimer> timer;
      EXPECT_EQ(root->GetInterface(uvo::ITimer::Iid, 0, timer.put_void()), uvo::sOk);
      answers[i] = timer.get();
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(answers[0], nullptr);
  for (void* answer : answers) EXPECT_EQ(answer, answers[0]) << "one timer for every first request";
  const std::int32_t liveWithTimer = uvo::detail::ModuleLockCount();
  EXPECT_GT(liveWithTimer, liveBeforeTimer) << "the start-up left the timer to its first request";
  EXPECT_EQ(Get<uvo::ITimer>(root.get()).get(), answers[0]);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveWithTimer) << "a later request creates nothing";
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
}

// Expected trace line; `code` carries both the hexadecimal value and its text. The thread pool
// case below spells its line out in full, so this helper does not vouch for itself alone.
std::string CreationFailureLine(const char* name, const char* code) {
  return std::string("RootServiceLocator\tCreateServiceInstance(): Can't create service '") + name + "' instance: " + code;
}

// Fails when the factory is asked for, before there is anything to instantiate; RefusingService
// covers the later failure of the instance.
result_t UnknownClass(IServiceLocator*, uvo::IObjectFactory** out) noexcept {
  *out = nullptr;
  return uvo::eNotImplemented;
}

// The thread manager and the timer end the creation with their code but leave no trace line. The
// timer fails here although its instance is made on demand, because its factory is already needed
// at start-up.
TEST_F(RootLocatorStartupTest, FailingStartupServiceEndsTheCreationAndIsTracedByName) {
  struct Case {
    uvo::clsid_t classId;
    uvo::system_module::ScopedClassOverride::CreateFactoryFn factory;
    result_t code;
    std::vector<std::string> traced;
  };
  constexpr auto kRefusing = &uvo::CreateFactoryObject<uvo::GenericObjectFactory<RefusingService>>;
  const Case cases[] = {
      {uvo::kThreadPoolClassId, kRefusing, uvo::eUnspecified,
       {"RootServiceLocator\tCreateServiceInstance(): Can't create service 'UVO ThreadPool1' instance: 0x8000004b "
        "(Unspecified error)"}},
      {uvo::kSyncObjectsFactoryClassId, &UnknownClass, uvo::eNotImplemented,
       {CreationFailureLine("UVO Sync objects Factory", "0x80000043 (Not implemented)")}},
      {uvo::kAllocatorsFactoryClassId, kRefusing, uvo::eUnspecified,
       {CreationFailureLine("UVO Allocators Factory", "0x8000004b (Unspecified error)")}},
      {uvo::kThreadManagerClassId, kRefusing, uvo::eUnspecified, {}},
      {uvo::kTimerClassId, &UnknownClass, uvo::eNotImplemented, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.classId);
    // The tracer is shared by all cases, so lines of the previous one must go first.
    tracer_.Clear();
    // Must be in place before Create, which looks the classes up.
    uvo::system_module::ScopedClassOverride failing(c.classId, c.factory);
    iface_ptr_t<IServiceLocator> root;
    EXPECT_EQ(Create(root), c.code);
    EXPECT_FALSE(root);
    EXPECT_EQ(tracer_.Texts(), c.traced);
    for (const auto& line : tracer_.Lines()) EXPECT_EQ(line.level, uvo::trace::LevelError);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_) << "nothing of the failed start-up stays";
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }
}

TEST_F(RootLocatorStartupTest, TimerThatCannotBeCreatedIsTracedOnceAndNotRetried) {
  // Held in an optional so that the override can be lifted halfway through the test.
  std::optional<uvo::system_module::ScopedClassOverride> refusingTimer;
  refusingTimer.emplace(uvo::kTimerClassId, &uvo::CreateFactoryObject<uvo::GenericObjectFactory<RefusingService>>);
  iface_ptr_t<IServiceLocator> root;
  ASSERT_EQ(Create(root), uvo::sOk);
  // A non-null start value, so that the null check proves that the failed call cleared the output.
  void* timer = &timer;
  EXPECT_EQ(root->GetInterface(uvo::ITimer::Iid, 0, &timer), uvo::eUnspecified);
  EXPECT_EQ(timer, nullptr);
  // The real timer class is back from here on, so a second failure can only come from the
  // remembered first one.
  refusingTimer.reset();
  timer = &timer;
  EXPECT_EQ(root->GetInterface(uvo::ITimer::Iid, 0, &timer), uvo::eUnspecified) << "not retried";
  EXPECT_EQ(timer, nullptr);
  EXPECT_EQ(tracer_.Texts(), std::vector<std::string>{CreationFailureLine("UVO Timer", "0x8000004b (Unspecified error)")});
  EXPECT_EQ(Shutdown(root.get()), uvo::sOk);
}

TEST_F(RootLocatorStartupTest, ThreadPoolKeepsOneThreadWhileRunningAndIsWoundDownAtShutdown) {
  iface_ptr_t<IServiceLocator> root;
  ASSERT_EQ(Create(root), uvo::sOk);
  auto pool = Get<uvo::IThreadPool1>(root.get());
  ASSERT_TRUE(pool);
  uvo::ThreadPoolParams params{};
  ASSERT_EQ(pool->GetParams(&params), uvo::sOk);
  EXPECT_EQ(params.MinimumThreads, 1u);
  EXPECT_EQ(params.MaxIdleTimeout, 60000u);
  const uvo::ThreadPoolParams running = params;

  // The pool reference outlives the shutdown, which is what lets the parameters be read again.
  // With a minimum of 0 and an idle timeout of 0 the pool no longer keeps an idle worker.
  ASSERT_EQ(Shutdown(root.get()), uvo::sOk);
  ASSERT_EQ(pool->GetParams(&params), uvo::sOk);
  EXPECT_EQ(params.MinimumThreads, 0u);
  EXPECT_EQ(params.MaxIdleTimeout, 0u);
  EXPECT_EQ(params.MaximumThreads, running.MaximumThreads) << "the other parameters are kept";
  EXPECT_EQ(params.TasksQueueMaxLen, running.TasksQueueMaxLen);
  EXPECT_EQ(params.TerminateTimeout, running.TerminateTimeout);
  pool.reset();
}

}  // namespace
