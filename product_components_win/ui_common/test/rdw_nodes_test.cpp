// The RDW blob operators over files picked in the headless GUI library's file browse.
#include <ui_common/rdw_nodes.h>

#include <product/common/script_node_records.h>
#include <product/common/ser_obj.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include "misc_nodes_fixture.h"
#include "support/temp_directory.h"

#include <fstream>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;

// Each test fills settings_->Blob, runs one node through Run and then checks up to three outcomes:
// the returned value, the blob bytes and what the node stored into the flag variable.
class RdwNodesTest : public test::MiscNodesFixture {
 protected:
  void SetUp() override {
    MiscNodesFixture::SetUp();
    // SetBlob, Blob and SettingsValue all go through settings_, so a failed Create has to stop the
    // test here.
    ASSERT_EQ(settings_.Create(), 0);
    ornwick::test::ClearMessageBoxCalls();
  }
  void TearDown() override {
    // The settings are released while the base fixture is still up, in the reverse order of SetUp.
    settings_.Clear();
    MiscNodesFixture::TearDown();
  }

  // The stream is a temporary, so it is closed at the end of the statement and the file is
  // complete before its path is returned. Binary mode keeps zero bytes and line ends as given.
  std::string WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(dir_.File(name), std::ios::binary) << content;
    return dir_.File(name);
  }
  // The blob is resized first because the copy writes exactly bytes.size() elements into it. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  void SetBlob(const std::string& bytes) {
    ASSERT_EQ(settings_->Blob.Resize(static_cast<tDWORD>(bytes.size())), 0);
    std::copy(bytes.begin(), bytes.end(), settings_->Blob.begin());
  }
  std::string Blob() const { return std::string(settings_->Blob.begin(), settings_->Blob.end()); }

  // Runs the node over the settings (or `first`) and a flag variable; the result starts as "before".
  template <class Node>
  cNodeValue Run(const cNodeValue* first, bool withFlag, std::vector<cNodeValue> texts = {}) {
    // Slot 0 is the settings, slot 1 the flag, slots 2 and 3 the texts. Unused slots stay null,
    // which is how a node sees a missing argument. More than two texts would write past the array.
    std::array<cNode*, 4> args{};
    if (first != nullptr) args[0] = new TestNode(*first);
    flag_ = withFlag ? new TestNode() : nullptr;
    args[1] = flag_;
    for (std::size_t i = 0; i < texts.size(); ++i) args[2 + i] = new TestNode(texts[i]);
    Node node(args.data());
    cNodeValue result("before");
    node.Exec(result, &context_, true);
    // The stores are copied while the node still exists, so tests read flagStores_ and not flag_.
    // A run without a flag leaves the stores of the run before it in place.
    if (flag_ != nullptr) flagStores_ = flag_->Stored();
    return result;
  }
  // The tests look for the node's changes in settings_ itself, so the value has to lead to the
  // fixture's own object.
  cNodeValue SettingsValue() const {
    cNodeValue value;
    value.SetObject(settings_.Get());
    return value;
  }
  cNodeValue BrowseFileBlob(const cNodeValue* first, bool withFlag = true) {
    return Run<cNodeBrowseFileBlob>(first, withFlag, {cNodeValue("Import"), cNodeValue("*.*")});
  }

  uvo::test::TempDirectory dir_;
  cSerObj<cRdwSettings> settings_;
  TestNode* flag_ = nullptr;
  std::vector<cNodeValue> flagStores_;
};

TEST_F(RdwNodesTest, ImportReplacesTheWholeBlob) {
  SetBlob("old content that is longer");
  // The new content is 9 bytes against 26 old ones, so a leftover tail would show. The explicit
  // length 9 is needed because a plain literal would end at the embedded zero, after 3 bytes.
  ornwick::test::SetFileBrowse(true, WriteFile("rdw.cfg", std::string("new\0bytes", 9)));
  const cNodeValue settings = SettingsValue();
  const cNodeValue result = BrowseFileBlob(&settings);
  EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
  EXPECT_EQ(result.ToInt64(), 1);
  EXPECT_EQ(Blob(), std::string("new\0bytes", 9));
  // The flag is written exactly once. Import stores 0 and the delete test below expects 1, so the
  // flag says whether the blob is empty afterwards.
  ASSERT_EQ(flagStores_.size(), 1u);
  EXPECT_EQ(flagStores_[0].GetKind(), cNodeValue::kInteger);
  EXPECT_EQ(flagStores_[0].ToInt64(), 0);
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
}

// An empty file counts as a failed import: the result, which started as the text "before", comes
// back empty, and neither the blob nor the flag is touched.
TEST_F(RdwNodesTest, EmptyFileIsRefusedWithAMessageAndKeepsTheBlob) {
  SetBlob("kept");
  ornwick::test::SetFileBrowse(true, WriteFile("empty.cfg", ""));
  const cNodeValue settings = SettingsValue();
  const cNodeValue result = BrowseFileBlob(&settings);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Blob(), "kept");
  EXPECT_TRUE(flagStores_.empty());
  const auto boxes = ornwick::test::MessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].textId, "$RDW_IMPORT_FILE_EMPTY");
  // Only bits 4 to 7 are compared, so other flags may be set as well: 0x2010 would pass, 0x20
  // would not.
  EXPECT_EQ(boxes[0].iconFlags & 0xF0u, 0x10u);
}

TEST_F(RdwNodesTest, CancelMissingFileOrWrongObjectChangeNothing) {
  SetBlob("kept");
  const cNodeValue settings = SettingsValue();
  const cNodeValue text("not settings");
  // This is a real object of another class, so the node has to check the class and not just that
  // the argument holds an object.
  cSerObj<cHash16> other;
  ASSERT_EQ(other.Create(), 0);
  cNodeValue otherValue;
  otherValue.SetObject(other.Get());
  // Each case breaks one condition and keeps the others good. The cancelled case, for example,
  // names a readable file, so only the cancel can explain the refusal.
  struct Case {
    const char* name;
    bool confirm;
    std::string path;
    const cNodeValue* first;
  } const cases[] = {
      {"cancelled", false, WriteFile("a.cfg", "data"), &settings},
      {"missing file", true, dir_.File("missing.cfg"), &settings},
      {"text argument", true, WriteFile("b.cfg", "data"), &text},
      {"other class", true, WriteFile("c.cfg", "data"), &otherValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ornwick::test::SetFileBrowse(c.confirm, c.path);
    EXPECT_EQ(BrowseFileBlob(c.first).GetKind(), cNodeValue::kEmpty);
    EXPECT_EQ(Blob(), "kept");
    EXPECT_TRUE(flagStores_.empty());
  }
  other.Clear();
}

TEST_F(RdwNodesTest, DeleteEmptiesTheBlobAndSetsTheFlag) {
  SetBlob("content");
  const cNodeValue settings = SettingsValue();
  // Asking first shows that the later answer comes from the delete and not from a blob that was
  // empty all along.
  EXPECT_EQ(Run<cNodeIsBlobEmpty>(&settings, false).ToInt64(), 0);
  const cNodeValue result = Run<cNodeDeleteRDWBlob>(&settings, true);
  EXPECT_EQ(result.ToInt64(), 1);
  EXPECT_TRUE(settings_->Blob.IsEmpty());
  ASSERT_EQ(flagStores_.size(), 1u);
  EXPECT_EQ(flagStores_[0].ToInt64(), 1);
  EXPECT_EQ(Run<cNodeIsBlobEmpty>(&settings, false).ToBool(), true);
}

TEST_F(RdwNodesTest, DeleteWithoutArgumentsAnswersOneAndWrongObjectLeavesTheResult) {
  // With no argument array at all the delete still answers 1, whereas a first argument of the
  // wrong kind leaves the result as it was.
  cNodeDeleteRDWBlob bare(nullptr);
  cNodeValue result("before");
  bare.Exec(result, &context_, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
  EXPECT_EQ(result.ToInt64(), 1);

  const cNodeValue text("not settings");
  EXPECT_STREQ(Run<cNodeDeleteRDWBlob>(&text, true).GetText(), "before");
  EXPECT_TRUE(flagStores_.empty());
  EXPECT_STREQ(Run<cNodeIsBlobEmpty>(&text, false).GetText(), "before");
  EXPECT_STREQ(Run<cNodeIsBlobEmpty>(nullptr, false).GetText(), "before");
  // One matching line at level 300 is enough; how many of the runs above traced it is not checked.
  bool traced = false;
  for (const std::string& line : LinesAt(300)) {
    traced = traced || line.find("No RDW settings, argument type is invalid.") != std::string::npos;
  }
  EXPECT_TRUE(traced);
}

TEST_F(RdwNodesTest, ReadWholeFileReadsEveryByteOrThrows) {
  // 70000 bytes are 4464 more than 65536, so a reader that stopped after one 64 KB block or kept a
  // 16-bit count would lose the end.
  const std::string content(70000, '\x5a');
  WriteFile("big.bin", content);
  const std::vector<std::uint8_t> bytes = ReadWholeFile(cWString(dir_.WideFile("big.bin").c_str()));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
  // A missing file must raise the exception, so a caller can tell it from an empty file.
  EXPECT_THROW(ReadWholeFile(cWString(dir_.WideFile("none.bin").c_str())), uvo::CheckResultFailedException);
}

}  // namespace
}  // namespace product::ui
