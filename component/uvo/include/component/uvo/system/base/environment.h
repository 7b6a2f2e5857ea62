#pragma once
// Expansion of environment-variable references ("%Name%") in UTF-16 text.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

namespace uvo {

// One call of the system expansion over the whole text: 0 when something was
// expanded, 1 (sFalse) when the text came back unchanged, a failure code
// otherwise (eUnexpected when the environment changed between the size query
// and the expansion).
result_t ExpandEnvironmentString(const types::u16string_t& source, types::u16string_t& target) noexcept;

// Expands each reference on its own; an expansion is inserted as it is, never
// scanned again. 0 when every reference was expanded, 1 (sFalse) when one was
// not (an unknown variable, "%%" or a lone '%'). On failure the target is
// left unchanged.
result_t ExpandEnvironmentVariables(const types::u16string_t& source, types::u16string_t& target) noexcept;

}  // namespace uvo
