// The plug-in entry of ornwick.so ("ornwick.qlm" to the runtime's LoadPlugin): the module's root
// cell, over which the items' property bags live on the root heap, and the base GUI's functions
// published on the root while the module is loaded.
#include "internal.h"

#include <quindle_plugins/plugin_entry.h>

namespace {

constexpr quindle_plugins::PluginEntryHooks kHooks{ornwick::LoadBaseGui, ornwick::UnloadBaseGui};

}  // namespace

QL_PLUGIN_ENTRY(kHooks)
