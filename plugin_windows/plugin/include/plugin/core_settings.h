// The plug-in core's own settings classes: the components level, and the rows of the diagnostic-tool
// wizard favourites and the task-settings wrapper of the cloud-reputation settings, which the GUI's
// globals hold (tgbgui/gui_globals.h). Each is a catalogue row (product/common/catalogue.h).
#pragma once

#include <tgbgui/gui_globals.h>

#include <product/common/profile_records.h>
#include <product/common/scan_settings.h>
#include <product/common/settings_catalogue.h>
#include <product/common/task_schedule_wrapper.h>
#include <product/common/task_settings.h>

#define cComponentsLevel_FIELDS(F)  \
  F(Value, Components, tDWORD, 0)   \
  F(Value, Level, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cComponentsLevel, 0x947D0200u, product::catalogue::RowBase)
};

#define PLUGIN_CORE_SETTINGS_ROWS(ROW)                  \
  ROW(cComponentsLevel, product_catalogue_NoPart)       \
  ROW(cQetWizardFavourites, product_catalogue_NoPart)   \
  ROW(cGwoSettingsSerializable, product_GwoSettings)

namespace plugin {

// The descriptors of the plug-in core's settings classes, in row order; the loader registers them
// after the settings catalogue's.
extern const product::CatalogueNode* const g_CoreSettings;

}  // namespace plugin
