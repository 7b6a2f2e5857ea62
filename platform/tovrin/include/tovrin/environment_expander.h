#pragma once
// The host's environment-expansion service: "%NAME%" becomes the process environment's value.

#include <component/uvo/system/host_paths.h>

namespace tovrin {

// The host names the service by what it expands; the interface is the framework's.
using IEnvironmentExpander = uvo::IPathVariableExpander;

// A new expander with one reference for the caller.
uvo::result_t CreateEnvironmentExpander(IEnvironmentExpander** expander);

}  // namespace tovrin
