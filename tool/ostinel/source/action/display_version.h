#pragma once
// Prints the program's version.

#include "action/action.h"

#include <memory>

namespace ostinel {
class IConsole;
}

namespace ostinel::action {

// The build's version: a dotted four-part number, a dash and a ten-character build tag.
const char* VersionText() noexcept;

class DisplayVersion : public IAction {
 public:
  explicit DisplayVersion(std::shared_ptr<IConsole> console) noexcept;

  // Writes "Version <text>" as a Normal line; always true.
  bool Run() override;

 private:
  std::shared_ptr<IConsole> console_;
};

}  // namespace ostinel::action
