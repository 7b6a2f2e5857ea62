#pragma once
// Judges one server certificate with the Windows chain engine and the SSL server policy, one object
// per call. The findings are the chain's trust error bits as codes 0 to 22 and a wrong server name
// as 23; each is handed to the caller's list as it is found.

#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <pal/wincrypt.h>

#include <cstdint>
#include <functional>

namespace certificate_support {

// 22: a trust error bit without a code of its own, or the policy check that could not run.
inline constexpr std::int32_t kOtherError = 22;
// 23: the certificate does not name the server.
inline constexpr std::int32_t kNameMismatch = 23;

class WindowsCertificateVerifier {
 public:
  using AppendFinding = std::function<void(std::int32_t)>;

  // `scope` names the caller's class in the trace lines ("<scope>::Verify"). Keeps references only:
  // `scope`, `der` and `tracer` must outlive the verifier.
  WindowsCertificateVerifier(const char* scope, const uvo::types::byte_vector_t& der, uvo::ITracer* tracer) noexcept
      : scope_(scope), der_(der), tracer_(tracer) {}

  // 0 when the chain was built and judged, the findings appended to `results` (a list of codes or
  // of an enumeration over them); 0x80000072 when a chain engine call failed.
  template <class List>
  uvo::result_t Verify(const uvo::types::u16string_t& serverName, List& results) {
    return VerifyWith(serverName, [&results](std::int32_t code) {
      results.push_back(static_cast<typename List::value_type>(code));
    });
  }
  uvo::result_t VerifyWith(const uvo::types::u16string_t& serverName, const AppendFinding& append);

  uvo::result_t CreateCertificateChain(HCERTSTORE store, PCCERT_CONTEXT context, PCCERT_CHAIN_CONTEXT* chain);
  // 0 with the policy's status, 1 when the policy could not be run.
  uvo::result_t VerifyCertificateChainPolicy(const uvo::types::u16string_t& serverName, PCCERT_CHAIN_CONTEXT chain,
                                             std::uint32_t* policyStatus);

  // The findings for a chain's trust error bits, in the order they are reported.
  static void AppendTrustErrors(DWORD errorStatus, const AppendFinding& append);
  template <class List>
  static void AppendTrustErrors(DWORD errorStatus, List& results) {
    AppendTrustErrors(errorStatus, AppendFinding([&results](std::int32_t code) {
                        results.push_back(static_cast<typename List::value_type>(code));
                      }));
  }

 private:
  const char* scope_;
  const uvo::types::byte_vector_t& der_;
  uvo::ITracer* tracer_;
};

}  // namespace certificate_support
