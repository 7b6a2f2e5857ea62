/*
 * Expands the row list twice: once to describe each class, once to build the nodes, linked on
 * first use.
 */
#include "upgrade_rows.h"

UPG_TEST_ROWS(PRODUCT_DESCRIBE_SETTINGS_CLASS)

namespace upgrade::test {

int& LiveItems() {
  static int live = 0;
  return live;
}

const product::CatalogueNode* UpgradeTestRows() {
  static product::CatalogueNode nodes[] = {UPG_TEST_ROWS(PRODUCT_CATALOGUE_NODE)};
  static const product::CatalogueNode* const head = product::LinkNodes(nodes);
  return head;
}

}  // namespace upgrade::test

