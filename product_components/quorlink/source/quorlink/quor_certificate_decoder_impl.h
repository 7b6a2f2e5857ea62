#pragma once
// Turns one certificate (PEM or DER) into numbered fields that a caller in another process can
// show and compare.

#include <quorlink/interfaces.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

#include <zenhal_loader/loader.h>

namespace quor_service::security {

// The field ids; rows that a certificate lacks are left out, ids are never renumbered.
enum class QuorCertificateFieldId : std::int32_t {
  Version = 0,
  Issuer = 1,
  Subject = 2,
  CommonName = 3,
  Organization = 4,
  OrganizationalUnit = 5,
  NotBefore = 6,
  NotAfter = 7,
  SerialNumber = 8,
  Sha1Fingerprint = 9,
  DerEncoding = 10,
};

class QuorCertificateDecoderImpl : public IQuorCertificateDecoder {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorCertificateDecoder>,
                                          uvo::InterfaceEntry<IQuorCertificateDecoder::Iid, IQuorCertificateDecoder>>;

  // Throws uvo::GetInterfaceException without a tracer, std::runtime_error when the crypto
  // library cannot be bound.
  explicit QuorCertificateDecoderImpl(uvo::IServiceLocator* locator);

  uvo::result_t Decode(const uvo::types::byte_vector_t& certificate, QuorCertificateFields& fields) override;

 protected:
  ~QuorCertificateDecoderImpl() = default;

 private:
  uvo_for_zenhal_loader::ZenhalLoadGuard library_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
};

}  // namespace quor_service::security
