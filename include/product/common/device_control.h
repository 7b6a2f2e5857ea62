// A device control policy: access rules per kind of device with the principals they apply to and
// the operations they allow, trusted devices, named time intervals over a week-hour mask, temporary
// (emergency) access rules and their encrypted container, and the policy root. The editors create,
// copy and destroy them; the meaning of the unnamed values is their descriptors' consumers'.
#pragma once

#include <product/common/byte_block.h>
#include <product/common/catalogue.h>
#include <product/common/task_settings.h>

#include <cstdint>

// Mode 1 over the whole week by default.
#define cDcSchedule_FIELDS(F)                                                                   \
  F(Value, Mode, tDWORD, 1)                                                                     \
  F(Block, WeekHours, ::product::kWeekHourMaskBytes, ::product::FullWeekHourMask())
PRODUCT_SETTINGS_CLASS(cDcSchedule, 0x9662F7AAu, product::catalogue::RowBase)
};

#define cDcTimeInterval_FIELDS(F) \
  F(Value, Number, tDWORD, 0)     \
  F(Text, Name, , nullptr)        \
  F(Class, Schedule, cDcSchedule, )
PRODUCT_SETTINGS_CLASS(cDcTimeInterval, 0xCCC72648u, product::catalogue::RowBase)
};

// A plain interval assigned to the list's form gives its own part only: the flag and operations
// stay.
#define cDcTimeIntervalForUI_FIELDS(F) \
  F(Value, Active, tDWORD, 0)          \
  F(Value, Operations, tDWORD, 15)
PRODUCT_SETTINGS_CLASS(cDcTimeIntervalForUI, 0x5B678F1Au, cDcTimeInterval)
};

namespace product {
// Selects the constructor of the principal that stands for everyone.
struct EveryonePrincipalTag {};
inline constexpr EveryonePrincipalTag kEveryonePrincipal{};
// The SID of everyone.
inline constexpr char16_t kEveryoneSid[] = u"S-1-1-0";
}  // namespace product

// An account (a security identifier or an account name) and its kind: 1 a user, 2 any other
// directory object.
#define cDcPrincipal_FIELDS(F) \
  F(Text, Account, , nullptr)  \
  F(Value, Kind, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cDcPrincipal, 0x3C00B7DFu, product::catalogue::RowBase)
  // The well-known group of every account, in the narrow system code page.
  explicit cDcPrincipal(product::EveryonePrincipalTag) : Account(product::kEveryoneSid), Kind(2) {}
  // Takes over the source's account, which is left empty; the source keeps its kind.
  cDcPrincipal(cDcPrincipal&& other) noexcept : Account(std::move(other.Account)), Kind(other.Kind) {}
};

#define cDcAllowedOperations_FIELDS(F) \
  F(Value, Operations, tDWORD, 15)     \
  F(Value, IntervalNumber, tDWORD, 0)  \
  F(Value, Active, tDWORD, 1)
PRODUCT_SETTINGS_CLASS(cDcAllowedOperations, 0xACEC4912u, product::catalogue::RowBase)
};

#define cDcRuleAttributes_FIELDS(F)           \
  F(Vector, Principals, cDcPrincipal, )       \
  F(Vector, AllowedOperations, cDcAllowedOperations, )
PRODUCT_SETTINGS_CLASS(cDcRuleAttributes, 0xB0B54652u, product::catalogue::RowBase)
};

#define cDcAccessRule_FIELDS(F)                \
  F(Value, Access1, tDWORD, 0)                 \
  F(Value, Access2, tDWORD, 0)                 \
  F(Value, Access3, tDWORD, 0)                 \
  F(Vector, Attributes, cDcRuleAttributes, )   \
  F(Value, Access5, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cDcAccessRule, 0x2108A0DFu, product::catalogue::RowBase)
};

// How a trusted device and a device description both begin: the codes, the name, the device id,
// the hardware id (vendor and product ids) and a fourth text.
#define PRODUCT_DC_DEVICE_FIELDS(F)       \
  F(Value, DeviceCode, tDWORD, 0xFFFF)    \
  F(Value, DeviceType, tDWORD, 0xFF)      \
  F(Text, DeviceName, , nullptr)          \
  F(Text, DeviceId, , nullptr)            \
  F(Text, HardwareId, , nullptr)          \
  F(Text, DeviceText4, , nullptr)

#define cDcTrustedDeviceRule_FIELDS(F)    \
  PRODUCT_DC_DEVICE_FIELDS(F)             \
  F(Text, DisplayText, , nullptr)         \
  F(Vector, Principals, cDcPrincipal, )
PRODUCT_SETTINGS_CLASS(cDcTrustedDeviceRule, 0x2ABC0281u, product::catalogue::RowBase)
};

// A trusted device assigned to an emergency rule gives its own part only: the emergency data stay.
#define cDcEmergencyAccessRule_FIELDS(F) F(Block, EmergencyData, 20, )
PRODUCT_SETTINGS_CLASS(cDcEmergencyAccessRule, 0x95BB914Eu, cDcTrustedDeviceRule)
};

#define cDcEmergencyAccessRules_FIELDS(F) F(Vector, Rules, cDcEmergencyAccessRule, )
PRODUCT_SETTINGS_CLASS(cDcEmergencyAccessRules, 0x8AFF180Du, product::catalogue::RowBase)
};

// The container the device control service generates and applies, encrypted.
#define cDcEmergencyAccessContainer_FIELDS(F) F(Vector, Container, std::uint8_t, )
PRODUCT_SETTINGS_CLASS(cDcEmergencyAccessContainer, 0xEE41CC30u, product::catalogue::RowBase)
};

// Another task's settings assigned to the policy give the task part only. A time-interval list
// the heap cannot grow keeps its intervals while the texts after it are still copied.
#define cDeviceControlSettings_FIELDS(F)             \
  F(Vector, AccessRules, cDcAccessRule, )            \
  F(Vector, TrustedDevices, cDcTrustedDeviceRule, )  \
  F(Vector, TimeIntervals, cDcTimeInterval, )        \
  F(Text, Policy1, , nullptr)                        \
  F(Text, Policy2, , nullptr)                        \
  F(Text, Policy3, , nullptr)                        \
  F(Text, Policy4, , nullptr)                        \
  F(Value, Policy5, tDWORD, 1)                       \
  F(Text, Policy6, , nullptr)
PRODUCT_SETTINGS_CLASS(cDeviceControlSettings, 0x3FD97F54u, cTaskSettings)
};

namespace product {

using DcPrincipals = decltype(cDcRuleAttributes::Principals);

// The principals become exactly the one that stands for everyone; on a refused allocation they
// stay as they were and the heap's code is answered.
tERROR SetEveryonePrincipals(DcPrincipals& principals);

}  // namespace product

#define PRODUCT_DEVICE_CONTROL_ROWS(ROW)                   \
  ROW(cDcSchedule, product_catalogue_NoPart)               \
  ROW(cDcTimeInterval, product_catalogue_NoPart)           \
  ROW(cDcTimeIntervalForUI, product_catalogue_NoPart)      \
  ROW(cDcPrincipal, product_catalogue_NoPart)              \
  ROW(cDcAllowedOperations, product_catalogue_NoPart)      \
  ROW(cDcRuleAttributes, product_catalogue_NoPart)         \
  ROW(cDcAccessRule, product_catalogue_NoPart)             \
  ROW(cDcTrustedDeviceRule, product_catalogue_NoPart)      \
  ROW(cDcEmergencyAccessRule, product_catalogue_NoPart)    \
  ROW(cDcEmergencyAccessRules, product_catalogue_NoPart)   \
  ROW(cDcEmergencyAccessContainer, product_catalogue_NoPart) \
  ROW(cDeviceControlSettings, product_catalogue_NoPart)
