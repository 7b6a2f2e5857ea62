#pragma once
// Passes when the file or registry value is absent. A registry value of another type than expected
// fails with the data object's own reason.

#include "factory.h"
#include "ichecker.h"

#include <memory>

namespace ostinel::check {

class NotExists : public IFileChecker, public IRegistryChecker, public uvo::TracerProvider {
 public:
  NotExists(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory);
  void Check(const manifest::Text& path) override;
  void Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) override;

 private:
  std::shared_ptr<IFactory> factory_;
};

}  // namespace ostinel::check
