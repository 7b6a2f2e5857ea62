// A verification only reads the registry: whatever is at the store's name, a link or an empty
// file, it fails the registry's checks and leaves every file as it was.

#include <gtest/gtest.h>

#include "support/program_driver.h"
#include "support/temp_directory.h"
#include "support/test_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using test::Get;
using test::Has;
using test::kManifestKey;
using test::Names;
using test::PrepareSignedSample;
using test::ProgramOptions;
using test::ProgramRun;
using test::Put;
using test::RunOstinel;

// The mask drops the file type and keeps the permission, set-id and sticky bits. stat follows
// links, so a link yields its target's mode, and a failed call yields 0, which cannot pass for
// 0644.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class VerifyStoreLink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kManifestKey)) GTEST_SKIP() << "this build has no manifest key: " << kManifestKey;
    ProgramOptions options;
    options.environment["PAL_REGISTRY_DIR"] = seeded_;
    ASSERT_EQ(PrepareSignedSample(root_, manifest_, options), "");
    // This also proves that preparing the sample left a store file in the seeded folder, which the
    // first case links to.
    ASSERT_EQ(chmod((seeded_ + "/registry.db").c_str(), 0644), 0);
    std::filesystem::create_directory(store_);
    std::filesystem::create_directory(outside_);
  }

  // Declared first because the initializers of the paths below call it.
  uvo::test::TempDirectory dir_;
  const std::string root_ = dir_.File("agent");
  const std::string manifest_ = dir_.File("agent/manifest.xml");
  const std::string seeded_ = dir_.File("seeded");
  const std::string store_ = dir_.File("store");
  const std::string outside_ = dir_.File("outside");
};

TEST_F(VerifyStoreLink, AVerificationChangesNothingThroughTheStoresName) {
  const struct Case {
    const char* what;
    std::string target;  // the file that a careless read would change
    bool link;
  } cases[] = {
      {"a link to the seeded store", seeded_ + "/registry.db", true},
      {"a link to an empty file", outside_ + "/empty", true},
      {"an empty file", store_ + "/registry.db", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes a link itself and not its target, so the seeded store survives into the next round.
    // In the first round there is nothing to remove, which is no error.
    std::filesystem::remove(store_ + "/registry.db");
    // Only a missing target is created empty; the seeded store keeps its content.
    if (!std::filesystem::exists(c.target)) Put(c.target, "");
    ASSERT_EQ(chmod(c.target.c_str(), 0644), 0);
    if (c.link) {
      ASSERT_EQ(symlink(c.target.c_str(), (store_ + "/registry.db").c_str()), 0);
    }
    const std::string folder = std::filesystem::path(c.target).parent_path();
    // Both listings are taken after the link or file is in place, so a later difference, such as
    // an added side file, comes from the run alone.
    const std::vector<std::string> names = Names(folder);
    const std::vector<std::string> storeNames = Names(store_);
    const std::string bytes = Get(c.target);

    ProgramOptions options;
    options.environment["PAL_REGISTRY_DIR"] = store_;
    const ProgramRun run = RunOstinel({"-v", "-V", "-m", manifest_}, options);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "Registry path HKLM\\SOFTWARE\\Jyvex\\Sample failed")) << run.err;
    EXPECT_TRUE(Has(run.out, "\tFiles: 0 / 0 / 7\n")) << run.out;

    EXPECT_TRUE(Get(c.target) == bytes) << Get(c.target).size() << " bytes, were " << bytes.size();
    // The mode was set to 0644 before the run.
    EXPECT_EQ(ModeOf(c.target), 0644u);
    EXPECT_EQ(Names(folder), names);
    EXPECT_EQ(Names(store_), storeNames);
    // A link must still be a link, not replaced by a regular file, and the plain file must not
    // have become one.
    EXPECT_EQ(c.link, std::filesystem::is_symlink(store_ + "/registry.db"));
  }
}

}  // namespace
}  // namespace ostinel
