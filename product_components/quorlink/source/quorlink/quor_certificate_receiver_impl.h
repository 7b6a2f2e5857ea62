#pragma once
// Fetches the certificate chain an HTTPS server presents, without trusting it, so that the user can
// be shown the server's certificate and decide whether to trust it.

#include <quorlink/interfaces.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

#include <zenhal_loader/loader.h>

#include <chrono>

namespace quor_service::security {

// The whole exchange is bounded: a server that stalls after the handshake must not hold the caller.
inline constexpr std::chrono::milliseconds kCertificateReceiveTimeout{30000};

class QuorCertificateReceiverImpl : public IQuorCertificateReceiver {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorCertificateReceiver>,
                        uvo::InterfaceEntry<IQuorCertificateReceiver::Iid, IQuorCertificateReceiver>>;

  // Throws uvo::GetInterfaceException without a tracer, std::runtime_error when the crypto
  // library cannot be bound.
  QuorCertificateReceiverImpl(uvo::IServiceLocator* locator, std::chrono::milliseconds timeout);

  uvo::result_t GetCertificateChain(const uvo::types::u16string_t& hostAddress, std::uint16_t hostPort,
                                    QuorCertificateChain& chain) override;

 protected:
  ~QuorCertificateReceiverImpl() = default;

 private:
  uvo_for_zenhal_loader::ZenhalLoadGuard library_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  std::chrono::milliseconds timeout_;
};

// As CreateCertificateReceiver, with the overall time-out of each exchange. libcurl's global
// set-up runs with the first creation; its failure answers 0x8000006B and creates nothing.
uvo::result_t CreateCertificateReceiver(uvo::IServiceLocator* locator, std::chrono::milliseconds timeout,
                                        IQuorCertificateReceiver** receiver);

}  // namespace quor_service::security
