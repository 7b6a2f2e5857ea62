// A symbolic link at the manifest's path is never followed, for reading or writing: followed, it
// would move the tree that a verification checks, and a write would land wherever it points. Links
// in the folders above the manifest are followed as in any path.

#include <gtest/gtest.h>

#include "support/program_driver.h"
#include "support/temp_directory.h"
#include "support/test_files.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ostinel {
namespace {

namespace fs = std::filesystem;

using test::Get;
using test::Has;
using test::kManifestKey;
using test::kSamples;
using test::Names;
using test::ProgramOptions;
using test::ProgramRun;
using test::Put;
using test::RunOstinel;
using test::RunProcess;

enum class Action { Verify, Generate, Normalize, Sign };

// Where a case put the manifest that the action is given.
struct Placed {
  // What the action is given.
  std::string argument;
  // The file holding the manifest's bytes: the link's target, or the manifest itself.
  std::string file;
  bool isLink = true;
};

class ManifestLink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kManifestKey)) GTEST_SKIP() << "this build has no manifest key: " << kManifestKey;
    options_.environment["PAL_REGISTRY_DIR"] = dir_.File("registry");
    const ProgramRun seeded =
        RunProcess(OSTINEL_SEED_REGISTRY, {"HKLM\\SOFTWARE\\Jyvex\\Sample", "InstallMode", "2"}, options_);
    ASSERT_EQ(seeded.exitCode, 0) << seeded.err;

    // One generation and signing serves every case: a copy of the installation matches it.
    const std::string manifest = Install("original") + "/manifest.xml";
    const ProgramRun generated = RunOstinel({"-g", "-c", kSamples + "/generate-config.xml", "-m", manifest}, options_);
    ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
    unsigned_ = Get(manifest);
    ASSERT_EQ(Sign(manifest).exitCode, 0);
    signed_ = Get(manifest);
  }

  // A copy of the sample installation at <case>/agent; its path.
  std::string Install(const std::string& name) {
    const std::string root = base_ + "/" + name + "/agent";
    fs::create_directories(root);
    fs::copy(kSamples + "/installation", root, fs::copy_options::recursive);
    return root;
  }

  ProgramRun Sign(const std::string& manifest) {
    return RunProcess(OSTINEL_SIGNING_KIT, {"sign", kManifestKey, manifest}, options_);
  }

  ProgramRun Run(Action action, const std::string& manifest) {
    switch (action) {
      case Action::Verify:
        return RunOstinel({"-v", "-V", "-m", manifest}, options_);
      case Action::Generate:
        return RunOstinel({"-g", "-c", kSamples + "/generate-config.xml", "-m", manifest}, options_);
      case Action::Normalize:
        return RunOstinel({"-n", "-m", manifest}, options_);
      case Action::Sign:
        return Sign(manifest);
    }
    return {};
  }

  uvo::test::TempDirectory dir_;
  const std::string base_ = fs::canonical(dir_.Path()).string();
  ProgramOptions options_;
  std::string unsigned_;
  std::string signed_;
};

TEST_F(ManifestLink, ALinkAtTheManifestsPathIsRefusedOneInAFolderAboveIsFollowed) {
  // Each puts `content` where the manifest is read from and returns where that is.
  const struct {
    const char* name;
    std::function<Placed(const std::string& root, const std::string& content)> place;
  } layouts[] = {
      {"a link to another manifest in the tree",
       [](const std::string& root, const std::string& content) {
         Put(root + "/manifest-4.2.xml", content);
         fs::create_symlink("manifest-4.2.xml", root + "/manifest.xml");
         return Placed{root + "/manifest.xml", root + "/manifest-4.2.xml"};
       }},
      {"a link out of the tree",
       [](const std::string& root, const std::string& content) {
         const std::string outside = fs::path(root).parent_path().string() + "/outside.xml";
         Put(outside, content);
         fs::create_symlink(outside, root + "/manifest.xml");
         return Placed{root + "/manifest.xml", outside};
       }},
      {"a link to a decoy copy of the tree",
       [](const std::string& root, const std::string& content) {
         const std::string decoy = fs::path(root).parent_path().string() + "/.decoy";
         fs::copy(root, decoy, fs::copy_options::recursive);
         Put(decoy + "/manifest.xml", content);
         fs::create_symlink(decoy + "/manifest.xml", root + "/manifest.xml");
         Put(root + "/bin/jvxsvc", "trojan");
         return Placed{root + "/manifest.xml", decoy + "/manifest.xml"};
       }},
      {"a link to the tree's folder",
       [](const std::string& root, const std::string& content) {
         Put(root + "/manifest.xml", content);
         const std::string alias = fs::path(root).parent_path().string() + "/alias";
         fs::create_directory_symlink(root, alias);
         return Placed{alias + "/manifest.xml", root + "/manifest.xml", false};
       }},
  };
  const std::pair<Action, const char*> actions[] = {{Action::Verify, "verify"},
                                                    {Action::Generate, "generate"},
                                                    {Action::Normalize, "normalize"},
                                                    {Action::Sign, "sign"}};

  int number = 0;
  for (const auto& layout : layouts) {
    for (const auto& [action, actionName] : actions) {
      SCOPED_TRACE(std::string(actionName) + " with " + layout.name);
      const std::string root = Install("case" + std::to_string(++number));
      // A write shows: the planted comment is neither kept by a store nor touched by a refusal.
      const std::string content = action == Action::Verify ? signed_ : unsigned_ + "<!-- planted -->\n";
      const Placed placed = layout.place(root, content);
      const std::vector<std::string> before = Names(root);
      const std::optional<fs::path> pointsAt =
          placed.isLink ? std::optional(fs::read_symlink(placed.argument)) : std::nullopt;

      const ProgramRun run = Run(action, placed.argument);
      const std::string output = run.out + run.err;

      if (placed.isLink) {
        EXPECT_EQ(run.exitCode, 1) << output;
        EXPECT_TRUE(Has(run.err, action == Action::Sign ? placed.argument + " is a symbolic link"
                                                        : "the manifest is a symbolic link: " + placed.argument))
            << run.err;
        // Nothing of the link's target, nor of a tree beside it, was read or written.
        EXPECT_FALSE(Has(output, placed.file)) << output;
        EXPECT_FALSE(Has(output, fs::path(placed.file).parent_path().string() + "\\")) << output;
        EXPECT_FALSE(Has(output, "SUCCEEDED")) << output;
        EXPECT_EQ(Get(placed.file), content);
        std::error_code notALink;
        EXPECT_EQ(fs::read_symlink(placed.argument, notALink), *pointsAt);
        EXPECT_EQ(Names(root), before);
        if (action == Action::Verify) {
          EXPECT_TRUE(Has(run.err, "Manifest " + placed.argument +
                                       " failed. Reason: the manifest is a symbolic link: " + placed.argument + "\n"))
              << run.err;
          EXPECT_TRUE(Has(run.out, "\tFiles: 0 / 0 / 0\n")) << run.out;
        }
        continue;
      }

      // Through the folder link the manifest is the tree's own, and so is the tree checked.
      EXPECT_EQ(run.exitCode, 0) << output;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(placed.file)));
      EXPECT_EQ(Names(root), before);
      switch (action) {
        case Action::Verify:
          EXPECT_TRUE(Has(run.out, "File " + root + "\\bin\\jvxsvc succeeded\n")) << run.out;
          EXPECT_TRUE(Has(run.out, "Manifest " + root + "/manifest.xml succeeded\n")) << run.out;
          EXPECT_TRUE(run.out.ends_with("SUCCEEDED\n")) << run.out;
          break;
        case Action::Generate:
        case Action::Normalize:
          EXPECT_FALSE(Has(Get(placed.file), "planted"));
          EXPECT_TRUE(Has(Get(placed.file), "<File path=\"jvxsvc\">")) << Get(placed.file);
          break;
        case Action::Sign:
          EXPECT_TRUE(Get(placed.file).starts_with(content));
          EXPECT_GT(Get(placed.file).size(), content.size());
          break;
      }
    }
  }
}

}  // namespace
}  // namespace ostinel
