// The tool's main job through the built programs: generate a manifest of a copy of the sample
// installation, sign it with the signing kit, verify the installation against it.

#include <signature_library/truv.h>

#include <gtest/gtest.h>

#include "support/program_driver.h"
#include "support/temp_directory.h"
#include "support/test_files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using test::Get;
using test::Has;
using test::kManifestKey;
using test::PrepareSignedSample;
using test::ProgramOptions;
using test::ProgramRun;
using test::Put;
using test::RunOstinel;
using test::RunProcess;

class VerifyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kManifestKey)) GTEST_SKIP() << "this build has no manifest key: " << kManifestKey;
    // The registry value lives in the test's own store, never the user's.
    options_.environment["PAL_REGISTRY_DIR"] = dir_.File("registry");
    ASSERT_EQ(PrepareSignedSample(root_, manifest_, options_), "");
  }

  ProgramRun Verify(const std::string& manifest) { return RunOstinel({"-v", "-V", "-m", manifest}, options_); }

  // Item names are the expanded paths: the manifest's folder, then the manifest's backslashes.
  std::string Item(const std::string& relative) const { return root_ + "\\" + relative; }

  uvo::test::TempDirectory dir_;
  const std::string root_ = dir_.File("agent");
  const std::string manifest_ = dir_.File("agent/manifest.xml");
  ProgramOptions options_;
};

TEST_F(VerifyEndToEnd, ASignedManifestOfAnUntouchedInstallationSucceeds) {
  const ProgramRun run = Verify(manifest_);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string& line : std::vector<std::string>{
           "Environment variable AgentBin succeeded\n",
           "File " + Item("etc\\agent.conf") + " succeeded\n",
           "File " + Item("bin\\debug.log") + " succeeded\n",
           "File " + Item("bin\\jvxsvc") + " succeeded\n",
           "File " + Item("bin\\plugins\\scanner\\scan.so") + " succeeded\n",
           "File " + Item("share\\doc\\README") + " succeeded\n",
           "Directory " + Item("bin") + " succeeded\n",
           "Registry value InstallMode succeeded\n",
           "Registry path HKLM\\SOFTWARE\\Jyvex\\Sample succeeded\n",
           "Manifest " + manifest_ + " succeeded\n",
           "\tManifests: 0 / 0 / 1\n",
           "\tEnvironment: 0 / 0 / 1\n",
           // Two listed files and the five of the two folders.
           "\tFiles: 0 / 0 / 7\n",
           "\tFile dirs: 0 / 0 / 2\n",
           "\tRegistries: 0 / 0 / 1\n",
           "\tRegistry values: 0 / 0 / 1\n",
       }) {
    EXPECT_TRUE(Has(run.out, line)) << line << " in\n" << run.out;
  }
  EXPECT_TRUE(run.out.ends_with("SUCCEEDED\n")) << run.out;
}

// The signature covers every byte before it and the file's name; either change fails the
// manifest before any of its records is looked at.
TEST_F(VerifyEndToEnd, AChangedOrRenamedManifestHasAnInvalidSignature) {
  const std::string changed = dir_.File("agent/changed.xml");
  std::string content = Get(manifest_);
  const std::size_t at = content.find("<File ");
  ASSERT_NE(at, std::string::npos);
  content[at + 1] = 'f';
  Put(changed, content);
  const std::string renamed = dir_.File("agent/renamed.xml");
  std::filesystem::copy_file(manifest_, renamed);

  for (const std::string& manifest : {changed, renamed}) {
    SCOPED_TRACE(manifest);
    const ProgramRun run = Verify(manifest);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "Manifest " + manifest + " failed. Reason: Invalid signature: " +
                                 TRUV_GetResultText(TRUV_ERR_NOT_ALL_VERIFIED) + "\n"))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("FAILED\n")) << run.err;
    EXPECT_TRUE(Has(run.out, "\tManifests: 1 / 0 / 0\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "\tFiles: 0 / 0 / 0\n")) << run.out;
    EXPECT_FALSE(Has(run.out, "SUCCEEDED"));
  }
}

// A file with one check reports that checker's mismatch; one with two reports both under
// "All checks failed:". Each failure fails its folder and the manifest.
TEST_F(VerifyEndToEnd, AChangedInstalledFileFailsItsFolderAndTheManifest) {
  const auto Mismatch = [&](const std::string& checker, const std::string& file) {
    return "Verification mismatch with '" + checker + "' checker. Reason: File " + Item(file) + " has unexpected hash ";
  };
  const struct {
    std::string file;
    // What follows "Reason: " on the file's line, in this order.
    std::vector<std::string> reason;
  } cases[] = {
      {"bin\\plugins\\updater.so", {Mismatch("Gost2012", "bin\\plugins\\updater.so")}},
      {"bin\\jvxsvc",
       {"All checks failed:\n\tChecker [1]: " + Mismatch("Gost2012", "bin\\jvxsvc"),
        "\n\tChecker [2]: " + Mismatch("Sha256", "bin\\jvxsvc")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string posix = root_ + "/" + c.file;
    for (char& ch : posix)
      if (ch == '\\') ch = '/';
    const std::string original = Get(posix);
    Put(posix, original + "changed");

    const ProgramRun run = Verify(manifest_);
    EXPECT_EQ(run.exitCode, 1);
    std::size_t at = run.err.find("File " + Item(c.file) + " failed. Reason: ");
    ASSERT_NE(at, std::string::npos) << run.err;
    for (const std::string& part : c.reason) {
      at = run.err.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << " in\n" << run.err;
    }
    EXPECT_TRUE(Has(run.err, "Directory " + Item("bin") + " failed. Reason: Verification of directory " + Item("bin") +
                                 " failed\n"))
        << run.err;
    EXPECT_TRUE(Has(run.err, "Manifest " + manifest_ + " failed. Reason: Verification of manifest " + manifest_ +
                                 " failed\n"))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("FAILED\n")) << run.err;
    // Every other record is still verified.
    EXPECT_TRUE(Has(run.out, "Directory " + Item("share") + " succeeded\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "\tFiles: 1 / 0 / 6\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "\tFile dirs: 1 / 0 / 1\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "\tManifests: 1 / 0 / 0\n")) << run.out;
    Put(posix, original);
  }
}

// The seeded value is what the manifest expects; another one fails its key.
TEST_F(VerifyEndToEnd, AChangedRegistryValueFailsItsKey) {
  ASSERT_EQ(RunProcess(OSTINEL_SEED_REGISTRY, {"HKLM\\SOFTWARE\\Jyvex\\Sample", "InstallMode", "3"}, options_).exitCode,
            0);
  const ProgramRun run = Verify(manifest_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "Registry value InstallMode failed. Reason: Verification mismatch with 'Value' checker. "
                           "Reason: Registry key InstallMode in HKLM\\SOFTWARE\\Jyvex\\Sample has unexpected value\n"))
      << run.err;
  EXPECT_TRUE(Has(run.err, "Registry path HKLM\\SOFTWARE\\Jyvex\\Sample failed. Reason: Verification of registry path "
                           "HKLM\\SOFTWARE\\Jyvex\\Sample failed\n"))
      << run.err;
  EXPECT_TRUE(Has(run.out, "\tRegistry values: 1 / 0 / 0\n")) << run.out;
}

// A manifest generated into the folder that it lists leaves itself out: were it listed, signing
// would change it and its verification would fail for good.
TEST_F(VerifyEndToEnd, AManifestInsideTheTreeItListsIsLeftOutAndVerifies) {
  const std::string config = dir_.File("whole-tree.xml");
  Put(config, "<Config><Manifest><Files path=\"%ProductRoot%\" isRecursive=\"true\" /></Manifest></Config>");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const ProgramRun generated = RunOstinel({"-g", "-c", config, "-m", manifest_}, options_);
    ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
    EXPECT_FALSE(Has(Get(manifest_), "manifest.xml")) << Get(manifest_);
    EXPECT_TRUE(Has(Get(manifest_), "<File path=\"bin\\jvxsvc\">")) << Get(manifest_);
    const ProgramRun signed_ = RunProcess(OSTINEL_SIGNING_KIT, {"sign", kManifestKey, manifest_}, options_);
    ASSERT_EQ(signed_.exitCode, 0) << signed_.out << signed_.err;
    const ProgramRun run = Verify(manifest_);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  }
}

// As under "env -i": no store named, a home of its own. The registry reads as empty, so its
// checks fail as for missing values, and nothing is written into the home.
TEST_F(VerifyEndToEnd, AVerificationWithoutAStoreWritesNothingIntoTheHome) {
  const std::string home = dir_.File("home");
  std::filesystem::create_directory(home);
  ProgramOptions options;
  for (const char* name : {"PAL_REGISTRY_DIR", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    options.environment[name] = std::nullopt;
  options.environment["HOME"] = home;
  const ProgramRun run = RunOstinel({"-v", "-V", "-m", manifest_}, options);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(Has(run.err, "Registry path HKLM\\SOFTWARE\\Jyvex\\Sample failed")) << run.err;
  EXPECT_TRUE(Has(run.out, "\tFiles: 0 / 0 / 7\n")) << run.out;
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

}  // namespace
}  // namespace ostinel
