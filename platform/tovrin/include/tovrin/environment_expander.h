#pragma once
// The host's environment-expansion service: "%NAME%" becomes a named value, the host's data folder,
// the temporary folder or the process environment's value.

#include <component/uvo/system/host_paths.h>

#include <span>
#include <string_view>

namespace tovrin {

// The host names the service by what it expands; the interface is the framework's.
using IEnvironmentExpander = uvo::IPathVariableExpander;

// A value the expander answers for a name, ahead of everything else (ASCII case ignored).
struct NamedValue {
  std::u16string_view name;
  std::u16string_view value;
};

// A new expander with one reference for the caller; it keeps copies of `values`.
uvo::result_t CreateEnvironmentExpander(IEnvironmentExpander** expander, std::span<const NamedValue> values = {});

}  // namespace tovrin
