// The records of the policy editor's dialogs and wizard pages: an exclusion of the management
// server's trusted zone, the "Protection" section's trusted zone, the network settings' zone
// counter, a row of the policy tree and the password step's entries. Each is a catalogue row
// (product/common/catalogue.h).
#pragma once

#include <product/common/catalogue.h>
#include <product/common/exclusions.h>
#include <product/common/task_settings.h>
#include <product/common/trusted_apps.h>

#include <cstdint>

struct cQvDetectExclude;
template <>
inline constexpr bool product::kMovesAsBytes<cQvDetectExclude> = false;

// An exclusion of the trusted zone with the kinds of host it is meant for; a group's members are
// its children. A plain cDetectExclude assigned to it gives its own fields only.
#define cQvDetectExclude_FIELDS(F)          \
  F(Value, ForFileServers, tDWORD, 0)       \
  F(Value, ForWorkstations, tDWORD, 0)      \
  F(Value, ZoneFlag, tDWORD, 0)             \
  F(Vector, Children, cQvDetectExclude, )
PRODUCT_SETTINGS_CLASS(cQvDetectExclude, 0xD52E2DE9u, cDetectExclude)
};

// The "Protection" section's trusted zone: its lock field, then the named groups of exclusions and
// of trusted applications.
#define cTrustedZoneSettings_FIELDS(F)                 \
  F(Value, TrustedZone, tDWORD, 0)                     \
  F(Vector, ExclusionGroups, cQvDetectExclude, )       \
  F(Vector, TrustedAppGroups, cBLTrustedAppForUI, )
PRODUCT_SETTINGS_CLASS(cTrustedZoneSettings, 0x738B5Cu, cTaskSettings)
};

// The network settings a zone dialog finds beside the zone: the id the next edited zone takes.
#define cNetworkZoneSettings_FIELDS(F) F(Value, ZoneCounter, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cNetworkZoneSettings, 0x5D15000u, product::catalogue::RowBase)
};

struct cPolicyTreeItem;
template <>
inline constexpr bool product::kMovesAsBytes<cPolicyTreeItem> = false;

// One row of the policy tree dialog: its section's profile (not owned; a CProfileAdm), the
// section's enabled value and lock state, the rows below and the section's field paths.
#define cPolicyTreeItem_FIELDS(F)               \
  F(Value, Parent, std::uintptr_t, 0)           \
  F(Value, Profile, std::uintptr_t, 0)          \
  F(Value, State, tDWORD, 0)                    \
  F(Value, LockState, tDWORD, 0)                \
  F(Vector, Children, cPolicyTreeItem, )        \
  F(Text, FieldPaths, , nullptr)
PRODUCT_SETTINGS_CLASS(cPolicyTreeItem, 0x13CD00u, product::catalogue::RowBase)
  template <class T>
  T* ProfileAs() const noexcept {
    return reinterpret_cast<T*>(Profile);
  }
  void SetProfile(const void* profile) noexcept { Profile = reinterpret_cast<std::uintptr_t>(profile); }
  void SetParent(const cPolicyTreeItem* parent) noexcept { Parent = reinterpret_cast<std::uintptr_t>(parent); }
};

// The password step's entries: user name, password and its confirmation.
#define cGuiPswrdProtection_FIELDS(F) \
  F(Text, UserName, , nullptr)        \
  F(Text, Password, , nullptr)        \
  F(Text, Confirmation, , nullptr)    \
  F(Value, Reserved, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cGuiPswrdProtection, 0x13CB00u, product::catalogue::RowBase)
};

#define PLUGIN_ADMIN_DIALOG_ROWS(ROW)                    \
  ROW(cQvDetectExclude, product_catalogue_NoPart)        \
  ROW(cTrustedZoneSettings, product_catalogue_NoPart)    \
  ROW(cNetworkZoneSettings, product_catalogue_NoPart)    \
  ROW(cPolicyTreeItem, product_catalogue_NoPart)         \
  ROW(cGuiPswrdProtection, product_catalogue_NoPart)
