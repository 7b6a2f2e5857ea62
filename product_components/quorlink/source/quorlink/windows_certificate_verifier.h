#pragma once
// Judges one server certificate with the Windows chain engine and the SSL server policy; made for
// one call by the certificate validator.

#include <quorlink/records.h>

#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <pal/wincrypt.h>

#include <cstdint>

namespace quor_service::security {

class WindowsCertificateVerifier {
 public:
  // Keeps references only: `der` and `tracer` must outlive the verifier.
  WindowsCertificateVerifier(const uvo::types::byte_vector_t& der, uvo::ITracer* tracer) noexcept
      : der_(der), tracer_(tracer) {}

  // 0 when the chain was built and judged: the findings are appended to `results`.
  uvo::result_t Verify(const uvo::types::u16string_t& serverName, ValidationResults& results);
  uvo::result_t CreateCertificateChain(HCERTSTORE store, PCCERT_CONTEXT context, PCCERT_CHAIN_CONTEXT* chain);
  // 0 with the policy's status, 1 when the policy could not be run.
  uvo::result_t VerifyCertificateChainPolicy(const uvo::types::u16string_t& serverName, PCCERT_CHAIN_CONTEXT chain,
                                             std::uint32_t* policyStatus);

  // The findings for a chain's trust error bits, in the order they are reported.
  static void AppendTrustErrors(DWORD errorStatus, ValidationResults& results);

 private:
  const uvo::types::byte_vector_t& der_;
  uvo::ITracer* tracer_;
};

}  // namespace quor_service::security
