// A module that exports test seams, so that the check of the shipped modules shows it catches them,
// whatever their case: a clock for testing, a table of test hooks, a hook a host sets.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int SetProbeClockForTesting(int ticks) {
  return ticks + 1;
}
PROBE_EXPORT const void* ProbeTestHooks() {
  return nullptr;
}
PROBE_EXPORT void ProbeSetModalHook(void (*hook)()) {
  if (hook != nullptr) hook();
}
