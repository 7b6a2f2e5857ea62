// A module that says which build of it was loaded: the search tests place builds of one name in
// several folders.
#ifndef PAL_SEARCH_PROBE_ID
#error "PAL_SEARCH_PROBE_ID names the build"
#endif

extern "C" __attribute__((visibility("default"))) int PalSearchProbeId() {
  return PAL_SEARCH_PROBE_ID;
}
