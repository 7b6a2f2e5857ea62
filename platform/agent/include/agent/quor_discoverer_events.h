#pragma once
// The agent's integration-server discoverer events: the connection to the integration server is
// being restored, or it was lost.

#include <component/uvo/rtl/event_dispatcher.h>

namespace product {

struct IQuorDiscovererEvents : uvo::IEvents {
  static constexpr uvo::iid_t Iid = 0x3B3D820;
  virtual uvo::result_t OnQuorConnectionRestoring() = 0;
  virtual uvo::result_t OnQuorConnectionLost() = 0;

 protected:
  ~IQuorDiscovererEvents() = default;
};

struct IQuorDiscovererEventsSubscription : uvo::IEventsSubscription<IQuorDiscovererEvents, 0xA43563B8> {
 protected:
  ~IQuorDiscovererEventsSubscription() = default;
};

}  // namespace product
