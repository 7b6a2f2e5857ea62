/*
 * Answers which system the records are filtered for. SystemInfo queries the operating system once,
 * on construction, and translates the raw numbers into the manifest's enumerations at each call.
 * ConfiguredSystemInfo wraps another source and lets values from the generate configuration
 * replace its answers one by one.
 */
#include "system_info.h"

#include "config.h"

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/error_handling/source_file.h>

#include <boost/format.hpp>

#include <string>
#include <utility>

namespace ostinel {

using manifest::Arch;
using manifest::Bitness;
using manifest::Os;
using manifest::OsEdition;

UnsupportedArchitectureException::UnsupportedArchitectureException(std::uint32_t architecture)
    : ExceptionBase(UVO_SOURCE_FILE, 52, (boost::format("Unsupported system architecture %1%") % architecture).str()) {}

namespace {

// Carries the result code along with the data, so the constructor can throw for it; this function
// itself is noexcept.
uvo::system::OsInfoQuery CollectOnce() noexcept {
  uvo::system::OsInfoQuery query;
  query.result = uvo::system::GetOsInfo(query.info);
  return query;
}

}  // namespace

SystemInfo::SystemInfo() : SystemInfo(CollectOnce()) {}

SystemInfo::SystemInfo(const uvo::system::OsInfoQuery& query) : info_(query.info) {
  // Filtering on an unknown system would skip or keep records at random.
  if (UVO_FAILED(query.result)) {
    throw Exception(UVO_SOURCE_FILE, __LINE__,
                    "Can't read the system information: " + std::string(uvo::GetResultCodeText(query.result)));
  }
}

Arch SystemInfo::GetArch() const {
  switch (info_.architecture) {
    case uvo::system::kOsArchitectureX86:
      return Arch::X86;
    case uvo::system::kOsArchitectureX64:
      return Arch::X86_64;
    // From 2 to 6 the raw number equals the enumerator's value, so 4 becomes Arch::ARM64.
    // Renumbering Arch would break this cast silently.
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return static_cast<Arch>(info_.architecture);
    default:
      throw UnsupportedArchitectureException(info_.architecture);
  }
}

Os SystemInfo::GetOs() const {
  switch (info_.platform) {
    case uvo::system::kOsPlatformWindows:
      return Os::Windows;
    case uvo::system::kOsPlatformMacOs:
      return Os::MacOS;
    // An unlisted platform counts as Linux, and so no value makes this throw.
    default:
      return Os::Linux;
  }
}

OsEdition SystemInfo::GetOsEdition() const {
  switch (info_.isServer) {
    case 0:
      return OsEdition::Desktop;
    case 1:
      return OsEdition::Server;
    // Neither 0 nor 1 leaves the edition open: Linux is then taken for a server, other systems for
    // a desktop.
    default:
      return GetOs() == Os::Linux ? OsEdition::Server : OsEdition::Desktop;
  }
}

Bitness SystemInfo::GetBitness() const {
  // An unsupported architecture throws from GetArch here too. X86, ARM32 and E2K32 reach the
  // default.
  switch (GetArch()) {
    case Arch::X86_64:
    case Arch::IA64:
    case Arch::ARM64:
    case Arch::E2K64:
      return Bitness::Bits64;
    default:
      return Bitness::Bits32;
  }
}

std::uint32_t SystemInfo::GetVersion() const {
  // The same form as the manifest's version bounds: 6.1 gives 601 and 10.0 gives 1000. Order holds
  // while the minor version is below 100.
  return info_.majorVersion * 100 + info_.minorVersion;
}

// Both pointers are used without a check later, so neither may be null.
ConfiguredSystemInfo::ConfiguredSystemInfo(std::shared_ptr<ISystemInfo> fallback, std::shared_ptr<const Config> config)
    : fallback_(std::move(fallback)), config_(std::move(config)) {}

Arch ConfiguredSystemInfo::GetArch() const {
  if (config_->generate && config_->generate->arch) return *config_->generate->arch;
  return fallback_->GetArch();
}

Os ConfiguredSystemInfo::GetOs() const {
  if (config_->generate && config_->generate->os) return *config_->generate->os;
  return fallback_->GetOs();
}

OsEdition ConfiguredSystemInfo::GetOsEdition() const {
  if (config_->generate && config_->generate->osEdition) return *config_->generate->osEdition;
  return fallback_->GetOsEdition();
}

Bitness ConfiguredSystemInfo::GetBitness() const {
  // Each override stands alone: a configured architecture does not change the bitness, which comes
  // from the fallback unless it is configured as well.
  if (config_->generate && config_->generate->bitness) return *config_->generate->bitness;
  return fallback_->GetBitness();
}

std::uint32_t ConfiguredSystemInfo::GetVersion() const {
  // Here 0 means not configured, where the other settings are tested for presence.
  if (config_->generate && config_->generate->version != 0) return config_->generate->version;
  return fallback_->GetVersion();
}

}  // namespace ostinel
