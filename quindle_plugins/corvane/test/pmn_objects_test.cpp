// The process monitor's published objects over a host locator double and the runtime's messages.

#include "pmn_objects.h"

#include "corvane.h"

#include "corvane_test_host.h"

#include <pal/windows.h>

#include <latch>
#include <thread>

namespace corvane::test {
namespace {

constexpr uvo::result_t kNotSupported = static_cast<uvo::result_t>(0x80000042u);
// The answer of an event method when the monitor's message was not answered with 1, or when the
// provider has been detached from its monitor.
constexpr uvo::result_t kNotDelivered = static_cast<uvo::result_t>(0x8000004Bu);

// Answers 1, the one value that the provider takes as delivered.
tERROR Deliver(void*, hOBJECT, tDWORD, tDWORD, hOBJECT, void*, tDWORD*) { return 1; }

// Keeps a copy of the record and answers 1.
tERROR Keep(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT msgContext, void* buffer, tDWORD* length) {
  // Checks the form of the message as well: no context object, and a length that is present and
  // set to all ones. Otherwise the answer is 0, which the sending side reports as not delivered,
  // so the calling test fails.
  if (msgContext != nullptr || length == nullptr || *length != 0xFFFFFFFFu) return 0;
  static_cast<cProcessMonitorEvent*>(context)->Assign(static_cast<cSerializable*>(buffer), true, false);
  return 1;
}

class PmnObjects : public CorvaneTest {
 protected:
  void SetUp() override {
    CorvaneTest::SetUp();
    ASSERT_EQ(RootSystem().CreateObjectQuick(&monitor_, 100, 0, 0), quindle::kOk);
    // A manual-reset event, initially not set. It stays set once signalled, so EventSet can look
    // at it repeatedly without consuming the signal.
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event_, nullptr);
  }
  // The order matters: the locator leaves the host's chain before its reference is given back, and
  // the event is closed after the releases because the provider's last release may set it. The
  // monitor goes last, as an attached provider still refers to it.
  void TearDown() override {
    if (locator_ != nullptr) (void)host_.RemoveLocator(locator_);
    Release();
    CloseHandle(event_);
    QlSystemOf(monitor_)->CloseObject();
    CorvaneTest::TearDown();
  }

  bool Publish(uvo::IServiceLocator* host) { return PublishPmnObjects(host, monitor_, &event_, locator_, provider_); }
  // Sets both pointers to null, so a test may release early and TearDown can call this again
  // without a double release.
  void Release() {
    if (provider_ != nullptr) provider_->Release();
    if (locator_ != nullptr) locator_->Release();
    provider_ = nullptr;
    locator_ = nullptr;
  }
  PmnSipInfoProvider* Provider() const {
    // The provider implements several interfaces, each with its own base subobject, so the cast
    // goes down through IPmnSipInfo, the one provider_ is taken to point into. A null pointer
    // stays null, which the failure test relies on.
    return static_cast<PmnSipInfoProvider*>(static_cast<IPmnSipInfo*>(provider_));
  }

  bool EventSet() const { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

  // The provider's events interface as another component obtains it through the chain.
  uvo::iface_ptr_t<IProcessMonitorEvents> EventsThroughLocator() {
    uvo::iface_ptr_t<IProcessMonitorEvents> events;
    EXPECT_EQ(locator_->GetInterface(IProcessMonitorEvents::Iid, 0, events.put_void()), uvo::sOk);
    return events;
  }

  hOBJECT monitor_ = nullptr;
  HANDLE event_ = nullptr;
  // Filled by Publish. Both pointers hold a reference that the fixture has to give back.
  uvo::IServiceLocator* locator_ = nullptr;
  uvo::IObject* provider_ = nullptr;
};

TEST_F(PmnObjects, PublishingChainsTheLocatorWhichAnswersTheProviderForParameterZeroOnly) {
  ASSERT_TRUE(Publish(&host_));
  EXPECT_EQ(host_.Chain(), std::vector<uvo::IServiceLocator*>{locator_});

  // A non-null marker shows what a refusal does to the output. With parameter 1 the pointer is
  // left alone; with parameter 0 and an unknown id it is set to null.
  void* untouched = &host_;
  EXPECT_EQ(locator_->GetInterface(IProcessMonitorEvents::Iid, 1, &untouched), uvo::eNoInterface);
  EXPECT_EQ(untouched, &host_);
  EXPECT_EQ(locator_->GetInterface(0x12345678, 0, &untouched), uvo::eNoInterface);
  EXPECT_EQ(untouched, nullptr);

  auto events = EventsThroughLocator();
  EXPECT_EQ(static_cast<IProcessMonitorEvents*>(Provider()), events.get());

  void* asLocator = nullptr;
  EXPECT_EQ(locator_->QueryInterface(uvo::IServiceLocator::Iid, &asLocator), uvo::sOk);
  static_cast<uvo::IObject*>(asLocator)->Release();
  // The locator hands out the provider through GetInterface but does not claim the provider's
  // interface as its own.
  EXPECT_EQ(locator_->QueryInterface(IProcessMonitorEvents::Iid, &asLocator), uvo::eNoInterface);
  EXPECT_EQ(asLocator, nullptr);
  EXPECT_TRUE(TracesAt(350).empty());
}

TEST_F(PmnObjects, TheProviderAnswersItsFourTablesAndNothingElse) {
  ASSERT_TRUE(Publish(&host_));
  PmnSipInfoProvider* provider = Provider();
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
    // Gives back the reference that a successful QueryInterface added, so the provider's count is
    // unchanged after the loop.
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
  // Two ways to fail: first there is no registry at all, then there is one but adding the locator
  // is refused. Both must end in the same state and the same trace.
  for (const bool registryAvailable : {false, true}) {
    SCOPED_TRACE(registryAvailable);
    // The manual-reset event is still set from the first pass and would make the second pass
    // succeed without a new signal.
    ResetEvent(event_);
    Release();
    QuindleTestHooks()->Reset();
    host_.registryAvailable = registryAvailable;
    host_.addResult = static_cast<uvo::result_t>(0x80000040u);
    EXPECT_FALSE(Publish(&host_));
    EXPECT_TRUE(EventSet());
    EXPECT_EQ(locator_, nullptr);
    EXPECT_EQ(Provider(), nullptr);
    // No module lock and no live block remain, so the provider and the locator were both destroyed
    // before Publish returned.
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 0);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(TracesAt(350), std::vector<std::string>{"pmn\tcannot register service locator"});
    EXPECT_TRUE(QuindleTestHooks()->TraceTagged(0));
  }
}

TEST_F(PmnObjects, ACreationFailureIsTracedAndNothingIsPublished) {
  allocator_.FailNext(1);
  EXPECT_FALSE(Publish(&host_));
  EXPECT_EQ(TracesAt(350), std::vector<std::string>{"pmn\tuvo::Object<PmnSipInfoProvider>::CreateInstance ( failed)"});
  EXPECT_TRUE(host_.Chain().empty());

  QuindleTestHooks()->Reset();
  EXPECT_FALSE(Publish(nullptr));
  EXPECT_EQ(TracesAt(350), std::vector<std::string>{"pmn\tcannot register service locator"});
  // Without a host the trace matches a refused registration, but the event stays unset, so a
  // caller must not wait on it after this failure.
  EXPECT_FALSE(EventSet());
}

TEST_F(PmnObjects, EventsAreDeliveredAsRecordsThroughTheMonitorsMessages) {
  ASSERT_TRUE(Publish(&host_));
  auto events = EventsThroughLocator();
  // No receiver: the runtime answers 2.
  EXPECT_EQ(events->OnValue(5), kNotDelivered);

  cProcessMonitorEvent kept;
  QuindleTestHooks()->SetMessageHandler(kMsgClassProcessMonitor, kMsgProcessMonitorEvent, &Keep, &kept);
  EXPECT_EQ(events->OnValue(5), uvo::sOk);
  // The record's type tells which method sent it: OnValue gives 1, OnValuePair 3 and OnEventPair
  // 4.
  EXPECT_EQ(kept.EventType, 1u);
  EXPECT_EQ(kept.Value1, 5u);

  EXPECT_EQ(events->OnValuePair(6, 7), uvo::sOk);
  EXPECT_EQ(kept.EventType, 3u);
  EXPECT_EQ(kept.Value1, 6u);
  EXPECT_EQ(kept.Value2, 7u);

  // Six words go in, but the record takes over the first five. The last ones, 1 and 7, are there
  // to show that they are not copied: Word(5) of the first item stays 0.
  const ProcessMonitorEventData first{{1, 2, 3, 4, 5, 1}};
  const ProcessMonitorEventData second{{11, 12, 13, 14, 15, 7}};
  EXPECT_EQ(events->OnEventPair(&first, &second, 0xABCD, 0x1234, 0x56), uvo::sOk);
  EXPECT_EQ(kept.EventType, 4u);
  // The kept record still held 6 here from the previous event, so the 0 shows that the copy
  // replaces fields which this event does not use.
  EXPECT_EQ(kept.Value1, 0u);
  EXPECT_EQ(kept.Item1.Kind, 1u);
  EXPECT_EQ(kept.Item2.Kind, 2u);
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(kept.Item1.Word(i), first.words[i]);
    EXPECT_EQ(kept.Item2.Word(i), second.words[i]);
  }
  EXPECT_EQ(kept.Item1.Word(5), 0u);
  EXPECT_EQ(kept.Word1, 0xABCD);
  EXPECT_EQ(kept.Word2, 0x1234);
  EXPECT_EQ(kept.Flag, 0x56);

  QuindleTestHooks()->SetMessageHandler(kMsgClassProcessMonitor, kMsgProcessMonitorEvent, nullptr, nullptr);
  for (const tERROR answer : {0, 2, -1}) {
    SCOPED_TRACE(answer);
    // Static because a lambda passed as a plain function pointer cannot capture a local variable.
    // It is assigned in each round, as the initialisation of a static would run just once.
    static tERROR set;
    set = answer;
    QuindleTestHooks()->SetMessageHandler(
        kMsgClassProcessMonitor, kMsgProcessMonitorEvent,
        [](void*, hOBJECT, tDWORD, tDWORD, hOBJECT, void*, tDWORD*) { return set; }, nullptr);
    EXPECT_EQ(events->OnValue(1), kNotDelivered);
  }
}

TEST_F(PmnObjects, ADetachedProviderNoLongerReachesItsMonitor) {
  ASSERT_TRUE(Publish(&host_));
  auto events = EventsThroughLocator();
  QuindleTestHooks()->SetMessageHandler(kMsgClassProcessMonitor, kMsgProcessMonitorEvent, &Deliver, nullptr);
  EXPECT_EQ(events->OnValue(1), uvo::sOk);
  DetachProvider(provider_);
  EXPECT_EQ(events->OnValue(1), kNotDelivered);
  // One message in the log, from before the detach: the second event was refused inside the
  // provider and never sent to the monitor.
  EXPECT_EQ(QuindleTestHooks()->MessageLog(nullptr, 0), 1u);
  EXPECT_EQ(host_.RemoveLocator(locator_), uvo::sOk);
  Release();
  // The events pointer is the last holder, so the provider goes away here. Its link to the event
  // was cut by the detach, and nothing is signalled.
  events.reset();
  EXPECT_FALSE(EventSet());
  DetachProvider(nullptr);
}

}  // namespace
}  // namespace corvane::test
