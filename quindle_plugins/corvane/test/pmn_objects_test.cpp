// The process monitor's published objects over a host locator double and the runtime's messages.

#include "pmn_objects.h"

#include "corvane_test_host.h"

#include <pal/windows.h>

#include <latch>
#include <thread>

namespace corvane::test {
namespace {

constexpr uvo::result_t kNotSupported = static_cast<uvo::result_t>(0x80000042u);
constexpr uvo::result_t kNotDelivered = static_cast<uvo::result_t>(0x8000004Bu);

class PmnObjects : public CorvaneTest {
 protected:
  void SetUp() override {
    CorvaneTest::SetUp();
    ASSERT_EQ(RootSystem().CreateObjectQuick(&monitor_, 100, 0, 0), quindle::kOk);
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event_, nullptr);
  }
  void TearDown() override {
    host_.registryAvailable = true;
    (void)publication_.Withdraw(&host_);
    publication_.Release();
    CloseHandle(event_);
    QlSystemOf(monitor_)->CloseObject();
    CorvaneTest::TearDown();
  }

  bool EventSet() const { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

  // The provider's events interface as another component obtains it through the chain.
  uvo::iface_ptr_t<IProcessMonitorEvents> EventsThroughLocator() {
    uvo::iface_ptr_t<IProcessMonitorEvents> events;
    EXPECT_EQ(publication_.Locator()->GetInterface(IProcessMonitorEvents::Iid, 0, events.put_void()), uvo::sOk);
    return events;
  }

  hOBJECT monitor_ = nullptr;
  HANDLE event_ = nullptr;
  PmnPublication publication_;
};

TEST_F(PmnObjects, PublishingChainsTheLocatorWhichAnswersTheProviderForParameterZeroOnly) {
  ASSERT_TRUE(publication_.Publish(&host_, monitor_, &event_));
  EXPECT_EQ(host_.Chain(), std::vector<uvo::IServiceLocator*>{publication_.Locator()});

  void* untouched = &host_;
  EXPECT_EQ(publication_.Locator()->GetInterface(IProcessMonitorEvents::Iid, 1, &untouched), uvo::eNoInterface);
  EXPECT_EQ(untouched, &host_);
  EXPECT_EQ(publication_.Locator()->GetInterface(0x12345678, 0, &untouched), uvo::eNoInterface);
  EXPECT_EQ(untouched, nullptr);

  auto events = EventsThroughLocator();
  EXPECT_EQ(static_cast<IProcessMonitorEvents*>(publication_.Provider()), events.get());

  void* asLocator = nullptr;
  EXPECT_EQ(publication_.Locator()->QueryInterface(uvo::IServiceLocator::Iid, &asLocator), uvo::sOk);
  static_cast<uvo::IObject*>(asLocator)->Release();
  EXPECT_EQ(publication_.Locator()->QueryInterface(IProcessMonitorEvents::Iid, &asLocator), uvo::eNoInterface);
  EXPECT_EQ(asLocator, nullptr);
  EXPECT_TRUE(TracesAt(350).empty());
}

TEST_F(PmnObjects, TheProviderAnswersItsFourTablesAndNothingElse) {
  ASSERT_TRUE(publication_.Publish(&host_, monitor_, &event_));
  PmnSipInfoProvider* provider = publication_.Provider();
  const struct {
    uvo::iid_t iid;
    void* expected;
  } cases[] = {
      {0, static_cast<IPmnSipInfo*>(provider)},
      {0xE1F82E5A, static_cast<IPmnSipInfo*>(provider)},
      {0xF7936EF1, static_cast<IPmnSipInfo*>(provider)},
      {0xEFD3692B, static_cast<IProcessMonitorEvents*>(provider)},
      {0xF7936EF2, static_cast<IPmnSipInfoThird*>(provider)},
      {0xF89C821F, static_cast<IPmnSipInfoFourth*>(provider)},
      {0x84B5BC07, nullptr},
  };
  for (const auto& c : cases) {
    void* found = &host_;
    EXPECT_EQ(static_cast<IPmnSipInfo*>(provider)->QueryInterface(c.iid, &found),
              c.expected != nullptr ? uvo::sOk : uvo::eNoInterface)
        << std::hex << c.iid;
    EXPECT_EQ(found, c.expected) << std::hex << c.iid;
    if (found != nullptr) static_cast<IPmnSipInfo*>(provider)->Release();
  }
  IPmnSipInfo& first = *provider;
  EXPECT_EQ(first.Method3(), kNotSupported);
  EXPECT_EQ(first.Method4(), kNotSupported);
  EXPECT_EQ(first.Method5(), kNotSupported);
  EXPECT_EQ(static_cast<IPmnSipInfoThird&>(*provider).Method3(), kNotSupported);
  EXPECT_EQ(static_cast<IPmnSipInfoFourth&>(*provider).Method3(), kNotSupported);
  EXPECT_EQ(static_cast<IPmnSipInfoFourth&>(*provider).Method4(), kNotSupported);
}

TEST_F(PmnObjects, AFailedRegistryStepDestroysTheProviderAtOnceAndSetsTheEvent) {
  for (const bool registryAvailable : {false, true}) {
    SCOPED_TRACE(registryAvailable);
    ResetEvent(event_);
    QuindleTestHooks()->Reset();
    host_.registryAvailable = registryAvailable;
    host_.addResult = static_cast<uvo::result_t>(0x80000040u);
    EXPECT_FALSE(publication_.Publish(&host_, monitor_, &event_));
    EXPECT_TRUE(EventSet());
    EXPECT_EQ(publication_.Locator(), nullptr);
    EXPECT_EQ(publication_.Provider(), nullptr);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 0);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(TracesAt(350), std::vector<std::string>{"pmn\tcannot register service locator"});
    EXPECT_TRUE(QuindleTestHooks()->TraceTagged(0));
  }
}

TEST_F(PmnObjects, ACreationFailureIsTracedAndNothingIsPublished) {
  allocator_.FailNext(1);
  EXPECT_FALSE(publication_.Publish(&host_, monitor_, &event_));
  EXPECT_EQ(TracesAt(350), std::vector<std::string>{"pmn\tuvo::Object<PmnSipInfoProvider>::CreateInstance ( failed)"});
  EXPECT_TRUE(host_.Chain().empty());

  QuindleTestHooks()->Reset();
  EXPECT_FALSE(publication_.Publish(nullptr, monitor_, &event_));
  EXPECT_EQ(TracesAt(350), std::vector<std::string>{"pmn\tcannot register service locator"});
  EXPECT_FALSE(EventSet());
}

TEST_F(PmnObjects, ShutdownRemovesTheLocatorAndReturnsOnceTheLastHolderLetsGo) {
  ASSERT_TRUE(publication_.Publish(&host_, monitor_, &event_));
  auto events = EventsThroughLocator();
  std::latch removed(1);
  host_.onRemove = [&] { removed.count_down(); };
  std::atomic<bool> returned{false};
  std::thread shutdown([&] {
    publication_.Shutdown(&host_, event_);
    returned = true;
  });
  removed.wait();
  EXPECT_TRUE(host_.Chain().empty());
  // The holder still has the provider: the shutdown is waiting on the event.
  EXPECT_FALSE(returned);
  events.reset();
  shutdown.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(EventSet());
  EXPECT_EQ(publication_.Locator(), nullptr);
}

TEST_F(PmnObjects, WithoutARegistryAtShutdownTheProviderIsDetachedAndKept) {
  ASSERT_TRUE(publication_.Publish(&host_, monitor_, &event_));
  auto events = EventsThroughLocator();
  host_.registryAvailable = false;
  EXPECT_EQ(publication_.Withdraw(&host_), PmnPublication::Withdrawal::kRegistryMissing);
  EXPECT_NE(publication_.Provider(), nullptr);
  // Not waiting: this returns though a holder is left.
  publication_.Shutdown(&host_, event_);
  EXPECT_EQ(events->OnValue(1), kNotDelivered);
  events.reset();
  host_.registryAvailable = true;
  EXPECT_EQ(host_.RemoveLocator(publication_.Locator()), uvo::sOk);
  publication_.Release();
  EXPECT_FALSE(EventSet());
}

TEST_F(PmnObjects, ShutdownWithoutAPublicationDoesNotWait) {
  EXPECT_EQ(publication_.Withdraw(&host_), PmnPublication::Withdrawal::kNothingHeld);
  publication_.Shutdown(&host_, event_);
  EXPECT_FALSE(EventSet());
}

}  // namespace
}  // namespace corvane::test
