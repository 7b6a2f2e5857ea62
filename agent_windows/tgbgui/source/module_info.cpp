/*
 * Asks a provider for a module's version details and converts module and process records into the
 * structures used for display. GetModuleInfo only fills the record; the converters copy field by
 * field and check nothing, so they need a record that was filled successfully. Module times become
 * 32-bit seconds since 1970, while process times go through ConvertFileTimeToDateTime.
 */
#include <component/uvo/tracer/tracer.h>
#include <tgbgui/module_info.h>

#include <tgbgui/agent_providers.h>

#include <gui_runtime/root_trace.h>
#include <product/common/alert_records.h>
#include <product/common/date_time.h>
#include <product/common/process_records.h>

namespace {

// A file time counts steps of 100 nanoseconds from the start of 1601; this is the count at the
// start of 1970.
constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;

// A file time of 116444736010000000 lies 10000000 steps after 1970 and gives 1. Times before 1970
// come out negative, which is why the subtraction is signed. The casts keep the low 32 bits, so a
// result outside the signed range wraps.
std::int32_t ToModuleSeconds(std::uint64_t fileTime) noexcept {
  const std::int64_t seconds = (static_cast<std::int64_t>(fileTime) - kFileTimeOf1970) / kFileTimeUnitsPerSecond;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

}  // namespace

uvo::result_t GetModuleInfo(const char16_t* path, tgbgui::ModuleInfoRecord& record) noexcept {
  const auto provider = tgbgui::GuiModuleInfoProvider();
  if (!provider) {
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError, "gui\tAlertDialog: module info provider is unavialable");
    return uvo::eInvalidState;
  }
  // A null path is passed as an empty string, so the provider does not have to deal with null.
  const uvo::result_t result = provider->GetModuleInfo(path != nullptr ? path : u"", &record);
  if (UVO_FAILED(result)) {
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError,
              "gui\tAlertDialog: failed to get module info, error=%08X", static_cast<std::uint32_t>(result));
  }
  return result;
}

void ConvertToModuleInfo(const tgbgui::ModuleInfoRecord& record, cModuleInfo& target) {
  AssignUtf16(target.ProductName, record.productName);
  AssignUtf16(target.FileVersion, record.fileVersion);
  AssignUtf16(target.Organization, record.organization);
  AssignUtf16(target.ProductVersion, record.productVersion);
  AssignUtf16(target.FileDescription, record.fileDescription);
  target.CreationTime = ToModuleSeconds(record.creationTime);
  target.ModificationTime = ToModuleSeconds(record.modificationTime);
  // The cast makes the shift work on an unsigned value. Words 5 and 2 give 0x00050002.
  target.VersionHigh = static_cast<tDWORD>(record.version[0]) << 16 | record.version[1];
  target.VersionLow = static_cast<tDWORD>(record.version[3]) << 16 | record.version[2];
  target.FileSize = record.fileSize;
}

void ConvertToProcessInfo(const tgbgui::ProcessInfoRecord& record, cProcessInfo& target) {
  target.Pid1 = static_cast<tDWORD>(record.processId);
  AssignUtf16(target.Process1, record.imagePath);
  AssignUtf16(target.Process2, record.commandLine);
  target.Process4 = static_cast<std::uint64_t>(record.applicationId);
  target.Process5 = ConvertFileTimeToDateTime(record.startTime);
  target.Process6 = static_cast<tDWORD>(record.parentProcessId);
  target.Process7 = record.sessionId;
  target.Process8 = ConvertFileTimeToDateTime(record.endTime);
  target.Process9 = record.words[0];
  target.Process10 = record.words[1];
  target.Process11 = record.words[2];
  target.Process12 = record.words[3];
}
