#pragma once
// Sets an environment variable of the process (TZ, PAL_COMPUTER_NAME, ...) for one scope and
// restores the earlier value, or its absence, afterwards.

#include <pal/scoped_environment.h>

namespace uvo::test {

using pal::test::ScopedEnvironmentVariable;

}  // namespace uvo::test
