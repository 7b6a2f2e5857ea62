// A shared library that is no plug-in: it has no entry.
extern "C" __attribute__((visibility("default"))) int QlTestNotPlugin() {
  return 1;
}
