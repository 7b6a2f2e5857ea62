// Certificate stores, contexts and chains over OpenSSL's libcrypto: what a caller needs to build a
// server certificate's chain and run the SSL server policy on it. Trust comes from the system's
// certificate store, or from the file that SSL_CERT_FILE names, read anew for every chain.
#pragma once

#include <pal/base.h>
#include <pal/system_time.h>

using HCERTSTORE = void*;
using HCERTCHAINENGINE = void*;
using HCRYPTPROV_LEGACY = ULONG_PTR;

inline constexpr DWORD X509_ASN_ENCODING = 0x00000001u;
inline constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000u;

// Store providers are small integers passed as LPCSTR.
inline const LPCSTR CERT_STORE_PROV_MEMORY = reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(2));

inline constexpr DWORD CERT_STORE_ADD_NEW = 1u;
inline constexpr DWORD CERT_STORE_ADD_USE_EXISTING = 2u;
inline constexpr DWORD CERT_STORE_ADD_REPLACE_EXISTING = 3u;
inline constexpr DWORD CERT_STORE_ADD_ALWAYS = 4u;

inline constexpr DWORD CERT_CLOSE_STORE_FORCE_FLAG = 0x1u;
inline constexpr DWORD CERT_CLOSE_STORE_CHECK_FLAG = 0x2u;

// Errors (set as the thread's last error).
inline constexpr DWORD CRYPT_E_EXISTS = 0x80092005u;
inline constexpr DWORD CRYPT_E_ASN1_BADTAG = 0x8009310Bu;
inline constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004u;
inline constexpr DWORD CRYPT_E_PENDING_CLOSE = 0x8009200Fu;

// The chain's trust error bits.
inline constexpr DWORD CERT_TRUST_NO_ERROR = 0x00000000u;
inline constexpr DWORD CERT_TRUST_IS_NOT_TIME_VALID = 0x00000001u;
inline constexpr DWORD CERT_TRUST_IS_NOT_TIME_NESTED = 0x00000002u;
inline constexpr DWORD CERT_TRUST_IS_REVOKED = 0x00000004u;
inline constexpr DWORD CERT_TRUST_IS_NOT_SIGNATURE_VALID = 0x00000008u;
inline constexpr DWORD CERT_TRUST_IS_NOT_VALID_FOR_USAGE = 0x00000010u;
inline constexpr DWORD CERT_TRUST_IS_UNTRUSTED_ROOT = 0x00000020u;
inline constexpr DWORD CERT_TRUST_REVOCATION_STATUS_UNKNOWN = 0x00000040u;
inline constexpr DWORD CERT_TRUST_IS_CYCLIC = 0x00000080u;
inline constexpr DWORD CERT_TRUST_INVALID_EXTENSION = 0x00000100u;
inline constexpr DWORD CERT_TRUST_INVALID_POLICY_CONSTRAINTS = 0x00000200u;
inline constexpr DWORD CERT_TRUST_INVALID_BASIC_CONSTRAINTS = 0x00000400u;
inline constexpr DWORD CERT_TRUST_INVALID_NAME_CONSTRAINTS = 0x00000800u;
inline constexpr DWORD CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT = 0x00001000u;
inline constexpr DWORD CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT = 0x00002000u;
inline constexpr DWORD CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT = 0x00004000u;
inline constexpr DWORD CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT = 0x00008000u;
inline constexpr DWORD CERT_TRUST_IS_PARTIAL_CHAIN = 0x00010000u;
inline constexpr DWORD CERT_TRUST_IS_EXPLICIT_DISTRUST = 0x04000000u;
inline constexpr DWORD CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT = 0x08000000u;

inline constexpr DWORD USAGE_MATCH_TYPE_AND = 0u;
inline constexpr DWORD USAGE_MATCH_TYPE_OR = 1u;

inline const LPCSTR CERT_CHAIN_POLICY_SSL = reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(4));
inline constexpr DWORD AUTHTYPE_CLIENT = 1u;
inline constexpr DWORD AUTHTYPE_SERVER = 2u;
inline constexpr DWORD SECURITY_FLAG_IGNORE_REVOCATION = 0x00000080u;
inline constexpr DWORD SECURITY_FLAG_IGNORE_UNKNOWN_CA = 0x00000100u;
inline constexpr DWORD SECURITY_FLAG_IGNORE_WRONG_USAGE = 0x00000200u;
inline constexpr DWORD SECURITY_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000u;
inline constexpr DWORD SECURITY_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000u;

// Policy statuses.
inline constexpr DWORD CERT_E_EXPIRED = 0x800B0101u;
inline constexpr DWORD CERT_E_UNTRUSTEDROOT = 0x800B0109u;
inline constexpr DWORD CERT_E_CHAINING = 0x800B010Au;
inline constexpr DWORD CERT_E_CN_NO_MATCH = 0x800B010Fu;
inline constexpr DWORD CERT_E_WRONG_USAGE = 0x800B0110u;
inline constexpr DWORD TRUST_E_CERT_SIGNATURE = 0x80096004u;
inline constexpr DWORD CERT_E_REVOKED = 0x800B010Cu;
inline constexpr DWORD CERT_E_INVALID_POLICY = 0x800B0113u;

struct CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  void* pCertInfo;  // not decoded: always null
  HCERTSTORE hCertStore;  // always null: a context does not keep its store alive
};
using PCERT_CONTEXT = CERT_CONTEXT*;
using PCCERT_CONTEXT = const CERT_CONTEXT*;

struct CERT_ENHKEY_USAGE {
  DWORD cUsageIdentifier;
  LPSTR* rgpszUsageIdentifier;
};
using CTL_USAGE = CERT_ENHKEY_USAGE;

struct CERT_USAGE_MATCH {
  DWORD dwType;
  CERT_ENHKEY_USAGE Usage;
};

struct CERT_CHAIN_PARA {
  DWORD cbSize;
  CERT_USAGE_MATCH RequestedUsage;
};
using PCERT_CHAIN_PARA = CERT_CHAIN_PARA*;

struct CERT_TRUST_STATUS {
  DWORD dwErrorStatus;
  DWORD dwInfoStatus;
};

// The simple chains are not handed out: only the chain's trust status is.
struct CERT_CHAIN_CONTEXT {
  DWORD cbSize;
  CERT_TRUST_STATUS TrustStatus;
  DWORD cChain;
  void** rgpChain;
};
using PCCERT_CHAIN_CONTEXT = const CERT_CHAIN_CONTEXT*;

struct CERT_CHAIN_POLICY_PARA {
  DWORD cbSize;
  DWORD dwFlags;
  void* pvExtraPolicyPara;
};
using PCERT_CHAIN_POLICY_PARA = CERT_CHAIN_POLICY_PARA*;

struct SSL_EXTRA_CERT_CHAIN_POLICY_PARA {
  DWORD cbSize;
  DWORD dwAuthType;
  DWORD fdwChecks;
  WCHAR* pwszServerName;
};

struct CERT_CHAIN_POLICY_STATUS {
  DWORD cbSize;
  DWORD dwError;
  LONG lChainIndex;
  LONG lElementIndex;
  void* pvExtraPolicyStatus;
};
using PCERT_CHAIN_POLICY_STATUS = CERT_CHAIN_POLICY_STATUS*;

#pragma GCC visibility push(default)
extern "C" {

// Only CERT_STORE_PROV_MEMORY (else ERROR_CALL_NOT_IMPLEMENTED).
HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV_LEGACY hCryptProv,
                                DWORD dwFlags, const void* pvPara);
BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);

// X509_ASN_ENCODING only (else E_INVALIDARG); bytes that are no DER certificate: CRYPT_E_ASN1_BADTAG.
PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                                   DWORD cbCertEncoded);
BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext);
// The store keeps a copy. CERT_STORE_ADD_NEW fails with CRYPT_E_EXISTS on the same encoding.
BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                             DWORD dwAddDisposition, PCCERT_CONTEXT* ppStoreContext);

// Engine null: the user's default. Every verification error of the chain is collected into
// TrustStatus.dwErrorStatus; revocation is never checked. The additional store supplies
// intermediate certificates, never trust.
BOOL WINAPI CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext, LPFILETIME pTime,
                                    HCERTSTORE hAdditionalStore, PCERT_CHAIN_PARA pChainPara, DWORD dwFlags,
                                    LPVOID pvReserved, PCCERT_CHAIN_CONTEXT* ppChainContext);
void WINAPI CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext);

// CERT_CHAIN_POLICY_SSL only (else CRYPT_E_NOT_FOUND). The server's name is a DNS name or an IP
// literal; an empty name matches nothing.
BOOL WINAPI CertVerifyCertificateChainPolicy(LPCSTR pszPolicyOID, PCCERT_CHAIN_CONTEXT pChainContext,
                                             PCERT_CHAIN_POLICY_PARA pPolicyPara,
                                             PCERT_CHAIN_POLICY_STATUS pPolicyStatus);

}  // extern "C"
#pragma GCC visibility pop
