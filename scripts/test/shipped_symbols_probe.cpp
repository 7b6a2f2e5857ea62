// A module that exports one test seam, so that the check of the shipped modules shows it catches one.
extern "C" __attribute__((visibility("default"))) int SetProbeClockForTesting(int ticks) { return ticks + 1; }
