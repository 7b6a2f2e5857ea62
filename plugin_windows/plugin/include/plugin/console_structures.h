// The console interface's structures of the older framework: an event notification, its
// localized form and the installation package's settings. Each is a catalogue row
// (product/common/catalogue.h).
#pragma once

#include <plugin/core_settings.h>

#include <product/common/threat_records.h>

#include <cstdint>

// An event of a task with the description of its object (any class, owned).
#define cBLNotification_FIELDS(F)          \
  F(Value, Severity, std::int32_t, -1)     \
  F(Value, Flags, tDWORD, 0)               \
  F(Text, Text, , nullptr)                 \
  F(Pointer, Object, cSerializable, )
PRODUCT_SETTINGS_CLASS(cBLNotification, 0x228800, cReportEvent)
};

// The notification with the texts the product's localization fills.
#define cBLLocalizedNotification_FIELDS(F) \
  F(Text, Description, , nullptr)          \
  F(Text, EventTypeName, , nullptr)        \
  F(Text, Extra, , nullptr)
PRODUCT_SETTINGS_CLASS(cBLLocalizedNotification, 0x228900, cBLNotification)
};

// What an installation package installs; the fields are written to the installation settings of
// the same names.
#define cGuiInstallPackage_FIELDS(F)                 \
  F(Value, WorkstationComponentFlags, tDWORD, 0)     \
  F(Value, ServerComponentFlags, tDWORD, 0)          \
  F(Text, CfgFile, , nullptr)                        \
  F(Text, Location, , nullptr)                       \
  F(Value, RemoveIncompApp, tDWORD, 1)
PRODUCT_SETTINGS_CLASS(cGuiInstallPackage, 0xBAFDF6F0u, product::catalogue::RowBase)
  cGuiInstallPackage(tDWORD workstationComponents, tDWORD serverComponents) noexcept {
    WorkstationComponentFlags = workstationComponents;
    ServerComponentFlags = serverComponents;
  }
};

#define PLUGIN_CONSOLE_STRUCTURES_ROWS(ROW)                 \
  ROW(cBLNotification, product_catalogue_NoPart)            \
  ROW(cBLLocalizedNotification, product_catalogue_NoPart)   \
  ROW(cGuiInstallPackage, product_catalogue_NoPart)
