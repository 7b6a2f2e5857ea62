/*
 * Holds the library's process-wide allocation hooks and the English texts for its result codes.
 * The library counts as initialized once both hooks are set, and that must happen before the first
 * allocation. Buffers that must not leave their contents behind go back through TRUV_FreeWiped,
 * which clears them before the free hook sees them. The texts sit in a constant table that
 * TRUV_GetResultText searches.
 */
#include "signature_library/truv.h"

#include <cstring>
#include <iterator>

TRUV_ALLOCATE_HOOK TRUV_AllocateHook = nullptr;
TRUV_FREE_HOOK TRUV_FreeHook = nullptr;

// Both hooks are needed: with only one set, memory could be allocated but not returned, or the
// reverse.
bool TRUV_IsInitialized() noexcept {
  return TRUV_AllocateHook != nullptr && TRUV_FreeHook != nullptr;
}

// Requires TRUV_AllocateHook to be set, as it is called without a check. The hook's result is
// passed on as it is, so callers must test for null.
void* TRUV_Allocate(std::size_t size) noexcept {
  return TRUV_AllocateHook(size);
}

// A null block does not reach the hook, so clean-up code may pass a pointer that was never filled,
// even before the hooks are set.
void TRUV_Free(void* block) noexcept {
  if (block != nullptr) TRUV_FreeHook(block);
}

void TRUV_Wipe(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  // Volatile stores are not removed as dead stores before the free.
  auto* bytes = static_cast<volatile unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

// The size must match the block: bytes beyond a smaller one reach the free hook uncleared, and a
// larger one writes past the end. A null block passes through both steps without effect.
void TRUV_FreeWiped(void* block, std::size_t size) noexcept {
  TRUV_Wipe(block, size);
  TRUV_Free(block);
}

// Rows are found by code and not by position, so their order is free; if two rows shared a code,
// the first would win.
const TRUV_RESULT_TEXT TRUV_ResultTexts[] = {
    {TRUV_OK, "Success"},
    {TRUV_ERR_NOT_INITIALIZED, "The library is not initialized"},
    {TRUV_ERR_IO_LIBRARY_NOT_LOADED, "The external IO library is not loaded"},
    {TRUV_ERR_REG_FILE_CREATE, "The registry file couldn't be created"},
    {TRUV_ERR_REG_FILE_WRITE, "The registry file couldn't be written"},
    {TRUV_ERR_REG_BUFFER_WRITE, "The registry buffer couldn't be written"},
    {TRUV_ERR_REG_BUFFER_OPEN, "The registry buffer couldn't be opened"},
    {TRUV_ERR_REG_FILE_READ, "The registry file couldn't be read"},
    {TRUV_ERR_REG_BAD_SIGNATURE, "Invalid registry file (has invalid header signature)"},
    {TRUV_ERR_REG_BAD_VERSION, "Invalid registry file (has invalid header version)"},
    {TRUV_ERR_REG_BAD_OBJECTS_TYPE, "Invalid registry file (has invalid header objects type)"},
    {TRUV_ERR_KEY_NOT_FOUND, "Key for operation couldn't be found"},
    {TRUV_ERR_REGISTRY_NOT_FOUND, "Registry for operation couldn't be found"},
    {TRUV_ERR_HASH_INPUT, "Object hash couln't be calculated because of input error"},
    {TRUV_ERR_NOT_ALL_VERIFIED, "Not all objects from the given list were verified successfully"},
    {TRUV_ERR_INVALID_SIGNATURE, "Object signed by \"sign-in-object\" has invalid signature"},
    {TRUV_ERR_INCOMPLETE_SIGNATURE, "Signature buffer contains incomplete signature"},
    {TRUV_ERR_EMPTY_OBJECT, "Given pointer to object buffer and its size are 0"},
    {TRUV_ERR_INVALID_PARAMETERS,
     "Some parameters of function call are invalid. In most cases - pointers to buffer and sizes are 0"},
    {TRUV_ERR_TYPE_MISMATCH, "Given type of objects isn't comply given set of parameters or registry has invalid type"},
    {TRUV_ERR_INTERNAL, "There was an internal processing error"},
    {TRUV_ERR_HASH_NOT_FOUND, "Hash of object signed by \"hash registry\" wasn't found among given registries"},
    {TRUV_ERR_DUPLICATE_BASE_REGISTRY, "Another base registry with the same type was found"},
    {TRUV_ERR_SIGN_CRYPTO, "The signature wasn't created because of internal crypto-library error"},
    {TRUV_ERR_CRYPTO, "The internal crypto-library error occurred"},
    {TRUV_ERR_OBJECT_NOT_FOUND, "The object for operation wasn't found"},
    {TRUV_ERR_GETBUFFER_CALLBACK, "The external GetBuffer_CallBack function error occurred"},
    {TRUV_ERR_FILE_OPEN, "The file for operation couldn't be opened"},
    {TRUV_ERR_IO_NOT_INITIALIZED, "The external I/O interface isn't initialized"},
    {TRUV_ERR_REGS_SET_NOT_PREPARED,
     "The given set of registries isn't prepared to operation (TRUV_IsRegsSetPrepared)"},
    {TRUV_ERR_MULTIPLE_PRIVATE_KEYS, "More than one private key of given type was found in call TRUV_SignOneObjectTo*"},
    {TRUV_ERR_SIGNATURE_NOT_FOUND, "The signature of object signed by \"sign-in-object\" wasn't found"},
    {TRUV_ERR_SIGNATURE_IN_HASHED_DATA, "The signature was found during the operation of object hashing"},
    {TRUV_ERR_PROPERTY_BUFFER_SIZE, "Invalid size of buffer was given to call of property request"},
    {TRUV_ERR_PROPERTY_NOT_FOUND, "The requested property wasn't found"},
    {TRUV_ERR_OBJECTS_NOT_EQUAL, "The result of function TRUV_CompareObjectsIgnoreSign in case objects not equal"},
    {TRUV_ERR_REG_INDEX_OUT_OF_RANGE,
     "The value of property TRUV_OBJ_REG_INDEX is out of range of hash array in registry"},
    {TRUV_ERR_REG_INDEX_WITH_MANY_REGISTRIES,
     "Returned if the value of property TRUV_OBJ_REG_INDEX is set and count of set of hash registries > 1"},
    {TRUV_ERR_OUT_OF_MEMORY, "Failed to allocate necessary memory"},
    {TRUV_ERR_UNKNOWN_GOST_VERSION, "Unknown Gost version"},
    {TRUV_ERR_UNKNOWN_INTERNAL, "The unknown internal error occurred"},
};

// Taken from the array itself, so it follows when a row is added or removed.
const std::size_t TRUV_ResultTextCount = std::size(TRUV_ResultTexts);

// The text is a string literal: it lives as long as the program and must not be freed. A code
// without a row gives null, which callers must handle before printing.
const char* TRUV_GetResultText(TRUV_RESULT code) noexcept {
  for (const TRUV_RESULT_TEXT& row : TRUV_ResultTexts) {
    if (row.code == code) return row.text;
  }
  return nullptr;
}
