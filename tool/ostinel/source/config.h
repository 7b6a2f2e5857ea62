#pragma once
// One run's configuration, built from the command line once and only read afterwards.

#include "manifest/types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostinel {

struct Config {
  // Hash or read one file.
  struct SingleFileCheck {
    // As written on the command line, not made absolute.
    std::string path;
    manifest::CheckType type = manifest::CheckType::Gost2012;
  };

  struct Generate {
    // Absolute.
    std::string configPath;
    std::optional<manifest::Arch> arch;
    std::optional<manifest::Os> os;
    std::optional<manifest::OsEdition> osEdition;
    std::optional<manifest::Bitness> bitness;
    // Linux kernel or Windows version of the target; 0 when not given.
    std::uint32_t version = 0;
  };

  // Absolute.
  std::string manifest;
  bool isVerbose = false;
  bool isNormalizeAction = false;
  std::optional<SingleFileCheck> singleFileCheck;
  bool isVerifyAction = false;
  std::optional<Generate> generate;
  bool isDisplayVersion = false;
  std::optional<std::string> logFile;
  std::uint32_t logLevel = 0;
};

}  // namespace ostinel
