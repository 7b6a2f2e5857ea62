#pragma once
// Prints, as base64 text, the value a check of the given type would expect for one file.

#include "action/action.h"
#include "manifest/types.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <memory>
#include <string>

namespace ostinel {
class IConsole;
class IFactory;
class IProcessor;
}  // namespace ostinel

namespace ostinel::action {

class CheckSingleFile : public IAction, public uvo::TracerProvider {
 public:
  // The tracer may be null; the processor reports failures on the console.
  CheckSingleFile(uvo::ITracer* tracer, std::string path, manifest::CheckType type, std::shared_ptr<IFactory> factory,
                  std::shared_ptr<IProcessor> processor, std::shared_ptr<IConsole> console);

  // True when the value was computed and printed.
  bool Run() override;

 private:
  std::string path_;
  manifest::CheckType type_;
  std::shared_ptr<IFactory> factory_;
  std::shared_ptr<IProcessor> processor_;
  std::shared_ptr<IConsole> console_;
};

}  // namespace ostinel::action
