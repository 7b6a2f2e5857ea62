#include "pmn_objects.h"

#include "process_monitor_event.h"

#include <plugin/root_trace.h>

#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/service_locator_registry.h>

namespace corvane {

namespace {

constexpr uvo::result_t kNotSupported = static_cast<uvo::result_t>(0x80000042u);
constexpr uvo::result_t kNotDelivered = static_cast<uvo::result_t>(0x8000004Bu);
constexpr tDWORD kLevelPublish = 350;

using ProviderObject = uvo::Object<PmnSipInfoProvider, uvo::LocatorObjectFactory>;
using LocatorObject = uvo::Object<PmnServiceLocator, uvo::LocatorObjectFactory>;

uvo::iface_ptr_t<uvo::IAllocator> HeldAllocator(uvo::IServiceLocator* host) {
  return uvo::GetInterface<uvo::IAllocator>(host);
}

}  // namespace

PmnSipInfoProvider::PmnSipInfoProvider(uvo::IServiceLocator* host)
    : uvo::TracerProvider(uvo::GetInterface<uvo::ITracer>(host).get()), allocator_(HeldAllocator(host)), host_(host) {}

void PmnSipInfoProvider::Attach(hOBJECT monitor, const HANDLE* shutdownEvent) noexcept {
  monitor_.store(monitor);
  shutdownEvent_.store(shutdownEvent);
}

void PmnSipInfoProvider::FinalRelease() noexcept {
  const HANDLE* shutdownEvent = shutdownEvent_.load();
  if (monitor_.load() != nullptr && shutdownEvent != nullptr && *shutdownEvent != nullptr) SetEvent(*shutdownEvent);
}

uvo::result_t PmnSipInfoProvider::Method3() noexcept { return kNotSupported; }
uvo::result_t PmnSipInfoProvider::Method4() noexcept { return kNotSupported; }
uvo::result_t PmnSipInfoProvider::Method5() noexcept { return kNotSupported; }

uvo::result_t PmnSipInfoProvider::OnEventPair(const ProcessMonitorEventData* first,
                                              const ProcessMonitorEventData* second, std::uint16_t wordOne,
                                              std::uint16_t wordTwo, std::uint8_t byte) noexcept {
  ProcessMonitorEventContent content{};
  content.type = kEventTypePair;
  if (first != nullptr) content.itemOne = EventItemContent::From(*first);
  if (second != nullptr) content.itemTwo = EventItemContent::From(*second);
  content.wordOne = wordOne;
  content.wordTwo = wordTwo;
  content.byte = byte;
  return SendProcessMonitorEvent(monitor_.load(), content) ? uvo::sOk : kNotDelivered;
}

uvo::result_t PmnSipInfoProvider::OnValuePair(std::uint32_t valueOne, std::uint32_t valueTwo) noexcept {
  ProcessMonitorEventContent content{};
  content.type = kEventTypeValuePair;
  content.valueOne = valueOne;
  content.valueTwo = valueTwo;
  return SendProcessMonitorEvent(monitor_.load(), content) ? uvo::sOk : kNotDelivered;
}

uvo::result_t PmnSipInfoProvider::OnValue(std::uint32_t valueOne) noexcept {
  ProcessMonitorEventContent content{};
  content.type = kEventTypeValue;
  content.valueOne = valueOne;
  return SendProcessMonitorEvent(monitor_.load(), content) ? uvo::sOk : kNotDelivered;
}

PmnServiceLocator::PmnServiceLocator(uvo::IServiceLocator* host)
    : uvo::TracerProvider(uvo::GetInterface<uvo::ITracer>(host).get()), allocator_(HeldAllocator(host)), host_(host) {}

uvo::result_t PmnServiceLocator::GetInterface(uvo::iid_t iid, std::uint32_t param, void** out) noexcept {
  IProcessMonitorEvents* provider = provider_.load();
  if (param != 0 || provider == nullptr) return uvo::eNoInterface;
  return provider->QueryInterface(iid, out);
}

bool PmnPublication::Publish(uvo::IServiceLocator* host, hOBJECT monitor, const HANDLE* shutdownEvent) noexcept {
  if (host == nullptr) {
    RootTrace(monitor, kLevelPublish, QL_FORMAT_TAG "pmn\tcannot register service locator");
    return false;
  }
  ProviderObject* providerObject = nullptr;
  if (UVO_FAILED(ProviderObject::Create(host, &providerObject))) {
    RootTrace(monitor, kLevelPublish, QL_FORMAT_TAG "pmn\tuvo::Object<PmnSipInfoProvider>::CreateInstance ( failed)");
    return false;
  }
  // Adopts the creation reference: whatever happens below, it goes when this returns.
  uvo::iface_ptr_t<IPmnSipInfo> provider;
  provider.attach(providerObject);
  providerObject->Attach(monitor, shutdownEvent);

  LocatorObject* locatorObject = nullptr;
  if (UVO_FAILED(LocatorObject::Create(host, &locatorObject))) {
    RootTrace(monitor, kLevelPublish, QL_FORMAT_TAG "pmn\tuvo::Object<PmnServiceLocator>::CreateInstance ( failed)");
    return false;
  }
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  locator.attach(locatorObject);
  locatorObject->SetProvider(providerObject);

  const auto registry = uvo::query_interface_cast<uvo::IServiceLocatorRegistry>(host);
  if (!registry || UVO_FAILED(registry->AddLocator(locator.get()))) {
    RootTrace(monitor, kLevelPublish, QL_FORMAT_TAG "pmn\tcannot register service locator");
    return false;
  }
  Release();
  locator_ = std::move(locator);
  provider_ = std::move(provider);
  return true;
}

PmnPublication::Withdrawal PmnPublication::Withdraw(uvo::IServiceLocator* host) noexcept {
  if (!locator_) return Withdrawal::kNothingHeld;
  const auto registry = uvo::query_interface_cast<uvo::IServiceLocatorRegistry>(host);
  if (!registry) {
    // Kept until the monitor goes; its events must no longer reach it.
    if (provider_) Provider()->Detach();
    return Withdrawal::kRegistryMissing;
  }
  (void)registry->RemoveLocator(locator_.get());
  Release();
  return Withdrawal::kWithdrawn;
}

void PmnPublication::Shutdown(uvo::IServiceLocator* host, HANDLE shutdownEvent) noexcept {
  if (Withdraw(host) != Withdrawal::kWithdrawn || shutdownEvent == nullptr) return;
  // Holders that obtained the provider through the locator may still be at work.
  (void)WaitForSingleObject(shutdownEvent, INFINITE);
}

void PmnPublication::Release() noexcept {
  provider_.reset();
  locator_.reset();
}

}  // namespace corvane
