#pragma once
// Rewrites a manifest file with every record list in one fixed order, so that manifests written
// or generated in any order compare line by line.

#include "action/action.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <memory>
#include <string>

namespace ostinel {
class IStorage;
}

namespace ostinel::action {

class Normalize : public IAction, public uvo::TracerProvider {
 public:
  // The tracer may be null.
  Normalize(uvo::ITracer* tracer, std::string manifestPath, std::shared_ptr<IStorage> storage);

  // Loads, sorts and stores the manifest back to its file; true once stored. A manifest that
  // carries a signature is refused, since rewriting it would break the signature.
  bool Run() override;

 private:
  std::string manifestPath_;
  std::shared_ptr<IStorage> storage_;
};

}  // namespace ostinel::action
