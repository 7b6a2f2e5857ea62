// Running processes as the agent reports them to the process views and alerts: a process's
// identity, its description, the description with a module it loaded, an application group's
// identity, and a process with its application group. The fields' meanings are their
// descriptors' consumers', so fields are numbered as they lie.
#pragma once

#include <product/common/alert_records.h>
#include <product/common/catalogue.h>
#include <product/common/date_time_value.h>

#include <cstdint>

// The eight identity values of a process.
#define cProcessPidInfo_FIELDS(F) \
  F(Value, Pid1, tDWORD, 0)       \
  F(Value, Pid2, tDWORD, 0)       \
  F(Value, Pid3, tDWORD, 0)       \
  F(Value, Pid4, tDWORD, 0)       \
  F(Value, Pid5, tDWORD, 0)       \
  F(Value, Pid6, tDWORD, 0)       \
  F(Value, Pid7, tDWORD, 0)       \
  F(Value, Pid8, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cProcessPidInfo, 0xBF8B8700u, product::catalogue::RowBase)
};

// A new description carries the time it was made, as the root tells it, in both date-times.
#define cProcessInfo_FIELDS(F)                          \
  F(Text, Process1, , nullptr)                          \
  F(Text, Process2, , nullptr)                          \
  F(Text, Process3, , nullptr)                          \
  F(Value, Process4, std::uint64_t, 0)                  \
  F(DateTime, Process5, , CurrentDateTime())            \
  F(Value, Process6, tDWORD, 0)                         \
  F(Value, Process7, tDWORD, 0)                         \
  F(DateTime, Process8, , CurrentDateTime())            \
  F(Value, Process9, tDWORD, 0)                         \
  F(Value, Process10, tDWORD, 0)                        \
  F(Value, Process11, tDWORD, 0)                        \
  F(Value, Process12, tDWORD, 0)                        \
  F(Text, Process13, , nullptr)                         \
  F(Text, Process14, , nullptr)
PRODUCT_SETTINGS_CLASS(cProcessInfo, 0xBF8B8600u, cProcessPidInfo)
};

#define cProcessModuleInfo_FIELDS(F) F(Class, Module, cModuleInfo, )
PRODUCT_SETTINGS_CLASS(cProcessModuleInfo, 0xBF8B8800u, cProcessInfo)
};

#define cGroupInfo_FIELDS(F)                 \
  F(Value, Group1, tDWORD, 0)                \
  F(Value, Group2, tDWORD, 0xFFFFFFFFu)      \
  F(Value, Group3, tDWORD, 0)                \
  F(Value, Group4, tDWORD, 0xFFFFFFFFu)      \
  F(Value, Group5, tDWORD, 0)                \
  F(Vector, Group6, tDWORD, )                \
  F(Value, Group7, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cGroupInfo, 0xBF8BB500u, product::catalogue::RowBase)
};

#define cProcessGroupInfo_FIELDS(F) F(Class, Group, cGroupInfo, )
PRODUCT_SETTINGS_CLASS(cProcessGroupInfo, 0xBF8BBD00u, cProcessInfo)
};

#define PRODUCT_PROCESS_RECORDS_ROWS(ROW)             \
  ROW(cProcessPidInfo, product_catalogue_NoPart)      \
  ROW(cProcessInfo, product_catalogue_NoPart)         \
  ROW(cProcessModuleInfo, product_catalogue_NoPart)   \
  ROW(cGroupInfo, product_catalogue_NoPart)           \
  ROW(cProcessGroupInfo, product_catalogue_NoPart)
