// The plug-in core's own settings classes: the components level, the diagnostic-tool wizard
// favourites and the task-settings wrapper of the cloud-reputation settings. Each is a catalogue row (product/common/catalogue.h).
#pragma once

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

#define cQetWizardFavourites_FIELDS(F)   \
  F(Text, Name, , nullptr)               \
  F(Vector, Items, cEnabledStrItem, )    \
  F(Value, Selected, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cQetWizardFavourites, 0x133700, product::catalogue::RowBase)
};

namespace product {

// The framework's cloud-reputation settings: the plug-in only embeds them, zeroed, and copies
// them whole.
#define GwoSettings_FIELDS(F)  \
  F(Value, Word0, tDWORD, 0)   \
  F(Value, Word1, tDWORD, 0)   \
  F(Value, Word2, tDWORD, 0)
PRODUCT_SETTINGS_PART(GwoSettings)
};

}  // namespace product
#define product_GwoSettings_FIELDS(F) GwoSettings_FIELDS(F)

template <>
struct cUVOSerializable<product::GwoSettings, -2111833493, cTaskSettings>
    : product::catalogue::UVOSerializableSlots<cUVOSerializable<product::GwoSettings, -2111833493, cTaskSettings>,
                                               product::GwoSettings, -2111833493, cTaskSettings> {
  static const cSerDescriptor& Descriptor() noexcept;
};
using cGwoSettingsSerializable = cUVOSerializable<product::GwoSettings, -2111833493, cTaskSettings>;
static_assert(cGwoSettingsSerializable::kSerId == 0x821FFA6Bu);
#define cGwoSettingsSerializable_FIELDS(F)

#define PLUGIN_CORE_SETTINGS_ROWS(ROW)                  \
  ROW(cComponentsLevel, product_catalogue_NoPart)       \
  ROW(cQetWizardFavourites, product_catalogue_NoPart)   \
  ROW(cGwoSettingsSerializable, product_GwoSettings)

namespace plugin {

// The descriptors of the plug-in core's settings classes, in row order; the loader registers them
// after the settings catalogue's.
extern const product::CatalogueNode* const g_CoreSettings;

}  // namespace plugin
