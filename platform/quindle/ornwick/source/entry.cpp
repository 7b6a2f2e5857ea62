// The plug-in entry of ornwick.so ("ornwick.qlm" to the runtime's LoadPlugin): the base GUI's
// functions published on the root while the module is loaded.
#include "internal.h"

#include <quindle/plugin.h>

#include <cstdint>

// The runtime's two reasons: 100 with the root (and the result to write), 101 at unload; any other
// reason answers 1 and changes nothing.
extern "C" __attribute__((visibility("default"))) std::int32_t DllMain(void* root, std::uint32_t reason,
                                                                       void* reserved) {
  if (reason == QL_PLUGIN_LOAD) {
    tERROR scratch = 0;
    tERROR& result = reserved != nullptr ? *static_cast<tERROR*>(reserved) : scratch;
    result = 0;
    if (root == nullptr) return 0;
    return ornwick::LoadBaseGui(*static_cast<IQuindleRoot*>(root), result);
  }
  if (reason == QL_PLUGIN_UNLOAD) ornwick::UnloadBaseGui(root);
  return 1;
}
