// The short description of a task profile as the task manager lists it, and the configuration of
// one task. Both are emptied by their pre-destroy operation before their destructor frees them.
#pragma once

#include <product/common/settings_catalogue.h>
#include <product/common/task_schedule_wrapper.h>
#include <product/common/task_settings.h>

// Identifiers, the task type ("updater", "ods"), the profile name ("Scan_My_Computer"), a
// description and state values. Bit 0 of Flags keeps a child profile in its parent's list.
#define cProfileBase_FIELDS(F)              \
  F(Value, Id, tDWORD, 0xFFFFFFFFu)         \
  F(Text, Type, , nullptr)                  \
  F(Text, Name, , nullptr)                  \
  F(Text, Description, , nullptr)           \
  F(Value, ParentId, tDWORD, 0xFFFFFFFFu)   \
  F(Value, Level, tDWORD, 0)                \
  F(Value, Group, tDWORD, 0)                \
  F(Value, Flags, tDWORD, 0)                \
  F(Value, State, tDWORD, 0)                \
  F(Value, RuntimeState, tDWORD, 0)         \
  F(Value, Origin, tDWORD, 0)               \
  F(Value, Options, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cProfileBase, 0x160C00, product::catalogue::RowBase)
  tDWORD GetLevel() const noexcept { return Level; }
  // The profile names compare whole, through the string service.
  bool IsProduct() const;
  bool IsProtection() const;
  bool IsLevelWithoutGroup() const noexcept { return Level != 0 && Group == 0; }
  // Neither of the two named profiles, and in no group.
  bool IsUngroupedTask() const;

  // The strings emptied in place (buffers kept) and the runtime state cleared; identifiers and
  // the other values stay.
  void PreDestroy() override;
};

// The names the converter and the stored sections know a profile description's fields by; the
// profile name is the key of a profile among its siblings.
template <>
struct product::catalogue::RecordNames<cProfileBase> {
  static constexpr std::array<RecordNaming, 3> kNames{{
      {"Type", "type", 0},
      {"Name", "name", quindle::kFieldKey},
      {"Description", "description", 0},
  }};
};

// The task's version of the configuration format: what every caller builds.
inline constexpr tDWORD kTaskConfigurationVersion = 0x97;

// The configuration of one task: its settings object (any class) and the embedded schedule,
// run-as account, sleeping mode, unsupported fields and the host task manager's schedule.
#define cCfg_FIELDS(F)                                      \
  F(Value, Version, tDWORD, kTaskConfigurationVersion)      \
  F(Value, TaskState, tDWORD, 0)                            \
  F(Value, TaskResult, tDWORD, 0)                           \
  F(Value, Reserved, tDWORD, 0)                             \
  F(Value, Enabled, tDWORD, 1)                              \
  F(Pointer, Settings, cSerializable, )                     \
  F(Class, Schedule, cTaskSchedule, )                       \
  F(Class, RunAs, cTaskRunAs, )                             \
  F(Class, SleepingMode, cTaskSleepingMode, )               \
  F(Class, Unsupported, cQWUnsupportedFields, )             \
  F(Class, TaskManagerSchedule, cTaskScheduleSerializable, )
PRODUCT_SETTINGS_CLASS(cCfg, 0x160A00, cPolicySettings)
  explicit cCfg(tDWORD version) noexcept { Version = version; }

  // The run state cleared and the settings object given back; then the schedule's own.
  void PreDestroy() override;
};

// The configuration fields that travel in policies and task parameters, by their stored names.
template <>
struct product::catalogue::RecordNames<cCfg> {
  static constexpr std::array<RecordNaming, 3> kNames{{
      {"Enabled", "enabled", 0},
      {"Settings", "settings", 0},
      {"SleepingMode", "smode", 0},
  }};
};

#define PRODUCT_TASK_PROFILE_ROWS(ROW)           \
  ROW(cProfileBase, product_catalogue_NoPart)    \
  ROW(cCfg, product_catalogue_NoPart)
