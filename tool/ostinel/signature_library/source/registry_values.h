#pragma once

// Comparing parameter values byte for byte, for key filters and the key-type index.

#include <signature_library/truv.h>

namespace truv {

// True when both values have the same size and bytes; values of any size are read into hook blocks.
bool SameParamValue(const TRUV_PARAM* a, const TRUV_PARAM* b) noexcept;

}  // namespace truv
