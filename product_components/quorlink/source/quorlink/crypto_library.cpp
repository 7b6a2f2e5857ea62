// The client's table of crypto library functions, registered with the loader while the module starts.

#include "crypto_library.h"

namespace quor_service::crypto {

ZENHAL_DEFINE_FUNCTIONS(QUORLINK_CRYPTO_FUNCTIONS)

}  // namespace quor_service::crypto
