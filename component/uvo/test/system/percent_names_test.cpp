/*
 * Checks the replacement of names between percent signs, with a lookup that can supply text,
 * decline or fail. Declined names stay in the text and turn the result into sFalse, and a failure
 * ends the walk.
 */
#include <component/uvo/text/percent_names.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Knows "a" (value "[A]"), refuses "bad" with eUnspecified, and keeps every other name.
uvo::result_t Lookup(std::u16string_view name, std::u16string& out) {
  if (name == u"a") {
    out += u"[A]";
    return uvo::sOk;
  }
  return name == u"bad" ? uvo::eUnspecified : uvo::sFalse;
}

TEST(PercentNames, ReplacesKnownPairsAndKeepsTheRest) {
  struct Case {
    std::u16string_view text;
    std::u16string_view expanded;
    uvo::result_t result;
  };
  // sFalse means that some '%' was left standing. In "%a%%" the pair becomes "[A]" and the last
  // '%' finds no partner.
  const Case cases[] = {
      {u"", u"", uvo::sOk},
      {u"plain", u"plain", uvo::sOk},
      {u"%a%", u"[A]", uvo::sOk},
      {u"x%a%y%a%z", u"x[A]y[A]z", uvo::sOk},
      {u"%b%", u"%b%", uvo::sFalse},
      // The kept pair's closing '%' opens the next pair.
      {u"%b%a%", u"%b[A]", uvo::sFalse},
      {u"100%", u"100%", uvo::sFalse},
      {u"%a%%", u"[A]%", uvo::sFalse},
      {u"%%", u"%%", uvo::sFalse},
  };
  for (const Case& c : cases) {
    std::u16string out;
    EXPECT_EQ(uvo::text::ReplacePercentNames(c.text, out, Lookup), c.result);
    EXPECT_EQ(out, c.expanded);
  }
}

TEST(PercentNames, ALookupFailureStopsTheWalk) {
  std::u16string out;
  // Records the names in the order asked. The third pair must not show up, since "bad" ends the
  // walk before it.
  std::vector<std::u16string> asked;
  const auto lookup = [&](std::u16string_view name, std::u16string& text) {
    asked.emplace_back(name);
    return Lookup(name, text);
  };
  EXPECT_EQ(uvo::text::ReplacePercentNames(u"%a%%bad%%a%", out, lookup), uvo::eUnspecified);
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"a", u"bad"}));
}

}  // namespace
