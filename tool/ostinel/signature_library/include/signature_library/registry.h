#pragma once

// Key registries: signed "QNrg" documents listing public keys, and the registry set an algorithm
// instance holds once the chain root -> base -> key registries -> typed registries has been checked.

#include <signature_library/provider.h>
#include <signature_library/truv.h>

#include <cstdint>

// Registry types (header bits 8-30).
inline constexpr std::uint32_t TRUV_REG_TYPE_BASE = 0x7ffffcu;
inline constexpr std::uint32_t TRUV_REG_TYPE_KEYS = 0x7ffffau;
inline constexpr std::uint32_t TRUV_REG_TYPE_TYPE_MAP = 0x7ffff7u;
inline constexpr std::uint32_t TRUV_REG_TYPE_MASK = 0x7fffffu;

// Registry buffer layout.
inline constexpr char TRUV_REGISTRY_MAGIC[4] = {'Q', 'N', 'r', 'g'};
inline constexpr std::uint32_t TRUV_REGISTRY_HEADER_SIZE = 8;
inline constexpr std::uint32_t TRUV_REG_HEADER_VERSION_MASK = 0xffu;
inline constexpr std::uint32_t TRUV_REG_HEADER_TYPE_SHIFT = 8;
inline constexpr std::uint32_t TRUV_REG_HEADER_SUPPLEMENTARY = 0x80000000u;

constexpr std::uint32_t TRUV_MakeRegistryHeader(std::uint32_t version, std::uint32_t type,
                                                bool supplementary) noexcept {
  return (version & TRUV_REG_HEADER_VERSION_MASK) | ((type & TRUV_REG_TYPE_MASK) << TRUV_REG_HEADER_TYPE_SHIFT) |
         (supplementary ? TRUV_REG_HEADER_SUPPLEMENTARY : 0u);
}

// Registry nodes in a caller's list: buffers (TRUV_ID_REGISTRY_BUFFER, provider.h) and files,
// which nothing in this system creates.
inline constexpr std::uint32_t TRUV_ID_REGISTRY_FILE = 0x2a0f0000u;

// Parameters of a registry's content and of its keys. A key's header value is the public key.
inline constexpr std::uint32_t TRUV_ID_REG_TYPE = 0x091e0001u;           // registry type, or a key's type
inline constexpr std::uint32_t TRUV_ID_REG_SUPPLEMENTARY = 0x011e0002u;  // flag, no value
inline constexpr std::uint32_t TRUV_ID_REG_DIGEST = 0x2a140000u;         // the registry's plain digest
inline constexpr std::uint32_t TRUV_ID_REG_DIGEST_ARRAY = 0x6a140000u;   // digests a typed registry lists

// The prepared set, children of the algorithm instance.
inline constexpr std::uint32_t TRUV_ID_BASE_SET = 0x01170000u;
inline constexpr std::uint32_t TRUV_ID_KEY_REGISTRY_SET = 0x01180000u;
inline constexpr std::uint32_t TRUV_ID_TYPED_SET = 0x01190000u;       // plus the type's low 16 bits
inline constexpr std::uint32_t TRUV_ID_KEY_TYPE_INDEX = 0x011a0000u;  // first group; more at later indexes
inline constexpr std::uint32_t TRUV_ID_KEY_TYPE_ENTRY = 0x090d0000u;  // plus an index; header value the type
inline constexpr std::uint32_t TRUV_ID_TRUSTED_DIGEST = 0x2a140000u;  // node type, plus an index
inline constexpr std::uint8_t TRUV_GROUP_BASE_SET = 0x17;
inline constexpr std::uint8_t TRUV_GROUP_KEY_REGISTRY_SET = 0x18;
inline constexpr std::uint8_t TRUV_GROUP_TYPED_SET = 0x19;

// Adds a registry buffer node to `list`; null on failure, the list's status says why. The buffer
// stays the caller's and must outlive every list that refers to it.
TRUV_PARLIST* TRUV_AddRegistryBuffer(TRUV_PARLIST* list, const void* data, std::uint32_t size) noexcept;

// Checks the chain for the registry nodes of `registries` and loads those that pass into
// `instance`. Every registry node ends up moved into `out` with its status. `reserved` is 0.
TRUV_RESULT TRUV_PrepareRegsSet(TRUV_PARLIST* instance, TRUV_PARLIST* registries, std::uint32_t reserved,
                                TRUV_PARLIST* out) noexcept;

// Copies statuses (and, from `out`, registry types as object property 5) back onto the object
// and registry nodes of `registries`, matched by id. With `out` null every such node gets `code`.
TRUV_RESULT TRUV_CopyRegsStatuses(TRUV_PARLIST* registries, const TRUV_PARLIST* out, TRUV_RESULT code) noexcept;

// Reads a registry buffer, or with `callback` the data it delivers through `data` (a work area of
// `size` bytes). `expectedType` 0 accepts any type. `output` null: only the header is checked;
// otherwise the content goes to `*output` when that is null, else becomes its last child.
TRUV_RESULT TRUV_ReadRegistry(const TRUV_PROVIDER* provider, const std::uint8_t* data, std::uint32_t size,
                              TRUV_GETBUFFER_CALLBACK callback, void* context, std::uint32_t expectedType,
                              TRUV_PARLIST** output) noexcept;

// Verifies the armour of `registry` (a registry node) with keys of `type` that pass `filter`,
// taken from the registry content `keys` or, when that is null, from the raw registry at
// `rootData`. A registry whose digest the instance already trusts passes at once; a verified one
// becomes trusted.
TRUV_RESULT TRUV_CheckRegistrySignature(TRUV_PARLIST* instance, const TRUV_PARLIST* filter, std::uint32_t type,
                                        TRUV_PARLIST* registry, const TRUV_PARLIST* keys, const std::uint8_t* rootData,
                                        std::uint32_t rootSize) noexcept;

// True when every child of `filter` that is a filter entry (not an object or registry node, group
// 1, 2 or 3) and for which `key` has a parameter with the same group and index matches it.
bool TRUV_KeyPassesFilter(const TRUV_PARLIST* key, const TRUV_PARLIST* filter) noexcept;

// Copies the keys of registry content `source` whose type is `type` (any with 0) and that pass
// `filter` under `output`, each with a fresh index; a null `output` gets a new plain list. Returns
// the output list, or null when nothing was copied (a list made here is then deleted).
TRUV_PARLIST* TRUV_CollectKeys(std::uint32_t type, const TRUV_PARLIST* filter, const TRUV_PARLIST* source,
                               TRUV_PARLIST* output) noexcept;

// The distinct key types of the instance's key-type index whose entries pass `filter`, in index
// order, in a block to free with TRUV_Free (null with a count of 0 when there is none).
TRUV_RESULT TRUV_CollectKeyTypes(const TRUV_PARLIST* instance, const TRUV_PARLIST* filter, std::uint32_t** types,
                                 std::uint32_t* count) noexcept;

// The child of `node` whose id (top bit ignored) is `id`, or null.
TRUV_PARLIST* TRUV_FindChildList(const TRUV_PARLIST* node, std::uint32_t id) noexcept;
