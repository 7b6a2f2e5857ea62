// lunquet.so: registers the registry mapper with the older framework's root at every load.
#include "registry_mapper.h"

#include <quindle_plugins/plugin_entry.h>

namespace {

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

std::int32_t Load(IQuindleRoot& root, tERROR& result) {
  result = g_mapper.Register(root);
  return result < 0 ? 0 : 1;
}

constexpr quindle_plugins::PluginEntryHooks kEntryHooks{.load = Load};

}  // namespace

extern "C" QL_PLUGIN_EXPORT std::int32_t DllMain(void* root, std::uint32_t reason, void* reserved) {
  return quindle_plugins::DispatchPluginEntry(kEntryHooks, root, reason, reserved);
}
