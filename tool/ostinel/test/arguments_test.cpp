/*
 * Checks how command-line words turn into a Config, a request for help or an error, without
 * running an action. Words puts a program name before the options, CreateArguments parses the
 * list, and the tests then read IsHelpRequested and GetConfig or catch the program_options error.
 * The help text expected in errors is printed by the parser itself, so only one test depends on
 * its wording. Expected paths are built from the current directory or from a temporary directory
 * with links in it.
 */
#include "arguments.h"

#include <support/temp_directory.h>

#include <boost/filesystem/operations.hpp>
#include <boost/program_options/errors.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ostinel {
namespace {

// The first word stands where argv[0] would and is not an option, so Words({}) is a command line
// without arguments.
std::vector<std::string> Words(std::initializer_list<std::string> arguments) {
  std::vector<std::string> words{"/usr/bin/ostinel"};
  words.insert(words.end(), arguments);
  return words;
}

// Parsing the program name alone is a request for help and not an error, so this gives the full
// text without any option set.
std::string Help() {
  FullArguments arguments;
  arguments.Parse(Words({}));
  std::ostringstream help;
  arguments.PrintHelp(help);
  return help.str();
}

// The whole text of the command-line error, or "" when the words parse.
std::string ParseError(std::initializer_list<std::string> arguments) {
  try {
    // Only the errors of program_options are turned into text. An exception of another type leaves
    // the function and fails the test, so the checks made by the tool itself have to use that type
    // as well.
    CreateArguments(Words(arguments));
  } catch (const boost::program_options::error& error) {
    return error.what();
  }
  return "";
}

// Uses Boost's view of the current directory, taken at the time of the call. Relative paths are
// expected to be put under it.
std::string Cwd() {
  return boost::filesystem::current_path().string();
}

TEST(CommandLine, HelpListsTheGroupsInOrderWithTheirOptions) {
  const std::string help = Help();
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(help.rfind("Schema version: 2\n\ngeneral options:\n", 0), 0u) << help;
  std::size_t at = 0;
  // The descriptions are given in pieces because the help wraps them: the list of architectures,
  // for example, is looked up as two texts, one for each printed line.
  for (const char* text : {"-h [ --help ]",
                           "produce help message",
                           "-m [ --manifest ] arg (=velmoss.xml)",
                           "manifest file",
                           "\nactions:\n",
                           "-g [ --generate ]",
                           "generate manifest( auto on normalize",
                           "-v [ --verify ]",
                           "-n [ --normalize ]",
                           "-w [ --calc-hash ] arg",
                           "-x [ --calc-hash-gost2012 ] arg",
                           "-y [ --calc-hash-sha256 ] arg",
                           "-z [ --get-value ] arg",
                           "get data of single file in base64",
                           "\nverify:\n",
                           "-V [ --verbose ]",
                           "extended info output",
                           "\ngenerate:\n",
                           "-c [ --config ] arg",
                           "--arch arg",
                           "architecture( X86_64 | X86 | IA64 |",
                           "ARM32 | ARM64 | E2K32 | E2K64 )",
                           "--os arg",
                           "operation system( Linux | Windows |",
                           "--os-edition arg",
                           "operation system edition( Server |",
                           "--bitness arg",
                           "bitness( 32 | 64 )",
                           "--version arg (=0)",
                           "linux kernel or windows version(",
                           "\nlogging:\n",
                           "-L [ --log-file ] arg",
                           "log file, if not specified - standart",
                           "-l [ --log-level ] arg (=600)",
                           "log level( 0 - 1000 )"}) {
    // Each search starts where the last text was found, so a text that stands only before that
    // point counts as missing. This checks the order along with the presence.
    const std::size_t found = help.find(text, at);
    // Has to stop the test: going on with npos as the start would make every later text fail too.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << help;
    at = found;
  }
  EXPECT_EQ(help.back(), '\n');
}

TEST(CommandLine, HelpIsRequestedByTheOptionOrByNoAction) {
  // Options such as -V, -m and -L only modify a run, and a stray word is ignored, so none of them
  // counts as an action. With -h and -v together, help wins.
  for (const auto& words : {Words({}), Words({"-V"}), Words({"-h"}), Words({"-h", "-v"}), Words({"stray.xml"}),
                            Words({"-m", "other.xml", "-L", "log.txt"})}) {
    // Element 0 is the program name, so the label comes from the first real argument, if there is
    // one.
    SCOPED_TRACE(words.size() > 1 ? words[1] : "no arguments");
    EXPECT_TRUE(CreateArguments(words)->IsHelpRequested());
  }
  for (const auto& words : {Words({"-v"}), Words({"-n"}), Words({"-w", "a"}), Words({"stray.xml", "-v"}),
                            Words({"-g", "-c", "config.xml"})}) {
    SCOPED_TRACE(words[1]);
    EXPECT_FALSE(CreateArguments(words)->IsHelpRequested());
  }
}

TEST(CommandLine, ErrorsCarryTheirTextABlankLineAndTheHelp) {
  const std::string help = Help();
  // Names must match exactly: "x86_64" fails where "X86_64" is listed, and a trailing blank is
  // enough to refuse "Server ". Level 1001 is the first one beyond the range. Generation with -n
  // is refused although generation turns normalizing on itself, so the count has to go by the
  // options given and not by the resulting flags. The initializer lists refer to arrays that live
  // as long as cases.
  const struct {
    std::initializer_list<std::string> arguments;
    std::string text;
  } cases[] = {
      {{"-v", "-n"}, "Too many actions specified"},
      {{"-g", "-c", "config.xml", "-n"}, "Too many actions specified"},
      {{"-w", "a", "-v"}, "Too many actions specified"},
      {{"-g"}, "Config path not specified"},
      {{"-g", "-c", ""}, "Config path not specified"},
      // The configuration is looked for while the actions are counted.
      {{"-g", "-v"}, "Config path not specified"},
      {{"--arch", "x86_64", "-v"}, "Invalid name: x86_64"},
      {{"--os", "linux", "-v"}, "Invalid name: linux"},
      {{"--os-edition", "Server ", "-v"}, "Invalid name: Server "},
      {{"--bitness", "86", "-v"}, "Invalid name: 86"},
      {{"-l", "1001", "-v"}, "Wrong trace level"},
      // The notifiers run with help too.
      {{"-h", "-l", "2000"}, "Wrong trace level"},
      {{"--undeclared"}, "unrecognised option '--undeclared'"},
      {{"-v", "-m"}, "the required argument for option '--manifest' is missing"},
      {{"-m", "a", "-m", "b", "-v"}, "option '--manifest' cannot be specified more than once"},
      {{"-v", "-l", "high"}, "the argument ('high') for option '--log-level' is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares the whole message, so the help must be added once, after one blank line, for the
    // parser's own errors as well as for the tool's.
    EXPECT_EQ(ParseError(c.arguments), c.text + "\n\n" + help);
  }
}

// The winner does not depend on the order of the words: -w with -z gives the path and type of -z
// both ways. The long name that sorts last decides, so calc-hash-sha256 beats calc-hash-gost2012
// even when given first.
TEST(CommandLine, SingleFileOptionsMakeOneActionAndTheLastNameWins) {
  const struct {
    std::initializer_list<std::string> arguments;
    std::string path;
    manifest::CheckType type;
  } cases[] = {
      {{"-w", "a"}, "a", manifest::CheckType::Gost2012},
      {{"--calc-hash-gost2012", "a"}, "a", manifest::CheckType::Gost2012},
      {{"-y", "a"}, "a", manifest::CheckType::Sha256},
      {{"-w", "a", "-z", "b"}, "b", manifest::CheckType::Value},
      {{"-z", "b", "-w", "a"}, "b", manifest::CheckType::Value},
      {{"-y", "b", "-x", "a"}, "b", manifest::CheckType::Sha256},
      // Not made absolute.
      {{"-x", "../relative/file"}, "../relative/file", manifest::CheckType::Gost2012},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::shared_ptr<Config> config = CreateArguments(Words(c.arguments))->GetConfig();
    // The lines below dereference the optional, so the test must stop here when it is empty.
    ASSERT_TRUE(config->singleFileCheck);
    EXPECT_EQ(config->singleFileCheck->path, c.path);
    EXPECT_EQ(config->singleFileCheck->type, c.type);
    EXPECT_FALSE(config->isVerifyAction || config->isNormalizeAction || config->generate || config->isVerbose);
  }
}

TEST(CommandLine, ConfigurationOfAVerifyRun) {
  // The stray word has no effect. The manifest path is made absolute, while the log path stays as
  // given. Level 1000 is the highest one accepted.
  const std::shared_ptr<Config> config =
      CreateArguments(Words({"stray", "-v", "-V", "-m", "m.xml", "-L", "run.log", "-l", "1000"}))->GetConfig();
  EXPECT_EQ(config->manifest, Cwd() + "/m.xml");
  EXPECT_TRUE(config->isVerifyAction);
  EXPECT_TRUE(config->isVerbose);
  EXPECT_FALSE(config->isNormalizeAction);
  EXPECT_FALSE(config->generate);
  EXPECT_FALSE(config->singleFileCheck);
  EXPECT_FALSE(config->isDisplayVersion);
  EXPECT_EQ(config->logFile, "run.log");
  EXPECT_EQ(config->logLevel, 1000u);

  // Shows the defaults: velmoss.xml in the current directory and level 600. Normalizing asked for
  // by itself is not verbose, unlike the normalizing that follows a generation.
  const std::shared_ptr<Config> defaults = CreateArguments(Words({"-n", "-L", ""}))->GetConfig();
  EXPECT_EQ(defaults->manifest, Cwd() + "/velmoss.xml");
  EXPECT_TRUE(defaults->isNormalizeAction);
  EXPECT_FALSE(defaults->isVerbose);
  EXPECT_EQ(defaults->logFile, std::nullopt);
  EXPECT_EQ(defaults->logLevel, 600u);
}

TEST(CommandLine, GenerationIsFollowedByNormalizingVerbosely) {
  // Neither -n nor -V is given, so the two flags checked below come from -g alone.
  const std::shared_ptr<Config> config =
      CreateArguments(Words({"-g", "-c", "conf.xml", "--arch", "E2K64", "--os", "Windows", "--os-edition", "Desktop",
                             "--bitness", "32", "--version", "601"}))
          ->GetConfig();
  ASSERT_TRUE(config->generate);
  EXPECT_EQ(config->generate->configPath, Cwd() + "/conf.xml");
  EXPECT_EQ(config->generate->arch, manifest::Arch::E2K64);
  EXPECT_EQ(config->generate->os, manifest::Os::Windows);
  EXPECT_EQ(config->generate->osEdition, manifest::OsEdition::Desktop);
  EXPECT_EQ(config->generate->bitness, manifest::Bitness::Bits32);
  EXPECT_EQ(config->generate->version, 601u);
  EXPECT_TRUE(config->isVerbose);
  EXPECT_TRUE(config->isNormalizeAction);
  EXPECT_EQ(config->manifest, Cwd() + "/velmoss.xml");

  const std::shared_ptr<Config> bare = CreateArguments(Words({"-g", "-c", "conf.xml"}))->GetConfig();
  ASSERT_TRUE(bare->generate);
  // Filters that were not given stay empty instead of taking a default value; only the version has
  // one, 0.
  EXPECT_FALSE(bare->generate->arch || bare->generate->os || bare->generate->osEdition || bare->generate->bitness);
  EXPECT_EQ(bare->generate->version, 0u);
}

TEST(CommandLine, ExistingPathsAreMadeCanonicalOthersOnlyAbsolute) {
  uvo::test::TempDirectory temp;
  // The temporary directory may itself lie behind a link. Resolving it first keeps the expected
  // paths equal to what the tool resolves.
  const std::string root = std::filesystem::canonical(temp.Path()).string();
  std::filesystem::create_directory(root + "/real");
  std::ofstream(root + "/real/file.xml") << "x";
  std::filesystem::create_directory_symlink(root + "/real", root + "/link");
  std::filesystem::create_symlink(root + "/real/file.xml", root + "/real/alias.xml");
  // The target gone.xml is never created, so this link exists while the file it names does not.
  std::filesystem::create_symlink(root + "/real/gone.xml", root + "/real/dangling.xml");

  FullArguments arguments;
  // Resolved step by step: link leads to real, ".." goes back to the root, and the second link
  // leads to real again.
  EXPECT_EQ(arguments.ToAbsolutePath(root + "/link/../link/file.xml"), root + "/real/file.xml");
  // The file does not exist, so the path is kept as written and even the link in its folder part
  // stays.
  EXPECT_EQ(arguments.ToAbsolutePath(root + "/link/missing.xml"), root + "/link/missing.xml");
  EXPECT_EQ(arguments.ToAbsolutePath("not-here.xml"), Cwd() + "/not-here.xml");
  // A link at the last component is named, not followed; the folders before it are resolved.
  EXPECT_EQ(arguments.ToAbsolutePath(root + "/link/alias.xml"), root + "/real/alias.xml");
  // The link itself exists, which is enough: its folder is resolved and the dot dropped, although
  // the target is missing.
  EXPECT_EQ(arguments.ToAbsolutePath(root + "/link/./dangling.xml"), root + "/real/dangling.xml");
  // Here the dot is the last component, which makes link one of the folders before it, so it is
  // followed.
  EXPECT_EQ(arguments.ToAbsolutePath(root + "/link/."), root + "/real");
}

}  // namespace
}  // namespace ostinel
