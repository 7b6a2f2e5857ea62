#include <signature_library/provider.h>

#include "object_data.h"

#include <cstring>

namespace truv {

namespace {

bool ReadAddress(const TRUV_PARAM* param, std::uintptr_t* address) {
  std::uint32_t size = 0;
  const std::uint8_t* bytes = TRUV_GetParamBuffer(param, &size);
  if (bytes == nullptr || size != sizeof(std::uintptr_t)) return false;
  std::memcpy(address, bytes, sizeof(std::uintptr_t));
  return true;
}

}  // namespace

bool ReadObjectData(const TRUV_PARLIST* object, ObjectData* out) noexcept {
  if (object == nullptr || out == nullptr) return false;
  const TRUV_PARAM* size = TRUV_FindParam(object, TRUV_ID_OBJECT_SIZE);
  std::uintptr_t data = 0, callback = 0, context = 0;
  if (size == nullptr || !ReadAddress(TRUV_FindParam(object, 0), &data) ||
      !ReadAddress(TRUV_FindParam(object, TRUV_ID_OBJECT_CALLBACK), &callback) ||
      !ReadAddress(TRUV_FindParam(object, TRUV_ID_OBJECT_CALLBACK_CONTEXT), &context)) {
    return false;
  }
  out->data = reinterpret_cast<const std::uint8_t*>(data);
  out->size = static_cast<std::uint32_t>(TRUV_GetParamScalar(size));
  out->callback = reinterpret_cast<TRUV_GETBUFFER_CALLBACK>(callback);
  out->context = reinterpret_cast<void*>(context);
  return true;
}

TRUV_RESULT CreateObjectNode(TRUV_PARLIST* parent, std::uint32_t type, const void* data, std::uint32_t size,
                             TRUV_PARLIST** node) noexcept {
  if (node == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  *node = nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t zero = 0;
  TRUV_PARLIST* created = TRUV_CreateParList(parent, type, &address, sizeof address);
  if (created == nullptr) return TRUV_ERR_INTERNAL;
  if (TRUV_AddParam(created, TRUV_ID_OBJECT_SIZE, TRUV_Value(size), sizeof size) == nullptr ||
      TRUV_AddParam(created, TRUV_ID_OBJECT_CALLBACK, &zero, sizeof zero) == nullptr ||
      TRUV_AddParam(created, TRUV_ID_OBJECT_CALLBACK_CONTEXT, &zero, sizeof zero) == nullptr) {
    TRUV_DeleteParList(created);
    return TRUV_ERR_OUT_OF_MEMORY;
  }
  *node = created;
  return TRUV_OK;
}

}  // namespace truv

namespace {

using truv::ObjectData;

// Owns a hash context for one operation and destroys it on every path.
class HashContext {
 public:
  HashContext() = default;
  HashContext(const HashContext&) = delete;
  HashContext& operator=(const HashContext&) = delete;
  ~HashContext() {
    if (context_ != nullptr) context_->operations->Destroy(context_);
  }

  TRUV_RESULT Create(const TRUV_PROVIDER* provider, TRUV_PARLIST* instance) {
    return provider->CreateHashContext(instance, &context_);
  }
  std::uint32_t DigestSize() const { return context_->operations->DigestSize(context_); }
  TRUV_RESULT Update(const void* data, std::size_t size) { return context_->operations->Update(context_, data, size); }
  TRUV_RESULT UpdateDigest(const std::uint8_t* digest) {
    return context_->operations->UpdateDigest(context_, digest);
  }
  TRUV_RESULT Final(std::uint8_t* digest) { return context_->operations->Final(context_, digest); }

 private:
  TRUV_HASH_CONTEXT* context_ = nullptr;
};

// Feeds the data a callback reads through the caller's work buffer.
TRUV_RESULT HashThroughCallback(HashContext& hash, std::uint8_t* buffer, std::size_t size,
                                TRUV_GETBUFFER_CALLBACK callback, void* context) {
  if (callback(context, buffer, size, TRUV_CALLBACK_OPEN) < 0) return TRUV_ERR_GETBUFFER_CALLBACK;
  TRUV_RESULT result = TRUV_OK;
  for (;;) {
    const std::int64_t count = callback(context, buffer, size, TRUV_CALLBACK_READ);
    if (count < 0) {
      result = TRUV_ERR_GETBUFFER_CALLBACK;
      break;
    }
    if (count == 0) break;
    // A callback that claims more than the work buffer holds would have us read past it.
    if (static_cast<std::uint64_t>(count) > size) {
      result = TRUV_ERR_GETBUFFER_CALLBACK;
      break;
    }
    result = hash.Update(buffer, static_cast<std::size_t>(count));
    if (result != TRUV_OK) break;
  }
  callback(context, buffer, size, TRUV_CALLBACK_CLOSE);
  return result;
}

// The bytes a named parameter contributes: the value as stored, texts with their terminator.
const std::uint8_t* NamedValue(const TRUV_PARAM* param, std::uint8_t (&fixed)[16], std::size_t* size) {
  *size = 0;
  if (TRUV_IsArrayId(TRUV_GetParamId(param))) return nullptr;
  const void* text = TRUV_GetParamText(param);
  if (text == nullptr) text = TRUV_GetParamWideText(param);
  if (text != nullptr) {
    *size = TRUV_GetParamValue(param, nullptr, 0);
    return static_cast<const std::uint8_t*>(text);
  }
  std::uint32_t bufferSize = 0;
  if (const std::uint8_t* bytes = TRUV_GetParamBuffer(param, &bufferSize)) {
    *size = bufferSize;
    return bytes;
  }
  const std::uint32_t width = TRUV_GetParamValue(param, nullptr, 0);
  if (width == 0 || width > sizeof fixed || TRUV_GetParamValue(param, fixed, sizeof fixed) != width) return nullptr;
  *size = width;
  return fixed;
}

// Stores a byte value in the object, replacing one that is there.
bool StoreBytes(TRUV_PARLIST* object, std::uint32_t id, const void* value, std::uint32_t size) {
  TRUV_PARAM* param = TRUV_FindParam(object, id);
  if (param != nullptr) return TRUV_SetParamValue(param, value, size, nullptr) != 0;
  return TRUV_AddParam(object, id, value, size) != nullptr;
}

std::uint8_t* CopyBlock(const std::uint8_t* bytes, std::size_t size) {
  auto* copy = static_cast<std::uint8_t*>(TRUV_Allocate(size));
  if (copy != nullptr && size != 0) std::memcpy(copy, bytes, size);
  return copy;
}

struct SignedContent {
  std::uint8_t* armour = nullptr;  // from the hooks, or null when none was found
  std::uint32_t armourSize = 0;
  std::uint64_t offset = 0;
};

// The digest of an object's bytes before its armour, and a copy of the armour. TRUV_OK with an
// armour, TRUV_ERR_SIGNATURE_NOT_FOUND without one (the whole buffer hashed), or the failure.
TRUV_RESULT SignedContentDigest(TRUV_PARLIST* instance, const TRUV_PROVIDER* provider, const ObjectData& object,
                                std::uint8_t* digest, SignedContent* content) {
  const TRUV_SIGNATURE_LOCATOR* locator = provider->GetSignatureLocator();
  if (locator == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  if (object.data == nullptr || object.size == 0) return TRUV_ERR_EMPTY_OBJECT;
  // Objects are always held as buffers; a streamed object's armour cannot be cut out here.
  if (object.callback != nullptr) return TRUV_ERR_HASH_INPUT;
  HashContext hash;
  TRUV_RESULT result = hash.Create(provider, instance);
  if (result != TRUV_OK) return result;
  if (hash.DigestSize() != TRUV_GOST2012_DIGEST_SIZE) return TRUV_ERR_HASH_INPUT;

  const std::uint8_t* start = nullptr;
  std::size_t total = 0;
  std::size_t hashed = object.size;
  TRUV_RESULT located = locator->LocateSignature(object.data, object.size, &start, &total);
  if (located == TRUV_OK) {
    content->armour = CopyBlock(start, total);
    if (content->armour == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
    content->armourSize = static_cast<std::uint32_t>(total);
    content->offset = static_cast<std::uint64_t>(start - object.data);
    hashed = static_cast<std::size_t>(start - object.data);
  } else if (located != TRUV_ERR_SIGNATURE_NOT_FOUND) {
    return located;
  }
  result = hash.Update(object.data, hashed);
  if (result == TRUV_OK) result = hash.Final(digest);
  if (result != TRUV_OK) {
    TRUV_Free(content->armour);
    *content = SignedContent{};
    return result;
  }
  return located;
}

}  // namespace

TRUV_RESULT TRUV_HashObject(TRUV_PARLIST* instance, std::uint8_t* buffer, std::size_t size,
                            TRUV_GETBUFFER_CALLBACK callback, void* context, std::uint8_t** digest,
                            std::uint32_t* digestSize) noexcept {
  if (buffer == nullptr || size == 0) return TRUV_ERR_INVALID_PARAMETERS;
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance);
  if (provider == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  HashContext hash;
  TRUV_RESULT result = hash.Create(provider, instance);
  if (result != TRUV_OK) return result;
  const std::uint32_t blockSize = hash.DigestSize();
  auto* block = static_cast<std::uint8_t*>(TRUV_Allocate(blockSize));
  if (block == nullptr) return TRUV_ERR_OUT_OF_MEMORY;

  result = callback == nullptr ? hash.Update(buffer, size) : HashThroughCallback(hash, buffer, size, callback, context);
  if (result == TRUV_OK) result = hash.Final(block);
  if (result != TRUV_OK) {
    TRUV_Free(block);
    return result;
  }
  if (digestSize != nullptr) *digestSize = blockSize;
  if (digest != nullptr && *digest == nullptr) {
    *digest = block;
    return TRUV_OK;
  }
  if (digest != nullptr) std::memcpy(*digest, block, blockSize);
  TRUV_Free(block);
  return TRUV_OK;
}

TRUV_RESULT TRUV_MixNamedParams(TRUV_PARLIST* instance, const TRUV_PARLIST* object, std::uint8_t* digest,
                                std::uint32_t size) noexcept {
  if (digest == nullptr || size == 0) return TRUV_ERR_INVALID_PARAMETERS;
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance);
  if (provider == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  // The header first, then the chain.
  const TRUV_PARAM* header = TRUV_FindParam(object, 0);
  for (const TRUV_PARAM* param = header != nullptr ? header : TRUV_GetFirstParam(object); param != nullptr;
       param = param == header ? TRUV_GetFirstParam(object) : TRUV_GetNextParam(param)) {
    if (TRUV_ParamGroup(TRUV_GetParamId(param)) != TRUV_GROUP_NAMED) continue;
    std::uint8_t fixed[16];
    std::size_t valueSize = 0;
    const std::uint8_t* value = NamedValue(param, fixed, &valueSize);
    if (value == nullptr || valueSize == 0) continue;
    HashContext hash;
    TRUV_RESULT result = hash.Create(provider, instance);
    if (result != TRUV_OK) return result;
    if (hash.DigestSize() != size) return TRUV_ERR_CRYPTO;
    result = hash.UpdateDigest(digest);
    if (result == TRUV_OK) result = hash.Update(value, valueSize);
    if (result == TRUV_OK) result = hash.Final(digest);
    if (result != TRUV_OK) return result;
  }
  return TRUV_OK;
}

TRUV_RESULT TRUV_GetObjectHash(TRUV_PARLIST* instance, TRUV_PARLIST* object, std::uint8_t** digest,
                               std::uint32_t* size) noexcept {
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance);
  if (provider == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  if (object == nullptr || digest == nullptr || size == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  std::uint32_t cachedSize = 0;
  if (const std::uint8_t* cached = TRUV_GetParamBuffer(TRUV_FindParam(object, TRUV_ID_PLAIN_DIGEST), &cachedSize)) {
    *digest = CopyBlock(cached, cachedSize);
    if (*digest == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
    *size = cachedSize;
    return TRUV_OK;
  }

  std::uint8_t* block = nullptr;
  std::uint32_t blockSize = 0;
  TRUV_RESULT result = TRUV_ERR_HASH_NOT_FOUND;
  switch (truv::ObjectKind(object)) {
    case TRUV_ID_BUFFER_OBJECT: {
      ObjectData data;
      if (!truv::ReadObjectData(object, &data)) return TRUV_ERR_INVALID_PARAMETERS;
      // The buffer is written only when a callback reads into it, and then it is the caller's work area.
      result = TRUV_HashObject(instance, const_cast<std::uint8_t*>(data.data), data.size, data.callback, data.context,
                               &block, &blockSize);
      if (result == TRUV_OK) result = TRUV_MixNamedParams(instance, object, block, blockSize);
      break;
    }
    case TRUV_ID_VALUE_OBJECT: {
      const std::uint8_t* value = TRUV_GetParamBuffer(TRUV_FindParam(object, 0), &blockSize);
      if (value == nullptr || blockSize == 0) return TRUV_ERR_HASH_NOT_FOUND;
      block = CopyBlock(value, blockSize);
      if (block == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
      result = TRUV_MixNamedParams(instance, object, block, blockSize);
      break;
    }
    case TRUV_ID_REGISTRY_BUFFER: {
      std::uint8_t* armour = nullptr;
      std::uint32_t armourSize = 0;
      result = TRUV_GetHashAndSignature(instance, object, &block, &blockSize, &armour, &armourSize);
      TRUV_Free(armour);
      break;
    }
    default:
      return TRUV_ERR_HASH_NOT_FOUND;
  }
  if (result == TRUV_OK && !StoreBytes(object, TRUV_ID_PLAIN_DIGEST, block, blockSize)) {
    result = TRUV_ERR_UNKNOWN_INTERNAL;
  }
  if (result != TRUV_OK) {
    TRUV_Free(block);
    return result;
  }
  *digest = block;
  *size = blockSize;
  return TRUV_OK;
}

TRUV_RESULT TRUV_GetHashAndSignature(TRUV_PARLIST* instance, TRUV_PARLIST* object, std::uint8_t** digest,
                                     std::uint32_t* digestSize, std::uint8_t** armour,
                                     std::uint32_t* armourSize) noexcept {
  ObjectData data;
  if (instance == nullptr || object == nullptr || digest == nullptr || digestSize == nullptr || armour == nullptr ||
      armourSize == nullptr || !truv::ReadObjectData(object, &data)) {
    return TRUV_ERR_INVALID_PARAMETERS;
  }
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance);
  if (provider == nullptr) return TRUV_ERR_UNKNOWN_GOST_VERSION;
  auto* block = static_cast<std::uint8_t*>(TRUV_Allocate(TRUV_GOST2012_DIGEST_SIZE));
  if (block == nullptr) return TRUV_ERR_OUT_OF_MEMORY;

  SignedContent content;
  TRUV_RESULT result = TRUV_OK;
  std::uint32_t cachedSize = 0;
  const std::uint8_t* cached = TRUV_GetParamBuffer(TRUV_FindParam(object, TRUV_ID_SIGNED_DIGEST), &cachedSize);
  if (cached != nullptr && cachedSize == TRUV_GOST2012_DIGEST_SIZE) {
    std::memcpy(block, cached, TRUV_GOST2012_DIGEST_SIZE);
    std::uint32_t size = 0;
    const std::uint8_t* text = TRUV_GetParamBuffer(TRUV_FindParam(object, TRUV_ID_ARMOUR_TEXT), &size);
    if (text == nullptr || size == 0) {
      result = TRUV_ERR_SIGNATURE_NOT_FOUND;
    } else {
      content.armour = CopyBlock(text, size);
      content.armourSize = size;
      if (content.armour == nullptr) result = TRUV_ERR_OUT_OF_MEMORY;
    }
  } else {
    result = SignedContentDigest(instance, provider, data, block, &content);
    if (result == TRUV_OK || result == TRUV_ERR_SIGNATURE_NOT_FOUND) {
      const TRUV_RESULT mixed = TRUV_MixNamedParams(instance, object, block, TRUV_GOST2012_DIGEST_SIZE);
      if (mixed != TRUV_OK) result = mixed == TRUV_ERR_SIGNATURE_NOT_FOUND ? TRUV_ERR_INTERNAL : mixed;
    }
    if ((result == TRUV_OK || result == TRUV_ERR_SIGNATURE_NOT_FOUND) &&
        (!StoreBytes(object, TRUV_ID_SIGNED_DIGEST, block, TRUV_GOST2012_DIGEST_SIZE) ||
         !StoreBytes(object, TRUV_ID_ARMOUR_TEXT, content.armour, content.armourSize) ||
         !StoreBytes(object, TRUV_ID_ARMOUR_OFFSET, &content.offset, sizeof content.offset))) {
      result = TRUV_ERR_UNKNOWN_INTERNAL;
    }
  }
  if (result != TRUV_OK) {
    TRUV_Free(block);
    TRUV_Free(content.armour);
    return result;
  }
  *digest = block;
  *digestSize = TRUV_GOST2012_DIGEST_SIZE;
  *armour = content.armour;
  *armourSize = content.armourSize;
  return TRUV_OK;
}
