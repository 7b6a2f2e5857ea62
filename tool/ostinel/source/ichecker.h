#pragma once
// One check of a file or of a registry value: returns when it holds, throws the reason otherwise.

#include "manifest/manifest.h"

namespace ostinel {

class IFileChecker {
 public:
  virtual ~IFileChecker() = default;
  virtual void Check(const manifest::Text& path) = 0;
};

class IRegistryChecker {
 public:
  virtual ~IRegistryChecker() = default;
  virtual void Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) = 0;
};

}  // namespace ostinel
