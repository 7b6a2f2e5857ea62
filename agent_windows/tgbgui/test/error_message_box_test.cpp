// The error message box: the icon by the record's code, the call the thread's GUI root gets and
// the answer that comes back.
#include <tgbgui/error_message_box.h>

#include <ornwick/test_api.h>
#include <product/common/gui_records.h>

#include "gui_root_fixture.h"
#include "gui_stub_double.h"

#include <gtest/gtest.h>

namespace {

class ErrorMessageBoxTest : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ornwick::test::ClearMessageBoxCalls();
    stub_.root = gui_;
  }
  void TearDown() override {
    ornwick::test::ClearMessageBoxCalls();
    GuiRootFixture::TearDown();
  }

  tgbgui::test::GuiStubDouble stub_;
  tgbgui::test::ScopedGuiStub installed_{stub_};
};

TEST_F(ErrorMessageBoxTest, TheRecordGoesWithItsIconToTheRootsMessageBox) {
  struct Case {
    tERROR code;
    tDWORD icon;
    tDWORD answer;
  };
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
