/*
 * Reads the command line into a Config. CreateArguments makes a FullArguments and runs Parse,
 * which declares the options, stores the words in `variables_` and then lets notifiers copy some
 * values into members; the getters draw on both places. GetConfig gathers the getters' answers and
 * needs a successful Parse before it. Errors are raised as po::error, and ThrowWithHelp adds the
 * help text to the message.
 */
#include "arguments.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/format.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <sstream>
#include <string_view>

namespace ostinel {
namespace {

namespace po = boost::program_options;

constexpr unsigned kLineLength = 80;
constexpr unsigned kMinDescriptionLength = 40;
// An inclusive limit: 1000 is accepted and 1001 is refused.
constexpr std::uint32_t kMaxLogLevel = 1000;

// "architecture( X86_64 | X86 | ... )": the enumeration's names, first value first.
template <class E>
std::string DescribeNames(const char* format) {
  // `format` needs exactly one %1%, which receives the joined names: for names A and B, "bitness(
  // %1% )" becomes "bitness( A | B )".
  std::string names;
  for (const std::string_view name : manifest::EnumNames<E>::kNames) {
    if (!names.empty()) names += " | ";
    names += name;
  }
  return (boost::format(format) % names).str();
}

// Stores the value named exactly `name` in `target`.
template <class E>
auto StoreName(std::optional<E>& target) {
  // Holds `target` by reference and runs only when po::notify is called, so the target must still
  // exist then; Parse passes members. An unknown name throws and leaves the target unchanged.
  return [&target](const std::string& name) {
    const std::optional<E> value = manifest::FromName<E>(name);
    if (!value) throw po::error((boost::format("Invalid name: %1%") % name).str());
    target = value;
  };
}

}  // namespace

// Arguments

Arguments::Arguments() : description_(kLineLength, kMinDescriptionLength) {}

Arguments::~Arguments() = default;

bool Arguments::IsHelpRequested() const {
  // A switch has no default, so it has an entry only when it was given. Options with a default,
  // such as the log level, have one after every successful Parse, and counting them would tell
  // nothing.
  return variables_.count("help") != 0;
}

void Arguments::PrintHelp(std::ostream& out) const {
  out << boost::format("Schema version: %1%") % 2 << '\n';
  // `description_` is filled by Parse; before that, the help shows no options.
  out << description_;
}

std::string Arguments::ToAbsolutePath(const std::string& path) const {
  namespace fs = boost::filesystem;
  // A relative path is taken from the current directory, so the result no longer depends on that
  // directory changing later.
  const fs::path absolute = fs::absolute(fs::path(path));
  boost::system::error_code error;
  // symlink_status looks at the link itself, so a link whose target is missing still counts as
  // existing. The overload with an error code doesn't throw for a missing file; such a path is
  // returned absolute but unresolved, as canonical would fail on it.
  if (!fs::exists(fs::symlink_status(absolute, error))) return absolute.string();
  const fs::path name = absolute.filename();
  // A path ending in a separator or a dot entry has no name of its own to keep, so it is resolved
  // completely: "." becomes the real path of the current directory.
  if (name.empty() || name == "." || name == "..") return fs::canonical(absolute).string();
  // A link at the last component stays as named: following it would move the manifest, and the
  // product root taken from its folder, wherever the link points.
  return (fs::canonical(absolute.parent_path()) / name).string();
}

// FullArguments

bool FullArguments::IsHelpRequested() const {
  // A command line without an action asks for help too. CountActions goes through GetGenerate, so
  // "--generate" without "--config" throws from here, unless "--help" was given, which is tested
  // first.
  return Arguments::IsHelpRequested() || CountActions() == 0;
}

void FullArguments::Parse(const std::vector<std::string>& words) {
  static const std::string archText = DescribeNames<manifest::Arch>("architecture( %1% )");
  static const std::string osText = DescribeNames<manifest::Os>("operation system( %1% )");
  static const std::string osEditionText = DescribeNames<manifest::OsEdition>("operation system edition( %1% )");
  static const std::string bitnessText = DescribeNames<manifest::Bitness>("bitness( %1% )");

  // One option a line, as the help lists them.
  // clang-format off
  po::options_description general("general options");
  general.add_options()
      ("help,h", "produce help message")
      ("manifest,m", po::value<std::string>()->default_value("velmoss.xml")->notifier(
                         [this](const std::string& path) { manifest_ = path; }),
       "manifest file");

  // Makes the value for an option that names a single file; the options differ only in the check
  // type. `type` is captured by value because the notifier runs in po::notify, long after this
  // lambda has returned.
  const auto singleFile = [this](manifest::CheckType type) {
    return po::value<std::string>()->notifier([this, type](const std::string& path) {
      singleFileCheck_ = Config::SingleFileCheck{path, type};
    });
  };
  po::options_description actions("actions");
  actions.add_options()
      ("generate,g", "generate manifest( auto on normalize action )")
      ("verify,v", "verify product with manifest")
      ("normalize,n", "normalize manifest file")
      ("calc-hash,w", singleFile(manifest::CheckType::Gost2012), "calculate default hash for single file")
      ("calc-hash-gost2012,x", singleFile(manifest::CheckType::Gost2012), "calculate hash gost2012 for single file")
      ("calc-hash-sha256,y", singleFile(manifest::CheckType::Sha256), "calculate hash sha256 for single file")
      ("get-value,z", singleFile(manifest::CheckType::Value), "get data of single file in base64 format");

  po::options_description verify("verify");
  verify.add_options()("verbose,V", "extended info output");

  po::options_description generate("generate");
  generate.add_options()
      ("config,c", po::value<std::string>(), "configuration file")
      ("arch", po::value<std::string>()->notifier(StoreName(arch_)), archText.c_str())
      ("os", po::value<std::string>()->notifier(StoreName(os_)), osText.c_str())
      ("os-edition", po::value<std::string>()->notifier(StoreName(osEdition_)), osEditionText.c_str())
      ("bitness", po::value<std::string>()->notifier(StoreName(bitness_)), bitnessText.c_str())
      ("version", po::value<std::uint32_t>()->default_value(0),
       "linux kernel or windows version( depending of --os parameter )");

  po::options_description logging("logging");
  logging.add_options()
      ("log-file,L", po::value<std::string>(), "log file, if not specified - standart output will be used")
      ("log-level,l", po::value<std::uint32_t>()->default_value(600)->notifier([](std::uint32_t level) {
         // The default of 600 passes through this notifier as well.
         if (level > kMaxLogLevel) throw po::error("Wrong trace level");
       }),
       "log level( 0 - 1000 )");

  // clang-format on
  description_.add(general).add(actions).add(verify).add(generate).add(logging);

  // The description is complete by now, so an error raised from here on can be shown with the full
  // help. Storing only parses the words and fills in defaults; the notifiers run in notify, which
  // is when `manifest_`, `singleFileCheck_` and the named values are set.
  po::store(po::command_line_parser(words).options(description_).run(), variables_);
  po::notify(variables_);

  // Has to come after notify, because the single-file action is counted from a member that a
  // notifier sets. "-v -n" counts two and is refused, while "-h -v -n" passes as a request for
  // help.
  if (!IsHelpRequested() && CountActions() >= 2) throw po::error("Too many actions specified");
}

std::shared_ptr<Config> FullArguments::GetConfig() const {
  auto config = std::make_shared<Config>();
  config->manifest = GetManifestPath();
  config->isNormalizeAction = IsNormalize();
  config->singleFileCheck = GetSingleFileCheck();
  config->isVerifyAction = IsVerify();
  config->isVerbose = IsVerbose();
  config->generate = GetGenerate();
  config->logFile = GetLogFile();
  config->logLevel = GetLogLevel();
  // Generation is always followed by normalizing the same manifest and reports verbosely.
  if (config->generate) {
    config->isVerbose = true;
    config->isNormalizeAction = true;
  }
  return config;
}

std::string FullArguments::GetManifestPath() const {
  return ToAbsolutePath(manifest_);
}

bool FullArguments::IsVerify() const {
  return variables_.count("verify") != 0;
}

bool FullArguments::IsNormalize() const {
  return variables_.count("normalize") != 0;
}

std::optional<Config::SingleFileCheck> FullArguments::GetSingleFileCheck() const {
  return singleFileCheck_;
}

bool FullArguments::IsVerbose() const {
  return variables_.count("verbose") != 0;
}

std::optional<Config::Generate> FullArguments::GetGenerate() const {
  // Without "--generate" the options of that group are still parsed and their names checked, but
  // their values go nowhere.
  if (variables_.count("generate") == 0) return std::nullopt;
  const std::optional<std::string> configPath = GetOptionalText("config");
  // An empty "--config" value ends here too, as GetOptionalText treats it as not given. Parse
  // reaches this through CountActions, so the error comes up during parsing and not first in
  // GetConfig.
  if (!configPath) throw po::error("Config path not specified");
  Config::Generate generate;
  generate.configPath = ToAbsolutePath(*configPath);
  generate.arch = arch_;
  generate.os = os_;
  generate.osEdition = osEdition_;
  generate.bitness = bitness_;
  // The default of 0 guarantees an entry; as() throws on a missing one.
  generate.version = variables_["version"].as<std::uint32_t>();
  return generate;
}

std::optional<std::string> FullArguments::GetLogFile() const {
  return GetOptionalText("log-file");
}

std::uint32_t FullArguments::GetLogLevel() const {
  return variables_["log-level"].as<std::uint32_t>();
}

int FullArguments::CountActions() const {
  // Counts what the command line asked for. "--generate" alone is one action, although GetConfig
  // later switches normalizing on with it. Each call runs GetGenerate in full, including its look
  // at the disk to resolve the configuration path.
  return static_cast<int>(GetGenerate().has_value()) + static_cast<int>(IsNormalize()) +
         static_cast<int>(GetSingleFileCheck().has_value()) + static_cast<int>(IsVerify());
}

std::optional<std::string> FullArguments::GetOptionalText(const char* name) const {
  // Tested first because as() throws on an option that was not given. `name` must be an option
  // declared with a std::string value, or as() throws as well.
  if (variables_.count(name) == 0) return std::nullopt;
  std::string text = variables_[name].as<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

// Free functions

void ThrowWithHelp(const Arguments& arguments, const po::error& error) {
  std::ostringstream text;
  // The new exception is a plain po::error with the original message, an empty line and the help,
  // so a handler further up can't tell the original derived type any more.
  text << error.what() << '\n' << '\n';
  arguments.PrintHelp(text);
  throw po::error(text.str());
}

std::shared_ptr<FullArguments> CreateArguments(const std::vector<std::string>& words) {
  // Created outside the wrapped call, so the object and the description Parse has built are still
  // there to print the help from when Parse throws.
  auto arguments = std::make_shared<FullArguments>();
  WithHelpOnError(*arguments, [&] { arguments->Parse(words); });
  return arguments;
}

}  // namespace ostinel
