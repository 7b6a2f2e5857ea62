// make_sample_product FILE [SECTIONS [LOCAL]]: writes the sample installation's task manager
// profiles, the product's tree with its settings classes' defaults, into the runtime's XML storage
// file FILE, the dialog descriptions of its pages into the sections file SECTIONS, and the local
// settings a host of the tree reports into the console host's storage file LOCAL.
#include "sample_product.h"
#include "sample_sections.h"

#include <gui_runtime/root_trace.h>
#include <product/common/root_client.h>

#include <quindle/core.h>
#include <quindle/exports.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: make_sample_product FILE [SECTIONS [LOCAL]]\n");
    return 2;
  }
  IQuindleRoot* root = nullptr;
  tERROR result = QuindleLoad(&root, kQuindleVersion, 0, 0, 0);
  if (result >= 0) {
    g_QuindleRoot = root;
    // Vectors of records size their elements through the runtime, as in the loaded plug-in.
    QlFunction typeSize = nullptr;
    result = root->ResolveExport(&typeSize, quindle::kExportKindCore, quindle::kExportTypeSize, 0);
    g_QlTypeSizeFunction = reinterpret_cast<QlTypeSizeFunction>(typeSize);
    if (result >= 0) result = plugin::sample::RegisterSampleDescriptors(*root);
    if (result >= 0) result = plugin::sample::StoreSampleProduct(argv[1]);
    if (result >= 0 && argc >= 3) result = plugin::sample::StoreSampleSections(*root, argv[2]);
    if (result >= 0 && argc == 4) result = plugin::sample::StoreSampleLocalSettings(argv[3]);
    g_QlTypeSizeFunction = nullptr;
    g_QuindleRoot = nullptr;
    product::ResetRootExportCells();
    (void)QuindleUnload(root);
  }
  if (result < 0) {
    std::fprintf(stderr, "make_sample_product: %s not written (0x%08X)\n", argc >= 3 ? "the sample" : argv[1],
                 static_cast<unsigned>(result));
    return 1;
  }
  return 0;
}
