// The signature library's own radix-64 text encoding: used only by the signature armour, packs
// bits least significant first and has no padding symbol.
#pragma once

#include <cstddef>
#include <cstdint>

namespace truv::radix64 {

// Symbols needed for `bytes` input bytes.
constexpr std::size_t EncodedSize(std::size_t bytes) {
  return 4 * (bytes / 3) + ((bytes % 3) * 8 + 5) / 6;
}

// Writes EncodedSize(size) symbols when `capacity` holds them; returns the symbols written, 0 when
// they do not fit.
std::size_t Encode(const std::uint8_t* data, std::size_t size, std::uint8_t* text, std::size_t capacity);

// Decodes the symbols at the start of `text` (at most `length`, stopping at the first byte that is
// not a symbol). Refuses a symbol count whose remainder modulo 4 is 1 and an output smaller than three
// quarters of the symbol count; returns the bytes written (0 on refusal) and the symbols read.
std::size_t Decode(const std::uint8_t* text, std::size_t length, std::uint8_t* output, std::size_t capacity,
                   std::size_t* symbols);

// The 6-bit value of a symbol, or -1 for a byte that is not one.
int SymbolValue(std::uint8_t symbol);

}  // namespace truv::radix64
