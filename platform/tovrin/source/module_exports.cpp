// tovrin.so: the host's services module. Its classes are the framework's own, from this module's
// copy of the serialization and system modules.

#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/serialization/serialization_module.h>
#include <component/uvo/system/system_module.h>

namespace {

constexpr uvo::GetObjectFactoryFn kChain[] = {&uvoGetSerializationObjectFactory, &uvoGetSystemObjectFactory};

}  // namespace

UVO_DEFINE_MODULE_CHAIN_EXPORTS(kChain)
