#pragma once
// The run behind the command line: the application (framework and tracer), the object factory and
// the one action that the configuration asks for.

#include "config.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>

#include <memory>
#include <string>

namespace ostinel {

// One per run: the root service locator and the tool's tracer over it. Destruction releases the
// tracer, then shuts the locator down (which closes the trace channels).
class Application {
 public:
  // Throws the framework's result-code check exception when the locator cannot be created, and
  // the tracer's creation error. Traces the configuration at level 800.
  explicit Application(const Config& config);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  uvo::ITracer* Tracer() const noexcept { return tracer_.get(); }

 private:
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
};

// The configuration as the level-800 trace shows it: pretty JSON, ending with a line end.
std::string ConfigToJson(const Config& config);

// Builds the application and the factory, creates the configuration's action and runs it. Returns
// the action's verdict; everything it built is released before it returns or throws.
bool RunConfiguredAction(std::shared_ptr<const Config> config);

}  // namespace ostinel
