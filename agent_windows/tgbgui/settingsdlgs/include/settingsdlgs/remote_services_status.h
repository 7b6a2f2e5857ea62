// The agent's connection to its remote services as the status view shows it: the protection
// server's state and address, whether it is local, and the integration server's connection and
// address. Filled when the view opens, kept current by the agent's events while it is open.
#pragma once

#include <tgbgui/dialog_sink.h>

#include <agent/quor_discoverer_events.h>
#include <agent/remote_services_provider.h>
#include <pallimor/product_events.h>
#include <product/common/wstring.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/object_impl.h>

#include <thread_safety/thread_safety.h>

#include <cstdint>

namespace product::ui {

class CRemoteServicesConnectionStatus : public CDialogSink {
 public:
  // Parts of UpdateRnhConnectionInfo.
  static constexpr std::uint32_t kRnhAddress = 1;
  static constexpr std::uint32_t kRnhLocal = 2;

  // Receives the agent's events on any thread and forwards them to the sink while one is set.
  class RemoteServicesProviderEventsTranslator : public IJyProductEvents, public IQuorDiscovererEvents {
   public:
    using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IJyProductEvents>,
                                            uvo::InterfaceEntry<IJyProductEvents::Iid, IJyProductEvents>,
                                            uvo::InterfaceEntry<IQuorDiscovererEvents::Iid, IQuorDiscovererEvents>>;

    // Throws uvo::GetInterfaceException when the locator has no tracer.
    explicit RemoteServicesProviderEventsTranslator(uvo::IServiceLocator* locator);
    virtual ~RemoteServicesProviderEventsTranslator();

    // Subscribes to both kinds of events; a failure is traced and leaves the view without updates.
    void Initialize(CRemoteServicesConnectionStatus* sink);
    // Forgets the sink (an event after this does nothing) and ends both subscriptions.
    void DeInitialize();

    uvo::result_t OnRnhSwitch(bool local) override;
    uvo::result_t OnRnhConnectionRestoring() override;
    uvo::result_t OnRnhConnectionRestored() override;
    uvo::result_t OnProductEventReserved() override;
    uvo::result_t OnQuorConnectionRestoring() override;
    uvo::result_t OnQuorConnectionLost() override;

   private:
    template <class Subscription>
    struct Subscribed {
      uvo::iface_ptr_t<Subscription> subscription;
      uvo::iface_ptr_t<typename Subscription::events_type> sink;
    };
    // Ends the subscription held; a failure is traced.
    template <class Subscription>
    void Unsubscribe(Subscribed<Subscription>& held);
    // Runs the change on the sink under both locks, translator's first.
    template <class Change>
    uvo::result_t Forward(Change change);

    tsa::Mutex lock_;
    CRemoteServicesConnectionStatus* sink_ TSA_GUARDED_BY(lock_) = nullptr;
    // Set at construction, read only after.
    uvo::iface_ptr_t<uvo::ITracer> tracer_;
    Subscribed<IJyProductEventsSubscription> productEvents_ TSA_GUARDED_BY(lock_);
    Subscribed<IQuorDiscovererEventsSubscription> discovererEvents_ TSA_GUARDED_BY(lock_);
  };

  CRemoteServicesConnectionStatus() = default;
  ~CRemoteServicesConnectionStatus() override;

  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInit() override;
  void OnDestroy() override;

  uvo::result_t UpdateRnhConnectionInfo(std::uint32_t parts);
  uvo::result_t UpdateQuorConnectionInfo();

  // The bound values, read under the lock.
  struct Values {
    bool connectionStatus = false;
    std::u16string address;
    bool isLocal = false;
    bool isQuorConnected = false;
    std::u16string quorAddress;
  };
  Values Snapshot();

 private:
  bool rnhInfoLoaded_ TSA_GUARDED_BY(lock_) = false;
  // Taken again by the updates that OnInit and the translator's changes run under it.
  tsa::RecursiveMutex lock_;
  tDWORD connectionStatus_ TSA_GUARDED_BY(lock_) = 0;
  cWString address_ TSA_GUARDED_BY(lock_);
  tDWORD isLocal_ TSA_GUARDED_BY(lock_) = 0;
  tDWORD isQuorConnected_ TSA_GUARDED_BY(lock_) = 0;
  cWString quorAddress_ TSA_GUARDED_BY(lock_);
  uvo::iface_ptr_t<IRemoteServicesProvider> provider_ TSA_GUARDED_BY(lock_);
  // The framework object keeps the locator's allocator.
  uvo::iface_ptr_t<uvo::Object<RemoteServicesProviderEventsTranslator, uvo::LocatorObjectFactory>> translator_;
};

// The sink factory's creator for "remoteServicesConnectionStatus".
CItemSink* CreateRemoteServicesConnectionStatusSink(CItemBase* item, void* context);

}  // namespace product::ui
