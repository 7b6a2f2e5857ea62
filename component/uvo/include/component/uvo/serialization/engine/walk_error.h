#pragma once
// The error line that the writing and reading walks trace when they meet
// something they cannot handle:
//
//   Error: `<what>` while working on `<inner>` of `<outer>` of `user-defined value`: 0x8000005d (Invalid type)
//
// Lines go to the context's tracer at the error level; without a tracer, or
// when the level is filtered, nothing is traced. Each function returns the
// result code that the walk must stop with.

#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/engine/type_code.h>

#include <cstdint>
#include <string_view>

namespace uvo::serialization::engine {

inline constexpr std::string_view kUnknownTypeText = "unknown type";
inline constexpr std::string_view kStreamValidObjectNullText =
    "invalid indirection (in stream: valid ptr, in object: nullptr or const)";
inline constexpr std::string_view kStreamNullObjectValidText =
    "invalid indirection (in stream: nullptr, in object: valid ptr)";

// Traces `text` at the context's path with `code`; returns `code`.
result_t ReportWalkError(const SerWalkContext& context, std::string_view text, result_t code) noexcept;

// eInvalidType.
result_t ReportUnknownType(const SerWalkContext& context) noexcept;
// eInvalidType; the stream's pointer byte said valid (true) or null (false).
result_t ReportInvalidIndirection(const SerWalkContext& context, bool streamSaysValid) noexcept;
// eInvalidType with "typeid:" and eight lowercase hex digits.
result_t ReportUnresolvedTypeId(const SerWalkContext& context, std::uint32_t typeId) noexcept;
// eNotImplemented with the identifier in decimal.
result_t ReportMissingObjectRefHandler(const SerWalkContext& context, std::uint32_t identifier) noexcept;

}  // namespace uvo::serialization::engine
