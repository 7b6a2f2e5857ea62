// Preparing a registry set: walking the chain root -> base -> key registries -> typed registries
// over the caller's registry nodes and keeping what passes in the algorithm instance.

#include <signature_library/objects.h>
#include <signature_library/registry.h>

#include "object_data.h"
#include "registry_values.h"

#include <cstring>

namespace {

// Drops the low 16 bits, where the index sits, so numbered lists of one kind compare equal
// whatever their index.
constexpr std::uint32_t kKindMask = TRUV_ID_MASK & 0xffff0000u;

bool IsRegistryNode(const TRUV_PARLIST* node) noexcept {
  const std::uint32_t kind = truv::ObjectKind(node);
  return kind == TRUV_ID_REGISTRY_BUFFER || kind == TRUV_ID_REGISTRY_FILE;
}

// Only the top bit marks a failure, so a status with that bit clear counts as no failure in the
// final sweep of TRUV_PrepareRegsSet.
bool IsFailure(TRUV_RESULT code) noexcept {
  return (code & 0x80000000u) != 0;
}

std::uint32_t ContentType(const TRUV_PARLIST* content) noexcept {
  return static_cast<std::uint32_t>(TRUV_GetParamScalar(TRUV_FindParam(content, TRUV_ID_REG_TYPE)));
}

// Presence alone decides; the parameter's value is not read.
bool IsSupplementary(const TRUV_PARLIST* content) noexcept {
  return TRUV_FindParam(content, TRUV_ID_REG_SUPPLEMENTARY) != nullptr;
}

// Overwrites a type the node already carries instead of adding a second one. FindAndLoad calls
// this for duplicates too, so they also report the type they matched.
void RecordType(TRUV_PARLIST* node, std::uint32_t type) noexcept {
  if (TRUV_PARAM* param = TRUV_FindParam(node, TRUV_ID_REG_TYPE)) {
    TRUV_SetParamValue(param, TRUV_Value(type), sizeof type, nullptr);
  } else {
    TRUV_AddParam(node, TRUV_ID_REG_TYPE, TRUV_Value(type), sizeof type);
  }
}

// Where the keys that sign a registry come from; without a key registry set or key list, the root
// data, which may be missing and then trusts no key.
struct KeySource {
  const TRUV_PARLIST* keyRegistrySet = nullptr;
  const TRUV_PARLIST* keys = nullptr;
  const std::uint8_t* rootData = nullptr;
  std::uint32_t rootSize = 0;
};

// Compares against the digest TryNode stores in each content it accepts. Sizes must agree before
// the bytes are compared, and content without a digest matches nothing.
bool SetHoldsDigest(const TRUV_PARLIST* set, const std::uint8_t* digest, std::uint32_t size) noexcept {
  for (const TRUV_PARLIST* content = TRUV_GetFirstChild(set); content != nullptr;
       content = TRUV_GetNextSibling(content)) {
    std::uint32_t held = 0;
    const std::uint8_t* bytes = TRUV_GetParamBuffer(TRUV_FindParam(content, TRUV_ID_REG_DIGEST), &held);
    if (bytes != nullptr && held == size && std::memcmp(bytes, digest, size) == 0) return true;
  }
  return false;
}

// The first source present wins: key registry set, then key list, then root data. With a set, each
// child is offered as the key list until one verifies the node. If none does, the caller gets the
// result for the last child, not the first.
TRUV_RESULT CheckSignature(TRUV_PARLIST* instance, const TRUV_PARLIST* filter, std::uint32_t type, TRUV_PARLIST* node,
                           const KeySource& source) noexcept {
  if (source.keyRegistrySet != nullptr) {
    // This is what an empty key registry set returns.
    TRUV_RESULT result = TRUV_ERR_REGISTRY_NOT_FOUND;
    for (const TRUV_PARLIST* keys = TRUV_GetFirstChild(source.keyRegistrySet); keys != nullptr;
         keys = TRUV_GetNextSibling(keys)) {
      result = TRUV_CheckRegistrySignature(instance, filter, type, node, keys, nullptr, 0);
      if (result == TRUV_OK) break;
    }
    return result;
  }
  if (source.keys != nullptr) return TRUV_CheckRegistrySignature(instance, filter, type, node, source.keys, nullptr, 0);
  return TRUV_CheckRegistrySignature(instance, filter, type, node, nullptr, source.rootData, source.rootSize);
}

// Each step copies the caller's Search and fills in its own source, target set and base flag. The
// flag is a pointer because TryNode gets the Search as const yet must report that a base was
// accepted.
struct Search {
  TRUV_PARLIST* instance;
  const TRUV_PROVIDER* provider;
  TRUV_PARLIST* registries;
  const KeySource* source;        // set by each step: every registry is checked
  const TRUV_PARLIST* targetSet;  // registries already loaded for this type, or null
  bool* baseLoaded;               // the one-base-per-type rule, when it applies
};

// Examines one node without parsed content: TRUV_OK with `*content`, TRUV_ALREADY_PRESENT, or the
// failure recorded as the node's status.
TRUV_RESULT TryNode(const Search& search, std::uint32_t type, TRUV_PARLIST* node, TRUV_PARLIST** content) noexcept {
  std::uint8_t* digest = nullptr;
  std::uint32_t digestSize = 0;
  // A failed hash is not reported yet: the node skips the duplicate test and goes through the
  // other checks, so a bad signature is reported ahead of TRUV_ERR_HASH_INPUT.
  const bool hashed = TRUV_GetObjectHash(search.instance, node, &digest, &digestSize) == TRUV_OK;
  // A match ends here without another signature check, since the registry with this digest passed
  // one before it entered the set.
  if (hashed && search.targetSet != nullptr && SetHoldsDigest(search.targetSet, digest, digestSize)) {
    TRUV_Free(digest);
    TRUV_SetParListError(node, TRUV_OK);
    return TRUV_ALREADY_PRESENT;
  }
  // Each failure that goes through here releases the digest and leaves its code on the node, where
  // it remains unless a later step examines the node again.
  const auto fail = [&](TRUV_RESULT code) {
    TRUV_Free(digest);
    TRUV_SetParListError(node, code);
    return code;
  };
  truv::ObjectData data;
  if (!truv::ReadObjectData(node, &data)) return fail(TRUV_ERR_INVALID_PARAMETERS);

  // This first read covers the whole registry and asks for no content. Content is built only after
  // the signature check, and then from the signed part alone.
  TRUV_RESULT result =
      TRUV_ReadRegistry(search.provider, data.data, data.size, data.callback, data.context, type, nullptr);
  if (result == TRUV_OK) result = CheckSignature(search.instance, search.registries, type, node, *search.source);
  if (result != TRUV_OK) return fail(result);
  std::uint64_t offset = 0;
  if (TRUV_GetParamValueById(node, TRUV_ID_ARMOUR_OFFSET, &offset, sizeof offset) != sizeof offset) {
    TRUV_Free(digest);
    return TRUV_ERR_SIGNATURE_NOT_FOUND;
  }
  // With 5000 bytes of data, an offset of 4200 means the first 4200 bytes are parsed and the last
  // 800 are left out. An offset of 0 would leave nothing to parse, and 5001 would reach past the
  // data.
  if (offset == 0 || offset > data.size) return fail(TRUV_ERR_INVALID_PARAMETERS);
  // Only the signed bytes are parsed.
  TRUV_PARLIST* loaded = nullptr;
  const TRUV_RESULT read = TRUV_ReadRegistry(search.provider, data.data, static_cast<std::uint32_t>(offset),
                                             data.callback, data.context, type, &loaded);
  if (read != TRUV_OK) return fail(read);
  if (ContentType(loaded) != type) {
    // The registry was verified with keys of its header's type only: content that claims another
    // type is dropped rather than kept for that type's step.
    TRUV_DeleteParList(loaded);
    return fail(TRUV_ERR_TYPE_MISMATCH);
  }
  // Applies only in the typed step, which supplies the flag. One registry without the
  // supplementary mark is accepted per type; a second one is refused, while supplementary ones are
  // not limited.
  if (search.baseLoaded != nullptr && !IsSupplementary(loaded)) {
    if (*search.baseLoaded) {
      TRUV_DeleteParList(loaded);
      return fail(TRUV_ERR_DUPLICATE_BASE_REGISTRY);
    }
  }
  // The digest goes into the content so that SetHoldsDigest can recognise the same registry later,
  // in this call or a following one. Content without a digest is not kept.
  if (!hashed || TRUV_AddParam(loaded, TRUV_ID_REG_DIGEST, digest, digestSize) == nullptr) {
    TRUV_DeleteParList(loaded);
    return fail(hashed ? TRUV_ERR_INTERNAL : TRUV_ERR_HASH_INPUT);
  }
  // Set only after the last check that can fail, so a rejected base does not block a later valid
  // one of the same type.
  if (search.baseLoaded != nullptr && !IsSupplementary(loaded)) *search.baseLoaded = true;
  TRUV_Free(digest);
  TRUV_SetParListError(node, TRUV_OK);
  *content = loaded;
  return TRUV_OK;
}

// Finds and loads one registry of `type` from the nodes left in the caller's list.
TRUV_RESULT FindAndLoad(const Search& search, std::uint32_t type, TRUV_PARLIST** chosen,
                        TRUV_PARLIST** content) noexcept {
  *chosen = nullptr;
  *content = nullptr;
  // Each call starts again at the first node. Callers must move the chosen node out of the list
  // before calling again, or the same node would be found forever. Nodes that failed stay in the
  // list and are tried again by later calls and steps.
  for (TRUV_PARLIST* node = TRUV_GetFirstChild(search.registries); node != nullptr; node = TRUV_GetNextSibling(node)) {
    // A node that has a child already holds parsed content and is passed over, as are nodes of
    // other kinds.
    if (TRUV_GetFirstChild(node) != nullptr || !IsRegistryNode(node)) continue;
    const TRUV_RESULT result = TryNode(search, type, node, content);
    if (result == TRUV_OK || result == TRUV_ALREADY_PRESENT) {
      RecordType(node, type);
      *chosen = node;
      return result;
    }
  }
  // Also returned when nodes were tried and failed; the reason for each is in its own status.
  return TRUV_ERR_REGISTRY_NOT_FOUND;
}

// Looks up every attribute of the key in the entry, then compares the counts, which catches extras
// in the entry. A key with {A} against an entry with {A, B} passes the first loop but fails on 1
// against 2.
bool SameAttributes(const TRUV_PARLIST* entry, const TRUV_PARLIST* key) noexcept {
  // Only parameters of groups 1 to 3 take part, the same range AddKeyTypeEntry copies, so other
  // parameters of a key do not make two entries differ.
  const auto isAttribute = [](const TRUV_PARAM* param) {
    const std::uint32_t group = TRUV_ParamGroup(TRUV_GetParamId(param));
    return group >= 1 && group <= 3;
  };
  std::uint32_t keyCount = 0, entryCount = 0;
  for (const TRUV_PARAM* param = TRUV_GetFirstParam(key); param != nullptr; param = TRUV_GetNextParam(param)) {
    if (!isAttribute(param)) continue;
    ++keyCount;
    const TRUV_PARAM* other = TRUV_FindParam(entry, TRUV_GetParamId(param));
    if (other == nullptr || !truv::SameParamValue(param, other)) return false;
  }
  for (const TRUV_PARAM* param = TRUV_GetFirstParam(entry); param != nullptr; param = TRUV_GetNextParam(param)) {
    if (isAttribute(param)) ++entryCount;
  }
  return keyCount == entryCount;
}

// Searches every index group for an equal entry before creating one, so repeated keys add nothing.
// On the way it remembers the first group that still has an index to give; a new group is created
// only when none has.
TRUV_RESULT AddKeyTypeEntry(TRUV_PARLIST* instance, const TRUV_PARLIST* key, std::uint32_t type) noexcept {
  TRUV_PARLIST* target = nullptr;
  std::uint32_t id = 0;
  for (TRUV_PARLIST* group = TRUV_GetFirstChild(instance); group != nullptr; group = TRUV_GetNextSibling(group)) {
    if ((TRUV_GetParListType(group) & kKindMask) != TRUV_ID_KEY_TYPE_INDEX) continue;
    for (const TRUV_PARLIST* entry = TRUV_GetFirstChild(group); entry != nullptr; entry = TRUV_GetNextSibling(entry)) {
      // Parameter 0 is the entry's own value, which holds the key type given to it at creation.
      if (TRUV_GetParamScalar(TRUV_FindParam(entry, 0)) == type && SameAttributes(entry, key)) return TRUV_OK;
    }
    if (target == nullptr) {
      // An id of 0 means the group has no index left. The search goes on regardless, because a
      // later group may already hold the entry.
      id = TRUV_NextTypeIndex(group, TRUV_ID_KEY_TYPE_ENTRY);
      if (id != 0) target = group;
    }
  }
  if (target == nullptr) {
    // The first group takes the plain id; further ones take the next index of that kind.
    const std::uint32_t groupId = TRUV_FindChildList(instance, TRUV_ID_KEY_TYPE_INDEX) == nullptr
                                      ? TRUV_ID_KEY_TYPE_INDEX
                                      : TRUV_NextTypeIndex(instance, TRUV_ID_KEY_TYPE_INDEX);
    if (groupId == 0) return TRUV_ERR_INTERNAL;
    target = TRUV_CreateParList(instance, groupId, nullptr, 0);
    id = TRUV_NextTypeIndex(target, TRUV_ID_KEY_TYPE_ENTRY);
    if (target == nullptr || id == 0) return TRUV_ERR_INTERNAL;
  }
  TRUV_PARLIST* entry = TRUV_CreateParList(target, id, TRUV_Value(type), sizeof type);
  if (entry == nullptr) return TRUV_ERR_INTERNAL;
  for (const TRUV_PARAM* param = TRUV_GetFirstParam(key); param != nullptr; param = TRUV_GetNextParam(param)) {
    const std::uint32_t paramId = TRUV_GetParamId(param);
    const std::uint32_t group = TRUV_ParamGroup(paramId);
    if (group < 1 || group > 3) continue;
    TRUV_PARAM* copy = TRUV_AddParam(entry, paramId, nullptr, 0);
    if (copy == nullptr || TRUV_CopyParamValue(copy, param) == nullptr) {
      // A half-copied entry is removed, since a later comparison would take it for a key with
      // fewer attributes.
      TRUV_DeleteParList(entry);
      return TRUV_ERR_INTERNAL;
    }
  }
  return TRUV_OK;
}

// Keys that name no type are skipped. The first failure ends the walk, and entries added before it
// remain in the instance.
TRUV_RESULT IndexKeys(TRUV_PARLIST* instance, const TRUV_PARLIST* content) noexcept {
  for (const TRUV_PARLIST* key = TRUV_GetFirstChild(content); key != nullptr; key = TRUV_GetNextSibling(key)) {
    const TRUV_PARAM* type = TRUV_FindParam(key, TRUV_ID_REG_TYPE);
    if (type == nullptr) continue;
    const TRUV_RESULT result = AddKeyTypeEntry(instance, key, static_cast<std::uint32_t>(TRUV_GetParamScalar(type)));
    if (result != TRUV_OK) return result;
  }
  return TRUV_OK;
}

// Moves `content` into `set` under `group` with the given index, or a fresh one when `index` is 0
// and `fresh` is set.
bool AttachToSet(TRUV_PARLIST* set, TRUV_PARLIST* content, std::uint8_t group, bool fresh) noexcept {
  // The group must be set before an index is chosen: it is part of the list type, and the next
  // free index is looked up by that type. On any false return the content still belongs to the
  // caller, which deletes it.
  if (TRUV_SetParListGroup(content, group, TRUV_NO_DESCEND) == 0) return false;
  std::uint16_t index = 0;
  if (fresh) {
    const std::uint32_t id = TRUV_NextTypeIndex(set, TRUV_GetParListType(content) & kKindMask);
    if (id == 0) return false;
    index = static_cast<std::uint16_t>(TRUV_ParamIndex(id));
  }
  // Setting the index a node already has counts as a failure of TRUV_SetParListIndex.
  const bool indexed =
      TRUV_ParamIndex(TRUV_GetParListType(content)) == index || TRUV_SetParListIndex(content, index) != 0;
  return indexed && TRUV_AttachParList(set, content) != nullptr;
}

// Sees only nodes still in the list, so a base registry that LoadBase has already moved out does
// not count.
bool HoldsRegistryFiles(const TRUV_PARLIST* registries) noexcept {
  for (const TRUV_PARLIST* node = TRUV_GetFirstChild(registries); node != nullptr; node = TRUV_GetNextSibling(node)) {
    if (truv::ObjectKind(node) == TRUV_ID_REGISTRY_FILE) return true;
  }
  return false;
}

// Loads one base registry, verified against the provider's root data. Without that data there is
// nothing to start the chain from, so the step fails before looking at any node. Further base
// registries stay in the caller's list.
TRUV_RESULT LoadBase(const Search& search, TRUV_PARLIST* out) noexcept {
  const std::uint8_t* rootData = nullptr;
  std::uint32_t rootSize = 0;
  if (search.provider->GetRootRegistry == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  TRUV_RESULT result = search.provider->GetRootRegistry(&rootData, &rootSize);
  if (result != TRUV_OK) return result;
  KeySource source;
  source.rootData = rootData;
  source.rootSize = rootSize;
  Search base = search;
  base.source = &source;
  TRUV_PARLIST* node = nullptr;
  TRUV_PARLIST* content = nullptr;
  result = FindAndLoad(base, TRUV_REG_TYPE_BASE, &node, &content);
  if (result == TRUV_ALREADY_PRESENT) result = TRUV_OK;
  if (result != TRUV_OK) return result;
  // The later steps find the base set by its id, of which loading sets only group and index.
  constexpr std::uint32_t kTypeCode = 0x7f000000u;
  // The instance already has a base set from an earlier call, which is kept. The new content was
  // verified but is dropped, and its node still moves to the output list as accepted.
  if (TRUV_FindChildList(search.instance, TRUV_ID_BASE_SET) != nullptr) {
    TRUV_DeleteParList(content);
  } else if ((TRUV_GetParListType(content) & kTypeCode) != (TRUV_ID_BASE_SET & kTypeCode) ||
             !AttachToSet(search.instance, content, TRUV_GROUP_BASE_SET, false)) {
    TRUV_DeleteParList(content);
    TRUV_SetParListError(node, TRUV_ERR_INTERNAL);
    return TRUV_ERR_INTERNAL;
  }
  TRUV_AttachParList(out, node);
  return TRUV_OK;
}

// Loads key registries signed by keys of the base set, until the search finds no more. An existing
// set is extended, so registries loaded by an earlier call are recognised as duplicates.
TRUV_RESULT LoadKeyRegistries(const Search& search, TRUV_PARLIST* out, bool index) noexcept {
  TRUV_PARLIST* set = TRUV_FindChildList(search.instance, TRUV_ID_KEY_REGISTRY_SET);
  if (set == nullptr) set = TRUV_CreateParList(search.instance, TRUV_ID_KEY_REGISTRY_SET, nullptr, 0);
  if (set == nullptr) return TRUV_ERR_INTERNAL;
  KeySource source;
  source.keys = TRUV_FindChildList(search.instance, TRUV_ID_BASE_SET);
  Search keys = search;
  keys.source = &source;
  keys.targetSet = set;
  for (;;) {
    TRUV_PARLIST* node = nullptr;
    TRUV_PARLIST* content = nullptr;
    const TRUV_RESULT result = FindAndLoad(keys, TRUV_REG_TYPE_KEYS, &node, &content);
    if (result == TRUV_OK) {
      // A failed attach is recorded on the node, yet the node still moves to the output list
      // below; left in place, it would be found again and the loop would not end.
      if (!AttachToSet(set, content, TRUV_GROUP_KEY_REGISTRY_SET, true)) {
        TRUV_DeleteParList(content);
        TRUV_SetParListError(node, TRUV_ERR_INTERNAL);
      } else if (index) {
        // An indexing failure shows only in the node's status; the registry stays in the set and
        // its keys remain usable.
        TRUV_SetParListError(node, IndexKeys(search.instance, content));
      }
    } else if (result != TRUV_ALREADY_PRESENT) {
      break;
    }
    TRUV_AttachParList(out, node);
  }
  // An empty set is removed so the typed step cannot find it. A set filled by an earlier call
  // gives TRUV_OK even if this call added nothing.
  if (TRUV_GetFirstChild(set) == nullptr) {
    TRUV_DeleteParList(set);
    return TRUV_ERR_REGISTRY_NOT_FOUND;
  }
  return TRUV_OK;
}

// Base content is attached with index 0, so finding that index means a base was loaded earlier.
bool HasIndexZero(const TRUV_PARLIST* set) noexcept {
  for (const TRUV_PARLIST* content = TRUV_GetFirstChild(set); content != nullptr;
       content = TRUV_GetNextSibling(content)) {
    if (TRUV_ParamIndex(TRUV_GetParListType(content)) == 0) return true;
  }
  return false;
}

// The typed step's result: the last failure, or TRUV_OK (see the caller).
TRUV_RESULT LoadTyped(const Search& search, TRUV_PARLIST* out, std::uint32_t type, bool* anySet) noexcept {
  // The low 16 bits of the type become the set's index: type 0x00010005 gives TRUV_ID_TYPED_SET +
  // 5.
  const std::uint32_t setId = TRUV_ID_TYPED_SET + (type & 0xffffu);
  TRUV_PARLIST* set = TRUV_FindChildList(search.instance, setId);
  if (set == nullptr) set = TRUV_CreateParList(search.instance, setId, nullptr, 0);
  if (set == nullptr) return TRUV_ERR_INTERNAL;
  KeySource source;
  source.keyRegistrySet = TRUV_FindChildList(search.instance, TRUV_ID_KEY_REGISTRY_SET);
  // Starting from the existing set carries the one-base rule across calls.
  bool baseLoaded = HasIndexZero(set);
  Search typed = search;
  typed.source = &source;
  typed.targetSet = set;
  typed.baseLoaded = &baseLoaded;
  TRUV_RESULT last = TRUV_OK;
  for (;;) {
    TRUV_PARLIST* node = nullptr;
    TRUV_PARLIST* content = nullptr;
    const TRUV_RESULT result = FindAndLoad(typed, type, &node, &content);
    if (result == TRUV_OK) {
      const bool supplementary = IsSupplementary(content);
      // Supplementary content gets a fresh index and the base gets index 0, which HasIndexZero
      // relies on.
      if (!AttachToSet(set, content, TRUV_GROUP_TYPED_SET, supplementary)) {
        TRUV_DeleteParList(content);
        TRUV_SetParListError(node, TRUV_ERR_INTERNAL);
        last = TRUV_ERR_INTERNAL;
      }
    } else if (result != TRUV_ALREADY_PRESENT) {
      // The loop ends here when the search runs dry, so TRUV_ERR_REGISTRY_NOT_FOUND is returned
      // even after registries were loaded. Success is told through `anySet`.
      last = result;
      break;
    }
    TRUV_AttachParList(out, node);
  }
  // An empty set is removed again. The flag is only ever raised, so one filled type is enough over
  // the caller's whole loop.
  if (TRUV_GetFirstChild(set) == nullptr) {
    TRUV_DeleteParList(set);
  } else {
    *anySet = true;
  }
  return last;
}

}  // namespace

// Each step runs only if the one before it succeeded, since it needs the keys that step loaded.
// The sweep at the end runs in either case, so once the arguments and provider are accepted,
// registry nodes end up in the output list, each with a status.
TRUV_RESULT TRUV_PrepareRegsSet(TRUV_PARLIST* instance, TRUV_PARLIST* registries, std::uint32_t reserved,
                                TRUV_PARLIST* out) noexcept {
  if (!TRUV_IsInitialized()) return TRUV_ERR_NOT_INITIALIZED;
  if (instance == nullptr || registries == nullptr || out == nullptr || reserved != 0) {
    return TRUV_ERR_INVALID_PARAMETERS;
  }
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance);
  if (provider == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  const Search search{instance, provider, registries, nullptr, nullptr, nullptr};

  TRUV_RESULT result = LoadBase(search, out);
  // Keys are indexed only when no registry files remain in the list.
  if (result == TRUV_OK) result = LoadKeyRegistries(search, out, !HoldsRegistryFiles(registries));
  if (result == TRUV_OK) {
    std::uint32_t* types = nullptr;
    std::uint32_t count = 0;
    result = TRUV_CollectKeyTypes(instance, nullptr, &types, &count);
    // Having no key types is no failure: the result stays TRUV_OK with only base and key
    // registries loaded.
    if (result == TRUV_OK && count != 0) {
      bool anySet = false;
      TRUV_RESULT last = TRUV_OK;
      for (std::uint32_t i = 0; i < count; ++i) last = LoadTyped(search, out, types[i], &anySet);
      // Finding no registry for the types is accepted. Another code, such as TRUV_ERR_INTERNAL
      // when a set could not be created, becomes the result only if no type has a filled set.
      if (!anySet && last != TRUV_ERR_REGISTRY_NOT_FOUND) result = last;
    }
    TRUV_Free(types);
  }

  for (TRUV_PARLIST* node = TRUV_GetFirstChild(registries); node != nullptr;) {
    // Taken before the node moves, because attaching it to the output list changes its siblings.
    TRUV_PARLIST* next = TRUV_GetNextSibling(node);
    if (IsRegistryNode(node)) {
      const bool hasStatus = TRUV_FindParam(node, TRUV_ID_STATUS) != nullptr;
      // A recorded failure is kept as the more exact reason. A node with no status or a good one
      // was not accepted by any step, since accepted nodes have already left the list, and is
      // marked as a type mismatch.
      if (!hasStatus || !IsFailure(TRUV_GetParListError(node))) {
        TRUV_SetParListError(node, TRUV_ERR_TYPE_MISMATCH);
        // Reading the status back shows whether it was really stored; if not, the node would leave
        // without a reason.
        if (TRUV_GetParListError(node) != TRUV_ERR_TYPE_MISMATCH) return TRUV_ERR_UNKNOWN_INTERNAL;
      }
      TRUV_AttachParList(out, node);
    }
    node = next;
  }
  return result;
}
