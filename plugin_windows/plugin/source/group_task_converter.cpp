/*
 * Carries the settings of an existing group task over to the present format. The run takes a copy
 * of the console's TEMPL_SETTINGS, builds a default set from the product's profile for the task
 * type, lets a converter chosen by that type copy old values over the defaults, adds the values
 * common to task types, and writes the result into TASK_PARAMS. The helpers at the top read and
 * write values by path and answer false for a missing value or one of the wrong type. Most single
 * fields that can't be copied are traced and keep their default; a failed main step ends the run.
 */
#include <plugin/group_task_converter.h>

#include <gui_runtime/root_trace.h>
#include <plugin/error_text.h>
#include <plugin/paramstools.h>
#include <plugin/profile_adm.h>

#include <product/common/converter.h>
#include <ui_common/plugin_tracer.h>

#include <task_settings_pages.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/ref.h>
#include <component/uvo/tracer/tracer.h>

#include <initializer_list>
#include <sstream>

namespace group_task_converter {
namespace {

using uvo::Ref;

// Given to the checks in convert as the source name for their failures.
constexpr char kSourceFile[] = "group_task_converter";

// Names as they are stored.
constexpr char16_t kSettings[] = u"settings";
constexpr char16_t kNewTaskTypeMark[] = u"KITS_CONV_NEW_TASK_TYPE";
constexpr char16_t kScheduleFlags[] = u"PRTS_TASK_EXT_SHEDULE_FLAGS";
constexpr char16_t kTaskAccountUser[] = u"qnprts-TaskAccountUser";
constexpr char16_t kTaskAccountPassword[] = u"qnprts-TaskAccountPassword";
constexpr char16_t kForUnchangedObjects[] = u"ForUnchangedObjects";
constexpr char16_t kScanObjects[] = u"ScanObjects";

std::string Narrow(const char16_t* text) { return QNSTD_W2AHelper(text); }

void TraceField(const char* format, const char16_t* name) {
  RootTrace(nullptr, uvo::trace::LevelError, format, Narrow(name).c_str());
}

// The value at the path when it is of the type asked for; a new reference.
template <class T>
bool GetTyped(const QNPAR::Params* params, const char16_t* path, QNPAR::Value::Types type, Ref<T>& out) {
  // A value of another type counts as absent, which is also what makes the cast below valid: a
  // number stored as text is not found by GetIntValue.
  Ref<QNPAR::Value> value;
  if (params == nullptr || !plugin::GetParamsValueByPath(params, path, value.put()) || value->GetType() != type)
    return false;
  // The reference moves from value to out, so its count doesn't change and it is released once.
  out.attach(static_cast<T*>(value.detach()));
  return true;
}

// A new value of the factory's, set by `fill`, put at the path.
template <class T>
bool PutNew(QNPAR::Params* params, const char16_t* path, QNPAR::Value::Types type, void (*fill)(T&, const void*),
            const void* argument) {
  if (params == nullptr) return false;
  // Only library errors are caught and turned into false; any other exception passes through to
  // the caller's handlers.
  try {
    Ref<QNPAR::ValuesFactory> factory;
    QNPAR_CreateValuesFactory(factory.put());
    Ref<QNPAR::Value> value;
    factory->CreateValue(type, value.put());
    // fill is a plain function pointer, so the lambdas given to it can't capture; what they need
    // arrives through argument.
    fill(static_cast<T&>(*value), argument);
    return plugin::ReplaceParamsValueByPath(params, path, value.get());
  } catch (QNERR::Error* error) {
    plugin::ReportLibraryError(error, u"group_task_converter", __FILE__, __LINE__);
    return false;
  }
}

}  // namespace

// ------------------------------------------------------------------------------------ value helpers

bool GetIntValue(const QNPAR::Params* params, const char16_t* path, std::int32_t& out) {
  // On failure out keeps what the caller had in it, as in the other getters.
  Ref<QNPAR::IntValue> value;
  if (!GetTyped(params, path, QNPAR::Value::INT_T, value)) return false;
  out = value->GetValue();
  return true;
}

bool GetStringValue(const QNPAR::Params* params, const char16_t* path, std::u16string& out) {
  Ref<QNPAR::StringValue> value;
  if (!GetTyped(params, path, QNPAR::Value::STRING_T, value)) return false;
  out = value->GetValue();
  return true;
}

bool GetParamsValue(const QNPAR::Params* params, const char16_t* path, QNPAR::Params** out) {
  Ref<QNPAR::ParamsValue> value;
  // On success the caller gets a reference of its own to the nested set, which outlives the value
  // object released here.
  if (out == nullptr || !GetTyped(params, path, QNPAR::Value::PARAMS_T, value)) return false;
  *out = Ref<QNPAR::Params>(value->GetValue()).detach();
  return true;
}

bool SetIntValue(QNPAR::Params* params, const char16_t* path, std::int32_t value) {
  // The address of the parameter is enough, because PutNew calls fill before it returns.
  return PutNew<QNPAR::IntValue>(
      params, path, QNPAR::Value::INT_T,
      [](QNPAR::IntValue& target, const void* source) { target.SetValue(*static_cast<const std::int32_t*>(source)); },
      &value);
}

bool SetStringValue(QNPAR::Params* params, const char16_t* path, const char16_t* value) {
  return PutNew<QNPAR::StringValue>(
      params, path, QNPAR::Value::STRING_T,
      [](QNPAR::StringValue& target, const void* source) { target.SetValue(static_cast<const char16_t*>(source)); },
      value);
}

bool SetParamsValue(QNPAR::Params* params, const char16_t* path, QNPAR::Params* value) {
  if (value == nullptr) return false;
  return PutNew<QNPAR::ParamsValue>(
      params, path, QNPAR::Value::PARAMS_T,
      [](QNPAR::ParamsValue& target, const void* source) {
        // Undoes only the const that the shared argument type added; the set came in as non-const.
        target.SetValue(static_cast<QNPAR::Params*>(const_cast<void*>(source)));
      },
      value);
}

bool CopyIntValue(const QNPAR::Params* source, QNPAR::Params* target, const char16_t* path) {
  std::int32_t value = 0;
  // The target is written only after the source gave an integer, so a missing or mistyped field
  // leaves the target's value in place.
  return GetIntValue(source, path, value) && SetIntValue(target, path, value);
}

bool CopyStringValue(const QNPAR::Params* source, QNPAR::Params* target, const char16_t* path) {
  std::u16string value;
  return GetStringValue(source, path, value) && SetStringValue(target, path, value.c_str());
}

bool CopyParamsValue(const QNPAR::Params* source, QNPAR::Params* target, const char16_t* path) {
  Ref<QNPAR::Params> value;
  return GetParamsValue(source, path, value.put()) && SetParamsValue(target, path, value.get());
}

bool CopyRawValue(const QNPAR::Params* source, QNPAR::Params* target, const char16_t* path) {
  Ref<QNPAR::Value> value;
  // Accepts a value of any type, which suits the scan objects and mask lists that the typed
  // helpers don't cover.
  if (source == nullptr || target == nullptr || !plugin::GetParamsValueByPath(source, path, value.put())) return false;
  return plugin::ReplaceParamsValueByPath(target, path, value.get());
}

// ------------------------------------------------------------------------------------ copying converter

bool CopyTaskSettingsConverter::convert(QNPAR::Params* source, QNPAR::Params* target) {
  Ref<QNPAR::Params> settings;
  // The whole nested set replaces the target's defaults under this name, with no look at single
  // fields; names beside it in the target stay as they were.
  if (!GetParamsValue(source, kSettings, settings.put())) {
    RootTrace(nullptr, uvo::trace::LevelError,
              "ADM\t[CopyTaskSettingsConverter::conver]. Failed to get source params.");
    return false;
  }
  if (!SetParamsValue(target, kSettings, settings.get())) {
    RootTrace(nullptr, uvo::trace::LevelError,
              "ADM\t[CopyTaskSettingsConverter::conver]. Failed to set target params.");
    return false;
  }
  return true;
}

// ------------------------------------------------------------------------------------ scan-task converter

bool OdsTaskSettingsConverter::convert(QNPAR::Params* source, QNPAR::Params* target) {
  std::int32_t level = 0;
  // The level is required, unlike the fields further down: without it the conversion stops before
  // any setting is touched.
  if (!GetIntValue(source, u"level", level)) {
    TraceField("ADM\tOdsTaskSettingsConverter::setScanSettings. can't get level: %s", u"level");
    return false;
  }
  if (!SetIntValue(target, u"level", level)) {
    TraceField("ADM\tOdsTaskSettingsConverter::setScanSettings. can't set level: %s", u"level");
    return false;
  }
  Ref<QNPAR::Params> from;
  Ref<QNPAR::Params> to;
  // Both sides must have the nested set. Values are then written through to, and nothing puts it
  // back into target afterwards, so this relies on GetParamsValue handing out the nested set
  // itself.
  if (!GetParamsValue(source, kSettings, from.put()) || !GetParamsValue(target, kSettings, to.put())) return false;

  // From here on a missing field does not fail the conversion, and the answer of copyScanAreas is
  // not used either; what wasn't copied keeps its default.
  setCustomSettings(from.get(), to.get());
  setOptimizationSettings(from.get(), to.get());
  setCompoundObjectSettings(from.get(), to.get());
  setActionsSettings(from.get(), to.get());
  copyScanAreas(from.get(), to.get());
  return true;
}

void OdsTaskSettingsConverter::setCustomSettings(const QNPAR::Params* source, QNPAR::Params* target) {
  if (!CopyIntValue(source, target, u"ScanFilter"))
    TraceField("ADM\tOdsTaskSettingsConverter::setCustomSettings. can't migrate field: %s", u"ScanFilter");
}

void OdsTaskSettingsConverter::setOptimizationSettings(const QNPAR::Params* source, QNPAR::Params* target) {
  // Each field stands alone: if TimeLimit is missing, it is traced and SizeLimit is still copied.
  for (const char16_t* name : {u"ScanUnchangedObjects", u"UseTimeLimit", u"TimeLimit", u"UseSizeLimit", u"SizeLimit"}) {
    if (!CopyIntValue(source, target, name))
      TraceField("ADM\tOdsTaskSettingsConverter::setOptimizationSettings. can't migrate field: %s", name);
  }
}

void OdsTaskSettingsConverter::setCompoundObjectSettings(const QNPAR::Params* source, QNPAR::Params* target) {
  static constexpr char kFieldFailed[] = "ADM\tOdsTaskSettingsConverter::setCompoundObjectSettings. can't migrate field: %s";
  if (!CopyIntValue(source, target, u"ScanArchived")) TraceField(kFieldFailed, u"ScanArchived");
  // ScanMailBases decides about the rest: if it can't be copied, the remaining fields and the
  // nested set below keep their defaults. A missing ScanArchived is traced and nothing more.
  if (!CopyIntValue(source, target, u"ScanMailBases")) {
    TraceField(kFieldFailed, u"ScanMailBases");
    return;
  }
  for (const char16_t* name : {u"ScanOLE", u"ScanPacked", u"ScanPlainMail", u"ScanSFXArchived", u"AskPassword"}) {
    if (!CopyIntValue(source, target, name)) TraceField(kFieldFailed, name);
  }
  Ref<QNPAR::Params> from;
  Ref<QNPAR::Params> to;
  // The nested set has to exist in the target's defaults as well, since it is filled field by
  // field and not created here.
  if (!GetParamsValue(source, kForUnchangedObjects, from.put()) ||
      !GetParamsValue(target, kForUnchangedObjects, to.put())) {
    TraceField(kFieldFailed, kForUnchangedObjects);
    return;
  }
  const std::string container = Narrow(kForUnchangedObjects);
  // Several names repeat those of the outer set but are separate values, so the trace below names
  // both the field and its container.
  for (const char16_t* name : {u"ScanFilter", u"ScanPacked", u"ScanArchived", u"ScanSFXArchived", u"ScanMailBases",
                               u"ScanPlainMail", u"ScanOLE"}) {
    if (!CopyIntValue(from.get(), to.get(), name)) {
      RootTrace(nullptr, uvo::trace::LevelError,
                "ADM\tOdsTaskSettingsConverter::setCompoundObjectSettings. can't migrate subfield %s in field %s",
                Narrow(name).c_str(), container.c_str());
    }
  }
}

void OdsTaskSettingsConverter::setActionsSettings(const QNPAR::Params* source, QNPAR::Params* target) {
  for (const char16_t* name :
       {u"ScanAction", u"TryDisinfect", u"TryDelete", u"ABSNumber", u"UseIStreams", u"EmulEnable", u"EmulValue"}) {
    // These are all read as integers, the switches too; one stored as a boolean would be traced
    // and left at its default.
    if (!CopyIntValue(source, target, name))
      TraceField("ADM\tOdsTaskSettingsConverter::setActionsSettings. can't migrate field: %s", name);
  }
}

bool OdsTaskSettingsConverter::copyScanAreas(const QNPAR::Params* source, QNPAR::Params* target) {
  static constexpr char kFieldFailed[] = "ADM\tOdsTaskSettingsConverter::copyScanAreas. can't migrate field: %s";
  // The array is copied whole before its entries are adjusted, so the loop below works on the
  // user's areas and not on the default ones.
  if (!CopyRawValue(source, target, kScanObjects)) {
    TraceField(kFieldFailed, kScanObjects);
    return false;
  }
  Ref<QNPAR::Value> objects;
  // A value that is not an array is left as copied, without a trace.
  if (plugin::GetParamsValueByPath(target, kScanObjects, objects.put()) &&
      objects->GetType() == QNPAR::Value::ARRAY_T) {
    const auto& items = static_cast<const QNPAR::ArrayValue&>(*objects);
    for (std::size_t i = 0; i < items.GetSize(); ++i) {
      // No reference is added, so item must not be released; objects keeps the array, and with it
      // the entry, alive during the loop.
      QNPAR::Value* const item = items.GetAtNoAddRef(i);
      if (item == nullptr || item->GetType() != QNPAR::Value::PARAMS_T) continue;
      QNPAR::Params* const entry = static_cast<QNPAR::ParamsValue*>(item)->GetValue();
      // Every copied area gets the same two values whatever the old task held. Entries that are
      // not parameter sets were skipped above.
      SetIntValue(entry, u"NoEnvExpand", 0);
      SetStringValue(entry, u"DisplayScanObjects", u"");
    }
  }
  // The first list that can't be copied ends the method: without DetectMasksList, IncludeList is
  // already copied and ExcludeList keeps its default.
  for (const char16_t* name : {u"IncludeList", u"DetectMasksList", u"ExcludeList"}) {
    if (!CopyRawValue(source, target, name)) {
      TraceField(kFieldFailed, name);
      return false;
    }
  }
  return true;
}

// ------------------------------------------------------------------------------------ the run

GroupTaskSettingsConverter::GroupTaskSettingsConverter(const char16_t* taskType, QNPlugin::IQNInterfaceSet* interfaces)
    : taskType_(taskType != nullptr ? taskType : u""), interfaces_(interfaces) {}

std::shared_ptr<GroupTaskSettingsConverterIface> GroupTaskSettingsConverter::CreateConverter() const {
  // The comparison is exact, so "group_ods" gets the copying converter like every other type.
  if (taskType_ == u"ods") return std::make_shared<OdsTaskSettingsConverter>();
  return std::make_shared<CopyTaskSettingsConverter>();
}

bool GroupTaskSettingsConverter::convert() {
  try {
    Ref<QNPAR::Params> previous;
    // Each check that fails throws into the handlers below. TASK_PARAMS is written by the last
    // step alone, so a failure before it leaves the task's parameters unwritten.
    UVO_CHECK_AT(GetPreviousVersionTaskSettingsParams(previous.put()), kSourceFile, 40);
    const std::string narrowType = Narrow(taskType_.c_str());
    Ref<QNPAR::Params> current;
    // The defaults must exist before the converter runs, because it overwrites values in them and
    // leaves the rest standing.
    UVO_CHECK_AT(CreatDefaultTaskSettingsParams(narrowType, current.put()), kSourceFile, 43);
    const std::shared_ptr<GroupTaskSettingsConverterIface> converter = CreateConverter();
    UVO_CHECK_AT(converter->convert(previous.get(), current.get()), kSourceFile, 57);
    // Runs after the converter for each type; the copying converter moves only the nested
    // settings, so for it this is where the level comes across.
    setCustomSettings(previous.get(), current.get());
    UVO_CHECK_AT(SaveSettingsToTaskParams(current.get()), kSourceFile, 94);
    return true;
  } catch (QNERR::Error* error) {
    // The library's errors are not the framework's: report and give the reference back.
    std::ostringstream text;
    // The text has to be made before the report, which takes over the error's reference and
    // releases it.
    plugin::FormatErrorText(text, error);
    RootTrace(nullptr, uvo::trace::LevelError, "ADM\t%s", text.str().c_str());
    plugin::ReportLibraryError(error, u"group_task_converter", __FILE__, __LINE__);
    return false;
  } catch (...) {
    const Ref<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
    (void)uvo::ManageCurrentException(tracer.get(), "ADM\t");
    return false;
  }
}

void GroupTaskSettingsConverter::setCustomSettings(const QNPAR::Params* source, QNPAR::Params* target) {
  static constexpr char kFieldFailed[] = "ADM\tGroupTaskSettingsConverter::setCustomSettings. can't migrate field: %s";
  for (const char16_t* name : {u"level", u"qnprts-DelayOnAppTaskStart"}) {
    if (!CopyIntValue(source, target, name)) TraceField(kFieldFailed, name);
  }
  Ref<QNPAR::Value> flags;
  // Taken over in whatever type it has; a task without these flags is ordinary enough to go
  // untraced.
  if (plugin::GetParamsValueByPath(source, kScheduleFlags, flags.put()))
    plugin::ReplaceParamsValueByPath(target, kScheduleFlags, flags.get());
  if (!CopyStringValue(source, target, kTaskAccountUser)) TraceField(kFieldFailed, kTaskAccountUser);
  Ref<QNPAR::Value> password;
  // Only a binary password is taken over. One of another type, or none, leaves the target as it is
  // and is not traced, unlike the account name above.
  if (plugin::GetParamsValueByPath(source, kTaskAccountPassword, password.put()) &&
      password->GetType() == QNPAR::Value::BINARY_T)
    plugin::ReplaceParamsValueByPath(target, kTaskAccountPassword, password.get());
}

bool GroupTaskSettingsConverter::GetPreviousVersionTaskSettingsParams(QNPAR::Params** out) {
  try {
    Ref<QNPAR::Params> templ;
    void* object = nullptr;
    // Without an interface set the answer is 0, so that case ends in the same trace as a refused
    // request.
    const std::int32_t answer = interfaces_ != nullptr ? interfaces_->GetInterface(u"TEMPL_SETTINGS", &object) : 0;
    // Attached before the answer is tested, so an object handed out together with a 0 answer is
    // still released.
    templ.attach(static_cast<QNPAR::Params*>(object));
    if (answer == 0 || templ == nullptr) {
      RootTrace(nullptr, uvo::trace::LevelError,
                "ADM\t[GroupTaskSettingsConverter::GetPreviousVersionTaskSettingsParams]. Cant query interface.");
      return false;
    }
    if (taskType_ == u"group_ods") {
      Ref<QNPAR::StringValue> mark;
      QNPAR::CreateValue(u"ods", mark.put());
      // Set before the duplicate is made, so that the copy the converter reads carries the mark as
      // well.
      templ->ReplaceValue(kNewTaskTypeMark, mark.get());
    }
    // The caller works on its own copy, separate from the set that templ releases on return.
    templ->Duplicate(out);
    return true;
  } catch (QNERR::Error* error) {
    Ref<QNERR::Error> held;
    held.attach(error);
    RootTrace(nullptr, uvo::trace::LevelError,
              "ADM\t[GroupTaskSettingsConverter::GetPreviousVersionTaskSettingsParams]. Exception: %ws",
              held != nullptr ? held->GetMsg() : nullptr);
    return false;
  }
}

bool GroupTaskSettingsConverter::CreatDefaultTaskSettingsParams(const std::string& taskType, QNPAR::Params** out) {
  // The profile belongs to the product's tree and is only borrowed here, so it is not freed.
  CProfileAdm* const profile = CTaskSettingsBase::FindTaskProfile(taskType.c_str());
  if (profile == nullptr) {
    RootTrace(nullptr, uvo::trace::LevelError,
              "ADM\t[GroupTaskSettingsConverter::CreatDefaultTaskSettingsParams]. Can't get profile with taskType = "
              "'%s')",
              taskType.c_str());
    return false;
  }
  // A working copy bound to this task: the product's own tree keeps its binding and settings.
  CProfileAdm store;
  store.CopyFrom(profile, true);
  // If the load fails, the copied profile is serialized as it stands, without the default policy
  // step.
  if (store.Load(kStorageTaskSettings, interfaces_)) store.MakeDefaultPolicy(true);
  QNParams context(nullptr, QNParams::kSkipLocked);
  const tERROR result = context.Serialize(&store, store.GetSerId());
  // A result that isn't negative is not enough: the context must also have produced a set, because
  // it is used right below.
  if (result < 0 || context.GetParams() == nullptr) {
    RootTrace(nullptr, uvo::trace::LevelError,
              "ADM\t[GroupTaskSettingsConverter::CreatDefaultTaskSettingsParams]. can't serialize profile (TaskType = "
              "'%s', Error code  = %terr)",
              taskType.c_str(), result);
    return false;
  }
  // The context ends with this method, so the caller is given a duplicate and not the context's
  // own set.
  context.GetParams()->Duplicate(out);
  return true;
}

bool GroupTaskSettingsConverter::SaveSettingsToTaskParams(QNPAR::Params* params) {
  if (interfaces_ == nullptr) {
    RootTrace(nullptr, uvo::trace::LevelError,
              "ADM\t[GroupTaskSettingsConverter::SaveSettingsToTaskParams]. IEnumInterfaces interface is invalid.");
    return false;
  }
  // Declared outside the try block so that the handler can free the names too when a value fails
  // halfway.
  QNSTD::WstrArray names;
  try {
    Ref<QNPAR::Params> taskParams;
    void* object = nullptr;
    const std::int32_t answer = interfaces_->GetInterface(u"TASK_PARAMS", &object);
    // As with the template, the reference is taken before the answer is tested and so is released
    // on every path.
    taskParams.attach(static_cast<QNPAR::Params*>(object));
    if (answer == 0 || taskParams == nullptr) {
      RootTrace(nullptr, uvo::trace::LevelError,
                "ADM\t[GroupTaskSettingsConverter::SaveSettingsToTaskParams]. Cant query 'ZOL_INTERFACE_TASK_PARAMS' "
                "interface.");
      return false;
    }
    params->GetNames(names);
    // Values are replaced name by name at the top level: names that only TASK_PARAMS has are kept.
    // If an error comes midway, the values already replaced stay replaced.
    for (std::size_t i = 0; i < names.count; ++i) {
      Ref<QNPAR::Value> value;
      params->GetValue(names.items[i], value.put());
      taskParams->ReplaceValue(names.items[i], value.get());
    }
    QNSTD_FreeArrayWSTR(names);
    return true;
  } catch (QNERR::Error* error) {
    QNSTD_FreeArrayWSTR(names);
    Ref<QNERR::Error> held;
    held.attach(error);
    // The text is copied while held still keeps the error alive; a missing error gives an empty
    // message.
    const std::string message = held != nullptr ? Narrow(held->GetMsg()) : std::string();
    RootTrace(nullptr, uvo::trace::LevelError,
              "ADM\t[GroupTaskSettingsConverter::SaveSettingsToTaskParams]. Unexpected error = '%s'", message.c_str());
    return false;
  }
}

}  // namespace group_task_converter
