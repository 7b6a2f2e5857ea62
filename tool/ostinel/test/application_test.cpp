// The wired program end to end: the built ostinel run as a process.
#include "application.h"
#include "exception.h"
#include "support/program_driver.h"

#include <support/temp_directory.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using test::ProgramRun;
using test::RunOstinel;

// Binary mode keeps "\r\n" as it is, so the comparisons see the exact bytes. A file that can't be
// opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary, destroyed at the end of the statement,
// so the content is flushed and closed before a test starts the tool on it.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Compared as one block, so a count other than 0, a changed tab or another order of the lines
// makes the search for it fail.
const char kSummary[] =
    "===============================================>\n"
    "Summary( failed / skipped / succeeded ):\n"
    "\tManifests: 0 / 0 / 0\n"
    "\tEnvironment: 0 / 0 / 0\n"
    "\tFiles: 0 / 0 / 0\n"
    "\tFile dirs: 0 / 0 / 0\n"
    "\tRegistries: 0 / 0 / 0\n"
    "\tRegistry values: 0 / 0 / 0\n"
    "===============================================>\n";

// An unsigned manifest fails verify as a whole.
const std::string kFailedManifestSummary = [] {
  std::string summary = kSummary;
  // "Manifests: 0" is 12 characters long, so just the first count changes: "0 / 0 / 0" becomes "1
  // / 0 / 0". If the label in kSummary changes, find gives npos and replace throws while the
  // program is still initializing its statics.
  summary.replace(summary.find("Manifests: 0"), 12, "Manifests: 1");
  return summary;
}();

// Lists out of order, with an upper-case path that sorts before its lower-case twin.
const char kUnsorted[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Manifest productName=\"P\" productVersion=\"1\">\r\n"
    "\t<File path=\"b.txt\"><Check type=\"Sha256\" value=\"AQI=\"/><Check type=\"Exists\"/></File>\r\n"
    "\t<File path=\"a.txt\"/>\r\n"
    "\t<File path=\"A.txt\"/>\r\n"
    "\t<Registry path=\"HKLM\\Software\\P\">\r\n"
    "\t\t<Value name=\"Version\" type=\"REG_SZ\"/>\r\n"
    "\t\t<Value name=\"Path\" type=\"REG_EXPAND_SZ\"/>\r\n"
    "\t</Registry>\r\n"
    "</Manifest>\r\n";

TEST(EndToEnd, NormalizeSortsOrdinallyAndWritesTheCanonicalForm) {
  uvo::test::TempDirectory temp;
  const std::string manifest = temp.File("m.xml");
  WriteFile(manifest, kUnsorted);

  const ProgramRun run = RunOstinel({"-n", "-m", manifest});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "SUCCEEDED\n");
  EXPECT_EQ(run.err, "");
  // Ordinal order (upper case first), checks in their order, four spaces, "\n", no declaration.
  const std::string normalized = ReadFile(manifest);
  // 'A' (65) sorts before 'a' (97), and "Path" before "Version" although it was read second.
  // Sha256 stays ahead of Exists, which shows that checks are not sorted: by name they would swap.
  EXPECT_EQ(normalized,
            "<Manifest productName=\"P\" productVersion=\"1\">\n"
            "    <File path=\"A.txt\" />\n"
            "    <File path=\"a.txt\" />\n"
            "    <File path=\"b.txt\">\n"
            "        <Check type=\"Sha256\" value=\"AQI=\" />\n"
            "        <Check type=\"Exists\" />\n"
            "    </File>\n"
            "    <Registry path=\"HKLM\\Software\\P\">\n"
            "        <Value name=\"Path\" type=\"REG_EXPAND_SZ\" />\n"
            "        <Value name=\"Version\" type=\"REG_SZ\" />\n"
            "    </Registry>\n"
            "</Manifest>\n");

  // A normalized manifest stays as it is.
  EXPECT_EQ(RunOstinel({"-n", "-m", manifest}).exitCode, 0);
  // The second run gets its own output as input, so the sorting and the printed form must both be
  // stable.
  EXPECT_EQ(ReadFile(manifest), normalized);
}

// The Path and Hash elements turn into a path attribute and a Check, and the spellings change with
// them: "linux" to "Linux", "SHA256" to "Sha256", minVersionNT to minVersionNt. The value
// edition="any" puts no limit on the file and is left out of the output.
TEST(EndToEnd, NormalizeReadsTheOlderFormIntoTheCurrentOne) {
  uvo::test::TempDirectory temp;
  const std::string manifest = temp.File("old.xml");
  WriteFile(manifest,
            "<IntegrityManifest generationDatetime=\"2020-01-01\">\n"
            "  <File bitness=\"64\" os=\"linux\" edition=\"any\" minVersionNT=\"601\">\n"
            "    <Path>b.txt</Path><Hash algorithm=\"GOST_34.12-2012\">AAEC</Hash>\n"
            "  </File>\n"
            "  <File><Path>a.txt</Path><Hash algorithm=\"SHA256\">AQ==</Hash></File>\n"
            "</IntegrityManifest>\n");

  const ProgramRun run = RunOstinel({"-n", "-m", manifest});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(manifest),
            "<Manifest generationDateTime=\"2020-01-01\">\n"
            "    <File path=\"a.txt\">\n"
            "        <Check type=\"Sha256\" value=\"AQ==\" />\n"
            "    </File>\n"
            "    <File path=\"b.txt\" os=\"Linux\" bitness=\"64\" minVersionNt=\"601\">\n"
            "        <Check type=\"Gost2012\" value=\"AAEC\" />\n"
            "    </File>\n"
            "</Manifest>\n");
}

TEST(EndToEnd, NormalizeRefusesASignedManifestAndLeavesItWhole) {
  uvo::test::TempDirectory temp;
  const std::string manifest = temp.File("signed.xml");
  // The signature is text after the closing root tag, on a line that starts with ":!". The body
  // before it is the unsorted one, so a rewrite of any kind would show in the comparison at the
  // end.
  const std::string content = std::string(kUnsorted) + "\r\n:!QUJD\r\nREVG=\r\n";
  WriteFile(manifest, content);

  const ProgramRun run = RunOstinel({"-n", "-m", manifest});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Can't normalize manifest " + manifest +
                         ": it carries a signature, which normalizing would remove\nFAILED\n");
  EXPECT_EQ(ReadFile(manifest), content);
}

// The cases share one manifest and run in order: verify sees it before normalize rewrites it, and
// generate writes to new.xml, so it leaves the shared file alone.
TEST(EndToEnd, OnlyGenerateAndVerifyPrintTheSummary) {
  uvo::test::TempDirectory temp;
  const std::string manifest = temp.File("m.xml");
  WriteFile(manifest, "<Manifest/>");
  WriteFile(temp.File("c.xml"), "<Configuration/>");
  const struct {
    std::vector<std::string> arguments;
    bool summary;
  } cases[] = {
      {{"-v", "-m", manifest}, true},
      {{"-g", "-c", temp.File("c.xml"), "-m", temp.File("new.xml")}, true},
      {{"-n", "-m", manifest}, false},
      {{"-y", manifest}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const ProgramRun run = RunOstinel(c.arguments);
    // Verifying the unsigned manifest counts one failure, while generating from an empty
    // configuration leaves all counts at 0. For the other actions the block must be absent.
    EXPECT_EQ(run.out.find(c.arguments[0] == "-v" ? kFailedManifestSummary : kSummary) != std::string::npos, c.summary)
        << run.out;
    // The first and the last position are equal when the heading occurs once, and also when it is
    // missing, as both are then npos. Generation goes on to normalize, which must not print a
    // second summary.
    EXPECT_EQ(run.out.find("Summary("), run.out.rfind("Summary(")) << "one summary at most";
  }
}

TEST(EndToEnd, TheConfigurationIsTracedFromLevel800InTheToolsLineForm) {
  uvo::test::TempDirectory temp;
  const std::string manifest = temp.File("m.xml");
  WriteFile(manifest, "<Manifest/>");
  const std::string log = temp.File("trace.log");
  // A line holds the time with milliseconds, a hexadecimal number, the level and the text. The
  // leading group ties the match to the start of a line, so other trace lines may come before it.
  const std::regex line("(^|\n)\\d\\d:\\d\\d:\\d\\d\\.\\d{3} 0x[0-9a-f]+ DBG Application config: \\{");

  // The run at 600 has to come first: both runs use the same log, and a later run adds to what is
  // there, so the text traced at 800 would still be found.
  ASSERT_EQ(RunOstinel({"-n", "-m", manifest, "-L", log, "-l", "600"}).exitCode, 0);
  EXPECT_EQ(ReadFile(log).find("Application config"), std::string::npos);

  ASSERT_EQ(RunOstinel({"-n", "-m", manifest, "-L", log, "-l", "800"}).exitCode, 0);
  const std::string traced = ReadFile(log);
  ASSERT_TRUE(std::regex_search(traced, line)) << traced;
  EXPECT_NE(traced.find("    \"isNormalizeAction\": \"true\",\n"), std::string::npos) << traced;
  // The closing brace right after logLevel shows that it is the last entry and that the dump ends
  // with a line of its own.
  EXPECT_NE(traced.find("    \"logLevel\": \"800\"\n}\n"), std::string::npos) << traced;

  // Without a log file the lines share the standard output with the verdict.
  const ProgramRun run = RunOstinel({"-n", "-m", manifest, "-l", "800"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(std::regex_search(run.out, line)) << run.out;
  EXPECT_TRUE(run.out.ends_with("SUCCEEDED\n")) << run.out;
}

// m.xml is not created here. The error names the trace path and not the manifest, so the tracer is
// set up before the manifest is opened.
TEST(EndToEnd, ADirectoryAsLogFileCannotBeATracer) {
  uvo::test::TempDirectory temp;
  const ProgramRun run = RunOstinel({"-n", "-m", temp.File("m.xml"), "-L", temp.Path()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Can't create tracer. Reason: Trace path " + temp.Path() + " is not a file\nFAILED\n");
}

// In process: whatever way the run ends, the locator is shut down (its trace file closed) and no
// framework object stays alive, which the test support's gate checks after every test.
TEST(Application, EveryWayARunEndsReleasesTheFramework) {
  uvo::test::TempDirectory temp;
  const std::string manifest = temp.File("m.xml");
  WriteFile(manifest, "<Manifest/>");
  auto config = std::make_shared<Config>();
  config->manifest = manifest;
  config->isNormalizeAction = true;
  config->logLevel = 800;
  config->logFile = temp.File("trace.log");

  // Counts the closing lines in the log, one for each shutdown that closed it. The line break in
  // the search text makes the marker count only at the start of a line. The path is read from
  // config at each call, so this must not be used once logFile names a directory.
  const auto closings = [&] {
    const std::string traced = ReadFile(*config->logFile);
    std::size_t count = 0;
    for (std::size_t at = traced.find("\nEnd of trace file"); at != std::string::npos;
         at = traced.find("\nEnd of trace file", at + 1)) {
      ++count;
    }
    return count;
  };

  EXPECT_TRUE(RunConfiguredAction(config));
  const std::string traced = ReadFile(*config->logFile);
  EXPECT_NE(traced.find(" DBG Application config: {\n"), std::string::npos) << traced;
  EXPECT_EQ(closings(), 1u) << traced;

  // The action throws.
  config->manifest = temp.File("missing.xml");
  // The log file is still the one of the first run and is added to, so a proper shutdown after the
  // throw takes the count from 1 to 2.
  EXPECT_THROW(RunConfiguredAction(config), uvo::CheckResultFailedException);
  EXPECT_EQ(closings(), 2u);

  // The tracer cannot be created: the locator made before it is shut down as well.
  config->logFile = temp.Path();
  try {
    RunConfiguredAction(config);
    ADD_FAILURE() << "no tracer, yet the run went on";
  } catch (const std::runtime_error&) {
    // The text is fetched inside the handler, while the exception is still the current one.
    // EXPECT_THROW would check the type only.
    EXPECT_EQ(GetCurrentExceptionText(), "Can't create tracer. Reason: Trace path " + temp.Path() + " is not a file");
  }
}

}  // namespace
}  // namespace ostinel
