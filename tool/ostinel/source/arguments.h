#pragma once
// The command line: words to one run configuration, and the help text.

#include "config.h"
#include "manifest/types.h"

#include <boost/program_options/errors.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostinel {

class Arguments {
 public:
  Arguments();
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  // Here only the help option; see FullArguments.
  virtual bool IsHelpRequested() const;
  virtual void PrintHelp(std::ostream& out) const;
  virtual ~Arguments();
  // Absolute against the current directory; when the path exists, its folders are resolved to
  // their canonical form but a link at its last component is kept, not followed.
  virtual std::string ToAbsolutePath(const std::string& path) const;
  // Throws boost::program_options::error for any command-line error.
  virtual void Parse(const std::vector<std::string>& words) = 0;
  virtual std::shared_ptr<Config> GetConfig() const = 0;

 protected:
  boost::program_options::options_description description_;
  boost::program_options::variables_map variables_;
};

class FullArguments : public Arguments {
 public:
  // Also when no action is requested.
  bool IsHelpRequested() const override;
  void Parse(const std::vector<std::string>& words) override;
  std::shared_ptr<Config> GetConfig() const override;

  virtual std::string GetManifestPath() const;
  virtual bool IsVerify() const;
  virtual bool IsNormalize() const;
  virtual std::optional<Config::SingleFileCheck> GetSingleFileCheck() const;
  virtual bool IsVerbose() const;
  // Throws boost::program_options::error when generate is given without a configuration file.
  virtual std::optional<Config::Generate> GetGenerate() const;
  virtual std::optional<std::string> GetLogFile() const;
  virtual std::uint32_t GetLogLevel() const;

  // How many of generate, normalize, a single-file check and verify were requested.
  int CountActions() const;

 private:
  std::optional<std::string> GetOptionalText(const char* name) const;

  std::string manifest_;
  std::optional<Config::SingleFileCheck> singleFileCheck_;
  std::optional<manifest::Arch> arch_;
  std::optional<manifest::Os> os_;
  std::optional<manifest::OsEdition> osEdition_;
  std::optional<manifest::Bitness> bitness_;
};

// A parsed command line; errors come as boost::program_options::error carrying the help text.
std::shared_ptr<FullArguments> CreateArguments(const std::vector<std::string>& words);

// Throws a new command-line error whose text is `error`'s text, a blank line and the help.
[[noreturn]] void ThrowWithHelp(const Arguments& arguments, const boost::program_options::error& error);

// Runs `call`; a command-line error out of it comes with the help. Other exceptions pass unchanged.
template <class Call>
decltype(auto) WithHelpOnError(const Arguments& arguments, Call&& call) {
  try {
    return call();
  } catch (const boost::program_options::error& error) {
    ThrowWithHelp(arguments, error);
  }
}

}  // namespace ostinel
