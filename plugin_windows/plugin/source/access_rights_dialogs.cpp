// The offline access-request dialogs: the manager, the device-control page and their operators.
#include <plugin/access_rights_dialogs.h>

#include <gui_runtime/root_trace.h>
#include <plugin/admin_ui.h>
#include <ui_common/helpers.h>

#include "profile_adm_internal.h"

#include <ui_common/hips_lists.h>
#include <ui_common/plugin_tracer.h>

#include <product/common/converter.h>
#include <product/common/device_control.h>

#include <QNPlugin/host_tasks.h>

#include <mostrel/qnerr.h>
#include <mostrel/qnpar.h>

#include <ornwick/items.h>
#include <pal/system_time.h>
#include <quindle/type_ids.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/ref.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/text/base64.h>
#include <component/uvo/tracer/tracer.h>

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace {

using quindle::kErrBadRequest;
// The binding type of a result code.
constexpr tDWORD kBindingResult = 11;

// LoadKey puts this text into a profile's Type, and GetHostTask compares it, case included, with
// the type of each task the host lists.
constexpr char16_t kTaskType[] = u"devctl";
constexpr char kDcPageName[] = "DcAccessMgr";
constexpr char16_t kAnswerExtension[] = u".acode";
// 100-ns ticks of one hour.
constexpr std::int64_t kTicksPerHour = 60ll * 600'000'000ll;
// File time of 1970-01-01 UTC.
constexpr std::uint64_t kUnixEpochFileTime = 116'444'736'000'000'000ull;
// Converts file time to Unix seconds together with the epoch above: file time
// 116'444'736'010'000'000 less the epoch leaves 10'000'000 ticks, which is second 1.
constexpr std::uint64_t kTicksPerSecond = 10'000'000ull;

using uvo::Ref;

// The task's type text; empty when it has none.
std::u16string TaskType(const QNPAR::Params& params) {
  Ref<QNPAR::Value> value;
  if (!params.GetValueNoThrow(QNPlugin::kTaskTypeField, value.put()) || value == nullptr) return {};
  // The cast below is valid only for a string value. A type field holding anything else counts as
  // no type, so such a task matches no wanted text.
  if (value->GetType() != QNPAR::Value::STRING_T) return {};
  const char16_t* const text = static_cast<QNPAR::StringValue*>(value.get())->GetValue();
  return text != nullptr ? std::u16string(text) : std::u16string();
}

// The view points into the given string and is usable only while that string lives unchanged.
std::u16string_view Text(const cWString& text) {
  return text.IsEmpty() ? std::u16string_view() : std::u16string_view(text.Text(), text.Length());
}

}  // namespace

namespace plugin {

// Turns the text of a request file into its record: base64 to cipher bytes, then decryption with
// the key blob. Nothing is caught here, so DecomposeRequest calls it inside a try block and turns
// a failure into its own error code.
DecodedAccessRequest DecodeAccessRequest(std::string_view text, const device_control::Bytes& keyBlob) {
  const auto cipher = uvo::text::DecodeBase64(text, uvo::text::Base64Decoding::Lenient);
  DecodedAccessRequest request;
  device_control::DecryptEmergencyContainer(device_control::Bytes(cipher.begin(), cipher.end()), keyBlob,
                                            request.record);
  // The record counts time on another scale, so it goes to file time first and then to whole
  // seconds since 1970. Both operands are cast to signed, so a time before 1970 becomes a negative
  // number instead of wrapping to a huge one.
  const std::uint64_t fileTime = uvo::datetime::UtcTimestampToFileTime(request.record.RequestTime).Value();
  request.requestSeconds = (static_cast<std::int64_t>(fileTime) - static_cast<std::int64_t>(kUnixEpochFileTime)) /
                           static_cast<std::int64_t>(kTicksPerSecond);
  return request;
}

}  // namespace plugin

// ------------------------------------------------------------------------------------ operators

// One command of a page; it runs only when executed and gives no value, its results stay in
// the sink.
class CBaseAccessRightsDlgSink::cNodeDoCommand : public cNode {
 public:
  // Keeps a plain reference to the sink, so the node must not be executed after the sink is gone.
  cNodeDoCommand(CBaseAccessRightsDlgSink& sink, Command command) noexcept : m_sink(sink), m_command(command) {}

  bool Exec(cNodeValue& /*result*/, cNodeContext* /*context*/, bool execute) override {
    // An evaluation that does not execute succeeds without reading or writing a file.
    if (!execute) return true;
    switch (m_command) {
      case kLoadData:
        m_sink.LoadData();
        break;
      case kSaveData:
        m_sink.SaveData();
        break;
      case kMailData:
        m_sink.MailData();
        break;
    }
    return true;
  }

 private:
  CBaseAccessRightsDlgSink& m_sink;
  Command m_command;
};

// ------------------------------------------------------------------------------------ the base

void* CBaseAccessRightsDlgSink::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "FileRead") == 0) return BindSinkField(m_pItem, &m_strFileRead, quindle::kTypeWString);
  if (std::strcmp(name, "FileSave") == 0) return BindSinkField(m_pItem, &m_strFileSave, quindle::kTypeWString);
  if (std::strcmp(name, "ErrorCode") == 0) return BindSinkField(m_pItem, &m_nErrorCode, kBindingResult);
  return nullptr;
}

// Looks the name up in a fixed table and makes a node for the command found. The arguments are
// ignored because the commands take their input from the bound fields; a new command needs an
// entry here and a case in cNodeDoCommand::Exec.
cNode* CBaseAccessRightsDlgSink::CreateOperator(const char* name, cNode** /*args*/, void* /*allocator*/) {
  struct Entry {
    const char* name;
    Command command;
  };
  static constexpr Entry kCommands[] = {{"load_data", kLoadData}, {"save_data", kSaveData}, {"mail_data", kMailData}};
  if (name == nullptr) return nullptr;
  for (const Entry& entry : kCommands) {
    if (std::strcmp(entry.name, name) == 0) return new cNodeDoCommand(*this, entry.command);
  }
  return nullptr;
}

// The three defaults succeed without doing anything, so a page defines just the commands it
// supports. The device-control page below has its own load and save.
tERROR CBaseAccessRightsDlgSink::LoadData() { return quindle::kOk; }
tERROR CBaseAccessRightsDlgSink::SaveData() { return quindle::kOk; }
tERROR CBaseAccessRightsDlgSink::MailData() { return quindle::kOk; }

// Fills the profile from the first host task whose type equals profile.Type, which the caller must
// set beforehand. The result tells of missing interfaces and exceptions, but a search that finds
// nothing also ends in kOk.
tERROR CBaseAccessRightsDlgSink::GetHostTask(CProfileAdm& profile, QNPlugin::IQNInterfaceSet* host) {
  if (host == nullptr) return quindle::kErrNotInitialized;
  try {
    void* object = nullptr;
    const std::int32_t answer = host->GetInterface(u"HOST_PRODUCT_TASKS", &object);
    Ref<QNPlugin::IHostProductTasks> tasks;
    // Takes over the reference just received, so each way out of the function releases it.
    tasks.attach(static_cast<QNPlugin::IHostProductTasks*>(object));
    if (answer == 0 || tasks == nullptr) {
      RootTrace(g_QuindleRoot, uvo::trace::LevelError,
                "ADM\t[CBaseAccessRightsDlgSink::GetHostTask]. Cant query interface.");
      return quindle::kErrNotInitialized;
    }
    // This is a view into profile.Type, so it must not be read once the profile is being filled.
    // The loop keeps to that by returning straight from the deserialization.
    const std::u16string_view wanted = Text(profile.Type);
    const std::size_t count = tasks->GetTaskCount();
    for (std::size_t i = 0; i < count; ++i) {
      const char16_t* const name = tasks->GetTaskName(i);
      if (name == nullptr) continue;
      Ref<QNPAR::Params> params;
      tasks->GetTaskParams(name, params.put());
      if (params == nullptr || TaskType(*params) != wanted) continue;
      // The task's parameters are its profile: the settings come with it.
      return plugin::profile_adm::DeserializeObject(params.get(), &profile, cProfileEx::kSerId, 0);
    }
    // No task has the wanted type: the profile stays as the caller made it. LoadKey notices this
    // by the missing settings, not by the result.
    return quindle::kOk;
  } catch (QNERR::Error* error) {
    Ref<QNERR::Error> held;
    // The error arrives as a pointer, and the holder releases it after its message has been
    // traced.
    held.attach(error);
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\t[CBaseAccessRightsDlgSink::GetHostTask]. Exception: %ws",
              held != nullptr ? held->GetMsg() : nullptr);
    return quindle::kErrNotAvailable;
  }
}

// ------------------------------------------------------------------------------------ the device-control page

void* CDcAccessRightsDlgSink::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  if (name != nullptr && std::strcmp(name, "DeviceInfo") == 0) {
    return BindSinkField(m_pItem, &m_DeviceInfo, cDcDeviceInfoEx::kSerId);
  }
  return CBaseAccessRightsDlgSink::GetBinding(name, reserved1, reserved2);
}

// Derives the answer's path from the request's, in the same folder. "D:\v1.2\C-pc.dat" has its
// name starting after the last separator; "C-" becomes "R-", ".dat" is cut and the result is
// "D:\v1.2\R-pc.acode". A name without "C-" keeps its start.
cWString CDcAccessRightsDlgSink::AnswerPath(const cWString& requestPath) {
  std::u16string path(Text(requestPath));
  const std::size_t separator = path.find_last_of(u"\\/");
  const std::size_t nameStart = separator == std::u16string::npos ? 0 : separator + 1;
  if (path.compare(nameStart, 2, u"C-") == 0) path.replace(nameStart, 2, u"R-");
  const std::size_t dot = path.find_last_of(u'.');
  // A dot before the name belongs to a folder: without this test "D:\v1.2\C-pc" would be cut in
  // the middle of "v1.2".
  if (dot != std::u16string::npos && dot >= nameStart) path.erase(dot);
  path += kAnswerExtension;
  return cWString(path.c_str());
}

// Reads the key from the device-control task's settings, where it is stored as base64 text. It
// reports nothing: each early return leaves the blob empty, and DecomposeRequest then answers
// kErrMissingValue.
void CDcAccessRightsDlgSink::LoadKey() {
  CProfileAdm profile;
  profile.Type = cWString(kTaskType);
  if (GetHostTask(profile, m_pHost) < 0) return;
  cSerializable* const settings = profile.Config.Settings.Get();
  // The settings object is checked for its type before the cast below, since a task may carry none
  // or those of another class.
  if (settings == nullptr || !settings->IsBasedOn(cDeviceControlSettings::kSerId)) return;
  const cWString& keyText = static_cast<const cDeviceControlSettings*>(settings)->Policy6;
  if (keyText.IsEmpty()) return;
  std::string utf8;
  if (keyText.ToUtf8String(utf8) < 0) return;
  try {
    const auto decoded = uvo::text::DecodeBase64(utf8);
    m_KeyBlob.assign(decoded.begin(), decoded.end());
  } catch (const std::exception&) {
    // A key that is no base64 is no key.
    m_KeyBlob.clear();
  }
}

tERROR CDcAccessRightsDlgSink::LoadData() {
  // A key once read is kept for later requests. While there is none, each load asks the host
  // again.
  if (m_KeyBlob.empty()) LoadKey();
  m_nErrorCode = DecomposeRequest();
  return m_nErrorCode;
}

tERROR CDcAccessRightsDlgSink::DecomposeRequest() {
  // Tested before the reset below, so a missing key leaves the fields of an earlier request as
  // they were.
  if (m_KeyBlob.empty()) return quindle::kErrMissingValue;
  m_DeviceInfo = cDcDeviceInfoEx();
  m_Container = device_control::EmergencyContainer();
  m_strFileSave.Clear();
  // Cleared together with the old record, so SaveData cannot answer an earlier request after a
  // later one has failed to load.
  m_bDecoded = false;
  // No file chosen is no error: the page shows empty fields.
  if (m_strFileRead.IsEmpty()) return quindle::kOk;

  std::string text;
  const tERROR read = ReadFileBytes(m_strFileRead, text);
  if (text.empty()) return quindle::kErrDamaged;
  if (read < 0) return read;

  try {
    plugin::DecodedAccessRequest request = plugin::DecodeAccessRequest(text, m_KeyBlob);
    device_control::EmergencyContainer& record = request.record;
    m_DeviceInfo.DeviceType = record.DeviceType;
    m_DeviceInfo.DeviceText5.Clear();
    if (!record.NarrowText1.empty()) {
      m_DeviceInfo.DeviceText5.Assign(record.NarrowText1.data(), quindle::kCodePageNarrow,
                                      static_cast<tDWORD>(record.NarrowText1.size()));
    }
    m_DeviceInfo.DeviceName = cWString(record.DeviceName.c_str());
    m_DeviceInfo.RequestText1 = cWString(record.WideText3.c_str());
    m_DeviceInfo.RequestText2 = cWString(record.WideText2.c_str());
    m_DeviceInfo.RequestValue = record.AccessValue;
    // The proposed duration is one day. The page can change it through the "DeviceInfo" binding
    // before SaveData reads it.
    m_DeviceInfo.Hours = 24;
    m_DeviceInfo.RequestTime = static_cast<tDWORD>(request.requestSeconds);
    // The record is moved from here on, so the fields above must be filled first.
    m_Container = std::move(record);
    m_strFileSave = AnswerPath(m_strFileRead);
    // Set last, so an exception in any step above leaves the request marked as not decoded.
    m_bDecoded = true;
    return quindle::kOk;
  } catch (const std::exception& error) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tFailed to decompose emergensy container. %s", error.what());
  } catch (...) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tFailed to decompose emergensy container. %s",
              "unknown error");
  }
  // An exception may have left the fields half filled; the page gets empty ones instead of a mix.
  m_DeviceInfo = cDcDeviceInfoEx();
  m_Container = device_control::EmergencyContainer();
  return kErrBadRequest;
}

// Turns the decoded request into the answer: the end time, the grant and the requested access
// value go into the same container, which is encrypted with the key that opened the request and
// written as base64. Needs a successful DecomposeRequest before it.
tERROR CDcAccessRightsDlgSink::SaveData() {
  // Without a decoded request the answer would grant a default record nobody asked for.
  if (!m_bDecoded) return quindle::kErrNotLoaded;
  try {
    // Read as a signed number and widened before it is multiplied. 24 hours give 24 *
    // 36'000'000'000 = 864'000'000'000 ticks, far beyond 32 bits.
    const std::int64_t hours = static_cast<std::int32_t>(m_DeviceInfo.Hours);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t nowTicks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    std::int64_t span = 0;
    std::int64_t end = 0;
    // An end time that does not fit would wrap into the past or the far future.
    if (__builtin_mul_overflow(hours, kTicksPerHour, &span) || __builtin_add_overflow(nowTicks, span, &end) ||
        __builtin_add_overflow(end, static_cast<std::int64_t>(uvo::datetime::kUtcTimestampFileTimeOffset), &end)) {
      return quindle::kErrNotLoaded;
    }
    m_Container.AccessEndTime = static_cast<std::uint64_t>(end);
    m_Container.Granted = 1;
    // Taken from the page's field and not from the request, so a value changed on the page is what
    // gets granted.
    m_Container.AccessValue = m_DeviceInfo.RequestValue;
    device_control::Bytes cipher;
    device_control::EncryptEmergencyContainer(m_Container, m_KeyBlob, cipher);
    const auto text = uvo::text::EncodeBase64(cipher.data(), cipher.size());
    // The write's own code is the result, so a full disk or a refused path reaches the caller.
    return WriteFileBytes(m_strFileSave, std::string(text.data(), text.size()));
  } catch (...) {
    const Ref<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
    (void)uvo::ManageCurrentException(tracer.get(), "ADM\t");
    return quindle::kErrNotLoaded;
  }
}

// ------------------------------------------------------------------------------------ the manager

CAccessRightsManagerDlgSink::CAccessRightsManagerDlgSink(QNPlugin::IQNInterfaceSet* host) : m_pHost(host) {
  try {
    if (g_ProductProfile != nullptr) m_Profile.Initialize(*g_ProductProfile);
    if (m_pHost != nullptr && m_Profile.Load(kStorageLocalSettings, m_pHost)) m_Profile.GetSettings(true);
  } catch (...) {
    // The dialog still opens; its pages take what they need from the host themselves.
    const Ref<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
    (void)uvo::ManageCurrentException(tracer.get(), "ADM\t");
  }
}

// Gives the device-control page its sink. The page is known by its id, alias or type, whichever
// carries the name; an item that already has a sink keeps it.
void CAccessRightsManagerDlgSink::CreateSink(CItemBase* item, void* /*context*/) {
  if (item == nullptr || item->m_pSink != nullptr) return;
  if (item->m_strItemId != kDcPageName && item->m_strItemAlias != kDcPageName && item->m_strItemType != kDcPageName) {
    return;
  }
  item->SetSink(new CDcAccessRightsDlgSink(m_pHost), true);
}

// The manager offers no commands itself; load, save and mail belong to the page's sink.
cNode* CAccessRightsManagerDlgSink::CreateOperator(const char* /*name*/, cNode** /*args*/, void* /*allocator*/) {
  return nullptr;
}
