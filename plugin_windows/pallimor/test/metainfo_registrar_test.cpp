// The metainfo registrar through its class factory, over a registry double that records what it
// is asked and can refuse.

#include "metainfo_registrar.h"
#include "module.h"

#include "support/stack_object.h"
#include "support/test_services.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/system/service_locator_registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using meta_info::IMetaInfoRegistry;

// Drives the registrar the way a host would: the fixture's locator supplies an allocator, a tracer
// and the registry double, the class factory creates the registrar over them, and each test then
// calls RegisterMetaInfo and UnregisterMetaInfo. Results are read in three places: the returned
// code, the calls and chain kept by the double, and the lines captured by the tracer. The module
// lock count ties the tests together. It must be zero before a test and again after it, so an
// object that outlives its test shows up in TearDown.
constexpr uvo::iid_t kStartLogSubscriptionIid = 0x9A84C54F;
// Expected in two tests: with no locator made yet, and with one made but refused by the registry.
// The code in the text is the eNotFound that RemoveLocator of the double answers.
constexpr const char kUnregisterFailure[] =
    "metainfo\t[meta_info::MetaInfoRegistrar::UnregisterMetaInfo] Can't unregister product Service locator, error "
    "code = 0x8000004c";

// Chains locators as the framework's registry does: it keeps a reference to each, removing one
// that is not chained answers 0x8000004C. `addResult` makes AddLocator refuse.
class RegistryDouble final : public uvo::test::StackObject<uvo::IServiceLocatorRegistry> {
 public:
  // The call is recorded before the refusal is decided, so a refused attempt still appears in
  // `calls` while `chain` stays as it was. The lists have no lock; the concurrent test relies on a
  // single registration getting this far.
  uvo::result_t AddLocator(uvo::IServiceLocator* locator) override {
    calls.push_back("add");
    if (UVO_FAILED(addResult)) return addResult;
    chain.emplace_back(locator);
    return addResult;
  }
  // Null is recorded under its own name, which lets a test tell a registrar that holds no locator
  // from one whose locator is not chained. Both end in eNotFound, because the search compares raw
  // pointers and finds no match.
  uvo::result_t RemoveLocator(uvo::IServiceLocator* locator) override {
    calls.push_back(locator == nullptr ? "remove null" : "remove");
    for (auto at = chain.begin(); at != chain.end(); ++at)
      if (at->get() == locator) {
        chain.erase(at);
        return uvo::sOk;
      }
    return uvo::eNotFound;
  }

  // Any success code chains the locator, sFalse included, since the test above is for failure and
  // not for equality with sOk.
  uvo::result_t addResult = uvo::sOk;
  std::vector<std::string> calls;
  std::vector<uvo::iface_ptr_t<uvo::IServiceLocator>> chain;
};

class MetaInfoRegistrar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(uvo::detail::ModuleLockCount(), 0) << "another object is alive";
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    locator_.Set(uvo::IServiceLocatorRegistry::Iid, &registry_);
  }
  // The chain goes first: a locator still in it keeps the module lock count above zero and would
  // fail the checks that follow.
  void TearDown() override {
    registry_.chain.clear();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 0);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(tracer_.OpenBuffers(), 0);
  }

  // The factory reference ends with this call, so afterwards the created object alone counts
  // towards the module lock. The result is returned unchecked and `out` is passed straight
  // through, which the failure tests need.
  uvo::result_t Create(uvo::iid_t iid, void** out) {
    uvo::iface_ptr_t<uvo::IObject> factory;
    EXPECT_EQ(uvo::DispatchModuleClass(pallimor::ModuleClasses(), nullptr, meta_info::kMetaInfoRegistrarClassId,
                                       factory.put()),
              uvo::sOk);
    return static_cast<uvo::IObjectFactory*>(factory.get())->CreateInstance(&locator_, iid, out);
  }
  uvo::iface_ptr_t<IMetaInfoRegistry> Create() {
    uvo::iface_ptr_t<IMetaInfoRegistry> registrar;
    EXPECT_EQ(Create(IMetaInfoRegistry::Iid, registrar.put_void()), uvo::sOk);
    return registrar;
  }

  // The chained product locator serves the application-control dispatchers.
  static void ExpectServesEvents(uvo::IServiceLocator* locator) {
    void* subscription = nullptr;
    EXPECT_EQ(locator->GetInterface(kStartLogSubscriptionIid, 0, &subscription), uvo::sOk);
    EXPECT_NE(subscription, nullptr);
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  RegistryDouble registry_;
};

TEST_F(MetaInfoRegistrar, RegistersOneProductLocatorAndTakesTheSameOneOut) {
  auto registrar = Create();
  ASSERT_TRUE(registrar);
  EXPECT_EQ(registrar->RegisterMetaInfo(), uvo::sOk);
  ASSERT_EQ(registry_.chain.size(), 1u);
  const uvo::iface_ptr_t<uvo::IServiceLocator> chained = registry_.chain[0];
  ExpectServesEvents(chained.get());
  EXPECT_EQ(registrar->UnregisterMetaInfo(), uvo::sOk);
  EXPECT_TRUE(registry_.chain.empty()) << "the locator removed is the one added";
  EXPECT_EQ(registry_.calls, (std::vector<std::string>{"add", "remove"}));

  // Registered again: a new locator goes into the chain.
  EXPECT_EQ(registrar->RegisterMetaInfo(), uvo::sOk);
  ASSERT_EQ(registry_.chain.size(), 1u);
  // `chained` still holds the first locator, so its address cannot be reused and differing
  // pointers really mean a new object.
  EXPECT_NE(registry_.chain[0].get(), chained.get());
  ExpectServesEvents(registry_.chain[0].get());
  EXPECT_EQ(registrar->UnregisterMetaInfo(), uvo::sOk);
  EXPECT_TRUE(tracer_.Texts().empty());
}

TEST_F(MetaInfoRegistrar, SecondRegistrationWhileRegisteredIsRefused) {
  auto registrar = Create();
  ASSERT_EQ(registrar->RegisterMetaInfo(), uvo::sOk);
  // The refusal comes from the registrar itself: the recorded calls below show a single "add", so
  // the registry was not asked a second time.
  EXPECT_EQ(registrar->RegisterMetaInfo(), uvo::eAlreadyExists);
  EXPECT_EQ(registry_.chain.size(), 1u);
  EXPECT_EQ(registry_.calls, std::vector<std::string>{"add"});
  EXPECT_EQ(registrar->UnregisterMetaInfo(), uvo::sOk);
  EXPECT_TRUE(registry_.chain.empty());
}

TEST_F(MetaInfoRegistrar, ConcurrentRegistrationsChainOneLocator) {
  auto registrar = Create();
  constexpr int kThreads = 4;
  // Holds every thread until all four have arrived, so that the registrations overlap instead of
  // running one after another.
  std::latch start(kThreads);
  std::atomic<int> registered{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      const uvo::result_t result = registrar->RegisterMetaInfo();
      (result == uvo::sOk ? registered : refused) += result == uvo::sOk || result == uvo::eAlreadyExists ? 1 : 0;
    });
  for (std::thread& thread : threads) thread.join();
  // A thread that got some other code adds 0 to `refused`, so the expected 1 and 3 also prove that
  // no third result occurred.
  EXPECT_EQ(registered.load(), 1);
  EXPECT_EQ(refused.load(), kThreads - 1);
  EXPECT_EQ(registry_.chain.size(), 1u);
  EXPECT_EQ(registrar->UnregisterMetaInfo(), uvo::sOk);
}

TEST_F(MetaInfoRegistrar, UnregisterBeforeRegisterReportsTheRegistrysCode) {
  auto registrar = Create();
  // The registrar does not stop at having nothing to remove. It hands null to the registry and
  // returns the registry's answer.
  EXPECT_EQ(registrar->UnregisterMetaInfo(), uvo::eNotFound);
  EXPECT_EQ(registry_.calls, std::vector<std::string>{"remove null"});
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 300u);
  EXPECT_EQ(lines[0].text, kUnregisterFailure);

  // A tracer that takes no level-300 lines gets none; the result stays.
  tracer_.Clear();
  tracer_.SetMaxLevel(200);
  EXPECT_EQ(registrar->UnregisterMetaInfo(), uvo::eNotFound);
  EXPECT_TRUE(tracer_.Texts().empty());
}

TEST_F(MetaInfoRegistrar, RefusedRegistrationKeepsTheLocatorAndMayBeRetried) {
  auto registrar = Create();
  registry_.addResult = uvo::eAccessDenied;
  EXPECT_EQ(registrar->RegisterMetaInfo(), uvo::eAccessDenied);
  EXPECT_EQ(tracer_.Texts(),
            std::vector<std::string>{"metainfo\t[meta_info::MetaInfoRegistrar::RegisterMetaInfo] Can't register "
                                     "product Service locator, error code = 0x80000045"});
  tracer_.Clear();
  // The held locator is not in the chain: the registry does not know it.
  EXPECT_EQ(registrar->UnregisterMetaInfo(), uvo::eNotFound);
  // The entry is "remove" and not "remove null": the locator made for the refused attempt is still
  // held and is what gets passed on.
  EXPECT_EQ(registry_.calls, (std::vector<std::string>{"add", "remove"}));
  EXPECT_EQ(tracer_.Texts(), std::vector<std::string>{kUnregisterFailure});

  // Not chained, so not registered: another attempt goes ahead.
  registry_.addResult = uvo::sFalse;
  // The double chains on sFalse, and the registrar turns that success into sOk.
  EXPECT_EQ(registrar->RegisterMetaInfo(), uvo::sOk) << "a success with a remark is reported as 0";
  ASSERT_EQ(registry_.chain.size(), 1u);
  EXPECT_EQ(registrar->UnregisterMetaInfo(), uvo::sOk);
}

TEST_F(MetaInfoRegistrar, ProductLocatorThatCannotBeCreatedIsTraced) {
  auto registrar = Create();
  // Armed after the registrar exists, so the failing allocation falls within RegisterMetaInfo and
  // not within the creation of the registrar.
  allocator_.FailNext(1);
  EXPECT_EQ(registrar->RegisterMetaInfo(), uvo::eOutOfMemory);
  const auto texts = tracer_.Texts();
  ASSERT_FALSE(texts.empty());
  // Only the last line is compared, as deeper layers may have traced the same failure before it.
  EXPECT_EQ(texts.back(),
            "metainfo\t[meta_info::MetaInfoRegistrar::RegisterMetaInfo] Can't create product PS-factory registry, "
            "error code = 0x80000041");
  EXPECT_TRUE(registry_.calls.empty());
  // The failure was set for one allocation, and the failed attempt left no state that blocks a
  // second one.
  EXPECT_EQ(registrar->RegisterMetaInfo(), uvo::sOk);
  EXPECT_EQ(registrar->UnregisterMetaInfo(), uvo::sOk);
}

TEST_F(MetaInfoRegistrar, RegistrarDestroyedWhileRegisteredLeavesItsLocatorChained) {
  auto registrar = Create();
  ASSERT_EQ(registrar->RegisterMetaInfo(), uvo::sOk);
  // Destruction does not unregister. The reference held by the chain keeps the locator working
  // until TearDown clears it.
  registrar.reset();
  ASSERT_EQ(registry_.chain.size(), 1u);
  ExpectServesEvents(registry_.chain[0].get());
  EXPECT_EQ(uvo::detail::ModuleLockCount(), 1) << "only the chained locator is left";
}

TEST_F(MetaInfoRegistrar, AnswersOnlyItsOwnInterfaces) {
  auto registrar = Create();
  void* out = nullptr;
  for (uvo::iid_t iid : {uvo::iid_t{0}, IMetaInfoRegistry::Iid}) {
    EXPECT_EQ(registrar->QueryInterface(iid, &out), uvo::sOk);
    EXPECT_EQ(out, static_cast<IMetaInfoRegistry*>(registrar.get()));
    // Balances the reference added by the successful query; without it the registrar would outlive
    // the test.
    registrar->Release();
  }
  // A non-null start value, so that the null found afterwards must have been written by the
  // refused query.
  out = &out;
  EXPECT_EQ(registrar->QueryInterface(uvo::IServiceLocator::Iid, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST_F(MetaInfoRegistrar, CreationFailsWithTheLocatorsCode) {
  struct Case {
    const char* name;
    uvo::iid_t missing;
    const char* line;
  };
  const Case cases[] = {
      {"no registry", uvo::IServiceLocatorRegistry::Iid,
       "metainfo\t[meta_info::MetaInfoRegistrar::FinalConstruct] Can't get global Service locator registry, error "
       "code = 0x80000001"},
      {"no tracer", uvo::ITracer::Iid, nullptr},
      {"no allocator", uvo::IAllocator::Iid, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    locator_.Remove(c.missing);
    // Here the start value must survive, unlike in a refused QueryInterface, which writes null.
    void* out = &out;
    EXPECT_EQ(Create(IMetaInfoRegistry::Iid, &out), uvo::eNoInterface);
    EXPECT_EQ(out, &out) << "a failed creation leaves the out pointer";
    // A case with a null line leaves the traced text unchecked.
    if (c.line != nullptr) {
      EXPECT_EQ(tracer_.Texts(), std::vector<std::string>{c.line});
    }
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 0);
    tracer_.Clear();
    // Puts the removed service back, so each case lacks exactly one, and checks again that no
    // object is alive.
    SetUp();
  }
}

}  // namespace
