#pragma once
// What system the manifest's records are checked or generated for: the running one, or the one
// that the generate request names.

#include "exception.h"
#include "manifest/types.h"

#include <component/uvo/system/base/os_info.h>

#include <cstdint>
#include <memory>

namespace ostinel {

struct Config;

class ISystemInfo {
 public:
  virtual ~ISystemInfo() = default;
  virtual manifest::Arch GetArch() const = 0;
  virtual manifest::Os GetOs() const = 0;
  virtual manifest::OsEdition GetOsEdition() const = 0;
  virtual manifest::Bitness GetBitness() const = 0;
  // Windows: major * 100 + minor; Linux: the kernel's, the same way.
  virtual std::uint32_t GetVersion() const = 0;
};

class UnsupportedArchitectureException : public uvo::ExceptionBase<UnsupportedArchitectureException, Exception> {
 public:
  explicit UnsupportedArchitectureException(std::uint32_t architecture);
};

// The running system.
class SystemInfo : public ISystemInfo {
 public:
  // Collects it (uvo::system::GetOsInfo); throws when it cannot be read.
  SystemInfo();
  // From a collection already made; throws when it failed.
  explicit SystemInfo(const uvo::system::OsInfoQuery& query);

  // Throws UnsupportedArchitectureException for a processor the tool has no name for.
  manifest::Arch GetArch() const override;
  manifest::Os GetOs() const override;
  manifest::OsEdition GetOsEdition() const override;
  manifest::Bitness GetBitness() const override;
  std::uint32_t GetVersion() const override;

 private:
  uvo::system::OsInfo info_;
};

// The generate request's values where it gives them, the fallback's otherwise; each value is
// decided on its own.
class ConfiguredSystemInfo : public ISystemInfo {
 public:
  ConfiguredSystemInfo(std::shared_ptr<ISystemInfo> fallback, std::shared_ptr<const Config> config);

  manifest::Arch GetArch() const override;
  manifest::Os GetOs() const override;
  manifest::OsEdition GetOsEdition() const override;
  manifest::Bitness GetBitness() const override;
  std::uint32_t GetVersion() const override;

 private:
  std::shared_ptr<ISystemInfo> fallback_;
  std::shared_ptr<const Config> config_;
};

}  // namespace ostinel
