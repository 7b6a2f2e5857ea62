/*
 * Offers the console one ready-made scan task at first setup and fills in its parameters when the
 * console asks for it. GetObjectsList describes the task under a display name read from the
 * registry; CreateObject accepts the id given there, builds the settings from the product's scan
 * profile and writes the serialized task into the TASK_PARAMS section of the console's source.
 * Both methods turn whatever is thrown inside them into a library error, the kind the console is
 * given.
 */
#include <plugin/firsttimesetup.h>

#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>
#include <plugin/admin_ui.h>
#include <plugin/default_scan_scope.h>
#include <plugin/params_dump.h>
#include <plugin/paramstools.h>
#include <plugin/profile_adm.h>
#include <plugin/quindleloader.h>

#include <product/common/converter.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/registry_read.h>
#include <component/uvo/rtl/ref.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <mostrel/qnerr.h>
#include <mostrel/qnpar.h>
#include <mostrel/qnprts.h>
#include <mostrel/qnsch.h>

#include <pal/windows.h>

#include <algorithm>
#include <vector>

namespace {

using uvo::Ref;

// Published by GetObjectsList and compared in CreateObject: the two must stay the same, or the
// listed task can't be created.
constexpr std::int32_t kScanTaskId = 2;
constexpr std::int32_t kScanTaskType = 1;
constexpr std::int32_t kScheduleSubtype = 256;
constexpr const char16_t* kScanProfileName = u"Group_Scan";
// Used both as TYPE_NAME in the list and as the type the task is serialized under.
constexpr const char16_t* kScanTaskTypeName = u"ods";
constexpr const char* kTraceName = "FirstTimeProductSetupProvider::GetObjectsList";
constexpr std::int32_t kErrWrapped = 1181;
constexpr std::int32_t kErrNoProfile = 1192;

// The console's error for whatever left an operation: a framework exception with its display
// text, anything else (the library's own errors too) as "Unknown exception".
[[noreturn]] void RaiseCurrentAsLibraryError(std::int32_t line) {
  // Works only inside a catch handler: the rethrow below needs a current exception, and without
  // one the program would terminate. This text stays unless a framework exception supplies its
  // own.
  std::u16string description = u"Unknown exception";
  try {
    throw;
  } catch (const uvo::Exception& exception) {
    const uvo::types::u16string_t text = uvo::GetDisplayText(exception);
    description.assign(text.data(), text.size());
  } catch (QNERR::Error* error) {
    // Held only to release the library error's reference; its text is not passed on.
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
  } catch (...) {
    // Raised below as "Unknown exception".
  }
  // Raised after the handlers have ended, so the caught exception and the held reference are gone
  // before the new error leaves.
  QNERR_throwError("QNSTD", kErrWrapped, __FILE__, line, nullptr, QNSTD::STDE_BADPARAM, description.c_str());
}

Ref<QNPAR::Params> TaskParamsSection(QNPlugin::IQNInterfaceSet& source) {
  QNPAR::Params* section = nullptr;
  source.GetInterface(u"TASK_PARAMS", &section);
  Ref<QNPAR::Params> held;
  held.attach(section);
  // A missing section is raised here, so callers get a reference they can use without a null test.
  if (held == nullptr) QNERR_throwError("QNSTD", kErrWrapped, __FILE__, __LINE__, nullptr, QNSTD::STDE_RANGE, u"?");
  return held;
}

// The task profile as the server stores it, from a working copy of the product's "Group_Scan"
// bound to this console's source: the product's tree keeps its own binding and scope.
Ref<QNPAR::ParamsValue> ScanTaskSettings(QNPlugin::IQNInterfaceSet& source) {
  // No product tree and no profile of that name end the same way, in a trace and a library error.
  CProfile* const found = g_ProductProfile != nullptr ? g_ProductProfile->FindProfile(kScanProfileName) : nullptr;
  if (found == nullptr) {
    RootTrace(nullptr, uvo::trace::LevelError, "Can't find apropriate profile (TaskType = %s)", "Group_Scan");
    QNERR_throwError("QNSTD", kErrNoProfile, __FILE__, __LINE__);
  }
  CProfileAdm store;
  store.CopyFrom(found, true);
  if (store.Load(kStorageTaskSettings, &source)) {
    // When the load fails this part is skipped and the copied profile is serialized without the
    // default scan scope. The class test below must come before the cast, since the settings may
    // be of another class or absent.
    cSerializable* const settings = store.GetSettingsPtr(nullptr, quindle::kAnyClass, false);
    if (settings != nullptr && settings->IsBasedOn(cScanObjectsSettings::kSerId))
      UVO_CHECK(plugin::FillDefaultScanScope(static_cast<cScanObjectsSettings*>(settings)->ScanObjects) >= 0);
  }
  store.SetSettings(true);
  QNParams context;
  UVO_CHECK_RESULT(UvoResultKeptFromQlError(context.Serialize(&store, kProfileExSerId)));
  UVO_CHECK(context.GetParams() != nullptr);
  // The parameters are wrapped as a value because CreateObject stores them under a single name,
  // TASK_SETTINGS_BASE.
  Ref<QNPAR::ParamsValue> value;
  QNPAR::CreateValue(context.GetParams(), value.put());
  return value;
}

}  // namespace

std::u16string ScanTaskDisplayName() {
  uvo::RegistryKey key;
  // No key, an unreadable value, a value of another type and an empty text all lead to the default
  // name, so the result is not empty unless that default is.
  if (uvo::OpenRegistryKeyForRead(kScanTaskNameKeyPath, key.Put()) != ERROR_SUCCESS) return kDefaultScanTaskName;
  // One character first; a longer text is read again once at the size the first read reported.
  std::vector<char16_t> buffer(1);
  DWORD type = REG_NONE;
  // The registry counts in bytes, so the one-character buffer is announced as 2.
  DWORD size = sizeof(char16_t);
  LSTATUS status = RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size);
  if (status == ERROR_MORE_DATA) {
    // One character more than reported: "Scan" with its terminator is 10 bytes, which gives 10 / 2
    // + 1 = 6 characters and a size of 12 bytes for the second read.
    buffer.assign(size / sizeof(char16_t) + 1, u'\0');
    size = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
    status = RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size);
  }
  // If the text grew again between the two reads, the status is still ERROR_MORE_DATA and the
  // default name is used.
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return kDefaultScanTaskName;
  std::u16string text(buffer.data(), std::min<std::size_t>(size / sizeof(char16_t), buffer.size()));
  // Stored text may or may not end in a null, so it is cut at the first one found: the 5
  // characters read for "Scan" become 4, and a lone terminator becomes an empty text.
  text.resize(text.find(u'\0') != std::u16string::npos ? text.find(u'\0') : text.size());
  return text.empty() ? std::u16string(kDefaultScanTaskName) : text;
}

void FirstTimeProductSetupProvider::GetObjectsList(std::int32_t scope, const void*, const void*, QNPAR::Params** list) {
  try {
    uvo::ITracer* const tracer = TheQuindleLoader().Tracer();
    UVO_TRACE(tracer, uvo::trace::LevelInfo, kTraceName << " scope = " << scope);
    UVO_CHECK(list != nullptr);
    // Another scope is not an error: the call returns normally and leaves *list as the caller set
    // it.
    if (scope != 0) return;
    Ref<QNPAR::Params> made;
    QNPAR_CreateParams(made.put());
    Ref<QNPAR::Params> object;
    QNPAR_CreateParams(object.put());
    object->AddValue(u"TYPE", plugin::NewQnValue<QNPAR::IntValue>(kScanTaskType).get());
    object->AddValue(u"ID", plugin::NewQnValue<QNPAR::IntValue>(kScanTaskId).get());
    object->AddValue(u"TYPE_NAME", plugin::NewQnValue<QNPAR::StringValue>(kScanTaskTypeName).get());
    object->AddValue(u"RUN", plugin::NewQnValue<QNPAR::BoolValue>(false).get());
    Ref<QNPAR::ParamsValue> entry;
    QNPAR::CreateValue(object.get(), entry.put());
    // The display name is the key of the entry, and the description built above is its value.
    made->AddValue(ScanTaskDisplayName().c_str(), entry.get());
    // The caller gets a reference of its own; made keeps one, because the trace below still reads
    // the set.
    made.CopyTo(list);
    uvo::BufferHolder holder;
    // The dump is built only when the tracer takes this level, so an untraced call doesn't pay for
    // it.
    if (holder.Init(tracer, uvo::trace::LevelInfo) != nullptr) {
      uvo::trace::TraceStream stream(holder);
      stream << kTraceName;
      plugin::ParamsDumpToText(stream, made.get());
      stream.Commit();
    }
  } catch (...) {
    RaiseCurrentAsLibraryError(__LINE__);
  }
}

void FirstTimeProductSetupProvider::CreateObject(const void*, std::int32_t id, QNPlugin::IQNInterfaceSet* source) {
  try {
    UVO_CHECK(source != nullptr);
    // Thrown as a framework exception, so the handler below can pass its display text on to the
    // console.
    if (id != kScanTaskId) throw uvo::CheckResultFailedException(UVO_SOURCE_FILE, __LINE__, uvo::eNotFound);
    Ref<QNPAR::Params> params;
    QNPAR_CreateParams(params.put());
    const Ref<QNPAR::ParamsValue> settings = ScanTaskSettings(*source);
    {
      // The settings go into the section first, so the copy taken into params next holds them
      // together with what the console had put there.
      const Ref<QNPAR::Params> section = TaskParamsSection(*source);
      section->ReplaceValue(u"TASK_SETTINGS_BASE", settings.get());
      params->CopyAll(section.get());
    }
    Ref<QNSCH::Task> task;
    QNSCH_CreateTask(task.put());
    {
      Ref<QNSCH::Schedule> schedule;
      QNSCH_CreateEmptySchedule(schedule.put());
      // The task gets an empty schedule object, not a missing one, before it is serialized.
      task->SetSchedule(schedule.get());
    }
    Ref<QNPAR::Params> info;
    QNPAR_CreateParams(info.put());
    {
      Ref<QNPAR::IntValue> subtype;
      QNPAR::CreateValue(kScheduleSubtype, subtype.put());
      info->ReplaceValue(u"qnprts-TaskScheduleSubtype", subtype.get());
    }
    const Ref<QNPAR::Params> section = TaskParamsSection(*source);
    Ref<QNPAR::Params> serialized;
    // The returned set is attached without adding a reference, so it is released when this method
    // ends.
    serialized.attach(QNPRTS_SerializeTaskToParams(CProfileAdm::kProduct, CProfileAdm::kVersion, kScanTaskTypeName,
                                                   task.get(), params.get(), info.get()));
    // This is how the result reaches the console: the serialized task is copied into the section
    // it handed out.
    section->CopyAll(serialized.get());
  } catch (...) {
    RaiseCurrentAsLibraryError(__LINE__);
  }
}
