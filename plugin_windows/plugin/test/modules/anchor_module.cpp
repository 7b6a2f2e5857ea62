// Stands in for the plug-in's own module in a test folder: the loader takes the folder from it.
extern "C" __attribute__((visibility("default"))) int PluginTestAnchor() {
  return 1;
}
