// The plug-in entry of ornwick.so ("ornwick.qlm" to the runtime's LoadPlugin): the module's root
// cell, over which the items' property bags live on the root heap.
#include <quindle_plugins/plugin_entry.h>

namespace {

constexpr quindle_plugins::PluginEntryHooks kHooks{};

}  // namespace

QL_PLUGIN_ENTRY(kHooks)
