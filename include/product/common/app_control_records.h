// The application-control records of the editors: the rule with its category and criteria, the
// rows of the rule category dialog, the ACL records of a permission and the filter of the
// server-side browse dialogs, and the executable files those dialogs pick. Category ids are 16 bytes whose GUID text keeps them in text order
// (byte i is the i-th pair of hex digits), which is not the byte order of a Windows GUID. Fields
// that the editors only copy are numbered as they lie.
#pragma once

#include <product/common/alert_records.h>
#include <product/common/catalogue.h>
#include <product/common/date_time.h>
#include <product/common/task_settings.h>

#include <array>
#include <cstdint>
#include <string>

#define cEntAppControlCriterionFileVersion_FIELDS(F) \
  F(Value, Version1, tDWORD, 0)                      \
  F(Value, Version2, tDWORD, 0)                      \
  F(Value, Version3, tDWORD, 0)                      \
  F(Value, Version4, tDWORD, 0)                      \
  F(Text, Version5, , nullptr)                       \
  F(Text, Version6, , nullptr)
PRODUCT_SETTINGS_CLASS(cEntAppControlCriterionFileVersion, 0xA64702DDu, product::catalogue::RowBase)
};

#define cEntAppControlCriterionFileInfo_FIELDS(F)        \
  F(Value, Info1, tDWORD, 0)                             \
  F(Text, Info2, , nullptr)                              \
  F(Value, Info3, tDWORD, 0)                             \
  F(Class, Info4, cEntAppControlCriterionFileVersion, )  \
  F(Value, Info5, tDWORD, 0)                             \
  F(Value, Info6, tDWORD, 0)                             \
  F(Text, Info7, , nullptr)                              \
  F(Value, Info8, tDWORD, 0)                             \
  F(Class, Info9, cEntAppControlCriterionFileVersion, )  \
  F(Value, Info10, tDWORD, 0)                            \
  F(Value, Info11, tDWORD, 0)                            \
  F(Text, Info12, , nullptr)                             \
  F(Value, Info13, tDWORD, 0)                            \
  F(Text, Info14, , nullptr)                             \
  F(Value, Info15, tDWORD, 0)                            \
  F(Text, Info16, , nullptr)                             \
  F(Value, Info17, tDWORD, 0)                            \
  F(Text, Info18, , nullptr)                             \
  F(Value, Info19, tDWORD, 0)                            \
  F(Text, Info20, , nullptr)                             \
  F(Value, Info21, tDWORD, 0)                            \
  F(Text, Info22, , nullptr)
PRODUCT_SETTINGS_CLASS(cEntAppControlCriterionFileInfo, 0x2AE907F1u, product::catalogue::RowBase)
};

#define cEntAppControlCriterion_FIELDS(F)              \
  F(Value, Criterion1, tDWORD, 0)                      \
  F(Value, Criterion2, tDWORD, 0)                      \
  F(Class, FileInfo, cEntAppControlCriterionFileInfo, ) \
  F(Text, Criterion4, , nullptr)                       \
  F(Text, Criterion5, , nullptr)                       \
  F(Text, Criterion6, , nullptr)                       \
  F(Value, Criterion7, tDWORD, 0)                      \
  F(Text, Criterion8, , nullptr)
PRODUCT_SETTINGS_CLASS(cEntAppControlCriterion, 0x1692BB12u, product::catalogue::RowBase)
};

// A rule; only active rules (Status 1) take part in the ACL.
#define cEntAppRule_FIELDS(F)                  \
  F(Value, Status, tDWORD, 0)                  \
  F(Text, CategoryName, , nullptr)             \
  F(Text, Description, , nullptr)              \
  F(Text, CategoryId, , nullptr)               \
  F(Vector, AllowedPrincipals, cWString, )     \
  F(Vector, DeniedPrincipals, cWString, )      \
  F(Value, Predefined, tDWORD, 0)              \
  F(Value, Rule8, tDWORD, 0)                   \
  F(Value, Rule9, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cEntAppRule, 0xB1BB0740u, product::catalogue::RowBase)
};

#define cEntAppCustomCategory_FIELDS(F)         \
  F(Text, Id, , nullptr)                        \
  F(Text, Name, , nullptr)                      \
  F(Text, Category3, , nullptr)                 \
  F(Vector, Criteria, cEntAppControlCriterion, )
PRODUCT_SETTINGS_CLASS(cEntAppCustomCategory, 0xA94977BFu, product::catalogue::RowBase)
};

// One principal of the category dialog; Kind 0 allowed, 1 denied.
#define cEntAppRulePrincipalGUI_FIELDS(F) \
  F(Text, Principal, , nullptr)           \
  F(Value, Kind, tDWORD, 1)
PRODUCT_SETTINGS_CLASS(cEntAppRulePrincipalGUI, 0x4B317A37u, product::catalogue::RowBase)
};

#define cEntAppCustomRuleCategoryGUI_FIELDS(F)   \
  F(Text, Id, , nullptr)                         \
  F(Text, Name, , nullptr)                       \
  F(Text, Category3, , nullptr)                  \
  F(Vector, Criteria, cEntAppControlCriterion, ) \
  F(Vector, Principals, cEntAppRulePrincipalGUI, ) \
  F(Value, Category6, tDWORD, 0)                 \
  F(Value, Category7, tDWORD, 0)                 \
  F(Value, Category8, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cEntAppCustomRuleCategoryGUI, 0xF77F286Fu, product::catalogue::RowBase)
};

#define cAclPermission_FIELDS(F) \
  F(Text, dn, , nullptr)         \
  F(Text, desc, , nullptr)       \
  F(Text, type, , nullptr)
PRODUCT_SETTINGS_CLASS(cAclPermission, 0x7544A680u, product::catalogue::RowBase)
};

// The 16 bytes of a category id.
#define cAclEacData_FIELDS(F) F(Vector, CategoryId, std::uint8_t, )
PRODUCT_SETTINGS_CLASS(cAclEacData, 0xDA33F6E2u, product::catalogue::RowBase)
};

// A permission of an application category; a plain permission assigned to it gives its three
// texts and leaves the category.
#define cAclPermissionEac_FIELDS(F) F(Class, EacData, cAclEacData, )
PRODUCT_SETTINGS_CLASS(cAclPermissionEac, 0x4994792Eu, cAclPermission)
};

#define cAclAccountEac_FIELDS(F)                 \
  F(Text, Account1, , nullptr)                   \
  F(Text, Account2, , nullptr)                   \
  F(Vector, Permissions, cAclPermissionEac, )
PRODUCT_SETTINGS_CLASS(cAclAccountEac, 0x496A529Du, product::catalogue::RowBase)
};

struct cQvFilter;

namespace QvFilter {

// The periods of a filter: 0 keeps the range, 1 a day, 2 a week, 3 a month, 4 a year, 5 ten years;
// any other gives an empty range ending now.
inline constexpr tDWORD kPeriodKeep = 0;
inline constexpr tDWORD kPeriodTenYears = 5;

// From and To (seconds since 1970-01-01) for the period, ending at the current date-time (the
// root's export 0xA941EA2F, read once for each end); period 0 leaves both.
void ComputeTimeRange(cQvFilter& filter) noexcept;
// The same over the two date-times given for the start and the end.
void ComputeTimeRange(cQvFilter& filter, tDATETIME start, tDATETIME end) noexcept;

// A date-time shifted back by the period (calendar arithmetic; a day past the end of the month
// reached becomes its last day); 0 stays 0.
tDATETIME PeriodStart(tDWORD period, tDATETIME end) noexcept;
// What the constructor gives From and To.
tDWORD DefaultFrom() noexcept;
tDWORD DefaultTo() noexcept;

}  // namespace QvFilter

// The filter of the server-side browse dialogs; a new one covers the last ten years.
#define cQvFilter_FIELDS(F)                               \
  F(Value, Filter1, tDWORD, 0)                            \
  F(Value, From, tDWORD, QvFilter::DefaultFrom())         \
  F(Value, To, tDWORD, QvFilter::DefaultTo())             \
  F(Value, Period, tDWORD, QvFilter::kPeriodTenYears)     \
  F(Text, Filter5, , nullptr)                             \
  F(Text, Filter6, , nullptr)                             \
  F(Text, Filter7, , nullptr)
PRODUCT_SETTINGS_CLASS(cQvFilter, 0x13CF00u, product::catalogue::RowBase)
};

// A module description with the 64-bit file identifier the server and the HIPS tree know it by.
#define cModuleInfoHash_FIELDS(F) F(Value, FileId, std::uint64_t, 0)
PRODUCT_SETTINGS_CLASS(cModuleInfoHash, 0x8300u, cModuleInfo)
};

// One executable file of the server's inventory; trust group -1 when unknown, first start in
// seconds since 1970 (0 when unknown).
#define cQvAppInfo_FIELDS(F)                    \
  F(Value, Picked, tDWORD, 0)                   \
  F(Text, FileName, , nullptr)                  \
  F(Text, Text2, , nullptr)                     \
  F(Value, TrustGroup, std::int32_t, -1)        \
  F(Value, FirstStartTime, tDWORD, 0)           \
  F(Class, Module, cModuleInfoHash, )           \
  F(Text, Text3, , nullptr)
PRODUCT_SETTINGS_CLASS(cQvAppInfo, 0x13D100u, product::catalogue::RowBase)
};

// What the application browse dialog fills: the files, and the trust code they all go to (-1: each
// file's own).
#define cQvApplications_FIELDS(F)             \
  F(Vector, Applications, cQvAppInfo, )       \
  F(Value, TargetCode, std::int32_t, -1)
PRODUCT_SETTINGS_CLASS(cQvApplications, 0x13D200u, product::catalogue::RowBase)
};

// One device of the server's inventory: product device type (255 unknown), name, model (the
// VID/PID text), device id and the display name of the host that reported it.
#define cQvDeviceInfo_FIELDS(F)           \
  F(Value, Picked, tDWORD, 0)             \
  F(Value, DeviceType, tDWORD, 255)       \
  F(Text, DeviceName, , nullptr)          \
  F(Text, Model, , nullptr)               \
  F(Text, DeviceId, , nullptr)            \
  F(Text, HostDisplayName, , nullptr)
PRODUCT_SETTINGS_CLASS(cQvDeviceInfo, 0x13D000u, product::catalogue::RowBase)
};

// The device browse dialog's list; the three words beside the by-model flag are not read here
// and travel with copies.
#define cGuiDevices_FIELDS(F)             \
  F(Vector, Devices, cQvDeviceInfo, )     \
  F(Value, Word1, tDWORD, 0)              \
  F(Value, ByModel, tDWORD, 1)            \
  F(Value, Word3, tDWORD, 0)              \
  F(Value, Word4, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cGuiDevices, 0x13D300u, product::catalogue::RowBase)
};

namespace product {

// The application-control settings answer to the ids the policy store and the pages look for them
// by, besides their own.
inline constexpr tDWORD kAppControlSettingsIds[] = {0x45FC31D4u, 0x41E66522u};

struct AppControlSettingsBase : cTaskSettings {
  bool IsBasedOn(tDWORD serId) const override {
    for (const tDWORD id : kAppControlSettingsIds) {
      if (serId == id) return true;
    }
    return cTaskSettings::IsBasedOn(serId);
  }
};

}  // namespace product

// The application-control settings: Enabled and TestMode are the page's two mode flags; the rules
// shown ("rules") are a copy of the stored list of the mode (AllowMode non-zero: AllowModeRules,
// else DenyModeRules).
#define cEntAppControlSettings_FIELDS(F)       \
  F(Value, Enabled, tDWORD, 0)                 \
  F(Value, TestMode, tDWORD, 0)                \
  F(Value, AllowMode, tDWORD, 0)               \
  F(Vector, rules, cEntAppRule, )              \
  F(Vector, CustomCategories, cEntAppCustomCategory, ) \
  F(Vector, DenyModeRules, cEntAppRule, )      \
  F(Vector, AllowModeRules, cEntAppRule, )
PRODUCT_SETTINGS_CLASS(cEntAppControlSettings, 0x863C2A0u, product::AppControlSettingsBase)
};

#define PRODUCT_APP_CONTROL_RECORDS_ROWS(ROW)                        \
  ROW(cEntAppControlCriterionFileVersion, product_catalogue_NoPart)  \
  ROW(cEntAppControlCriterionFileInfo, product_catalogue_NoPart)     \
  ROW(cEntAppControlCriterion, product_catalogue_NoPart)             \
  ROW(cEntAppRule, product_catalogue_NoPart)                         \
  ROW(cEntAppCustomCategory, product_catalogue_NoPart)               \
  ROW(cEntAppRulePrincipalGUI, product_catalogue_NoPart)             \
  ROW(cEntAppCustomRuleCategoryGUI, product_catalogue_NoPart)        \
  ROW(cAclPermission, product_catalogue_NoPart)                      \
  ROW(cAclEacData, product_catalogue_NoPart)                         \
  ROW(cAclPermissionEac, product_catalogue_NoPart)                   \
  ROW(cAclAccountEac, product_catalogue_NoPart)                      \
  ROW(cQvFilter, product_catalogue_NoPart)                          \
  ROW(cModuleInfoHash, product_catalogue_NoPart)                    \
  ROW(cQvAppInfo, product_catalogue_NoPart)                         \
  ROW(cQvApplications, product_catalogue_NoPart)                    \
  ROW(cQvDeviceInfo, product_catalogue_NoPart)                      \
  ROW(cGuiDevices, product_catalogue_NoPart)                        \
  ROW(cEntAppControlSettings, product_catalogue_NoPart)

namespace product {

using GuidBytes = std::array<std::uint8_t, 16>;

// The application categories fixed in the product, never served by the management server.
inline constexpr GuidBytes kBuiltInCategoryIds[] = {{0xEA, 0xC0, 0x06, 0x00}, {0xEA, 0xC0, 0x05, 0x00}, {0xEA, 0xC0, 0x02, 0x00}};

// The 16 bytes of a GUID text of exactly 36 characters (hex digits of either case, groups
// 8-4-4-4-12); a pair that is no hex number gives 0, any other length 16 zero bytes.
GuidBytes ParseGuidText(const char16_t* text) noexcept;
// The 36-character text of 16 bytes, upper or lower case.
std::u16string GuidTextUpper(const GuidBytes& bytes);
std::u16string GuidTextLower(const GuidBytes& bytes);

}  // namespace product
