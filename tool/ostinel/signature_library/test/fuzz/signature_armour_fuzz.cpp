// Signature armours from signed files: locating and decoding must stay inside the data, and what
// decodes must encode back to an armour that decodes to the same signature.
#include <signature_library/armour.h>

#include "armour_frame.h"
#include "radix64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// abort works in builds with NDEBUG too, where assert would vanish, and the fuzzer records it as a
// crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

// The payload's format byte, or 0 when the payload does not decode.
std::uint8_t PayloadFormat(const std::uint8_t* armour, std::size_t length) {
  // Stays false unless HeaderPayloadLength sets it, and is tested first below, so DecodePayload
  // never runs on a payloadSize that came without it.
  bool threeBytes = false;
  const std::size_t payloadSize = truv::armour::HeaderPayloadLength(armour, &threeBytes);
  std::uint8_t* payload = nullptr;
  if (!threeBytes || truv::armour::DecodePayload(armour, length, payloadSize, &payload) != TRUV_OK) return 0;
  // The format is copied out before the block is freed. A payload exists here just when
  // DecodePayload returned TRUV_OK, so the early return has nothing to free.
  const std::uint8_t format = payload[0];
  TRUV_Free(payload);
  return format;
}

// A plain-format signature list that decodes encodes again to an armour that decodes to the same
// list. Entries with extra data are kept whole and the encoder writes only the plain format, so
// those lists are only decoded.
void FuzzSignatureList(const std::uint8_t* armour, std::size_t length) {
  const TRUV_SIGNATURE_LOCATOR* locator = TRUV_Gost2012SignatureLocator();
  TRUV_PARLIST* list = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  Check(list != nullptr);
  // The list is decoded first, and the format is then read by a separate decoding of the same
  // armour, because the list itself isn't asked which format it came from.
  if (locator->DecodeSignatureList(armour, length, list) == TRUV_OK &&
      PayloadFormat(armour, length) == truv::armour::kFormatPlain) {
    std::uint8_t* text = nullptr;
    std::size_t size = 0;
    // A refusal to encode isn't counted as a failure. Once text has been produced, though, it must
    // decode, and every comparison below is fatal.
    if (locator->EncodeSignatureList(list, &text, &size) == TRUV_OK) {
      TRUV_PARLIST* again = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
      Check(again != nullptr && locator->DecodeSignatureList(text, size, again) == TRUV_OK);
      const TRUV_PARLIST* a = TRUV_GetFirstChild(list);
      const TRUV_PARLIST* b = TRUV_GetFirstChild(again);
      // Both lists are walked in step and the loop stops when either one ends. The check after it
      // then catches a list that lost or gained an entry.
      for (; a != nullptr && b != nullptr; a = TRUV_GetNextSibling(a), b = TRUV_GetNextSibling(b)) {
        std::uint32_t sizeA = 0;
        std::uint32_t sizeB = 0;
        const std::uint8_t* bytesA = TRUV_GetParamBuffer(TRUV_FindParam(a, 0), &sizeA);
        const std::uint8_t* bytesB = TRUV_GetParamBuffer(TRUV_FindParam(b, 0), &sizeB);
        // Sizes are compared first, so memcmp never runs with a length that fits just one of the
        // two buffers.
        Check(sizeA == sizeB && std::memcmp(bytesA, bytesB, sizeA) == 0);
      }
      Check(a == nullptr && b == nullptr);
      TRUV_DeleteParList(again);
      TRUV_Free(text);
    }
  }
  TRUV_DeleteParList(list);
}

void FuzzArmour(const std::uint8_t* data, std::size_t size) {
  std::size_t position = 0;
  const std::uint32_t marker = truv::armour::FindMarker(data, size, &position);
  // A marker of 0 means nothing was found, and then position isn't looked at. A shorter non-zero
  // value is accepted as well, as long as it ends within the data.
  Check(marker <= TRUV_ARMOUR_MARKER_SIZE && (marker == 0 || position + marker <= size));

  const std::uint8_t* start = nullptr;
  std::size_t total = 0;
  if (truv::armour::LocateSignature(data, size, &start, &total) != TRUV_OK) return;
  // start >= data is tested first, since the offset is cast to an unsigned type and would turn
  // huge if start lay before data.
  Check(start >= data && total >= TRUV_ARMOUR_MIN_SIZE && total <= size - static_cast<std::size_t>(start - data));
  std::size_t again = 0;
  // Parsing again with the located length as the limit must give that same length, so an armour
  // doesn't depend on bytes that follow it.
  Check(truv::armour::ParseArmourHeader(start, total, &again) == TRUV_OK && again == total);

  FuzzSignatureList(start, total);

  std::uint8_t signature[TRUV_SIGNATURE_SIZE];
  // An armour can be well framed and still not hold a single signature, so a refusal here just
  // ends the run.
  if (truv::armour::DecodeSignature(start, total, signature, sizeof(signature)) != TRUV_OK) return;
  // One encoded signature has to fit the smallest armour exactly: the whole array is handed to the
  // decoder below, with no separate length.
  std::uint8_t text[TRUV_ARMOUR_MIN_SIZE];
  Check(truv::armour::EncodeSignature(signature, sizeof(signature), text, sizeof(text)) == TRUV_OK);
  std::uint8_t decoded[TRUV_SIGNATURE_SIZE];
  Check(truv::armour::DecodeSignature(text, sizeof(text), decoded, sizeof(decoded)) == TRUV_OK);
  Check(std::memcmp(signature, decoded, sizeof(signature)) == 0);
}

void FuzzRadix64(const std::uint8_t* data, std::size_t size) {
  // Four symbols carry three bytes, rounded down: 6 symbols give room for 4 bytes, and 1 symbol
  // for none.
  std::vector<std::uint8_t> bytes(size * 3 / 4);
  std::size_t symbols = 0;
  const std::size_t count = truv::radix64::Decode(data, size, bytes.data(), bytes.size(), &symbols);
  Check(symbols <= size && count <= bytes.size());
  if (count == 0) return;
  std::vector<std::uint8_t> text(truv::radix64::EncodedSize(count));
  Check(truv::radix64::Encode(bytes.data(), count, text.data(), text.size()) == text.size());
  std::vector<std::uint8_t> back(count);
  // The input text itself isn't compared, just the bytes: decoding may stop before the end of the
  // data, while the encoder's own text must give back all count bytes.
  Check(truv::radix64::Decode(text.data(), text.size(), back.data(), back.size(), &symbols) == count);
  Check(back == std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The hooks are set before the first library call, so that blocks from TRUV_CreateParList and
  // the decoders are paired with the matching free.
  TRUV_AllocateHook = std::malloc;
  TRUV_FreeHook = std::free;
  // An early return from the armour checks ends just that function, so the same bytes still reach
  // the radix-64 checks.
  FuzzArmour(data, size);
  FuzzRadix64(data, size);
  return 0;
}
