// Certificate stores, contexts and chains over OpenSSL's libcrypto: what a caller needs to build a
// server certificate's chain and run the SSL server policy on it. Trust comes from the system's
// certificate store, or from the file that SSL_CERT_FILE names, read anew for every chain.
// Also the AES part of the cryptographic providers: a verify-only context of the enhanced RSA and
// AES provider, plain AES keys imported from a blob, and whole messages through CBC.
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

// ---------------------------------------------------------------------------------------------
// Cryptographic providers: the AES subset
// ---------------------------------------------------------------------------------------------

using HCRYPTPROV = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using ALG_ID = unsigned int;

inline constexpr DWORD PROV_RSA_AES = 24u;
inline constexpr char MS_ENH_RSA_AES_PROV_A[] = "Microsoft Enhanced RSA and AES Cryptographic Provider";
inline constexpr char16_t MS_ENH_RSA_AES_PROV_W[] = u"Microsoft Enhanced RSA and AES Cryptographic Provider";
inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;
inline constexpr DWORD CRYPT_SILENT = 0x00000040u;

inline constexpr BYTE PLAINTEXTKEYBLOB = 0x8;
inline constexpr BYTE CUR_BLOB_VERSION = 2;
inline constexpr ALG_ID CALG_AES_128 = 0x660Eu;
inline constexpr ALG_ID CALG_AES_192 = 0x660Fu;
inline constexpr ALG_ID CALG_AES_256 = 0x6610u;

struct BLOBHEADER {
  BYTE bType;
  BYTE bVersion;
  WORD reserved;
  ALG_ID aiKeyAlg;
};
using PUBLICKEYSTRUC = BLOBHEADER;

// Errors of the providers (set as the thread's last error).
inline constexpr DWORD NTE_BAD_KEY = 0x80090003u;
inline constexpr DWORD NTE_BAD_LEN = 0x80090004u;
inline constexpr DWORD NTE_BAD_DATA = 0x80090005u;
inline constexpr DWORD NTE_BAD_VER = 0x80090007u;
inline constexpr DWORD NTE_BAD_ALGID = 0x80090008u;
inline constexpr DWORD NTE_BAD_FLAGS = 0x80090009u;
inline constexpr DWORD NTE_BAD_TYPE = 0x8009000Au;
inline constexpr DWORD NTE_BAD_HASH = 0x80090002u;
inline constexpr DWORD NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
inline constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019u;
inline constexpr DWORD NTE_BAD_KEYSET_PARAM = 0x8009001Fu;

#pragma GCC visibility push(default)
extern "C" {

// A verify-only context (CRYPT_VERIFYCONTEXT, CRYPT_SILENT may be added; else NTE_BAD_FLAGS) of the
// enhanced RSA and AES provider, type PROV_RSA_AES (else NTE_PROV_TYPE_NOT_DEF); a null provider
// name is that provider, another name NTE_KEYSET_NOT_DEF; a container name NTE_BAD_KEYSET_PARAM.
BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags);
BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags);
// One more release before the context goes; pdwReserved null and flags 0 (else 87).
BOOL WINAPI CryptContextAddRef(HCRYPTPROV hProv, DWORD* pdwReserved, DWORD dwFlags);
// Flags 0 (else NTE_BAD_FLAGS). Keys already imported keep working until destroyed.
BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
// A PLAINTEXTKEYBLOB of AES-128, -192 or -256: the header, the key's length in bytes (a DWORD),
// the key. No wrapping key (NTE_BAD_KEY), no flags (NTE_BAD_FLAGS); another blob type
// NTE_BAD_TYPE, version NTE_BAD_VER, algorithm NTE_BAD_ALGID; a length that does not fit the
// algorithm or the blob NTE_BAD_DATA.
BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey, DWORD dwFlags,
                           HCRYPTKEY* phKey);
// The whole message as one final block (Final FALSE: ERROR_CALL_NOT_IMPLEMENTED): CBC with a zero
// vector and PKCS #5 padding. A null pbData asks for the size in *pdwDataLen; a buffer shorter
// than the cipher gives ERROR_MORE_DATA with the size; no hash (NTE_BAD_HASH), no flags.
BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen,
                         DWORD dwBufLen);
// In place; *pdwDataLen becomes the plain length. A length that is no multiple of the block, or
// padding that does not check out: NTE_BAD_DATA.
BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen);
BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey);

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
