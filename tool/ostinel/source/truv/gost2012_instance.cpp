/*
 * Builds a GOST 2012 algorithm instance in two steps, naming the provider and then initializing,
 * and releases it through that provider.
 */
#include "truv/gost2012_instance.h"

#include "truv/exception.h"

namespace ostinel::truv {

Gost2012Instance::Gost2012Instance() {
  TRUV_PARLIST* instance = TRUV_CreateParList(nullptr, TRUV_ID_ALGORITHM_INSTANCE, nullptr, 0);
  if (instance != nullptr &&
      TRUV_AddParam(instance, TRUV_ID_PROVIDER, &TRUV_Gost2012Provider, sizeof(void*)) != nullptr &&
      TRUV_Gost2012Init(instance) == TRUV_OK) {
    instance_ = instance;
    return;
  }
  // Shared by the three ways to fail. The destructor does not run after a throwing constructor, so
  // a half-built list has to be deleted here.
  TRUV_DeleteParList(instance);
  throw Exception(__LINE__, TRUV_ERR_NOT_INITIALIZED, "Can't create GOST2012 instance");
}

Gost2012Instance::~Gost2012Instance() {
  // Without hooks the blocks cannot be given back.
  if (!TRUV_IsInitialized()) return;
  const TRUV_PROVIDER* provider = TRUV_GetProvider(instance_);
  if (provider != nullptr && provider->Release != nullptr) {
    provider->Release(instance_);
  } else {
    TRUV_DeleteParList(instance_);
  }
}

}  // namespace ostinel::truv
