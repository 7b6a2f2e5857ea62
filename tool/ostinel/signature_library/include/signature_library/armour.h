#pragma once

// The signature armour: the text a signed object carries after its signed bytes, and the locator
// table of operations that find, parse, build and decode it.

#include <signature_library/truv.h>

#include <cstddef>
#include <cstdint>

// The marker, "\r\n:!", that starts every armour.
inline constexpr std::size_t TRUV_ARMOUR_MARKER_SIZE = 4;
// The armour of one 64-byte signature; no operation accepts a shorter armour.
inline constexpr std::size_t TRUV_ARMOUR_MIN_SIZE = 98;
inline constexpr std::size_t TRUV_SIGNATURE_SIZE = 64;
// Signature nodes of a signature list: buffers of group 0x0c, with an index.
inline constexpr std::uint32_t TRUV_ID_SIGNATURE_NODE = 0x2a0c0000u;

struct TRUV_SIGNATURE_LOCATOR {
  // 4 and the position of the first whole marker; else the length (3, 2 or 1) and position of the
  // longest tail of the buffer that begins a marker; else 0.
  std::uint32_t (*FindMarker)(const std::uint8_t* buffer, std::size_t length, std::size_t* position);
  TRUV_RESULT (*LocateSignature)(const std::uint8_t* data, std::size_t size, const std::uint8_t** start,
                                 std::size_t* total);
  TRUV_RESULT (*EncodeSignature)(const std::uint8_t* signature, std::size_t size, std::uint8_t* text,
                                 std::size_t length);
  TRUV_RESULT (*DecodeSignature)(const std::uint8_t* text, std::size_t length, std::uint8_t* signature,
                                 std::size_t size);
  // The text is allocated through the hooks; the caller frees it with TRUV_Free.
  TRUV_RESULT (*EncodeSignatureList)(const TRUV_PARLIST* list, std::uint8_t** text, std::size_t* length);
  TRUV_RESULT (*DecodeSignatureList)(const std::uint8_t* text, std::size_t length, TRUV_PARLIST* list);
  TRUV_RESULT (*ParseArmourHeader)(const std::uint8_t* text, std::size_t length, std::size_t* total);
  std::uint32_t (*SignatureSize)();
  std::uint32_t (*ArmourSize)();
};

// The GOST 2012 provider's locator (its table slot 6).
const TRUV_SIGNATURE_LOCATOR* TRUV_Gost2012SignatureLocator() noexcept;

// The locator of an algorithm instance's provider; null for a null instance or one without a
// provider.
const TRUV_SIGNATURE_LOCATOR* TRUV_GetSignatureLocator(const TRUV_PARLIST* instance) noexcept;
