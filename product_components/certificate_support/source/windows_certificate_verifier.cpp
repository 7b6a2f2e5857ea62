/*
 * Builds a Windows certificate chain for one DER certificate and reports what is wrong with it as
 * numeric codes. VerifyWith opens a memory store, puts the certificate in it, has the chain built,
 * reports the chain's trust bits and then runs the SSL policy to learn whether the server name
 * fits. Findings are not failures: the call still succeeds with them, while a failed Windows call
 * throws inside the guard. Codes reach the caller as they are found, so a call that fails late may
 * already have delivered some.
 */
#include <certificate_support/windows_certificate_verifier.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

#include <pal/errors.h>
#include <pal/heap.h>

#include <cstring>
#include <iterator>
#include <string>

namespace certificate_support {

namespace {

// The conversion's result is dropped on purpose: the failure being reported matters more than its
// text, so the description is whatever the conversion left.
uvo::types::u16string_t ToDescription(const std::string& text) {
  uvo::types::u16string_t description;
  (void)uvo::text::Utf8ToUtf16(text, description);
  return description;
}

// Takes file and line from the caller so that the failure names the place of the failed call and
// not this helper.
[[noreturn]] void ThrowCheckFailed(const char* file, int line, const std::string& text) {
  uvo::CheckFailedException failure(file, line);
  failure.Description() = ToDescription(text);
  throw failure;
}

// Unlike ThrowCheckFailed it carries a given code, so the result of an inner step is passed on.
[[noreturn]] void ThrowResult(const char* file, int line, uvo::result_t code, const std::string& text) {
  throw uvo::ResultCodeException(file, line, code, ToDescription(text));
}

std::string Decimal(DWORD error) { return std::to_string(error); }

// Lower case, no leading zeros.
std::string Hex(DWORD value) {
  std::string text;
  uvo::text::AppendHex(text, value, uvo::text::HexCase::Lower);
  return text;
}

// Releases what Verify opened on every path.
struct Handles {
  HCERTSTORE store = nullptr;
  PCCERT_CONTEXT context = nullptr;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ~Handles() {
    // Released in the reverse order of opening; members still null were never opened and are
    // skipped.
    if (chain != nullptr) CertFreeCertificateChain(chain);
    if (context != nullptr) CertFreeCertificateContext(context);
    if (store != nullptr) CertCloseStore(store, 0);
  }
};

// These arrays are not const because the usage list takes pointers to writable characters.
char kServerAuth[] = "1.3.6.1.5.5.7.3.1";
char kServerGatedCrypto[] = "1.3.6.1.4.1.311.10.3.3";
char kTrustListSigning[] = "1.3.6.1.4.1.311.10.3.1";
char kTimeStampSigning[] = "1.3.6.1.4.1.311.10.3.2";
char kLifetimeSigning[] = "1.3.6.1.4.1.311.10.3.13";
char kQualifiedSubordination[] = "1.3.6.1.4.1.311.10.3.16";
char kRevokedListSigner[] = "1.3.6.1.4.1.311.10.3.19";

}  // namespace

// Bits 0 to 15 and 16 to 19 are their own codes, while bits 24 and 25 become 20 and 21 and are
// reported between the two groups. For example, 0x01010001 gives 0, 20, 16. Zero gives nothing.
void WindowsCertificateVerifier::AppendTrustErrors(DWORD errorStatus, const AppendFinding& append) {
  DWORD known = 0;
  for (unsigned bit = 0; bit < 16; ++bit) {
    known |= 1u << bit;
    if ((errorStatus & (1u << bit)) != 0) append(static_cast<std::int32_t>(bit));
  }
  known |= 0x03000000u;
  if ((errorStatus & 0x01000000u) != 0) append(20);
  if ((errorStatus & 0x02000000u) != 0) append(21);
  for (unsigned bit = 16; bit < 20; ++bit) {
    known |= 1u << bit;
    if ((errorStatus & (1u << bit)) != 0) append(static_cast<std::int32_t>(bit));
  }
  // However many unlisted bits are set, the code is appended once: 0x00300000 gives a single 22.
  if ((errorStatus & ~known) != 0) append(kOtherError);
}

uvo::result_t WindowsCertificateVerifier::VerifyWith(const uvo::types::u16string_t& serverName,
                                                     const AppendFinding& append) {
  return uvo::GuardedWithTracer(tracer_, nullptr, [&] {
    UVO_TRACE(tracer_, uvo::trace::LevelDebug, scope_ << "::Verify");
    Handles handles;
    // The store starts empty and lives in memory only, so nothing is written to the system's
    // certificate stores.
    handles.store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (handles.store == nullptr)
      ThrowCheckFailed(UVO_SOURCE_FILE, __LINE__,
                       "Can't open certificate store in memory. error = " + Decimal(GetLastError()));
    handles.context =
        CertCreateCertificateContext(X509_ASN_ENCODING, der_.data(), static_cast<DWORD>(der_.size()));
    if (handles.context == nullptr)
      ThrowCheckFailed(UVO_SOURCE_FILE, __LINE__, "Can't get certificate context.error = " + Decimal(GetLastError()));
    // CERT_STORE_ADD_NEW fails when the certificate is already there, which cannot happen in a
    // store just opened. The store takes its own reference, so the context must still be freed.
    if (!CertAddCertificateContextToStore(handles.store, handles.context, CERT_STORE_ADD_NEW, nullptr))
      ThrowCheckFailed(UVO_SOURCE_FILE, __LINE__, "Can't add certificate to store. error = " + Decimal(GetLastError()));

    const uvo::result_t created = CreateCertificateChain(handles.store, handles.context, &handles.chain);
    if (UVO_FAILED(created))
      ThrowResult(UVO_SOURCE_FILE, __LINE__, created, "Can't create certificate chain. error = " + Decimal(GetLastError()));
    // Trust errors do not end the check: the policy runs as well, so one certificate can be
    // reported both for its chain and for its name.
    AppendTrustErrors(handles.chain->TrustStatus.dwErrorStatus, append);

    std::uint32_t policyStatus = 0;
    const uvo::result_t verified = VerifyCertificateChainPolicy(serverName, handles.chain, &policyStatus);
    if (UVO_FAILED(verified))
      ThrowResult(UVO_SOURCE_FILE, __LINE__, verified, "Can't verify certificate chain. error = " + Decimal(GetLastError()));
    // The result 1 is not a failure code, so it gets past the test above. The policy status is 0
    // in that case, and 22 is not followed by 23.
    if (verified == 1) append(kOtherError);
    // Only the name mismatch is taken from the policy status; errors of the chain itself were
    // reported from its trust bits.
    if (policyStatus == CERT_E_CN_NO_MATCH) append(kNameMismatch);
    return uvo::sOk;
  });
}

uvo::result_t WindowsCertificateVerifier::CreateCertificateChain(HCERTSTORE store, PCCERT_CONTEXT context,
                                                                 PCCERT_CHAIN_CONTEXT* chain) {
  return uvo::GuardedWithTracer(tracer_, nullptr, [&] {
    UVO_TRACE(tracer_, uvo::trace::LevelDebug, scope_ << "::CreateCertificateChain");
    UVO_CHECK(store != nullptr && context != nullptr && chain != nullptr);
    LPSTR usages[] = {kServerAuth,      kServerGatedCrypto,      kTrustListSigning, kTimeStampSigning,
                      kLifetimeSigning, kQualifiedSubordination, kRevokedListSigner};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    // With OR, a certificate valid for any one of the listed usages matches; AND would demand all
    // seven.
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    parameters.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(std::size(usages));
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    // A null engine selects the default one and a null time means now. On success the caller owns
    // the chain and must free it, which Handles does in VerifyWith.
    if (!CertGetCertificateChain(nullptr, context, nullptr, store, &parameters, 0, nullptr, chain))
      ThrowCheckFailed(UVO_SOURCE_FILE, __LINE__, "Failed to create certificate chain: 0x" + Hex(GetLastError()));
    return uvo::sOk;
  });
}

uvo::result_t WindowsCertificateVerifier::VerifyCertificateChainPolicy(const uvo::types::u16string_t& serverName,
                                                                       PCCERT_CHAIN_CONTEXT chain,
                                                                       std::uint32_t* policyStatus) {
  return uvo::GuardedWithTracer(tracer_, nullptr, [&] {
    UVO_TRACE(tracer_, uvo::trace::LevelDebug, scope_ << "::VerifyCertificateChainPolicy");
    UVO_CHECK(policyStatus != nullptr);
    *policyStatus = 0;
    const std::size_t length = serverName.size();
    // The policy structure takes a writable, zero-terminated name, hence a copy with room for one
    // more character: a name of 11 characters needs 12.
    auto* name = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (length + 1) * sizeof(WCHAR)));
    if (name == nullptr) {
      // Read first, because the conversion and tracing below may change the thread's last error.
      const DWORD error = GetLastError();
      std::string text;
      (void)uvo::text::Utf16ToUtf8(serverName.data(), static_cast<std::uint32_t>(length), text);
      UVO_TRACE(tracer_, uvo::trace::LevelError,
                scope_ << "::VerifyCertificateChainPolicy"
                       << "LocalAlloc failed for serverName: " << text << ".error = " << error);
      return 1;
    }
    // An empty name copies nothing and becomes an empty string, not a null pointer.
    if (length != 0) std::memcpy(name, serverName.data(), length * sizeof(WCHAR));
    name[length] = u'\0';

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // The policy returns a single status. Unknown root, wrong usage and wrong dates are ignored
    // here, since they would take the place of a name mismatch and the trust bits already report
    // them.
    ssl.fdwChecks =
        SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_WRONG_USAGE | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
    ssl.pwszServerName = name;
    CERT_CHAIN_POLICY_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    // The policy reads ssl and name through this pointer, so both must stay valid until the call
    // returns.
    parameters.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    const BOOL ran = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &parameters, &status);
    // Saved before LocalFree, which may overwrite it.
    const DWORD error = GetLastError();
    LocalFree(name);
    // False means that the policy could not be run. A certificate that fails the policy gives true
    // with the reason in status.dwError.
    if (!ran) {
      UVO_TRACE(tracer_, uvo::trace::LevelError,
                "Error 0x" << Hex(error) << " returned by CertVerifyCertificateChainPolicy.");
      return 1;
    }
    *policyStatus = status.dwError;
    UVO_TRACE(tracer_, uvo::trace::LevelInfo, "PolicyStatus 0x" << Hex(status.dwError) << " returned.");
    return uvo::sOk;
  });
}

}  // namespace certificate_support
