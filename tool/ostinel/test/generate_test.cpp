/*
 * Tests the generate action at two levels. The GenerateTest cases run it in-process over a
 * temporary folder: Generate writes a configuration, Run builds the action with real collaborators
 * and a fake factory, and the test then reads the written manifest back or searches the captured
 * output and error text. The fakes give readable text in place of digests, so an expected value
 * shows which check read which file. The GenerateProgram cases start the built program instead and
 * compare its manifest with the digests that the same program prints for single files.
 */
#include "action/generate.h"

#include "config.h"
#include "console.h"
#include "environment.h"
#include "expander.h"
#include "factory.h"
#include "filter.h"
#include "idata_object.h"
#include "ivalue_provider.h"
#include "processor.h"
#include "statistics.h"
#include "storage.h"
#include "system_info.h"
#include "utils/utils.h"

#include <gtest/gtest.h>

#include "support/program_driver.h"
#include "support/temp_directory.h"
#include "support/test_files.h"
#include "support/test_services.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostinel::action {
namespace {

namespace m = manifest;
using ostinel::test::Get;
using ostinel::test::Put;

// The bytes a fake provider yields for a file: the check type's name and the file's content, so
// that a test sees which check read which file. Exists and NotExists never touch the file.
class FakeFile : public IDataObject {
 public:
  explicit FakeFile(m::Text path) : path_(std::move(path)) {}
  bool Exists() override { return std::filesystem::exists(Posix()); }
  // The bytes go into a member rather than a local, so they last as long as this object while the
  // reader is in use.
  uvo::iface_ptr_t<uvo::IIO> Open() override {
    content_ = ostinel::test::MakeBytes(Read());
    return utils::MakeMemoryReader(content_);
  }
  // The stream is opened only to turn a missing file into an exception with a known text, which
  // the failed-record test looks for; Get then does the reading.
  std::string Read() const {
    std::ifstream in(Posix(), std::ios::binary);
    if (!in) throw std::runtime_error("Can't open " + Posix());
    return Get(Posix());
  }

 private:
  // Turns a manifest path into one the file system takes: "x\f.bin" becomes "x/f.bin". The error
  // text of Read therefore shows slashes, while the messages of the action show backslashes.
  std::string Posix() const {
    std::string posix = utils::ToNarrow(path_.view());
    for (char& c : posix)
      if (c == '\\') c = '/';
    return posix;
  }
  m::Text path_;
  uvo::types::byte_vector_t content_;
};

class FakeProvider : public IValueProvider {
 public:
  explicit FakeProvider(m::CheckType type) : type_(type) {}
  // A file holding "F" under the Gost2012 check gives "Gost2012:F". The two existence checks
  // return before the file is read, with the value left empty, so a configured record for an
  // absent file does not fail here.
  void GetValue(const std::shared_ptr<IDataObject>& object, uvo::types::byte_vector_t& value) override {
    value.clear();
    if (type_ == m::CheckType::Exists || type_ == m::CheckType::NotExists) return;
    // The cast to a reference throws on another kind of object; it holds because
    // FakeFactory::CreateFile makes nothing but FakeFile objects.
    value = ostinel::test::MakeBytes(m::ToString(type_) + ":" + dynamic_cast<FakeFile&>(*object).Read());
  }

 private:
  m::CheckType type_;
};

// Supplies only files and value providers. The other creators throw, so a generation that came to
// need a checker or a registry object would fail instead of working on a null pointer.
class FakeFactory : public IFactory {
 public:
  std::shared_ptr<IAction> CreateAction(std::shared_ptr<const Config>) override { return Unused<IAction>(); }
  std::shared_ptr<IFileChecker> CreateFileChecker(const m::CheckInfo&) override { return Unused<IFileChecker>(); }
  std::shared_ptr<IRegistryChecker> CreateRegistryChecker(const m::CheckInfo&) override {
    return Unused<IRegistryChecker>();
  }
  std::shared_ptr<IFileChecker> CreateAnyOfFileChecker(const std::vector<m::CheckInfo>&) override {
    return Unused<IFileChecker>();
  }
  std::shared_ptr<IRegistryChecker> CreateAnyOfRegistryChecker(const std::vector<m::CheckInfo>&) override {
    return Unused<IRegistryChecker>();
  }
  std::shared_ptr<IDataObject> CreateFile(const m::Text& path) override { return std::make_shared<FakeFile>(path); }
  std::shared_ptr<IDataObject> CreateRegistry(const m::Text&, const m::Text&, m::RegistryType) override {
    return Unused<IDataObject>();
  }
  std::shared_ptr<IValueProvider> CreateValueProvider(m::CheckType type) override {
    return std::make_shared<FakeProvider>(type);
  }

 private:
  // The body only throws, so it needs no return statement; the return type lets each override pass
  // the call on in one line.
  template <class T>
  std::shared_ptr<T> Unused() {
    throw std::logic_error("not used by the generate action");
  }
};

// Built from the byte range, not from a C string, so zero bytes inside a value are kept; the
// registry value compared below begins with one.
std::string Value(const m::CheckInfo& check) {
  return std::string(check.value.begin(), check.value.end());
}

// Generate over the real processor, storage, environment and filter, on a temporary tree; the
// target system is ARM64, so that records limited to another architecture are filtered out.
class GenerateTest : public ::testing::Test {
 protected:
  // The one reference left is the fixture's own. A higher count after a test means that something
  // built for a run still holds the tracer.
  void TearDown() override { EXPECT_EQ(tracer_.RefCount(), 1); }

  // The body is pasted into the XML as it stands, so callers must pass well-formed elements. The
  // product name and version are set in each configuration so that a test can show they do not
  // reach the manifest.
  bool Generate(const std::string& manifestBody) {
    Put(configPath_,
        "<Config><Manifest productName=\"P\" productVersion=\"1\">" + manifestBody + "</Manifest></Config>");
    return Run();
  }
  // Builds all the collaborators anew, so duplicates and variables seen in one run cannot leak
  // into the next; only the files on disk, the tracer and the two streams carry over. It does not
  // write the configuration, which lets a test call it after removing that file.
  bool Run() {
    auto config = std::make_shared<Config>();
    config->manifest = manifestPath_;
    config->generate = Config::Generate{};
    config->generate->configPath = configPath_;
    config->generate->arch = m::Arch::ARM64;
    auto environment = std::make_shared<Environment>(&tracer_, *config);
    // The filter asks this wrapper, so the architecture set above decides which records stay, not
    // the machine that the tests run on.
    const ConfiguredSystemInfo system(std::make_shared<SystemInfo>(), config);
    // The expander and the action below share one environment object, so a variable that a record
    // defines is known when later paths are expanded.
    auto processor = std::make_shared<Processor>(
        &tracer_, std::make_shared<Console>(true, out_, err_), std::make_shared<Expander>(&tracer_, environment),
        std::make_shared<Filter>(&tracer_, system), std::make_shared<Statistics>());
    action::Generate generate(&tracer_, configPath_, manifestPath_, std::make_shared<FakeFactory>(), processor,
                              std::make_shared<Storage>(&tracer_), environment);
    return generate.Run();
  }
  // Reads the manifest through the real storage, so the tests see what was saved and not what the
  // action held in memory. It is given no tracer, which keeps the reference count checked in
  // TearDown out of it.
  m::Manifest Written() {
    m::Manifest manifest;
    Storage(nullptr).LoadManifest(manifestPath_, manifest);
    return manifest;
  }
  // Gives a path in the text form that configurations and messages use; dir_.File gives the form
  // for file system calls.
  std::string Wide(const std::string& name) const { return utils::ToNarrow(dir_.WideFile(name)); }
  // Only "/" separates folders here. A backslash stays part of the name, so "d/x\y" makes one file
  // called "x\y" inside "d".
  void MakeFile(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(dir_.File(name)).parent_path());
    Put(dir_.File(name), content);
  }

  // Must stay above the two paths, whose initializers call it: members are initialized in the
  // order of their declaration. It is also destroyed after them.
  uvo::test::TempDirectory dir_;
  uvo::test::CapturingTracer tracer_;
  std::ostringstream out_;
  std::ostringstream err_;
  const std::string configPath_ = dir_.File("config.xml");
  const std::string manifestPath_ = dir_.File("manifest.xml");
};

// Runs the same tree four times, with and without a backslash after the root and with both values
// of isRecursive. The listing must be the same each time: the attribute is copied to the manifest
// but does not keep the walk out of subfolders.
TEST_F(GenerateTest, WalksTheWholeTreeWithBackslashedRelativePathsAndTheDefaultCheck) {
  MakeFile("d/a.txt", "A");
  MakeFile("d/sub/b.txt", "B");
  MakeFile("d/sub/deeper/.hidden", "H");
  MakeFile("outside/c.txt", "C");
  // Followed, the first would leave the tree and the second would walk in a circle.
  std::filesystem::create_directory_symlink(dir_.File("outside"), dir_.File("d/link"));
  std::filesystem::create_directory_symlink(dir_.File("d"), dir_.File("d/sub/loop"));
  // Unlike the two folder links, a link to a file is listed, under its own name and with the
  // content of its target.
  std::filesystem::create_symlink(dir_.File("d/a.txt"), dir_.File("d/alias"));

  for (const char* suffix : {"", "\\"}) {
    for (const char* recursive : {"true", "false"}) {
      SCOPED_TRACE(std::string(suffix) + recursive);
      // "sub\b.txt" is configured and also lies in the tree, so it must come out once, with its
      // Sha256 check and no default one. "gone.txt" is not on disk and must still be kept.
      ASSERT_TRUE(Generate("<Files path=\"" + Wide("d") + suffix + "\" isRecursive=\"" + recursive +
                           "\"><File path=\"sub\\b.txt\"><Check type=\"Sha256\"/></File>"
                           "<File path=\"gone.txt\"><Check type=\"Exists\"/></File></Files>"))
          << err_.str();
      const m::Manifest manifest = Written();
      ASSERT_EQ(manifest.fileDirs.size(), 1u);
      const m::FileDirInfo& directory = manifest.fileDirs[0];
      EXPECT_EQ(directory.isRecursive, std::string(recursive) == "true");
      // Configured files first, with their own checks; then the rest in walk order.
      std::vector<std::string> found;
      for (const m::FileInfo& file : directory.files) {
        std::string line = utils::ToNarrow(file.path.view());
        // Each check adds its type and value, so a record reads "sub\b.txt Sha256=Sha256:B" and a
        // second, unwanted check would show up in the comparison.
        for (const m::CheckInfo& check : file.checks) line += " " + m::ToString(check.type) + "=" + Value(check);
        found.push_back(line);
      }
      // The first two entries are the configured ones, whose order is under test. The rest come in
      // the order the file system gives them, which is not fixed, so they are sorted before
      // comparing.
      std::sort(found.begin() + 2, found.end());
      EXPECT_EQ(found,
                (std::vector<std::string>{"sub\\b.txt Sha256=Sha256:B", "gone.txt Exists=", "a.txt Gost2012=Gost2012:A",
                                          "alias Gost2012=Gost2012:A", "sub\\deeper\\.hidden Gost2012=Gost2012:H"}));
    }
  }
}

TEST_F(GenerateTest, CopiesRecordsAsConfiguredAndStampsTheTimeButNotTheProduct) {
  MakeFile("x/f.bin", "F");
  // The first file has no check and gets the default one. The file and the value limited to X86
  // must vanish, while the registry path around that value stays.
  ASSERT_TRUE(Generate(
      "<Environment key=\"Root\" value=\"" + Wide("x") +
      "\"/>"
      "<File path=\"%Root%\\f.bin\"/>"
      "<File path=\"%Root%\\F.bin\"><Check type=\"NotExists\"/></File>"
      "<File path=\"%Root%\\arm.bin\" arch=\"X86\"/>"
      "<Registry path=\"HKLM\\Software\\P\"><Value name=\"V\" type=\"REG_SZ\"><Check type=\"Value\" value=\"AAE=\"/>"
      "</Value><Value name=\"W\" arch=\"X86\"/></Registry>"))
      << err_.str();
  const m::Manifest manifest = Written();
  EXPECT_TRUE(manifest.productName.empty());
  EXPECT_TRUE(manifest.productVersion.empty());
  // The whole text must match, so a fraction of a second or a time zone after the seconds would
  // fail.
  EXPECT_TRUE(std::regex_match(utils::ToNarrow(manifest.generationDateTime.view()),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
      << utils::ToNarrow(manifest.generationDateTime.view());
  ASSERT_EQ(manifest.environment.size(), 1u);
  // Paths keep their variables; letter case makes another file; a filtered record is left out.
  ASSERT_EQ(manifest.files.size(), 2u);
  EXPECT_EQ(manifest.files[0].path, m::Text(u"%Root%\\f.bin"));
  ASSERT_EQ(manifest.files[0].checks.size(), 1u);
  EXPECT_EQ(manifest.files[0].checks[0].type, m::CheckType::Gost2012);
  // The path above is stored with %Root% unexpanded, yet the value holds the content of "x/f.bin":
  // the variable was expanded for reading only.
  EXPECT_EQ(Value(manifest.files[0].checks[0]), "Gost2012:F");
  EXPECT_EQ(manifest.files[1].path, m::Text(u"%Root%\\F.bin"));
  // Registry values are not read: their checks come as configured.
  ASSERT_EQ(manifest.registries.size(), 1u);
  ASSERT_EQ(manifest.registries[0].values.size(), 1u);
  EXPECT_EQ(manifest.registries[0].values[0].name, m::Text(u"V"));
  // "AAE=" is base64 for the two bytes 0 and 1. The length is given because the literal starts
  // with a zero byte and would otherwise make an empty string.
  EXPECT_EQ(Value(manifest.registries[0].values[0].checks[0]), std::string("\0\1", 2));
}

TEST_F(GenerateTest, AnEmptyConfigurationGivesAnEmptyManifestAndAMissingOneNone) {
  ASSERT_TRUE(Generate(""));
  const m::Manifest manifest = Written();
  EXPECT_TRUE(manifest.files.empty() && manifest.fileDirs.empty() && manifest.environment.empty() &&
              manifest.registries.empty());
  EXPECT_FALSE(manifest.generationDateTime.empty());

  // The manifest of the first run has to go too, or the check for its absence below would find
  // that one.
  std::filesystem::remove(manifestPath_);
  std::filesystem::remove(configPath_);
  // Calls Run directly, since Generate would write the configuration again.
  EXPECT_FALSE(Run());
  EXPECT_FALSE(std::filesystem::exists(manifestPath_));
  EXPECT_NE(err_.str().find("Configuration " + configPath_ + " failed. Reason: "), std::string::npos) << err_.str();
}

// Each failure is reported on its record; every other record is still processed, and no manifest
// is written.
TEST_F(GenerateTest, AFailedRecordIsReportedAndNoManifestIsWritten) {
  MakeFile("d/a.txt", "A");
  MakeFile("d/b%c.txt", "P");
  MakeFile("d/z.txt", "Z");
  const std::string manifestFailed =
      "Manifest " + manifestPath_ + " failed. Reason: Generation of manifest " + manifestPath_ + " failed\n";
  // Each case lists texts to be found somewhere in the error stream and in the output stream.
  // Their order is not compared, and further messages do not fail a case.
  const struct {
    std::string body;
    std::vector<std::string> errors;
    std::vector<std::string> successes;
  } cases[] = {
      {"<File path=\"" + Wide("d\\a.txt") + "\"/><File path=\"" + Wide("d\\a.txt") + "\"/>",
       {"File " + Wide("d\\a.txt") + " failed. Reason: Duplicate file " + Wide("d\\a.txt") + "\n"},
       {"File " + Wide("d\\a.txt") + " succeeded\n"}},
      // The processor expands the second name to the first one's value before the duplicate is
      // seen.
      {"<Environment key=\"E\" value=\"1\"/><Environment key=\"%E%\" value=\"2\"/>",
       {"Environment variable 1 failed. Reason: Duplicate environment variable %E%\n"},
       {"Environment variable E succeeded\n"}},
      {"<Files path=\"" + Wide("d") + "\"/><Files path=\"" + Wide("d") + "\"/>",
       {"Directory " + Wide("d") + " failed. Reason: Duplicate directory " + Wide("d") + "\n"},
       {}},
      {"<Registry path=\"HKLM\\S\"><Value name=\"v\"/><Value name=\"v\"/></Registry>",
       {"Registry value v failed. Reason: Duplicate registry value v\n",
        "Registry path HKLM\\S failed. Reason: Generation of registry path HKLM\\S failed\n"},
       {"Registry value v succeeded\n"}},
      {"<File path=\"" + Wide("d\\none") + "\"/><File path=\"" + Wide("d\\z.txt") + "\"/>",
       {"File " + Wide("d\\none") + " failed. Reason: Can't open " + dir_.File("d/none") + "\n"},
       {"File " + Wide("d\\z.txt") + " succeeded\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Both streams collect text over all runs of a test; without the reset, a message from an
    // earlier case could satisfy this one.
    err_.str("");
    out_.str("");
    EXPECT_FALSE(Generate(c.body));
    EXPECT_FALSE(std::filesystem::exists(manifestPath_));
    for (const std::string& error : c.errors) EXPECT_NE(err_.str().find(error), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(manifestFailed), std::string::npos) << err_.str();
    for (const std::string& success : c.successes) EXPECT_NE(out_.str().find(success), std::string::npos) << out_.str();
  }
}

// A name holding "%" would be expanded into another file's name, now or when the manifest is
// verified: that one file fails and the walk goes on.
TEST_F(GenerateTest, ANameHoldingAPercentSignFailsAloneAndTheWalkGoesOn) {
  MakeFile("d/a.txt", "A");
  MakeFile("d/b%Root%.txt", "P");
  MakeFile("d/z.txt", "Z");
  // With Root defined as "x", the name "b%Root%.txt" would expand to "bx.txt", a file that does
  // not exist.
  EXPECT_FALSE(Generate("<Environment key=\"Root\" value=\"x\"/><Files path=\"" + Wide("d") + "\"/>"));
  EXPECT_FALSE(std::filesystem::exists(manifestPath_));
  // The failed item is the folder in which the name was found; the name itself appears only in the
  // reason.
  EXPECT_NE(err_.str().find("File " + Wide("d") + " failed. Reason: Name holding \"%\" left out of the manifest: " +
                            Wide("d\\b%Root%.txt") + "\n"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(
      err_.str().find("Directory " + Wide("d") + " failed. Reason: Generation of directory " + Wide("d") + " failed\n"),
      std::string::npos)
      << err_.str();
  // One file sorts before the refused name and one after it. Both must succeed, so the test holds
  // in whichever order the walk meets them.
  EXPECT_NE(out_.str().find("File " + Wide("d\\a.txt") + " succeeded\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("File " + Wide("d\\z.txt") + " succeeded\n"), std::string::npos) << out_.str();
}

// A backslash in a found name would separate folders when the manifest is read: the file would
// be listed as another one, or a folder's files under another folder. Each such name fails alone.
TEST_F(GenerateTest, ANameHoldingABackslashFailsAloneAndIsNeverReadAsAnotherFile) {
  MakeFile("d/x/y", "other");
  // In a manifest this single file name and the nested file above would both be written "x\y".
  MakeFile("d/x\\y", "literal");
  MakeFile("d/p\\q/inner", "hidden");
  MakeFile("d/z.txt", "Z");
  EXPECT_FALSE(Generate("<Files path=\"" + Wide("d") + "\"/>"));
  EXPECT_FALSE(std::filesystem::exists(manifestPath_));
  for (const char* name : {"d\\x\\y", "d\\p\\q"}) {
    EXPECT_NE(err_.str().find("File " + Wide("d") +
                              " failed. Reason: Name holding \"\\\" left out of the manifest: " + Wide(name) + "\n"),
              std::string::npos)
        << err_.str();
  }
  EXPECT_EQ(err_.str().find("literal"), std::string::npos) << err_.str();
  // This success belongs to the nested file "d/x/y". The same text also appears in the errors, for
  // the file whose name holds the backslash.
  EXPECT_NE(out_.str().find("File " + Wide("d\\x\\y") + " succeeded\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("File " + Wide("d\\z.txt") + " succeeded\n"), std::string::npos) << out_.str();
  EXPECT_NE(
      err_.str().find("Directory " + Wide("d") + " failed. Reason: Generation of directory " + Wide("d") + " failed\n"),
      std::string::npos)
      << err_.str();
}

// A name that is no UTF-8 text would be read back as another one: it fails alone, shown byte by
// byte, and its folder is not walked into.
TEST_F(GenerateTest, ANameThatIsNoUtf8TextFailsAloneAndTheWalkGoesOn) {
  // The byte E9 opens a three-byte sequence in UTF-8, and the dot after it cannot continue one;
  // the byte FF on the next line occurs nowhere in UTF-8.
  MakeFile("d/a\xE9.txt", "latin");
  MakeFile("d/s\xFF/inner.txt", "hidden");
  MakeFile("d/z.txt", "Z");
  EXPECT_FALSE(Generate("<Files path=\"" + Wide("d") + "\"/>"));
  EXPECT_FALSE(std::filesystem::exists(manifestPath_));
  // The doubled backslash before "x" means that the message is expected to hold the four
  // characters \xE9, not the raw byte.
  for (const char* name : {"d\\a\\xE9.txt", "d\\s\\xFF"}) {
    EXPECT_NE(err_.str().find("File " + Wide("d") +
                              " failed. Reason: Name that is no UTF-8 text left out of the "
                              "manifest: " +
                              Wide(name) + "\n"),
              std::string::npos)
        << err_.str();
  }
  EXPECT_EQ(err_.str().find("inner"), std::string::npos) << err_.str();
  EXPECT_NE(out_.str().find("File " + Wide("d\\z.txt") + " succeeded\n"), std::string::npos) << out_.str();
}

// A manifest written into a folder that it lists would list itself, and once signed fail its
// own verification for good. The walk leaves it out by identity, through any path, and leaves out
// the temporaries that a stopped writer left beside it.
TEST_F(GenerateTest, TheWalkLeavesOutTheManifestAndItsTemporaries) {
  MakeFile("a.txt", "A");
  const std::string body = "<Files path=\"" + Wide("") + "\" isRecursive=\"true\"/>";
  // This first run creates the manifest, so that the link made next leads to an existing file.
  ASSERT_TRUE(Generate(body)) << err_.str();
  std::filesystem::create_symlink(manifestPath_, dir_.File("current.xml"));
  // Of the next three names only this one is left out: it has the form of a temporary and lies
  // beside the manifest. The same name in a subfolder is listed, and so is "manifest.xml.old",
  // which merely starts alike.
  MakeFile("manifest.xml.AbCdEf012345.tmp", "left behind");
  MakeFile("sub/manifest.xml.AbCdEf012345.tmp", "someone else's");
  MakeFile("manifest.xml.old", "kept");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(Generate(body)) << err_.str();
    std::vector<std::string> paths;
    // Kept in a named variable because the loop runs over a vector inside it; a temporary could be
    // gone before the loop starts.
    const m::Manifest written = Written();
    for (const m::FileInfo& file : written.fileDirs.at(0).files) paths.push_back(utils::ToNarrow(file.path.view()));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "config.xml", "manifest.xml.old",
                                               "sub\\manifest.xml.AbCdEf012345.tmp"}));
  }
}

TEST_F(GenerateTest, AMissingDirectoryFailsWithTheEnumeratorsResult) {
  EXPECT_FALSE(Generate("<Files path=\"" + Wide("none") + "\"/>"));
  EXPECT_FALSE(std::filesystem::exists(manifestPath_));
  // Only the start of the message is compared, since the reason after it comes from the system.
  EXPECT_NE(err_.str().find("Directory " + Wide("none") + " failed. Reason: "), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace ostinel::action

namespace ostinel::action {
namespace {

// The calc-hash action's line for a file: its GOST 2012 digest in base64.
std::string CalcHash(const std::string& path) {
  // Takes the first output line without its newline. A failed run is recorded but does not stop
  // here, so the caller also checks the length of the result.
  const test::ProgramRun run = test::RunOstinel({"-w", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out.substr(0, run.out.find('\n'));
}

TEST(GenerateProgram, WritesTheTreesDigestsUnderBackslashedPathsOrRefusesDuplicates) {
  uvo::test::TempDirectory dir;
  std::filesystem::create_directories(dir.File("tree/sub"));
  Put(dir.File("tree/a.txt"), "alpha");
  // The contents cover a short file, one that spans many hash blocks and, on the next line, an
  // empty one.
  Put(dir.File("tree/sub/b.txt"), std::string(5000, 'b'));
  Put(dir.File("top.txt"), "");
  const std::string tree = utils::ToNarrow(dir.WideFile("tree"));
  const std::string top = utils::ToNarrow(dir.WideFile("top.txt"));
  const std::string config = dir.File("c.xml");
  const std::string manifest = dir.File("m.xml");

  // The single file is listed by its full path, the files of the tree by their paths relative to
  // it; the pairs below match each form with the file on disk.
  Put(config, "<Config><Manifest><File path=\"" + top + "\"/><Files path=\"" + tree +
                  "\" isRecursive=\"true\"/></Manifest></Config>");
  test::ProgramRun run = test::RunOstinel({"-g", "-c", config, "-m", manifest});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string written = Get(manifest);
  EXPECT_TRUE(
      std::regex_search(written, std::regex("generationDateTime=\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\"")))
      << written;
  for (const auto& [path, file] :
       {std::pair{std::string("a.txt"), dir.File("tree/a.txt")},
        std::pair{std::string("sub\\b.txt"), dir.File("tree/sub/b.txt")}, std::pair{top, dir.File("top.txt")}}) {
    SCOPED_TRACE(path);
    const std::string hash = CalcHash(file);
    // A 32-byte digest makes 11 groups of 4 base64 characters, 44 in all. Stopping here keeps an
    // empty result from being searched for as a value.
    ASSERT_EQ(hash.size(), 44u);
    EXPECT_NE(written.find("<File path=\"" + path + "\">\n"), std::string::npos) << written;
    EXPECT_NE(written.find("<Check type=\"Gost2012\" value=\"" + hash + "\" />"), std::string::npos) << written;
  }

  // Removed so that the final check speaks of the refused run alone.
  std::filesystem::remove(manifest);
  Put(config, "<Config><Manifest><File path=\"" + top + "\"/><File path=\"" + top + "\"/></Manifest></Config>");
  run = test::RunOstinel({"-g", "-c", config, "-m", manifest});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("File " + top + " failed. Reason: Duplicate file " + top + "\n"), std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(manifest));
}

// The system layer reads a drive as the root and drops the long-path prefix: the walk reads the
// tree those forms name as the plain path's.
TEST(GenerateProgram, ATreeNamedThroughADriveOrTheLongPathPrefixIsWalkedAsThePlainPath) {
  uvo::test::TempDirectory dir;
  std::filesystem::create_directories(dir.File("tree/sub"));
  Put(dir.File("tree/a.txt"), "alpha");
  Put(dir.File("tree/sub/b.txt"), "beta");
  const std::string tree = utils::ToNarrow(dir.WideFile("tree"));
  const std::string config = dir.File("c.xml");
  const std::string manifest = dir.File("m.xml");
  for (const std::string& root : {tree, "C:" + tree, "\\\\?\\" + tree}) {
    SCOPED_TRACE(root);
    Put(config, "<Config><Manifest><Files path=\"" + root + "\"/></Manifest></Config>");
    const test::ProgramRun run = test::RunOstinel({"-g", "-c", config, "-m", manifest});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string written = Get(manifest);
    for (const char* path : {"a.txt", "sub\\b.txt"})
      EXPECT_NE(written.find("<File path=\"" + std::string(path) + "\">"), std::string::npos) << written;
  }
}

// Pipes and devices in a tree are failures of their own items, reported without waiting on them.
TEST(GenerateProgram, APipeOrADeviceInTheTreeFailsAsItsItem) {
  uvo::test::TempDirectory dir;
  std::filesystem::create_directories(dir.File("tree"));
  Put(dir.File("tree/a.txt"), "alpha");
  // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
  // here does; a program that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(dir.File("tree/fifo").c_str(), 0600), 0);
  // Reading this device never reaches an end, so hashing it would not finish. It is linked into
  // the tree in the same way as an ordinary file link.
  std::filesystem::create_symlink("/dev/zero", dir.File("tree/zero"));
  const std::string tree = utils::ToNarrow(dir.WideFile("tree"));
  const std::string config = dir.File("c.xml");
  const std::string manifest = dir.File("m.xml");
  Put(config, "<Config><Manifest><Files path=\"" + tree + "\"/></Manifest></Config>");

  const test::ProgramRun run = test::RunOstinel({"-g", "-c", config, "-m", manifest});
  EXPECT_EQ(run.exitCode, 1);
  for (const char* name : {"fifo", "zero"}) {
    const std::string path = tree + "\\" + name;
    EXPECT_NE(run.err.find("File " + path + " failed. Reason: Can't read or access file '" + path +
                           "'. Reason: Not a regular file (a pipe, socket or device)\n"),
              std::string::npos)
        << run.err;
  }
  // The ordinary file is still hashed and reported, although the two other items make the run
  // fail.
  EXPECT_NE(run.out.find("File " + tree + "\\a.txt succeeded\n"), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(manifest));

  // Nor does a pipe or a device as the configuration or the manifest hold the program.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-g", "-c", dir.File("tree/fifo"), "-m", manifest},
        std::vector<std::string>{"-v", "-m", dir.File("tree/fifo")},
        std::vector<std::string>{"-v", "-m", "/dev/zero"},
        std::vector<std::string>{"-n", "-m", dir.File("tree/fifo")}}) {
    SCOPED_TRACE(arguments[0]);
    // The pipe is tried as the configuration of a generation and as the manifest of two other
    // modes, the device as a manifest. Each run must end by itself with the same reason as above.
    const test::ProgramRun refused = test::RunOstinel(arguments);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Not a regular file (a pipe, socket or device)"), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace ostinel::action
