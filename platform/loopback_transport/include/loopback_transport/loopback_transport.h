#pragma once
// Two ends of one remoting connection inside one process, for tests and
// benchmarks. See README.md for what it stands in for.
//
//   iface_ptr_t<remoting::IConnection> first, second;
//   loopback::CreateConnectionPair(&firstLocator, &secondLocator, {}, first, second);
//   ... register stubs on one end, create proxies on the other ...
//   loopback::Disconnect(first.get());  // breaks cycles through registered stubs
//
// Each end creates its stubs and proxies through the IPSFactory that its own
// locator's PS factory registry holds for the interface id.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/util/rtl_impl/remote/call_protocol.h>
#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <cstdint>

namespace uvo::loopback {

enum class Serving : std::uint8_t {
  // Each end has one serving thread; a caller waits for it. A serving thread
  // that itself waits for a reply serves nested requests for its own end.
  TransportThread,
  // Stubs run on the calling thread: the leanest path, for benchmarks.
  CallerThread,
};

struct Options {
  Serving serving = Serving::TransportThread;
};

// Answered by both ends of a pair.
struct ILoopbackControl : IObject {
  static constexpr iid_t Iid = 0x4C0B7A1E;

  // Stops the serving threads after the calls in progress and drops every
  // registered stub; later calls give eRemoteCallFailed. eInvalidState from a
  // serving thread.
  virtual result_t Disconnect() = 0;
  // References that the end `side` (0 first, 1 second) holds on the other's
  // stub `handle`; 0 for an unknown handle.
  virtual std::uint32_t RemoteReferences(std::uint32_t side, std::uint64_t handle) = 0;
  // Stubs registered in the shared table, both ends together.
  virtual std::uint32_t StubCount() = 0;

 protected:
  ~ILoopbackControl() = default;
};

// Creates the pair; `firstLocator` and `secondLocator` supply the ends' PS
// factory registries (they may be the same locator).
result_t CreateConnectionPair(IServiceLocator* firstLocator, IServiceLocator* secondLocator, const Options& options,
                              iface_ptr_t<remoting::IConnection>& first,
                              iface_ptr_t<remoting::IConnection>& second) noexcept;

// Serving threads started and not yet joined, over all pairs.
std::uint32_t ServingThreadCount() noexcept;

// ILoopbackControl::Disconnect of the pair that `connection` belongs to;
// eNoInterface for other connections.
result_t Disconnect(remoting::IConnection* connection) noexcept;

}  // namespace uvo::loopback
