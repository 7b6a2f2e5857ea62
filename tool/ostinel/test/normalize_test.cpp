#include "action/normalize.h"

#include "exception.h"
#include "storage.h"
#include "utils/utils.h"

#include <gtest/gtest.h>

#include "support/temp_directory.h"
#include "support/test_files.h"
#include "support/test_services.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ostinel::action {
namespace {

using ostinel::test::Get;
using ostinel::test::Put;

class NormalizeTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(tracer_.RefCount(), 1); }

  // Runs the action over the storage on `content` written to a file of the temporary folder.
  bool Normalize(const std::string& content) {
    Put(path_, content);
    return Run(path_);
  }
  bool Run(const std::string& path) {
    action::Normalize normalize(&tracer_, path, std::make_shared<Storage>(&tracer_));
    return normalize.Run();
  }

  uvo::test::TempDirectory dir_;
  uvo::test::CapturingTracer tracer_;
  const std::string path_ = dir_.File("manifest.xml");
};

TEST_F(NormalizeTest, SortsEveryRecordListOrdinallyAndLeavesChecksAndFiltersInPlace) {
  ASSERT_TRUE(Normalize(
      "<Manifest productName=\"P\" productVersion=\"1.0\">\n"
      "  <Registry path=\"HKLM\\Software\\b\">\n"
      "    <Value name=\"Version\" type=\"REG_SZ\"><Check type=\"Value\" value=\"AAE=\"/></Value>\n"
      "    <Value name=\"Path\" type=\"REG_SZ\"><Check type=\"Exists\"/></Value>\n"
      "  </Registry>\n"
      "  <Files path=\"%ProgramFiles%\\d\" isRecursive=\"true\">\n"
      "    <File path=\"z.dll\"/><File path=\"Z.dll\"/><File path=\"y.dll\"/>\n"
      "  </Files>\n"
      "  <File path=\"b.txt\"><Check type=\"Sha256\" value=\"AQ==\"/><Check type=\"Gost2012\" value=\"Ag==\"/></File>\n"
      "  <Environment key=\"%b%\" value=\"2\"/>\n"
      "  <File path=\"abcd\"/>\n"
      "  <Environment key=\"%B%\" value=\"1\" os=\"Windows\"/>\n"
      "  <File path=\"a.txt\" bitness=\"64\"/>\n"
      "  <Registry path=\"HKLM\\Software\\a\"><Value name=\"b\"/><Value name=\"a\"/></Registry>\n"
      "  <File path=\"A.txt\"/>\n"
      "  <File path=\"abc\"/>\n"
      "  <Files path=\"%ProgramFiles%\\c\"><File path=\"x\"/></Files>\n"
      "</Manifest>\n"));
  EXPECT_EQ(Get(path_),
            "<Manifest productName=\"P\" productVersion=\"1.0\">\n"
            "    <Environment key=\"%B%\" value=\"1\" os=\"Windows\" />\n"
            "    <Environment key=\"%b%\" value=\"2\" />\n"
            "    <File path=\"A.txt\" />\n"
            "    <File path=\"a.txt\" bitness=\"64\" />\n"
            "    <File path=\"abc\" />\n"
            "    <File path=\"abcd\" />\n"
            "    <File path=\"b.txt\">\n"
            "        <Check type=\"Sha256\" value=\"AQ==\" />\n"
            "        <Check type=\"Gost2012\" value=\"Ag==\" />\n"
            "    </File>\n"
            "    <Files path=\"%ProgramFiles%\\c\">\n"
            "        <File path=\"x\" />\n"
            "    </Files>\n"
            "    <Files path=\"%ProgramFiles%\\d\" isRecursive=\"true\">\n"
            "        <File path=\"Z.dll\" />\n"
            "        <File path=\"y.dll\" />\n"
            "        <File path=\"z.dll\" />\n"
            "    </Files>\n"
            "    <Registry path=\"HKLM\\Software\\a\">\n"
            "        <Value name=\"a\" type=\"REG_BINARY\" />\n"
            "        <Value name=\"b\" type=\"REG_BINARY\" />\n"
            "    </Registry>\n"
            "    <Registry path=\"HKLM\\Software\\b\">\n"
            "        <Value name=\"Path\" type=\"REG_SZ\">\n"
            "            <Check type=\"Exists\" />\n"
            "        </Value>\n"
            "        <Value name=\"Version\" type=\"REG_SZ\">\n"
            "            <Check type=\"Value\" value=\"AAE=\" />\n"
            "        </Value>\n"
            "    </Registry>\n"
            "</Manifest>\n");
}

// UTF-16 units, not code points or UTF-8 bytes: a character beyond U+FFFF (a surrogate pair,
// 0xD83D...) sorts before U+FF01, and U+00E9 after every ASCII letter.
TEST_F(NormalizeTest, ComparesUtf16CodeUnits) {
  ASSERT_TRUE(
      Normalize("<Manifest><File path=\"\xEF\xBC\x81\"/><File path=\"\xC3\xA9\"/><File path=\"\xF0\x9F\x98\x80\"/>"
                "<File path=\"z\"/></Manifest>"));
  EXPECT_EQ(Get(path_),
            "<Manifest>\n"
            "    <File path=\"z\" />\n"
            "    <File path=\"\xC3\xA9\" />\n"
            "    <File path=\"\xF0\x9F\x98\x80\" />\n"
            "    <File path=\"\xEF\xBC\x81\" />\n"
            "</Manifest>\n");
}

TEST_F(NormalizeTest, WritesAManifestInOrderBackUnchangedAndAnEmptyOneAsOneElement) {
  const std::string ordered =
      "<Manifest productName=\"P\">\n"
      "    <File path=\"A\" />\n"
      "    <File path=\"B\" />\n"
      "</Manifest>\n";
  ASSERT_TRUE(Normalize(ordered));
  EXPECT_EQ(Get(path_), ordered);

  ASSERT_TRUE(Normalize("<?xml version=\"1.0\"?>\r\n<Manifest></Manifest>"));
  EXPECT_EQ(Get(path_), "<Manifest />\n");
}

TEST_F(NormalizeTest, RewritesTheOlderFormInTheCurrentOne) {
  ASSERT_TRUE(
      Normalize("<IntegrityManifest generationDatetime=\"2020-01-01T00:00:00\">"
                "<File bitness=\"64\"><Path>b</Path><Hash algorithm=\"SHA256\">AQ==</Hash></File>"
                "<File><Path>a</Path></File>"
                "</IntegrityManifest>"));
  EXPECT_EQ(Get(path_),
            "<Manifest generationDateTime=\"2020-01-01T00:00:00\">\n"
            "    <File path=\"a\" />\n"
            "    <File path=\"b\" bitness=\"64\">\n"
            "        <Check type=\"Sha256\" value=\"AQ==\" />\n"
            "    </File>\n"
            "</Manifest>\n");
}

TEST_F(NormalizeTest, FailuresLeaveTheFolderAsItWas) {
  const std::string missing = dir_.File("missing.xml");
  EXPECT_ANY_THROW(Run(missing));
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string broken = "<Manifest><File path=\"b\"/><File path=\"a\"/>";
  EXPECT_THROW(Normalize(broken), ostinel::Exception);
  EXPECT_EQ(Get(path_), broken);

  const std::string badName = "<Manifest><File path=\"b\"/><File path=\"a\" os=\"windows\"/></Manifest>";
  EXPECT_THROW(Normalize(badName), ostinel::Exception);
  EXPECT_EQ(Get(path_), badName);

  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), std::filesystem::directory_iterator()), 1);
}

// Storing a signed manifest would drop its signature without a word.
TEST_F(NormalizeTest, RefusesAManifestThatCarriesASignature) {
  const std::string armour = "\r\n:!" + std::string(88, 'A') + "%%";
  for (const std::string& signed_ : {"<Manifest><File path=\"b\"/><File path=\"a\"/></Manifest>" + armour,
                                     "<Manifest><File path=\"b\"/><File path=\"a\"/></Manifest>\n" + armour + "\n",
                                     "<Manifest/>\r\n<!-- x -->" + armour}) {
    SCOPED_TRACE(signed_);
    try {
      Normalize(signed_);
      ADD_FAILURE() << "no exception";
    } catch (const ostinel::Exception&) {
      EXPECT_EQ(ostinel::GetCurrentExceptionText(),
                "Can't normalize manifest " + path_ + ": it carries a signature, which normalizing would remove");
    }
    EXPECT_EQ(Get(path_), signed_);
  }

  // The marker inside the document is text of the document.
  ASSERT_TRUE(Normalize("<Manifest><File path=\"b\r\n:!\"/><File path=\"a\"/></Manifest>\r\n"));
  EXPECT_EQ(Get(path_), "<Manifest>\n    <File path=\"a\" />\n    <File path=\"b&#x0D;&#x0A;:!\" />\n</Manifest>\n");
}

// The sample manifest that ships with the tool.
TEST_F(NormalizeTest, TheSampleManifestComesOutSorted) {
  std::filesystem::copy_file(OSTINEL_SAMPLES_DIR "/agent-manifest.xml", path_);
  ASSERT_TRUE(Run(path_));
  manifest::Manifest manifest;
  Storage(nullptr).LoadManifest(path_, manifest);
  const auto narrow = [](const manifest::Text& text) { return utils::ToNarrow(text.view()); };
  std::vector<std::string> keys;
  for (const auto& variable : manifest.environment) keys.push_back(narrow(variable.key));
  EXPECT_EQ(keys, (std::vector<std::string>{"%AgentBin%", "%AgentBin64%", "%AgentData%"}));
  std::vector<std::string> paths;
  for (const auto& file : manifest.files) paths.push_back(narrow(file.path));
  EXPECT_EQ(paths,
            (std::vector<std::string>{"%AgentBin%\\Jvxcore.dll", "%AgentBin%\\debug.log", "%AgentBin%\\jvxsvc.exe",
                                      "%AgentBin64%\\jvxhook.sys", "%AgentData%\\agent.conf"}));
  ASSERT_EQ(manifest.fileDirs.size(), 1u);
  paths.clear();
  for (const auto& file : manifest.fileDirs[0].files) paths.push_back(narrow(file.path));
  EXPECT_EQ(paths, (std::vector<std::string>{"Updater.dll", "network.dll", "scanner\\scan.dll"}));
  ASSERT_EQ(manifest.registries.size(), 1u);
  std::vector<std::string> names;
  for (const auto& value : manifest.registries[0].values) names.push_back(narrow(value.name));
  EXPECT_EQ(names, (std::vector<std::string>{"InstallMode", "Path", "Version"}));
}

}  // namespace
}  // namespace ostinel::action
