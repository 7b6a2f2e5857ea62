/*
 * Turns lists of signature nodes into armour text and back, and offers these functions, with the
 * single-signature ones, through one table of function pointers. Encoding walks the list twice,
 * first to check and size the payload and then to fill it, before BuildArmour puts the frame
 * around it. Decoding checks the frame, decodes the payload into a temporary block and adds one
 * node per entry. A payload is a format byte and a first entry, then, if there are more, a
 * two-byte count of the further entries and those entries.
 */
#include <signature_library/armour.h>
#include <signature_library/objects.h>
#include <signature_library/provider.h>

#include "armour_frame.h"
#include "byte_order.h"
#include "radix64.h"

#include <cstring>

namespace {

using namespace truv::armour;

// Compares just the upper 16 bits of the masked type, so the low 16 bits play no part.
bool IsSignatureNode(const TRUV_PARLIST* node) {
  return (TRUV_GetParListType(node) & TRUV_ID_MASK & 0xffff0000u) == TRUV_ID_SIGNATURE_NODE;
}

// On success *text is a block from TRUV_Allocate that passes to the caller; on failure neither
// output is written.
TRUV_RESULT EncodeSignatureList(const TRUV_PARLIST* list, std::uint8_t** text, std::size_t* length) {
  if (list == nullptr || text == nullptr || length == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  std::size_t count = 0;
  std::size_t payloadSize = 1;
  for (const TRUV_PARLIST* child = TRUV_GetFirstChild(list); child != nullptr; child = TRUV_GetNextSibling(child)) {
    if (!IsSignatureNode(child)) continue;
    std::uint32_t size = 0;
    if (TRUV_GetParamBuffer(TRUV_FindParam(child, 0), &size) == nullptr || size < TRUV_SIGNATURE_SIZE) {
      return TRUV_ERR_INVALID_PARAMETERS;
    }
    ++count;
    // A parameter of exactly TRUV_SIGNATURE_SIZE bytes is a bare signature and gains a
    // parameter-set byte; a longer one is copied whole, as an entry that already starts with its
    // own.
    payloadSize += size + (size == TRUV_SIGNATURE_SIZE ? 1 : 0);
    // An armour cannot carry more; stopping here also keeps the sum from overflowing.
    if (payloadSize > kMaxPayload) return TRUV_ERR_INVALID_PARAMETERS;
  }
  if (count == 0) return TRUV_ERR_INVALID_PARAMETERS;
  // The count field exists only from two entries on: two bare 64-byte signatures give 1 + 65 + 65
  // + 2 = 133 bytes.
  if (count >= 2) payloadSize += 2;
  if (payloadSize > kMaxPayload) return TRUV_ERR_INVALID_PARAMETERS;

  auto* payload = static_cast<std::uint8_t*>(TRUV_Allocate(payloadSize));
  if (payload == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
  std::size_t at = 0;
  std::size_t written = 0;
  payload[at++] = kFormatPlain;
  for (const TRUV_PARLIST* child = TRUV_GetFirstChild(list); child != nullptr; child = TRUV_GetNextSibling(child)) {
    if (!IsSignatureNode(child)) continue;
    std::uint32_t size = 0;
    const std::uint8_t* bytes = TRUV_GetParamBuffer(TRUV_FindParam(child, 0), &size);
    const std::size_t needed = (written == 1 ? 2 : 0) + (size == TRUV_SIGNATURE_SIZE ? 1 : 0) + size;
    // A break here leaves written below count, which the check after the loop turns into an error.
    if (bytes == nullptr || needed > payloadSize - at) break;
    // The count stands between the first and second entries, low byte first, and leaves out the
    // first. It fits 16 bits because kMaxPayload bounds the number of entries.
    if (written == 1) {
      payload[at++] = static_cast<std::uint8_t>((count - 1) & 0xff);
      payload[at++] = static_cast<std::uint8_t>((count - 1) >> 8);
    }
    if (size == TRUV_SIGNATURE_SIZE) payload[at++] = kDefaultParameterSet;
    std::memcpy(payload + at, bytes, size);
    at += size;
    ++written;
  }
  if (written != count || at != payloadSize) {
    TRUV_Free(payload);
    return TRUV_ERR_INTERNAL;
  }
  const std::size_t armourSize = truv::radix64::EncodedSize(payloadSize) + kFrameSize;
  auto* armour = static_cast<std::uint8_t*>(TRUV_Allocate(armourSize));
  if (armour == nullptr) {
    TRUV_Free(payload);
    return TRUV_ERR_OUT_OF_MEMORY;
  }
  const TRUV_RESULT result = BuildArmour(payload, payloadSize, armour, armourSize);
  TRUV_Free(payload);
  if (result != TRUV_OK) {
    TRUV_Free(armour);
    return result;
  }
  *text = armour;
  *length = armourSize;
  return TRUV_OK;
}

// Adds one payload entry as a signature node: a plain-format entry of the default set as its
// signature bytes alone, any other entry whole.
bool AddEntry(TRUV_PARLIST* list, std::uint8_t format, const std::uint8_t* entry, std::size_t size) {
  const std::uint8_t* bytes = entry;
  if (format == kFormatPlain && entry[0] == kDefaultParameterSet) {
    // EncodeSignatureList puts this byte back for a 64-byte parameter, so such an entry survives a
    // round trip.
    ++bytes;
    size = TRUV_SIGNATURE_SIZE;
  }
  return TRUV_AddSignatureToList(list, bytes, static_cast<std::uint32_t>(size)) != nullptr;
}

// Needs a payload of at least one byte. Nodes added before a failure stay in the list.
TRUV_RESULT AddEntries(const std::uint8_t* payload, std::size_t payloadSize, TRUV_PARLIST* list) {
  const std::uint8_t format = payload[0];
  std::size_t at = 1;
  std::size_t entry = EntrySize(format, payload + at, payloadSize - at);
  if (entry == 0) return TRUV_ERR_INVALID_SIGNATURE;
  if (entry > payloadSize - at) return TRUV_ERR_INTERNAL;
  if (!AddEntry(list, format, payload + at, entry)) return TRUV_ERR_INTERNAL;
  at += entry;
  // A payload that ends after its first entry has no count field.
  if (at == payloadSize) return TRUV_OK;
  if (payloadSize - at == 1) return TRUV_ERR_INTERNAL;
  std::size_t further = truv::LoadLe16(payload + at);
  at += 2;
  for (; further > 0; --further) {
    // Checks the room for all entries still due, at their smallest size, so a count too large for
    // the payload fails early: 3 further entries need at least 195 bytes.
    if (payloadSize - at < kMinEntry * further) return TRUV_ERR_INTERNAL;
    entry = EntrySize(format, payload + at, payloadSize - at);
    if (entry == 0) return TRUV_ERR_INVALID_SIGNATURE;
    if (!AddEntry(list, format, payload + at, entry)) return TRUV_ERR_INTERNAL;
    at += entry;
  }
  return TRUV_OK;
}

TRUV_RESULT DecodeSignatureList(const std::uint8_t* text, std::size_t length, TRUV_PARLIST* list) {
  if (text == nullptr || list == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  std::size_t total = 0;
  // The text must be one whole armour with nothing after it, since DecodePayload derives the
  // symbol count from length.
  if (ParseArmourHeader(text, length, &total) != TRUV_OK || total != length) return TRUV_ERR_INVALID_PARAMETERS;
  bool threeBytes = false;
  const std::size_t payloadSize = HeaderPayloadLength(text, &threeBytes);
  if (!threeBytes) return TRUV_ERR_INTERNAL;
  // The least payload is the format byte and one smallest entry, 66 bytes.
  if (payloadSize < kMinEntry + 1) return TRUV_ERR_INVALID_PARAMETERS;
  std::uint8_t* payload = nullptr;
  TRUV_RESULT result = DecodePayload(text, length, payloadSize, &payload);
  if (result != TRUV_OK) return result;
  result = AddEntries(payload, payloadSize, list);
  TRUV_Free(payload);
  return result;
}

std::uint32_t SignatureSize() {
  return TRUV_SIGNATURE_SIZE;
}
std::uint32_t ArmourSize() {
  return TRUV_ARMOUR_MIN_SIZE;
}

// The initialisers are positional, so their order must follow the fields of
// TRUV_SIGNATURE_LOCATOR.
constexpr TRUV_SIGNATURE_LOCATOR kLocator = {
    FindMarker,          LocateSignature,   EncodeSignature, DecodeSignature, EncodeSignatureList,
    DecodeSignatureList, ParseArmourHeader, SignatureSize,   ArmourSize,
};

}  // namespace

// The table has static storage, so the pointer stays valid and is not to be freed.
const TRUV_SIGNATURE_LOCATOR* TRUV_Gost2012SignatureLocator() noexcept {
  return &kLocator;
}

// Returns null when the instance has no provider.
const TRUV_SIGNATURE_LOCATOR* TRUV_GetSignatureLocator(const TRUV_PARLIST* instance) noexcept {
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance);
  return provider != nullptr ? provider->GetSignatureLocator() : nullptr;
}
