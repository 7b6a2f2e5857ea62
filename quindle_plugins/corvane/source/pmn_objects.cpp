/*
 * Turns callbacks about process events into cProcessMonitorEvent messages to the monitor, and
 * makes these callbacks reachable through the host's locator chain. PublishPmnObjects creates the
 * provider, attaches it to the monitor, hands it to the locator and adds the locator to the host's
 * registry; a lookup then runs from locator to provider, and an event from a callback through Send
 * to the system interface. The provider keeps two atomic pointers into the monitor's side, the
 * object and the place of its shutdown event. They are set by Attach before publication and
 * cleared by Detach, after which events are refused.
 */
#include "pmn_objects.h"

#include <gui_runtime/root_trace.h>

#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/service_locator_registry.h>

namespace corvane {

namespace {

constexpr tDWORD kLevelPublish = 350;

constexpr tERROR kDelivered = 1;
constexpr std::uint32_t kEventTypeValue = 1;
constexpr std::uint32_t kEventTypeValuePair = 3;
constexpr std::uint32_t kEventTypePair = 4;

// Five data words, and the kind: 1 when the sixth word is 1, else 2.
void FillItem(cProcessMonitorEventItem& item, const ProcessMonitorEventData* data) noexcept {
  // A missing side leaves the item as the event's constructor made it, Kind included.
  if (data == nullptr) return;
  for (unsigned i = 0; i < 5; ++i) item.SetWord(i, data->words[i]);
  item.Kind = data->words[5] == 1 ? 1 : 2;
}

using ProviderObject = uvo::Object<PmnSipInfoProvider, uvo::LocatorObjectFactory>;
using LocatorObject = uvo::Object<PmnServiceLocator, uvo::LocatorObjectFactory>;

uvo::iface_ptr_t<uvo::IAllocator> HeldAllocator(uvo::IServiceLocator* host) {
  return uvo::GetInterface<uvo::IAllocator>(host);
}

}  // namespace

PmnSipInfoProvider::PmnSipInfoProvider(uvo::IServiceLocator* host)
    : uvo::TracerProvider(uvo::GetInterface<uvo::ITracer>(host).get()), allocator_(HeldAllocator(host)), host_(host) {}

void PmnSipInfoProvider::Attach(hOBJECT monitor, const HANDLE* shutdownEvent) noexcept {
  // Send needs only the monitor while FinalRelease needs both pointers, so clearing either one is
  // enough to keep the event unset.
  monitor_.store(monitor);
  shutdownEvent_.store(shutdownEvent);
}

// The pointer leads to the monitor's own field, so a handle that has been set to null by then is
// skipped.
void PmnSipInfoProvider::FinalRelease() noexcept {
  const HANDLE* shutdownEvent = shutdownEvent_.load();
  if (monitor_.load() != nullptr && shutdownEvent != nullptr && *shutdownEvent != nullptr) SetEvent(*shutdownEvent);
}

uvo::result_t PmnSipInfoProvider::Method3() noexcept {
  return uvo::eNotSupported;
}
uvo::result_t PmnSipInfoProvider::Method4() noexcept {
  return uvo::eNotSupported;
}
uvo::result_t PmnSipInfoProvider::Method5() noexcept {
  return uvo::eNotSupported;
}

uvo::result_t PmnSipInfoProvider::OnEventPair(const ProcessMonitorEventData* first,
                                              const ProcessMonitorEventData* second, std::uint16_t wordOne,
                                              std::uint16_t wordTwo, std::uint8_t byte) noexcept {
  cProcessMonitorEvent event;
  event.EventType = kEventTypePair;
  FillItem(event.Item1, first);
  FillItem(event.Item2, second);
  event.Word1 = wordOne;
  event.Word2 = wordTwo;
  event.Flag = byte;
  return Send(event);
}

uvo::result_t PmnSipInfoProvider::OnValuePair(std::uint32_t valueOne, std::uint32_t valueTwo) noexcept {
  cProcessMonitorEvent event;
  event.EventType = kEventTypeValuePair;
  event.Value1 = valueOne;
  event.Value2 = valueTwo;
  return Send(event);
}

uvo::result_t PmnSipInfoProvider::OnValue(std::uint32_t valueOne) noexcept {
  cProcessMonitorEvent event;
  event.EventType = kEventTypeValue;
  event.Value1 = valueOne;
  return Send(event);
}

uvo::result_t PmnSipInfoProvider::Send(cProcessMonitorEvent& event) noexcept {
  // Loaded once, so the null check and the call below use the same value even if Detach runs
  // between them.
  const hOBJECT monitor = monitor_.load();
  if (monitor == nullptr) return uvo::eUnspecified;
  tDWORD length = kLengthSerializable;
  const tERROR sent = QlSystemOf(monitor)->SendMessage(kMsgClassProcessMonitor, kMsgProcessMonitorEvent, nullptr,
                                                       &event, &length);
  // Only the exact answer 1 counts as delivered; 0 and other answers that are not errors also
  // become eUnspecified.
  return sent == kDelivered ? uvo::sOk : uvo::eUnspecified;
}

PmnServiceLocator::PmnServiceLocator(uvo::IServiceLocator* host)
    : uvo::TracerProvider(uvo::GetInterface<uvo::ITracer>(host).get()), allocator_(HeldAllocator(host)), host_(host) {}

uvo::result_t PmnServiceLocator::GetInterface(uvo::iid_t iid, std::uint32_t param, void** out) noexcept {
  IProcessMonitorEvents* provider = provider_.load();
  if (param != 0 || provider == nullptr) return uvo::eNoInterface;
  // The provider's interface map decides which ids are known, and the caller gets a reference to
  // the provider itself, not to the locator.
  return provider->QueryInterface(iid, out);
}

bool PublishPmnObjects(uvo::IServiceLocator* host, hOBJECT monitor, const HANDLE* shutdownEvent,
                       uvo::IServiceLocator*& locatorField, uvo::IObject*& providerField) noexcept {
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
  // Done before the locator is chained, because lookups and events may arrive as soon as
  // AddLocator succeeds.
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
  // The fields change only after the locator is chained, so each early return above leaves the
  // earlier pair in place. The detach calls below move the two creation references into the fields
  // without changing a count.
  if (providerField != nullptr) providerField->Release();
  if (locatorField != nullptr) locatorField->Release();
  providerField = provider.detach();
  locatorField = locator.detach();
  return true;
}

bool PublishFrameworkObjects(hOBJECT object) noexcept {
  CorvaneInstance& instance = InstanceOf(object);
  // Passes the address of the event field and not the handle, so the provider sees whatever handle
  // the field holds at its last release.
  return PublishPmnObjects(instance.hostLocator, object, &instance.shutdownEvent, instance.serviceLocator,
                           instance.provider);
}

// Takes only the pointer that PublishPmnObjects stored. The provider has several IObject bases and
// these casts are unchecked, so a pointer to one of the other bases would lead to a wrong address.
void DetachProvider(uvo::IObject* provider) noexcept {
  if (provider != nullptr) static_cast<PmnSipInfoProvider*>(static_cast<IPmnSipInfo*>(provider))->Detach();
}

}  // namespace corvane
