#pragma once
// Runs a program as a child process, the way a user's shell would but without a shell, and hands
// back what it wrote and how it ended.
//
//   ostinel::test::ProgramRun run = ostinel::test::RunOstinel({"-v", "-n"});
//   EXPECT_EQ(run.exitCode, 1);

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostinel::test {

struct ProgramOptions {
  // Added to (or replacing in) the test's own environment; no value removes the variable.
  std::map<std::string, std::optional<std::string>> environment;
  // Empty: the test's own.
  std::string workingDirectory;
  // A file the standard output goes to instead of being captured ("/dev/full" to make writes fail).
  std::optional<std::string> standardOutputFile;
};

struct ProgramRun {
  std::string out;
  std::string err;
  // The exit status; 128 + the signal number when a signal ended the process.
  int exitCode = -1;
};

// `arguments` follow the program path, which is the first word. The standard input reads nothing.
// Throws std::system_error when the process cannot be started.
ProgramRun RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramOptions& options = {});

// The built ostinel program.
ProgramRun RunOstinel(const std::vector<std::string>& arguments, const ProgramOptions& options = {});

// The samples that ship with the tool.
inline const std::string kSamples = OSTINEL_SAMPLES_DIR;
// The private key that signs manifests for the built program, for the signing kit. Absent when the
// build embeds anchors from a folder without private keys.
inline const std::string kManifestKey = std::string(OSTINEL_SIGNING_KEYS_DIR) + "/manifest.key";

// Copies the sample installation to `root`, seeds the registry value it checks into the store that
// `options` names, and generates and signs its manifest at `manifest`. Empty on success, else what
// the failing step wrote.
std::string PrepareSignedSample(const std::string& root, const std::string& manifest, const ProgramOptions& options);

// Whether a program's output holds `part`.
inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace ostinel::test
