// The two key registries the program trusts manifests through, embedded when the program is built
// and handed to the framework before main, on the start-up thread.

#include <component/uvo/system/base/startup_statics.h>

#include <cstdint>

namespace {

const std::uint8_t kBaseRegistry[] = {
#include OSTINEL_BASE_REGISTRY_DATA
};
const std::uint8_t kKeyRegistry[] = {
#include OSTINEL_KEY_REGISTRY_DATA
};

bool StoreKeyRegistries() {
  uvo::system::SignatureKeyRegistries& registries = uvo::system::GetSignatureKeyRegistries();
  registries.first = {kBaseRegistry, kBaseRegistry + sizeof(kBaseRegistry)};
  registries.second = {kKeyRegistry, kKeyRegistry + sizeof(kKeyRegistry)};
  return true;
}

[[maybe_unused]] const bool g_keyRegistriesStored = StoreKeyRegistries();

}  // namespace
