// The plug-in's shared helpers over the loaded runtime and, for the GUI ones, the base GUI.

#include <ui_common/helpers.h>

#include <tgbgui/base_gui_calls.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/plugin.h>

#include "root_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <pal/windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the file without the runtime, so a test can check what the helpers wrote by an independent
// path. Binary mode keeps carriage returns and NULs as they are. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using HelpersTest = product::test::RootFixture;

// The cloud flag changes the name for some ids, such as 302 and 753, and makes no difference for
// 460. An id without a name comes back as eight lower-case hexadecimal digits: 1502 is 0x5de,
// hence "000005de".
TEST(Helpers, EventTypeNames) {
  struct Case {
    tDWORD id;
    bool cloud;
    const char16_t* name;
  };
  const Case cases[] = {
      {460, false, u"GNRL_EV_VIRUS_FOUND"},
      {460, true, u"GNRL_EV_VIRUS_FOUND"},
      {302, false, u"GNRL_EV_VIRUS_FOUND"},
      {302, true, u"GNRL_EV_VIRUS_FOUND_BY_GWO"},
      {303, true, u"GNRL_EV_VIRUS_FOUND_BY_GWO"},
      {461, true, u"GNRL_EV_OBJECT_BLOCKED"},
      {752, true, u"GNRL_EV_WEB_URL_BLOCKED_BY_GWO"},
      {753, false, u"GNRL_EV_WEB_URL_WARNING"},
      {753, true, u"GNRL_EV_WEB_URL_WARNING_BY_GWO"},
      {807, true, u"GNRL_EV_DEVCTRL_DEV_PLUG_DENIED"},
      {1504, false, u"GNRL_EV_FIM_ALARM"},
      {1502, false, u"000005de"},
      {1502, true, u"000005de"},
      {0, false, u"00000000"},
      {0xABCDEF01, false, u"abcdef01"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetEventTypeName(c.id, c.cloud), c.name) << c.id << ' ' << c.cloud;
}

TEST(Helpers, HexadecimalTexts) {
  EXPECT_EQ(FormatHex32(0x5de), "000005de");
  EXPECT_EQ(FormatHex32(0xDEADBEEF), "deadbeef");
  struct Case {
    const char* text;
    tDWORD value;
  };
  // Parsing skips leading blanks, stops at the first character that is no digit, and reads at most
  // eight characters with the prefix counted among them. "0x12345678" therefore spends two on "0x"
  // and keeps 123456, while "123456789" loses its 9. A minus sign wraps, so "-1" is 0xFFFFFFFF.
  const Case cases[] = {
      {nullptr, 0},       {"", 0},           {"zz", 0},          {"1a", 0x1a},        {"  \tFFFFFFFF", 0xFFFFFFFF},
      {"123456789", 0x12345678}, {"0x1F", 0x1F}, {"0x12345678", 0x123456}, {"-1", 0xFFFFFFFF}, {"7g", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHex32(c.text), c.value) << (c.text != nullptr ? c.text : "null");
}

TEST(Helpers, Utf8Conversions) {
  // The text needs one, two and four UTF-8 bytes for its characters. U+1F600 is a surrogate pair
  // in UTF-16, so converting unit by unit would break it.
  const char16_t* const wide = u"Gr\u00FC\u00DFe \U0001F600";
  // The literal is split after \x9F because a hexadecimal escape takes all the digits that follow,
  // and the "e" would be read as one more.
  const char* const narrow = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
  EXPECT_EQ(WideToUtf8(wide), narrow);
  EXPECT_EQ(Utf8ToWide(narrow), wide);
  EXPECT_EQ(WideToUtf8(u""), "");
  EXPECT_EQ(Utf8ToWide(""), u"");
  // A null pointer counts as empty text in both directions.
  EXPECT_EQ(WideToUtf8(nullptr), "");
  EXPECT_EQ(Utf8ToWide(nullptr), u"");
}

// The bytes are written in the order given, without the swap that the leading fields of a GUID
// structure would need. Hyphens go in at positions 8, 13, 18 and 23. Ten bytes give 20 digits,
// which three hyphens bring to 23 characters, so the fourth lands at the very end; nine bytes
// reach only 21 and do not get it.
TEST(Helpers, GuidTextOfBytes) {
  const std::uint8_t bytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  struct Case {
    std::size_t count;
    const char16_t* text;
  };
  // Insertion points past the end of a short text are skipped; one at its end still appends.
  const Case cases[] = {
      {16, u"00010203-0405-0607-0809-0A0B0C0D0E0F"},
      {10, u"00010203-0405-0607-0809-"},
      {9, u"00010203-0405-0607-08"},
      {4, u"00010203-"},
      {3, u"000102"},
      {0, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(BytesToGuidText(bytes, c.count), c.text) << c.count;
  // The null pointer decides here, whatever the count says.
  EXPECT_EQ(BytesToGuidText(nullptr, 16), u"");
}

TEST_F(HelpersTest, FormatWideReadsItsFormatAsTheWideRuntimeDoes) {
  std::u16string out = u"old";
  // The old content of the output is replaced, not appended to.
  FormatWide(out, u"(%s=\"%s\")", u"FILE_NONEMPTY_NAME", u"a\u00E9.exe");
  EXPECT_EQ(out, u"(FILE_NONEMPTY_NAME=\"a\u00E9.exe\")");
  // In a wide format %s, %ls and %ws take wide text, while %S and %hs take narrow text. Standard C
  // reads a plain %s as narrow, so these formats are not portable to it.
  FormatWide(out, u"%S|%hs|%ls|%ws|%c%C|%%", "narrow", "h", u"l", u"w", u'\u00E9', 'n');
  EXPECT_EQ(out, u"narrow|h|l|w|\u00E9n|%");
  FormatWide(out, u"(&(%s=%lld))(%d)(%I64d)(%04x)", u"FILE_HIPS_ID", -5ll, 42, 7ll, 0xAB);
  EXPECT_EQ(out, u"(&(FILE_HIPS_ID=-5))(42)(7)(00ab)");

  // The result is cut at the working buffer, never inside a surrogate pair.
  const std::u16string longText(1500, u'x');
  FormatWide(out, u"%s", longText.c_str());
  EXPECT_EQ(out, std::u16string(1023, u'x'));
  // The pair takes the units 1023 and 1024. A plain cut at 1023 would keep its first half alone,
  // so the whole pair is dropped and 1022 units remain.
  const std::u16string pairAtTheCut = std::u16string(1022, u'x') + u"\U0001F600";
  FormatWide(out, u"%s", pairAtTheCut.c_str());
  EXPECT_EQ(out, std::u16string(1022, u'x'));

  FormatWide(out, nullptr);
  EXPECT_EQ(out, u"");
  // Without a root the output is still emptied, so a caller does not see stale text. The global is
  // put back before the check, and nothing after the call runs without it.
  IQuindleRoot* const root = g_QuindleRoot;
  g_QuindleRoot = nullptr;
  out = u"old";
  FormatWide(out, u"%d", 1);
  g_QuindleRoot = root;
  EXPECT_EQ(out, u"");
}

TEST_F(HelpersTest, DoubleQuotesDoublesEveryQuote) {
  struct Case {
    const char16_t* source;
    const char16_t* doubled;
  };
  const Case cases[] = {
      {u"", u""}, {u"none", u"none"}, {u"a\"b", u"a\"\"b"}, {u"\"\"", u"\"\"\"\""}, {u"\"x\" y \"", u"\"\"x\"\" y \"\""},
  };
  for (const Case& c : cases) {
    // The output starts filled, which shows that the result replaces it even when the source is
    // empty.
    cWString out(u"previous");
    DoubleQuotes(out, cWString(c.source));
    EXPECT_EQ(out.ToStdString(), c.doubled);
  }
  // Source and output may be the same object. Emptying the output before reading the source would
  // lose the text here.
  cWString same(u"a\"b");
  DoubleQuotes(same, same);
  EXPECT_EQ(same.ToStdString(), u"a\"\"b");
}

TEST_F(HelpersTest, SidTextToItsBytesOnTheRootHeap) {
  cMemChunk buffer;
  StringSidToSidBytes(buffer, u"S-1-1-0");
  // One byte of revision, one for the number of sub-authorities, six for the authority with the
  // highest byte first, then four for each sub-authority with the lowest first: 8 + 4 = 12 bytes.
  const std::vector<std::uint8_t> everyone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  ASSERT_EQ(buffer.used, everyone.size());
  EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(buffer.data),
                                      static_cast<std::uint8_t*>(buffer.data) + buffer.used),
            everyone);
  // The cast gives the null the same type as the texts; a bare nullptr would leave the list
  // without a common element type.
  for (const char16_t* bad : {u"everyone", u"S-1-1-", static_cast<const char16_t*>(nullptr)}) {
    // A valid SID goes in first, so that a failed conversion has something to clear. It has two
    // sub-authorities, 32 and 544, hence 8 + 2 * 4 = 16 bytes.
    StringSidToSidBytes(buffer, u"S-1-5-32-544");
    ASSERT_EQ(buffer.used, 16u);
    StringSidToSidBytes(buffer, bad);
    EXPECT_EQ(buffer.used, 0u);
    EXPECT_EQ(buffer.data, nullptr);
  }
}

TEST_F(HelpersTest, WholeFilesThroughTheRuntime) {
  uvo::test::TempDirectory folder;
  const cWString path(folder.WideFile("container.bin").c_str());
  // The length is given because the text holds a NUL, where a conversion from the bare literal
  // would stop: 9 + 1 + 6 + 1 = 17.
  const std::string bytes("emergency\0access\xFF", 17);
  ASSERT_EQ(WriteFileBytes(path, bytes), quindle::kOk);
  EXPECT_EQ(Contents(folder.File("container.bin")), bytes);
  std::string read = "left over";
  EXPECT_EQ(ReadFileBytes(path, read), quindle::kOk);
  EXPECT_EQ(read, bytes);

  // A shorter rewrite leaves no tail; an empty one an empty file.
  ASSERT_EQ(WriteFileBytes(path, "ab"), quindle::kOk);
  EXPECT_EQ(ReadFileBytes(path, read), quindle::kOk);
  EXPECT_EQ(read, "ab");
  ASSERT_EQ(WriteFileBytes(path, ""), quindle::kOk);
  EXPECT_EQ(ReadFileBytes(path, read), quindle::kOk);
  EXPECT_EQ(read, "");

  // A missing folder gives the runtime's code for it, as does a missing file.
  const cWString elsewhere(folder.WideFile("missing/container.bin").c_str());
  // The code of the failed write serves as the expected value for the read, so both must report a
  // missing folder in the same way.
  const tERROR written = WriteFileBytes(elsewhere, bytes);
  EXPECT_LT(written, 0);
  EXPECT_EQ(ReadFileBytes(elsewhere, read), written);
  EXPECT_LT(ReadFileBytes(cWString(folder.WideFile("absent.bin").c_str()), read), 0);

  IQuindleRoot* const root = g_QuindleRoot;
  g_QuindleRoot = nullptr;
  const tERROR withoutRoot = WriteFileBytes(path, bytes);
  g_QuindleRoot = root;
  EXPECT_EQ(withoutRoot, static_cast<tERROR>(0x80000046u));
}

// The base GUI loaded through the runtime, and every item gone at the end.
class GuiHelpersTest : public product::test::RootFixture {
 protected:
  // The module is loaded before the GUI root is made. If the load fails, the assertion ends this
  // method with gui_ still null.
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    gui_ = ornwick::test::CreateRoot(nullptr);
  }
  // Takes things down in reverse: the GUI root, then the module, then the runtime. The null checks
  // are needed because gtest also runs TearDown after a fatal failure in SetUp.
  void TearDown() override {
    if (gui_ != nullptr) gui_->Destroy();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    RootFixture::TearDown();
  }

  hOBJECT module_ = nullptr;
  CRootItem* gui_ = nullptr;
};

TEST_F(GuiHelpersTest, NodeTextIsTheSectionsTextOfTheNodesTextProperty) {
  ASSERT_TRUE(ornwick::test::AddSection(
      gui_, "page", "dialog main - | text(PageTitle)\n  edit blank | text()\n  edit plain | size(2)\n  edit raw | text(Raw)"));
  // Only PageTitle gets a text in the section. The key Raw has none, and the lookup then falls
  // back to the key itself.
  ornwick::test::SetSectionText(gui_, "page", "PageTitle", "Param\xC3\xA8tres");
  CItemBase* const item = ornwick::test::Build(gui_, "page");
  ASSERT_NE(item, nullptr);
  CDescriptionNode* const main = ornwick::test::FindNode(gui_, "page");
  EXPECT_EQ(GetNodeText(main, item), u"Param\u00E8tres");
  EXPECT_EQ(GetNodeText(ornwick::test::FindNode(gui_, "page", "raw"), item), u"Raw");
  // An empty text property and a missing one both give empty text, as does a null node or a null
  // item.
  EXPECT_EQ(GetNodeText(ornwick::test::FindNode(gui_, "page", "blank"), item), u"");
  EXPECT_EQ(GetNodeText(ornwick::test::FindNode(gui_, "page", "plain"), item), u"");
  EXPECT_EQ(GetNodeText(main, nullptr), u"");
  EXPECT_EQ(GetNodeText(nullptr, item), u"");
}

TEST_F(GuiHelpersTest, SelectedRowOfAList) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  list rows"));
  CItemBase* const dialog = ornwick::test::Build(gui_, "s");
  auto* const list = dynamic_cast<CListItem*>(dialog->GetChild(0));
  ASSERT_NE(list, nullptr);
  int first = 0, second = 0, third = 0;
  // The rows are told apart by the addresses of three local integers. Selections count from 1, so
  // {2} means &second.
  ornwick::test::SetListRows(list, {&first, &second, &third});
  struct Case {
    std::vector<tDWORD> selected;
    tDWORD state;
    void* data;  // null: not valid
  };
  // One selected row is valid in either state. Several are valid only with bit 0x8, and then the
  // first is given; the bits of 0x7 do not help. No selection is invalid even with 0x8.
  const Case cases[] = {
      {{}, 0, nullptr},
      {{}, 0x8, nullptr},
      {{2}, 0, &second},
      {{2}, 0x8, &second},
      {{1, 3}, 0, nullptr},
      {{1, 3}, 0x8, &first},
      {{1, 3}, 0x7, nullptr},
  };
  for (const Case& c : cases) {
    ornwick::test::SelectListRows(list, c.selected);
    list->m_nState = c.state;
    CListRow row;
    EXPECT_EQ(IsVectorItemValid(list, row), c.data != nullptr) << c.selected.size() << ' ' << c.state;
    if (c.data == nullptr) {
      EXPECT_EQ(row.node, nullptr);  // left as it was
      EXPECT_EQ(row.number, 0u);
    }
    // A fresh row starts from the beginning. The row carries the position, so one already used
    // could step on to the next selected row.
    CListRow again;
    EXPECT_EQ(GetVectorItemIfValid(list, again), c.data);
  }

  // With bit 0x8 the position steps through the selection.
  ornwick::test::SelectListRows(list, {1, 3});
  list->m_nState = 0x8;
  // The same row goes into the three calls: it moves from row 1 to row 3, passing over the
  // unselected row 2, and then gives null at the end.
  CListRow row;
  EXPECT_EQ(GetVectorItemIfValid(list, row), &first);
  EXPECT_EQ(GetVectorItemIfValid(list, row), &third);
  EXPECT_EQ(GetVectorItemIfValid(list, row), nullptr);
  EXPECT_FALSE(IsVectorItemValid(nullptr, row));
}

}  // namespace
