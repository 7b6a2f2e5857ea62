// A GUI root over the base GUI loaded as the product loads it (tgbgui::LoadBaseGui), for the test
// programs of the folders below the GUI's, whose roots need the product's calls published.
#pragma once

#include <quindle/types.h>

class CRootItem;
class IQuindleRoot;

namespace tgbgui::test {

// The loaded module into *module; the root item (without a root sink), null on any failure.
CRootItem* MakeBaseGuiRoot(IQuindleRoot& root, hOBJECT* module);

}  // namespace tgbgui::test
