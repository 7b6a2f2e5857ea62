// The settings classes of the plug-in, one catalogue row each (catalogue.h), and the list of their
// descriptors that the loader registers with the root.
#pragma once

#include <product/common/catalogue.h>

// cPolicySettings: the base of every policy section object. Its two field sets name, by field
// index, the fields locked in the policy and those marked mandatory; they take no index
// themselves.
#define cPolicySettings_FIELDS(F) \
  F(Mask, LockedFields, , )       \
  F(Mask, MandatoriedFields, , )
PRODUCT_SETTINGS_CLASS(cPolicySettings, 0x600, product::catalogue::RowBase)
  // The field of this object's class by name; an unknown name tests false and changes nothing
  // (the setters then answer false).
  bool IsLocked(const char* name) const noexcept;
  bool Lock(const char* name) noexcept;
  bool Unlock(const char* name) noexcept;
  bool IsMandatory(const char* name) const noexcept;
  bool Mark(const char* name) noexcept;
  bool Unmark(const char* name) noexcept;
};

// Every row of the library: ROW(class, plain structure part or product_catalogue_NoPart).
#define PRODUCT_SETTINGS_CATALOGUE(ROW)          \
  ROW(cPolicySettings, product_catalogue_NoPart) \
  PRODUCT_TASK_SETTINGS_ROWS(ROW)                \
  PRODUCT_WEEK_SCHEDULE_ROWS(ROW)                \
  PRODUCT_ALERT_RECORDS_ROWS(ROW)                \
  PRODUCT_SCAN_SETTINGS_ROWS(ROW)                \
  PRODUCT_THREAT_RECORDS_ROWS(ROW)               \
  PRODUCT_NOTIFICATION_ROWS(ROW)                 \
  PRODUCT_TASK_SCHEDULE_WRAPPER_ROWS(ROW)        \
  PRODUCT_TASK_PROFILE_ROWS(ROW)                 \
  PRODUCT_NETWORK_ADDRESS_ROWS(ROW)              \
  PRODUCT_HIPS_SETTINGS_ROWS(ROW)                \
  PRODUCT_HIPS_POLICY_EXTENDED_ROWS(ROW)         \
  PRODUCT_PROCESS_RECORDS_ROWS(ROW)              \
  PRODUCT_EXCLUSION_ROWS(ROW)                    \
  PRODUCT_TRUSTED_APPS_ROWS(ROW)                 \
  PRODUCT_NETWORK_SERVICE_ROWS(ROW)              \
  PRODUCT_APP_STATISTICS_ROWS(ROW)               \
  PRODUCT_PRINCIPAL_RECORDS_ROWS(ROW)            \
  PRODUCT_TRAFFIC_STATISTICS_ROWS(ROW)           \
  PRODUCT_GENERAL_SETTINGS_ROWS(ROW)             \
  PRODUCT_APPLICATIONS_ROWS(ROW)                 \
  PRODUCT_INTEGRITY_MONITORING_ROWS(ROW)         \
  PRODUCT_WEB_CONTROL_ROWS(ROW)                  \
  PRODUCT_GUI_RECORDS_ROWS(ROW)                  \
  PRODUCT_APP_CATEGORIES_ROWS(ROW)               \
  PRODUCT_DEVICE_CONTROL_ROWS(ROW)               \
  PRODUCT_DEVICE_INFO_ROWS(ROW)                  \
  PRODUCT_PROCESS_MONITOR_ROWS(ROW)              \
  PRODUCT_PROFILE_RECORDS_ROWS(ROW)              \
  PRODUCT_PER_USER_SETTINGS_ROWS(ROW)            \
  PRODUCT_SCRIPT_NODE_RECORDS_ROWS(ROW)          \
  PRODUCT_SERVICE_TASK_ROWS(ROW)                 \
  PRODUCT_APP_CONTROL_RECORDS_ROWS(ROW)          \
  PRODUCT_TASK_TYPE_SETTINGS_ROWS(ROW)           \
  PRODUCT_MAIL_RECORDS_ROWS(ROW)                 \
  PRODUCT_QUOR_VALIDATION_ROWS(ROW)             \
  PRODUCT_TRAFFIC_MONITOR_ROWS(ROW)

namespace product {

// The catalogue's descriptors, in row order; complete once the library's statics are initialized.
extern const CatalogueNode* const g_SettingsCatalogue;

// Registers the catalogue's descriptors with the root (the loader's step after the plug-in's own
// descriptor list): 0x800000D1 for a descriptor the root knows is ignored; the first other
// failure is answered.
tERROR RegisterSettingsCatalogue(IQuindleRoot& root) noexcept;

}  // namespace product
