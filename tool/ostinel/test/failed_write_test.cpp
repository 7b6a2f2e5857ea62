// A write of a manifest that fails, or would leave a file that cannot be used, leaves the earlier
// file as it was and nothing beside it.

#include "exception.h"
#include "utils/utils.h"
#include "xml/file.h"

#include <gtest/gtest.h>

#include "support/program_driver.h"
#include "support/temp_directory.h"
#include "support/test_files.h"

#include <sys/mman.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostinel {
namespace {

namespace fs = std::filesystem;

using test::Get;
using test::kManifestKey;
using test::Names;
using test::ProgramRun;
using test::Put;
using test::RunProcess;

// A generation whose manifest the loads would refuse fails before its rename: the normalization
// after it, and any verification, could never read what it left.
TEST(FailedWrite, AManifestLargerThanTheLoadsTakeIsNotWritten) {
  const std::size_t size = utils::kMaxDocumentSize + 1;
  // Pages that are never touched: the text is refused before a byte of it is read.
  void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::string_view text(static_cast<const char*>(pages), size);

  uvo::test::TempDirectory dir;
  const std::string earlier = "<Manifest productName=\"earlier\" />\n";
  for (const std::optional<std::string>& before : {std::optional(earlier), std::optional<std::string>()}) {
    SCOPED_TRACE(before ? "over an earlier manifest" : "where there was none");
    const std::string path = dir.File(before ? "earlier.xml" : "none.xml");
    if (before) Put(path, *before);
    const std::vector<std::string> names = Names(dir.Path());
    std::string error;
    try {
      xml::WriteManifestText(path, text);
    } catch (const Exception& e) {
      error = utils::ToNarrow(e.Description().view());
    }
    EXPECT_EQ(error, "Can't write file '" + path + "'. Reason: Manifest of " + std::to_string(size) +
                         " bytes is larger than " + std::to_string(utils::kMaxDocumentSize));
    EXPECT_EQ(Names(dir.Path()), names);
    if (before) {
      EXPECT_EQ(Get(path), *before);
    }
  }
  ::munmap(pages, size);
}

// The signing kit writes the signed file beside the manifest and renames it: a write cut short
// (here by a file-size limit) leaves the manifest unsigned and whole, never a part of an armour.
TEST(FailedWrite, ASigningCutShortLeavesTheManifestAsItWas) {
  if (!fs::exists(kManifestKey)) GTEST_SKIP() << "this build has no manifest key: " << kManifestKey;
  uvo::test::TempDirectory dir;
  const std::string manifest = dir.File("manifest.xml");
  // Two blocks of the limit hold the text but not its armour.
  const std::string text = "<Manifest productName=\"" + std::string(960, 'p') + "\" />\n";
  ASSERT_LT(text.size(), 1024u);
  Put(manifest, text);

  // The limit's signal is ignored, so that the write fails instead of ending the kit.
  const ProgramRun run = RunProcess("/bin/sh", {"-c", "ulimit -f 2 && trap '' XFSZ && exec \"$0\" sign \"$1\" \"$2\"",
                                                OSTINEL_SIGNING_KIT, kManifestKey, manifest});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(run.err,
            "signing kit: cannot write " + manifest + ": The file size exceeds the limit allowed and cannot be saved.\n");
  EXPECT_EQ(Get(manifest), text);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"manifest.xml"});
}

// A file-size limit ends neither a generation nor a signing by its signal: the write fails with
// its error, named, and leaves the earlier manifest whole and nothing beside it.
TEST(FailedWrite, AFileSizeLimitFailsTheWriteNamingItAndLeavesTheEarlierManifest) {
  if (!fs::exists(kManifestKey)) GTEST_SKIP() << "this build has no manifest key: " << kManifestKey;
  uvo::test::TempDirectory dir;
  const std::string root = dir.File("agent");
  fs::copy(test::kSamples + "/installation", root, fs::copy_options::recursive);
  const std::string manifest = root + "/manifest.xml";
  const std::string earlier = "<Manifest productName=\"" + std::string(960, 'p') + "\" />\n";
  ASSERT_LT(earlier.size(), 1024u);
  Put(manifest, earlier);
  const std::vector<std::string> names = Names(root);

  // Two blocks of the limit hold the earlier manifest but neither the generated one nor the signed.
  const std::string limited = "ulimit -f 2 && exec \"$@\"";
  const std::string exceeds = "The file size exceeds the limit allowed and cannot be saved.";
  const ProgramRun generated = RunProcess("/bin/sh", {"-c", limited, "sh", OSTINEL_PROGRAM, "-g", "-c",
                                                      test::kSamples + "/generate-config.xml", "-m", manifest});
  EXPECT_EQ(generated.exitCode, 1) << generated.out << generated.err;
  EXPECT_TRUE(test::Has(generated.err, "Manifest " + manifest + " failed. Reason: ") &&
              test::Has(generated.err, exceeds))
      << generated.err;
  EXPECT_EQ(Get(manifest), earlier);
  EXPECT_EQ(Names(root), names);

  const ProgramRun signed_ =
      RunProcess("/bin/sh", {"-c", limited, "sh", OSTINEL_SIGNING_KIT, "sign", kManifestKey, manifest});
  EXPECT_EQ(signed_.exitCode, 1) << signed_.out << signed_.err;
  EXPECT_EQ(signed_.err, "signing kit: cannot write " + manifest + ": " + exceeds + "\n");
  EXPECT_EQ(Get(manifest), earlier);
  EXPECT_EQ(Names(root), names);
}

}  // namespace
}  // namespace ostinel
