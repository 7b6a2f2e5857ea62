#pragma once
// The agent's information providers that the console's GUI object holds: what it knows about
// modules, processes and applications, the cloud reputation of modules and the security rating of
// applications. Each is a framework object; its operations follow the three object slots, so
// "operation N" of a provider is its slot N. Operations no caller of the console uses are kept as
// placeholders, so that the used ones stand at their slots.
//
// The records the providers fill are in agent/information_records.h; the cloud-information and
// rating records are declared here.

#include <agent/information_records.h>

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <array>
#include <cstdint>

namespace app_ctrl::facade {

// One entry of a module's geographic sharing: a region and its share, packed as the service
// sends them.
struct __attribute__((packed)) ModuleGeoSharing {
  std::uint16_t region = 0;
  std::uint8_t share = 0;
};
static_assert(sizeof(ModuleGeoSharing) == 3);

// The cloud reputation of one module; its first field is the module's cloud status.
struct ModuleGwoInfo {
  std::uint32_t status = 0;
  std::uint32_t usersCount = 0;
  std::uint64_t moduleId = 0;
  std::uint64_t fileTime = 0;  // when the information was made, a Windows file time
  std::uint8_t groupSharing[4] = {};
  uvo::types::vector_t<ModuleGeoSharing> geoSharing{};
};

// An application's security rating as the agent computes it.
struct SecurityRatingInfo {
  std::uint32_t rating = 0;
  std::uint8_t flag = 0;
  uvo::types::u16string_t text;
};

namespace product::ui {

// Where a cloud request ends: exactly one of the two operations, on the provider's thread. Their
// answers are the callback's own; the provider reads none.
struct IModuleGwoInfoCallback : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x76A2CE83;
  // 3: the record is valid for the call only.
  virtual uvo::result_t OnCompleted(const ModuleGwoInfo* info, uvo::result_t result) = 0;
  // 4
  virtual uvo::result_t OnFailed(uvo::result_t result) = 0;

 protected:
  ~IModuleGwoInfoCallback() = default;
};

}  // namespace product::ui

// The signature of an application's module as the host checked it.
struct ModuleSignatureRecord {
  std::uint32_t status = 0;
  std::uint8_t thumbprint[8] = {};
  uvo::types::u16string_t signer;
  uvo::types::u16string_t issuer;
  uvo::result_t verifyResult = 0;
};

// A module's content hash as the host computes it.
using ModuleHash = std::array<std::uint8_t, 16>;

// Module information of a file, or of the module an application record names by its key.
struct IModuleInfoProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x3E5B1C04;
  // 3: the key is an application record's `moduleId`.
  virtual uvo::result_t GetModuleInfoByKey(std::uint64_t moduleKey, ModuleInfoRecord* record) = 0;
  // 4
  virtual uvo::result_t GetModuleInfo(const char16_t* path, ModuleInfoRecord* record) = 0;
  // 5: 0 on success, an error code otherwise.
  virtual uvo::result_t GetModuleHashByPath(const char16_t* path, ModuleHash* hash) = 0;
  // 6: the signature of an application's module, its 64-bit id as two halves; negative on failure.
  virtual uvo::result_t GetModuleSignature(std::uint32_t idLow, std::uint32_t idHigh, ModuleSignatureRecord* record) = 0;

 protected:
  ~IModuleInfoProvider() = default;
};

// The cloud reputation of modules, asked for asynchronously.
struct IModuleGwoInfoProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x9D9FC939;
  // 3: not used by the console.
  virtual uvo::result_t Reserved3() = 0;
  // 4: starts the request; on success the callback (held by the provider until then) ends it.
  virtual uvo::result_t RequestModuleGwoInfo(std::uint64_t moduleId, product::ui::IModuleGwoInfoCallback* callback) = 0;

 protected:
  ~IModuleGwoInfoProvider() = default;
};

// A running process as the host lists it: its description, the key its CPU time is sampled by,
// its unique id and its parent's (0: none), the key of its run-time data, a flag word, a state,
// and three values of the host's own.
struct HostProcessRecord {
  ProcessInfoRecord process;
  std::uint32_t key = 0;
  std::uint64_t uniqueId = 0;
  std::uint64_t parentUniqueId = 0;
  std::uint64_t runTimeKey = 0;
  std::uint32_t flags = 0;
  std::uint8_t state = 0;
  std::uint8_t byteValue = 0;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
};

// A process's run-time data: CPU times in 100-ns units and four counters.
struct ProcessRunTimeRecord {
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
  std::array<std::uint32_t, 4> counters{};
};

// Running processes.
struct IProcessInfoProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x3E5B1C06;
  // 3: not used by the console.
  virtual uvo::result_t Reserved3() = 0;
  // 4: a 64-bit process id as its two halves.
  virtual uvo::result_t GetProcessInfo(std::uint32_t idLow, std::uint32_t idHigh, ProcessInfoRecord* record) = 0;
  // 5
  virtual uvo::result_t GetProcessInfo32(std::uint32_t id, ProcessInfoRecord* record) = 0;
  // 6: every running process; 0 on success.
  virtual uvo::result_t GetProcessList(uvo::types::vector_t<HostProcessRecord>* processes) = 0;
  // 7: the run-time data of each key, one answer per key in the same order; 0 on success.
  virtual uvo::result_t GetRunTimeData(const uvo::types::vector_t<std::uint64_t>* keys,
                                       uvo::types::vector_t<ProcessRunTimeRecord>* answers) = 0;

 protected:
  ~IProcessInfoProvider() = default;
};

// Application information of an executable's path.
struct IApplicationInfoByPathProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x3E5B1C07;
  // 3: not used by the console.
  virtual uvo::result_t Reserved3() = 0;
  // 4
  virtual uvo::result_t GetApplicationInfo(const char16_t* path, ApplicationInfoRecord* record) = 0;

 protected:
  ~IApplicationInfoByPathProvider() = default;
};

// One entry of a host application: two values and the ids that go with them.
struct HostApplicationEntry {
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  uvo::types::vector_t<std::uint64_t> ids{};
};

// An application as the host lists it. Times are Windows file times; a state other than 0 means
// the host has finished describing it.
struct HostApplicationRecord {
  std::uint64_t applicationId = 0;
  ModuleInfoRecord module;
  std::uint32_t flags = 0;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  std::uint32_t value = 0;
  std::uint64_t time1 = 0;
  std::uint64_t time2 = 0;
  std::uint8_t state = 0;
  uvo::types::vector_t<HostApplicationEntry> entries{};
};

// Application information of an application id.
struct IApplicationInfoByIdProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x3E5B1C08;
  // 3: not used by the console.
  virtual uvo::result_t Reserved3() = 0;
  // 4
  virtual uvo::result_t GetApplicationInfo(std::int64_t applicationId, ApplicationInfoRecord* record) = 0;
  // 5: every application the host knows; 0 on success.
  virtual uvo::result_t GetApplications(uvo::types::vector_t<HostApplicationRecord>* applications) = 0;
  // 6: negative on failure.
  virtual uvo::result_t GetApplicationIdByPath(const char16_t* path, std::int64_t* applicationId) = 0;

 protected:
  ~IApplicationInfoByIdProvider() = default;
};

// The security rating of applications.
struct IApplicationSecurityRatingProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x3E5B1C09;
  // 3: the limit bounds the agent's work on the rating.
  virtual uvo::result_t GetSecurityRating(std::int64_t applicationId, std::uint32_t limit, SecurityRatingInfo* out) = 0;

 protected:
  ~IApplicationSecurityRatingProvider() = default;
};

}  // namespace app_ctrl::facade
