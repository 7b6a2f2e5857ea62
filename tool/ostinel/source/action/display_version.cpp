/*
 * Joins two build macros into the version text and writes it to the console.
 */
#include "action/display_version.h"

#include "console.h"

#include <string>
#include <utility>

namespace ostinel::action {

const char* VersionText() noexcept {
  // Adjacent literals merge at compile time, so both macros must be string literals and the
  // pointer stays valid throughout.
  return OSTINEL_VERSION "-" OSTINEL_BUILD_TAG;
}

DisplayVersion::DisplayVersion(std::shared_ptr<IConsole> console) noexcept : console_(std::move(console)) {}

bool DisplayVersion::Run() {
  console_->Write(ConsoleMessage::Normal, std::string("Version ") + VersionText() + "\n");
  return true;
}

}  // namespace ostinel::action
