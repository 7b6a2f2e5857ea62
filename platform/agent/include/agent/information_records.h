// The records the agent's information providers fill: a module (also an application, whose first
// word is then its id) and a running process. Framework types only.
#pragma once

#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <array>
#include <cstdint>

namespace app_ctrl::facade {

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

}  // namespace app_ctrl::facade
