#pragma once
// Runs a list of checks in order until one passes; the item passes when any one does.

#include "factory.h"
#include "ichecker.h"

#include <functional>
#include <memory>
#include <vector>

namespace ostinel::check {

class AnyOf : public IFileChecker, public IRegistryChecker, public uvo::TracerProvider {
 public:
  AnyOf(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory, std::vector<manifest::CheckInfo> checks);
  // Every checker is created before the first one runs, so an unknown type fails before any check.
  void Check(const manifest::Text& path) override;
  void Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) override;

 private:
  // Stops at the first that returns. All failing: one check's own exception, or, for two or more,
  // AllChecksFailedException with each one's text.
  void RunChecks(const std::vector<std::function<void()>>& checks);

  std::shared_ptr<IFactory> factory_;
  std::vector<manifest::CheckInfo> checks_;
};

}  // namespace ostinel::check
