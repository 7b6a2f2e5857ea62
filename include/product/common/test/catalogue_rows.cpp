/*
 * Expands the row list twice, to describe each test class and to build its node, links the nodes
 * once into a static list, and keeps the helpers' state in function-local statics.
 */
#include "catalogue_rows.h"


PRODUCT_TEST_CATALOGUE(PRODUCT_DESCRIBE_SETTINGS_CLASS)

namespace product::test {

int& TalliedCopies() {
  static int copies = 0;
  return copies;
}

bool& CopiesThrow() {
  static bool armed = false;
  return armed;
}

std::vector<std::pair<tDWORD, tDWORD>>& StageLog() {
  static std::vector<std::pair<tDWORD, tDWORD>> log;
  return log;
}

const CatalogueNode* TestCatalogue() {
  static CatalogueNode nodes[] = {PRODUCT_TEST_CATALOGUE(PRODUCT_CATALOGUE_NODE)};
  static const CatalogueNode* const head = LinkNodes(nodes);
  return head;
}

}  // namespace product::test
