// The process monitor (interface IID_PROCESSMONITOR of plug-in PID_PROCESSMONITOR): its instance
// data, its registration values and tables, the methods the runtime calls and the seams to the
// framework objects, the investigation queries and the name normalisation.
#pragma once

#include <product/common/process_monitor_records.h>

#include <pal/windows.h>
#include <quindle/plugin.h>
#include <quindle_plugins/plugin_entry.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

namespace uvo {
struct IObject;
struct IServiceLocator;
}  // namespace uvo
namespace exclude {
struct ITrustedApplications;
}  // namespace exclude

namespace corvane {

inline constexpr tIID kIidProcessMonitor = 49034;
inline constexpr tPID kPidProcessMonitor = 49035;
inline constexpr tDWORD kVendor = 79;
inline constexpr tDWORD kPropertyCount = 5;
inline constexpr tDWORD kExternalCount = 19;
// External entries 0 to 13 forward to the methods of the same number; the rest stay null.
inline constexpr tDWORD kForwardedCount = 14;
inline constexpr std::size_t kMethodCount = 32;

inline constexpr tDWORD kSettingsSerId = 0xBF8B5000u;
inline constexpr char kInterfaceComment[] = "Process Monitor Implementation";
inline constexpr tPROPID kPropTaskManager = 0x23201002;
inline constexpr tPROPID kPropFrameworkField = 0x23201006;

// Messages.
inline constexpr tDWORD kMsgClassHost = 0x776C7D0B;
inline constexpr tDWORD kMsgHostContext = 0x9D378A56;
inline constexpr tDWORD kMsgHostSettings = 0xAF7F7D63;
inline constexpr tDWORD kMsgClassProcessMonitor = 0xCC540336;  // pmc_PROCESS_MONITOR
inline constexpr tDWORD kMsgProcessMonitorCheck = 0xCC540339;
inline constexpr tDWORD kMsgProcessMonitorEvent = 0xCC540343;
inline constexpr tDWORD kMsgClassPath = 0x7CF3D716;
inline constexpr tDWORD kMsgPathRewrite = 0x7A254E21;
inline constexpr tDWORD kMsgClassSettings = 0x2937151D;
inline constexpr tDWORD kMsgSettingsApplied = 0xBAA5CC18;
inline constexpr tDWORD kLengthSerializable = 0xFFFFFFFFu;

using quindle::kErrBufferTooSmall;
using quindle::kErrInvalidArgument;
using quindle::kErrNotImplemented;
using quindle::kErrNotSupported;
inline constexpr tERROR kMethod3Answer = 0x27002;

// The instance data behind an object's three header words, in the order the runtime's property
// offsets count on.
struct CorvaneInstance {
  uvo::IServiceLocator* hostLocator;     // the root's, borrowed
  uvo::IServiceLocator* serviceLocator;  // the published PmnServiceLocator, or null
  uvo::IObject* provider;                // the PmnSipInfoProvider, or null
  HANDLE shutdownEvent;                  // manual reset; set when the provider goes
  hOBJECT taskManager;                   // written by the runtime (0x23201002)
  // A cProcessMonitorSettings, built and destroyed by ObjectNew (Settings()); raw storage keeps
  // the instance a standard-layout record whose offsets the property table can name.
  alignas(cProcessMonitorSettings) std::byte settingsStorage[sizeof(cProcessMonitorSettings)];
  std::uint8_t flag;                     // written by method 3
  tDWORD frameworkField;                 // written by the runtime (0x23201006)
  exclude::ITrustedApplications* trustedApplications;

  cProcessMonitorSettings& Settings() noexcept {
    return *std::launder(reinterpret_cast<cProcessMonitorSettings*>(settingsStorage));
  }
};

inline CorvaneInstance& InstanceOf(hOBJECT object) noexcept { return *static_cast<CorvaneInstance*>(object->data); }

using CorvaneInterface = quindle_plugins::PluginInterface<kPropertyCount, kExternalCount>;

// The load hook: resolves the import table (a refusal is traced at 300 and nothing registered),
// then registers the interface; the root's answer goes into the result.
std::int32_t LoadProcessMonitor(IQuindleRoot& root, tERROR& result);

// The registration's tables.
void WriteCorvaneProperties(CorvaneInterface::Properties& table);
void WriteCorvaneInternal(quindle_plugins::InternalTable& table);
void FillCorvaneExternal(CorvaneInterface::External& table);

// The import table (one entry: the path function, kind 3) and its cell.
QlImportTableEntry* ImportTable() noexcept;
// The path function (QlExpandPathFunction) once the root has resolved the table.
extern QlFunction g_pathFunction;

// The methods, in the order of the object's own table.
const std::array<QlFunction, kMethodCount>& MethodTable() noexcept;

// Internal methods.
tERROR ObjectNew(hOBJECT object, tDWORD construct) noexcept;
tERROR ObjectInitDone(hOBJECT object) noexcept;
tERROR ObjectShutdown(hOBJECT object) noexcept;
tERROR ObjectClose(hOBJECT object) noexcept;
tERROR MsgReceive(hOBJECT object, tDWORD msgClass, tDWORD msgId, hOBJECT unused1, hOBJECT context, hOBJECT unused2,
                  void* buffer, tDWORD* length) noexcept;

// Method 0.
tERROR SetSettings(hOBJECT object, const cSerializable* settings) noexcept;

// Turns the restore privilege of the process on, when it is off; quietly does nothing on failure.
void EnableRestorePrivilege() noexcept;

// Seams to the framework objects, the queries and the name normalisation, which live in their own
// files.
//
// Creates the provider and the service locator over the host locator and publishes the locator in
// the host's registry; on success the instance keeps both (releasing earlier ones). False when
// anything failed (traced there).
bool PublishFrameworkObjects(hOBJECT object) noexcept;
// The provider no longer reaches the monitor: its events fail and its last release sets nothing.
void DetachProvider(uvo::IObject* provider) noexcept;
// Method 6: (object, name record).
tERROR NormalizeNameMethod(hOBJECT object, cSerializable* record) noexcept;
// Methods 21 to 29.
inline constexpr std::size_t kFirstQueryMethod = 21;
inline constexpr std::size_t kQueryCount = 9;
const std::array<QlFunction, kQueryCount>& QueryMethods() noexcept;

}  // namespace corvane
