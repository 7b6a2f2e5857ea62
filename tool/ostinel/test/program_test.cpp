/*
 * Runs the tool through the test driver and pins what a caller sees: the exit code and the exact
 * text on both output streams. The output of a run without arguments serves as the reference help
 * text, which later expectations embed whole. Two tests give the driver /bin/sh instead, so that
 * its own handling of environment, folder, pipes and signals is checked apart from the tool. The
 * last test calls RunProgram directly on string streams.
 */
#include "program.h"

#include "support/program_driver.h"

#include <support/temp_directory.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace ostinel {
namespace {

using test::ProgramRun;
using test::RunOstinel;

TEST(ProgramEntry, NoArgumentsPrintsTheHelpAndSucceeds) {
  const ProgramRun run = RunOstinel({});
  EXPECT_EQ(run.exitCode, 0);
  // With a start position of 0, rfind can match only at index 0, so this is a "starts with" check
  // that still leaves the rest of the help free to change.
  EXPECT_EQ(run.out.rfind("Schema version: 2\n\ngeneral options:\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\nlogging:\n"), std::string::npos);
  // No verdict line.
  EXPECT_EQ(run.out.find("SUCCEEDED"), std::string::npos);
  EXPECT_EQ(run.err, "");

  // Help wins over an action, and a stray word is no action.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-h", "-v"}, {"-V", "stray.xml"}}) {
    SCOPED_TRACE(arguments[0]);
    const ProgramRun help = RunOstinel(arguments);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, run.out);
    EXPECT_EQ(help.err, "");
  }
}

TEST(ProgramEntry, CommandLineErrorsPrintTextBlankLineHelpAndFail) {
  const std::string help = RunOstinel({}).out;
  // The rows with two actions fail whether or not the config path is there, and the last trace
  // level row shows that a bad level is an error even beside -h.
  const struct {
    std::vector<std::string> arguments;
    std::string text;
  } cases[] = {
      {{"-v", "-n"}, "Too many actions specified"},
      {{"-g"}, "Config path not specified"},
      {{"-g", "-c", "config.xml", "-n"}, "Too many actions specified"},
      {{"--arch", "x86_64", "-g", "-c", "config.xml"}, "Invalid name: x86_64"},
      {{"-l", "1001", "-v"}, "Wrong trace level"},
      {{"-h", "-l", "2000"}, "Wrong trace level"},
      {{"--undeclared"}, "unrecognised option '--undeclared'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ProgramRun run = RunOstinel(c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // The whole stream is compared, so the help must come out byte for byte as in a run without
    // arguments, with the verdict after it.
    EXPECT_EQ(run.err, c.text + "\n\n" + help + "\nFAILED\n");
  }
}

TEST(ProgramEntry, FailuresOutsideTheCommandLineCarryNoHelp) {
  {
    // The action's own failure.
    uvo::test::TempDirectory temp;
    const ProgramRun run = RunOstinel({"-n", "-m", temp.File("missing.xml")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "File not found\nFAILED\n");
    // The failed run must not have created the file it was told to read.
    EXPECT_FALSE(std::ifstream(temp.File("missing.xml")));
  }
  {
    test::ProgramOptions options;
    options.environment["LC_ALL"] = "xx_XX.no-such-locale";
    const ProgramRun run = RunOstinel({"-v"}, options);
    EXPECT_EQ(run.exitCode, 1);
    // Only the word is looked for, because the full message comes from outside this test and may
    // differ between standard libraries.
    EXPECT_NE(run.err.find("locale"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Schema version"), std::string::npos);
    EXPECT_TRUE(run.err.ends_with("\nFAILED\n")) << run.err;
  }
}

TEST(ProgramEntry, AFailedWriteToTheStandardOutputFailsTheRun) {
  test::ProgramOptions options;
  // This Linux device opens normally and fails each write for lack of space, so the error shows
  // only once output is really written.
  options.standardOutputFile = "/dev/full";
  const ProgramRun run = RunOstinel({}, options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "Cannot write to the standard output\nFAILED\n");
}

TEST(ProgramEntry, RunsInTheGivenDirectoryWithTheGivenEnvironment) {
  // The driver itself, on a program whose every effect shows.
  uvo::test::TempDirectory temp;
  test::ProgramOptions options;
  options.environment["OSTINEL_DRIVER_CHECK"] = "seen";
  // A null value removes the variable. The shell's ${NAME-unset} falls back only for a variable
  // that does not exist, so one left behind empty would give "seen" and not "seenunset".
  options.environment["OSTINEL_DRIVER_GONE"] = std::nullopt;
  options.workingDirectory = temp.Path();
  const ProgramRun run = test::RunProcess(
      "/bin/sh", {"-c", "pwd; echo \"$OSTINEL_DRIVER_CHECK${OSTINEL_DRIVER_GONE-unset}\" >&2; exit 3"}, options);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, temp.Path() + "\n");
  EXPECT_EQ(run.err, "seenunset\n");
}

TEST(ProgramEntry, TheDriverReadsBothPipesTogetherAndReportsASignal) {
  // Far more than a pipe holds, first all on the standard error: reading one pipe to its end
  // before the other would never return.
  const std::size_t size = 1 << 20;
  const std::string fill = "head -c " + std::to_string(size) + " /dev/zero";
  const ProgramRun run = test::RunProcess(
      "/bin/sh", {"-c", fill + " | tr '\\0' e >&2; " + fill + " | tr '\\0' o; kill -9 $$"});
  // $$ is the shell's own process id, so the shell dies by signal 9 after both pipelines are done,
  // and the driver reports 128 + 9 = 137.
  EXPECT_EQ(run.exitCode, 128 + 9);
  EXPECT_EQ(run.out, std::string(size, 'o'));
  EXPECT_EQ(run.err, std::string(size, 'e'));
}

TEST(ProgramEntry, InProcessTheVerdictFollowsTheStreams) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunProgram({"ostinel"}, out, err), 0);
  EXPECT_EQ(out.str().rfind("Schema version: 2\n", 0), 0u);
  EXPECT_EQ(err.str(), "");

  std::ostringstream broken;
  // A stream already in the bad state refuses all output, which stands in for a full device
  // without a child process.
  broken.setstate(std::ios::badbit);
  std::ostringstream brokenErr;
  EXPECT_EQ(RunProgram({"ostinel"}, broken, brokenErr), 1);
  EXPECT_EQ(brokenErr.str(), "Cannot write to the standard output\nFAILED\n");
}

}  // namespace
}  // namespace ostinel
