#pragma once
// Passes when the file or registry value exists; never reads its content.

#include "factory.h"
#include "ichecker.h"

#include <memory>

namespace ostinel::check {

class Exists : public IFileChecker, public IRegistryChecker, public uvo::TracerProvider {
 public:
  Exists(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory);
  void Check(const manifest::Text& path) override;
  void Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) override;

 private:
  std::shared_ptr<IFactory> factory_;
};

}  // namespace ostinel::check
