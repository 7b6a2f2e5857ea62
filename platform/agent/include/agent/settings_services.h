#pragma once
// The agent's services behind the local settings dialogs: the banned hosts, the hosts excluded
// automatically from SSL scanning, the global exclusions from traffic decoding and the cloud
// reputation statistics. Each is a framework object asked from the agent's locator with the
// parameter 0; "operation N" is its slot N after the three object slots.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstddef>
#include <cstdint>

namespace agent {

// One banned host as the service delivers it.
struct BannedHostRecord {
  // IPv4: the 32-bit word at 0 (little-endian), first octet most significant. IPv6: a 128-bit
  // number, low 64-bit half first, the first group most significant.
  std::uint8_t address[16] = {};
  std::uint32_t family = 0;  // 4 or 6
  std::uint32_t reserved = 0;
  std::uint64_t banTime = 0;  // FILETIME
};
static_assert(sizeof(BannedHostRecord) == 32);

using BannedHostRecords = uvo::types::vector_t<BannedHostRecord>;

struct IBannedHosts : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xA540C6F7;
  // 3
  virtual uvo::result_t GetBannedHosts(BannedHostRecords* records) = 0;

 protected:
  ~IBannedHosts() = default;
};

using SslAutoExclusionRecords = uvo::types::vector_t<uvo::types::u16string_t>;

struct ISslAutoExclusions : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x3A474935;
  // 3
  virtual uvo::result_t GetExclusions(SslAutoExclusionRecords* records) = 0;

 protected:
  ~ISslAutoExclusions() = default;
};

// The four texts of one exclusion with the part between the second and the third that the console
// does not read.
struct TrafficDecodingExclusionRecord {
  uvo::types::u16string_t first;
  uvo::types::u16string_t second;
  std::uint8_t unread[64] = {};
  uvo::types::u16string_t third;
  uvo::types::u16string_t fourth;
};

using TrafficDecodingExclusionRecords = uvo::types::vector_t<TrafficDecodingExclusionRecord>;

struct ITrafficDecodingGlobalExclusions : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xFABCB340;
  // 3
  virtual uvo::result_t GetExclusions(TrafficDecodingExclusionRecords* records) = 0;

 protected:
  ~ITrafficDecodingGlobalExclusions() = default;
};

}  // namespace agent

namespace gwo::cloud_info {

// What the agent knows of the cloud reputation service (60 bytes are read).
struct CloudInfoRecord {
  std::uint64_t whiteApplications = 0;
  std::uint64_t malwareApplications = 0;
  std::uint64_t totalFiles = 0;
  float knownFilesPercentage = 0;
  std::uint32_t unread = 0;
  std::uint64_t protectedUsers = 0;
  std::uint64_t blockedThreats = 0;
  std::uint64_t responseTime = 0;  // FILETIME
  std::uint32_t categorizedFileCounter = 0;
};
static_assert(offsetof(CloudInfoRecord, categorizedFileCounter) == 56);

// Where an asynchronous request ends, on a thread of the agent: one of the two operations.
struct ICloudInfoHandler : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x4C1D7A35;
  // 3: the record is valid for the call only.
  virtual uvo::result_t OnData(const CloudInfoRecord* record) = 0;
  // 4
  virtual uvo::result_t OnNotAvailable() = 0;

 protected:
  ~ICloudInfoHandler() = default;
};

struct ICloudInfoService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xC21D0DFE;
  // 3: on success the service holds the handler until it has answered.
  virtual uvo::result_t AsyncGet(ICloudInfoHandler* handler) = 0;

 protected:
  ~ICloudInfoService() = default;
};

}  // namespace gwo::cloud_info
