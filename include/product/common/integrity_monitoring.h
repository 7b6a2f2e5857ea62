// The integrity monitor's settings: monitored files and registry values, the scopes built from
// them, a rule with one scope of each, the rule list, the device-monitoring switches and the task
// settings object that holds them. The field names are those of the rule XML.
//
// No class here declares a settings base: each accepts only its own id (and any class, -1), the
// task settings of QuindleIntegrityMonitorScope included, which it embeds as a part. Copies are
// checked: a copy that the heap refuses throws and leaves nothing built, so a copied rule never
// holds less than its source. Vectors relocate these objects as bytes, never by copying.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/task_settings.h>

// A folder mask, whether its subfolders count, and a file mask.
#define QuindleFileMonitoringObject_FIELDS(F) \
  F(Text, Path, , nullptr)                    \
  F(Value, IsRecursive, tDWORD, 0)            \
  F(Text, FileName, , nullptr)
PRODUCT_SETTINGS_CLASS_CHECKED_COPY(QuindleFileMonitoringObject, 0xDE10860Eu, product::catalogue::RowBase)
};
template <>
inline constexpr bool product::kMovesAsBytes<QuindleFileMonitoringObject> = true;

// A registry key mask, a value name, and whether its subkeys count.
#define QuindleRegistryMonitoringObject_FIELDS(F) \
  F(Text, Path, , nullptr)                        \
  F(Text, ValueName, , nullptr)                   \
  F(Value, IsRecursive, tDWORD, 0)
PRODUCT_SETTINGS_CLASS_CHECKED_COPY(QuindleRegistryMonitoringObject, 0x5CBE6A79u, product::catalogue::RowBase)
};
template <>
inline constexpr bool product::kMovesAsBytes<QuindleRegistryMonitoringObject> = true;

#define QuindleFileMonitoringScope_FIELDS(F)           \
  F(Vector, Includes, QuindleFileMonitoringObject, )   \
  F(Vector, Excludes, QuindleFileMonitoringObject, )
PRODUCT_SETTINGS_CLASS_CHECKED_COPY(QuindleFileMonitoringScope, 0x6EA957B5u, product::catalogue::RowBase)
};

#define QuindleRegistryMonitoringScope_FIELDS(F)           \
  F(Vector, Includes, QuindleRegistryMonitoringObject, )   \
  F(Vector, Excludes, QuindleRegistryMonitoringObject, )
PRODUCT_SETTINGS_CLASS_CHECKED_COPY(QuindleRegistryMonitoringScope, 0xC8B1E1E3u, product::catalogue::RowBase)
};

// A new rule is enabled, of severity 0, with empty scopes.
#define QuindleFileAndRegistryMonitorRule_FIELDS(F)       \
  F(Text, Id, , nullptr)                                  \
  F(Text, Name, , nullptr)                                \
  F(Value, IsEnabled, tDWORD, 1)                          \
  F(Value, Severity, tDWORD, 0)                           \
  F(Class, FileScope, QuindleFileMonitoringScope, )       \
  F(Class, RegistryScope, QuindleRegistryMonitoringScope, )
PRODUCT_SETTINGS_CLASS_CHECKED_COPY(QuindleFileAndRegistryMonitorRule, 0x62B1F93Cu, product::catalogue::RowBase)
  // Id, Name, IsEnabled, Severity and both scopes of the source into the target, element by element
  // and every text whole: how a template becomes a rule. The first failure of the heap; the target
  // then holds part of the source.
  static tERROR CopyScopes(QuindleFileAndRegistryMonitorRule& target,
                           const QuindleFileAndRegistryMonitorRule& source) noexcept {
    return target.CopyFields(source);
  }
};
template <>
inline constexpr bool product::kMovesAsBytes<QuindleFileAndRegistryMonitorRule> = true;

#define QuindleFileAndRegistryMonitoringSettings_FIELDS(F) \
  F(Value, Flags, tDWORD, 0)                               \
  F(Vector, Rules, QuindleFileAndRegistryMonitorRule, )
PRODUCT_SETTINGS_CLASS_CHECKED_COPY(QuindleFileAndRegistryMonitoringSettings, 0x569C0264u,
                                    product::catalogue::RowBase)
};

#define QuindleDeviceMonitoringSettings_FIELDS(F) \
  F(Value, Value1, tDWORD, 0)                     \
  F(Value, Value2, tDWORD, 0)
PRODUCT_SETTINGS_CLASS_CHECKED_COPY(QuindleDeviceMonitoringSettings, 0x2AB932B6u, product::catalogue::RowBase)
};

// The integrity monitor task's settings object.
#define QuindleIntegrityMonitorScope_FIELDS(F)                             \
  F(Class, TaskSettings, cTaskSettings, )                                  \
  F(Class, DeviceMonitoring, QuindleDeviceMonitoringSettings, )            \
  F(Class, FileAndRegistryMonitoring, QuindleFileAndRegistryMonitoringSettings, )
PRODUCT_SETTINGS_CLASS_CHECKED_COPY(QuindleIntegrityMonitorScope, 0x5E2D1BCCu, product::catalogue::RowBase)
};

// The integrity monitor's two scopes and the switch that lets the second follow the first.
#define IntegrityMonitorScopePair_FIELDS(F)                \
  F(Class, FirstScope, QuindleIntegrityMonitorScope, )    \
  F(Value, SynchronizeSecond, tDWORD, 0)                  \
  F(Class, SecondScope, QuindleIntegrityMonitorScope, )
PRODUCT_SETTINGS_CLASS_CHECKED_COPY(IntegrityMonitorScopePair, 0x60321D43u, product::catalogue::RowBase)
};

#define PRODUCT_INTEGRITY_MONITORING_ROWS(ROW)                         \
  ROW(QuindleFileMonitoringObject, product_catalogue_NoPart)           \
  ROW(QuindleRegistryMonitoringObject, product_catalogue_NoPart)       \
  ROW(QuindleFileMonitoringScope, product_catalogue_NoPart)            \
  ROW(QuindleRegistryMonitoringScope, product_catalogue_NoPart)        \
  ROW(QuindleFileAndRegistryMonitorRule, product_catalogue_NoPart)     \
  ROW(QuindleFileAndRegistryMonitoringSettings, product_catalogue_NoPart) \
  ROW(QuindleDeviceMonitoringSettings, product_catalogue_NoPart)       \
  ROW(QuindleIntegrityMonitorScope, product_catalogue_NoPart)         \
  ROW(IntegrityMonitorScopePair, product_catalogue_NoPart)
