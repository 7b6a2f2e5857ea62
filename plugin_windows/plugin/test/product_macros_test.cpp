/*
 * Checks the in-place replacement of a macro in a text and the expansion of product tags built on
 * macro values from the GUI stub. Table cases run a text through the function and compare the
 * result as UTF-8. For the tags a stub double is installed first, and its macro map decides which
 * tags get a value; a tag without one stays in the text.
 */
#include <plugin/product_macros.h>

#include <product/common/wstring.h>

#include "gui_stub_double.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using plugin::ExpandProductTags;
using plugin::ReplaceTextMacro;
using tgbgui::test::GuiStubDouble;
using tgbgui::test::ScopedGuiStub;

class ProductMacrosTest : public product::test::RootFixture {};

std::string Narrow(const cWString& text) {
  std::string narrow;
  text.ToUtf8String(narrow);
  return narrow;
}

TEST_F(ProductMacrosTest, ReplaceTextMacroReplacesEveryOccurrenceOnce) {
  struct Case {
    const char16_t* text;
    const char16_t* macro;
    const char16_t* value;
    tERROR result;
    const char* expected;
  };
  // A text without the macro is left as it was and answered with 0x8000004c. In the third case a
  // search that restarted at the inserted value would find the macro again and never end.
  const Case cases[] = {
      {u"<a> and <a>", u"<a>", u"x", quindle::kOk, "x and x"},
      {u"no tags here", u"<a>", u"x", static_cast<tERROR>(0x8000004cu), "no tags here"},
      // The value holds the macro: inserted once, the search goes on behind it.
      {u"<a>-<a>", u"<a>", u"[<a>]", quindle::kOk, "[<a>]-[<a>]"},
      {u"<a><a>", u"<a>", u"", quindle::kOk, ""},
      {u"\u00e9<a>\u00e9", u"<a>", u"\u043f", quindle::kOk, "\u00e9\u043f\u00e9"},
  };
  for (const Case& c : cases) {
    cWString text(c.text);
    EXPECT_EQ(ReplaceTextMacro(text, cWString(c.macro), cWString(c.value)), c.result) << Narrow(text);
    EXPECT_EQ(Narrow(text), c.expected);
  }
}

TEST_F(ProductMacrosTest, TagsTakeTheGuiStubsMacros) {
  const std::map<std::u16string, std::u16string> full = {
      {u"%Localization%", u"de-DE"}, {u"%ProductType%", u"NDP"}, {u"%ProductVersion%", u"5.2"}};
  struct Case {
    const char* name;
    std::map<std::u16string, std::u16string> macros;
    const char16_t* localization;
    const char16_t* text;
    const char* expected;
  };
  // Both localization tags draw on one macro, so "de-DE" appears twice in the first case. A
  // localization passed by the caller wins over the stub's: "fr" replaces both although the map
  // says "de-DE".
  const Case cases[] = {
      {"every tag", full, u"", u"<localization>|<act-local>|<act-pid>|<act-pv>", "de-DE|de-DE|NDP|5.2"},
      {"a tag twice", full, u"", u"<act-local>/<act-local>", "de-DE/de-DE"},
      {"empty localization macro", {{u"%ProductType%", u"NDP"}}, u"", u"<act-local> <localization>",
       "<act-local> <localization>"},
      {"unknown product type", {{u"%Localization%", u"en"}}, u"", u"<act-pid> <act-local>", "<act-pid> en"},
      {"a given localization", full, u"fr", u"<localization> <act-local> <act-pv>", "fr fr 5.2"},
      {"a value holding its tag", {{u"%ProductType%", u"<act-pid>!"}}, u"", u"<act-pid><act-pid>",
       "<act-pid>!<act-pid>!"},
      {"no tags", full, u"", u"plain text", "plain text"},
  };
  for (const Case& c : cases) {
    GuiStubDouble stub;
    // Declared after the stub, so it is destroyed first and the stub outlives its installation.
    const ScopedGuiStub installed(stub);
    stub.macros = c.macros;
    cWString text(c.text);
    ExpandProductTags(text, cWString(c.localization));
    EXPECT_EQ(Narrow(text), c.expected) << c.name;
  }
}

TEST_F(ProductMacrosTest, WithoutTheGuiStubTagsStayAndWithoutTagsNothingIsExpanded) {
  cWString text(u"<act-pid> <act-local>");
  // No stub is installed yet, so both tags must survive.
  ExpandProductTags(text, cWString());
  EXPECT_EQ(Narrow(text), "<act-pid> <act-local>");

  GuiStubDouble stub;
  const ScopedGuiStub installed(stub);
  stub.macros = {{u"%ProductType%", u"NDP"}};
  cWString plain(u"nothing to do");
  ExpandProductTags(plain, cWString());
  // The stub could supply a product type, but a text without tags must not make it expand
  // anything.
  EXPECT_EQ(stub.expansions, 0);
}

}  // namespace
