#pragma once

// The signature library's shared vocabulary: allocator hooks, result codes, parameter identifiers
// and the parameter-list entry points. Nothing here throws; failures are null, 0 or a result code.

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Allocator hooks. The library allocates only through these; it counts as initialised while both
// are set, and never clears them.

using TRUV_ALLOCATE_HOOK = void* (*)(std::size_t size);
using TRUV_FREE_HOOK = void (*)(void* block);

extern TRUV_ALLOCATE_HOOK TRUV_AllocateHook;
extern TRUV_FREE_HOOK TRUV_FreeHook;

bool TRUV_IsInitialized() noexcept;

// Allocation through the hooks; null when the hook fails. Freeing null does nothing.
void* TRUV_Allocate(std::size_t size) noexcept;
void TRUV_Free(void* block) noexcept;
// Overwrites memory in a way the optimiser keeps, for hash states and work areas.
void TRUV_Wipe(void* block, std::size_t size) noexcept;
// Wipes `size` bytes of the block, then frees it.
void TRUV_FreeWiped(void* block, std::size_t size) noexcept;

// ---------------------------------------------------------------------------------------------
// Result codes. TRUV_OK is not 0; all values are distinct.

using TRUV_RESULT = std::uint32_t;

inline constexpr TRUV_RESULT TRUV_OK = 0x00A10000u;
inline constexpr TRUV_RESULT TRUV_ERR_NOT_INITIALIZED = 0x80A10001u;
inline constexpr TRUV_RESULT TRUV_ERR_IO_LIBRARY_NOT_LOADED = 0x80A10002u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_FILE_CREATE = 0x80A10003u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_FILE_WRITE = 0x80A10004u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_BUFFER_WRITE = 0x80A10005u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_BUFFER_OPEN = 0x80A10006u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_FILE_READ = 0x80A10007u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_BAD_SIGNATURE = 0x80A10008u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_BAD_VERSION = 0x80A10009u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_BAD_OBJECTS_TYPE = 0x80A1000Au;
inline constexpr TRUV_RESULT TRUV_ERR_KEY_NOT_FOUND = 0x80A1000Bu;
inline constexpr TRUV_RESULT TRUV_ERR_REGISTRY_NOT_FOUND = 0x80A1000Cu;
inline constexpr TRUV_RESULT TRUV_ERR_HASH_INPUT = 0x80A1000Du;
inline constexpr TRUV_RESULT TRUV_ERR_NOT_ALL_VERIFIED = 0x80A1000Eu;
inline constexpr TRUV_RESULT TRUV_ERR_INVALID_SIGNATURE = 0x80A1000Fu;
inline constexpr TRUV_RESULT TRUV_ERR_INCOMPLETE_SIGNATURE = 0x80A10010u;
inline constexpr TRUV_RESULT TRUV_ERR_EMPTY_OBJECT = 0x80A10011u;
inline constexpr TRUV_RESULT TRUV_ERR_INVALID_PARAMETERS = 0x80A10012u;
inline constexpr TRUV_RESULT TRUV_ERR_TYPE_MISMATCH = 0x80A10013u;
inline constexpr TRUV_RESULT TRUV_ERR_INTERNAL = 0x80A10014u;
inline constexpr TRUV_RESULT TRUV_ERR_HASH_NOT_FOUND = 0x80A10015u;
inline constexpr TRUV_RESULT TRUV_ERR_DUPLICATE_BASE_REGISTRY = 0x80A10016u;
inline constexpr TRUV_RESULT TRUV_ERR_SIGN_CRYPTO = 0x80A10017u;
inline constexpr TRUV_RESULT TRUV_ERR_CRYPTO = 0x80A10018u;
inline constexpr TRUV_RESULT TRUV_ERR_OBJECT_NOT_FOUND = 0x80A10019u;
inline constexpr TRUV_RESULT TRUV_ERR_GETBUFFER_CALLBACK = 0x80A1001Au;
inline constexpr TRUV_RESULT TRUV_ERR_FILE_OPEN = 0x80A1001Bu;
inline constexpr TRUV_RESULT TRUV_ERR_IO_NOT_INITIALIZED = 0x80A1001Cu;
inline constexpr TRUV_RESULT TRUV_ERR_REGS_SET_NOT_PREPARED = 0x80A1001Du;
inline constexpr TRUV_RESULT TRUV_ERR_MULTIPLE_PRIVATE_KEYS = 0x80A1001Eu;
inline constexpr TRUV_RESULT TRUV_ERR_SIGNATURE_NOT_FOUND = 0x80A1001Fu;
inline constexpr TRUV_RESULT TRUV_ERR_SIGNATURE_IN_HASHED_DATA = 0x80A10020u;
inline constexpr TRUV_RESULT TRUV_ERR_PROPERTY_BUFFER_SIZE = 0x80A10021u;
inline constexpr TRUV_RESULT TRUV_ERR_PROPERTY_NOT_FOUND = 0x80A10022u;
inline constexpr TRUV_RESULT TRUV_ERR_OBJECTS_NOT_EQUAL = 0x80A10023u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_INDEX_OUT_OF_RANGE = 0x80A10024u;
inline constexpr TRUV_RESULT TRUV_ERR_REG_INDEX_WITH_MANY_REGISTRIES = 0x80A10025u;
inline constexpr TRUV_RESULT TRUV_ERR_OUT_OF_MEMORY = 0x80A10026u;
inline constexpr TRUV_RESULT TRUV_ERR_UNKNOWN_GOST_VERSION = 0x80A10027u;
inline constexpr TRUV_RESULT TRUV_ERR_UNKNOWN_INTERNAL = 0x80A10028u;
// Used only inside registry-set preparation; never returned by an entry point and has no text.
inline constexpr TRUV_RESULT TRUV_ALREADY_PRESENT = 0x00A10001u;

struct TRUV_RESULT_TEXT {
  TRUV_RESULT code;
  const char* text;
};

// The code table in its fixed order; lookups walk it from the first row.
extern const TRUV_RESULT_TEXT TRUV_ResultTexts[];
extern const std::size_t TRUV_ResultTextCount;

// The text of the first row with this code, or null when no row has it.
const char* TRUV_GetResultText(TRUV_RESULT code) noexcept;

// ---------------------------------------------------------------------------------------------
// Parameter identifiers: bit 31 ignored, bit 30 array flag, bits 24-29 type code, 16-23 group,
// 0-15 index.

inline constexpr std::uint32_t TRUV_ID_MASK = 0x7FFFFFFFu;
inline constexpr std::uint32_t TRUV_ID_ARRAY = 0x40000000u;

// Type codes.
inline constexpr std::uint32_t TRUV_TYPE_LIST = 1;           // no value
inline constexpr std::uint32_t TRUV_TYPE_UINT8 = 2;          // also 6, 7
inline constexpr std::uint32_t TRUV_TYPE_UINT16 = 3;         // also 4, 8
inline constexpr std::uint32_t TRUV_TYPE_UINT32 = 5;         // also 14, 15
inline constexpr std::uint32_t TRUV_TYPE_POSITION = 7;       // 8-bit, selects a child by position
inline constexpr std::uint32_t TRUV_TYPE_RESULT = 9;         // 32-bit: result codes, registry indexes
inline constexpr std::uint32_t TRUV_TYPE_BOOL = 10;          // 32-bit, nonzero is true
inline constexpr std::uint32_t TRUV_TYPE_UINT64_SPLIT = 11;  // also 12: two 32-bit halves
inline constexpr std::uint32_t TRUV_TYPE_UINT128 = 13;
inline constexpr std::uint32_t TRUV_TYPE_UINT64 = 16;   // also 17
inline constexpr std::uint32_t TRUV_TYPE_ADDRESS = 18;  // pointer-sized
inline constexpr std::uint32_t TRUV_TYPE_TEXT = 40;     // narrow text
inline constexpr std::uint32_t TRUV_TYPE_WTEXT = 41;    // UTF-16 text
inline constexpr std::uint32_t TRUV_TYPE_BUFFER = 42;   // byte buffer

constexpr std::uint32_t TRUV_MakeParamId(std::uint32_t type, std::uint32_t group, std::uint32_t index,
                                         bool array = false) noexcept {
  return (array ? TRUV_ID_ARRAY : 0u) | ((type & 0x3Fu) << 24) | ((group & 0xFFu) << 16) | (index & 0xFFFFu);
}
constexpr std::uint32_t TRUV_ParamType(std::uint32_t id) noexcept {
  return (id >> 24) & 0x3Fu;
}
constexpr std::uint32_t TRUV_ParamGroup(std::uint32_t id) noexcept {
  return (id >> 16) & 0xFFu;
}
constexpr std::uint32_t TRUV_ParamIndex(std::uint32_t id) noexcept {
  return id & 0xFFFFu;
}
constexpr bool TRUV_IsArrayId(std::uint32_t id) noexcept {
  return (id & TRUV_ID_ARRAY) != 0;
}

// A plain list's type identifier; with 0 it selects a list's header in TRUV_FindParam.
inline constexpr std::uint32_t TRUV_ID_PLAIN_LIST = 0x01000000u;
// The self-reference every list carries as its last parameter.
inline constexpr std::uint32_t TRUV_ID_SELF = 0x12000001u;
// The status parameter: the result code of the last operation on a list.
inline constexpr std::uint32_t TRUV_ID_STATUS = 0x09280001u;
// The positional step of a path.
inline constexpr std::uint32_t TRUV_ID_PATH_POSITION = 0x07000001u;

// ---------------------------------------------------------------------------------------------
// Parameter lists. Records are opaque; read them through the functions below.

struct TRUV_PARAM;    // one parameter record (identifier and value)
struct TRUV_PARLIST;  // one node of a parameter tree

// Values of types up to 32 bits and addresses are passed as the value itself in the pointer.
inline const void* TRUV_Value(std::uintptr_t value) noexcept {
  return reinterpret_cast<const void*>(value);
}

// Flags of TRUV_CloneParList, TRUV_SetParListGroup and TRUV_WalkParList.
inline constexpr std::uint32_t TRUV_WALK_SIBLINGS_FIRST = 1;
inline constexpr std::uint32_t TRUV_SKIP_START = 2;
inline constexpr std::uint32_t TRUV_WITH_SIBLINGS = 4;
inline constexpr std::uint32_t TRUV_NO_DESCEND = 8;

using TRUV_PARLIST_VISITOR = std::uint32_t (*)(TRUV_PARLIST* node, void* context);

TRUV_PARLIST* TRUV_CreateParList(TRUV_PARLIST* parent, std::uint32_t type, const void* value,
                                 std::uint32_t size) noexcept;
std::uint32_t TRUV_DeleteParList(TRUV_PARLIST* node) noexcept;
TRUV_PARAM* TRUV_AddParam(TRUV_PARLIST* node, std::uint32_t id, const void* value, std::uint32_t size) noexcept;
TRUV_PARAM* TRUV_FindParam(const TRUV_PARLIST* node, std::uint32_t id) noexcept;
std::uint32_t TRUV_RemoveParam(TRUV_PARLIST* node, TRUV_PARAM* param) noexcept;
std::uint32_t TRUV_SetParamValue(TRUV_PARAM* param, const void* value, std::uint32_t size,
                                 std::uint32_t* storedSize) noexcept;
std::uint32_t TRUV_GetParamValue(const TRUV_PARAM* param, void* destination, std::uint32_t capacity) noexcept;
std::uint32_t TRUV_GetParamValueById(const TRUV_PARLIST* node, std::uint32_t id, void* destination,
                                     std::uint32_t capacity) noexcept;
std::uint32_t TRUV_UpdateParListError(TRUV_PARLIST* node, TRUV_RESULT code) noexcept;
TRUV_PARLIST* TRUV_AttachParList(TRUV_PARLIST* parent, TRUV_PARLIST* node) noexcept;
TRUV_PARLIST* TRUV_DetachParList(TRUV_PARLIST* node) noexcept;
TRUV_PARLIST* TRUV_GetLastChild(const TRUV_PARLIST* node) noexcept;
// `path` ends with an identifier whose low 31 bits are 0.
TRUV_PARLIST* TRUV_FindParListByPath(TRUV_PARLIST* node, const std::uint32_t* path) noexcept;
std::uint32_t TRUV_SetParListIndex(TRUV_PARLIST* node, std::uint16_t index) noexcept;
std::uint32_t TRUV_SetParListGroup(TRUV_PARLIST* node, std::uint8_t group, std::uint32_t flags) noexcept;
TRUV_PARLIST* TRUV_CloneParList(TRUV_PARLIST* destinationParent, const std::uint32_t* path, const TRUV_PARLIST* source,
                                std::uint32_t flags) noexcept;
TRUV_PARAM* TRUV_CopyParamValue(TRUV_PARAM* destination, const TRUV_PARAM* source) noexcept;
std::uint32_t TRUV_GetArrayCount(const TRUV_PARAM* param) noexcept;
std::uint16_t TRUV_SetArrayGrowStep(TRUV_PARAM* param, std::uint16_t step) noexcept;
std::uint32_t TRUV_AppendArrayValue(TRUV_PARAM* param, const void* value, std::uint32_t size,
                                    std::uint32_t* storedSize) noexcept;
std::uint32_t TRUV_GetArrayElement(const TRUV_PARAM* param, std::uint32_t index, void* destination,
                                   std::uint32_t capacity) noexcept;
std::uint32_t TRUV_PutArrayValue32(TRUV_PARAM* param, std::uint32_t index, const void* fourBytes) noexcept;
std::uint32_t TRUV_ClearArray(TRUV_PARAM* param) noexcept;
// 1, or 0 for a null node.
std::uint32_t TRUV_ClearParList(TRUV_PARLIST* node) noexcept;
std::uint32_t TRUV_WalkParList(TRUV_PARLIST* node, std::uint32_t flags, TRUV_PARLIST_VISITOR visitor,
                               void* context) noexcept;

// Status of a list.
void TRUV_SetParListError(TRUV_PARLIST* node, TRUV_RESULT code) noexcept;
TRUV_RESULT TRUV_GetParListError(const TRUV_PARLIST* node) noexcept;

// Reading records and walking links without copying; all return null or 0 for a null argument.
std::uint32_t TRUV_GetParamId(const TRUV_PARAM* param) noexcept;
std::uint32_t TRUV_GetParListType(const TRUV_PARLIST* node) noexcept;
TRUV_PARLIST* TRUV_GetParent(const TRUV_PARLIST* node) noexcept;
TRUV_PARLIST* TRUV_GetFirstChild(const TRUV_PARLIST* node) noexcept;
TRUV_PARLIST* TRUV_GetNextSibling(const TRUV_PARLIST* node) noexcept;
// The chain in order, the self-reference last. TRUV_GetNextParam takes a parameter of a chain,
// never a list's header.
TRUV_PARAM* TRUV_GetFirstParam(const TRUV_PARLIST* node) noexcept;
TRUV_PARAM* TRUV_GetNextParam(const TRUV_PARAM* param) noexcept;
// The owned copy of a text parameter (code 40 or 41), or null.
const char* TRUV_GetParamText(const TRUV_PARAM* param) noexcept;
const char16_t* TRUV_GetParamWideText(const TRUV_PARAM* param) noexcept;
// The owned bytes of a buffer parameter (code 42) and their count, or null.
const std::uint8_t* TRUV_GetParamBuffer(const TRUV_PARAM* param, std::uint32_t* size) noexcept;
// The value of a fixed-width parameter of up to 32 bits or an address; 0 for any other.
std::uintptr_t TRUV_GetParamScalar(const TRUV_PARAM* param) noexcept;
