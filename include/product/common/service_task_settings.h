// Settings of two tasks that the policy store reads by class: the anti-virus service (its entries,
// each naming the components it covers) and the HIPS task (its own policy part and the mask the
// administration UI fills when the task is read-only).
#pragma once

#include <product/common/task_settings.h>

// One entry of the anti-virus service: the names of the components it serves ("bb", "pdm2", ...).
#define cAVServiceEntry_FIELDS(F) F(Vector, Names, cWString, )
PRODUCT_SETTINGS_CLASS(cAVServiceEntry, 0x13F200, product::catalogue::RowBase)
  // Whether the list holds the name, compared exactly.
  bool HasName(const char16_t* name) const;
};

#define cAVServiceSettings_FIELDS(F) F(Vector, Entries, cAVServiceEntry, )
PRODUCT_SETTINGS_CLASS(cAVServiceSettings, 0xF5000, cTaskSettings)
};

// The HIPS task: the policy part that takes the "Hips" profile's masks when a task is read against
// its policy, then one mask of its own.
#define cHipsTaskSettings_FIELDS(F)       \
  F(Class, HipsPolicy, cPolicySettings, ) \
  F(Mask, HipsMandatoryFields, , )
PRODUCT_SETTINGS_CLASS(cHipsTaskSettings, 0x22D100, cTaskSettings)
};

// The installation-modify task: which components to keep on workstations and file servers, and
// whether incompatible applications are removed.
#define cModifyInstallationTaskSettings_FIELDS(F)  \
  F(Value, WorkstationComponentFlags, tDWORD, 0)   \
  F(Value, ServerComponentFlags, tDWORD, 0)        \
  F(Value, RemoveIncompApp, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cModifyInstallationTaskSettings, 0x13F300, cTaskSettings)
};

#define PRODUCT_SERVICE_TASK_ROWS(ROW)               \
  ROW(cAVServiceEntry, product_catalogue_NoPart)     \
  ROW(cAVServiceSettings, product_catalogue_NoPart)  \
  ROW(cHipsTaskSettings, product_catalogue_NoPart)   \
  ROW(cModifyInstallationTaskSettings, product_catalogue_NoPart)
