// tovrin.so: the host's services module. Its classes are its own host-name encoder, SHA-256
// hasher and host-name resolver, and the framework's, from this module's copy of the serialization and system modules.

#include "host_name_encoder.h"
#include "host_name_resolver.h"
#include "sha256_hasher.h"

#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/serialization/serialization_module.h>
#include <component/uvo/system/system_module.h>

namespace {

constexpr uvo::GetObjectFactoryFn kChain[] = {&tovrin::GetTovrinObjectFactory, &tovrin::GetTovrinHasherFactory,
                                              &tovrin::GetTovrinResolverFactory, &uvoGetSerializationObjectFactory,
                                              &uvoGetSystemObjectFactory};

}  // namespace

UVO_DEFINE_MODULE_CHAIN_EXPORTS(kChain)
