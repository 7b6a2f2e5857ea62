#pragma once

// The algorithm provider: every cryptographic operation of the library is reached through an
// algorithm instance, a list that names a provider table. GOST 2012 is the only provider. Also the
// hashing of objects: plain, with the armour left out, and with the object's named parameters
// chained in, caching digests and armours on the object.

#include <signature_library/armour.h>
#include <signature_library/truv.h>

#include <cstddef>
#include <cstdint>

// An algorithm instance: a list of this type whose parameter TRUV_ID_PROVIDER holds the address of
// the provider table.
inline constexpr std::uint32_t TRUV_ID_ALGORITHM_INSTANCE = 0x01150000u;
inline constexpr std::uint32_t TRUV_ID_PROVIDER = 0x12820001u;

// Object kinds (an object node's id with index bits and the top bit cleared).
inline constexpr std::uint32_t TRUV_ID_FILE_OBJECT = 0x2a0a0000u;
inline constexpr std::uint32_t TRUV_ID_BUFFER_OBJECT = 0x2a0b0000u;
inline constexpr std::uint32_t TRUV_ID_VALUE_OBJECT = 0x2a0c0000u;
inline constexpr std::uint32_t TRUV_ID_REGISTRY_BUFFER = 0x2a510000u;
// An object's data: its header value holds the data address; these hold the size, the read
// callback's address and its context.
inline constexpr std::uint32_t TRUV_ID_OBJECT_SIZE = 0x090b0001u;
inline constexpr std::uint32_t TRUV_ID_OBJECT_CALLBACK = 0x2a0b0002u;
inline constexpr std::uint32_t TRUV_ID_OBJECT_CALLBACK_CONTEXT = 0x2a0b0003u;
// What object hashing caches on an object.
inline constexpr std::uint32_t TRUV_ID_PLAIN_DIGEST = 0x2a140003u;
inline constexpr std::uint32_t TRUV_ID_SIGNED_DIGEST = 0x2a6e0004u;
inline constexpr std::uint32_t TRUV_ID_ARMOUR_TEXT = 0x2a6e0005u;
inline constexpr std::uint32_t TRUV_ID_ARMOUR_OFFSET = 0x106e0006u;
// Parameters of this group, when not empty, are chained into an object's digests; the tool names
// its objects with 0x2a640000 plus an index.
inline constexpr std::uint32_t TRUV_GROUP_NAMED = 0x64u;
inline constexpr std::uint32_t TRUV_ID_OBJECT_NAME = 0x2a640000u;

inline constexpr std::uint32_t TRUV_GOST2012_DIGEST_SIZE = 32;

// Operations of GetBuffer_CallBack.
inline constexpr std::uint32_t TRUV_CALLBACK_OPEN = 1;
inline constexpr std::uint32_t TRUV_CALLBACK_READ = 2;
inline constexpr std::uint32_t TRUV_CALLBACK_CLOSE = 4;
// Open: negative is a failure. Read: up to `size` bytes into `buffer`, the count, 0 at the end,
// negative on failure. Close: the result is ignored.
using TRUV_GETBUFFER_CALLBACK = std::int64_t (*)(void* context, std::uint8_t* buffer, std::size_t size,
                                                 std::uint32_t operation);

struct TRUV_HASH_CONTEXT;

struct TRUV_HASH_OPERATIONS {
  std::uint32_t (*DigestSize)(const TRUV_HASH_CONTEXT* context);
  // Feeds DigestSize bytes.
  TRUV_RESULT (*UpdateDigest)(TRUV_HASH_CONTEXT* context, const std::uint8_t* digest);
  TRUV_RESULT (*Update)(TRUV_HASH_CONTEXT* context, const void* data, std::size_t size);
  // Finishes a copy of the state, so the running state can go on.
  TRUV_RESULT (*FinalCopy)(TRUV_HASH_CONTEXT* context, std::uint8_t* digest);
  TRUV_RESULT (*Final)(TRUV_HASH_CONTEXT* context, std::uint8_t* digest);
  // Wipes and frees the state and frees the context.
  void (*Destroy)(TRUV_HASH_CONTEXT* context);
};

struct TRUV_HASH_CONTEXT {
  const TRUV_HASH_OPERATIONS* operations;
  void* state;    // the allocated block
  void* handle;   // the hash state inside it, as the hash's init returned it
  std::uint32_t digestSize;
};

struct TRUV_PROVIDER {
  // Deletes the instance with all its children.
  TRUV_RESULT (*Release)(TRUV_PARLIST* instance);
  std::uint32_t (*ProviderFlag)();
  // The built-in root registry, a "QNrg" registry buffer in the program's data.
  TRUV_RESULT (*GetRootRegistry)(const std::uint8_t** data, std::uint32_t* size);
  TRUV_RESULT (*Init)(TRUV_PARLIST* instance);
  TRUV_RESULT (*InitAgain)(TRUV_PARLIST* instance);
  // The registry header version this provider accepts.
  std::uint32_t (*RegistryVersion)();
  const TRUV_SIGNATURE_LOCATOR* (*GetSignatureLocator)();
  TRUV_RESULT (*CreateHashContext)(TRUV_PARLIST* instance, TRUV_HASH_CONTEXT** context);
  // One signature against one key; both may start with a parameter-set byte.
  TRUV_RESULT (*VerifySignatureValue)(TRUV_PARLIST* instance, const std::uint8_t* signature,
                                      std::uint32_t signatureSize, const std::uint8_t* hash, std::uint32_t hashSize,
                                      const std::uint8_t* key, std::uint32_t keySize);
  std::uint32_t (*HashParamId)();
  std::uint32_t (*HashCacheParamId)();
  std::uint32_t (*SignatureParamId)();
  std::uint32_t (*SignatureOffsetParamId)();
  std::uint32_t (*VerifiedByPropertyIndex)();
  TRUV_RESULT (*GetFormatTag)(TRUV_PARLIST* instance, const char** text);
};

extern const TRUV_PROVIDER TRUV_Gost2012Provider;

TRUV_RESULT TRUV_Gost2012Init(TRUV_PARLIST* instance) noexcept;

// The provider named by an instance; null when the instance, its parameter or the table is missing.
const TRUV_PROVIDER* TRUV_GetProvider(const TRUV_PARLIST* instance) noexcept;

// The plain digest of `size` bytes at `buffer`, or, with a callback, of the data it reads through
// `buffer` as a work area of `size` bytes. `*digest` non-null: the digest is copied there; null:
// the library's block is handed over (free it with TRUV_Free); `digest` null: the digest is
// dropped. `digestSize` receives the size.
TRUV_RESULT TRUV_HashObject(TRUV_PARLIST* instance, std::uint8_t* buffer, std::size_t size,
                            TRUV_GETBUFFER_CALLBACK callback, void* context, std::uint8_t** digest,
                            std::uint32_t* digestSize) noexcept;

// The plain digest of an object, cached on it; `*digest` receives a block to free with TRUV_Free.
TRUV_RESULT TRUV_GetObjectHash(TRUV_PARLIST* instance, TRUV_PARLIST* object, std::uint8_t** digest,
                               std::uint32_t* size) noexcept;

// The signed-content digest and the armour text of an object, cached on it. Only TRUV_OK hands
// both blocks to the caller, who frees them with TRUV_Free.
TRUV_RESULT TRUV_GetHashAndSignature(TRUV_PARLIST* instance, TRUV_PARLIST* object, std::uint8_t** digest,
                                     std::uint32_t* digestSize, std::uint8_t** armour,
                                     std::uint32_t* armourSize) noexcept;

// Chains the object's non-empty named parameters into `digest` (`size` bytes), in chain order.
TRUV_RESULT TRUV_MixNamedParams(TRUV_PARLIST* instance, const TRUV_PARLIST* object, std::uint8_t* digest,
                                std::uint32_t size) noexcept;
