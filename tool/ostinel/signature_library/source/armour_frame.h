// The armour's frame and payload, below the locator table: everything here works on bytes alone.
#pragma once

#include <signature_library/armour.h>

#include <cstddef>
#include <cstdint>

namespace truv::armour {

inline constexpr std::size_t kHeaderSymbols = 4;
inline constexpr std::size_t kHeaderBytes = 3;
inline constexpr std::uint8_t kArmourVersion = 2;
// Marker, header symbols and the "%%" terminator.
inline constexpr std::size_t kFrameSize = TRUV_ARMOUR_MARKER_SIZE + kHeaderSymbols + 2;
inline constexpr std::size_t kMaxPayload = 0xffff;
// The smallest entry: a parameter-set byte and a 64-byte signature.
inline constexpr std::size_t kMinEntry = 1 + TRUV_SIGNATURE_SIZE;
inline constexpr std::uint8_t kFormatPlain = 1;
inline constexpr std::uint8_t kDefaultParameterSet = 4;

// The size of the payload entry at `entry`, or 0 when it is invalid or does not fit in `remaining`.
std::size_t EntrySize(std::uint8_t format, const std::uint8_t* entry, std::size_t remaining);
// The payload length of an armour whose marker is checked; `threeBytes` says whether the header
// symbols gave exactly three bytes.
std::size_t HeaderPayloadLength(const std::uint8_t* text, bool* threeBytes);
// Writes the armour of a payload into exactly `length` bytes.
TRUV_RESULT BuildArmour(const std::uint8_t* payload, std::size_t size, std::uint8_t* text, std::size_t length);
// The payload of an armour whose frame is checked, in a block from the hooks that the caller frees.
TRUV_RESULT DecodePayload(const std::uint8_t* text, std::size_t length, std::size_t payloadSize,
                          std::uint8_t** payload);

std::uint32_t FindMarker(const std::uint8_t* buffer, std::size_t length, std::size_t* position);
TRUV_RESULT ParseArmourHeader(const std::uint8_t* text, std::size_t length, std::size_t* total);
TRUV_RESULT LocateSignature(const std::uint8_t* data, std::size_t size, const std::uint8_t** start,
                            std::size_t* total);
TRUV_RESULT EncodeSignature(const std::uint8_t* signature, std::size_t size, std::uint8_t* text, std::size_t length);
TRUV_RESULT DecodeSignature(const std::uint8_t* text, std::size_t length, std::uint8_t* signature, std::size_t size);

}  // namespace truv::armour
