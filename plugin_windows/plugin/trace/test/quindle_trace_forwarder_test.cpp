#include <plugin/quindle_trace_forwarder.h>
