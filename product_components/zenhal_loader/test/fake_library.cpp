// Stands where the crypto library is expected and exports none of its functions.
extern "C" __attribute__((visibility("default"))) int zenhal_fake_library_marker() {
  return 1;
}
