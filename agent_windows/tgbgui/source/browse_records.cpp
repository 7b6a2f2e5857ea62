/*
 * Expands one list of rows twice: into class descriptions and into catalogue nodes that LinkNodes
 * joins.
 */
#include <tgbgui/browse_records.h>

TGBGUI_BROWSE_RECORDS_ROWS(PRODUCT_DESCRIBE_SETTINGS_CLASS)

namespace {

::product::CatalogueNode g_nodes[] = {TGBGUI_BROWSE_RECORDS_ROWS(PRODUCT_CATALOGUE_NODE)};

}  // namespace

namespace tgbgui {

const product::CatalogueNode* const g_BrowseRecords = product::LinkNodes(g_nodes);

}  // namespace tgbgui
