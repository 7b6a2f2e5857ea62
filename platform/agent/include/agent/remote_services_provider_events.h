#pragma once
// The agent's remote-services provider events: the state of the connection
// through which the product reaches its remote services.

#include <component/uvo/rtl/event_dispatcher.h>

namespace product {

struct IRemoteServicesProviderEvents : uvo::IEvents {
  virtual uvo::result_t OnConnectionRestoring() = 0;
  virtual uvo::result_t OnSwitch(bool enabled) = 0;
  virtual uvo::result_t OnConnectionLost() = 0;
  virtual uvo::result_t OnConnectionRestored() = 0;

 protected:
  ~IRemoteServicesProviderEvents() = default;
};

struct IRemoteServicesProviderEventsSubscription
    : uvo::IEventsSubscription<IRemoteServicesProviderEvents, 0xC69E0CE0> {
 protected:
  ~IRemoteServicesProviderEventsSubscription() = default;
};

}  // namespace product
