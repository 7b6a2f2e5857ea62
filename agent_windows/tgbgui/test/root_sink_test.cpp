#include <tgbgui/root_sink.h>

#include <plugin/gui_stub_access.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A root sink whose product knows a table of macros; the answer of the expansion is set apart, so
// that a text can be changed and still be reported as not expanded.
class MacroSink : public CRootSink {
 public:
  bool ExpandMacro(cWString& text) override {
    ++calls;
    std::string narrow;
    text.ToUtf8String(narrow);
    const auto found = macros.find(narrow);
    if (found == macros.end()) return false;
    text.AssignNarrow(found->second.c_str());
    return expanded;
  }
  std::map<std::string, std::string> macros;
  bool expanded = true;
  int calls = 0;
};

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
  for (const Case& c : cases) {
    sink.expanded = c.expanded;
    cWString out;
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

}  // namespace
