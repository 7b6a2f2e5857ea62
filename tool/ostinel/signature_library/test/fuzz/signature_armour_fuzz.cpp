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

void Check(bool condition) {
  if (!condition) std::abort();
}

void FuzzArmour(const std::uint8_t* data, std::size_t size) {
  std::size_t position = 0;
  const std::uint32_t marker = truv::armour::FindMarker(data, size, &position);
  Check(marker <= TRUV_ARMOUR_MARKER_SIZE && (marker == 0 || position + marker <= size));

  const std::uint8_t* start = nullptr;
  std::size_t total = 0;
  if (truv::armour::LocateSignature(data, size, &start, &total) != TRUV_OK) return;
  Check(start >= data && total >= TRUV_ARMOUR_MIN_SIZE && total <= size - static_cast<std::size_t>(start - data));
  std::size_t again = 0;
  Check(truv::armour::ParseArmourHeader(start, total, &again) == TRUV_OK && again == total);

  std::uint8_t signature[TRUV_SIGNATURE_SIZE];
  if (truv::armour::DecodeSignature(start, total, signature, sizeof(signature)) != TRUV_OK) return;
  std::uint8_t text[TRUV_ARMOUR_MIN_SIZE];
  Check(truv::armour::EncodeSignature(signature, sizeof(signature), text, sizeof(text)) == TRUV_OK);
  std::uint8_t decoded[TRUV_SIGNATURE_SIZE];
  Check(truv::armour::DecodeSignature(text, sizeof(text), decoded, sizeof(decoded)) == TRUV_OK);
  Check(std::memcmp(signature, decoded, sizeof(signature)) == 0);
}

void FuzzRadix64(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(size * 3 / 4);
  std::size_t symbols = 0;
  const std::size_t count = truv::radix64::Decode(data, size, bytes.data(), bytes.size(), &symbols);
  Check(symbols <= size && count <= bytes.size());
  if (count == 0) return;
  std::vector<std::uint8_t> text(truv::radix64::EncodedSize(count));
  Check(truv::radix64::Encode(bytes.data(), count, text.data(), text.size()) == text.size());
  std::vector<std::uint8_t> back(count);
  Check(truv::radix64::Decode(text.data(), text.size(), back.data(), back.size(), &symbols) == count);
  Check(back == std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TRUV_AllocateHook = std::malloc;
  TRUV_FreeHook = std::free;
  FuzzArmour(data, size);
  FuzzRadix64(data, size);
  return 0;
}
