/*
 * Checks the objects in a caller's list against an instance's registries, by digest first and by
 * signature second. TRUV_CheckObjectsUsingRegsSet hands over to ObjectCheck::Run, which clones the
 * checkable objects into a working list; each stage removes the copies it verifies, so those left
 * at the end have failed. Objects with a key filter of their own go first and are judged by it
 * alone, while the rest pass through digest registries, key registries, the base set and the root
 * registry. A copy points to its original, through which marks and cached digests go back;
 * statuses follow last.
 */
#include <signature_library/objects.h>
#include <signature_library/registry.h>

#include "object_data.h"

#include <cstring>

namespace {

// Owns a list made for one operation.
class OwnedList {
 public:
  explicit OwnedList(TRUV_PARLIST* list = nullptr) : list_(list) {}
  // Copying is barred because two owners would delete the same list.
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;
  ~OwnedList() { TRUV_DeleteParList(list_); }
  TRUV_PARLIST* get() const { return list_; }
  // The held list is deleted first, so reset must not be given the list it already holds.
  void reset(TRUV_PARLIST* list) {
    TRUV_DeleteParList(list_);
    list_ = list;
  }

 private:
  TRUV_PARLIST* list_;
};

// Owns a block from the hooks.
struct OwnedBlock {
  // Callees fill these members through their addresses, so a block has to be empty when it is
  // handed out, or the earlier buffer leaks.
  std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  OwnedBlock() = default;
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  ~OwnedBlock() { TRUV_Free(bytes); }
};

// Registry nodes are checked too: statuses go back to every object and registry node of the
// caller's list, and one left out would lose its status and read as verified.
bool IsCheckedKind(std::uint32_t kind) {
  return kind == TRUV_ID_FILE_OBJECT || kind == TRUV_ID_BUFFER_OBJECT || kind == TRUV_ID_VALUE_OBJECT ||
         kind == TRUV_ID_REGISTRY_FILE || kind == TRUV_ID_REGISTRY_BUFFER;
}

// Types with the same low 16 bits share a typed set: only a registry of the type itself vouches
// for objects under that type, or a filter could be passed with another type's registry.
bool IsOfType(const TRUV_PARLIST* registry, std::uint32_t type) {
  const TRUV_PARAM* named = TRUV_FindParam(registry, TRUV_ID_REG_TYPE);
  // A registry that names no type matches none.
  return named != nullptr && TRUV_GetParamScalar(named) == type;
}

// Reads back the pointer that BuildWorkingList stored as a number. It is borrowed, so the caller's
// objects must stay in place for the whole run.
TRUV_PARLIST* Origin(const TRUV_PARLIST* copy) {
  return reinterpret_cast<TRUV_PARLIST*>(TRUV_GetParamScalar(TRUV_FindParam(copy, TRUV_ID_OBJECT_ORIGIN)));
}

// What hashing cached on a copy goes to the caller's object, so a later check reuses it.
void PassCachesOn(const TRUV_PARLIST* copy) {
  static constexpr std::uint32_t kCached[] = {TRUV_ID_PLAIN_DIGEST, TRUV_ID_SIGNED_DIGEST, TRUV_ID_ARMOUR_TEXT,
                                              TRUV_ID_ARMOUR_OFFSET};
  TRUV_PARLIST* origin = Origin(copy);
  if (origin == nullptr) return;
  for (std::uint32_t id : kCached) {
    const TRUV_PARAM* from = TRUV_FindParam(copy, id);
    if (from == nullptr) continue;
    // A value the original already has is overwritten in place, so repeated calls do not pile up
    // duplicate parameters.
    TRUV_PARAM* to = TRUV_FindParam(origin, id);
    if (to == nullptr) to = TRUV_AddParam(origin, id, nullptr, 0);
    TRUV_CopyParamValue(to, from);
  }
}

// State of one run over one list. The three pointers are borrowed, while the two owned lists hold
// clones. A copy sits in working_ while it can still pass, moves to settled_ when its own filter
// has failed it, and is deleted once verified.
class ObjectCheck {
 public:
  ObjectCheck(TRUV_PARLIST* instance, const TRUV_PROVIDER* provider, TRUV_PARLIST* objects)
      : instance_(instance), provider_(provider), objects_(objects) {}

  TRUV_RESULT Run();

 private:
  TRUV_RESULT BuildWorkingList();
  void CheckFilteredCopies();
  bool CheckFilteredCopy(TRUV_PARLIST* copy, const TRUV_PARLIST* filter);
  // False when the key-type index names no type the objects list's filter allows.
  bool LookUpDigests();
  void CheckSignatures();
  void CheckSignaturesWith(const TRUV_PARLIST* keys);

  // Digest lookup of one copy in one typed registry; TRUV_OK deletes the copy.
  TRUV_RESULT LookUp(TRUV_PARLIST* copy, const TRUV_PARLIST* registry);
  // A verified object is marked with how it passed and its copy leaves the working list.
  void Verified(TRUV_PARLIST* copy, std::uint32_t method);
  bool Empty() const { return TRUV_GetFirstChild(working_.get()) == nullptr; }

  TRUV_PARLIST* instance_;
  const TRUV_PROVIDER* provider_;
  TRUV_PARLIST* objects_;
  OwnedList working_;
  // Copies whose outcome is settled as a failure; they keep their status to the end.
  OwnedList settled_;
};

TRUV_RESULT ObjectCheck::BuildWorkingList() {
  working_.reset(TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0));
  settled_.reset(TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0));
  if (working_.get() == nullptr || settled_.get() == nullptr) return TRUV_ERR_INTERNAL;
  for (TRUV_PARLIST* object = TRUV_GetFirstChild(objects_); object != nullptr; object = TRUV_GetNextSibling(object)) {
    if (!IsCheckedKind(truv::ObjectKind(object))) continue;
    TRUV_PARLIST* copy = TRUV_CloneParList(working_.get(), nullptr, object, 0);
    if (copy == nullptr) return TRUV_ERR_INTERNAL;
    // A copy starts as a failure, so an object that no stage reaches can never read as verified.
    const TRUV_RESULT status = TRUV_GetParListError(copy);
    // An error already on the object is carried over; only a success is replaced.
    if (status == TRUV_OK) TRUV_SetParListError(copy, TRUV_ERR_HASH_NOT_FOUND);
    // The status is read back, because a copy that still reads as success, or one that cannot name
    // its original, would make the outcome wrong. The whole run is given up instead.
    if (TRUV_GetParListError(copy) == TRUV_OK ||
        TRUV_AddParam(copy, TRUV_ID_OBJECT_ORIGIN, object, 0) == nullptr) {
      return TRUV_ERR_INTERNAL;
    }
  }
  return TRUV_OK;
}

// Frees the copy, so callers must not touch it afterwards and must fetch its next sibling
// beforehand. Caches and marks are written first, while the copy can still name its original. The
// removal is itself the sign of success, since Run takes an empty working list to mean that
// nothing failed there.
void ObjectCheck::Verified(TRUV_PARLIST* copy, std::uint32_t method) {
  PassCachesOn(copy);
  TRUV_PARLIST* origin = Origin(copy);
  TRUV_SetObjectProperty(nullptr, origin, TRUV_OBJ_PROP_VERIFIED_BY, &method, sizeof method);
  // The method is also stored under the provider's own index; Run clears both marks before a new
  // check.
  TRUV_SetObjectProperty(nullptr, origin, provider_->VerifiedByPropertyIndex(), &method, sizeof method);
  TRUV_DeleteParList(copy);
}

TRUV_RESULT ObjectCheck::LookUp(TRUV_PARLIST* copy, const TRUV_PARLIST* registry) {
  std::uint32_t index = 0xffffffffu;
  std::uint32_t indexSize = sizeof index;
  // All ones stands for no index, and then the whole registry is searched. A property that cannot
  // be read or has another size counts as no index.
  if (TRUV_GetObjectProperty(copy, nullptr, TRUV_OBJ_REG_INDEX, &index, &indexSize) != TRUV_OK ||
      indexSize != sizeof index) {
    index = 0xffffffffu;
  }
  // Replaces what an earlier registry left on the copy. The out-of-memory return below relies on
  // this failure being set already.
  TRUV_SetParListError(copy, TRUV_ERR_HASH_NOT_FOUND);
  OwnedBlock digest;
  TRUV_RESULT result = TRUV_GetObjectHash(instance_, copy, &digest.bytes, &digest.size);
  // Comes before the result is looked at, so anything hashing did cache is kept on failure too.
  PassCachesOn(copy);
  if (result != TRUV_OK) {
    TRUV_SetParListError(copy, result);
    return result;
  }
  const bool indexed = index != 0xffffffffu;
  bool matched = false;
  if (const TRUV_PARAM* array = TRUV_FindParam(registry, TRUV_ID_REG_DIGEST_ARRAY)) {
    const std::uint32_t count = TRUV_GetArrayCount(array);
    // An object that names an index is compared with that element alone, so an index past the end
    // gets its own error instead of a plain miss.
    if (indexed && index >= count) {
      TRUV_SetParListError(copy, TRUV_ERR_REG_INDEX_OUT_OF_RANGE);
      return TRUV_ERR_REG_INDEX_OUT_OF_RANGE;
    }
    OwnedBlock element;
    element.bytes = static_cast<std::uint8_t*>(TRUV_Allocate(digest.size));
    if (element.bytes == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
    // With index 4 the loop visits element 4 alone; without one it visits 0 to count - 1. The sum
    // index + 1 cannot wrap, because index is below count here.
    for (std::uint32_t i = indexed ? index : 0; !matched && i < (indexed ? index + 1 : count); ++i) {
      // An element of another size cannot be this digest.
      if (TRUV_GetArrayElement(array, i, nullptr, 0) != digest.size) continue;
      // The read itself must report the full size again, or the buffer might not hold the whole
      // element when it is compared.
      matched = TRUV_GetArrayElement(array, i, element.bytes, digest.size) == digest.size &&
                std::memcmp(element.bytes, digest.bytes, digest.size) == 0;
    }
  } else {
    // Without a digest array, the registry's child lists are the entries, each with its digest in
    // parameter 0.
    std::uint32_t number = 0;
    for (const TRUV_PARLIST* child = TRUV_GetFirstChild(registry); !matched && child != nullptr;
         child = TRUV_GetNextSibling(child)) {
      ++number;
      if (indexed && number != index) continue;
      std::uint32_t size = 0;
      const std::uint8_t* listed = TRUV_GetParamBuffer(TRUV_FindParam(child, 0), &size);
      // An empty entry would match every digest.
      if (listed == nullptr || size == 0) continue;
      if (size > digest.size) size = digest.size;
      matched = std::memcmp(listed, digest.bytes, size) == 0;
    }
    if (!matched && indexed && index > number) {
      TRUV_SetParListError(copy, TRUV_ERR_REG_INDEX_OUT_OF_RANGE);
      return TRUV_ERR_REG_INDEX_OUT_OF_RANGE;
    }
  }
  if (!matched) return TRUV_ERR_HASH_NOT_FOUND;
  Verified(copy, TRUV_VERIFIED_BY_DIGEST);
  return TRUV_OK;
}

// Tries one copy under the types its filter yields, going through registries of exactly that type:
// the digest first, then signatures with keys collected for the same type and filter. If there is
// no registry of a type, no signature is tried for it. After a true return the copy has been
// freed.
bool ObjectCheck::CheckFilteredCopy(TRUV_PARLIST* copy, const TRUV_PARLIST* filter) {
  std::uint32_t* types = nullptr;
  std::uint32_t count = 0;
  // A filter that yields no types allows nothing, so the copy fails here and does not fall back to
  // unfiltered keys.
  if (TRUV_CollectKeyTypes(instance_, filter, &types, &count) != TRUV_OK || count == 0) {
    TRUV_Free(types);
    TRUV_SetParListError(copy, TRUV_ERR_TYPE_MISMATCH);
    return false;
  }
  const TRUV_PARLIST* keyRegistries = TRUV_FindChildList(instance_, TRUV_ID_KEY_REGISTRY_SET);
  bool verified = false;
  for (std::uint32_t i = 0; !verified && i < count; ++i) {
    // Sets are found by the low 16 bits alone: types 0x10005 and 0x20005 would both lead to
    // TRUV_ID_TYPED_SET | 5, which is why each registry's full type is compared next.
    const TRUV_PARLIST* set = TRUV_FindChildList(instance_, TRUV_ID_TYPED_SET | (types[i] & 0xffffu));
    for (const TRUV_PARLIST* registry = TRUV_GetFirstChild(set); !verified && registry != nullptr;
         registry = TRUV_GetNextSibling(registry)) {
      if (!IsOfType(registry, types[i])) continue;
      if (LookUp(copy, registry) == TRUV_OK) {
        verified = true;
        break;
      }
      for (const TRUV_PARLIST* keys = TRUV_GetFirstChild(keyRegistries); keys != nullptr;
           keys = TRUV_GetNextSibling(keys)) {
        OwnedList collected(TRUV_CollectKeys(types[i], filter, keys, nullptr));
        if (collected.get() == nullptr) continue;
        const TRUV_RESULT result = TRUV_VerifyObjectSignature(instance_, copy, collected.get());
        // Has to come before Verified, which frees the copy.
        PassCachesOn(copy);
        // Each attempt overwrites the status, so a copy that fails throughout reports its latest
        // attempt.
        TRUV_SetParListError(copy, result);
        if (result == TRUV_OK) {
          Verified(copy, TRUV_VERIFIED_BY_SIGNATURE);
          verified = true;
          break;
        }
      }
    }
  }
  TRUV_Free(types);
  return verified;
}

void ObjectCheck::CheckFilteredCopies() {
  TRUV_PARLIST* copy = TRUV_GetFirstChild(working_.get());
  while (copy != nullptr) {
    // Taken first, because the copy may be freed or moved to another list in this pass.
    TRUV_PARLIST* next = TRUV_GetNextSibling(copy);
    const TRUV_PARLIST* filter = TRUV_FindChildList(copy, TRUV_ID_OBJECT_KEY_FILTER);
    // An object with a filter of its own is checked only with the keys that filter allows: one
    // that fails here must not pass later with keys the filter excludes.
    if (filter != nullptr && !CheckFilteredCopy(copy, filter)) {
      // Out of working_, the copy is beyond the reach of the later stages; Run brings it back for
      // the status report.
      TRUV_AttachParList(settled_.get(), TRUV_DetachParList(copy));
    }
    copy = next;
  }
}

bool ObjectCheck::LookUpDigests() {
  std::uint32_t* types = nullptr;
  std::uint32_t count = 0;
  // A failed collection is treated like an empty one: the loops are skipped and the function
  // returns false.
  if (TRUV_CollectKeyTypes(instance_, objects_, &types, &count) != TRUV_OK) count = 0;
  for (std::uint32_t i = 0; i < count && !Empty(); ++i) {
    const TRUV_PARLIST* set = TRUV_FindChildList(instance_, TRUV_ID_TYPED_SET | (types[i] & 0xffffu));
    for (const TRUV_PARLIST* registry = TRUV_GetFirstChild(set); registry != nullptr && !Empty();
         registry = TRUV_GetNextSibling(registry)) {
      if (!IsOfType(registry, types[i])) continue;
      TRUV_PARLIST* copy = TRUV_GetFirstChild(working_.get());
      while (copy != nullptr) {
        TRUV_PARLIST* next = TRUV_GetNextSibling(copy);
        // The return value is not needed: success removes the copy, and failure is recorded on it.
        // After several registries the status is that of the last one searched.
        LookUp(copy, registry);
        copy = next;
      }
    }
  }
  TRUV_Free(types);
  return count != 0;
}

void ObjectCheck::CheckSignaturesWith(const TRUV_PARLIST* keys) {
  // A stage without keys could only fail, and would hide the reason an earlier stage found.
  if (keys == nullptr) return;
  TRUV_PARLIST* copy = TRUV_GetFirstChild(working_.get());
  while (copy != nullptr) {
    TRUV_PARLIST* next = TRUV_GetNextSibling(copy);
    // The cast only fits the parameter type; the function walks the keys through const pointers.
    const TRUV_RESULT result = TRUV_VerifyObjectSignature(instance_, copy, const_cast<TRUV_PARLIST*>(keys));
    // Overwrites the status of the digest stage, so a copy that fails to the end reports the last
    // stage that had keys.
    TRUV_SetParListError(copy, result);
    if (result == TRUV_OK) {
      Verified(copy, TRUV_VERIFIED_BY_SIGNATURE);
    } else {
      // Verified passes the caches on by itself, so only the failing path has to do it here.
      PassCachesOn(copy);
    }
    copy = next;
  }
}

void ObjectCheck::CheckSignatures() {
  // The key registries, the last loaded first.
  const TRUV_PARLIST* keyRegistries = TRUV_FindChildList(instance_, TRUV_ID_KEY_REGISTRY_SET);
  const TRUV_PARLIST* registry = TRUV_GetLastChild(keyRegistries);
  while (registry != nullptr && !Empty()) {
    OwnedList keys(TRUV_CollectKeys(0, objects_, registry, nullptr));
    CheckSignaturesWith(keys.get());
    // Finds the previous sibling by walking from the front. With registries A, B and C the order
    // is C, B, A; at A the walk ends at once, previous stays null and the outer loop stops.
    const TRUV_PARLIST* previous = nullptr;
    for (const TRUV_PARLIST* child = TRUV_GetFirstChild(keyRegistries); child != registry;
         child = TRUV_GetNextSibling(child)) {
      previous = child;
    }
    registry = previous;
  }
  if (Empty()) return;
  {
    // No filter is given here or for the root registry, unlike the key registries above, whose
    // keys are collected with the objects list as filter.
    OwnedList keys(TRUV_CollectKeys(TRUV_REG_TYPE_KEYS, nullptr, TRUV_FindChildList(instance_, TRUV_ID_BASE_SET),
                                    nullptr));
    CheckSignaturesWith(keys.get());
  }
  if (Empty()) return;
  const std::uint8_t* rootData = nullptr;
  std::uint32_t rootSize = 0;
  TRUV_PARLIST* root = nullptr;
  // Reached only while copies are still unverified. Whatever a failed read left in root is
  // deleted, so no key is taken from a partly read registry.
  if (provider_->GetRootRegistry(&rootData, &rootSize) == TRUV_OK &&
      TRUV_ReadRegistry(provider_, rootData, rootSize, nullptr, nullptr, 0, &root) != TRUV_OK) {
    TRUV_DeleteParList(root);
    root = nullptr;
  }
  OwnedList rootContent(root);
  OwnedList keys(TRUV_CollectKeys(TRUV_REG_TYPE_BASE, nullptr, rootContent.get(), nullptr));
  CheckSignaturesWith(keys.get());
}

TRUV_RESULT ObjectCheck::Run() {
  for (TRUV_PARLIST* object = TRUV_GetFirstChild(objects_); object != nullptr; object = TRUV_GetNextSibling(object)) {
    // Marks of an earlier check are removed from all objects, including kinds that get no copy, so
    // an old success cannot pass for a new one.
    TRUV_RemoveObjectProperty(object, TRUV_OBJ_PROP_VERIFIED_BY);
    TRUV_RemoveObjectProperty(object, provider_->VerifiedByPropertyIndex());
  }
  TRUV_RESULT result = BuildWorkingList();
  // Later on an empty working list means success, so a list without a checkable object has to be
  // caught before the stages run.
  if (result == TRUV_OK && Empty()) result = TRUV_ERR_OBJECT_NOT_FOUND;
  if (result != TRUV_OK) {
    TRUV_CopyRegsStatuses(objects_, nullptr, result);
    return result;
  }

  // Must come first: the later stages do not look at an object's own filter and would try these
  // copies with other keys.
  CheckFilteredCopies();
  result = TRUV_OK;
  if (!Empty() && !LookUpDigests()) result = TRUV_ERR_TYPE_MISMATCH;
  if (!Empty()) {
    result = TRUV_ERR_NOT_ALL_VERIFIED;
    CheckSignatures();
  }
  // Has to precede the loop below. If two objects are verified and a third is settled, working_ is
  // empty here and the result becomes TRUV_OK; the loop then turns it into
  // TRUV_ERR_NOT_ALL_VERIFIED.
  if (Empty()) result = TRUV_OK;
  // Settled failures rejoin the copies whose statuses go back.
  while (TRUV_PARLIST* settled = TRUV_GetFirstChild(settled_.get())) {
    TRUV_AttachParList(working_.get(), TRUV_DetachParList(settled));
    result = TRUV_ERR_NOT_ALL_VERIFIED;
  }
  // If the statuses cannot be copied back one by one, the overall result is applied without a list
  // of copies.
  if (TRUV_CopyRegsStatuses(objects_, working_.get(), result) != TRUV_OK) {
    TRUV_CopyRegsStatuses(objects_, nullptr, result);
  }
  return result;
}

}  // namespace

TRUV_RESULT TRUV_CheckObjectsUsingRegsSet(TRUV_PARLIST* instance, TRUV_PARLIST* objects) noexcept {
  if (!TRUV_IsInitialized()) {
    // The objects receive the failure as well, so a caller who reads their statuses sees more than
    // the return value.
    TRUV_CopyRegsStatuses(objects, nullptr, TRUV_ERR_NOT_INITIALIZED);
    return TRUV_ERR_NOT_INITIALIZED;
  }
  if (objects == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  if (instance == nullptr) {
    TRUV_CopyRegsStatuses(objects, nullptr, TRUV_ERR_INVALID_PARAMETERS);
    return TRUV_ERR_INVALID_PARAMETERS;
  }
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance);
  if (provider == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  ObjectCheck check(instance, provider, objects);
  return check.Run();
}

// Succeeds as soon as one signature of the object verifies under one of the keys. The outcome is
// only returned; callers put it on the object themselves.
TRUV_RESULT TRUV_VerifyObjectSignature(TRUV_PARLIST* instance, TRUV_PARLIST* object, TRUV_PARLIST* keys) noexcept {
  if (instance == nullptr || object == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  const std::uint32_t kind = truv::ObjectKind(object);
  // Signatures are checked for the two buffer kinds only. File kinds stop here, and a value object
  // can pass by digest alone.
  if (kind == TRUV_ID_FILE_OBJECT || kind == TRUV_ID_REGISTRY_FILE) return TRUV_ERR_FILE_OPEN;
  if (kind != TRUV_ID_BUFFER_OBJECT && kind != TRUV_ID_REGISTRY_BUFFER) return TRUV_ERR_INVALID_SIGNATURE;
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance);
  if (provider == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  const TRUV_SIGNATURE_LOCATOR* locator = provider->GetSignatureLocator();
  if (locator == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;

  OwnedBlock digest, armour;
  TRUV_RESULT result =
      TRUV_GetHashAndSignature(instance, object, &digest.bytes, &digest.size, &armour.bytes, &armour.size);
  if (result != TRUV_OK) return result;

  // The running result starts as a failure on every call: a status left on the instance by an
  // earlier operation must never let an unchecked signature through.
  result = TRUV_ERR_INVALID_SIGNATURE;
  OwnedList signatures;
  bool decoded = false;
  for (const TRUV_PARLIST* key = TRUV_GetFirstChild(keys); key != nullptr && result != TRUV_OK;
       key = TRUV_GetNextSibling(key)) {
    std::uint32_t keySize = 0;
    const std::uint8_t* keyBytes = TRUV_GetParamBuffer(TRUV_FindParam(key, 0), &keySize);
    if (keyBytes == nullptr || keySize == 0) continue;
    // Decoding waits for the first usable key and is done once for all keys. Without a usable key
    // the initial failure is returned.
    if (!decoded) {
      signatures.reset(TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0));
      if (signatures.get() == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
      // Kept apart from result, because a successful decode stored there would read as a verified
      // signature and end the key loop.
      const TRUV_RESULT decoding = locator->DecodeSignatureList(armour.bytes, armour.size, signatures.get());
      if (decoding != TRUV_OK) return decoding;
      decoded = true;
    }
    for (const TRUV_PARLIST* signature = TRUV_GetFirstChild(signatures.get()); signature != nullptr;
         signature = TRUV_GetNextSibling(signature)) {
      std::uint32_t size = 0;
      const std::uint8_t* bytes = TRUV_GetParamBuffer(TRUV_FindParam(signature, 0), &size);
      if (bytes == nullptr) continue;
      // Each attempt overwrites result, so when nothing verifies the caller gets the error of the
      // last attempt.
      result = provider->VerifySignatureValue(instance, bytes, size, digest.bytes, digest.size, keyBytes, keySize);
      if (result == TRUV_OK) break;
    }
  }
  return result;
}
