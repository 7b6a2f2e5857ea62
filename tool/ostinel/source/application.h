#pragma once
// The run behind the command line: the application (framework and tracer), the object factory and
// the one action that the configuration asks for.

#include "config.h"

#include <memory>

namespace ostinel {

// Builds the application and the factory, creates the configuration's action and runs it. Returns
// the action's verdict; everything it built is released before it returns or throws.
bool RunConfiguredAction(std::shared_ptr<const Config> config);

}  // namespace ostinel
