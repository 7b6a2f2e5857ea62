/*
 * Fills the function table through which the library hashes data and checks signatures with GOST
 * 2012. Hashing is stateful: CreateHashContext builds a context that carries its own operations,
 * data goes in through Update or UpdateDigest, FinalCopy or Final gives the digest, and Destroy
 * ends the context. VerifySignatureValue keeps nothing between calls: it takes apart the signature
 * and key, loads the key into a temporary verifier and maps the outcome to a library result.
 * TRUV_GetProvider reads the address of the table in use back from an instance.
 */
#include <signature_library/provider.h>

#include <signature_library/gost2012_hash.h>

#include "armour_frame.h"
#include "gost2012.h"
#include "root_registry.h"

#include <cstring>

namespace {

// Used by both the size query and the real initialisation, which have to ask for the same digest
// length or the allocated state could be the wrong size.
constexpr std::uint32_t kDigestBits = 256;
// A signature or key of exactly this size carries no parameter-set byte and belongs to the
// default set.
constexpr std::uint32_t kUnprefixedSize = 64;
constexpr const char kFormatTag[] = "<crypto_pro:ver:1.0.1>";

// The state size the hash reports for itself; 0 when it does not answer.
std::size_t HashStateSize() {
  std::size_t size = 0;
  // With no state given, the call serves only to learn the size, and -2 is the one result accepted
  // as an answer to that.
  if (Gost2012HashInit(nullptr, &size, kDigestBits, nullptr) != -2) return 0;
  return size;
}

// The hash functions work on the handle that initialisation returned. The allocation behind it is
// kept apart in `state`, which is the pointer to free.
Gost2012HashContext* HashState(const TRUV_HASH_CONTEXT* context) {
  return static_cast<Gost2012HashContext*>(context->handle);
}

std::uint32_t DigestSize(const TRUV_HASH_CONTEXT* context) { return context->digestSize; }

TRUV_RESULT Update(TRUV_HASH_CONTEXT* context, const void* data, std::size_t size) {
  return Gost2012HashUpdate(HashState(context), data, size) == 0 ? TRUV_OK : TRUV_ERR_CRYPTO;
}

// Takes no length: `digest` must hold at least digestSize bytes, as a digest written by Final or
// FinalCopy of such a context does.
TRUV_RESULT UpdateDigest(TRUV_HASH_CONTEXT* context, const std::uint8_t* digest) {
  return Update(context, digest, context->digestSize);
}

TRUV_RESULT Final(TRUV_HASH_CONTEXT* context, std::uint8_t* digest) {
  return Gost2012HashFinal(HashState(context), digest, context->digestSize) == 0 ? TRUV_OK : TRUV_ERR_CRYPTO;
}

// Gives the digest of the data so far and leaves the context able to take more, because the
// finalisation runs on a copy of the state. The price is an allocation on each call, so it can
// fail for lack of memory where Final cannot.
TRUV_RESULT FinalCopy(TRUV_HASH_CONTEXT* context, std::uint8_t* digest) {
  const std::size_t size = HashStateSize();
  // The copy below writes a whole Gost2012HashContext, so a smaller block would be overrun. The
  // test also catches the 0 that stands for no answer.
  if (size < sizeof(Gost2012HashContext)) return TRUV_ERR_CRYPTO;
  auto* copy = static_cast<Gost2012HashContext*>(TRUV_Allocate(size));
  if (copy == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
  // The state holds no addresses of itself, so a byte copy is a working state.
  std::memcpy(copy, HashState(context), sizeof(Gost2012HashContext));
  const int result = Gost2012HashFinal(copy, digest, context->digestSize);
  TRUV_FreeWiped(copy, size);
  return result == 0 ? TRUV_OK : TRUV_ERR_CRYPTO;
}

// The state goes first because its address is stored in the context. It is wiped since it depends
// on the hashed data.
void Destroy(TRUV_HASH_CONTEXT* context) {
  if (context == nullptr) return;
  TRUV_FreeWiped(context->state, HashStateSize());
  TRUV_Free(context);
}

constexpr TRUV_HASH_OPERATIONS kHashOperations = {DigestSize, UpdateDigest, Update, FinalCopy, Final, Destroy};

// The caller's pointer is cleared first and set only when state, handle and operations are all in
// place, so a failure never hands out a half-built context. Each failing step releases what the
// earlier ones allocated.
TRUV_RESULT CreateHashContext(TRUV_PARLIST* /*instance*/, TRUV_HASH_CONTEXT** context) {
  if (context == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  *context = nullptr;
  auto* created = static_cast<TRUV_HASH_CONTEXT*>(TRUV_Allocate(sizeof(TRUV_HASH_CONTEXT)));
  if (created == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
  std::size_t size = HashStateSize();
  if (size == 0) {
    TRUV_Free(created);
    return TRUV_ERR_CRYPTO;
  }
  void* state = TRUV_Allocate(size);
  if (state == nullptr) {
    TRUV_Free(created);
    return TRUV_ERR_OUT_OF_MEMORY;
  }
  Gost2012HashContext* handle = nullptr;
  if (Gost2012HashInit(state, &size, kDigestBits, &handle) != 0 || handle == nullptr) {
    TRUV_FreeWiped(state, size);
    TRUV_Free(created);
    return TRUV_ERR_CRYPTO;
  }
  created->operations = &kHashOperations;
  created->state = state;
  created->handle = handle;
  created->digestSize = TRUV_GOST2012_DIGEST_SIZE;
  *context = created;
  return TRUV_OK;
}

// Coordinate size of a known parameter set; 0 for any other.
std::uint32_t CoordinateSize(std::uint8_t set) {
  // A signature or key holds two numbers of this size: 64 bytes for the first group, 128 for the
  // second.
  switch (set) {
    case 1:
    case 2:
    case 3:
    case 4:
      return 32;
    case 100:
    case 101:
    case 102:
      return 64;
    default:
      return 0;
  }
}

// Splits a signature or key into its parameter set and the numbers after the optional set byte.
bool SplitParameterSet(const std::uint8_t* bytes, std::uint32_t size, std::uint8_t* set, const std::uint8_t** numbers,
                       std::uint32_t* numbersSize) {
  // The length alone decides. 64 bytes are taken whole, while 65 bytes starting with 1 give set 1
  // and 64 bytes of numbers, and 129 bytes starting with 100 give set 100 and 128 bytes.
  if (size == kUnprefixedSize) {
    *set = truv::armour::kDefaultParameterSet;
    *numbers = bytes;
    *numbersSize = size;
  } else {
    if (size == 0) return false;
    *set = bytes[0];
    *numbers = bytes + 1;
    *numbersSize = size - 1;
  }
  const std::uint32_t coordinate = CoordinateSize(*set);
  // Only a minimum is required here, so surplus bytes pass. The caller decides whether to accept
  // them.
  return coordinate != 0 && *numbersSize >= 2 * coordinate;
}

TRUV_RESULT VerifySignatureValue(TRUV_PARLIST* /*instance*/, const std::uint8_t* signature,
                                 std::uint32_t signatureSize, const std::uint8_t* hash, std::uint32_t hashSize,
                                 const std::uint8_t* key, std::uint32_t keySize) {
  if (signature == nullptr || hash == nullptr || key == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  std::uint8_t signatureSet = 0, keySet = 0;
  const std::uint8_t* numbers = nullptr;
  const std::uint8_t* point = nullptr;
  std::uint32_t numbersSize = 0, pointSize = 0;
  if (!SplitParameterSet(signature, signatureSize, &signatureSet, &numbers, &numbersSize) ||
      !SplitParameterSet(key, keySize, &keySet, &point, &pointSize) || signatureSet != keySet) {
    return TRUV_ERR_INVALID_SIGNATURE;
  }
  // Both sets are known to be equal by now, so one length serves the signature and the key.
  const std::uint32_t length = CoordinateSize(keySet);

  auto* work = static_cast<Gost2012Verifier*>(TRUV_Allocate(sizeof(Gost2012Verifier)));
  if (work == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
  std::memset(static_cast<void*>(work), 0, sizeof(Gost2012Verifier));
  // Stays in force when the key has the wrong length, its set cannot be selected, or its point
  // does not load or is off the curve. An invalid signature is reported only after the key has
  // been accepted.
  TRUV_RESULT result = TRUV_ERR_CRYPTO;
  // The order matters: loading the point and testing it both need the selected curve, and the
  // digest check needs a tested key. Unlike the signature, the key must have exactly two
  // coordinates.
  if (pointSize == 2 * length && Gost2012SelectParamSet(keySet, &work->curve) == 1 &&
      Gost2012LoadPoint(&work->curve, point, point + length, kGost2012Weierstrass, &work->key, &work->scratch) == 1 &&
      Gost2012PointOnCurve(&work->key, &work->curve, &work->scratch) == 1) {
    // Bytes after the two numbers are not part of the signature.
    switch (Gost2012VerifyDigest(work, hash, hashSize, numbers, 2 * length)) {
      case kGost2012Valid:
        result = TRUV_OK;
        break;
      case kGost2012Invalid:
        result = TRUV_ERR_INVALID_SIGNATURE;
        break;
      default:
        result = TRUV_ERR_CRYPTO;
        break;
    }
  }
  TRUV_FreeWiped(work, sizeof(Gost2012Verifier));
  return result;
}

TRUV_RESULT Release(TRUV_PARLIST* instance) {
  TRUV_DeleteParList(instance);
  return TRUV_OK;
}

std::uint32_t ProviderFlag() { return 1; }

// Hands out the address of the library's own data, not a copy, so the caller must not free it.
TRUV_RESULT GetRootRegistry(const std::uint8_t** data, std::uint32_t* size) {
  if (data == nullptr || size == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  *data = truv::kRootRegistry;
  *size = truv::kRootRegistrySize;
  return TRUV_OK;
}

// TRUV_ReadRegistry compares this with the version bits in a registry's header and refuses a
// registry that differs.
std::uint32_t RegistryVersion() { return 2; }
std::uint32_t HashParamId() { return TRUV_ID_SIGNED_DIGEST; }
std::uint32_t HashCacheParamId() { return TRUV_ID_PLAIN_DIGEST; }
std::uint32_t SignatureParamId() { return TRUV_ID_ARMOUR_TEXT; }
std::uint32_t SignatureOffsetParamId() { return TRUV_ID_ARMOUR_OFFSET; }
std::uint32_t VerifiedByPropertyIndex() { return 10; }

TRUV_RESULT GetFormatTag(TRUV_PARLIST* /*instance*/, const char** text) {
  if (text == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  *text = kFormatTag;
  return TRUV_OK;
}

}  // namespace

TRUV_RESULT TRUV_Gost2012Init(TRUV_PARLIST* /*instance*/) noexcept { return TRUV_OK; }

// The entries are matched to the fields by position, so their order must follow the TRUV_PROVIDER
// declaration. TRUV_Gost2012Init fills two neighbouring slots.
const TRUV_PROVIDER TRUV_Gost2012Provider = {
    Release,
    ProviderFlag,
    GetRootRegistry,
    TRUV_Gost2012Init,
    TRUV_Gost2012Init,
    RegistryVersion,
    TRUV_Gost2012SignatureLocator,
    CreateHashContext,
    VerifySignatureValue,
    HashParamId,
    HashCacheParamId,
    SignatureParamId,
    SignatureOffsetParamId,
    VerifiedByPropertyIndex,
    GetFormatTag,
};

// The table's address is stored in the instance as a scalar parameter. Callers have to test the
// result for null, as TRUV_CheckRegistrySignature does.
const TRUV_PROVIDER* TRUV_GetProvider(const TRUV_PARLIST* instance) noexcept {
  return reinterpret_cast<const TRUV_PROVIDER*>(TRUV_GetParamScalar(TRUV_FindParam(instance, TRUV_ID_PROVIDER)));
}
