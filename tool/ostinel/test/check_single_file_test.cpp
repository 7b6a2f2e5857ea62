/*
 * Runs the program through its command line on files in a temporary folder and compares the exit
 * code, standard output and standard error with exact texts. A passing run exits with 0 and prints
 * the value, a newline and "SUCCEEDED". A failing run exits with 1 and writes the path, the reason
 * and "FAILED" to standard error. Each test builds its own folder and files, so the tests share no
 * state and may run in any order.
 */
#include "support/program_driver.h"
#include "support/test_files.h"

#include <support/temp_directory.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using test::ProgramRun;
using test::RunOstinel;

constexpr char kFirstRfc6986Message[] = "012345678901234567890123456789012345678901234567890123456789012";

TEST(CheckSingleFile, PrintsTheValueOfEachCheckType) {
  uvo::test::TempDirectory temp;
  const struct {
    const char* option;
    std::string content;
    // The value without its line end. For "-z" it is the Base64 of the content itself: "abcd" is
    // four bytes, so the last group holds one byte and ends in "==".
    std::string printed;
  } cases[] = {
      // GOST digests in the library's byte order, which is the order `rhash --gost12-256` prints.
      {"-w", "", "P1OaIT6XyALMIp1HTGqjKoJaNgsqkzqUn9klII2c4bs="},
      {"--calc-hash-gost2012", "", "P1OaIT6XyALMIp1HTGqjKoJaNgsqkzqUn9klII2c4bs="},
      {"-w", kFirstRfc6986Message, "nRUe79hZC4naprpst0r5J13QUQJrsUmkUv2E5eV7VQA="},
      {"-x", kFirstRfc6986Message, "nRUe79hZC4naprpst0r5J13QUQJrsUmkUv2E5eV7VQA="},
      {"-y", "", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"-y", kFirstRfc6986Message, "B09umsMB1dG2328d+4xvicGH6pRdNSzmopJ5qcYwaAs="},
      {"-z", "", ""},
      {"-z", "abc", "YWJj"},
      {"-z", "abcd", "YWJjZA=="},
      {"--get-value", kFirstRfc6986Message,
       "MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIzNDU2Nzg5MDEy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " of " + std::to_string(c.content.size()) + " bytes");
    // One path serves every case, so Put has to replace the previous content before the next run.
    const std::string path = temp.File("input.bin");
    test::Put(path, c.content);
    const ProgramRun run = RunOstinel({c.option, path});
    EXPECT_EQ(run.exitCode, 0);
    // An empty file under "-z" still prints its empty value line, so the whole output is
    // "\nSUCCEEDED\n".
    EXPECT_EQ(run.out, c.printed + "\nSUCCEEDED\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST(CheckSingleFile, MissingFileFails) {
  uvo::test::TempDirectory temp;
  const std::string path = temp.File("missing.bin");
  const std::string reason = "Can't read or access file '" + path + "'. Reason: File not found";
  for (const char* option : {"-w", "-y", "-z"}) {
    SCOPED_TRACE(option);
    const ProgramRun run = RunOstinel({option, path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "File " + path + " failed. Reason: " + reason + "\nFAILED\n");
    // Without a log file the error trace is the only line on the standard output.
    EXPECT_TRUE(run.out.ends_with(" ERR " + reason + "\n")) << run.out;
    // The first newline must be the last character, which leaves room for one line. On empty
    // output both sides would equal npos, so the ends_with check above is what rules that out.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
  }
}

TEST(CheckSingleFile, PathIsTakenLiterally) {
  uvo::test::TempDirectory temp;
  test::ProgramOptions options;
  // Both spellings are set because variable names can be case-sensitive; an expansion by either
  // name would change the path in the messages below.
  options.environment["ProgramFiles"] = temp.Path();
  options.environment["PROGRAMFILES"] = temp.Path();
  test::Put(temp.File("input.bin"), "abc");

  const std::string unexpanded = temp.File("%ProgramFiles%/input.bin");
  const ProgramRun missing = RunOstinel({"-z", unexpanded}, options);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("File " + unexpanded + " failed. Reason: "), std::string::npos) << missing.err;

  // Traced at the debug level, with the path as written.
  test::Put(temp.File("%ProgramFiles%"), "abcd");
  const ProgramRun literal = RunOstinel({"-l", "800", "-z", temp.File("%ProgramFiles%")}, options);
  EXPECT_EQ(literal.exitCode, 0);
  EXPECT_NE(literal.out.find(" DBG Checking file " + temp.File("%ProgramFiles%") + " ...\n"), std::string::npos)
      << literal.out;
  // The leading newline proves that the value starts its own line after the trace output, which
  // shares this stream.
  EXPECT_NE(literal.out.find("\nYWJjZA==\nSUCCEEDED\n"), std::string::npos) << literal.out;
}

// A backslash separates folders: "x\\y" is read as x/y, unless a file is literally named so,
// whose value that of x/y would then pass for.
TEST(CheckSingleFile, ANameHoldingABackslashIsRefusedRatherThanReadAsAnotherFile) {
  uvo::test::TempDirectory temp;
  std::filesystem::create_directory(temp.File("x"));
  test::Put(temp.File("x/y"), "abc");
  const std::string backslashed = temp.File("x\\y");

  // With no file literally named "x\y", the backslash acts as a separator and the content of x/y
  // is read: "abc" gives "YWJj".
  ProgramRun run = RunOstinel({"-z", backslashed});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "YWJj\nSUCCEEDED\n");

  // From here both files exist. x/y stays readable, so the refusal can come only from the literal
  // name, and it must hold for each check type.
  test::Put(backslashed, "literal");
  for (const char* option : {"-w", "-x", "-y", "-z"}) {
    SCOPED_TRACE(option);
    run = RunOstinel({option, backslashed});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "File " + backslashed + " failed. Reason: A backslash separates folders, but a file is named '" +
                           backslashed + "' with one: refused, as another file would be read\nFAILED\n");
  }
}

// Errors of the file system carry the system's own texts, never "Unknown result code".
TEST(CheckSingleFile, FileSystemErrorsGiveTheSystemsTexts) {
  uvo::test::TempDirectory temp;
  // A symbolic link may be created before its target exists, which lets the two links point at
  // each other. Resolving either one then goes round without end until the system gives up.
  std::filesystem::create_symlink(temp.File("loop-b"), temp.File("loop-a"));
  std::filesystem::create_symlink(temp.File("loop-a"), temp.File("loop-b"));
  // The 300-character name exceeds the usual limit of 255 for one path component, so the system
  // refuses the name itself rather than reporting a missing file.
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {temp.File(std::string(300, 'n')), "The filename or extension is too long."},
      {temp.File("loop-a"), "The name of the file cannot be resolved by the system."},
      {temp.Path(), "Access denied (it is a directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const ProgramRun run = RunOstinel({"-z", c.path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "File " + c.path + " failed. Reason: Can't read or access file '" + c.path +
                           "'. Reason: " + c.reason + "\nFAILED\n");
  }
}

}  // namespace
}  // namespace ostinel
