#pragma once
// Writing values into the engine's binary stream. The layout follows the type
// node alone: no names, no alignment, no type ids except an any value's.
// Counts, lengths and 32/64-bit scalars are stream varints (big-endian
// base-128: 127 is 7F, 128 is 81 00, 0xFFFFFFFF is 8F FF FF FF 7F); texts are
// a varint byte count and UTF-8.
//
//   uvo::SerWalkContext root{tracer, nullptr, nullptr, io, 0, nullptr, nullptr};
//   UVO_CHECK_RESULT(uvo::serialization::engine::WriteStream(node, root, &value));  // header and value

#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/engine/type_code.h>
#include <component/uvo/system/io/io.h>

#include <cstddef>
#include <cstdint>

namespace uvo::serialization::engine {

// The stream starts with the 32-bit value 0x00080001, little-endian.
inline constexpr std::uint32_t kStreamHeaderValue = 0x00080001;
inline constexpr std::uint8_t kStreamHeader[4] = {0x01, 0x00, 0x08, 0x00};
inline constexpr std::uint32_t kStreamHeaderSize = sizeof(kStreamHeader);

// Path names of nested values in error reports.
inline constexpr const char kPathDeref[] = "deref";
inline constexpr const char kPathElement[] = "[]";
inline constexpr const char kPathItem[] = "item";
inline constexpr const char kPathOptionalValue[] = "optional_t::value()";
inline constexpr const char kPathAnyValue[] = "any_t::value()";

// Passes all bytes to the stream's Write, call after call. A negative result
// is returned as is; a Write that accepts nothing gives eOutOfSpace.
result_t WriteAll(IIO* stream, const void* bytes, std::size_t count) noexcept;
inline result_t WriteStreamHeader(IIO* stream) noexcept {
  return WriteAll(stream, kStreamHeader, kStreamHeaderSize);
}

// Encodes a stream varint into `out`; returns the byte count (1 to 10).
std::uint32_t EncodeStreamVarint(std::uint64_t value, std::uint8_t (&out)[10]) noexcept;

// One value at `value`. 0 or the first failure of the stream, the object
// reference handler or an error report; eOutOfMemory when memory runs out.
// The bytes go to the stream in large blocks; everything before a failure
// reaches it all the same. A text reference with a null pointer is written as
// empty.
result_t WriteValue(TypeNode node, const SerWalkContext& context, const void* value) noexcept;
// The stream header, then the value, as WriteValue.
result_t WriteStream(TypeNode node, const SerWalkContext& context, const void* value) noexcept;
// The values of [first, last) with stride node.size, without a count.
result_t WriteRange(TypeNode node, const SerWalkContext& context, const void* first, const void* last) noexcept;

}  // namespace uvo::serialization::engine
