/*
 * Loads the base GUI first and creates the root item only if that succeeded.
 */
#include "test_nodes.h"

#include <tgbgui/base_gui_calls.h>

#include <ornwick/test_api.h>

namespace tgbgui::test {

CRootItem* MakeBaseGuiRoot(IQuindleRoot& root, hOBJECT* module) {
  if (LoadBaseGui(root, module) < 0) return nullptr;
  return ornwick::test::CreateRoot(nullptr);
}

}  // namespace tgbgui::test
