// The walk of a generation through the built programs, on copies of the sample installation: no
// file inside a listed tree is left out of the manifest without failing the run, however deep it
// lies or whatever its name, and what is listed verifies from a clean environment too.

#include <gtest/gtest.h>

#include "support/deep_tree.h"
#include "support/program_driver.h"
#include "support/temp_directory.h"
#include "support/test_files.h"

#include <climits>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using test::Get;
using test::Has;
using test::ProgramOptions;
using test::ProgramRun;
using test::Put;
using test::RunOstinel;
using test::RunProcess;

namespace fs = std::filesystem;

const std::string kSamples = OSTINEL_SAMPLES_DIR;
// Absent when the build embeds anchors from a folder without private keys.
const std::string kManifestKey = std::string(OSTINEL_SIGNING_KEYS_DIR) + "/manifest.key";
// Runs a program as root without the capabilities that let root read every file and folder, so
// that a mode of 000 holds for it as for any other user.
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kWithoutReadOverride = "--bounding-set=-dac_override,-dac_read_search";

// The manifest's form of a path below the installation's root.
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class GenerateWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kManifestKey)) GTEST_SKIP() << "this build has no manifest key: " << kManifestKey;
    // The registry value lives in the test's own store, never the user's; text as the main job has it.
    options_.environment["PAL_REGISTRY_DIR"] = dir_.File("registry");
    options_.environment["LANG"] = "C.UTF-8";
    const ProgramRun seeded =
        RunProcess(OSTINEL_SEED_REGISTRY, {"HKLM\\SOFTWARE\\Jyvex\\Sample", "InstallMode", "2"}, options_);
    ASSERT_EQ(seeded.exitCode, 0) << seeded.err;
  }

  // A copy of the sample installation in the folder `name` of the test's folder.
  void Install(const std::string& name) {
    root_ = dir_.File(name);
    manifest_ = root_ + "/manifest.xml";
    fs::copy(kSamples + "/installation", root_, fs::copy_options::recursive);
  }

  ProgramRun Generate(const std::vector<std::string>& launcher = {},
                      const std::string& config = kSamples + "/generate-config.xml") {
    return Run(launcher, {std::string(OSTINEL_PROGRAM), "-g", "-c", config, "-m", manifest_});
  }
  void Sign() {
    const ProgramRun signed_ = RunProcess(OSTINEL_SIGNING_KIT, {"sign", kManifestKey, manifest_}, options_);
    ASSERT_EQ(signed_.exitCode, 0) << signed_.out << signed_.err;
  }
  // `launcher` names a program that runs the rest of the words.
  ProgramRun Verify(const std::vector<std::string>& launcher = {}) {
    return Run(launcher, {std::string(OSTINEL_PROGRAM), "-v", "-V", "-m", manifest_});
  }
  ProgramRun Run(std::vector<std::string> words, const std::vector<std::string>& program) {
    words.insert(words.end(), program.begin(), program.end());
    return RunProcess(words.front(), std::vector<std::string>(words.begin() + 1, words.end()), options_);
  }

  // The item name of a path below the root: the manifest's folder, then the manifest's backslashes.
  std::string Item(const std::string& relative) const { return root_ + "\\" + Backslashed(relative); }

  uvo::test::TempDirectory dir_;
  ProgramOptions options_;
  std::string root_;
  std::string manifest_;
};

// A folder the walk cannot read fails the run as a file it cannot read does: the item names it
// and why, its tree and the manifest fail, no manifest is written, and the rest is still reported.
TEST_F(GenerateWalk, AFolderOrFileTheUserCannotReadFailsTheGenerationNamingIt) {
  struct Case {
    const char* unreadable;
    std::string failure;
  };
  Install("agent");
  const std::vector<Case> cases{
      {"bin/plugins", "File " + Item("bin") + " failed. Reason: Can't read or access directory '" +
                          Item("bin/plugins") + "'. Reason: Permission denied\n"},
      {"bin/plugins/updater.so", "File " + Item("bin/plugins/updater.so") +
                                     " failed. Reason: Can't read or access file '" + Item("bin/plugins/updater.so") +
                                     "'. Reason: Access denied\n"},
  };
  std::vector<std::string> launcher;
  if (::geteuid() == 0) {
    if (!fs::exists(kSetpriv)) GTEST_SKIP() << "root, and no " << kSetpriv << " to drop its read override";
    launcher = {kSetpriv, kWithoutReadOverride};
    const ProgramRun probe = RunProcess(kSetpriv, {kWithoutReadOverride, "true"});
    if (probe.exitCode != 0)
      GTEST_SKIP() << "root, and " << kSetpriv << " cannot drop its read override: " << probe.err;
  }

  for (const Case& test : cases) {
    SCOPED_TRACE(test.unreadable);
    fs::remove(manifest_);
    const fs::path unreadable = root_ + "/" + test.unreadable;
    const fs::perms readable = fs::status(unreadable).permissions();
    fs::permissions(unreadable, fs::perms::none);
    const bool stillReadable = launcher.empty() && ::access(unreadable.c_str(), R_OK) == 0;
    const ProgramRun run = stillReadable ? ProgramRun{} : Generate(launcher);
    fs::permissions(unreadable, readable);
    if (stillReadable) GTEST_SKIP() << "this user reads a file of mode 000";
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, test.failure)) << run.err;
    EXPECT_TRUE(Has(
        run.err, "Directory " + Item("bin") + " failed. Reason: Generation of directory " + Item("bin") + " failed\n"))
        << run.err;
    EXPECT_TRUE(
        Has(run.err, "Manifest " + manifest_ + " failed. Reason: Generation of manifest " + manifest_ + " failed\n"))
        << run.err;
    EXPECT_TRUE(Has(run.out, "File " + Item("bin/jvxsvc") + " succeeded\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "File " + Item("share/doc/README") + " succeeded\n")) << run.out;
    EXPECT_FALSE(fs::exists(manifest_));
  }
}

// A file whose full path passes the system's path length is listed, hashed and verified as any
// other: a change to it fails verification.
TEST_F(GenerateWalk, FilesPastThePathLengthAreListedAndTheirChangeFailsVerification) {
  Install("agent");
  test::MakeDeepTree(root_ + "/share", 25);
  ASSERT_GT(Item("share/" + test::DeepFile(25)).size(), 4096u);

  const ProgramRun generated = Generate();
  ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
  const std::string written = Get(manifest_);
  for (int level = 1; level <= 25; ++level) {
    EXPECT_TRUE(Has(written, "<File path=\"" + Backslashed(test::DeepFile(level)) + "\">"))
        << "f" << level << ".txt in\n"
        << written;
  }
  Sign();
  ProgramRun run = Verify();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "File " + Item("share/" + test::DeepFile(25)) + " succeeded\n")) << run.out;

  test::PutDeep(root_ + "/share", test::DeepFile(25), "planted");
  run = Verify();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(Has(run.err, "File " + Item("share/" + test::DeepFile(25)) +
                               " failed. Reason: Verification mismatch with 'Gost2012' checker. Reason: File " +
                               Item("share/" + test::DeepFile(25)) + " has unexpected hash "))
      << run.err;
  EXPECT_TRUE(run.err.ends_with("FAILED\n")) << run.err;
}

// The line of `output` that begins with `start`; empty when there is none.
std::string LineOf(const std::string& output, const std::string& start) {
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = std::min(output.find('\n', at), output.size());
    if (output.compare(at, start.size(), start) == 0) return output.substr(at, end - at);
    at = end + 1;
  }
  return {};
}

// A listed file replaced by a link to a kernel file that says it is empty and never ends is read no
// further than that size: verification fails it within seconds, naming why.
TEST_F(GenerateWalk, AListedFileLinkedToAnEndlessKernelFileFailsInsteadOfBeingReadForEver) {
  Install("agent");
  const ProgramRun generated = Generate();
  ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
  Sign();
  fs::remove(root_ + "/bin/libjvxcore.so");
  fs::create_symlink("/proc/self/pagemap", root_ + "/bin/libjvxcore.so");
  // A deadline, not a measure: without the bound the read goes on for hundreds of gigabytes.
  const ProgramRun run = Verify({"/usr/bin/timeout", "-s", "KILL", "120"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(LineOf(run.err, "File " + Item("bin/libjvxcore.so") + " failed. Reason: "),
            "File " + Item("bin/libjvxcore.so") +
                " failed. Reason: File changed while read: it holds more than the 0 bytes its size said when it was "
                "opened")
      << run.err;
  EXPECT_TRUE(run.err.ends_with("FAILED\n")) << run.err;
}

// A file past the path length is verified only through the folders its path names: when a folder
// on the way is replaced (by a file holding the listed file's bytes, a link to one, a dangling
// link), or the descriptor folder that reaches below it is missing, every check of a file below it
// fails, naming why, however the file stands: a hash, an existence, and an absence of a file made
// after signing. (A folder that cannot be opened for want of descriptors is the data objects' test:
// a build with sanitizers cannot run a whole program with a descriptor or two to spare.)
TEST_F(GenerateWalk, FilesPastThePathLengthFailWhenTheirWayCannotBeFollowed) {
  root_ = dir_.File("deep");
  manifest_ = root_ + "/manifest.xml";
  fs::create_directories(root_);
  const std::string folder = "share/" + test::DeepFolder(25);
  const std::string content = "the listed file";
  test::PutDeep(root_, folder + "/f.txt", content);
  test::PutDeep(root_, folder + "/g.txt", "there");
  const std::string config = dir_.File("deep-config.xml");
  const auto record = [&](const std::string& name, const char* check) {
    return "<File path=\"%ProductRoot%\\" + Backslashed(folder + "/" + name) + "\"><Check type=\"" + check +
           "\" /></File>";
  };
  Put(config, "<Config><Manifest>" + record("f.txt", "Gost2012") + record("g.txt", "Exists") +
                  record("debug.log", "NotExists") + "</Manifest></Config>");
  const ProgramRun generated = Generate({}, config);
  ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
  Sign();
  ProgramRun run = Verify();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  test::PutDeep(root_, folder + "/debug.log", "made after signing");

  // The folder at which the path is cut into its first piece: whatever stands there in the folder's
  // place is what the path would be taken for.
  const std::string full = root_ + "/" + folder;
  const std::string cut = full.substr(0, full.rfind('/', PATH_MAX / 2));
  const std::string planted = dir_.File("planted");
  Put(planted, content);
  const std::string empty = dir_.File("empty");
  fs::create_directory(empty);

  enum class Fault { kFile, kLinkToFile, kDanglingLink, kNoDescriptorFolder };
  struct Case {
    Fault fault;
    const char* name;
    std::string reason;
  };
  const std::string onItsWay = "Can't open directory '" + cut + "' on its way. Reason: ";
  const std::vector<Case> cases{
      {Fault::kFile, "a file", onItsWay + "Not a directory"},
      {Fault::kLinkToFile, "a link to a file", onItsWay + "Not a directory"},
      {Fault::kDanglingLink, "a dangling link", onItsWay + "No such file or directory"},
      {Fault::kNoDescriptorFolder, "no descriptor folder", "No descriptor folder leads below directory '"},
  };
  std::string skipped;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> launcher;
    bool replaced = false;
    switch (test.fault) {
      case Fault::kFile:
      case Fault::kLinkToFile:
      case Fault::kDanglingLink:
        fs::rename(cut, cut + ".away");
        replaced = true;
        if (test.fault == Fault::kFile) fs::copy_file(planted, cut);
        if (test.fault == Fault::kLinkToFile) fs::create_symlink(planted, cut);
        if (test.fault == Fault::kDanglingLink) fs::create_symlink(dir_.File("gone"), cut);
        break;
      case Fault::kNoDescriptorFolder: {
        // A mount of its own over this process's descriptor folder, in a namespace of its own.
        launcher = {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", "mount --bind \"$0\" /proc/$$/fd && exec \"$@\"",
                    empty};
        const ProgramRun probe = Run(launcher, {"/bin/ls", "-A", "/proc/self/fd"});
        if (probe.exitCode != 0 || !probe.out.empty()) {
          skipped = "no namespace of its own to hide the descriptor folder in: " + probe.out + probe.err;
          continue;
        }
        break;
      }
    }
    run = Verify(launcher);
    if (replaced) {
      fs::remove(cut);
      fs::rename(cut + ".away", cut);
    }
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(run.err.ends_with("FAILED\n")) << run.err;
    for (const std::string name : {"f.txt", "g.txt", "debug.log"}) {
      const std::string line = LineOf(run.err, "File " + Item(folder + "/" + name) + " failed. Reason: ");
      EXPECT_TRUE(Has(line, test.reason)) << name << ": " << test.reason << "\nnot in:\n" << run.err;
    }
  }
  run = Verify();
  EXPECT_EQ(LineOf(run.err, "File " + Item(folder + "/debug.log") + " failed. Reason: Verification mismatch"),
            "File " + Item(folder + "/debug.log") + " failed. Reason: Verification mismatch with 'NotExists' checker. "
            "Reason: File " + Item(folder + "/debug.log") + " exists")
      << run.err;
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Names are UTF-8 whatever the caller's locale: what a UTF-8 environment generated verifies in a
// clean one ("env -i", the "C" locale), a non-ASCII root, folder and file included.
TEST_F(GenerateWalk, AnInstallationWithNonAsciiNamesVerifiesInACleanEnvironment) {
  Install("agent\xC3\xA9");
  fs::create_directories(root_ + "/share/d\xD0\xBE\x63");
  Put(root_ + "/share/d\xD0\xBE\x63/f\xC3\xAFle.txt", "text");
  const ProgramRun generated = Generate();
  ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
  Sign();

  const ProgramRun run = RunProcess("/usr/bin/env", {"-i", "PAL_REGISTRY_DIR=" + dir_.File("registry"), OSTINEL_PROGRAM,
                                                     "-v", "-V", "-m", manifest_});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Has(run.out, "File " + Item("share/d\xD0\xBE\x63/f\xC3\xAFle.txt") + " succeeded\n")) << run.out;
  EXPECT_TRUE(run.out.ends_with("SUCCEEDED\n")) << run.out;
}

}  // namespace
}  // namespace ostinel
