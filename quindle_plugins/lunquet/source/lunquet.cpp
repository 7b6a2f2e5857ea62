// lunquet.so: registers the registry mapper with the older framework's root at every load.
#include "registry_mapper.h"

#include <quindle_plugins/plugin_entry.h>

namespace {

// The three writers fill the property, internal and external tables. instanceSize must cover
// MapperInstance, because the mapper's methods and handlers reach that struct through
// object->data.
lunquet::MapperInterface g_mapper(
    {.iid = quindle::kIidRegistry,
     .pid = lunquet::kPidRegistryMapper,
     .subtype = 0,
     .version = 1,
     .vendor = lunquet::kMapperVendor,
     .instanceSize = sizeof(lunquet::MapperInstance),
     .flags = 0,
     .registeredFormat = "Registry(IID_REGISTRY) registered [%terr]",
     .refusedText = "cannot register \"Registry\" interface"},
    {.properties = lunquet::WriteMapperProperties,
     .internal = lunquet::WriteMapperInternal,
     .external = lunquet::FillMapperExternal});

// The lambda captures nothing, since g_mapper has static storage; Load's return value and result
// go back unchanged.
constexpr quindle_plugins::PluginEntryHooks kEntryHooks{
    .load = [](IQuindleRoot& root, tERROR& result) { return g_mapper.Load(root, result); }};

}  // namespace

QL_PLUGIN_ENTRY(kEntryHooks)
