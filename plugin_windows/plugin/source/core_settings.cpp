/*
 * Expands four lists of settings rows twice, first to describe the settings classes and then to
 * build the catalogue's nodes, so both come from the same rows.
 */
#include <plugin/admin_dialog_records.h>
#include <plugin/console_structures.h>
#include <plugin/core_settings.h>
#include <tgbgui/gui_globals.h>

#include <product/common/task_profile.h>

PLUGIN_CORE_SETTINGS_ROWS(PRODUCT_DESCRIBE_SETTINGS_CLASS)
TGBGUI_GUI_GLOBALS_ROWS(PRODUCT_DESCRIBE_SETTINGS_CLASS)
PLUGIN_CONSOLE_STRUCTURES_ROWS(PRODUCT_DESCRIBE_SETTINGS_CLASS)
PLUGIN_ADMIN_DIALOG_ROWS(PRODUCT_DESCRIBE_SETTINGS_CLASS)

namespace {

::product::CatalogueNode g_nodes[] = {PLUGIN_CORE_SETTINGS_ROWS(PRODUCT_CATALOGUE_NODE)
                                      TGBGUI_GUI_GLOBALS_ROWS(PRODUCT_CATALOGUE_NODE)
                                      PLUGIN_CONSOLE_STRUCTURES_ROWS(PRODUCT_CATALOGUE_NODE)
                                      PLUGIN_ADMIN_DIALOG_ROWS(PRODUCT_CATALOGUE_NODE)};

}  // namespace

namespace plugin {

// The catalogue's entry point: what LinkNodes returns for the node array above.
const product::CatalogueNode* const g_CoreSettings = product::LinkNodes(g_nodes);

}  // namespace plugin
