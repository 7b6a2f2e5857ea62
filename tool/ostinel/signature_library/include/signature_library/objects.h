#pragma once

// Objects to verify: object nodes and their indexes, object properties, and the verification of an
// objects list against a registry set prepared in an algorithm instance.

#include <signature_library/provider.h>
#include <signature_library/truv.h>

#include <cstdint>

// Object properties: property n is the parameter TRUV_ID_OBJECT_PROPERTY plus n, except those that
// name an object's own words (data address, callback context, status, armour offsets).
inline constexpr std::uint32_t TRUV_ID_OBJECT_PROPERTY = 0x2a5a0000u;
inline constexpr std::uint32_t TRUV_OBJ_PROP_DATA = 1;              // the data address
inline constexpr std::uint32_t TRUV_OBJ_PROP_CONTEXT = 2;           // the read-callback context
inline constexpr std::uint32_t TRUV_OBJ_PROP_STATUS = 3;            // the status, when a failure
inline constexpr std::uint32_t TRUV_OBJ_PROP_VERIFIED_BY = 4;       // TRUV_VERIFIED_BY_*
inline constexpr std::uint32_t TRUV_OBJ_PROP_REGISTRY_TYPE = 5;     // copied onto registry nodes
inline constexpr std::uint32_t TRUV_OBJ_REG_INDEX = 6;              // position in a typed registry
inline constexpr std::uint32_t TRUV_OBJ_PROP_ARMOUR_VALUE = 7;      // 64-bit, 0x106e0003
inline constexpr std::uint32_t TRUV_OBJ_PROP_ARMOUR_OFFSET = 8;     // 64-bit, 0x106e0006
inline constexpr std::uint32_t TRUV_OBJ_PROP_VERIFIED_BY_SLOT = 10; // the provider's VerifiedByPropertyIndex

inline constexpr std::uint32_t TRUV_VERIFIED_BY_DIGEST = 1;
inline constexpr std::uint32_t TRUV_VERIFIED_BY_SIGNATURE = 2;

// A copy in the working list points back to the caller's object through this parameter.
inline constexpr std::uint32_t TRUV_ID_OBJECT_ORIGIN = 0x124b0001u;
// An object's own key filter: a child list of this id.
inline constexpr std::uint32_t TRUV_ID_OBJECT_KEY_FILTER = 0x01090000u;

// ---------------------------------------------------------------------------------------------
// Free indexes. An index is chosen one hexadecimal digit at a time, lowest digit first; for each
// digit the enumerator reports every id of the scope through TRUV_CountTypeIndex, and the lowest
// digit value whose sub-range still has room is taken. Index 0 is never handed out.

struct TRUV_INDEX_WORK {
  std::uint32_t bitOffset;     // 0, 4, 8 or 12: the digit being chosen
  std::uint32_t counters[16];  // ids seen per value of that digit
  std::uint32_t chosen;        // the digits chosen so far (the low bitOffset bits)
  std::uint32_t type;          // the id being placed
};

// Reports every id of `scope` to `work`; 0 on success, anything else stops the resolution.
using TRUV_INDEX_ENUMERATOR = std::uint32_t (*)(const TRUV_PARLIST* scope, TRUV_INDEX_WORK* work);

// Counts `id` when it shares group, type code and array flag with the id being placed and its
// lower digits equal the ones chosen so far.
void TRUV_CountTypeIndex(TRUV_INDEX_WORK* work, std::uint32_t id) noexcept;
// The two enumerators: the ids of a list's children, and the ids of a node's parameters.
std::uint32_t TRUV_EnumerateChildren(const TRUV_PARLIST* scope, TRUV_INDEX_WORK* work) noexcept;
std::uint32_t TRUV_EnumerateParams(const TRUV_PARLIST* scope, TRUV_INDEX_WORK* work) noexcept;

// TRUV_OK with the free index in `*index`; TRUV_ERR_INVALID_PARAMETERS for a null argument,
// TRUV_ERR_OUT_OF_MEMORY, TRUV_ERR_INTERNAL when the enumerator fails, TRUV_ERR_REG_INDEX_OUT_OF_RANGE
// when every index is taken.
TRUV_RESULT TRUV_ResolveTypeIndex(const TRUV_PARLIST* scope, std::uint32_t type, std::uint16_t* index,
                                  TRUV_INDEX_ENUMERATOR enumerator) noexcept;
// `type` with a free index among the scope's children, or 0 when none is free.
std::uint32_t TRUV_NextTypeIndex(const TRUV_PARLIST* scope, std::uint32_t type) noexcept;

// ---------------------------------------------------------------------------------------------
// Object nodes.

// Adds an object node of `type` (a free index when its low 16 bits are 0) referencing the caller's
// buffer; returns it or null. The list's status becomes the result.
TRUV_PARLIST* TRUV_AddObjectToList(TRUV_PARLIST* list, std::uint32_t type, const void* data,
                                   std::uint32_t size) noexcept;

// Adds a value object (TRUV_ID_SIGNATURE_NODE plus a free index) holding a copy of one signature;
// returns it or null. The list's status becomes TRUV_OK, TRUV_ERR_INVALID_PARAMETERS (null data or
// zero size), TRUV_ERR_NOT_INITIALIZED or TRUV_ERR_INTERNAL.
TRUV_PARLIST* TRUV_AddSignatureToList(TRUV_PARLIST* list, const void* data, std::uint32_t size) noexcept;

// Reads a property into `buffer`. `*size` gives the buffer's capacity and receives the property's
// size; a null buffer only reports the size. TRUV_ERR_PROPERTY_BUFFER_SIZE when the buffer is too
// small, TRUV_ERR_PROPERTY_NOT_FOUND when the object lacks it. `status`, when given, receives the
// result as its status.
TRUV_RESULT TRUV_GetObjectProperty(const TRUV_PARLIST* object, TRUV_PARLIST* status, std::uint32_t property,
                                   void* buffer, std::uint32_t* size) noexcept;
// Writes a property (`size` bytes at `value`), replacing an earlier value.
TRUV_RESULT TRUV_SetObjectProperty(TRUV_PARLIST* status, TRUV_PARLIST* object, std::uint32_t property,
                                   const void* value, std::uint32_t size) noexcept;
// Removes a property; TRUV_ERR_PROPERTY_NOT_FOUND when the object lacks it.
TRUV_RESULT TRUV_RemoveObjectProperty(TRUV_PARLIST* object, std::uint32_t property) noexcept;

// ---------------------------------------------------------------------------------------------
// Verification.

// Verifies every object of `objects` (file, buffer and value objects) against the registry set
// prepared in `instance`. TRUV_OK when all passed; each failed object keeps its own status, each
// verified one loses its status and gets properties 4 and 10.
TRUV_RESULT TRUV_CheckObjectsUsingRegsSet(TRUV_PARLIST* instance, TRUV_PARLIST* objects) noexcept;

// Checks one object's embedded signature against the keys that are children of `keys`.
TRUV_RESULT TRUV_VerifyObjectSignature(TRUV_PARLIST* instance, TRUV_PARLIST* object, TRUV_PARLIST* keys) noexcept;
