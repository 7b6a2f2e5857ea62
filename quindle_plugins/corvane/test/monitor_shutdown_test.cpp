// The monitor's shutdown over its published objects: withdrawn from the registry, then waiting
// until the last holder of the provider lets go.

#include "corvane.h"
#include "pmn_objects.h"

#include "corvane_test_host.h"

#include <latch>
#include <thread>

namespace corvane::test {
namespace {

class MonitorShutdown : public CorvaneTest {
 protected:
  void SetUp() override {
    CorvaneTest::SetUp();
    instance_.hostLocator = &host_;
    instance_.shutdownEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(instance_.shutdownEvent, nullptr);
    header_.data = &instance_;
  }
  void TearDown() override {
    if (instance_.serviceLocator != nullptr) (void)host_.RemoveLocator(instance_.serviceLocator);
    if (instance_.provider != nullptr) instance_.provider->Release();
    if (instance_.serviceLocator != nullptr) instance_.serviceLocator->Release();
    CloseHandle(instance_.shutdownEvent);
    CorvaneTest::TearDown();
  }

  bool EventSet() const { return WaitForSingleObject(instance_.shutdownEvent, 0) == WAIT_OBJECT_0; }
  hOBJECT Monitor() { return &header_; }

  // Only the fields the publication and the shutdown use; the settings are never built.
  CorvaneInstance instance_{};
  QlObjectHeader header_{};
};

TEST_F(MonitorShutdown, RemovesTheLocatorAndReturnsOnceTheLastHolderLetsGo) {
  ASSERT_TRUE(PublishFrameworkObjects(Monitor()));
  uvo::iface_ptr_t<IProcessMonitorEvents> events;
  ASSERT_EQ(instance_.serviceLocator->GetInterface(IProcessMonitorEvents::Iid, 0, events.put_void()), uvo::sOk);
  std::latch removed(1);
  host_.onRemove = [&] { removed.count_down(); };
  std::atomic<bool> returned{false};
  std::thread shutdown([&] {
    EXPECT_EQ(ObjectShutdown(Monitor()), quindle::kOk);
    returned = true;
  });
  removed.wait();
  EXPECT_TRUE(host_.Chain().empty());
  // The holder still has the provider, so the shutdown is still waiting on the event.
  EXPECT_FALSE(returned);
  events.reset();
  shutdown.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(EventSet());
  EXPECT_EQ(instance_.serviceLocator, nullptr);
  EXPECT_EQ(instance_.provider, nullptr);
}

TEST_F(MonitorShutdown, WithoutTheRegistryTheProviderIsDetachedKeptAndNotWaitedFor) {
  ASSERT_TRUE(PublishFrameworkObjects(Monitor()));
  uvo::iface_ptr_t<IProcessMonitorEvents> events;
  ASSERT_EQ(instance_.serviceLocator->GetInterface(IProcessMonitorEvents::Iid, 0, events.put_void()), uvo::sOk);
  host_.registryAvailable = false;
  EXPECT_EQ(ObjectShutdown(Monitor()), quindle::kOk);
  EXPECT_NE(instance_.provider, nullptr);
  EXPECT_EQ(events->OnValue(1), static_cast<uvo::result_t>(0x8000004Bu));
  host_.registryAvailable = true;
  events.reset();
  EXPECT_EQ(host_.RemoveLocator(instance_.serviceLocator), uvo::sOk);
  instance_.provider->Release();
  instance_.serviceLocator->Release();
  instance_.provider = nullptr;
  instance_.serviceLocator = nullptr;
  // Detached: its last release sets nothing.
  EXPECT_FALSE(EventSet());
}

TEST_F(MonitorShutdown, WithoutAPublicationItDoesNotWait) {
  EXPECT_EQ(ObjectShutdown(Monitor()), quindle::kOk);
  EXPECT_FALSE(EventSet());
}

}  // namespace
}  // namespace corvane::test
