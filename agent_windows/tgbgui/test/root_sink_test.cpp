/*
 * Checks the fixed answers of a plain CRootSink, then two layers of macro expansion above it.
 * ExpandRootMacro and ExpandRootMacroInt ask a sink, here a table-driven one, while
 * ExpandMacroThroughProduct sends a message to the installed GUI stub. The stub and the message
 * hook are shared process state, so the last test installs both before expanding and removes both
 * before it ends.
 */
#include <tgbgui/root_sink.h>

#include <gui_runtime/gui_stub_access.h>
#include <quindle/string_object.h>
#include <quindle/test_hooks.h>

#include "gui_stub_double.h"
#include "macro_table_sink.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using MacroSink = tgbgui::test::MacroTableSink<CRootSink>;

class RootSinkTest : public product::test::RootFixture {};

TEST_F(RootSinkTest, BaseAnswers) {
  CRootSink sink;
  cWString text;
  text.AssignNarrow("secret");
  EXPECT_FALSE(sink.FillScanObjectView(nullptr));
  EXPECT_FALSE(sink.Query48());
  EXPECT_TRUE(sink.Query49());
  EXPECT_TRUE(sink.Query50());
  EXPECT_FALSE(sink.IsTipTest());
  EXPECT_FALSE(sink.IsGuiController());
  EXPECT_EQ(sink.Query53(), 200u);
  EXPECT_FALSE(sink.CryptTextEx(text, true, 0));
  EXPECT_FALSE(sink.IsSameCryptTextEx(text, text, 0));
  EXPECT_EQ(sink.Query59(), nullptr);
  EXPECT_TRUE(sink.Query62(0, 0));
  EXPECT_FALSE(sink.ExpandMacroEx(text, 0));
  // The same object went through the crypt, compare and expand calls above, so this one check
  // shows that none of them changed it.
  EXPECT_TRUE(text.Equals("secret"));
  EXPECT_FALSE(sink.Query65(0, 0));
  EXPECT_FALSE(sink.Query66(0, 0));
  EXPECT_EQ(sink.Request69(0, 0), static_cast<tERROR>(0x8000004bu));
}

TEST_F(RootSinkTest, RootMacros) {
  MacroSink sink;
  sink.macros = {{"%TipTest%", "1"}, {"%Count%", "42 items"}, {"%Name%", "Plovex"}};
  struct Case {
    const char* macro;
    bool expanded;
    const char* text;
    long number;
  };
  const Case cases[] = {
      {"%TipTest%", true, "1", 1},
      {"%Count%", true, "42 items", 42},
      {"%Name%", true, "Plovex", 0},
      {"%Unknown%", true, "", 0},  // not expanded: empty text, the number its own text starts with
      {"7%Unknown%", true, "", 7},
      {"%Count%", false, "", 42},  // changed but not reported as expanded
  };
  // For "7%Unknown%" the text comes back empty, yet the number is 7, read from the start of the
  // macro itself. For "%Count%" with expanded off the text is empty too, but the number 42 comes
  // from the changed text.
  for (const Case& c : cases) {
    sink.expanded = c.expanded;
    cWString out;
    // A leftover value shows that an unexpanded macro empties the output instead of leaving it
    // alone.
    out.AssignNarrow("stale");
    EXPECT_TRUE(tgbgui::ExpandRootMacro(sink, out, c.macro).Equals(c.text)) << c.macro;
    EXPECT_EQ(tgbgui::ExpandRootMacroInt(sink, c.macro), c.number) << c.macro;
  }
}

TEST_F(RootSinkTest, TheProductsExpansionNeedsTheGuiStub) {
  ASSERT_FALSE(plugin::HasGuiStub());
  cWString text;
  text.AssignNarrow("%HelpFile%");
  EXPECT_FALSE(tgbgui::ExpandMacroThroughProduct(text));
  EXPECT_TRUE(text.Equals("%HelpFile%"));
}

// Writes "C:\Help" into the string object it gets and answers what the test set.
struct ExpandHandler {
  // Static because the hook takes a plain function and a context pointer; the context brings back
  // the handler object.
  static tERROR Answer(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT text, void*, tDWORD*) {
    auto* self = static_cast<ExpandHandler*>(context);
    ++self->calls;
    if (text != nullptr) {
      reinterpret_cast<IQuindleString*>(text)->ImportText(nullptr, "C:\\Help", 0, quindle::kCodePageNarrow, 0);
    }
    return self->answer;
  }
  tERROR answer = 1;
  int calls = 0;
};

TEST_F(RootSinkTest, TheProductExpandsInPlaceAndOnlyAnAnswerOfOneCounts) {
  tgbgui::test::GuiStubDouble stub;
  // The GUI object is a plain string object, enough here because the hook answers the message.
  ASSERT_EQ(root_->CreateObject(&stub.gui, quindle::kIidString, quindle::kPidString, 0), quindle::kOk);
  ASSERT_EQ(QlSystemOf(stub.gui)->CreateObjectDone(), quindle::kOk);
  plugin::InstallGuiStub(&stub);
  ExpandHandler handler;
  QuindleTestHooks()->SetMessageHandler(0x7cf3d716u, 0x4eed86cau, ExpandHandler::Answer, &handler);
  for (const tERROR answer : {tERROR{1}, tERROR{0}, tERROR{2}}) {
    handler.answer = answer;
    cWString text;
    text.AssignNarrow("%HelpFile%");
    // An answer of 2 fails just as 0 does, so the check is for exactly one and not for non-zero.
    EXPECT_EQ(tgbgui::ExpandMacroThroughProduct(text), answer == 1) << answer;
    EXPECT_TRUE(text.Equals("C:\\Help"));  // whatever the answer, the handler's text
  }
  EXPECT_EQ(handler.calls, 3);
  // The hook holds the address of the local handler and the stub refers to the GUI object, so both
  // are taken out before either goes away.
  QuindleTestHooks()->SetMessageHandler(0x7cf3d716u, 0x4eed86cau, nullptr, nullptr);
  plugin::InstallGuiStub(nullptr);
  QlSystemOf(stub.gui)->CloseObject();
}

}  // namespace
