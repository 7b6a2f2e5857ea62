/*
 * Turns a serialized byte stream into a tree of parameter lists, refusing it when a stored CRC-32
 * does not match. Decoding functions get their bytes through one routine that splits each read at
 * block ends and checks the stored CRC there; below it, a copy loop refills the buffer and
 * advances the CRC, block count and position kept in the reader. A reader must be started first,
 * then read the header, which sets the block length, then the nodes, and last the closing
 * checkpoint. Nodes are linked to their owner before their values are read, so after a failure the
 * partial tree can be deleted from its root.
 */
#include "serialized_tree.h"

#include "byte_order.h"

#include <algorithm>
#include <cstring>

#include "crc32.h"
#include "parameter_records.h"
#include "signed_stream.h"

using namespace truv_detail;

namespace truv::serial {
namespace {

// A refill that succeeds with no bytes marks the end, and later calls fail without asking the
// source again. A source that claims more than the capacity is refused, because the copy loop
// would read past the buffer.
bool Refill(Reader* r) {
  if (r->refilled != 0 && r->filled == 0) return false;  // the last refill reached the end
  r->refilled = 1;
  r->filled = 0;
  r->offset = 0;
  if (r->refill == nullptr || r->refill(r->buffer, r->capacity, &r->filled, r->refillContext) == 0) return false;
  if (r->filled > r->capacity) {
    r->filled = 0;
    return false;
  }
  return true;
}

// Copies from the buffer, refilling it when exhausted; the CRC runs over exactly these bytes.
bool CopyBytes(Reader* r, std::uint8_t* destination, std::uint32_t count) {
  while (count != 0) {
    if (r->offset >= r->filled) {
      // An empty refill still counts as success; the next pass sees the buffer still empty and
      // fails on the end test, so the loop cannot spin.
      if (!Refill(r)) return false;
      continue;
    }
    // A request for 10 bytes with 4 left in the buffer copies 4, refills, then copies 6.
    const std::uint32_t n = std::min(count, r->filled - r->offset);
    const std::uint8_t* from = r->buffer + r->offset;
    std::memcpy(destination, from, n);
    if (r->blockLength != 0) {
      r->crc = truv::stream::Crc32Update(n, from, r->crc);
      r->sinceCheckpoint += n;
    }
    r->offset += n;
    r->position += n;
    destination += n;
    count -= n;
  }
  return true;
}

bool ReadCheckpoint(Reader* r) {
  // Saved first, because copying the stored value runs its four bytes through the CRC as well.
  // Both CRC and count are reset afterwards for the same reason.
  const std::uint32_t expected = r->crc;
  r->sinceCheckpoint = 0;
  // Copied, not read: a block of 4 bytes or less would otherwise ask for a checkpoint inside the
  // checkpoint.
  std::uint8_t stored[4];
  if (!CopyBytes(r, stored, sizeof(stored)) || LoadLe32(stored) != expected) return false;
  r->crc = truv::stream::kCrc32Start;
  r->sinceCheckpoint = 0;
  return true;
}

bool ReadBytes(Reader* r, std::uint8_t* destination, std::uint32_t count) {
  for (;;) {
    // A header can set a block length below the bytes already counted, for example 5 after its own
    // 10. The subtraction below would then wrap around.
    if (r->blockLength != 0 && r->sinceCheckpoint > r->blockLength) return false;
    // The sum is 64-bit so a large count cannot wrap. A read that exactly fills the block does not
    // pass this test, so its checkpoint is taken at once rather than before the next read.
    if (r->blockLength == 0 || static_cast<std::uint64_t>(r->sinceCheckpoint) + count < r->blockLength) {
      return CopyBytes(r, destination, count);
    }
    // With block length 1020 and 1018 bytes counted, a read of 4 takes 2 bytes, checks the stored
    // CRC, then takes the other 2 from the new block.
    const std::uint32_t first = r->blockLength - r->sinceCheckpoint;
    if (!CopyBytes(r, destination, first) || !ReadCheckpoint(r)) return false;
    destination += first;
    count -= first;
  }
}

// The next byte without consuming it.
bool PeekByte(Reader* r, std::uint8_t* byte) {
  // Looks straight into the buffer without regard to checkpoints. This works because ReadBytes
  // consumes the stored CRC as soon as a block is full, so the next byte is data.
  if (r->offset >= r->filled && (!Refill(r) || r->offset >= r->filled)) return false;
  *byte = r->buffer[r->offset];
  return true;
}

bool ReadU8(Reader* r, std::uint8_t* value) {
  return ReadBytes(r, value, 1);
}
bool ReadU16(Reader* r, std::uint16_t* value) {
  std::uint8_t b[2];
  if (!ReadBytes(r, b, 2)) return false;
  *value = LoadLe16(b);
  return true;
}
bool ReadU32(Reader* r, std::uint32_t* value) {
  std::uint8_t b[4];
  if (!ReadBytes(r, b, 4)) return false;
  *value = LoadLe32(b);
  return true;
}

// Bytes of a fixed-width encoding, or -1 for a type that is not fixed-width.
int EncodedWidth(std::uint32_t type) {
  switch (type) {
    // This type has no bytes in the stream: ReadScalar accepts it without reading, while ReadArray
    // refuses it as an element type.
    case 1:
      return 0;
    case 2:
    case 6:
    case 7:
    case 10:
      return 1;
    case 3:
    case 4:
    case 8:
      return 2;
    case 5:
    case 9:
    case 14:
    case 15:
    case 18:
      return 4;
    case 11:
    case 12:
    case 16:
    case 17:
      return 8;
    case 13:
      return 16;
    default:
      return -1;
  }
}

bool IsVariable(std::uint32_t type) {
  return type == TRUV_TYPE_TEXT || type == TRUV_TYPE_WTEXT || type == TRUV_TYPE_BUFFER;
}

// A length-prefixed value into an owned block; `*bytes` stays null for "no text" (0xFFFF).
bool ReadVariable(Reader* r, std::uint32_t type, void** bytes, std::uint32_t* size) {
  // The length counts bytes, also for wide text. A text length of 0 gives an empty string, and a
  // buffer length of 0 gives null; 0xFFFF means null only for text and is an ordinary length for a
  // buffer.
  std::uint16_t n = 0;
  if (!ReadU16(r, &n)) return false;
  *size = 0;
  if (type != TRUV_TYPE_BUFFER && n == 0xFFFF) return true;
  if (type == TRUV_TYPE_BUFFER && n == 0) return true;
  const std::size_t terminator = type == TRUV_TYPE_TEXT ? 1 : type == TRUV_TYPE_WTEXT ? 2 : 0;
  auto* block = static_cast<std::uint8_t*>(TRUV_Allocate(n + terminator));
  if (block == nullptr) return false;
  // Zeroing supplies the terminator: 6 bytes of wide text get an 8-byte block whose last two bytes
  // stay 0.
  std::memset(block, 0, n + terminator);
  // The owner frees the block even when the read below fails.
  *bytes = block;
  *size = n;
  return ReadBytes(r, block, n);
}

bool ReadScalar(Reader* r, TRUV_PARAM* param, std::uint32_t type) {
  const int width = EncodedWidth(type);
  if (width < 0) return false;
  // The zero fill lets narrow values be loaded as 32 bits: the two bytes 34 12 become 0x1234.
  std::uint8_t raw[16] = {};
  if (!ReadBytes(r, raw, static_cast<std::uint32_t>(width))) return false;
  if (width == 0) return true;
  // Values of up to 4 bytes are passed as the value itself, wider ones by address.
  if (width <= 4) {
    return TRUV_SetParamValue(param, TRUV_Value(LoadLe32(raw)), 0, nullptr) != 0;
  }
  return TRUV_SetParamValue(param, raw, 0, nullptr) != 0;
}

bool ReadArray(Reader* r, TRUV_PARAM* param, std::uint32_t type) {
  auto* a = reinterpret_cast<ArrayRecord*>(param);
  std::uint16_t count = 0;
  std::uint16_t step = 0;
  if (!ReadU16(r, &count) || !ReadU16(r, &step)) return false;
  // A zero step keeps the one the new record already has.
  if (step != 0) a->growStep = step;
  if (a->elementSize == 0) return false;
  if (count == 0) return true;
  const std::size_t bytes = static_cast<std::size_t>(count) * a->elementSize;
  a->elements = static_cast<std::uint8_t*>(TRUV_Allocate(bytes));
  if (a->elements == nullptr) return false;
  // Count and capacity are set before the elements are read, so after a failure the unread
  // elements must be zero or null rather than leftover memory.
  std::memset(a->elements, 0, bytes);
  a->capacity = count;
  a->count = count;
  if (type == TRUV_TYPE_BOOL) {
    auto* values = reinterpret_cast<std::uint32_t*>(a->elements);
    // Flags are packed eight to a byte, lowest bit first, and widened to 32 bits each. Ten flags
    // take two bytes, and the unused six bits of the second are ignored.
    for (std::uint32_t i = 0; i < count; i += 8) {
      std::uint8_t packed = 0;
      if (!ReadU8(r, &packed)) return false;
      for (std::uint32_t bit = 0; bit < 8 && i + bit < count; ++bit) values[i + bit] = (packed >> bit) & 1u;
    }
    return true;
  }
  if (IsVariable(type)) {
    for (std::uint32_t i = 0; i < count; ++i) {
      void* block = nullptr;
      std::uint32_t size = 0;
      const bool read = ReadVariable(r, type, &block, &size);
      // Stored before the result is checked, so the array owns the block even if its bytes could
      // not be read.
      if (type == TRUV_TYPE_BUFFER) {
        reinterpret_cast<BufferElement*>(a->elements)[i] = {size, static_cast<std::uint8_t*>(block)};
      } else {
        reinterpret_cast<void**>(a->elements)[i] = block;
      }
      if (!read) return false;
    }
    return true;
  }
  const int width = EncodedWidth(type);
  if (width <= 0) return false;
  if (static_cast<std::size_t>(width) == a->elementSize)
    return ReadBytes(r, a->elements, static_cast<std::uint32_t>(bytes));
  // Addresses are stored pointer-sized but travel as 32 bits.
  for (std::uint32_t i = 0; i < count; ++i) {
    // Only the low part of each element is filled; the rest keeps the zeros set above.
    if (!ReadBytes(r, a->elements + static_cast<std::size_t>(i) * a->elementSize, static_cast<std::uint32_t>(width))) {
      return false;
    }
  }
  return true;
}

bool ReadValue(Reader* r, TRUV_PARAM* param) {
  const std::uint32_t id = TRUV_GetParamId(param);
  const std::uint32_t type = TRUV_ParamType(id);
  if (TRUV_IsArrayId(id)) return ReadArray(r, param, type);
  if (!IsVariable(type)) return ReadScalar(r, param, type);
  void* block = nullptr;
  std::uint32_t size = 0;
  bool read = false;
  if (type == TRUV_TYPE_BUFFER) {
    auto* record = reinterpret_cast<BufferRecord*>(param);
    read = ReadVariable(r, type, &block, &size);
    // The record takes the block even after a failed read, so deleting the node can release it.
    record->bytes = static_cast<std::uint8_t*>(block);
    record->size = size;
  } else {
    read = ReadVariable(r, type, &block, &size);
    reinterpret_cast<TextRecord*>(param)->text = block;
  }
  return read;
}

// Either of two ids ends the parameter list, compared after the bits outside TRUV_ID_MASK are
// dropped.
bool IsEndOfParameters(std::uint32_t id) {
  id &= TRUV_ID_MASK;
  return id == TRUV_ID_SELF || id == kEndOfParameters;
}

// A node is a flag byte, a type, its own value if bit 0 is set, parameters up to an end id, a
// first child if bit 1 is set, and following siblings if bit 2 is set. Depth grows for siblings as
// well as children, since both use a nested call.
bool ReadNode(Reader* r, TRUV_PARLIST* parent, TRUV_PARLIST** out, std::uint32_t depth) {
  if (depth > kMaxDepth) return false;
  std::uint8_t flags = 0;
  std::uint32_t type = 0;
  // Refusing the upper five bits also keeps 0xFF from being a valid flag byte, which lets it end a
  // run of siblings.
  if (!ReadU8(r, &flags) || (flags & 0xF8u) != 0 || !ReadU32(r, &type)) return false;
  TRUV_PARLIST* node = TRUV_CreateParList(parent, type & TRUV_ID_MASK, nullptr, 0);
  if (node == nullptr) return false;
  *out = node;
  if ((flags & 1u) != 0 && !ReadValue(r, TRUV_FindParam(node, 0))) return false;
  for (;;) {
    std::uint32_t id = 0;
    if (!ReadU32(r, &id)) return false;
    if (IsEndOfParameters(id)) break;
    TRUV_PARAM* param = TRUV_AddParam(node, id, nullptr, 0);
    if (param == nullptr || !ReadValue(r, param)) return false;
  }
  // Only the first child is read here. With three children, the first one's own call sees bit 2
  // and reads the other two into the same parent, up to 0xFF.
  if ((flags & 2u) != 0) {
    TRUV_PARLIST* child = nullptr;
    if (!ReadNode(r, node, &child, depth + 1)) return false;
  }
  if ((flags & 4u) != 0) {
    // Siblings of a root would have no parent to own them.
    if (parent == nullptr) return false;
    for (;;) {
      std::uint8_t next = 0;
      if (!PeekByte(r, &next)) return false;
      // Read properly rather than skipped, so the end byte enters the CRC and block count.
      if (next == 0xFF) return ReadU8(r, &next);
      TRUV_PARLIST* sibling = nullptr;
      if (!ReadNode(r, parent, &sibling, depth + 1)) return false;
    }
  }
  return true;
}

}  // namespace

void StartReader(Reader* reader, std::uint8_t* buffer, std::uint32_t capacity, TRUV_STREAM_READ refill,
                 void* context) noexcept {
  *reader = {};
  reader->buffer = buffer;
  reader->capacity = capacity;
  // Offset equal to filled makes the buffer look used up, while a nonzero filled keeps Refill from
  // seeing an end.
  reader->filled = capacity;
  reader->offset = capacity;
  reader->crc = truv::stream::kCrc32Start;
  reader->blockLength = kInitialBlockLength;
  reader->refill = refill;
  reader->refillContext = context;
}

// A count of 0 returns 0 on success too, so the result tells nothing for an empty read.
std::uint32_t ReadStreamBytes(Reader* reader, void* destination, std::uint32_t count) noexcept {
  return ReadBytes(reader, static_cast<std::uint8_t*>(destination), count) ? count : 0;
}

std::uint32_t ReadStreamU32(Reader* reader, std::uint32_t* destination) noexcept {
  return ReadU32(reader, destination) ? 4 : 0;
}

std::uint32_t ReadStreamU16(Reader* reader, std::uint16_t* destination) noexcept {
  return ReadU16(reader, destination) ? 2 : 0;
}

std::uint32_t ReadPayloadHeader(Reader* reader) noexcept {
  std::uint16_t magic = 0;
  std::uint32_t version = 0;
  std::uint32_t blockLength = 0;
  if (!ReadU16(reader, &magic) || magic != kPayloadMagic || !ReadU32(reader, &version) || version != kPayloadVersion ||
      !ReadU32(reader, &blockLength)) {
    return 0;
  }
  // The header's 10 bytes stay in the count: with block length 1020, the first checkpoint follows
  // 1010 further bytes, and its CRC covers just those.
  reader->blockLength = blockLength;
  reader->crc = truv::stream::kCrc32Start;
  return 1;
}

std::uint32_t ReadParListFromStream(Reader* reader, TRUV_PARLIST* parent, TRUV_PARLIST** out) noexcept {
  if (out == nullptr) return 0;
  *out = nullptr;
  const std::uint32_t start = reader->position;
  if (!ReadNode(reader, parent, out, 0)) return 0;
  // Stored CRCs met on the way are included, as the position advances over them too.
  return reader->position - start;
}

std::uint32_t FinishStreamRead(Reader* reader) noexcept {
  // Nothing is pending when checkpoints are off or the data ended exactly on a block end, where
  // ReadBytes has already checked the CRC.
  if (reader->blockLength == 0 || reader->sinceCheckpoint == 0) return reader->position;
  if (reader->crc != truv::stream::kCrc32Start) {
    const std::uint32_t expected = reader->crc;
    reader->sinceCheckpoint = 0;
    std::uint8_t stored[4];
    if (!CopyBytes(reader, stored, sizeof(stored)) || LoadLe32(stored) != expected) return 0;
  }
  return reader->position;
}

}  // namespace truv::serial

TRUV_RESULT TRUV_ReadSerializedStream(const void* bytes, std::size_t size, TRUV_PARLIST** tree) noexcept {
  using namespace truv::stream;
  using namespace truv::serial;
  if (tree == nullptr || (bytes == nullptr && size != 0)) return TRUV_ERR_INVALID_PARAMETERS;
  *tree = nullptr;
  if (!TRUV_IsInitialized()) return TRUV_ERR_NOT_INITIALIZED;
  // The library's own pair forwards to whatever hooks are installed, so it never conflicts with itself.
  if (StreamSetAllocator(TRUV_Allocate, TRUV_Free) == 0) return TRUV_ERR_INTERNAL;

  IoContext* context = IoContextCreate(nullptr);
  Component* source = StreamSourceCreate();
  auto* buffer = static_cast<std::uint8_t*>(TRUV_Allocate(kBufferSize));
  if (source != nullptr) source->state.lower = MemoryRead;
  // Stands if any of the objects could not be created or the source not registered; once reading
  // starts, failures become TRUV_ERR_INTERNAL.
  TRUV_RESULT result = TRUV_ERR_OUT_OF_MEMORY;
  if (context != nullptr && source != nullptr && buffer != nullptr && IoContextRegister(context, source) != 0) {
    MemorySpan span = {static_cast<const std::uint8_t*>(bytes), size};
    // The span and holder live on the stack and are used by each refill, so all reading must
    // finish inside this block.
    ReadHolder holder = {context, &span};
    Reader reader;
    StartReader(&reader, buffer, kBufferSize, StreamSourceRead, &holder);
    TRUV_PARLIST* root = nullptr;
    if (ReadPayloadHeader(&reader) != 0 && ReadParListFromStream(&reader, nullptr, &root) != 0 &&
        FinishStreamRead(&reader) != 0) {
      *tree = root;
      result = TRUV_OK;
    } else {
      // The root holds whatever was decoded before the failure, and the caller's `*tree` stays
      // null.
      TRUV_DeleteParList(root);
      result = TRUV_ERR_INTERNAL;
    }
  }
  if (source != nullptr) source->ops->release(source);
  TRUV_Free(buffer);
  if (context != nullptr) context->ops->release(context);
  return result;
}
