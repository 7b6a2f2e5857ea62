#pragma once
// Fixed English texts of result codes, as tracing and exception descriptions print them.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <string_view>

namespace uvo {

// Never empty: codes without a text of their own give "Unknown result code".
// The text is static and NUL-terminated right after the view.
std::string_view GetResultCodeText(result_t code) noexcept;

// The code's own text, empty for codes without one (all of facility 2 among them).
std::string_view GetOwnResultCodeText(result_t code) noexcept;

// The same text as a UTF-16 string; for a code that carries a Windows error
// (0x8007xxxx) without a text of its own, the system's message for that error
// when it has one. Throws std::bad_alloc when memory runs out, std::bad_cast
// when the text does not convert.
types::u16string_t FormatResultCode(result_t code);

}  // namespace uvo
