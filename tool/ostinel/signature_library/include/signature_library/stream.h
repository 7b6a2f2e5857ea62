#pragma once

// Signed streams and serialized parameter trees: how key registries carry their content.

#include <cstddef>
#include <cstdint>

#include "signature_library/truv.h"

// The read function of a byte source: (buffer, capacity, delivered count, context) -> nonzero on
// success. A null buffer delivers nothing and succeeds; success with 0 delivered is the end.
using TRUV_STREAM_READ = std::uint32_t (*)(void* buffer, std::uint32_t capacity, std::uint32_t* delivered,
                                           void* context);

// Reads a "QNsw" stream of `size` bytes whose payload is a serialized tree (marker 0xADAD, version 1,
// block length, the tree with its CRC-32 checkpoints). TRUV_OK with the detached root in `*tree`,
// which the caller deletes; TRUV_ERR_OUT_OF_MEMORY, TRUV_ERR_NOT_INITIALIZED, or TRUV_ERR_INTERNAL
// for anything wrong in the bytes. Nothing is left allocated on failure.
TRUV_RESULT TRUV_ReadSerializedStream(const void* bytes, std::size_t size, TRUV_PARLIST** tree) noexcept;
