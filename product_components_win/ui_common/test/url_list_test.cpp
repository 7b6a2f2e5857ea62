// The address-list text: the parser's table, the string and address lists, and the four
// operators through files and the clipboard.
#include <ui_common/feature_lists.h>
#include <ui_common/url_list_operations.h>
#include <ui_common/url_list_text.h>

#include <ornwick/test_api.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>
#include <product/common/gui_records.h>
#include <product/common/settings_catalogue.h>
#include <tgbgui/node_value.h>

#include "list_fixture.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace product::ui {
namespace {

namespace fs = std::filesystem;

using Texts = std::vector<std::u16string>;
// Holds a list group in standard types, so the defaulted comparison can check the name and then
// the addresses in order. Two groups with the same addresses in another order are not equal.
struct Group {
  std::u16string name;
  Texts urls;
  bool operator==(const Group&) const = default;
};
using Groups = std::vector<Group>;

// Order and duplicates survive the copy, so tests that compare the result also pin both.
Texts ToTexts(const cUrlVector& list) {
  Texts texts;
  for (const cWString& text : list) texts.push_back(text.ToStdString());
  return texts;
}
Groups ToGroups(const cVector<UrlListGroup>& list) {
  Groups groups;
  for (const UrlListGroup& group : list) groups.push_back({group.Name.ToStdString(), ToTexts(group.Urls)});
  return groups;
}
// Clears first, so a second call on the same list replaces its texts instead of adding to them.
// The pointer from Add is written at once and not kept.
void Fill(cUrlVector& list, const Texts& texts) {
  list.Clear();
  for (const std::u16string& text : texts) *list.Add() = cWString(text.c_str());
}

class UrlListTextTest : public product::test::RootFixture {};

// Each row gives a text and the result, status and lists expected from it. Failures: 3 is a header
// with nothing but blanks for a name, 2 a name whose bracket is not closed on its line, 4 a closed
// header followed by other text or by no line feed, so "[G] \t\r" fails too. Successes: 1 in the
// rows without a header whose text is empty or ends in a line end, 0 in the others.
TEST_F(UrlListTextTest, ParsesAddressesAndGroups) {
  constexpr tERROR kFail = quindle::kErrInvalidArgument;
  struct Case {
    const char16_t* text;
    tERROR result;
    tDWORD status;
    Texts urls;
    Groups groups;
  };
  const Case cases[] = {
      {u"a\r\n[G]\r\nb\r\n", 0, 0, {u"a"}, {{u"G", {u"b"}}}},
      {u" \t a b \t\r\n", 0, 1, {u"a b"}, {}},
      {u"[ G ]\nx", 0, 0, {}, {{u"G", {u"x"}}}},
      {u"[]\n", kFail, 3, {}, {}},
      {u"[ ]\n", kFail, 3, {}, {}},
      {u"[\nx", kFail, 3, {}, {}},
      {u"[", kFail, 3, {}, {}},
      {u"[G] x\n", kFail, 4, {}, {}},
      {u"[G]", kFail, 4, {}, {}},
      {u"[G] \t\r", kFail, 4, {}, {}},
      {u"[G\nx]", kFail, 2, {}, {}},
      {u"[G", kFail, 2, {}, {}},
      {u"a\nlast", 0, 0, {u"a", u"last"}, {}},
      {u"[G]\nlast", 0, 0, {}, {{u"G", {u"last"}}}},
      {u"[G]\r\na\r\n\r\n  \r\nb\r\n", 0, 0, {}, {{u"G", {u"a", u"b"}}}},
      {u"[G]\na\n[G]\nb\n", 0, 0, {}, {{u"G", {u"a"}}, {u"G", {u"b"}}}},
      {u"[G]\n[H]\n", 0, 0, {}, {{u"G", {}}, {u"H", {}}}},
      {u"a[b]\n", 0, 1, {u"a[b]"}, {}},
      {u"", 0, 1, {}, {}},
      {u"\r\n\r\n", 0, 1, {}, {}},
      {u"a\na\n", 0, 1, {u"a", u"a"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
    cUrlVector urls;
    cVector<UrlListGroup> groups;
    // The stale address proves that a successful parse replaces what the list held: the row with
    // an empty text expects an empty list, not "stale".
    Fill(urls, {u"stale"});
    // 99 is a status no row expects, so a parser that left the status unset would be noticed, on
    // failure as well as on success.
    tDWORD status = 99;
    EXPECT_EQ(ParseUrlListText(cWString(c.text), urls, groups, status), c.result);
    EXPECT_EQ(status, c.status);
    // After a failure only the result and the status are pinned. What the two lists then hold is
    // left open, so callers should not read them.
    if (c.result < 0) continue;
    EXPECT_EQ(ToTexts(urls), c.urls);
    EXPECT_EQ(ToGroups(groups), c.groups);
  }
}

// Writes one plain block, one named group and one nameless group, then parses the text again. The
// trip is not exact for the nameless group: "y" follows "x" under [G], so two groups go out and
// one comes back with both addresses.
TEST_F(UrlListTextTest, TextReadsBackAsWritten) {
  cUrlVector urls;
  Fill(urls, {u"a", u"b c"});
  cVector<UrlListGroup> groups;
  // This pointer is used up before the next Add, so nothing here depends on elements staying in
  // place while the vector grows.
  UrlListGroup* group = groups.Add();
  group->Name = cWString(u"G");
  Fill(group->Urls, {u"x"});
  // A group without a name has no header: its addresses join the block before it.
  Fill(groups.Add()->Urls, {u"y"});
  const cWString text = BuildUrlListText(urls, groups);
  // Addresses outside groups come first, because a line after a header would be read as part of
  // that group. Every line ends in CR LF, the last one included.
  EXPECT_EQ(text.ToStdString(), u"a\r\nb c\r\n[G]\r\nx\r\ny\r\n");

  cUrlVector urlsBack;
  cVector<UrlListGroup> groupsBack;
  tDWORD status = 0;
  ASSERT_EQ(ParseUrlListText(text, urlsBack, groupsBack, status), quindle::kOk);
  EXPECT_EQ(ToTexts(urlsBack), (Texts{u"a", u"b c"}));
  EXPECT_EQ(ToGroups(groupsBack), (Groups{{u"G", {u"x", u"y"}}}));
}

// A dialog with an address list over a field of texts.
class UrlItemsListTest : public test::ListDialogFixture {
 protected:
  // The sink is attached to the list before OnInit, and the type is set before any test passes a
  // value. A failed assertion here keeps the test body from running. The process number in the
  // folder name keeps test processes running side by side out of each other's files.
  void SetUp() override {
    ListDialogFixture::SetUp();
    sink_ = std::make_unique<CUrlItemsList>();
    list_->SetSink(sink_.get(), false);
    sink_->OnInit();
    ASSERT_TRUE(sink_->OnSetType(56));
    folder_ = fs::temp_directory_path() / ("ui_common_urls_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  // Armed failures are dropped before the clipboard is opened, since one left on OpenClipboard
  // would skip the emptying and leak text into the next test. The list gets a null sink before the
  // sink object is destroyed, so it is not left with a dangling pointer.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    pal::test::ClearAllFailures();
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    list_->SetSink(nullptr, false);
    sink_.reset();
    field_.Clear();
    ListDialogFixture::TearDown();
  }

  // The value carries the address of field_, not the texts, which is why field_ is a member and is
  // filled first. The assertion leaves only this helper: a test goes on after it fails.
  void SetTexts(const Texts& texts) {
    Fill(field_, texts);
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{&field_, 56, 0});
    ASSERT_TRUE(sink_->OnSetValue(value));
  }
  // Reads the sink's own records, not the rows drawn by the list control, and leaves out their
  // Enabled flags.
  Texts Shown() {
    Texts texts;
    for (const cEnabledStrItem& item : sink_->Items()) texts.push_back(item.Text.ToStdString());
    return texts;
  }

  // An argument node that gives the same value however often it is run and whatever the context or
  // flag.
  class Constant : public cNode {
   public:
    explicit Constant(cNodeValue value) : value_(std::move(value)) {}
    bool Exec(cNodeValue& result, cNodeContext*, bool) override {
      result = value_;
      return true;
    }

   private:
    cNodeValue value_;
  };
  // Keeps the error number of the record it is handed.
  class ErrorOutput : public cNode {
   public:
    explicit ErrorOutput(std::vector<tERROR>& seen) : seen_(seen) {}
    bool Exec(cNodeValue& value, cNodeContext*, bool) override {
      if (const auto* info = static_cast<const cGuiErrorInfo*>(value.GetObject(cGuiErrorInfo::kSerId))) {
        seen_.push_back(info->ErrorCode);
      }
      return true;
    }

   private:
    std::vector<tERROR>& seen_;
  };

  static cNode* Text(const std::string& text) { return new Constant(cNodeValue(text.c_str())); }
  static cNode* Flag(bool on) { return new Constant(cNodeValue(on ? 1u : 0u)); }

  // The operator run once with its arguments: its result.
  tERROR Run(const char* name, std::vector<cNode*> arguments) {
    arguments.resize(3, nullptr);
    cNode* const node = sink_->CreateOperator(name, arguments.data(), nullptr);
    EXPECT_NE(node, nullptr) << name;
    if (node == nullptr) return 0;
    cNodeValue result;
    cNodeContext context;
    context.rootItem = gui_;
    context.item = list_;
    node->Exec(result, &context, true);
    node->Destroy();
    return static_cast<tERROR>(result.ToInt64());
  }
  // Sets the merge attribute on every call, so a value left by an earlier step has no effect. The
  // second argument stays null, which leaves the choice to the attribute. Tests that call Run
  // directly must set the attribute themselves.
  tERROR Import(const fs::path& file, std::vector<tERROR>* errors = nullptr, bool merge = false) {
    SetMergeAttribute(merge);
    return Run("import_urls", {Text(file.string()), nullptr, errors != nullptr ? new ErrorOutput(*errors) : nullptr});
  }
  tERROR Export(const fs::path& file, std::vector<tERROR>* errors = nullptr) {
    return Run("export_urls", {Text(file.string()), nullptr, errors != nullptr ? new ErrorOutput(*errors) : nullptr});
  }
  void SetMergeAttribute(bool merge) { ornwick::test::SetPropertyValue(list_, "merge", cNodeValue(merge ? 1u : 0u)); }

  static std::string Contents(const fs::path& path) { return test::FileBytes(path.string()); }
  static void Write(const fs::path& path, const std::string& bytes) { test::WriteFileBytes(path.string(), bytes); }

  std::unique_ptr<CUrlItemsList> sink_;
  cUrlVector field_;
  fs::path folder_;
};

TEST_F(UrlItemsListTest, FieldOfTextsBindsAndReadsBack) {
  // A refused type leaves the one chosen in SetUp in force, as the next SetTexts still succeeds.
  EXPECT_FALSE(sink_->OnSetType(4));
  SetTexts({u"a", u"b", u"c"});
  // Going from three texts to one keeps record 0 and its cleared flag, although its text changes
  // from "a" to "z". Growing to two then adds record 1, which starts enabled.
  sink_->Items()[0].Enabled = 0;
  SetTexts({u"z"});
  ASSERT_EQ(Shown(), Texts{u"z"});
  EXPECT_EQ(sink_->Items()[0].Enabled, 0u);  // a kept record keeps its flag

  SetTexts({u"p", u"q"});
  EXPECT_EQ(sink_->Items()[1].Enabled, 1u);
  cUrlVector back;
  // The old text shows that reading back replaces the target's contents.
  Fill(back, {u"old"});
  cNodeValue value;
  value.SetDataRef(cNodeDataRef{&back, 56, 0});
  ASSERT_TRUE(sink_->OnGetValue(value));
  EXPECT_EQ(ToTexts(back), (Texts{u"p", u"q"}));
  // A plain text value carries no reference to a list, so the sink refuses it.
  cNodeValue text("x");
  EXPECT_FALSE(sink_->OnSetValue(text));
}

TEST_F(UrlItemsListTest, ImportAddsOrReplacesAndIgnoresGroups) {
  struct Case {
    Texts before;
    Texts urls;
    bool merge;
    Texts after;
  };
  // Without merging, the new texts replace the old ones and duplicates stay. With merging, {a}
  // plus {a, b, b} gives {a, b}: "a" is already there, and the second "b" meets the one just
  // added.
  const Case cases[] = {
      {{u"a"}, {u"b", u"b"}, false, {u"b", u"b"}},
      {{u"a"}, {u"a", u"b", u"b"}, true, {u"a", u"b"}},
      {{u"a", u"b"}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SetTexts(c.before);
    cUrlVector urls;
    Fill(urls, c.urls);
    cVector<UrlListGroup> groups;
    // Every case also passes a grouped address, which must not turn up in any expected list.
    Fill(groups.Add()->Urls, {u"grouped"});
    ASSERT_EQ(sink_->Import(urls, groups, c.merge), quindle::kOk);
    EXPECT_EQ(Shown(), c.after);
  }
}

TEST_F(UrlItemsListTest, ExportGivesAllOrTheSelectedTexts) {
  SetTexts({u"a", u"b", u"c"});
  cUrlVector urls;
  cVector<UrlListGroup> groups;
  ASSERT_EQ(sink_->Export(urls, groups, false), quindle::kOk);
  EXPECT_EQ(ToTexts(urls), (Texts{u"a", u"b", u"c"}));
  // In the order the list control walks its selection.
  ornwick::test::SelectListRows(list_, {3, 1});
  ASSERT_EQ(sink_->Export(urls, groups, true), quindle::kOk);
  EXPECT_EQ(ToTexts(urls), (Texts{u"c", u"a"}));
  EXPECT_TRUE(groups.IsEmpty());
}

TEST_F(UrlItemsListTest, FilesImportAsTheirMarkSays) {
  struct Case {
    const char* bytes;
    Texts after;
  };
  // The mark is a literal of its own because a hex escape takes in every hex digit after it: the
  // "a" of the first row would otherwise become part of \xBF. That row also shows that addresses
  // under a header are left out.
  const Case cases[] = {
      {"\xEF\xBB\xBF" "a\r\n[G]\r\nb\r\n", {u"a"}},
      {"\xEF\xBB\xBF" "\xC3\xA9t\xC3\xA9.example\r\n", {u"\u00e9t\u00e9.example"}},
      // Without the mark the narrow code page reads it, which is UTF-8 here.
      {"caf\xC3\xA9.example\nnext", {u"caf\u00e9.example", u"next"}},
      // A mark alone imports two empty lists: the list is emptied.
      {"\xEF\xBB\xBF", {}},
      {"", {}},
  };
  const fs::path file = folder_ / "in.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // With an old text in place, an import that did nothing cannot pass, not even in the rows that
    // expect an empty list.
    SetTexts({u"old"});
    Write(file, c.bytes);
    EXPECT_EQ(Import(file), quindle::kOk);
    EXPECT_EQ(Shown(), c.after);
  }
}

TEST_F(UrlItemsListTest, MergingAFileTwiceAddsNothingTheSecondTime) {
  const fs::path file = folder_ / "in.txt";
  Write(file, "\xEF\xBB\xBF" "b\r\nc\r\n");
  SetTexts({u"a", u"b"});
  // The first run adds only "c", as "b" is already listed, and the second finds both present.
  EXPECT_EQ(Import(file, nullptr, true), quindle::kOk);
  EXPECT_EQ(Import(file, nullptr, true), quindle::kOk);
  EXPECT_EQ(Shown(), (Texts{u"a", u"b", u"c"}));
  // The option only turns the attribute off.
  SetMergeAttribute(true);
  // The false option wins over the attribute set just before, so the file replaces the list and
  // "a" disappears.
  EXPECT_EQ(Run("import_urls", {Text(file.string()), Flag(false)}), quindle::kOk);
  EXPECT_EQ(Shown(), (Texts{u"b", u"c"}));
}

TEST_F(UrlItemsListTest, ExportThenImportGivesTheListBack) {
  const fs::path file = folder_ / "out.txt";
  SetTexts({});
  EXPECT_EQ(Export(file), quindle::kOk);
  // An empty list still writes a file, holding nothing but the mark.
  EXPECT_EQ(Contents(file), "\xEF\xBB\xBF");

  SetTexts({u"a", u"\u00e9.example"});
  EXPECT_EQ(Export(file), quindle::kOk);
  EXPECT_EQ(Contents(file), "\xEF\xBB\xBF" "a\r\n\xC3\xA9.example\r\n");
  SetTexts({u"x"});
  EXPECT_EQ(Import(file), quindle::kOk);
  EXPECT_EQ(Shown(), (Texts{u"a", u"\u00e9.example"}));

  // An empty name does nothing.
  EXPECT_EQ(Run("export_urls", {Text("")}), quindle::kOk);
}

// The list whose export arms a failure of the next file write: the block after the mark fails.
class FailingList : public IListViewIE {
 public:
  tERROR Export(cUrlVector& urls, cVector<UrlListGroup>& groups, bool) override {
    Fill(urls, {u"a"});
    UrlListGroup* group = groups.Add();
    group->Name = cWString(u"G");
    Fill(group->Urls, {u"b"});
    // Armed here and not in the test body, so the writes made before the operator asks for the
    // list, among them the one that prepares the old file, go through.
    pal::test::FailNext("WriteFile", ERROR_DISK_FULL);
    return quindle::kOk;
  }
  tERROR Import(const cUrlVector&, const cVector<UrlListGroup>&, bool) override { return quindle::kOk; }
};

TEST_F(UrlItemsListTest, AWriteFailingMidwayKeepsTheOldFile) {
  const fs::path file = folder_ / "kept.txt";
  Write(file, "old contents");
  FailingList failing;
  std::vector<tERROR> errors;
  cNode* args[3] = {Text(file.string()), nullptr, new ErrorOutput(errors)};
  // Built directly instead of through Run, because the operator has to export from the failing
  // list and not from the fixture's sink.
  cNodeIEOperationsUrl node(args, cNodeIEOperationsUrl::kExport, list_, &failing);
  cNodeValue result;
  cNodeContext context;
  context.rootItem = gui_;
  context.item = list_;
  node.Exec(result, &context, true);
  const auto code = static_cast<tERROR>(result.ToInt64());
  EXPECT_LT(code, 0);
  // One report only, carrying the same code as the result.
  EXPECT_EQ(errors, std::vector<tERROR>{code});
  // No pending failure means the armed one was really hit, so the error above does not come from
  // somewhere else.
  EXPECT_EQ(pal::test::PendingFailures("WriteFile"), 0u);
  EXPECT_EQ(Contents(file), "old contents");
}

TEST_F(UrlItemsListTest, ErrorsGiveTheParserStatusOrTheCode) {
  struct Case {
    const char* bytes;  // null: no file
    tERROR number;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF[G] x\r\n", 4},
      {"[\r\n", 3},
      {"[G", 2},
  };
  const fs::path file = folder_ / "bad.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SetTexts({u"old"});
    Write(file, c.bytes);
    std::vector<tERROR> errors;
    // The result is the same for every text that does not parse. What tells the cases apart is the
    // number in the error record, which is the parser's status.
    EXPECT_EQ(Import(file, &errors), quindle::kErrInvalidArgument);
    EXPECT_EQ(errors, std::vector<tERROR>{c.number});
    EXPECT_EQ(Shown(), Texts{u"old"});  // nothing imported
  }
  std::vector<tERROR> errors;
  // A file that cannot be read never reaches the parser, so the record carries the same code as
  // the result.
  const tERROR missing = Import(folder_ / "missing.txt", &errors);
  EXPECT_LT(missing, 0);
  EXPECT_EQ(errors, std::vector<tERROR>{missing});
}

TEST_F(UrlItemsListTest, ClipboardRoundTrips) {
  SetTexts({u"a", u"b"});
  EXPECT_EQ(Run("copy_urls", {}), 0);
  SetTexts({u"x"});
  // Merging keeps "x" in front of the pasted texts, which shows that they came from the clipboard
  // and not from the list.
  SetMergeAttribute(true);
  EXPECT_EQ(Run("past_urls", {}), 0);
  EXPECT_EQ(Shown(), (Texts{u"x", u"a", u"b"}));

  // Copying an empty list leaves the clipboard as it was.
  SetTexts({});
  EXPECT_EQ(Run("copy_urls", {}), 0);
  // With merging off the paste replaces the list. The attribute stays off for the rest of the
  // test, so the later pastes replace as well.
  SetMergeAttribute(false);
  EXPECT_EQ(Run("past_urls", {}), 0);
  EXPECT_EQ(Shown(), (Texts{u"a", u"b"}));

  // A clipboard that cannot be opened takes nothing; copy still answers 0.
  SetTexts({u"new"});
  {
    // The failure lasts only for this block. The paste after it can open the clipboard again and
    // finds the earlier "a" and "b", not "new".
    pal::test::ScopedFailure refused("OpenClipboard", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Run("copy_urls", {}), 0);
  }
  SetTexts({});
  EXPECT_EQ(Run("past_urls", {}), 0);
  EXPECT_EQ(Shown(), (Texts{u"a", u"b"}));

  // Only the selected rows, unless the option turns that off.
  SetTexts({u"s1", u"s2", u"s3"});
  // Row 2 is "s2", the only text copied. Further down the same selection is made again, and the
  // false option makes the copy take all three rows.
  ornwick::test::SelectListRows(list_, {2});
  EXPECT_EQ(Run("copy_urls", {}), 0);
  EXPECT_EQ(Run("past_urls", {}), 0);
  EXPECT_EQ(Shown(), (Texts{u"s2"}));
  SetTexts({u"s1", u"s2", u"s3"});
  ornwick::test::SelectListRows(list_, {2});
  EXPECT_EQ(Run("copy_urls", {Flag(false)}), 0);
  EXPECT_EQ(Run("past_urls", {}), 0);
  EXPECT_EQ(Shown(), (Texts{u"s1", u"s2", u"s3"}));
}

TEST_F(UrlItemsListTest, AClipboardTextThatDoesNotParseImportsNothing) {
  const std::u16string text = u"[G";
  // SetClipboardData needs a movable block, and CF_UNICODETEXT a terminating zero, hence the extra
  // character: "[G" takes (2 + 1) * 2 = 6 bytes. Once the clipboard accepts the block the system
  // owns it, so it is not freed here.
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
  SetTexts({u"kept"});
  std::vector<tERROR> errors;
  // The clipboard operators take no file name, so the option comes first and the error output
  // second, one place earlier than in the file operators.
  EXPECT_EQ(Run("past_urls", {nullptr, new ErrorOutput(errors)}), quindle::kErrInvalidArgument);
  EXPECT_EQ(errors, std::vector<tERROR>{2});
  EXPECT_EQ(Shown(), Texts{u"kept"});
}

}  // namespace
}  // namespace product::ui
