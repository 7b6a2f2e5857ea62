/*
 * Expands the shared code list into typed constants, which the two macros test by sign alone.
 */
#pragma once
// Result codes: negative is failure, non-negative is success.

#include <component/uvo/rtl/result_codes.h>

#include <cstdint>

namespace uvo {

using result_t = std::int32_t;

// Bit 31 becomes the sign: 0x80000001 turns into -2147483647.
constexpr result_t MakeResult(std::uint32_t value) noexcept { return static_cast<result_t>(value); }

#define UVO_DECLARE_RESULT_CODE(name, code, text) inline constexpr result_t name = MakeResult(code);
UVO_RESULT_CODES(UVO_DECLARE_RESULT_CODE)
#undef UVO_DECLARE_RESULT_CODE

}  // namespace uvo

// The cast keeps unsigned codes testable; sFalse (1) also passes.
#define UVO_SUCCEEDED(code) (static_cast<::uvo::result_t>(code) >= 0)
#define UVO_FAILED(code) (static_cast<::uvo::result_t>(code) < 0)
