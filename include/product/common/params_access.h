// Typed reads out of the management server's parameter containers. Every accessor answers null
// for a null container, an absent name or a value of another type, and never throws.
#pragma once

#include <mostrel/qnpar.h>

#include <cstddef>

namespace plugin {

// Values with one reference for the caller.
QNPAR::StringValue* ParamsGetStringEntry(const QNPAR::Params* params, const char16_t* name);
QNPAR::ParamsValue* ParamsGetParamsEntry(const QNPAR::Params* params, const char16_t* name);
QNPAR::ArrayValue* ParamsGetArrayEntry(const QNPAR::Params* params, const char16_t* name);
QNPAR::ParamsValue* ArrayGetParamsEntry(const QNPAR::ArrayValue* array, std::size_t index);

// Texts and containers that stay the container's.
const char16_t* ParamsGetStringValue(const QNPAR::Params* params, const char16_t* name);
QNPAR::Params* ParamsGetParamsValue(const QNPAR::Params* params, const char16_t* name);
QNPAR::Params* ArrayGetParamsValue(const QNPAR::ArrayValue* array, std::size_t index);

// Gives up the caller's reference to the container; the held container comes with one.
QNPAR::Params* ParamsGetParamsRef(QNPAR::Params* params, const char16_t* name);

// The container reached by following the names one level each; it stays its parent's.
QNPAR::Params* ParamsGetByPath(const QNPAR::Params* params, std::size_t count, const char16_t* const* names);

}  // namespace plugin
