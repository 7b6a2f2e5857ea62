// What the agent's information providers fill for the GUI: the module record (also the record of an
// application, whose first word is then its id) and the process record, and the conversion of a
// module record into the settings model's module description.
//
// The records use only the framework's own types, so that the agent's provider interfaces
// (platform/agent) can take them without the settings model.
#pragma once

#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <component/uvo/rtl/result.h>

#include <array>
#include <cstdint>

struct cModuleInfo;
struct cProcessInfo;
class cWString;

namespace tgbgui {

// One module an application is made of.
struct ModuleEntry {
  uvo::types::u16string_t path;
  std::uint64_t moduleId = 0;
  std::uint32_t flags = 0;
};

// Every text empty and every number zero until a provider fills it. Times are Windows file times
// (100-ns units since 1601-01-01 UTC).
struct ModuleInfoRecord {
  // The application's id when the record describes an application; not read for a module.
  std::int64_t applicationId = 0;
  uvo::types::u16string_t productName;
  std::uint64_t fileSize = 0;
  std::uint64_t creationTime = 0;
  std::uint64_t modificationTime = 0;
  // The module whose cloud reputation the security rating asks for.
  std::uint64_t moduleId = 0;
  uvo::types::u16string_t fileVersion;
  uvo::types::u16string_t organization;
  uvo::types::u16string_t productVersion;
  uvo::types::u16string_t fileDescription;
  // Version parts W1 to W4, most significant first.
  std::array<std::uint16_t, 4> version{};

  // What only an application's record holds: the image path, its modules and a block of flags.
  uvo::types::u16string_t imagePath;
  uvo::types::vector_t<ModuleEntry> modules;
  // Word 0 holds a module's signature bits (0x4 and 0x8 both set: validly signed).
  std::array<std::uint32_t, 4> flags{};
};

// One record type for applications and modules: the providers by path and by id fill the same one.
using ApplicationInfoRecord = ModuleInfoRecord;

// A running process. The fields after the two texts and the four words are the agent's; each one
// feeds one field of the settings model's process description (named beside it).
struct ProcessInfoRecord {
  uvo::types::u16string_t imagePath;     // Process1
  std::uint64_t processId = 0;           // Pid1 (low 32 bits)
  std::uint64_t parentProcessId = 0;     // Process6 (low 32 bits)
  uvo::types::u16string_t commandLine;   // Process2
  std::int64_t applicationId = 0;        // Process4; the application whose record describes it
  std::uint64_t startTime = 0;           // Process5, a Windows file time
  std::uint64_t endTime = 0;             // Process8, a Windows file time (0 while it runs)
  std::uint32_t sessionId = 0;           // Process7
  std::array<std::uint32_t, 4> words{};  // Process9 to Process12
};

}  // namespace tgbgui

// The GUI stub's module information provider's record of the path, its result code: without a
// provider 0x8000006A, traced "gui\tAlertDialog: module info provider is unavialable" at 300; a
// failure of the provider traced with its code at 300. Never throws.
uvo::result_t GetModuleInfo(const char16_t* path, tgbgui::ModuleInfoRecord& record) noexcept;

// Copies the record's five texts, two times, version and size into the description; its further
// texts and words stay as they are. Times become seconds since 1970 truncated toward zero, of
// which the low 32 bits are kept (earlier times wrap). A text that cannot be imported leaves that string empty.
void ConvertToModuleInfo(const tgbgui::ModuleInfoRecord& record, cModuleInfo& target);

// Copies the process record into the process description, each field into the one named beside it
// in the record: the texts as UTF-16, the ids' low 32 bits, the file times as the framework's
// date-times (0 stays 0).
void ConvertToProcessInfo(const tgbgui::ProcessInfoRecord& record, cProcessInfo& target);
