// The module's table of crypto library functions, registered with the loader while the module starts.

#include "crypto_library.h"

namespace selvane::crypto {

ZENHAL_DEFINE_FUNCTIONS(SELVANE_CRYPTO_FUNCTIONS)

}  // namespace selvane::crypto
