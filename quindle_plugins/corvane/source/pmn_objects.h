#pragma once
// The process monitor's framework objects: PmnSipInfoProvider turns process-monitor events of other
// components into older-framework messages, PmnServiceLocator hands out the provider's interfaces,
// and PmnPublication keeps both in the host's locator chain while the monitor is initialised.

#include "corvane.h"

#include <quindle/types.h>

#include <pal/windows.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer_provider.h>

#include <atomic>
#include <cstdint>

namespace corvane {

// The first table of the provider (ids 0, 0xE1F82E5A, 0xF7936EF1).
struct IPmnSipInfo : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xE1F82E5A;
  static constexpr uvo::iid_t kOtherIid = 0xF7936EF1;
  virtual uvo::result_t Method3() = 0;
  virtual uvo::result_t Method4() = 0;
  virtual uvo::result_t Method5() = 0;

 protected:
  ~IPmnSipInfo() = default;
};

// One side of a process-monitor event: five data words and a sixth that says the kind.
struct ProcessMonitorEventData {
  std::uint32_t words[6];
};

struct IProcessMonitorEvents : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xEFD3692B;
  // Each answers 0 when the monitor took the message, else 0x8000004B.
  virtual uvo::result_t OnEventPair(const ProcessMonitorEventData* first, const ProcessMonitorEventData* second,
                                    std::uint16_t wordOne, std::uint16_t wordTwo, std::uint8_t byte) = 0;
  virtual uvo::result_t OnValuePair(std::uint32_t valueOne, std::uint32_t valueTwo) = 0;
  virtual uvo::result_t OnValue(std::uint32_t valueOne) = 0;

 protected:
  ~IProcessMonitorEvents() = default;
};

struct IPmnSipInfoThird : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xF7936EF2;
  virtual uvo::result_t Method3() = 0;

 protected:
  ~IPmnSipInfoThird() = default;
};

struct IPmnSipInfoFourth : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xF89C821F;
  virtual uvo::result_t Method3() = 0;
  virtual uvo::result_t Method4() = 0;

 protected:
  ~IPmnSipInfoFourth() = default;
};

class PmnSipInfoProvider : public IPmnSipInfo,
                           public IProcessMonitorEvents,
                           public IPmnSipInfoThird,
                           public IPmnSipInfoFourth,
                           private uvo::TracerProvider {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IPmnSipInfo>,
                                          uvo::InterfaceEntry<IPmnSipInfo::Iid, IPmnSipInfo>,
                                          uvo::InterfaceEntry<IPmnSipInfo::kOtherIid, IPmnSipInfo>,
                                          uvo::InterfaceEntry<IProcessMonitorEvents::Iid, IProcessMonitorEvents>,
                                          uvo::InterfaceEntry<IPmnSipInfoThird::Iid, IPmnSipInfoThird>,
                                          uvo::InterfaceEntry<IPmnSipInfoFourth::Iid, IPmnSipInfoFourth>>;

  // Throws uvo::GetInterfaceException when the locator has no allocator or tracer.
  explicit PmnSipInfoProvider(uvo::IServiceLocator* host);

  // The monitor whose system interface sends the events and whose shutdown event the last release
  // sets (the event handle is read then, from where the monitor keeps it). Null detaches: events
  // then answer 0x8000004B and the last release sets nothing.
  void Attach(hOBJECT monitor, const HANDLE* shutdownEvent) noexcept;
  void Detach() noexcept { Attach(nullptr, nullptr); }

  // Sets the monitor's shutdown event when attached.
  void FinalRelease() noexcept;

  uvo::result_t Method3() noexcept override;  // IPmnSipInfo and IPmnSipInfoThird
  uvo::result_t Method4() noexcept override;  // IPmnSipInfo and IPmnSipInfoFourth
  uvo::result_t Method5() noexcept override;

  uvo::result_t OnEventPair(const ProcessMonitorEventData* first, const ProcessMonitorEventData* second,
                            std::uint16_t wordOne, std::uint16_t wordTwo, std::uint8_t byte) noexcept override;
  uvo::result_t OnValuePair(std::uint32_t valueOne, std::uint32_t valueTwo) noexcept override;
  uvo::result_t OnValue(std::uint32_t valueOne) noexcept override;

 protected:
  ~PmnSipInfoProvider() = default;

 private:
  // Through the monitor's system interface; 0 when it took the record, else 0x8000004B.
  uvo::result_t Send(cProcessMonitorEvent& event) noexcept;

  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::IServiceLocator> host_;
  // Events may come from any thread while the monitor detaches.
  std::atomic<hOBJECT> monitor_{nullptr};
  std::atomic<const HANDLE*> shutdownEvent_{nullptr};
};

class PmnServiceLocator : public uvo::IServiceLocator, private uvo::TracerProvider {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IServiceLocator>,
                                          uvo::InterfaceEntry<uvo::IServiceLocator::Iid, uvo::IServiceLocator>>;

  explicit PmnServiceLocator(uvo::IServiceLocator* host);

  // Not referenced: the monitor keeps the provider alive while the locator is published.
  void SetProvider(IProcessMonitorEvents* provider) noexcept { provider_ = provider; }

  // The provider's interfaces for parameter 0; anything else 0x80000001 with *out untouched.
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t param, void** out) noexcept override;

 protected:
  ~PmnServiceLocator() = default;

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::IServiceLocator> host_;
  std::atomic<IProcessMonitorEvents*> provider_{nullptr};
};

// PublishFrameworkObjects and DetachProvider (corvane.h) are the monitor's calls into this file.
//
// Creates both objects over the host locator, attaches the provider to `monitor` (whose shutdown
// event its last release sets) and chains the locator in the host's registry. On success `locator`
// and `provider` (the provider's first interface) hold a reference each, releasing what they held.
// A failure is traced at 350 with the monitor as object; a provider created then is gone when
// this returns, its shutdown event set.
bool PublishPmnObjects(uvo::IServiceLocator* host, hOBJECT monitor, const HANDLE* shutdownEvent,
                       uvo::IServiceLocator*& locator, uvo::IObject*& provider) noexcept;

}  // namespace corvane
