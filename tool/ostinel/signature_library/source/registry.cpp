// Reading key registries, checking their signatures and selecting keys from them.

#include <signature_library/objects.h>
#include <signature_library/registry.h>
#include <signature_library/stream.h>

#include "byte_order.h"

#include "object_data.h"
#include "registry_values.h"

#include <cstring>

namespace {

// Separates nodes that stand for an object or registry from other children of a list.
// TRUV_KeyPassesFilter skips such nodes, whereas TRUV_CopyRegsStatuses handles nothing else.
bool IsObjectOrRegistry(const TRUV_PARLIST* node) noexcept {
  switch (truv::ObjectKind(node)) {
    case TRUV_ID_FILE_OBJECT:
    case TRUV_ID_BUFFER_OBJECT:
    case TRUV_ID_VALUE_OBJECT:
    case TRUV_ID_REGISTRY_FILE:
    case TRUV_ID_REGISTRY_BUFFER:
      return true;
    default:
      return false;
  }
}

// The group chooses the comparison. Group 1 compares scalars, so stored lengths play no part;
// group 2 accepts only text or buffer attributes and then compares bytes; other groups compare
// bytes straight away.
bool EntryMatches(std::uint32_t group, const TRUV_PARAM* entry, const TRUV_PARAM* attribute) noexcept {
  if (group == 1) return TRUV_GetParamScalar(entry) == TRUV_GetParamScalar(attribute);
  if (group == 2) {
    const std::uint32_t code = TRUV_ParamType(TRUV_GetParamId(attribute));
    if (code != TRUV_TYPE_TEXT && code != TRUV_TYPE_WTEXT && code != TRUV_TYPE_BUFFER) return false;
  }
  return truv::SameParamValue(entry, attribute);
}

// The parameter of `key` with this group and index, whatever its type code.
const TRUV_PARAM* FindAttribute(const TRUV_PARLIST* key, std::uint32_t group, std::uint32_t index) noexcept {
  for (const TRUV_PARAM* param = TRUV_GetFirstParam(key); param != nullptr; param = TRUV_GetNextParam(param)) {
    const std::uint32_t id = TRUV_GetParamId(param);
    if (TRUV_ParamGroup(id) == group && TRUV_ParamIndex(id) == index) return param;
  }
  return nullptr;
}

// Type 0 asks for no particular type and accepts every key. For any other type, a key without a
// type parameter does not match.
bool HasType(const TRUV_PARLIST* key, std::uint32_t type) noexcept {
  if (type == 0) return true;
  const TRUV_PARAM* param = TRUV_FindParam(key, TRUV_ID_REG_TYPE);
  return param != nullptr && TRUV_GetParamScalar(param) == type;
}

}  // namespace

// Compares by size first and then by content, using temporary copies of both values. If a copy
// cannot be allocated or read in full, the values count as different, so in a filter a lack of
// memory rejects the key and does not let it through.
bool truv::SameParamValue(const TRUV_PARAM* a, const TRUV_PARAM* b) noexcept {
  const std::uint32_t size = TRUV_GetParamValue(a, nullptr, 0);
  if (size != TRUV_GetParamValue(b, nullptr, 0)) return false;
  // Two empty values are equal, and nothing has to be allocated to find that out.
  if (size == 0) return true;
  auto* left = static_cast<std::uint8_t*>(TRUV_Allocate(size));
  auto* right = static_cast<std::uint8_t*>(TRUV_Allocate(size));
  const bool same = left != nullptr && right != nullptr && TRUV_GetParamValue(a, left, size) == size &&
                    TRUV_GetParamValue(b, right, size) == size && std::memcmp(left, right, size) == 0;
  TRUV_Free(left);
  TRUV_Free(right);
  return same;
}

// Both identifiers are masked before the comparison, so bits outside TRUV_ID_MASK make no
// difference. The first match in sibling order is returned, null if there is none.
TRUV_PARLIST* TRUV_FindChildList(const TRUV_PARLIST* node, std::uint32_t id) noexcept {
  for (TRUV_PARLIST* child = TRUV_GetFirstChild(node); child != nullptr; child = TRUV_GetNextSibling(child)) {
    if ((TRUV_GetParListType(child) & TRUV_ID_MASK) == (id & TRUV_ID_MASK)) return child;
  }
  return nullptr;
}

TRUV_PARLIST* TRUV_AddRegistryBuffer(TRUV_PARLIST* list, const void* data, std::uint32_t size) noexcept {
  // Each error code is set before the test it belongs to, so an early return leaves its reason on
  // the list.
  TRUV_SetParListError(list, TRUV_ERR_INVALID_PARAMETERS);
  if (list == nullptr || data == nullptr || size == 0) return nullptr;
  TRUV_SetParListError(list, TRUV_ERR_NOT_INITIALIZED);
  if (!TRUV_IsInitialized()) return nullptr;
  return TRUV_AddObjectToList(list, TRUV_ID_REGISTRY_BUFFER, data, size);
}

// Checks the header in the order magic, version, type, and only then parses the serialized list
// behind it. With a null `output` the work ends after the header. If `*output` already holds a
// list, the content is attached to it; otherwise the caller receives the content and has to delete
// it.
TRUV_RESULT TRUV_ReadRegistry(const TRUV_PROVIDER* provider, const std::uint8_t* data, std::uint32_t size,
                              TRUV_GETBUFFER_CALLBACK callback, void* context, std::uint32_t expectedType,
                              TRUV_PARLIST** output) noexcept {
  if (provider == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  if (data == nullptr || size == 0) return TRUV_ERR_EMPTY_OBJECT;
  std::uint32_t available = size;
  if (callback != nullptr) {
    if (callback(context, nullptr, 0, TRUV_CALLBACK_OPEN) < 0) return TRUV_ERR_REG_FILE_READ;
    // With a callback `data` is the caller's work area.
    const std::int64_t read = callback(context, const_cast<std::uint8_t*>(data), size, TRUV_CALLBACK_READ);
    // The source is closed whatever the read gave, so that a failed read leaves nothing open.
    callback(context, nullptr, 0, TRUV_CALLBACK_CLOSE);
    // The lower bound also catches negative results from the callback. The upper bound matters
    // because the parser is given this count as the length of the data, and a larger one would
    // take it past the work area.
    if (read < static_cast<std::int64_t>(TRUV_REGISTRY_HEADER_SIZE) || read > static_cast<std::int64_t>(size)) {
      return TRUV_ERR_REG_FILE_READ;
    }
    available = static_cast<std::uint32_t>(read);
  }
  // A buffer too short for the header cannot carry the magic either.
  if (available < TRUV_REGISTRY_HEADER_SIZE || std::memcmp(data, TRUV_REGISTRY_MAGIC, 4) != 0) {
    return TRUV_ERR_REG_BAD_SIGNATURE;
  }
  // A single word carries the version, the registry type and the supplementary flag.
  const std::uint32_t header = truv::LoadLe32(data + 4);
  if ((header & TRUV_REG_HEADER_VERSION_MASK) != provider->RegistryVersion()) return TRUV_ERR_REG_BAD_VERSION;
  const std::uint32_t type = (header >> TRUV_REG_HEADER_TYPE_SHIFT) & TRUV_REG_TYPE_MASK;
  // An expected type of 0 accepts a registry of any type.
  if (expectedType != 0 && type != expectedType) return TRUV_ERR_REG_BAD_OBJECTS_TYPE;
  if (output == nullptr) return TRUV_OK;

  TRUV_PARLIST* content = nullptr;
  const TRUV_RESULT read =
      TRUV_ReadSerializedStream(data + TRUV_REGISTRY_HEADER_SIZE, available - TRUV_REGISTRY_HEADER_SIZE, &content);
  // Running out of memory is passed on as such; every other parsing failure becomes an internal
  // error.
  if (read != TRUV_OK) return read == TRUV_ERR_OUT_OF_MEMORY ? read : TRUV_ERR_INTERNAL;

  bool applied = true;
  TRUV_PARAM* supplementary = TRUV_FindParam(content, TRUV_ID_REG_SUPPLEMENTARY);
  // The header flag decides: the parameter is added or removed until the content agrees with it.
  if ((header & TRUV_REG_HEADER_SUPPLEMENTARY) != 0) {
    if (supplementary == nullptr) applied = TRUV_AddParam(content, TRUV_ID_REG_SUPPLEMENTARY, nullptr, 0) != nullptr;
  } else if (supplementary != nullptr) {
    applied = TRUV_RemoveParam(content, supplementary) != 0;
  }
  // The header's type only fills a gap. A type parameter that came with the content is kept, even
  // if its value differs.
  if (applied && TRUV_FindParam(content, TRUV_ID_REG_TYPE) == nullptr) {
    applied = TRUV_AddParam(content, TRUV_ID_REG_TYPE, TRUV_Value(type), sizeof type) != nullptr;
  }
  if (applied && *output != nullptr) applied = TRUV_AttachParList(*output, content) != nullptr;
  // Until it is attached or handed over, the content belongs to this function and has to be
  // deleted on failure.
  if (!applied) {
    TRUV_DeleteParList(content);
    return TRUV_ERR_INTERNAL;
  }
  if (*output == nullptr) *output = content;
  return TRUV_OK;
}

// An entry rejects a key only when the key has the attribute with a different value; a key without
// the attribute passes. All entries have to agree, so two entries that name the same attribute
// with different values reject every key that has it.
bool TRUV_KeyPassesFilter(const TRUV_PARLIST* key, const TRUV_PARLIST* filter) noexcept {
  for (const TRUV_PARLIST* entry = TRUV_GetFirstChild(filter); entry != nullptr; entry = TRUV_GetNextSibling(entry)) {
    if (IsObjectOrRegistry(entry)) continue;
    const std::uint32_t id = TRUV_GetParListType(entry);
    const std::uint32_t group = TRUV_ParamGroup(id);
    // Entries outside groups 1 to 3 do not describe key attributes and have no effect on the
    // result.
    if (group < 1 || group > 3) continue;
    const TRUV_PARAM* attribute = FindAttribute(key, group, TRUV_ParamIndex(id));
    if (attribute != nullptr && !EntryMatches(group, TRUV_FindParam(entry, 0), attribute)) return false;
  }
  return true;
}

// Appends clones of the matching keys to `output`, or to a list created at the first match when
// none is given. Returns null if nothing was copied, even when the caller supplied a list, so a
// null result does not mean that list is gone.
TRUV_PARLIST* TRUV_CollectKeys(std::uint32_t type, const TRUV_PARLIST* filter, const TRUV_PARLIST* source,
                               TRUV_PARLIST* output) noexcept {
  TRUV_PARLIST* made = nullptr;
  bool copied = false;
  for (const TRUV_PARLIST* key = TRUV_GetFirstChild(source); key != nullptr; key = TRUV_GetNextSibling(key)) {
    if (!HasType(key, type) || !TRUV_KeyPassesFilter(key, filter)) continue;
    if (output == nullptr) {
      // `made` remembers that the list was created here. Only such a list may be deleted at the
      // end; one from the caller is left alone.
      output = made = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
      if (output == nullptr) return nullptr;
    }
    // The clone keeps its kind but takes the next index in the target list, so keys from several
    // sources can share one list without clashing. An id of 0 means no index was available, and
    // the key is skipped.
    const std::uint32_t id = TRUV_NextTypeIndex(output, TRUV_GetParListType(key) & TRUV_ID_MASK & 0xffff0000u);
    TRUV_PARLIST* copy = id == 0 ? nullptr : TRUV_CloneParList(nullptr, nullptr, key, 0);
    if (copy == nullptr) continue;
    // Setting the index a node already has counts as a failure of TRUV_SetParListIndex.
    const bool indexed = TRUV_GetParListType(copy) == id ||
                         TRUV_SetParListIndex(copy, static_cast<std::uint16_t>(TRUV_ParamIndex(id))) != 0;
    // A clone that was not attached still belongs to this function. One failed key does not stop
    // the others from being collected.
    if (!indexed || TRUV_AttachParList(output, copy) == nullptr) {
      TRUV_DeleteParList(copy);
      continue;
    }
    copied = true;
  }
  if (copied) return output;
  TRUV_DeleteParList(made);
  return nullptr;
}

// Works in two passes: the first counts the entries to size the array, the second collects the
// distinct types. Entries with types 2, 5, 2 and 0 reserve four places and return 2 and 5 with a
// count of 2. The caller frees the array.
TRUV_RESULT TRUV_CollectKeyTypes(const TRUV_PARLIST* instance, const TRUV_PARLIST* filter, std::uint32_t** types,
                                 std::uint32_t* count) noexcept {
  if (instance == nullptr || types == nullptr || count == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  *types = nullptr;
  *count = 0;
  const auto isIndexGroup = [](const TRUV_PARLIST* node) {
    return (TRUV_GetParListType(node) & TRUV_ID_MASK & 0xffff0000u) == TRUV_ID_KEY_TYPE_INDEX;
  };
  const auto isEntry = [](const TRUV_PARLIST* node) {
    return (TRUV_GetParListType(node) & TRUV_ID_MASK & 0xffff0000u) == TRUV_ID_KEY_TYPE_ENTRY;
  };
  std::uint32_t entries = 0;
  for (const TRUV_PARLIST* group = TRUV_GetFirstChild(instance); group != nullptr; group = TRUV_GetNextSibling(group)) {
    if (!isIndexGroup(group)) continue;
    for (const TRUV_PARLIST* entry = TRUV_GetFirstChild(group); entry != nullptr; entry = TRUV_GetNextSibling(entry)) {
      if (isEntry(entry)) ++entries;
    }
  }
  // Finding nothing is not an error: the result is TRUV_OK with a null array and a count of 0,
  // here and after the second pass.
  if (entries == 0) return TRUV_OK;
  auto* found = static_cast<std::uint32_t*>(TRUV_Allocate(entries * sizeof(std::uint32_t)));
  if (found == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
  std::uint32_t n = 0;
  for (const TRUV_PARLIST* group = TRUV_GetFirstChild(instance); group != nullptr; group = TRUV_GetNextSibling(group)) {
    if (!isIndexGroup(group)) continue;
    for (const TRUV_PARLIST* entry = TRUV_GetFirstChild(group); entry != nullptr; entry = TRUV_GetNextSibling(entry)) {
      // The first pass does not apply the filter, so its count is an upper limit and the array
      // cannot overflow.
      if (!isEntry(entry) || !TRUV_KeyPassesFilter(entry, filter)) continue;
      const auto type = static_cast<std::uint32_t>(TRUV_GetParamScalar(TRUV_FindParam(entry, 0)));
      bool seen = false;
      // Searches the types found so far, which keeps them unique and in the order of first
      // appearance.
      for (std::uint32_t i = 0; i < n && !seen; ++i) seen = found[i] == type;
      if (!seen && type != 0) found[n++] = type;
    }
  }
  if (n == 0) {
    TRUV_Free(found);
    return TRUV_OK;
  }
  *types = found;
  *count = n;
  return TRUV_OK;
}

// Accepts a registry at once if its digest is among those the instance already trusts. Otherwise
// it gathers keys, from `keys` when given and else from the root registry, and verifies the
// signature with them. A success is remembered as a trusted digest, so the next check of the same
// content is short.
TRUV_RESULT TRUV_CheckRegistrySignature(TRUV_PARLIST* instance, const TRUV_PARLIST* filter, std::uint32_t type,
                                        TRUV_PARLIST* registry, const TRUV_PARLIST* keys, const std::uint8_t* rootData,
                                        std::uint32_t rootSize) noexcept {
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance);
  if (provider == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  if (registry == nullptr) return TRUV_ERR_INVALID_PARAMETERS;

  std::uint8_t* digest = nullptr;
  std::uint32_t digestSize = 0;
  if (TRUV_GetObjectHash(instance, registry, &digest, &digestSize) == TRUV_OK) {
    for (const TRUV_PARLIST* node = TRUV_GetFirstChild(instance); node != nullptr; node = TRUV_GetNextSibling(node)) {
      if ((TRUV_GetParListType(node) & TRUV_ID_MASK & 0xffff0000u) != TRUV_ID_TRUSTED_DIGEST) continue;
      std::uint32_t size = 0;
      const std::uint8_t* trusted = TRUV_GetParamBuffer(TRUV_FindParam(node, 0), &size);
      // A match ends the check before any key is gathered or root data read.
      if (trusted != nullptr && size == digestSize && std::memcmp(trusted, digest, size) == 0) {
        TRUV_Free(digest);
        return TRUV_OK;
      }
    }
  } else {
    // A registry that cannot be hashed still goes through the signature check. The null only means
    // there is nothing to remember afterwards.
    digest = nullptr;
  }

  TRUV_RESULT result = TRUV_OK;
  TRUV_PARLIST* gathered = nullptr;
  // When the caller supplies keys, the root data is not consulted, not even if none of those keys
  // match.
  if (keys != nullptr) {
    gathered = TRUV_CollectKeys(type, filter, keys, nullptr);
    if (gathered == nullptr) result = TRUV_ERR_KEY_NOT_FOUND;
  } else {
    // Missing root data reads as an empty registry: it trusts no key.
    TRUV_PARLIST* root = nullptr;
    result = TRUV_ReadRegistry(provider, rootData, rootSize, nullptr, nullptr, 0, &root);
    if (result == TRUV_OK) {
      gathered = TRUV_CollectKeys(type, filter, root, nullptr);
      if (gathered == nullptr) result = TRUV_ERR_KEY_NOT_FOUND;
    }
    // The gathered keys are clones, so the root registry can go before they are used.
    TRUV_DeleteParList(root);
  }
  if (result == TRUV_OK) result = TRUV_VerifyObjectSignature(instance, registry, gathered);
  TRUV_DeleteParList(gathered);

  // Only a verified registry gets its digest recorded; a failed one is checked in full again next
  // time.
  if (result == TRUV_OK && digest != nullptr) {
    const std::uint32_t id = TRUV_NextTypeIndex(instance, TRUV_ID_TRUSTED_DIGEST);
    // Not remembering the digest only costs a second check later.
    if (id != 0) TRUV_CreateParList(instance, id, digest, digestSize);
  }
  TRUV_Free(digest);
  return result;
}

// Brings results back to the registry nodes. Without `out`, each object or registry node gets
// `code`; otherwise it takes the error of the node in `out` with the same identifier, and `code`
// is not used.
TRUV_RESULT TRUV_CopyRegsStatuses(TRUV_PARLIST* registries, const TRUV_PARLIST* out, TRUV_RESULT code) noexcept {
  if (registries == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  for (TRUV_PARLIST* node = TRUV_GetFirstChild(registries); node != nullptr; node = TRUV_GetNextSibling(node)) {
    if (!IsObjectOrRegistry(node)) continue;
    if (out == nullptr) {
      TRUV_SetParListError(node, code);
      continue;
    }
    const TRUV_PARLIST* counterpart = TRUV_FindChildList(out, TRUV_GetParListType(node));
    if (counterpart == nullptr) {
      // A node with no counterpart has no result to take over, so its status parameter is removed
      // and the node is not given an error.
      if (TRUV_PARAM* status = TRUV_FindParam(node, TRUV_ID_STATUS)) TRUV_RemoveParam(node, status);
      continue;
    }
    // The registry type is copied only if the counterpart has one; the node's own is left
    // untouched otherwise.
    if (const TRUV_PARAM* type = TRUV_FindParam(counterpart, TRUV_ID_REG_TYPE)) {
      const auto value = static_cast<std::uint32_t>(TRUV_GetParamScalar(type));
      TRUV_SetObjectProperty(nullptr, node, TRUV_OBJ_PROP_REGISTRY_TYPE, &value, sizeof value);
    }
    TRUV_SetParListError(node, TRUV_GetParListError(counterpart));
  }
  return TRUV_OK;
}
