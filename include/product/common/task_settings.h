// The parts of a task's stored configuration that every task type shares: the base of all task
// settings, the task's identity header, its schedule, run statistics, run-as account, sleeping
// mode and the fields the management console does not support.
#pragma once

#include <product/common/settings_catalogue.h>

#include <cstdint>

// The base of every task's settings: the policy masks, the task's further settings object (any
// class, copied through the root, never shared) and a flag word.
#define cTaskSettings_FIELDS(F)               \
  F(Pointer, TaskBLSettings, cSerializable, ) \
  F(Value, TaskFlags, tDWORD, 1)
PRODUCT_SETTINGS_CLASS(cTaskSettings, 0x200, cPolicySettings)
};

// The identity of a task, the first part of every object record and report event.
#define cTaskHeader_FIELDS(F)                 \
  F(Value, TaskId, tDWORD, 0xFFFFFFFFu)       \
  F(Value, ParentTaskId, tDWORD, 0xFFFFFFFFu) \
  F(Value, ProfileId, tDWORD, 0xFFFFFFFFu)    \
  F(Value, SessionId, tDWORD, 0xFFFFFFFFu)    \
  F(Value, ObjectId, tDWORD, 0xFFFFFFFFu)     \
  F(Text, TaskType, , nullptr)                \
  F(Text, ProfileName, , nullptr)             \
  F(Value, State, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cTaskHeader, 0x161600, product::catalogue::RowBase)
};

// When a task runs. Widths and defaults are fixed; the task manager gives the values meaning.
#define cTaskSchedule_FIELDS(F)                 \
  F(Value, Mode, tDWORD, 0)                     \
  F(Value, Type, tDWORD, 2)                     \
  F(Value, Flags, tDWORD, 0)                    \
  F(Value, Every, std::uint16_t, 1)             \
  F(Value, EveryDays, std::uint16_t, 1)         \
  F(Value, Minutes, tDWORD, 1)                  \
  F(Value, Hours, tDWORD, 1)                    \
  F(Block, Plan, 24, )                          \
  F(Value, FirstRun, tDWORD, 0)                 \
  F(Value, RunMissed, tDWORD, 1)                \
  F(Value, Day, tDWORD, 0)                      \
  F(Value, Week, tDWORD, 0)                     \
  F(Value, Month, tDWORD, 0)                    \
  F(Value, Year, tDWORD, 0)                     \
  F(Value, Hour, tDWORD, 0)                     \
  F(Value, Minute, tDWORD, 0)                   \
  F(Value, Second, tDWORD, 0)                   \
  F(Value, LastRun, tDWORD, 0)                  \
  F(Value, NextRun, tDWORD, 0)                  \
  F(Value, RandomDelay, tDWORD, 3)              \
  F(Value, Retries, tDWORD, 2)                  \
  F(Value, RetryDelay, tDWORD, 2)
PRODUCT_SETTINGS_CLASS(cTaskSchedule, 0xE2B80200u, product::catalogue::RowBase)
};

// What a task's runs came to.
#define cTaskStatistics_FIELDS(F)            \
  F(Value, Completion, tDWORD, 0)            \
  F(Value, Result, tDWORD, 0)                \
  F(Value, TimeStart, tDWORD, 0xFFFFFFFFu)   \
  F(Value, TimeFinish, tDWORD, 0xFFFFFFFFu)
PRODUCT_SETTINGS_CLASS(cTaskStatistics, 0x160200, product::catalogue::RowBase)
};

// The account a task runs under.
#define cTaskRunAs_FIELDS(F)    \
  F(Value, Enabled, tDWORD, 0)  \
  F(Text, Account, , nullptr)   \
  F(Text, Password, , nullptr)
PRODUCT_SETTINGS_CLASS(cTaskRunAs, 0x161400, product::catalogue::RowBase)
};

// One application of the sleeping mode; lists make items only by copying.
#define cTaskSleepingAppItem_FIELDS(F) \
  F(Value, Enabled, tDWORD, 0)         \
  F(Text, Path, , nullptr)             \
  F(Value, Flags, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cTaskSleepingAppItem, 0x161A00, product::catalogue::RowBase)
};

// When a task holds back while other applications run.
#define cTaskSleepingMode_FIELDS(F)               \
  F(Value, Enabled, tDWORD, 0)                    \
  F(Value, OnBattery, tDWORD, 0)                  \
  F(Value, OnFullScreen, tDWORD, 0)               \
  F(Value, OnApplications, tDWORD, 0)             \
  F(Vector, Applications, cTaskSleepingAppItem, )
PRODUCT_SETTINGS_CLASS(cTaskSleepingMode, 0x161700, cPolicySettings)
};

// One field the management console does not support.
#define cQWUnsupportedField_FIELDS(F)   \
  F(Value, Id, tDWORD, 0xFFFFFFFFu)     \
  F(Text, Name, , nullptr)
PRODUCT_SETTINGS_CLASS(cQWUnsupportedField, 0x161800, product::catalogue::RowBase)
};

#define cQWUnsupportedFields_FIELDS(F) F(Vector, Fields, cQWUnsupportedField, )
PRODUCT_SETTINGS_CLASS(cQWUnsupportedFields, 0x161900, product::catalogue::RowBase)
};

#define PRODUCT_TASK_SETTINGS_ROWS(ROW)                  \
  ROW(cTaskSettings, product_catalogue_NoPart)           \
  ROW(cTaskHeader, product_catalogue_NoPart)             \
  ROW(cTaskSchedule, product_catalogue_NoPart)           \
  ROW(cTaskStatistics, product_catalogue_NoPart)         \
  ROW(cTaskRunAs, product_catalogue_NoPart)              \
  ROW(cTaskSleepingAppItem, product_catalogue_NoPart)    \
  ROW(cTaskSleepingMode, product_catalogue_NoPart)       \
  ROW(cQWUnsupportedField, product_catalogue_NoPart)     \
  ROW(cQWUnsupportedFields, product_catalogue_NoPart)
