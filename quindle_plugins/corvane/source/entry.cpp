// corvane.so: resolves its import table and registers the process monitor with the older
// framework's root at every load.
#include "corvane.h"

namespace {

constexpr quindle_plugins::PluginEntryHooks kEntryHooks{.load = corvane::LoadProcessMonitor};

}  // namespace

QL_PLUGIN_ENTRY(kEntryHooks)
