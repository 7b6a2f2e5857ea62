#include <signature_library/objects.h>

#include "object_data.h"

#include <cstring>

namespace {

constexpr std::uint32_t kIdGroupAndType = TRUV_ID_MASK & 0xffff0000u;
constexpr std::uint32_t kIdArmourValue = 0x106e0003u;

TRUV_RESULT Finish(TRUV_PARLIST* status, TRUV_RESULT result) {
  TRUV_SetParListError(status, result);
  return result;
}

// The parameter that holds a property, or 0 when the property has none on this object.
std::uint32_t PropertyId(const TRUV_PARLIST* object, std::uint32_t property) {
  switch (property) {
    case TRUV_OBJ_PROP_DATA: {
      const std::uint32_t group = TRUV_ParamGroup(truv::ObjectKind(object));
      return group == 0x0b || group == 0x0f || group == 0x51 ? TRUV_GetParListType(object) & TRUV_ID_MASK : 0;
    }
    case TRUV_OBJ_PROP_CONTEXT:
      return TRUV_ID_OBJECT_CALLBACK_CONTEXT;
    case TRUV_OBJ_PROP_STATUS:
      return TRUV_ID_STATUS;
    case TRUV_OBJ_PROP_ARMOUR_VALUE:
      return kIdArmourValue;
    case TRUV_OBJ_PROP_ARMOUR_OFFSET:
      return TRUV_ID_ARMOUR_OFFSET;
    default:
      return TRUV_ID_OBJECT_PROPERTY | property;
  }
}

TRUV_PARAM* FindProperty(const TRUV_PARLIST* object, std::uint32_t property) {
  const std::uint32_t id = PropertyId(object, property);
  if (id == 0) return nullptr;
  // The data address is the header value, which TRUV_FindParam reaches by id 0.
  return TRUV_FindParam(object, property == TRUV_OBJ_PROP_DATA ? 0 : id);
}

}  // namespace

void TRUV_CountTypeIndex(TRUV_INDEX_WORK* work, std::uint32_t id) noexcept {
  if (work == nullptr || work->bitOffset > 12) return;
  id &= TRUV_ID_MASK;
  if ((id & kIdGroupAndType) != (work->type & kIdGroupAndType)) return;
  const std::uint32_t lower = (1u << work->bitOffset) - 1;
  if ((id & lower) != work->chosen) return;
  ++work->counters[(id >> work->bitOffset) & 0xfu];
}

std::uint32_t TRUV_EnumerateChildren(const TRUV_PARLIST* scope, TRUV_INDEX_WORK* work) noexcept {
  if (scope == nullptr || work == nullptr) return 1;
  for (const TRUV_PARLIST* child = TRUV_GetFirstChild(scope); child != nullptr; child = TRUV_GetNextSibling(child)) {
    TRUV_CountTypeIndex(work, TRUV_GetParListType(child));
  }
  return 0;
}

std::uint32_t TRUV_EnumerateParams(const TRUV_PARLIST* scope, TRUV_INDEX_WORK* work) noexcept {
  if (scope == nullptr || work == nullptr) return 1;
  for (const TRUV_PARAM* param = TRUV_GetFirstParam(scope); param != nullptr; param = TRUV_GetNextParam(param)) {
    TRUV_CountTypeIndex(work, TRUV_GetParamId(param));
  }
  return 0;
}

TRUV_RESULT TRUV_ResolveTypeIndex(const TRUV_PARLIST* scope, std::uint32_t type, std::uint16_t* index,
                                  TRUV_INDEX_ENUMERATOR enumerator) noexcept {
  if (scope == nullptr || index == nullptr || enumerator == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  auto* work = static_cast<TRUV_INDEX_WORK*>(TRUV_Allocate(sizeof(TRUV_INDEX_WORK)));
  if (work == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
  work->chosen = 0;
  work->type = type;
  TRUV_RESULT result = TRUV_OK;
  for (std::uint32_t offset = 0; offset <= 12 && result == TRUV_OK; offset += 4) {
    work->bitOffset = offset;
    std::memset(work->counters, 0, sizeof work->counters);
    // Index 0 is never handed out: it counts as taken in every sub-range that holds it.
    if (work->chosen == 0) ++work->counters[0];
    if (enumerator(scope, work) != 0) {
      result = TRUV_ERR_INTERNAL;
      break;
    }
    const std::uint32_t room = 1u << (12 - offset);
    std::uint32_t digit = 0;
    while (digit < 16 && work->counters[digit] >= room) ++digit;
    if (digit == 16) {
      result = TRUV_ERR_REG_INDEX_OUT_OF_RANGE;
      break;
    }
    work->chosen |= digit << offset;
  }
  if (result == TRUV_OK) *index = static_cast<std::uint16_t>(work->chosen);
  TRUV_Free(work);
  return result;
}

std::uint32_t TRUV_NextTypeIndex(const TRUV_PARLIST* scope, std::uint32_t type) noexcept {
  std::uint16_t index = 0;
  if (TRUV_ResolveTypeIndex(scope, type, &index, TRUV_EnumerateChildren) != TRUV_OK) return 0;
  return (type & 0xffff0000u) | index;
}

TRUV_PARLIST* TRUV_AddObjectToList(TRUV_PARLIST* list, std::uint32_t type, const void* data,
                                   std::uint32_t size) noexcept {
  if (list == nullptr) return nullptr;
  if (TRUV_ParamIndex(type) == 0) {
    std::uint16_t index = 0;
    const TRUV_RESULT resolved = TRUV_ResolveTypeIndex(list, type, &index, TRUV_EnumerateChildren);
    if (resolved != TRUV_OK) {
      TRUV_SetParListError(list, resolved);
      return nullptr;
    }
    type |= index;
  }
  TRUV_PARLIST* node = nullptr;
  TRUV_RESULT result = truv::CreateObjectNode(list, type, data, size, &node);
  if (result == TRUV_OK && TRUV_AddParam(node, TRUV_ID_STATUS, TRUV_Value(TRUV_OK), sizeof(TRUV_RESULT)) == nullptr) {
    TRUV_DeleteParList(node);
    node = nullptr;
    result = TRUV_ERR_OUT_OF_MEMORY;
  }
  TRUV_SetParListError(list, result);
  return node;
}

TRUV_PARLIST* TRUV_AddSignatureToList(TRUV_PARLIST* list, const void* data, std::uint32_t size) noexcept {
  if (list == nullptr) return nullptr;
  if (data == nullptr || size == 0) return Finish(list, TRUV_ERR_INVALID_PARAMETERS), nullptr;
  if (!TRUV_IsInitialized()) return Finish(list, TRUV_ERR_NOT_INITIALIZED), nullptr;
  const std::uint32_t id = TRUV_NextTypeIndex(list, TRUV_ID_SIGNATURE_NODE);
  TRUV_PARLIST* node = id == 0 ? nullptr : TRUV_CreateParList(list, id, data, size);
  TRUV_SetParListError(list, node == nullptr ? TRUV_ERR_INTERNAL : TRUV_OK);
  return node;
}

TRUV_RESULT TRUV_GetObjectProperty(const TRUV_PARLIST* object, TRUV_PARLIST* status, std::uint32_t property,
                                   void* buffer, std::uint32_t* size) noexcept {
  if (object == nullptr || size == nullptr || property == 0 || property > 0xffff) {
    return Finish(status, TRUV_ERR_INVALID_PARAMETERS);
  }
  const TRUV_PARAM* param = FindProperty(object, property);
  if (param == nullptr) return Finish(status, TRUV_ERR_PROPERTY_NOT_FOUND);
  if (property == TRUV_OBJ_PROP_STATUS) {
    const auto code = static_cast<TRUV_RESULT>(TRUV_GetParamScalar(param));
    if (code == TRUV_OK) return Finish(status, TRUV_ERR_PROPERTY_NOT_FOUND);
  }
  const std::uint32_t needed = TRUV_GetParamValue(param, nullptr, 0);
  if (needed == 0) return Finish(status, TRUV_ERR_PROPERTY_NOT_FOUND);
  const std::uint32_t capacity = *size;
  *size = needed;
  if (buffer == nullptr) return Finish(status, TRUV_OK);
  if (capacity < needed) return Finish(status, TRUV_ERR_PROPERTY_BUFFER_SIZE);
  if (TRUV_GetParamValue(param, buffer, capacity) != needed) return Finish(status, TRUV_ERR_INTERNAL);
  return Finish(status, TRUV_OK);
}

TRUV_RESULT TRUV_SetObjectProperty(TRUV_PARLIST* status, TRUV_PARLIST* object, std::uint32_t property,
                                   const void* value, std::uint32_t size) noexcept {
  if (object == nullptr || value == nullptr || size == 0 || property == 0 || property > 0xffff) {
    return Finish(status, TRUV_ERR_INVALID_PARAMETERS);
  }
  if (!TRUV_IsInitialized()) return Finish(status, TRUV_ERR_NOT_INITIALIZED);
  switch (property) {
    case TRUV_OBJ_PROP_DATA:
      if (size != sizeof(std::uintptr_t)) return Finish(status, TRUV_ERR_PROPERTY_BUFFER_SIZE);
      if (PropertyId(object, property) == 0) return Finish(status, TRUV_ERR_PROPERTY_NOT_FOUND);
      return Finish(status, TRUV_SetParamValue(TRUV_FindParam(object, 0), value, size, nullptr) != 0
                                ? TRUV_OK
                                : TRUV_ERR_INTERNAL);
    case TRUV_OBJ_PROP_CONTEXT:
      // The context then lives as an ordinary property and the callback word goes away.
      TRUV_RemoveParam(object, TRUV_FindParam(object, TRUV_ID_OBJECT_CALLBACK_CONTEXT));
      break;
    case TRUV_OBJ_PROP_STATUS: {
      if (size != sizeof(TRUV_RESULT)) return Finish(status, TRUV_ERR_PROPERTY_BUFFER_SIZE);
      TRUV_RESULT code = TRUV_OK;
      std::memcpy(&code, value, sizeof code);
      TRUV_SetParListError(object, code);
      return Finish(status, TRUV_GetParListError(object) == code ? TRUV_OK : TRUV_ERR_INTERNAL);
    }
    case TRUV_OBJ_PROP_ARMOUR_VALUE:
    case TRUV_OBJ_PROP_ARMOUR_OFFSET:
      if (size != sizeof(std::uint64_t)) return Finish(status, TRUV_ERR_PROPERTY_BUFFER_SIZE);
      break;
    default:
      break;
  }
  const std::uint32_t id =
      property == TRUV_OBJ_PROP_CONTEXT ? TRUV_ID_OBJECT_PROPERTY | property : PropertyId(object, property);
  TRUV_PARAM* param = TRUV_FindParam(object, id);
  const bool stored = param != nullptr ? TRUV_SetParamValue(param, value, size, nullptr) != 0
                                       : TRUV_AddParam(object, id, value, size) != nullptr;
  return Finish(status, stored ? TRUV_OK : TRUV_ERR_INTERNAL);
}

TRUV_RESULT TRUV_RemoveObjectProperty(TRUV_PARLIST* object, std::uint32_t property) noexcept {
  if (object == nullptr || property <= TRUV_OBJ_PROP_STATUS || property > 0xffff) return TRUV_ERR_INVALID_PARAMETERS;
  return TRUV_RemoveParam(object, FindProperty(object, property)) != 0 ? TRUV_OK : TRUV_ERR_PROPERTY_NOT_FOUND;
}
