// The exclusion object checks, the hint at the edit field and the folder separator on apply.
#include <ui_common/detect_exclude_edit_dialog.h>

#include <ornwick/creation_record.h>
#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <product/common/exclusions.h>
#include <product/common/settings_catalogue.h>

#include "gui_root_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using product::ui::CDetectExcludeEditDlg;
using product::ui::CheckExclusionObjectText;

// The block count is taken after the catalogue and the section are registered, so what they
// allocate is not counted against a test.
class DetectExcludeEditDialogTest : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_EQ(product::RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "Exclude", "dialog exclude\n  edit Value\n  button ok\n"));
    blocksAtStart_ = LiveBlocks();
  }
};

// An accepted text gives a null hint. Turning it into an empty string lets one table hold accepted
// and refused texts.
std::string Hint(const char16_t* text) {
  const char* const hint = CheckExclusionObjectText(cWString(text));
  return hint != nullptr ? hint : "";
}

// A colon passes after a drive letter but not later or at the very start. Reserved device names
// are refused in any letter case when they fill a whole path part, with either slash as separator.
// COM10, myCON and CON.txt therefore pass. Blanks count as a wrong path, while an empty text or a
// lone asterisk counts as no object given.
TEST_F(DetectExcludeEditDialogTest, ObjectTextsThatCanNeverNameAFileAreRefused) {
  struct Case {
    const char16_t* text;
    const char* hint;
  } const cases[] = {
      {u"C:\\Temp\\*.tmp", ""},
      {u"*.tmp", ""},
      {u"\\\\server\\share\\file", ""},
      {u"C:\\CONFIG.SYS", ""},
      {u"C:\\COM10", ""},
      {u"C:\\myCON", ""},
      {u"C:\\CON.txt", ""},
      {u"C:\\a:b", "WrongExclusionPath"},
      {u":abc", "WrongExclusionPath"},
      {u"C:\\a|b", "WrongExclusionPath"},
      {u"C:\\a<b", "WrongExclusionPath"},
      {u"\"C:\\a\"", "WrongExclusionPath"},
      {u"C:\\CON", "WrongExclusionPath"},
      {u"c:\\con\\x", "WrongExclusionPath"},
      {u"\\\\server\\LPT1", "WrongExclusionPath"},
      {u"C:/x/aux/y", "WrongExclusionPath"},
      {u"NUL", "WrongExclusionPath"},
      {u"   ", "WrongExclusionPath"},
      {u"", "ObjectNotSpecified"},
      {u"*", "ObjectNotSpecified"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hint(c.text), c.hint) << std::filesystem::path(c.text).string();
  }
}

TEST_F(DetectExcludeEditDialogTest, RefusedTextShowsTheHintAtTheFieldAndKeepsTheData) {
  cDetectExclude data;
  data.FirstMask.Mask = u"C:\\old";
  CItemCreationRecord record{&data, nullptr};
  CDetectExcludeEditDlg dialog(&record, nullptr);
  ornwick::test::ClearItemCalls();
  // The action runs inside DoModal, because the dialog has its value field just while it is open.
  ornwick::test::PushModalAction([&](CDialogItem*) {
    ASSERT_NE(dialog.ValueItem(), nullptr);
    struct Case {
      const char* text;
      const char* hint;
    } const cases[] = {{"*", "ObjectNotSpecified"}, {"C:\\a|b", "WrongExclusionPath"}};
    for (const Case& c : cases) {
      // Calls are cleared for each case, so a balloon from the first cannot satisfy the second.
      ornwick::test::ClearItemCalls();
      // Replaces what the field reads as, which stands in for typing the text. The capture by
      // reference holds because OnOk is called within the same pass of the loop.
      ornwick::test::DataOf(dialog.ValueItem()).readValue = [&c](cNodeValue& value) { value = cNodeValue(c.text); };
      EXPECT_FALSE(dialog.OnOk());
      bool shown = false;
      for (const auto& call : ornwick::test::ItemCalls()) {
        if (call.op != "ShowBalloon") continue;
        shown = true;
        EXPECT_EQ(call.text, c.hint);
        EXPECT_EQ(call.item, dialog.ValueItem());
      }
      EXPECT_TRUE(shown) << c.text;
    }
    // Both OKs were refused and left the dialog open, so it has to be closed here for DoModal to
    // return.
    dialog.Close(2);
  });
  dialog.DoModal(gui_->m_pTopItem, "Exclude", 0, 0, false, 0);
  // The record was passed in by address, so an apply would show up here.
  EXPECT_EQ(data.FirstMask.Mask.ToStdString(), u"C:\\old");
}

TEST_F(DetectExcludeEditDialogTest, WithoutTheValueFieldOkIsRefused) {
  CDetectExcludeEditDlg dialog(static_cast<void*>(nullptr), nullptr);
  // Initialised without being opened, the dialog has no item to look the field up in. OnOk must
  // then refuse rather than read a missing field.
  dialog.OnInit();
  EXPECT_EQ(dialog.ValueItem(), nullptr);
  EXPECT_FALSE(dialog.OnOk());
}

TEST_F(DetectExcludeEditDialogTest, AnExistingFolderGainsABackslashOnApply) {
  // Real files are needed, because the outcome depends on what exists on disk.
  const uvo::test::TempDirectory dir;
  std::filesystem::create_directory(dir.File("folder"));
  std::ofstream(dir.File("file.txt")) << "x";
  struct Case {
    std::u16string path;
    tDWORD flags;
    std::u16string stored;
  } const cases[] = {
      {dir.WideFile("folder"), 1, dir.WideFile("folder") + u"\\"},
      {dir.WideFile("folder") + u"/", 1, dir.WideFile("folder") + u"/"},
      {dir.WideFile("file.txt"), 1, dir.WideFile("file.txt")},
      {dir.WideFile("missing"), 1, dir.WideFile("missing")},
      {dir.WideFile("folder"), 0, dir.WideFile("folder")},
  };
  CDetectExcludeEditDlg dialog(static_cast<void*>(nullptr), nullptr);
  // A backslash is added when Recursive is set and the path is an existing folder without a
  // closing separator. A closing slash is kept as it is, and files, missing paths and a cleared
  // Recursive leave the text alone.
  for (const Case& c : cases) {
    cDetectExclude data;
    data.FirstMask.Recursive = c.flags;
    data.FirstMask.Mask = c.path.c_str();
    // The record travels as an integer word, so it has to stay alive for the whole call.
    dialog.BeforeApply(reinterpret_cast<CItemSink::tWord>(&data), 0);
    EXPECT_EQ(data.FirstMask.Mask.ToStdString(), c.stored);
  }
  cDetectExclude flagged;
  flagged.FirstMask.Recursive = 1;
  flagged.FirstMask.Mask = dir.WideFile("folder").c_str();
  dialog.BeforeApply(reinterpret_cast<CItemSink::tWord>(&flagged), 1);
  EXPECT_EQ(flagged.FirstMask.Mask.ToStdString(), dir.WideFile("folder")) << "a set flag applies nothing";
}

}  // namespace
