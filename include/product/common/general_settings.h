// The product-wide general settings of a policy: the switches and limits that belong to no single
// protection component, the support information shown to users, two schedules, password
// protection, both generations of notification settings, report storage, the settings format
// version, and a detection exclusion and a trusted application in their editable forms. A fresh
// policy takes its general defaults from the default constructor, the whole built-in notification
// table included. Fields without a name of their own are numbered as they lie.
#pragma once

#include <product/common/exclusions.h>
#include <product/common/notification_settings.h>
#include <product/common/task_settings.h>
#include <product/common/trusted_apps.h>

#include <cstdint>

// One support link.
#define cBLSupportCustomLink_FIELDS(F) \
  F(Text, Link1, , nullptr)            \
  F(Text, Link2, , nullptr)            \
  F(Text, Link3, , nullptr)
PRODUCT_SETTINGS_CLASS(cBLSupportCustomLink, 0x228D00, product::catalogue::RowBase)
};

#define cBLSupportCustomizationLinks_FIELDS(F) \
  F(Class, FirstLink, cBLSupportCustomLink, )  \
  F(Class, SecondLink, cBLSupportCustomLink, )
PRODUCT_SETTINGS_CLASS(cBLSupportCustomizationLinks, 0x229300, product::catalogue::RowBase)
};

// The support information shown to users; a plain policy section gives it its field sets only.
#define cBLSupportCustomization_FIELDS(F)          \
  F(Value, Customization1, tDWORD, 0)              \
  F(Text, Customization2, , nullptr)               \
  F(Class, Links, cBLSupportCustomizationLinks, )  \
  F(Vector, MoreLinks, cBLSupportCustomLink, )
PRODUCT_SETTINGS_CLASS(cBLSupportCustomization, 0x228E00, cPolicySettings)
};

// Where and how long reports are kept.
#define cBLReportSettings_FIELDS(F) \
  F(Value, Report1, tDWORD, 1)      \
  F(Value, Report2, tDWORD, 1024)   \
  F(Value, Report3, tDWORD, 1)      \
  F(Value, Report4, tDWORD, 30)     \
  F(Value, Report5, tDWORD, 1)      \
  F(Value, Report6, tDWORD, 1024)   \
  F(Value, Report7, tDWORD, 1)      \
  F(Value, Report8, tDWORD, 1095)
PRODUCT_SETTINGS_CLASS(cBLReportSettings, 0x229200, cPolicySettings)
};

// The home product's notification settings, nested to any depth; copies and destruction walk the
// nested settings depth first.
struct cBLNotifySettings_WMR;
template <>
inline constexpr bool product::kMovesAsBytes<cBLNotifySettings_WMR> = false;

#define cBLNotifySettings_WMR_FIELDS(F)          \
  F(Value, Notify1, tDWORD, 0)                   \
  F(Value, Notify2, tDWORD, 0)                   \
  F(Value, Notify3, tDWORD, 1)                   \
  F(Value, Notify4, tDWORD, 0)                   \
  F(Value, Notify5, tDWORD, 1)                   \
  F(Value, Notify6, tDWORD, 0)                   \
  F(Vector, Nested, cBLNotifySettings_WMR, )
PRODUCT_SETTINGS_CLASS(cBLNotifySettings_WMR, 0x228600, product::catalogue::RowBase)
};

// Who may change the product's settings: a default protection is disabled with empty texts.
#define cPasswordProtectionSettings_FIELDS(F) \
  F(Value, Enabled, tDWORD, 0)                \
  F(Value, AllOperations, tDWORD, 0)          \
  F(Value, OperationMask, tDWORD, 0)          \
  F(Text, PasswordHash, , nullptr)            \
  F(Text, Salt, , nullptr)                    \
  F(Text, UserName, , nullptr)
PRODUCT_SETTINGS_CLASS(cPasswordProtectionSettings, 0xBBAB61B9u, product::catalogue::RowBase)
  // The operations a protection may be limited to.
  static constexpr tDWORD kSelectableOperations = 0x76BF;
  // What is wrong with the protection, as bits: enabled without an operation to protect, without a
  // user, without a hash or a salt; or disabled while a hash or a salt is left behind.
  static constexpr tDWORD kNoOperation = 1;
  static constexpr tDWORD kNoUser = 2;
  static constexpr tDWORD kNoPassword = 4;
  static constexpr tDWORD kStaleCredentials = 8;
  tDWORD GetState() const noexcept;
  // Switches the protection off and forgets the password; the user name stays.
  void ClearCredentials() noexcept;
};

// All three flags and all three texts.
bool operator==(const cPasswordProtectionSettings& a, const cPasswordProtectionSettings& b);
inline bool operator!=(const cPasswordProtectionSettings& a, const cPasswordProtectionSettings& b) {
  return !(a == b);
}

// The settings format version a new policy carries.
inline constexpr char16_t kGeneralSettingsVersion[] = u"5.2.0.0";

// After the task settings part. The notification settings start filled from the default table
// with the product-wide channels 1, 1, 1, 1, 0.
#define cBLSettings_FIELDS(F)                                                            \
  F(Value, Setting1, tDWORD, 1)                                                          \
  F(Value, Setting2, tDWORD, 1)                                                          \
  F(Value, Setting3, tDWORD, 1)                                                          \
  F(Value, Setting4, tDWORD, 0)                                                          \
  F(Value, Setting5, tDWORD, 0)                                                          \
  F(Value, Setting6, tDWORD, 1)                                                          \
  F(Value, Setting7, tDWORD, 1)                                                          \
  F(Value, Setting8, tDWORD, 1)                                                          \
  F(Value, Setting9, tDWORD, 100)                                                        \
  F(Value, Setting10, tDWORD, 1)                                                         \
  F(Value, Setting11, tDWORD, 30)                                                        \
  F(Value, Setting12, tDWORD, 0)                                                         \
  F(Value, Setting13, tDWORD, 100)                                                       \
  F(Value, Setting14, tDWORD, 0)                                                         \
  F(Value, Setting15, tDWORD, 0)                                                         \
  F(Value, Setting16, tDWORD, 7)                                                         \
  F(Value, Setting17, tDWORD, 30)                                                        \
  F(Value, Setting18, tDWORD, 7)                                                         \
  F(Value, Setting19, tDWORD, 3)                                                         \
  F(Value, Setting20, tDWORD, 1)                                                         \
  F(Value, Setting21, tDWORD, 1)                                                         \
  F(Value, Setting22, tDWORD, 0)                                                         \
  F(Value, Setting23, tDWORD, 0)                                                         \
  F(Value, Setting24, tDWORD, 1)                                                         \
  F(Class, SupportCustomization, cBLSupportCustomization, )                              \
  F(Text, Setting26, , nullptr)                                                          \
  F(Text, Setting27, , nullptr)                                                          \
  F(Value, Setting28, tDWORD, 25)                                                        \
  F(Text, Setting29, , nullptr)                                                          \
  F(Text, Setting30, , nullptr)                                                          \
  F(Value, Setting31, tDWORD, 0)                                                         \
  F(Class, FirstSchedule, cTaskSchedule, )                                               \
  F(Text, Setting33, , nullptr)                                                          \
  F(Class, PasswordProtection, cPasswordProtectionSettings, )                            \
  F(Class, NSettingsWMR, cBLNotifySettings_WMR, )                                        \
  F(Class, NSettingsNDP, cBLNotifySettings_NDP, FillDefaultNotificationSettings)         \
  F(Value, Setting37, tDWORD, 1)                                                         \
  F(Value, Setting38, tDWORD, 0xFFFFFFFFu)                                               \
  F(Value, Setting39, tDWORD, 1)                                                         \
  F(Text, SettingsVersion, , kGeneralSettingsVersion)                                    \
  F(Text, Setting41, , nullptr)                                                          \
  F(Value, Setting42, tDWORD, 1)                                                         \
  F(Class, ReportSettings, cBLReportSettings, )                                          \
  F(Value, Setting44, tDWORD, 0)                                                         \
  F(Value, Setting45, tDWORD, 0)                                                         \
  F(Value, Setting46, tDWORD, 4096)                                                      \
  F(Value, Setting47, tDWORD, 1)                                                         \
  F(Class, SecondSchedule, cTaskSchedule, )                                              \
  F(Value, Setting49, tDWORD, 0)                                                         \
  F(Text, Setting50, , nullptr)                                                          \
  F(Block, Setting51, 16, )                                                              \
  F(Text, Setting52, , nullptr)                                                          \
  F(Value, crlSingleCheckTimeout, tDWORD, 300)                                           \
  F(Value, crlCheckAfterFailureSkipPeriod, tDWORD, 28800)                               \
  F(Value, Setting55, tDWORD, 0)                                                         \
  F(Value, Setting56, tDWORD, 604800)                                                    \
  F(Value, Setting57, tDWORD, 1)                                                         \
  F(Value, Setting58, tDWORD, 1)                                                         \
  F(Value, Setting59, tDWORD, 1)                                                         \
  F(Value, Setting60, tDWORD, 0)                                                         \
  F(Value, Setting61, tDWORD, 0)                                                         \
  F(Value, Setting62, tDWORD, 1)                                                         \
  F(Value, Setting63, tDWORD, 1)                                                         \
  F(Value, Setting64, tDWORD, 1)                                                         \
  F(Value, Setting65, tDWORD, 1)                                                         \
  F(Value, Setting66, tDWORD, 1)                                                         \
  F(Value, Setting67, tDWORD, 1)                                                         \
  F(Value, Setting68, tDWORD, 1)                                                         \
  F(Value, NetworkList1, tDWORD, 0)                                                      \
  F(Value, NetworkList2, tDWORD, 0)                                                      \
  F(Value, NetworkList3, tDWORD, 1)                                                      \
  F(Value, NetworkList4, tDWORD, 0)                                                      \
  F(Value, NetworkList5, tDWORD, 0)                                                      \
  F(Value, NetworkList6, tDWORD, 0)                                                      \
  F(Value, Setting75, tDWORD, 1)                                                         \
  F(Value, Setting76, tDWORD, 1)                                                         \
  F(Value, Setting77, tDWORD, 1)                                                         \
  F(Value, Setting78, tDWORD, 1)                                                         \
  F(Text, Setting79, , u"0")                                                             \
  F(Value, Setting80, tDWORD, 1)                                                         \
  F(Class, DetectExclude, cDetectExcludeForUI, )                                         \
  F(Class, TrustedApp, cBLTrustedAppForUI, )                                             \
  F(Value, Setting83, tDWORD, 0)                                                         \
  F(Value, Setting84, tDWORD, 0xFFFFFFFFu)                                               \
  F(Value, StopReasonMode, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cBLSettings, 0x220100, cTaskSettings)
};

#define PRODUCT_GENERAL_SETTINGS_ROWS(ROW)                     \
  ROW(cBLSupportCustomLink, product_catalogue_NoPart)          \
  ROW(cBLSupportCustomizationLinks, product_catalogue_NoPart)  \
  ROW(cBLSupportCustomization, product_catalogue_NoPart)       \
  ROW(cBLReportSettings, product_catalogue_NoPart)             \
  ROW(cBLNotifySettings_WMR, product_catalogue_NoPart)         \
  ROW(cPasswordProtectionSettings, product_catalogue_NoPart)   \
  ROW(cBLSettings, product_catalogue_NoPart)
