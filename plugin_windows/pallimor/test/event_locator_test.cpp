/*
 * Tests the locator that gives access to the module's two application control dispatchers, each
 * reachable through an events interface and a subscription interface. The fixture offers an
 * allocator and a tracer through a test locator, Create builds the tested locator on top of it,
 * and Get fetches an interface as a raw pointer. The dispatchers are shared by all locators and
 * outlive them, so a test that subscribes a sink has to unsubscribe it. Pointers local to a test
 * are gone before TearDown, which is why it can demand that no allocated block is left.
 */
#include "event_locator.h"

#include <pallimor/app_ctrl_events.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>

#include <gtest/gtest.h>

#include "support/stack_object.h"
#include "support/test_services.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using uvo::iid_t;
using uvo::result_t;

// Get returns void*, so nothing but these ids ties an answer to the interface type a test casts it
// to; a wrong id would make the cast invalid without a compile error.
constexpr iid_t kStartLogEvents = 0x15D8C7B3;
constexpr iid_t kStartLogSubscription = 0x9A84C54F;
constexpr iid_t kControlEvents = 0xD21B6CCD;
constexpr iid_t kControlSubscription = 0x20409ED6;

class StartLogSink final : public uvo::test::StackObject<app_ctrl::IApplicationStartLogEvents> {
 public:
  // Record logs the length of the path, not its text: C:\app.exe has 10 characters and gives
  // "started 10".
  result_t OnApplicationStarted(const uvo::types::u16string_t& path) override { return Record("started", path); }
  result_t OnApplicationBlocked(const uvo::types::u16string_t& path) override { return Record("blocked", path); }
  result_t OnLogTruncated(std::uint32_t removed) override {
    log.push_back("truncated " + std::to_string(removed));
    return uvo::sOk;
  }
  std::vector<std::string> log;

 private:
  result_t Record(const char* what, const uvo::types::u16string_t& path) {
    log.push_back(std::string(what) + " " + std::to_string(path.size()));
    return uvo::sOk;
  }
};

class ControlSink final : public uvo::test::StackObject<app_ctrl::IEnterpriseApplicationControlEvents> {
 public:
  result_t OnRuleApplied(std::uint32_t rule, const uvo::types::u16string_t& path, bool allowed) override {
    log.push_back("rule " + std::to_string(rule) + " " + std::to_string(path.size()) + (allowed ? " allowed" : " denied"));
    // This error has to stop at the dispatcher: the test expects its own OnRuleApplied call to
    // return sOk all the same.
    return uvo::eUnexpected;
  }
  result_t OnRulesChanged() override {
    log.push_back("changed");
    return uvo::sOk;
  }
  result_t OnModeChanged(std::uint32_t mode) override {
    log.push_back("mode " + std::to_string(mode));
    return uvo::sOk;
  }
  std::vector<std::string> log;
};

class ProductEventLocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
  }
  void TearDown() override { EXPECT_EQ(allocator_.LiveBlocks(), 0); }

  result_t Create(uvo::iface_ptr_t<uvo::IServiceLocator>& out) {
    return uvo::CreateObjectInstance<meta_info::ProductEventLocator, uvo::LocatorObjectFactory>(&locator_, out);
  }
  static void* Get(uvo::IServiceLocator& locator, iid_t iid, std::uint32_t param = 0) {
    // Stays null when the request fails without writing it, so a caller can tell a missing answer
    // by the pointer. The tests do not release what they get here, as the dispatchers count no
    // references.
    void* out = nullptr;
    EXPECT_EQ(locator.GetInterface(iid, param, &out), uvo::sOk) << std::hex << iid;
    return out;
  }

  // locator_ is declared last and so destroyed first, while the allocator and tracer it points to
  // still exist.
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

TEST_F(ProductEventLocatorTest, EveryLocatorAnswersWithTheModulesSingleDispatchers) {
  uvo::iface_ptr_t<uvo::IServiceLocator> first, second;
  ASSERT_EQ(Create(first), uvo::sOk);
  ASSERT_EQ(Create(second), uvo::sOk);
  for (iid_t iid : {kStartLogEvents, kStartLogSubscription, kControlEvents, kControlSubscription}) {
    void* answer = Get(*first, iid);
    // Checked before the comparisons, since two null answers would also count as equal.
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer, Get(*second, iid)) << std::hex << iid;
    // The parameter makes no difference.
    EXPECT_EQ(answer, Get(*second, iid, 0x55D1CA4D)) << std::hex << iid;
    EXPECT_EQ(answer, Get(*first, iid, 0xFFFFFFFF)) << std::hex << iid;
  }
  // The equalities above would hold even if one object answered for everything; this shows the two
  // events interfaces are distinct.
  EXPECT_NE(Get(*first, kStartLogEvents), Get(*first, kControlEvents));
}

TEST_F(ProductEventLocatorTest, ASinkSubscribedThroughOneSideHearsTheEventsOfTheOther) {
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  ASSERT_EQ(Create(locator), uvo::sOk);
  auto* startLog = static_cast<app_ctrl::IApplicationStartLogEvents*>(Get(*locator, kStartLogEvents));
  auto* startLogSubscription =
      static_cast<app_ctrl::IApplicationStartLogEventsSubscription*>(Get(*locator, kStartLogSubscription));
  auto* control = static_cast<app_ctrl::IEnterpriseApplicationControlEvents*>(Get(*locator, kControlEvents));
  auto* controlSubscription =
      static_cast<app_ctrl::IEnterpriseApplicationControlEventsSubscription*>(Get(*locator, kControlSubscription));
  StartLogSink startLogSink;
  ControlSink controlSink;
  // Subscribing goes through one interface and raising through the other, so the logs can only
  // fill if both lead to the same dispatcher.
  ASSERT_EQ(startLogSubscription->Subscribe(&startLogSink), uvo::sOk);
  ASSERT_EQ(controlSubscription->Subscribe(&controlSink), uvo::sOk);

  const uvo::types::u16string_t path(u"C:\\app.exe");
  EXPECT_EQ(startLog->OnApplicationStarted(path), uvo::sOk);
  EXPECT_EQ(startLog->OnApplicationBlocked(path), uvo::sOk);
  EXPECT_EQ(startLog->OnLogTruncated(12), uvo::sOk);
  EXPECT_EQ(control->OnRuleApplied(7, path, false), uvo::sOk);
  EXPECT_EQ(control->OnRulesChanged(), uvo::sOk);
  EXPECT_EQ(control->OnModeChanged(2), uvo::sOk);
  EXPECT_EQ(startLogSink.log, (std::vector<std::string>{"started 10", "blocked 10", "truncated 12"}));
  EXPECT_EQ(controlSink.log, (std::vector<std::string>{"rule 7 10 denied", "changed", "mode 2"}));

  // The dispatchers count no references.
  EXPECT_EQ(startLog->AddRef(), 0);
  EXPECT_EQ(control->Release(), 0);
  // The sinks live on the stack and the dispatchers do not end with the test, so a sink left
  // subscribed would be called after its destruction. A count of 1 afterwards shows the dispatcher
  // has dropped its reference.
  ASSERT_EQ(startLogSubscription->Unsubscribe(&startLogSink), uvo::sOk);
  ASSERT_EQ(controlSubscription->Unsubscribe(&controlSink), uvo::sOk);
  EXPECT_EQ(startLogSink.RefCount(), 1);
  EXPECT_EQ(controlSink.RefCount(), 1);
}

TEST_F(ProductEventLocatorTest, AnswersNoOtherIdNotEvenItself) {
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  ASSERT_EQ(Create(locator), uvo::sOk);
  for (iid_t iid : {0u, uvo::IServiceLocator::Iid, uvo::IAllocator::Iid, uvo::ITracer::Iid, 0x2FB9A6B0u}) {
    // Its own address is a handy non-null marker: both a null and an object pointer written by the
    // call would show up as a change.
    void* out = &out;
    EXPECT_EQ(locator->GetInterface(iid, 0, &out), uvo::eNoInterface) << std::hex << iid;
    EXPECT_EQ(out, &out) << "the out pointer is not written";
  }
  void* self = nullptr;
  for (iid_t iid : {0u, uvo::IServiceLocator::Iid}) {
    ASSERT_EQ(locator->QueryInterface(iid, &self), uvo::sOk);
    EXPECT_EQ(self, locator.get());
    // self is a raw pointer, so the reference added by each successful QueryInterface has to be
    // given back by hand.
    locator->Release();
  }
  // Unlike GetInterface above, a refused QueryInterface does overwrite the out pointer with null,
  // and the marker makes that visible.
  self = &self;
  EXPECT_EQ(locator->QueryInterface(kStartLogEvents, &self), uvo::eNoInterface);
  EXPECT_EQ(self, nullptr);
}

TEST_F(ProductEventLocatorTest, LocatorsOnSeveralThreadsShareOneDispatcher) {
  constexpr int kThreads = 4;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<void*> answers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      uvo::iface_ptr_t<uvo::IServiceLocator> locator;
      // A failure on the thread is not reported there; the element stays null and the check after
      // the joins catches it. The locator is released when the lambda ends, yet the answers can
      // still be compared because the dispatcher outlives it.
      if (UVO_SUCCEEDED(Create(locator))) (void)locator->GetInterface(kControlSubscription, 0, &answers[t]);
    });
  for (auto& thread : threads) thread.join();
  for (void* answer : answers) {
    EXPECT_NE(answer, nullptr);
    EXPECT_EQ(answer, answers[0]);
  }
}

TEST_F(ProductEventLocatorTest, ACreatingLocatorWithoutATracerFailsTheCreation) {
  // The fixture is built anew for each test, so the tracer need not be put back.
  locator_.Remove(uvo::ITracer::Iid);
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  EXPECT_EQ(Create(locator), uvo::eNoInterface);
  EXPECT_FALSE(locator);
}

TEST_F(ProductEventLocatorTest, TheLastReleaseGivesTheServicesBack) {
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  ASSERT_EQ(Create(locator), uvo::sOk);
  // Proves that the locator does hold references to the services; otherwise the counts of 1 after
  // the reset would show nothing.
  EXPECT_GT(locator_.RefCount(), 1);
  locator.reset();
  EXPECT_EQ(locator_.RefCount(), 1);
  EXPECT_EQ(tracer_.RefCount(), 1);
  EXPECT_EQ(allocator_.RefCount(), 1);
}

}  // namespace
