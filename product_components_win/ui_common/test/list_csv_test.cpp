// The list file: field quoting, line splitting and cutting, and export and import through a
// vector view's operators.
#include <ui_common/list_csv.h>

#include "list_fixture.h"
#include "test_nodes.h"

#include <ornwick/test_api.h>
#include <product/common/scan_settings.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace product::ui::test {
namespace {

namespace fs = std::filesystem;

class CsvTextTest : public product::test::RootFixture {};

// A field is quoted when it holds a separator, a quote or a line break, or when it is empty. Inner
// quotes are doubled, so a lone quote becomes four characters.
TEST_F(CsvTextTest, QuotesFieldsThatNeedIt) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"plain", u"plain"}, {u"a;b", u"\"a;b\""},   {u"\"", u"\"\"\"\""},       {u"", u"\"\""},
      {u"a,b", u"\"a,b\""}, {u"x\ny", u"\"x\ny\""}, {u"say \"hi\"", u"\"say \"\"hi\"\"\""},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(csv::QuoteField(cWString(text)).ToStdString(), quoted) << cWString(text).ToStdString().size();
  }
  // The separator goes in front of a field unless the line is still empty. Since an empty field is
  // written as a pair of quotes, a line is no longer empty after its first field, whatever that
  // field held.
  cWString line;
  csv::AppendField(line, cWString(u"a"));
  csv::AppendField(line, cWString(u""));
  EXPECT_EQ(line.ToStdString(), u"a;\"\"");
}

// Both the comma and the semicolon separate fields. A quote has meaning at the start of a field
// and is plain text further in, as in ab"c. An unclosed quote is an error and leaves no fields, an
// empty line is one empty field, and spaces are kept.
TEST_F(CsvTextTest, SplitsLinesAsWritten) {
  struct Case {
    const char16_t* line;
    tERROR result;
    std::vector<std::u16string> fields;
  };
  const Case cases[] = {
      {u"x,y;z", quindle::kOk, {u"x", u"y", u"z"}},
      {u"\"a,b\";c", quindle::kOk, {u"a,b", u"c"}},
      {u"\"a\"\"b\"", quindle::kOk, {u"a\"b"}},
      {u"ab\"c,d", quindle::kOk, {u"ab\"c", u"d"}},
      {u"\"abc", quindle::kErrInvalidArgument, {}},
      {u"", quindle::kOk, {u""}},
      {u"a;", quindle::kOk, {u"a", u""}},
      {u" a ; b", quindle::kOk, {u" a ", u" b"}},
      {u"\"x\r\ny\";z", quindle::kOk, {u"x\r\ny", u"z"}},
  };
  for (const Case& c : cases) {
    std::vector<cWString> fields;
    EXPECT_EQ(csv::SplitLine(cWString(c.line), fields), c.result);
    std::vector<std::u16string> texts;
    for (const cWString& field : fields) texts.push_back(field.ToStdString());
    EXPECT_EQ(texts, c.fields);
  }
}

// A carriage return with a line feed ends a line; either one alone is text. A quoted section may
// span lines, but an unclosed quote must not swallow the rest of the file, so "open ends at its
// own line break. A break at the very end yields one more, empty line.
TEST_F(CsvTextTest, CutsLinesOnlyOutsideQuotedSections) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\nb\rc", {"a\nb\rc"}},
      {"\"x\r\ny\";z\r\nw", {"\"x\r\ny\";z", "w"}},
      {"k;\"x\r\ny\"\r\nw", {"k;\"x\r\ny\"", "w"}},
      {"ab\"c\r\nd", {"ab\"c", "d"}},
      {"\"open\r\nrest", {"\"open", "rest"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    // The pieces are views into c.text, so they are copied for the comparison.
    for (std::string_view line : csv::CutLines(c.text)) lines.emplace_back(line);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

// The list's columns: key, number, flag, real (each a column of its own).
class CsvFileTest : public ListFixture {
 protected:
  void SetUp() override {
    ListFixture::SetUp();
    // The process id keeps test processes running side by side out of each other's files.
    folder_ = fs::temp_directory_path() / ("ui_common_csv_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    SetColumns({{56, "key"}, {4, "number"}, {6, "flag"}, {32, "real"}});
  }
  void TearDown() override {
    // The error code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    ListFixture::TearDown();
  }
  // Each binding pairs a type number with a field name and gets a column of its own, so the order
  // of the bindings is the order of the fields in a line.
  void SetColumns(const std::vector<CListFieldBinding>& bindings) {
    std::vector<CListColumn> columns;
    for (const CListFieldBinding& binding : bindings) columns.push_back(CListColumn{{binding}});
    ornwick::test::SetListColumns(list_, columns);
  }

  // What the error handler was given.
  struct Seen {
    int calls = 0;
    tDWORD kind = 0;
  };
  // Stands in for the script's error handler. It keeps a reference, so the Seen it is given must
  // outlive the operator's run.
  class Recorder : public cNode {
   public:
    explicit Recorder(Seen& seen) : seen_(seen) {}
    bool Exec(cNodeValue& result, cNodeContext*, bool) override {
      ++seen_.calls;
      seen_.kind = result.GetKind();
      return true;
    }

   private:
    Seen& seen_;
  };
  // The operator with the file name, the flag and, with `seen`, an error handler.
  tERROR Run(const char* name, const fs::path& file, bool flag, Seen* seen = nullptr) {
    // The flag travels as text, "1" for set and an empty text for not set, and without an error
    // handler the third argument is null.
    cNode* args[3] = {new tgbgui::test::TestNode(tgbgui::test::TextValue(file.string())),
                      new tgbgui::test::TestNode(tgbgui::test::TextValue(flag ? "1" : "")),
                      seen != nullptr ? new Recorder(*seen) : nullptr};
    const cNodeValue result = RunOperator(name, args);
    return static_cast<tERROR>(result.ToInt64());
  }

  static std::string Contents(const fs::path& path) { return FileBytes(path.string()); }
  static void Write(const fs::path& path, const std::string& bytes) { WriteFileBytes(path.string(), bytes); }

  fs::path folder_;
};

TEST_F(CsvFileTest, ExportWritesTheMarkAndOneLinePerRow) {
  const fs::path file = folder_ / "rows.csv";
  EXPECT_EQ(Run("exportcsv", file, false), quindle::kOk);
  // An empty list still gives a file, holding just the three bytes of the UTF-8 mark.
  EXPECT_EQ(Contents(file), "\xEF\xBB\xBF");

  AddRow("a;b", 0).real = 1.5;
  TestRow& quote = AddRow("\"", 12);
  quote.flag = 1;
  AddRow("", 3);
  EXPECT_EQ(Run("exportcsv", file, false), quindle::kOk);
  // Real numbers are written with six decimals and every line, the last one included, ends with a
  // line break. The key made of one quote appears as four quotes and the empty key as two.
  EXPECT_EQ(Contents(file),
            "\xEF\xBB\xBF\"a;b\";0;0;1.500000\r\n\"\"\"\";12;1;0.000000\r\n\"\";3;0;0.000000\r\n");
}

TEST_F(CsvFileTest, ImportReplacesOrAppends) {
  const fs::path file = folder_ / "in.csv";
  // Text written directly after \xBF must not begin with a hex digit, or the compiler would take
  // it into the escape.
  Write(file, "\xEF\xBB\xBFx;5;1;2.5\r\ny;6;0;0\r\n");
  AddRow("old");
  // Without the flag the import replaces, so the old row goes and two remain. With it the same two
  // lines are added, which makes four.
  EXPECT_EQ(Run("importcsv", file, false), quindle::kOk);
  ASSERT_EQ(RowCount(), 2u);
  EXPECT_EQ(Key(0), u"x");
  EXPECT_EQ(Row(0)->number, 5u);
  EXPECT_EQ(Row(0)->flag, 1u);
  EXPECT_EQ(Row(0)->real, 2.5);
  EXPECT_EQ(Run("importcsv", file, true), quindle::kOk);
  EXPECT_EQ(RowCount(), 4u);
  EXPECT_EQ(ornwick::test::ListRowData(list_).size(), 4u);
}

// Even a replacing import must read the file before it drops any row, otherwise a missing file
// would empty the list.
TEST_F(CsvFileTest, ImportKeepsTheRowsWhenTheFileCannotBeRead) {
  AddRow("kept");
  Seen seen;
  EXPECT_LT(Run("importcsv", folder_ / "missing.csv", false, &seen), 0);
  EXPECT_EQ(RowCount(), 1u);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.kind, static_cast<tDWORD>(cNodeValue::kObject));
}

TEST_F(CsvFileTest, ARefusedLineAddsNoRowAndIsReported) {
  const fs::path file = folder_ / "short.csv";
  // The second line has too few fields and the third has an unclosed quote. Both are refused, yet
  // the handler is called once for the whole import and the result is still kOk.
  Write(file, "\xEF\xBB\xBFgood;1;0;0\r\nshort;1\r\n\"open;1;0;0\r\n");
  Seen seen;
  EXPECT_EQ(Run("importcsv", file, false, &seen), quindle::kOk);
  ASSERT_EQ(RowCount(), 1u);
  EXPECT_EQ(Key(0), u"good");
  EXPECT_EQ(seen.calls, 1);
}

// The second column cannot be written, and the export has to find that out before it touches the
// existing file.
TEST_F(CsvFileTest, AFieldThatCannotBeWrittenLeavesTheOldFileWhole) {
  const fs::path file = folder_ / "keep.csv";
  Write(file, "old contents");
  AddRow("a");
  SetColumns({{56, "key"}, {4, "inherited"}});
  Seen seen;
  EXPECT_EQ(Run("exportcsv", file, false, &seen), quindle::kErrInvalidArgument);
  EXPECT_EQ(Contents(file), "old contents");
  EXPECT_EQ(seen.calls, 1);
  // The file's single line has one field for two columns and no mark, so it is refused. The import
  // replaces all the same, which removes the row added above.
  EXPECT_EQ(Run("importcsv", file, false), quindle::kOk);
  EXPECT_EQ(RowCount(), 0u);
}

TEST_F(CsvFileTest, RowsComeBackWhole) {
  const fs::path file = folder_ / "round.csv";
  SetColumns({{56, "key"}, {2, "byte"}, {3, "word"}, {7, "letter"}, {8, "wide"}, {14, "unsignedNumber"},
              {17, "shortNumber"}});
  // These keys hold the characters that line cutting and field splitting react to, plus a letter
  // outside ASCII. A mistake in quoting would change the row count or the text.
  const char* keys[] = {"line\r\nbreak", "lone\nfeed", "semi;colon", "q\"uote", "\xC3\xA4"};
  for (const char* key : keys) {
    TestRow& row = AddRow("");
    row.key.Assign(key, quindle::kCodePageUtf8);
    // 200, 60000 and 4000000000 lie above the signed range of their widths, so reading them as
    // signed numbers would show up here.
    row.byte = 200;
    row.word = 60000;
    row.letter = 'q';
    row.wide = u'\u00e9';
    row.unsignedNumber = 4000000000u;
    row.shortNumber = -5;
  }
  EXPECT_EQ(Run("exportcsv", file, false), quindle::kOk);
  EXPECT_EQ(Run("importcsv", file, false), quindle::kOk);
  ASSERT_EQ(RowCount(), std::size(keys));
  for (tDWORD i = 0; i < RowCount(); ++i) {
    std::string key;
    Row(i)->key.ToUtf8String(key);
    EXPECT_EQ(key, keys[i]);
    EXPECT_EQ(Row(i)->byte, 200);
    EXPECT_EQ(Row(i)->word, 60000);
    EXPECT_EQ(Row(i)->letter, 'q');
    EXPECT_EQ(Row(i)->wide, u'\u00e9');
    EXPECT_EQ(Row(i)->unsignedNumber, 4000000000u);
    EXPECT_EQ(Row(i)->shortNumber, -5);
  }
}

// A number is read as atoi reads it, but one that the field cannot hold refuses its line rather
// than keeping some of its bits (a port of 70000 is not port 4464).
TEST_F(CsvFileTest, NumbersTheFieldCannotHoldRefuseTheirLine) {
  struct Case {
    tDWORD type;
    const char* field;
    const char* text;
    bool kept;
    std::int64_t value;
  };
  // Most cases come in pairs, the last value that fits and the first that does not, such as 65535
  // and 70000 for a word. Leading spaces and trailing letters are accepted, so " 12abc" is 12, and
  // an empty text is 0. The long run of digits checks that overflow while reading is refused too.
  const Case cases[] = {
      {3, "word", "65535", true, 65535},
      {3, "word", "70000", false, 0},
      {3, "word", "-3", false, 0},
      {3, "word", " 12abc", true, 12},
      {3, "word", "", true, 0},
      {2, "byte", "255", true, 255},
      {2, "byte", "256", false, 0},
      {17, "shortNumber", "-32768", true, -32768},
      {17, "shortNumber", "32768", false, 0},
      {4, "number", "-2147483648", true, INT32_MIN},
      {4, "number", "2147483648", false, 0},
      {14, "unsignedNumber", "4294967295", true, UINT32_MAX},
      {14, "unsignedNumber", "4294967296", false, 0},
      {14, "unsignedNumber", "-1", false, 0},
      {14, "unsignedNumber", "99999999999999999999999999", false, 0},
  };
  const fs::path file = folder_ / "numbers.csv";
  for (const Case& c : cases) {
    SetColumns({{56, "key"}, {c.type, c.field}});
    Write(file, std::string("\xEF\xBB\xBFrow;") + c.text + "\r\n");
    // A refused line does not fail the import, so the row count is what tells the two outcomes
    // apart. Each import replaces, so no row of an earlier case is left over.
    EXPECT_EQ(Run("importcsv", file, false), quindle::kOk);
    ASSERT_EQ(RowCount(), c.kept ? 1u : 0u) << c.field << " " << c.text;
    if (!c.kept) continue;
    const TestRow& row = *Row(0);
    // The type number picks the member to read. Type 4 is a signed number kept in an unsigned
    // member, so it is cast to 32 signed bits first; -2147483648 would otherwise read as
    // 2147483648.
    const std::int64_t read = c.type == 3    ? row.word
                              : c.type == 2  ? row.byte
                              : c.type == 17 ? row.shortNumber
                              : c.type == 4  ? static_cast<std::int32_t>(row.number)
                                             : static_cast<std::int64_t>(row.unsignedNumber);
    EXPECT_EQ(read, c.value) << c.field << " " << c.text;
  }
}

TEST_F(CsvFileTest, AFileWithoutTheMarkIsNarrow) {
  const fs::path file = folder_ / "narrow.csv";
  Write(file, "plain;1;0;0\r\n");
  EXPECT_EQ(Run("importcsv", file, false), quindle::kOk);
  ASSERT_EQ(RowCount(), 1u);
  EXPECT_EQ(Key(0), u"plain");
  // The GUI root was handed the complete line, before it was split into fields.
  EXPECT_EQ(ornwick::test::PreparedLines(gui_), std::vector<std::u16string>{u"plain;1;0;0"});
}

TEST_F(CsvFileTest, PlainTextsMoveOneTextPerLine) {
  QlVectorData texts{};
  // The list is detached from the fixture's view before that view is replaced and destroyed.
  list_->SetSink(nullptr, false);
  view_ = std::make_unique<CVectorView>();
  list_->SetSink(view_.get(), false);
  ASSERT_TRUE(view_->OnSetType(cEnabledStrItem::kSerId));
  cNodeValue value;
  value.SetDataRef(cNodeDataRef{&texts, cEnabledStrItem::kSerId, 0});
  ASSERT_TRUE(view_->OnSetValue(value));

  const fs::path in = folder_ / "plain.txt";
  // These operators neither split nor quote, so the semicolon and the quote in the second line
  // stay as they are. The empty lines at the end add no item.
  Write(in, "\xEF\xBB\xBFone\r\ntwo;\"x\r\n\r\n");
  EXPECT_EQ(Run("import", in, false), quindle::kOk);
  ASSERT_EQ(view_->GetItemCount(), 2u);
  EXPECT_EQ(static_cast<cEnabledStrItem*>(view_->GetItem(1))->Text.ToStdString(), u"two;\"x");
  const fs::path out = folder_ / "plain_out.txt";
  EXPECT_EQ(Run("export", out, false), quindle::kOk);
  EXPECT_EQ(Contents(out), "\xEF\xBB\xBFone\r\ntwo;\"x\r\n");

  cVectorData rows;
  // The raw vector does not know its element type, so its texts are freed through a typed
  // reference. The view is then unbound while the local vector still exists, because the fixture's
  // TearDown runs after it is gone.
  InitTypedDataRef(rows, &texts, cEnabledStrItem::kSerId, 0);
  rows.Clear();
  view_->Unbind();
}

// A missing name is turned down before any work starts, so the handler is not called, unlike for a
// file that cannot be read.
TEST_F(CsvFileTest, AnEmptyFileNameDoesNothing) {
  Seen seen;
  EXPECT_EQ(Run("exportcsv", fs::path(), false, &seen), quindle::kErrInvalidArgument);
  EXPECT_EQ(seen.calls, 0);
}

}  // namespace
}  // namespace product::ui::test
