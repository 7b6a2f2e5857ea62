// Migration of a group task made by the previous product version: the old task's parameters (the
// console's "TEMPL_SETTINGS") are carried into the current defaults of the task type, which are
// then stored as the task's parameters ("TASK_PARAMS"). A scan task keeps its scan settings field
// by field; any other type keeps its whole "settings" section.
#pragma once

#include <QNPlugin/console.h>

#include <mostrel/qnpar.h>

#include <cstdint>
#include <memory>
#include <string>

namespace group_task_converter {

// Values at a path of names joined by backslashes ("settings\ScanFilter"). A read answers false for
// a missing value, a value of another type or a library error; a write puts a new value of the
// read type (a container is shared, not duplicated).
bool GetIntValue(const QNPAR::Params* params, const char16_t* path, std::int32_t& out);
bool GetStringValue(const QNPAR::Params* params, const char16_t* path, std::u16string& out);
// A new reference to the container held at the path.
bool GetParamsValue(const QNPAR::Params* params, const char16_t* path, QNPAR::Params** out);
bool SetIntValue(QNPAR::Params* params, const char16_t* path, std::int32_t value);
bool SetStringValue(QNPAR::Params* params, const char16_t* path, const char16_t* value);
bool SetParamsValue(QNPAR::Params* params, const char16_t* path, QNPAR::Params* value);
// The integer (text, container, value as it is) at the path of the source put at the same path of
// the target; false when the read or the write fails.
bool CopyIntValue(const QNPAR::Params* source, QNPAR::Params* target, const char16_t* path);
bool CopyStringValue(const QNPAR::Params* source, QNPAR::Params* target, const char16_t* path);
bool CopyParamsValue(const QNPAR::Params* source, QNPAR::Params* target, const char16_t* path);
bool CopyRawValue(const QNPAR::Params* source, QNPAR::Params* target, const char16_t* path);

// Carries what a task type keeps of the previous parameters into the new ones.
class GroupTaskSettingsConverterIface {
 public:
  virtual ~GroupTaskSettingsConverterIface() = default;
  virtual bool convert(QNPAR::Params* source, QNPAR::Params* target) = 0;
};

// Any task type but "ods": the whole "settings" container.
class CopyTaskSettingsConverter final : public GroupTaskSettingsConverterIface {
 public:
  bool convert(QNPAR::Params* source, QNPAR::Params* target) override;
};

// The scan task: "level" and the scan settings inside "settings", field by field. A field that
// cannot be carried keeps the new default; only "level" and the two "settings" containers decide
// the answer.
class OdsTaskSettingsConverter final : public GroupTaskSettingsConverterIface {
 public:
  bool convert(QNPAR::Params* source, QNPAR::Params* target) override;

 private:
  static void setCustomSettings(const QNPAR::Params* source, QNPAR::Params* target);
  static void setOptimizationSettings(const QNPAR::Params* source, QNPAR::Params* target);
  static void setCompoundObjectSettings(const QNPAR::Params* source, QNPAR::Params* target);
  static void setActionsSettings(const QNPAR::Params* source, QNPAR::Params* target);
  static bool copyScanAreas(const QNPAR::Params* source, QNPAR::Params* target);
};

// One migration run for a task type, over the console's interface set (not owned).
class GroupTaskSettingsConverter {
 public:
  GroupTaskSettingsConverter(const char16_t* taskType, QNPlugin::IQNInterfaceSet* interfaces);
  virtual ~GroupTaskSettingsConverter() = default;
  GroupTaskSettingsConverter(const GroupTaskSettingsConverter&) = delete;
  GroupTaskSettingsConverter& operator=(const GroupTaskSettingsConverter&) = delete;

  // True when the task's parameters were stored; every failure is traced and answers false.
  bool convert();

 private:
  bool GetPreviousVersionTaskSettingsParams(QNPAR::Params** out);
  bool CreatDefaultTaskSettingsParams(const std::string& taskType, QNPAR::Params** out);
  bool SaveSettingsToTaskParams(QNPAR::Params* params);
  std::shared_ptr<GroupTaskSettingsConverterIface> CreateConverter() const;
  static void setCustomSettings(const QNPAR::Params* source, QNPAR::Params* target);

  std::u16string taskType_;
  QNPlugin::IQNInterfaceSet* interfaces_ = nullptr;
};

}  // namespace group_task_converter
