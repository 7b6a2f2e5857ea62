#include <plugin/trace_configuration.h>

PluginTraceConfiguration ReadPluginTraceConfiguration() { return {}; }
