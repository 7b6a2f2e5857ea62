/*
 * Runs the verify action over manifest text written in each test, then compares the checks made,
 * the counts, the error lines and the traces. The fake signature verifier hands the text over as
 * verified content, the real parser, environment, expander and processor work on it, and the fake
 * factory makes checkers that write to one shared log. A log entry joins the expanded name with
 * the number of checks listed for the record, so one comparison covers order, expansion and the
 * checks passed on. Log, streams and statistics live as long as the test, so a second run within
 * it adds to them unless they are cleared.
 */
#include "action/verify.h"

#include "console.h"
#include "environment.h"
#include "expander.h"
#include "factory.h"
#include "filter.h"
#include "ichecker.h"
#include "processor.h"
#include "statistics.h"
#include "storage.h"
#include "truv/exception.h"
#include "truv/signature_verifier.h"
#include "utils/utils.h"

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/test_services.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostinel::action {
namespace {

namespace m = manifest;

std::string Narrow(const m::Text& text) {
  return utils::ToNarrow(text.view());
}

// Hands back the manifest text it was given, or throws the library's verdict on the signature.
class FakeSignatureVerifier : public ISignatureVerifier {
 public:
  void Verify(std::u16string_view path, uvo::types::byte_vector_t* content) override {
    // Noted before the verdict, so a refused manifest still shows which path was asked about.
    paths.push_back(utils::ToNarrow(path));
    if (invalid) throw truv::Exception(__LINE__, TRUV_ERR_NOT_ALL_VERIFIED, "Invalid signature");
    // A caller that wants only the verdict may pass null and gets no content.
    if (content != nullptr) *content = ostinel::test::MakeBytes(text);
  }

  std::string text;
  bool invalid = false;
  std::vector<std::string> paths;
};

// Every check asked of the fake checkers, in order; the ones named in `failing` throw.
struct CheckLog {
  std::vector<std::string> checks;
  std::set<std::string> failing;

  void Check(const std::string& what) {
    // Logged before the throw, so a failing check keeps its place in the order.
    checks.push_back(what);
    // The whole entry must match, count included: "/d/a.txt #0" fails while "/d/a.txt #1" would
    // pass.
    if (failing.count(what) != 0) throw std::runtime_error("mismatch of " + what);
  }
};

class FakeFileChecker : public IFileChecker {
 public:
  FakeFileChecker(CheckLog& log, std::size_t count) : log_(log), count_(count) {}
  void Check(const m::Text& path) override { log_.Check(Narrow(path) + " #" + std::to_string(count_)); }

 private:
  CheckLog& log_;
  std::size_t count_;
};

class FakeRegistryChecker : public IRegistryChecker {
 public:
  FakeRegistryChecker(CheckLog& log, std::size_t count) : log_(log), count_(count) {}
  void Check(const m::Text& keyPath, const m::Text& valueName, m::RegistryType type) override {
    // Value V of type REG_DWORD with two checks under HKLM\Software\P becomes
    // "HKLM\Software\P:V:REG_DWORD #2".
    log_.Check(Narrow(keyPath) + ":" + Narrow(valueName) + ":" + m::ToString(type) + " #" + std::to_string(count_));
  }

 private:
  CheckLog& log_;
  std::size_t count_;
};

// The any-of checkers, tagged with the number of checks they were made over.
class FakeFactory : public IFactory {
 public:
  explicit FakeFactory(CheckLog& log) : log_(log) {}
  std::shared_ptr<IAction> CreateAction(std::shared_ptr<const Config>) override { return Unused<IAction>(); }
  std::shared_ptr<IFileChecker> CreateFileChecker(const m::CheckInfo&) override { return Unused<IFileChecker>(); }
  std::shared_ptr<IRegistryChecker> CreateRegistryChecker(const m::CheckInfo&) override {
    return Unused<IRegistryChecker>();
  }
  // A record without checks still gets a checker, tagged #0, so the log shows that it was visited.
  std::shared_ptr<IFileChecker> CreateAnyOfFileChecker(const std::vector<m::CheckInfo>& checks) override {
    return std::make_shared<FakeFileChecker>(log_, checks.size());
  }
  std::shared_ptr<IRegistryChecker> CreateAnyOfRegistryChecker(const std::vector<m::CheckInfo>& checks) override {
    return std::make_shared<FakeRegistryChecker>(log_, checks.size());
  }
  std::shared_ptr<IDataObject> CreateFile(const m::Text&) override { return Unused<IDataObject>(); }
  std::shared_ptr<IDataObject> CreateRegistry(const m::Text&, const m::Text&, m::RegistryType) override {
    return Unused<IDataObject>();
  }
  std::shared_ptr<IValueProvider> CreateValueProvider(m::CheckType) override { return Unused<IValueProvider>(); }

 private:
  template <class T>
  std::shared_ptr<T> Unused() {
    // Throwing needs no value of type T, and it makes an unexpected call an error in place of an
    // empty pointer that would fail somewhere later.
    throw std::logic_error("not used by the verify action");
  }
  CheckLog& log_;
};

// Records limited to X86 do not apply here.
class FakeFilter : public IFilter {
 public:
  bool IsFiltered(const m::RegistryValueInfo& record) override { return Applies(record); }
  bool IsFiltered(const m::RegistryInfo& record) override { return Applies(record); }
  bool IsFiltered(const m::Configuration&) override { return false; }
  // The manifest as a whole is not filtered, so skipping is decided record by record.
  bool IsFiltered(const m::Manifest&) override { return false; }
  bool IsFiltered(const m::FileDirInfo& record) override { return Applies(record); }
  bool IsFiltered(const m::FileInfo& record) override { return Applies(record); }
  bool IsFiltered(const m::EnvironmentInfo& record) override { return Applies(record); }

 private:
  // True takes the record out of the run; each arch other than X86 leaves it in.
  static bool Applies(const m::FilterInfo& record) { return record.arch == m::Arch::X86; }
};

// The order is failed, skipped, succeeded, the same as in the printed form, so {1, 0, 2} reads "1
// / 0 / 2" in a test's message.
struct Counts {
  std::uint32_t failed;
  std::uint32_t skipped;
  std::uint32_t succeeded;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& counts) {
  return out << counts.failed << " / " << counts.skipped << " / " << counts.succeeded;
}

// The action over the real processor, expander, environment, statistics and manifest parser;
// the signature, the filter and the checks are fakes.
class VerifyTest : public ::testing::Test {
 protected:
  // The environment was given the tracer and must go first. The count of 1 then stands for the
  // fixture's own reference, so a higher one means that something from the run still holds the
  // tracer.
  void TearDown() override {
    environment_.reset();
    EXPECT_EQ(tracer_.RefCount(), 1);
  }

  // Wraps the body in a valid root element, runs the action once and returns its result. The
  // environment is new in each call, so variables of an earlier run are gone, whereas the log, the
  // streams and the counts carry over.
  bool Verify(const std::string& body) {
    signature_->text = "<Manifest productName=\"P\" productVersion=\"1\">" + body + "</Manifest>";
    auto config = std::make_shared<Config>();
    config->manifest = manifestPath_;
    environment_ = std::make_shared<Environment>(&tracer_, *config);
    // The processor writes to the fixture's string streams and counts into its statistics, which
    // is how the tests see the outcome.
    auto processor = std::make_shared<Processor>(&tracer_, std::make_shared<Console>(true, out_, err_),
                                                 std::make_shared<Expander>(&tracer_, environment_),
                                                 std::make_shared<FakeFilter>(), statistics_);
    // The qualifier is needed because this method's own name hides the class.
    action::Verify verify(&tracer_, manifestPath_, std::make_shared<FakeFactory>(log_), processor,
                          std::make_shared<Storage>(&tracer_), environment_, signature_);
    return verify.Run();
  }
  Counts CountsOf(ItemKind kind) const {
    const Statistics::Counts& counts = statistics_->CountsOf(kind);
    return {counts.failed, counts.skipped, counts.succeeded};
  }
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err_.str());
    // getline drops the line ends, so the final newline adds no empty entry.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Declared first and so destroyed last, after the members that may still point to it.
  uvo::test::CapturingTracer tracer_;
  std::ostringstream out_;
  std::ostringstream err_;
  CheckLog log_;
  std::shared_ptr<FakeSignatureVerifier> signature_ = std::make_shared<FakeSignatureVerifier>();
  std::shared_ptr<Statistics> statistics_ = std::make_shared<Statistics>();
  // Kept after the run so that tests can ask which variables it defined.
  std::shared_ptr<Environment> environment_;
  const std::string manifestPath_ = "/opt/p/velmoss.xml";
};

TEST_F(VerifyTest, AnEmptyManifestSucceedsAsOneManifestAndNothingElse) {
  ASSERT_TRUE(Verify("")) << err_.str();
  // One entry means that the signature was verified exactly once, for the configured path.
  EXPECT_EQ(signature_->paths, std::vector<std::string>{manifestPath_});
  EXPECT_EQ(CountsOf(ItemKind::Manifest), (Counts{0, 0, 1}));
  for (ItemKind kind : {ItemKind::Environment, ItemKind::File, ItemKind::FileDir, ItemKind::Registry,
                        ItemKind::RegistryValue, ItemKind::Configuration})
    EXPECT_EQ(CountsOf(kind), (Counts{0, 0, 0}));
  EXPECT_EQ(out_.str(), "Manifest /opt/p/velmoss.xml succeeded\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(VerifyTest, AnInvalidSignatureFailsTheManifestBeforeAnythingIsParsedOrChecked) {
  signature_->invalid = true;
  // Not even a manifest: it must never be read.
  EXPECT_FALSE(Verify("<File path=\"a\"/></Broken"));
  // The body has a wrong closing tag, yet the only error is about the signature, which shows that
  // the parser did not get to see it.
  EXPECT_TRUE(log_.checks.empty());
  EXPECT_EQ(CountsOf(ItemKind::Manifest), (Counts{1, 0, 0}));
  for (ItemKind kind : {ItemKind::Environment, ItemKind::File, ItemKind::FileDir, ItemKind::Registry,
                        ItemKind::RegistryValue})
    EXPECT_EQ(CountsOf(kind), (Counts{0, 0, 0}));
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{
                              "Manifest /opt/p/velmoss.xml failed. Reason: Invalid signature: Not all objects from "
                              "the given list were verified successfully"});
}

TEST_F(VerifyTest, MalformedContentFailsTheManifestWithTheParsersReason) {
  // The File element is closed by the wrong tag.
  EXPECT_FALSE(Verify("<File path=\"a\"></Manifest>"));
  EXPECT_EQ(CountsOf(ItemKind::Manifest), (Counts{1, 0, 0}));
  // The File element comes before the error but is not counted: parsing has to finish before the
  // first record is processed.
  EXPECT_EQ(CountsOf(ItemKind::File), (Counts{0, 0, 0}));
  ASSERT_EQ(ErrorLines().size(), 1u);
  // rfind from position 0 tests for a prefix, which leaves the parser's own wording open.
  EXPECT_EQ(ErrorLines()[0].rfind("Manifest /opt/p/velmoss.xml failed. Reason: ", 0), 0u) << err_.str();
}

TEST_F(VerifyTest, ChecksEveryListInOrderWithVariablesOfTheManifestKnownToTheLaterPaths) {
  // The body lists the groups in the reverse of the order in which they are processed. Variables
  // come last in the text, yet the paths above them need Root and Key.
  ASSERT_TRUE(Verify("<Registry path=\"HKLM\\%Key%\">"
                     "<Value name=\"V\" type=\"REG_DWORD\"><Check type=\"Exists\"/><Check type=\"Value\" value=\"AQ==\"/>"
                     "</Value><Value name=\"W\" type=\"REG_SZ\"/></Registry>"
                     "<Files path=\"%Root%\\dir\"><File path=\"a.txt\"/><File path=\"sub\\b.txt\"/></Files>"
                     "<File path=\"%Root%\\top.bin\"><Check type=\"Sha256\" value=\"AA==\"/></File>"
                     "<Environment key=\"Root\" value=\"D:\\prod\"/><Environment key=\"Key\" value=\"Software\\P\"/>"))
      << err_.str();
  // Single files come first, then directories, then registry keys. The numbers are the listed
  // checks: one for top.bin, two for value V and none for the others.
  EXPECT_EQ(log_.checks, (std::vector<std::string>{"D:\\prod\\top.bin #1", "D:\\prod\\dir\\a.txt #0",
                                                   "D:\\prod\\dir\\sub\\b.txt #0", "HKLM\\Software\\P:V:REG_DWORD #2",
                                                   "HKLM\\Software\\P:W:REG_SZ #0"}));
  // Files of a directory count as files, values of a key as values, besides their container.
  EXPECT_EQ(CountsOf(ItemKind::Manifest), (Counts{0, 0, 1}));
  EXPECT_EQ(CountsOf(ItemKind::Environment), (Counts{0, 0, 2}));
  // top.bin and the two files of the directory.
  EXPECT_EQ(CountsOf(ItemKind::File), (Counts{0, 0, 3}));
  EXPECT_EQ(CountsOf(ItemKind::FileDir), (Counts{0, 0, 1}));
  EXPECT_EQ(CountsOf(ItemKind::Registry), (Counts{0, 0, 1}));
  EXPECT_EQ(CountsOf(ItemKind::RegistryValue), (Counts{0, 0, 2}));
  // The variables stay known after the run.
  m::Text path(u"%Root%");
  // Expands the text in place.
  environment_->Expand(path);
  EXPECT_EQ(Narrow(path), "D:\\prod");

  // Only the presence of each exact text is tested, not the order or the absence of further
  // traces.
  const std::vector<std::string> traces = tracer_.Texts();
  for (const char* expected : {"Verifying environment variable Root ...",
                               "Verification of environment variable Root completed", "Verifying file D:\\prod\\top.bin ...",
                               "Verification of directory D:\\prod\\dir completed",
                               "Verifying registry path HKLM\\Software\\P ...", "Verification of registry value W completed"})
    EXPECT_NE(std::find(traces.begin(), traces.end(), expected), traces.end()) << expected;
}

TEST_F(VerifyTest, AFailingFileFailsItsDirectoryAndTheManifestButEveryItemIsStillChecked) {
  // One file and one registry value fail, each in a container that has another item after it.
  log_.failing = {"/d/a.txt #0", "HKLM\\K:V:REG_BINARY #0"};
  EXPECT_FALSE(Verify("<Files path=\"/d/\"><File path=\"a.txt\"/><File path=\"b.txt\"/></Files>"
                      "<Files path=\"/e\"><File path=\"c.txt\"/></Files>"
                      "<Registry path=\"HKLM\\K\"><Value name=\"V\" type=\"REG_BINARY\"/>"
                      "<Value name=\"X\" type=\"REG_BINARY\"/></Registry>"));
  // The path "/d/" already ends in a separator and is joined as it is, while "/e" gets a
  // backslash, hence "/e\c.txt".
  EXPECT_EQ(log_.checks, (std::vector<std::string>{"/d/a.txt #0", "/d/b.txt #0", "/e\\c.txt #0",
                                                   "HKLM\\K:V:REG_BINARY #0", "HKLM\\K:X:REG_BINARY #0"}));
  EXPECT_EQ(CountsOf(ItemKind::Manifest), (Counts{1, 0, 0}));
  // a.txt fails; b.txt beside it and c.txt in the other directory succeed.
  EXPECT_EQ(CountsOf(ItemKind::File), (Counts{1, 0, 2}));
  EXPECT_EQ(CountsOf(ItemKind::FileDir), (Counts{1, 0, 1}));
  EXPECT_EQ(CountsOf(ItemKind::Registry), (Counts{1, 0, 0}));
  EXPECT_EQ(CountsOf(ItemKind::RegistryValue), (Counts{1, 0, 1}));
  // Errors come from the inside out: the item with the checker's reason, then its container, then
  // the manifest, the last two with a general reason of their own.
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{
                "File /d/a.txt failed. Reason: mismatch of /d/a.txt #0",
                "Directory /d/ failed. Reason: Verification of directory /d/ failed",
                "Registry value V failed. Reason: mismatch of HKLM\\K:V:REG_BINARY #0",
                "Registry path HKLM\\K failed. Reason: Verification of registry path HKLM\\K failed",
                "Manifest /opt/p/velmoss.xml failed. Reason: Verification of manifest /opt/p/velmoss.xml failed"}));
}

TEST_F(VerifyTest, FilteredItemsAreSkippedWithTheirContentAndDoNotFailTheirContainer) {
  ASSERT_TRUE(Verify("<Environment key=\"X\" value=\"x\" arch=\"X86\"/>"
                     "<File path=\"/f\" arch=\"X86\"/>"
                     "<Files path=\"/skipped\" arch=\"X86\"><File path=\"a\"/><File path=\"b\"/></Files>"
                     "<Files path=\"/kept\"><File path=\"a\" arch=\"X86\"/><File path=\"b\"/></Files>"
                     "<Files path=\"/empty\"></Files>"
                     "<Registry path=\"HKLM\\K\"><Value name=\"V\" type=\"REG_SZ\" arch=\"X86\"/></Registry>"))
      << err_.str();
  EXPECT_EQ(log_.checks, std::vector<std::string>{"/kept\\b #0"});
  EXPECT_EQ(CountsOf(ItemKind::Environment), (Counts{0, 1, 0}));
  // The two skipped are /f and the first file of /kept. The files inside the skipped directory are
  // not counted at all.
  EXPECT_EQ(CountsOf(ItemKind::File), (Counts{0, 2, 1}));
  // /skipped is skipped; /kept succeeds in spite of its skipped file, and /empty succeeds with
  // nothing to check.
  EXPECT_EQ(CountsOf(ItemKind::FileDir), (Counts{0, 1, 2}));
  // A key whose only value is skipped still succeeds.
  EXPECT_EQ(CountsOf(ItemKind::Registry), (Counts{0, 0, 1}));
  EXPECT_EQ(CountsOf(ItemKind::RegistryValue), (Counts{0, 1, 0}));
  // A variable of a record that does not apply here is not defined.
  m::Text path(u"%X%");
  // The text %X% has no definition, because its Environment record was skipped.
  EXPECT_THROW(environment_->Expand(path), std::exception);
}

TEST_F(VerifyTest, ARecordThatCannotBeExpandedEndsTheLoopAndFailsTheRecordThatRanIt) {
  // Here the bad record that matters is %Nope%\g in the manifest's own file list, which is
  // processed before the directories.
  EXPECT_FALSE(Verify("<Files path=\"/d\"><File path=\"%Nope%\\a\"/><File path=\"b\"/></Files>"
                      "<File path=\"/f\"/>"
                      "<File path=\"%Nope%\\g\"/>"
                      "<Registry path=\"HKLM\\K\"><Value name=\"V\" type=\"REG_SZ\"/></Registry>"));
  // The files list ends at the bad record; the directories and keys are never reached.
  EXPECT_EQ(log_.checks, std::vector<std::string>{"/f #0"});
  // Only /f is counted; the record that cannot be expanded counts neither as failed nor as
  // skipped.
  EXPECT_EQ(CountsOf(ItemKind::File), (Counts{0, 0, 1}));
  EXPECT_EQ(CountsOf(ItemKind::FileDir), (Counts{0, 0, 0}));
  EXPECT_EQ(CountsOf(ItemKind::Registry), (Counts{0, 0, 0}));
  // The expansion error leaves the file list and becomes the reason of the manifest itself, with
  // no line for the file.
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{
                              "Manifest /opt/p/velmoss.xml failed. Reason: Unexpanded environment variable %Nope%"});

  // The log and the error text are emptied for the second run. The statistics still hold the first
  // run's counts, so no counts are compared below.
  log_.checks.clear();
  err_.str("");
  // Now the bad record lies inside a directory, so the directory takes the error as its reason,
  // and the file b after it is not checked.
  EXPECT_FALSE(Verify("<Files path=\"/d\"><File path=\"%Nope%\\a\"/><File path=\"b\"/></Files>"));
  EXPECT_TRUE(log_.checks.empty());
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{
                "Directory /d failed. Reason: Unexpanded environment variable %Nope%",
                "Manifest /opt/p/velmoss.xml failed. Reason: Verification of manifest /opt/p/velmoss.xml failed"}));
}

TEST(VerifyJoin, OneBackslashBetweenDirectoryAndFileUnlessOneIsThereOrEitherIsEmpty) {
  // A slash at the end counts as a separator just as a backslash does, so "/dir/" and "a.txt" give
  // "/dir/a.txt". With one side empty, the other comes back without an added separator.
  const struct {
    const char16_t* directory;
    const char16_t* file;
    const char* joined;
  } cases[] = {
      {u"D:\\dir", u"a.txt", "D:\\dir\\a.txt"}, {u"D:\\dir\\", u"a.txt", "D:\\dir\\a.txt"},
      {u"/dir/", u"a.txt", "/dir/a.txt"},       {u"", u"a.txt", "a.txt"},
      {u"D:\\dir", u"", "D:\\dir"},             {u"D:\\dir", u"sub\\a.txt", "D:\\dir\\sub\\a.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(JoinDirectoryPath(m::Text(c.directory), m::Text(c.file))), c.joined) << c.joined;
}

TEST(VerifyAction, RefusesToBeBuiltWithoutItsParts) {
  CheckLog log;
  auto factory = std::make_shared<FakeFactory>(log);
  Config config;
  config.manifest = "/m.xml";
  auto environment = std::make_shared<Environment>(nullptr, config);
  // The filter and the statistics may be null here because the actions below are only built and
  // never run.
  auto processor = std::make_shared<Processor>(nullptr, std::make_shared<Console>(false, std::cout, std::cerr),
                                               std::make_shared<Expander>(nullptr, environment), nullptr, nullptr);
  auto storage = std::make_shared<Storage>(nullptr);
  auto signature = std::make_shared<FakeSignatureVerifier>();
  // A null tracer is accepted; this also shows that the other parts are valid, so the two throws
  // below come from the one argument replaced by null.
  EXPECT_NO_THROW(Verify(nullptr, "m", factory, processor, storage, environment, signature));
  EXPECT_THROW(Verify(nullptr, "m", factory, processor, storage, environment, nullptr), std::invalid_argument);
  EXPECT_THROW(Verify(nullptr, "m", nullptr, processor, storage, environment, signature), std::invalid_argument);
}

}  // namespace
}  // namespace ostinel::action
