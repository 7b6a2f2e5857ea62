/*
 * Builds, finds and takes apart the armour of a signature: a four-byte marker, four radix-64
 * symbols of header, the payload symbols and "%%". The header carries a version and the payload
 * length, so the end of an armour is computed from its start rather than searched for.
 * ParseArmourHeader is the check of the frame that LocateSignature and DecodeSignature rely on,
 * and it must succeed before HeaderPayloadLength and DecodePayload run, as those do not check the
 * marker or the terminator. EncodeSignature and DecodeSignature handle a single signature of the
 * default parameter set on top of these steps.
 */
#include "armour_frame.h"

#include "byte_order.h"
#include "radix64.h"

#include <cstring>

namespace truv::armour {
namespace {

// The first byte occurs only once in the marker, and both searches use it to pick the places worth
// comparing.
constexpr std::uint8_t kMarker[TRUV_ARMOUR_MARKER_SIZE] = {'\r', '\n', ':', '!'};

// Returns 0 for an unknown set, which EntrySize passes on as an invalid entry.
std::size_t SignatureBytesOf(std::uint8_t parameterSet) {
  if (parameterSet >= 1 && parameterSet <= 4) return 64;
  if (parameterSet >= 100 && parameterSet <= 102) return 128;
  return 0;
}

}  // namespace

// An entry is a set byte and a signature; from format 2 on, a two-byte length and that many extra
// bytes follow. Format 1 with set 4 gives 1 + 64 = 65; format 2 with set 100 and 10 extra bytes
// gives 129 + 2 + 10 = 141.
std::size_t EntrySize(std::uint8_t format, const std::uint8_t* entry, std::size_t remaining) {
  if (format == 0 || remaining < kMinEntry) return 0;
  const std::size_t signature = SignatureBytesOf(entry[0]);
  if (signature == 0) return 0;
  std::size_t size = 1 + signature;
  if (format >= 2) {
    // Must come before the load below, which reads two bytes past the signature.
    if (remaining < size + 2) return 0;
    size += 2 + std::size_t{truv::LoadLe16(entry + size)};
  }
  return size <= remaining ? size : 0;
}

std::size_t HeaderPayloadLength(const std::uint8_t* text, bool* threeBytes) {
  std::uint8_t header[kHeaderBytes] = {};
  std::size_t symbols = 0;
  const std::size_t bytes =
      truv::radix64::Decode(text + TRUV_ARMOUR_MARKER_SIZE, kHeaderSymbols, header, sizeof(header), &symbols);
  *threeBytes = bytes == kHeaderBytes;
  if (bytes != kHeaderBytes) return 0;
  // Byte 0 is the version; the length follows, low byte first, so a 66-byte payload has the header
  // bytes 2, 66, 0.
  return truv::LoadLe16(header + 1);
}

// Returns the full marker size for a whole marker, 1 to 3 when the buffer ends in the start of
// one, and 0 otherwise. The position is written only when the result is not 0.
std::uint32_t FindMarker(const std::uint8_t* buffer, std::size_t length, std::size_t* position) {
  if (buffer == nullptr || length == 0 || position == nullptr) return 0;
  for (std::size_t at = 0; at + TRUV_ARMOUR_MARKER_SIZE <= length; ++at) {
    const void* found = std::memchr(buffer + at, kMarker[0], length - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - buffer);
    // Too few bytes remain for a whole marker, so the tail check below decides.
    if (at + TRUV_ARMOUR_MARKER_SIZE > length) break;
    if (std::memcmp(buffer + at, kMarker, TRUV_ARMOUR_MARKER_SIZE) == 0) {
      *position = at;
      return TRUV_ARMOUR_MARKER_SIZE;
    }
  }
  // Compares the end of the buffer with ever shorter beginnings of the marker: data ending in
  // "\r\n" fails at 3, matches at 2 and gives position length - 2.
  for (std::size_t tail = TRUV_ARMOUR_MARKER_SIZE - 1; tail > 0; --tail) {
    if (tail <= length && std::memcmp(buffer + length - tail, kMarker, tail) == 0) {
      *position = length - tail;
      return static_cast<std::uint32_t>(tail);
    }
  }
  return 0;
}

// Checks the frame but not the payload symbols. The text may run on past the armour, so a caller
// that wants an exact fit compares *total with its length. The total may be null.
TRUV_RESULT ParseArmourHeader(const std::uint8_t* text, std::size_t length, std::size_t* total) {
  if (text == nullptr || length < TRUV_ARMOUR_MIN_SIZE) return TRUV_ERR_INVALID_PARAMETERS;
  if (std::memcmp(text, kMarker, TRUV_ARMOUR_MARKER_SIZE) != 0) return TRUV_ERR_INVALID_SIGNATURE;
  std::uint8_t header[kHeaderBytes] = {};
  std::size_t symbols = 0;
  if (truv::radix64::Decode(text + TRUV_ARMOUR_MARKER_SIZE, kHeaderSymbols, header, sizeof(header), &symbols) !=
          kHeaderBytes ||
      header[0] != kArmourVersion) {
    return TRUV_ERR_INVALID_SIGNATURE;
  }
  const std::size_t payload = truv::LoadLe16(header + 1);
  const std::size_t symbolCount = truv::radix64::EncodedSize(payload);
  const std::size_t armour = symbolCount + kFrameSize;
  // No armour is shorter than that of one signature; a shorter one found inside the data is not
  // an armour, and must not be taken for one ahead of the real armour before it.
  if (armour < TRUV_ARMOUR_MIN_SIZE) return TRUV_ERR_INVALID_SIGNATURE;
  if (length < armour) {
    // Tells the caller how many bytes the whole armour needs.
    if (total != nullptr) *total = armour;
    return TRUV_ERR_INCOMPLETE_SIGNATURE;
  }
  // The length check above puts both terminator bytes inside the text. A 66-byte payload takes 88
  // symbols, so they sit at offsets 96 and 97.
  const std::uint8_t* terminator = text + TRUV_ARMOUR_MARKER_SIZE + kHeaderSymbols + symbolCount;
  if (terminator[0] != '%' || terminator[1] != '%') return TRUV_ERR_INVALID_SIGNATURE;
  if (total != nullptr) *total = armour;
  return TRUV_OK;
}

// Searches from the end towards the start, so the last complete armour wins, and data may follow
// it.
TRUV_RESULT LocateSignature(const std::uint8_t* data, std::size_t size, const std::uint8_t** start,
                            std::size_t* total) {
  if (data == nullptr || size == 0 || start == nullptr || total == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  if (size < TRUV_ARMOUR_MIN_SIZE) return TRUV_ERR_SIGNATURE_NOT_FOUND;
  // Starts one too high because the test lowers the index before use; this also lets the unsigned
  // index reach 0 and stop there.
  for (std::size_t at = size - TRUV_ARMOUR_MIN_SIZE + 1; at-- > 0;) {
    if (data[at] != kMarker[0]) continue;
    std::size_t length = 0;
    if (ParseArmourHeader(data + at, size - at, &length) == TRUV_OK) {
      *start = data + at;
      *total = length;
      return TRUV_OK;
    }
  }
  return TRUV_ERR_SIGNATURE_NOT_FOUND;
}

// The length must be exact, and a payload above kMaxPayload would not fit the header's two length
// bytes.
TRUV_RESULT BuildArmour(const std::uint8_t* payload, std::size_t size, std::uint8_t* text, std::size_t length) {
  const std::size_t symbolCount = truv::radix64::EncodedSize(size);
  if (size == 0 || size > kMaxPayload || length != symbolCount + kFrameSize) return TRUV_ERR_INTERNAL;
  std::memcpy(text, kMarker, TRUV_ARMOUR_MARKER_SIZE);
  const std::uint8_t header[kHeaderBytes] = {kArmourVersion, static_cast<std::uint8_t>(size & 0xff),
                                             static_cast<std::uint8_t>(size >> 8)};
  std::uint8_t* out = text + TRUV_ARMOUR_MARKER_SIZE;
  if (truv::radix64::Encode(header, kHeaderBytes, out, kHeaderSymbols) != kHeaderSymbols) return TRUV_ERR_SIGN_CRYPTO;
  out += kHeaderSymbols;
  if (truv::radix64::Encode(payload, size, out, symbolCount) != symbolCount) return TRUV_ERR_SIGN_CRYPTO;
  out += symbolCount;
  out[0] = '%';
  out[1] = '%';
  return TRUV_OK;
}

TRUV_RESULT EncodeSignature(const std::uint8_t* signature, std::size_t size, std::uint8_t* text, std::size_t length) {
  if (signature == nullptr || text == nullptr || size != TRUV_SIGNATURE_SIZE || length != TRUV_ARMOUR_MIN_SIZE) {
    return TRUV_ERR_INVALID_PARAMETERS;
  }
  // The two extra bytes are the format and the parameter set.
  constexpr std::size_t payloadSize = 2 + TRUV_SIGNATURE_SIZE;
  auto* payload = static_cast<std::uint8_t*>(TRUV_Allocate(payloadSize));
  if (payload == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
  payload[0] = kFormatPlain;
  payload[1] = kDefaultParameterSet;
  std::memcpy(payload + 2, signature, TRUV_SIGNATURE_SIZE);
  const TRUV_RESULT result = BuildArmour(payload, payloadSize, text, length);
  TRUV_Free(payload);
  return result;
}

// The length must be that of the whole armour. On failure the block is freed here and *payload is
// left alone.
TRUV_RESULT DecodePayload(const std::uint8_t* text, std::size_t length, std::size_t payloadSize,
                          std::uint8_t** payload) {
  auto* bytes = static_cast<std::uint8_t*>(TRUV_Allocate(payloadSize));
  if (bytes == nullptr) return TRUV_ERR_OUT_OF_MEMORY;
  std::size_t symbols = 0;
  const std::size_t decoded =
      truv::radix64::Decode(text + TRUV_ARMOUR_MARKER_SIZE + kHeaderSymbols,
                            length - TRUV_ARMOUR_MARKER_SIZE - kHeaderSymbols, bytes, payloadSize, &symbols);
  TRUV_RESULT result = TRUV_OK;
  // The decoder is also given the terminator and has to stop right before it: an armour of 98
  // bytes must yield 98 - 10 = 88 symbols.
  if (symbols != length - kFrameSize) {
    result = TRUV_ERR_INTERNAL;
  } else if (decoded != payloadSize) {
    result = TRUV_ERR_INVALID_SIGNATURE;
  }
  if (result != TRUV_OK) {
    TRUV_Free(bytes);
    return result;
  }
  *payload = bytes;
  return TRUV_OK;
}

// Returns the signature of the first entry, and only if that entry uses the default parameter set;
// later entries are not looked at.
TRUV_RESULT DecodeSignature(const std::uint8_t* text, std::size_t length, std::uint8_t* signature, std::size_t size) {
  if (text == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  std::size_t total = 0;
  if (ParseArmourHeader(text, length, &total) != TRUV_OK || total != length || signature == nullptr ||
      size != TRUV_SIGNATURE_SIZE) {
    return TRUV_ERR_INVALID_PARAMETERS;
  }
  bool threeBytes = false;
  const std::size_t payloadSize = HeaderPayloadLength(text, &threeBytes);
  // Guarantees a format byte and a full smallest entry, so the reads of payload[0] and payload[1]
  // stay in the block.
  if (!threeBytes || payloadSize <= kMinEntry) return TRUV_ERR_INTERNAL;
  std::uint8_t* payload = nullptr;
  TRUV_RESULT result = DecodePayload(text, length, payloadSize, &payload);
  if (result != TRUV_OK) return result;
  const std::size_t entry = EntrySize(payload[0], payload + 1, payloadSize - 1);
  if (entry == 0) {
    result = TRUV_ERR_INVALID_SIGNATURE;
  } else if (entry > payloadSize - 1) {
    result = TRUV_ERR_INTERNAL;
  } else if (payload[1] != kDefaultParameterSet) {
    result = TRUV_ERR_INVALID_SIGNATURE;
  } else {
    std::memcpy(signature, payload + 2, TRUV_SIGNATURE_SIZE);
  }
  TRUV_Free(payload);
  return result;
}

}  // namespace truv::armour
