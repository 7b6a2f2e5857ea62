#include "program.h"

#include "application.h"
#include "arguments.h"
#include "exception.h"

#include <boost/filesystem/path.hpp>

#include <langinfo.h>

#include <locale>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace ostinel {
namespace {

constexpr char kFailed[] = "FAILED";
constexpr char kSucceeded[] = "SUCCEEDED";

// The user's default locale, but its text always UTF-8: manifests, configurations and the names
// they list are UTF-8 whatever the caller's environment, so that a clean one ("env -i", the "C"
// locale) reads what a UTF-8 one wrote. A system without a UTF-8 locale keeps the user's.
void UseDefaultLocaleWithUtf8Text() {
  std::locale::global(std::locale(""));
  if (std::string_view(nl_langinfo(CODESET)) == "UTF-8") return;
  try {
    std::locale::global(std::locale(std::locale(), "C.UTF-8", std::locale::ctype));
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

void ReportOutputFailure(std::ostream& err) {
  err << "Cannot write to the standard output" << '\n' << kFailed << std::endl;
}

int RunProgram(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  bool succeeded = false;
  try {
    UseDefaultLocaleWithUtf8Text();
    boost::filesystem::path::imbue(std::locale());

    std::shared_ptr<FullArguments> arguments = CreateArguments(words);
    if (arguments->IsHelpRequested()) {
      arguments->PrintHelp(out);
      if (!out.flush()) {
        ReportOutputFailure(err);
        return 1;
      }
      return 0;
    }
    std::shared_ptr<const Config> config = WithHelpOnError(*arguments, [&] { return arguments->GetConfig(); });
    succeeded = RunConfiguredAction(std::move(config));
  } catch (...) {
    err << GetCurrentExceptionText() << '\n' << kFailed << std::endl;
    return 1;
  }

  if (!succeeded) {
    err << kFailed << std::endl;
    return 1;
  }
  // Output the action wrote may have been lost before: the verdict then is no success.
  if (!(out << kSucceeded << std::endl)) {
    ReportOutputFailure(err);
    return 1;
  }
  return 0;
}

}  // namespace ostinel
