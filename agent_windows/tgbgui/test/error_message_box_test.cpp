// The error message box: the icon by the record's code, the call the thread's GUI root gets and
// the answer that comes back.
#include <tgbgui/error_message_box.h>
#include <tgbgui/threats_list.h>

#include <ornwick/test_api.h>
#include <product/common/gui_records.h>

#include "gui_root_fixture.h"
#include "gui_stub_double.h"

#include <gtest/gtest.h>

namespace {

// The stub answers for the GUI root here, so a test decides which root the code under test finds
// by setting stub_.root; gui_ stays the root that TearDown destroys.
class ErrorMessageBoxTest : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ornwick::test::ClearMessageBoxCalls();
    // The root exists only once the base SetUp has run, so the stub cannot get it at construction.
    stub_.root = gui_;
  }
  void TearDown() override {
    ornwick::test::ClearMessageBoxCalls();
    GuiRootFixture::TearDown();
  }

  tgbgui::test::GuiStubDouble stub_;
  // Declared after stub_, so it is destroyed first and the stub is uninstalled while it still
  // exists.
  tgbgui::test::ScopedGuiStub installed_{stub_};
};

TEST_F(ErrorMessageBoxTest, TheRecordGoesWithItsIconToTheRootsMessageBox) {
  struct Case {
    tERROR code;
    tDWORD icon;
    tDWORD answer;
  };
  // A code with the top bit set gives 0x10, zero gives 0x40 and another nonzero code gives 0x30.
  // The answers differ too, so a fixed return value would fail.
  const Case cases[] = {{static_cast<tERROR>(0x80000041u), 0x10, 1}, {0, 0x40, 2}, {1, 0x30, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ornwick::test::ClearMessageBoxCalls();
    ornwick::test::SetMessageBoxAnswer(gui_, c.answer);
    cGuiErrorInfo info(c.code);
    EXPECT_EQ(ShowErrorMessageBox(gui_->m_pTopItem, info, "SettingsOperationError", 7), c.answer);
    const auto calls = ornwick::test::MessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].root, gui_);
    EXPECT_EQ(calls[0].parent, gui_->m_pTopItem);
    EXPECT_EQ(calls[0].textId, "SettingsOperationError");
    EXPECT_EQ(calls[0].argument, 7u);
    EXPECT_EQ(calls[0].iconFlags, c.icon);
    // Compares addresses: the root gets the caller's record itself, not a copy.
    EXPECT_EQ(calls[0].parameters, &info);
    EXPECT_EQ(calls[0].first, 0u);
    EXPECT_EQ(calls[0].second, 0u);
  }
}

TEST_F(ErrorMessageBoxTest, WithoutARootNothingIsShown) {
  stub_.root = nullptr;
  cGuiErrorInfo info(static_cast<tERROR>(0x80000041u));
  EXPECT_EQ(ShowErrorMessageBox(nullptr, info, "SettingsOperationError", 0), 0u);
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
}

}  // namespace

namespace {

using GuiMessageBoxTest = ErrorMessageBoxTest;

// The caption's identifier travels in the argument word; no parameters record.
TEST_F(GuiMessageBoxTest, TextCaptionAndStyleReachTheRoot) {
  // Line of identity: the check on the argument below compares pointers, not characters, so the
  // caption must arrive as this same array; a null caption arrives as a zero word.
  static const char kCaption[] = "ErrEmptyTag.caption";
  const struct {
    const char* caption;
    tDWORD style;
    tDWORD answer;
  } kCases[] = {{kCaption, 0x10, 1}, {nullptr, 0x24, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.style);
    ornwick::test::ClearMessageBoxCalls();
    ornwick::test::SetMessageBoxAnswer(gui_, c.answer);
    EXPECT_EQ(ShowGuiMessageBox(gui_->m_pTopItem, "ErrEmptyTag", c.caption, c.style), c.answer);
    const auto calls = ornwick::test::MessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].root, gui_);
    EXPECT_EQ(calls[0].parent, gui_->m_pTopItem);
    EXPECT_EQ(calls[0].textId, "ErrEmptyTag");
    EXPECT_EQ(reinterpret_cast<const char*>(calls[0].argument), c.caption);
    EXPECT_EQ(calls[0].iconFlags, c.style);
    EXPECT_EQ(calls[0].parameters, nullptr);
  }
  // The loop's last call is still recorded, so the list is cleared before checking that a missing
  // root adds none.
  stub_.root = nullptr;
  ornwick::test::ClearMessageBoxCalls();
  EXPECT_EQ(ShowGuiMessageBox(nullptr, "ErrEmptyTag", nullptr, 0x10), 0u);
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
}

}  // namespace
