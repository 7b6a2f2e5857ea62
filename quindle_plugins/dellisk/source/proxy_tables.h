// The proxy descriptions that the plug-in hands the remote manager: per interface a table of
// forwarders with a trailer leading to the argument descriptors, and the 25 registrations.
#pragma once

#include <quindle/remote.h>

#include <cstddef>

namespace dellisk {

// The object, then the method's own arguments, read in place by the remote manager.
using ProxyForwarder = tERROR (*)(hOBJECT object, ...);

// N forwarders (null where a method is not forwarded), then the trailer with the descriptor array.
template <std::size_t N>
struct ProxyMethodTable {
  ProxyForwarder entries[N];
  QlProxyTrailer trailer;
};

// One RegisterProxy call.
struct ProxyRegistration {
  tIID iid;
  const void* table;
  tDWORD tableSize;
  const void* second;
  tDWORD secondSize;
  tIID parent;
};

inline constexpr std::size_t kProxyCount = 25;

// In registration order.
extern const ProxyRegistration kProxyRegistrations[kProxyCount];

}  // namespace dellisk
