#pragma once

// GOST R 34.11-2012 hash (256- and 512-bit digests) over a context that the caller allocates.
// Results: 0 on success, -1 for bad arguments, -2 for a context or output that is too small.

#include <cstddef>
#include <cstdint>

struct Gost2012HashContext;

using Gost2012HashBlockFunction = void (*)(Gost2012HashContext* context, const std::uint8_t* data, std::size_t blocks);
using Gost2012HashFinishFunction = void (*)(Gost2012HashContext* context);

struct Gost2012HashContext {
  std::uint8_t h[64];      // chaining value, least significant byte first
  std::uint8_t n[64];      // message bits processed so far
  std::uint8_t sigma[64];  // sum of the message blocks modulo 2^512
  std::uint8_t buffer[64];
  std::uint32_t buffered;
  std::uint32_t digestBits;
  // Round keys, round value and padded block: the compression needs no other memory.
  std::uint8_t scratch[4][64];
  Gost2012HashBlockFunction blockFunction;
  Gost2012HashFinishFunction finishFunction;
};

// The function fields are pointer-sized, so the context is 528 bytes only where pointers are 4.
inline constexpr std::size_t GOST2012_HASH_CONTEXT_SIZE = sizeof(Gost2012HashContext);

int Gost2012HashInit(void* context, std::size_t* contextSize, std::uint32_t digestBits,
                     Gost2012HashContext** initialised);
int Gost2012HashUpdate(Gost2012HashContext* context, const void* data, std::size_t length);
int Gost2012HashFinal(Gost2012HashContext* context, void* output, std::size_t capacity);
