#pragma once

// An object node's data words: the header value holds the data address, then the size, the read
// callback's address and its context. Addresses are stored as pointer-sized byte buffers.

#include <signature_library/provider.h>

#include <cstddef>
#include <cstdint>

namespace truv {

struct ObjectData {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  TRUV_GETBUFFER_CALLBACK callback = nullptr;
  void* context = nullptr;
};

// The object's kind: its id with the index bits and the top bit cleared.
inline std::uint32_t ObjectKind(const TRUV_PARLIST* object) noexcept {
  return TRUV_GetParListType(object) & TRUV_ID_MASK & 0xffff0000u;
}

// False when the object lacks any of the four words or one of them is malformed.
bool ReadObjectData(const TRUV_PARLIST* object, ObjectData* out) noexcept;

// Creates an object node of `type` under `parent` for a buffer, with its four data words (the
// callback words zero). TRUV_OK; TRUV_ERR_INTERNAL when the node could not be created; TRUV_ERR_OUT_OF_MEMORY when a word
// could not be added (the node is then deleted).
TRUV_RESULT CreateObjectNode(TRUV_PARLIST* parent, std::uint32_t type, const void* data, std::uint32_t size,
                             TRUV_PARLIST** node) noexcept;

}  // namespace truv
