#include <tgbgui/module_info.h>

#include <product/common/alert_records.h>
#include <product/common/date_time.h>
#include <product/common/process_records.h>

namespace {

constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;

std::int32_t ToModuleSeconds(std::uint64_t fileTime) noexcept {
  const std::int64_t seconds = (static_cast<std::int64_t>(fileTime) - kFileTimeOf1970) / kFileTimeUnitsPerSecond;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

void ImportText(const uvo::types::u16string_t& text, cWString& target) {
  const auto bytes = static_cast<tDWORD>(text.size() * sizeof(char16_t));
  if (bytes == 0 || UVO_FAILED(target.Assign(text.data(), quindle::kCodePageUtf16, bytes))) target.Clear();
}

}  // namespace

void ConvertToModuleInfo(const tgbgui::ModuleInfoRecord& record, cModuleInfo& target) {
  ImportText(record.productName, target.ProductName);
  ImportText(record.fileVersion, target.FileVersion);
  ImportText(record.organization, target.Organization);
  ImportText(record.productVersion, target.ProductVersion);
  ImportText(record.fileDescription, target.FileDescription);
  target.CreationTime = ToModuleSeconds(record.creationTime);
  target.ModificationTime = ToModuleSeconds(record.modificationTime);
  target.VersionHigh = static_cast<tDWORD>(record.version[0]) << 16 | record.version[1];
  target.VersionLow = static_cast<tDWORD>(record.version[3]) << 16 | record.version[2];
  target.FileSize = record.fileSize;
}

void ConvertToProcessInfo(const tgbgui::ProcessInfoRecord& record, cProcessInfo& target) {
  target.Pid1 = static_cast<tDWORD>(record.processId);
  ImportText(record.imagePath, target.Process1);
  ImportText(record.commandLine, target.Process2);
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
