#pragma once
// The console host: loads the plug-in library, keeps the console's side (its window, interface
// set, storages and containers) and runs script commands against the plug-in, writing every call
// with its arguments and its answer.

#include "script.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace console {

class Host {
 public:
  // Loads `pluginFolder`/plugin.so. Throws std::runtime_error when it cannot be loaded.
  Host(std::ostream& out, const std::string& pluginFolder);
  // Releases what the host still holds (each release written), then unloads the library.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs the commands in order. A malformed or unknown command is written and passed over; the
  // answer is false when there was one, or when a command failed: the host could not do it, a
  // module did not load (named with the loader's reason) or the base GUI refused an edit (named
  // with its reason). Errors the plug-in throws are answers, not failures.
  bool Run(const std::vector<Command>& commands);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace console
