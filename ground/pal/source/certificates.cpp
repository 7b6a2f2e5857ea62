// Certificate stores, contexts and chains over OpenSSL. A context owns its DER bytes and the parsed
// certificate; a memory store holds its own references to contexts. Chains are verified with a
// callback that records every error and lets verification go on, so that one chain reports all of
// its faults as Windows does.
#include "guarded.h"
#include "internal.h"

#include <pal/cryptui.h>
#include <pal/wincrypt.h>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <thread_safety/thread_safety.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace pal::detail {
namespace {

// Each kind of handle carries its own tag. AsContext, AsStore and AsChain compare it before the
// object is used, so a handle of one kind is not taken for another.
constexpr std::uint64_t kStoreTag = 0x45524f5453545243ull;  // "CRTSTORE"
constexpr std::uint64_t kContextTag = 0x5458544e43545243ull;
constexpr std::uint64_t kChainTag = 0x4e49414843545243ull;

struct CertificateContext {
  CERT_CONTEXT pub{};  // first: the caller's pointer is this object's
  std::uint64_t tag = kContextTag;
  // Starts at one for whoever creates the context: the caller of CertCreateCertificateContext, or
  // the store that made its copy.
  std::atomic<int> references{1};
  // `pub.pbCertEncoded` points into this vector, so it must not change once NewContext has filled
  // it.
  std::vector<BYTE> der;
  X509* x509 = nullptr;

  ~CertificateContext() {
    tag = 0;
    X509_free(x509);
  }
};

struct CertificateStore {
  std::uint64_t tag = kStoreTag;
  tsa::Mutex mutex;
  // Each pointer here stands for one reference, given back when the entry is replaced or the store
  // is closed. The same encoding may appear more than once, through CERT_STORE_ADD_ALWAYS.
  std::vector<CertificateContext*> contexts TSA_GUARDED_BY(mutex);
};

struct ChainContext {
  // Must stay the first member: AsChain casts the caller's pointer to it back to the whole object.
  CERT_CHAIN_CONTEXT pub{};
  std::uint64_t tag = kChainTag;
  // A reference of its own to the end certificate, kept for the later name check, so the caller
  // may free the certificate context before the chain.
  X509* leaf = nullptr;

  ~ChainContext() {
    tag = 0;
    X509_free(leaf);
  }
};

CertificateContext* AsContext(PCCERT_CONTEXT context) noexcept {
  auto* result = reinterpret_cast<CertificateContext*>(const_cast<CERT_CONTEXT*>(context));
  return result != nullptr && result->tag == kContextTag ? result : nullptr;
}

CertificateStore* AsStore(HCERTSTORE store) noexcept {
  auto* result = static_cast<CertificateStore*>(store);
  return result != nullptr && result->tag == kStoreTag ? result : nullptr;
}

ChainContext* AsChain(PCCERT_CHAIN_CONTEXT chain) noexcept {
  auto* result = reinterpret_cast<ChainContext*>(const_cast<CERT_CHAIN_CONTEXT*>(chain));
  return result != nullptr && result->tag == kChainTag ? result : nullptr;
}

void Release(CertificateContext* context) noexcept {
  // fetch_sub gives the count before the subtraction, so 1 means this was the last reference. The
  // acquire-release order makes what other threads did with the context visible before it is
  // deleted.
  if (context->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete context;
}

// Parses the bytes and copies them, so the caller's buffer is not needed afterwards. Gives null
// for bytes that are not exactly one certificate, and throws when memory runs out. The caller owns
// the single reference of the result.
CertificateContext* NewContext(const BYTE* bytes, DWORD size) {
  auto context = std::make_unique<CertificateContext>();
  const unsigned char* cursor = bytes;
  context->x509 = d2i_X509(nullptr, &cursor, static_cast<long>(size));
  // d2i_X509 moves `cursor` past what it parsed. A 1000-byte certificate followed by one more byte
  // leaves it at `bytes` + 1000 instead of `bytes` + 1001 and is refused. On either failure the
  // unique_ptr frees what was built so far.
  if (context->x509 == nullptr || cursor != bytes + size) {
    // OpenSSL keeps errors in a queue per thread; leaving them there could confuse a later,
    // unrelated call on this thread.
    ERR_clear_error();
    return nullptr;
  }
  context->der.assign(bytes, bytes + size);
  context->pub.dwCertEncodingType = X509_ASN_ENCODING;
  context->pub.pbCertEncoded = context->der.data();
  context->pub.cbCertEncoded = size;
  return context.release();
}

// The trust bit of one OpenSSL verification error.
DWORD TrustBitOf(int error) noexcept {
  switch (error) {
    case X509_V_OK:
      return CERT_TRUST_NO_ERROR;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_INVALID_PURPOSE:
      return CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    // The chain is complete up to a self-signed certificate, but that one is not in the trust
    // store. The missing-issuer errors below are a different case, in which no root was reached,
    // and the policy check reports the two with different statuses.
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return CERT_TRUST_IS_UNTRUSTED_ROOT;
    case X509_V_ERR_CERT_REJECTED:
      return CERT_TRUST_IS_EXPLICIT_DISTRUST;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return CERT_TRUST_IS_PARTIAL_CHAIN;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    case X509_V_ERR_INVALID_EXTENSION:
      return CERT_TRUST_INVALID_EXTENSION;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      return CERT_TRUST_INVALID_POLICY_CONSTRAINTS;
    case X509_V_ERR_PERMITTED_VIOLATION:
      return CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT;
    case X509_V_ERR_EXCLUDED_VIOLATION:
      return CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT;
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT;
    default:
      // Anything else still makes the chain fail: never let an unknown error pass as trust.
      return CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;
  }
}

// The slot in which a verification context carries the address of its error bits to CollectErrors.
// It is reserved once for the process, because each request to OpenSSL takes a new slot; it stays
// negative if the request fails, which CertGetCertificateChain checks.
int g_trustIndex = -1;
std::once_flag g_trustIndexOnce;

// Called by OpenSSL during X509_verify_cert, also for certificates that pass. OR-ing makes a
// repeated error harmless.
int CollectErrors(int, X509_STORE_CTX* context) {
  auto* bits = static_cast<DWORD*>(X509_STORE_CTX_get_ex_data(context, g_trustIndex));
  if (bits != nullptr) *bits |= TrustBitOf(X509_STORE_CTX_get_error(context));
  // 1 tells OpenSSL to go on as if the error had not happened. X509_verify_cert can therefore
  // report success for a bad chain, and only the collected bits tell whether it is good.
  return 1;
}

// Whether one certificate's extended key usage, if it has one, allows one of `usages`.
bool AllowsUsage(X509* certificate, const CERT_ENHKEY_USAGE& usages, DWORD matchType) {
  auto* extended =
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr));
  if (extended == nullptr) return true;
  std::vector<std::string> present;
  for (int i = 0; i < sk_ASN1_OBJECT_num(extended); ++i) {
    char text[128];
    // The last argument asks for the dotted number even where OpenSSL knows a name, since the
    // caller's usages are compared as dotted text.
    if (OBJ_obj2txt(text, sizeof text, sk_ASN1_OBJECT_value(extended, i), 1) > 0) present.emplace_back(text);
  }
  EXTENDED_KEY_USAGE_free(extended);
  // 2.5.29.37.0 is the "any extended key usage" identifier, so a certificate that lists it
  // satisfies every requested usage.
  const auto has = [&](const char* oid) {
    for (const auto& item : present)
      if (item == oid || item == "2.5.29.37.0") return true;
    return false;
  };
  // A caller that requests no usage accepts every certificate.
  if (usages.cUsageIdentifier == 0 || usages.rgpszUsageIdentifier == nullptr) return true;
  // With OR the first usage found decides; with AND, or any other match type, the first one
  // missing does. For a certificate that lists only server authentication and a request for server
  // and client authentication, OR gives true and AND gives false at the second usage. A null entry
  // counts as not found.
  for (DWORD i = 0; i < usages.cUsageIdentifier; ++i) {
    const bool found = usages.rgpszUsageIdentifier[i] != nullptr && has(usages.rgpszUsageIdentifier[i]);
    if (matchType == USAGE_MATCH_TYPE_OR && found) return true;
    if (matchType != USAGE_MATCH_TYPE_OR && !found) return false;
  }
  // Reaching the end means that OR found nothing, or that AND missed nothing.
  return matchType != USAGE_MATCH_TYPE_OR;
}

std::time_t ToUnixTime(const FILETIME& time) noexcept {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The 100-nanosecond steps from 1601 to 1970: 134774 days * 86400 seconds * 10000000.
  constexpr std::uint64_t kEpochDifference = 116444736000000000ull;
  // The subtraction is unsigned and would wrap to a huge time for a moment before 1970, so such
  // moments become 1970 itself.
  if (ticks < kEpochDifference) return 0;
  return static_cast<std::time_t>((ticks - kEpochDifference) / 10000000ull);
}

struct StoreFree {
  void operator()(X509_STORE* store) const noexcept { X509_STORE_free(store); }
};
struct StoreContextFree {
  void operator()(X509_STORE_CTX* context) const noexcept { X509_STORE_CTX_free(context); }
};
struct StackFree {
  // Drops one reference per certificate as well as the stack, so every certificate pushed must
  // come with a reference of its own.
  void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_pop_free(stack, X509_free); }
};

// Decides first whether the name is an IP address, because addresses and host names are matched
// against different entries of the certificate. Both checks can also answer with an error code,
// and only 1 counts as a match.
bool NameMatches(X509* leaf, const char16_t* serverName) {
  const std::string name = Utf16ToUtf8(serverName);
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  // Only whether the text parses matters; the bytes are not used. Sixteen are enough for an IPv6
  // address.
  unsigned char address[16];
  if (inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1)
    return X509_check_ip_asc(leaf, name.c_str(), 0) == 1;
  return X509_check_host(leaf, name.data(), name.size(), 0, nullptr) == 1;
}

}  // namespace
}  // namespace pal::detail

using namespace pal::detail;

extern "C" {

HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD, HCRYPTPROV_LEGACY, DWORD, const void*) {
  // Compares the pointer, not text: the provider is a small integer in pointer form and must not
  // be read as a string.
  if (lpszStoreProvider != CERT_STORE_PROV_MEMORY) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  return GuardedLastError<HCERTSTORE>(nullptr, [] { return new CertificateStore; });
}

BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD) {
  // Closing no store counts as success.
  if (hCertStore == nullptr) return TRUE;
  CertificateStore* store = AsStore(hCertStore);
  if (store == nullptr) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return FALSE;
  }
  {
    tsa::Lock lock(store->mutex);
    // Gives back only the store's references. A context handed out through `ppStoreContext` has
    // its own and outlives the store.
    for (CertificateContext* context : store->contexts) Release(context);
  }
  store->tag = 0;
  // The block above has ended by now, because the lock must let go of the mutex before the mutex
  // is destroyed with the store.
  delete store;
  return TRUE;
}

PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                                   DWORD cbCertEncoded) {
  // Tests a single bit, so the usual combination with PKCS_7_ASN_ENCODING (0x00010001) is accepted
  // as well.
  if ((dwCertEncodingType & X509_ASN_ENCODING) == 0 || pbCertEncoded == nullptr || cbCertEncoded == 0) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return nullptr;
  }
  return GuardedLastError<PCCERT_CONTEXT>(nullptr, [&]() -> PCCERT_CONTEXT {
    CertificateContext* context = NewContext(pbCertEncoded, cbCertEncoded);
    if (context == nullptr) {
      SetLastError(CRYPT_E_ASN1_BADTAG);
      return nullptr;
    }
    return &context->pub;
  });
}

BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
  if (pCertContext == nullptr) return TRUE;
  CertificateContext* context = AsContext(pCertContext);
  if (context == nullptr) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return FALSE;
  }
  Release(context);
  return TRUE;
}

BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                             DWORD dwAddDisposition, PCCERT_CONTEXT* ppStoreContext) {
  // Cleared before any check, so a caller never finds an old pointer there after a failure.
  if (ppStoreContext != nullptr) *ppStoreContext = nullptr;
  CertificateStore* store = AsStore(hCertStore);
  CertificateContext* context = AsContext(pCertContext);
  if (store == nullptr || context == nullptr || dwAddDisposition < CERT_STORE_ADD_NEW ||
      dwAddDisposition > CERT_STORE_ADD_ALWAYS) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return FALSE;
  }
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    tsa::Lock lock(store->mutex);
    CertificateContext* existing = nullptr;
    std::size_t existingIndex = 0;
    for (std::size_t i = 0; i < store->contexts.size(); ++i) {
      // Two certificates are the same when their DER bytes are equal; the search stops at the
      // first such entry.
      if (store->contexts[i]->der == context->der) {
        existing = store->contexts[i];
        existingIndex = i;
        break;
      }
    }
    CertificateContext* result = existing;
    if (existing != nullptr && dwAddDisposition == CERT_STORE_ADD_NEW) {
      SetLastError(CRYPT_E_EXISTS);
      return FALSE;
    }
    // With an equal entry present, USE_EXISTING keeps it, REPLACE_EXISTING puts a new copy in its
    // place and ALWAYS adds a second one. With none present, all four dispositions add.
    if (existing == nullptr || dwAddDisposition != CERT_STORE_ADD_USE_EXISTING) {
      // Makes room first, so that push_back below cannot throw and lose the new context, which
      // nothing else owns yet.
      store->contexts.reserve(store->contexts.size() + 1);
      result = NewContext(context->der.data(), static_cast<DWORD>(context->der.size()));
      // These bytes were parsed once already when the caller's context was made, so a failure now
      // is treated as lack of memory.
      if (result == nullptr) throw std::bad_alloc();
      if (existing != nullptr && dwAddDisposition == CERT_STORE_ADD_REPLACE_EXISTING) {
        // The old entry is released only after its replacement exists, so a failure above leaves
        // the store unchanged.
        Release(existing);
        store->contexts[existingIndex] = result;
      } else {
        store->contexts.push_back(result);
      }
    }
    if (ppStoreContext != nullptr) {
      // The caller's own reference, to be given back with CertFreeCertificateContext. It is taken
      // under the store's lock, while the store's reference still keeps the context alive.
      result->references.fetch_add(1, std::memory_order_relaxed);
      *ppStoreContext = &result->pub;
    }
    return TRUE;
  });
}

BOOL WINAPI CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext, LPFILETIME pTime,
                                    HCERTSTORE hAdditionalStore, PCERT_CHAIN_PARA pChainPara, DWORD, LPVOID,
                                    PCCERT_CHAIN_CONTEXT* ppChainContext) {
  if (ppChainContext != nullptr) *ppChainContext = nullptr;
  CertificateContext* context = AsContext(pCertContext);
  CertificateStore* additional = hAdditionalStore != nullptr ? AsStore(hAdditionalStore) : nullptr;
  if (hChainEngine != nullptr || context == nullptr || ppChainContext == nullptr ||
      (hAdditionalStore != nullptr && additional == nullptr)) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return FALSE;
  }
  // Threads that arrive together wait here until the slot is reserved, so none of them reads the
  // index too early.
  std::call_once(g_trustIndexOnce, [] {
    g_trustIndex = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  });
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    std::unique_ptr<X509_STORE, StoreFree> trust(X509_STORE_new());
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    std::unique_ptr<X509_STORE_CTX, StoreContextFree> verification(X509_STORE_CTX_new());
    if (!trust || !untrusted || !verification || g_trustIndex < 0) throw std::bad_alloc();
    // Reads SSL_CERT_FILE and SSL_CERT_DIR now, so that each chain sees the current trust.
    X509_STORE_set_default_paths(trust.get());
    ERR_clear_error();
    if (additional != nullptr) {
      tsa::Lock lock(additional->mutex);
      for (CertificateContext* item : additional->contexts) {
        // The stack gives back a reference for each certificate it holds, so it needs its own. If
        // the push fails the stack does not hold this one, and it is freed by hand. With these
        // references the verification can go on after the lock is released, even if the store
        // changes.
        X509_up_ref(item->x509);
        if (sk_X509_push(untrusted.get(), item->x509) == 0) {
          X509_free(item->x509);
          throw std::bad_alloc();
        }
      }
    }
    // The store's certificates go in as the untrusted list: they can fill gaps in the chain but
    // cannot serve as its trusted root.
    if (X509_STORE_CTX_init(verification.get(), trust.get(), context->x509, untrusted.get()) != 1)
      throw std::bad_alloc();
    DWORD bits = 0;
    // Must be set before X509_verify_cert, which calls CollectErrors with this context. `bits` is
    // a local variable that the callback writes through this pointer.
    X509_STORE_CTX_set_ex_data(verification.get(), g_trustIndex, &bits);
    X509_STORE_CTX_set_verify_cb(verification.get(), CollectErrors);
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(verification.get());
    // Without a time from the caller, OpenSSL checks validity against the current time. The
    // parameters belong to the verification context and are not freed here.
    if (pTime != nullptr) X509_VERIFY_PARAM_set_time(parameters, ToUnixTime(*pTime));
    if (X509_verify_cert(verification.get()) <= 0 && bits == 0) {
      // A failure that never reached the callback still must not read as trust.
      bits = TrustBitOf(X509_STORE_CTX_get_error(verification.get()));
      if (bits == 0) bits = CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;
    }
    ERR_clear_error();

    if (pChainPara != nullptr) {
      // Borrowed from the verification context, so it is read before that context goes away and is
      // not freed.
      STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(verification.get());
      const int count = built != nullptr ? sk_X509_num(built) : 0;
      for (int i = 0; i < count; ++i) {
        // Every certificate of the chain has to allow the usage, not just the first; an issuer
        // without an extended key usage extension does not restrict it.
        if (!AllowsUsage(sk_X509_value(built, i), pChainPara->RequestedUsage.Usage,
                         pChainPara->RequestedUsage.dwType)) {
          bits |= CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
          break;
        }
      }
      // When no chain was built, the usage is still checked on the caller's certificate alone.
      if (count == 0 && !AllowsUsage(context->x509, pChainPara->RequestedUsage.Usage,
                                     pChainPara->RequestedUsage.dwType))
        bits |= CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    }

    // Success here means only that a chain was examined; its faults are in dwErrorStatus, which
    // the caller or the policy check must read. The chain count and list stay zero and null.
    auto* chain = new ChainContext;
    chain->pub.cbSize = sizeof(CERT_CHAIN_CONTEXT);
    chain->pub.TrustStatus.dwErrorStatus = bits;
    X509_up_ref(context->x509);
    chain->leaf = context->x509;
    *ppChainContext = &chain->pub;
    return TRUE;
  });
}

void WINAPI CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext) {
  // A null pointer, or one that does not carry the chain tag, becomes null in AsChain, and
  // deleting null does nothing.
  delete AsChain(pChainContext);
}

BOOL WINAPI CertVerifyCertificateChainPolicy(LPCSTR pszPolicyOID, PCCERT_CHAIN_CONTEXT pChainContext,
                                             PCERT_CHAIN_POLICY_PARA pPolicyPara,
                                             PCERT_CHAIN_POLICY_STATUS pPolicyStatus) {
  if (pszPolicyOID != CERT_CHAIN_POLICY_SSL) {
    SetLastError(CRYPT_E_NOT_FOUND);
    return FALSE;
  }
  ChainContext* chain = AsChain(pChainContext);
  if (chain == nullptr || pPolicyStatus == nullptr) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return FALSE;
  }
  const auto* ssl = pPolicyPara != nullptr
                        ? static_cast<const SSL_EXTRA_CERT_CHAIN_POLICY_PARA*>(pPolicyPara->pvExtraPolicyPara)
                        : nullptr;
  // Without the SSL parameters nothing is ignored, and no server name is compared either.
  const DWORD ignore = ssl != nullptr ? ssl->fdwChecks : 0;
  const DWORD bits = chain->pub.TrustStatus.dwErrorStatus;
  DWORD status = 0;
  // The first matching branch gives the one status reported, so the order is the ranking of
  // faults. With bits 0x21 (untrusted root and expired) the result is CERT_E_UNTRUSTEDROOT; if the
  // caller ignores unknown authorities, the next branch gives CERT_E_EXPIRED. A bad signature
  // comes first and no flag waives it.
  if ((bits & CERT_TRUST_IS_NOT_SIGNATURE_VALID) != 0) {
    status = TRUST_E_CERT_SIGNATURE;
  } else if ((bits & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0 &&
             (ignore & SECURITY_FLAG_IGNORE_UNKNOWN_CA) == 0) {
    status = (bits & CERT_TRUST_IS_PARTIAL_CHAIN) != 0 ? CERT_E_CHAINING : CERT_E_UNTRUSTEDROOT;
  } else if ((bits & CERT_TRUST_IS_NOT_TIME_VALID) != 0 && (ignore & SECURITY_FLAG_IGNORE_CERT_DATE_INVALID) == 0) {
    status = CERT_E_EXPIRED;
  } else if ((bits & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0 && (ignore & SECURITY_FLAG_IGNORE_WRONG_USAGE) == 0) {
    status = CERT_E_WRONG_USAGE;
  } else if ((bits & ~(CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_TIME_VALID |
                       CERT_TRUST_IS_NOT_VALID_FOR_USAGE)) != 0) {
    // Bits that have no branch of their own end up here, and no ignore flag waives them. This also
    // catches the bit that TrustBitOf gives for errors it does not know.
    status = CERT_E_INVALID_POLICY;
  } else if (ssl != nullptr && ssl->dwAuthType == AUTHTYPE_SERVER && ssl->pwszServerName != nullptr &&
             (ignore & SECURITY_FLAG_IGNORE_CERT_CN_INVALID) == 0) {
    // The name is compared only when no earlier branch gave a status, so a name mismatch is never
    // reported in place of a chain fault.
    bool matches = false;
    // Being unable to compare is different from a mismatch: the call itself then fails and leaves
    // `pPolicyStatus` unwritten.
    if (!GuardedLastError<BOOL>(FALSE, [&] {
          matches = NameMatches(chain->leaf, ssl->pwszServerName);
          return TRUE;
        }))
      return FALSE;
    if (!matches) status = CERT_E_CN_NO_MATCH;
  }
  // The verdict is in dwError. The call returns TRUE even for a rejected chain, so callers must
  // check both. The indexes are -1 when there is no fault to point at.
  pPolicyStatus->dwError = status;
  pPolicyStatus->lChainIndex = status == 0 ? -1 : 0;
  pPolicyStatus->lElementIndex = status == 0 ? -1 : 0;
  return TRUE;
}

}  // extern "C"

// ---- The certificate viewer: recorded, never shown ----

namespace {

// The two vectors run in parallel: entry i of `parents` is the window given with entry i of
// `certificates`. Both change under the one lock, so they stay in step.
struct CertificateViews {
  tsa::Mutex lock;
  std::vector<std::vector<BYTE>> certificates TSA_GUARDED_BY(lock);
  std::vector<void*> parents TSA_GUARDED_BY(lock);
};

CertificateViews& Views() {
  static CertificateViews views;
  return views;
}

}  // namespace

namespace pal::detail::seam {

// Hands over everything recorded so far and leaves the record empty, so each view is taken once.
void TakeCertificateViews(std::vector<std::vector<BYTE>>& certificates, std::vector<void*>& parents) {
  CertificateViews& views = Views();
  tsa::Lock guard(views.lock);
  certificates = std::move(views.certificates);
  parents = std::move(views.parents);
  // A moved-from vector is valid but its content is not specified; clearing makes sure that it is
  // empty.
  views.certificates.clear();
  views.parents.clear();
}

}  // namespace pal::detail::seam

extern "C" BOOL WINAPI CryptUIDlgViewCertificateA(PCCRYPTUI_VIEWCERTIFICATE_STRUCTA pCertViewInfo,
                                                  BOOL* pfPropertiesChanged) {
  if (pfPropertiesChanged != nullptr) *pfPropertiesChanged = FALSE;
  // The size must match exactly; a structure of another size is refused before its other fields
  // are read.
  if (pCertViewInfo == nullptr || pCertViewInfo->dwSize != sizeof(CRYPTUI_VIEWCERTIFICATE_STRUCTA) ||
      pCertViewInfo->pCertContext == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const CERT_CONTEXT& context = *pCertViewInfo->pCertContext;
  CertificateViews& views = Views();
  tsa::Lock guard(views.lock);
  // Copies the encoded bytes, so the record stays valid after the caller frees the context.
  views.certificates.emplace_back(context.pbCertEncoded, context.pbCertEncoded + context.cbCertEncoded);
  views.parents.push_back(static_cast<void*>(pCertViewInfo->hwndParent));
  return TRUE;
}
