// Name lists of the settings upgrade and the key paths built from them.
#include <product/common/upgrade_names.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The iterator is taken by reference and left at its end, so a second pass over the same list
// needs Reset() or SetNames() first.
std::vector<std::u16string> NamesOf(TStrIter& names) {
  std::vector<std::u16string> found;
  for (const char16_t* name = names.Next(); name != nullptr; name = names.Next()) found.emplace_back(name);
  return found;
}

TEST(TNamesIter, YieldsTheNamesUpToTheFirstEmptyOne) {
  // A name of exactly kMaxName characters is still returned; one character more ends the list, so
  // in the last case below b is not reached.
  const std::u16string longName(TNamesIter::kMaxName, u'n');
  const std::u16string tooLong = longName + u"x";
  const std::u16string withLong = u"a," + longName + u",b";
  const std::u16string withTooLong = u"a," + tooLong + u",b";
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> names;
  };
  // Comma, slash and backslash all separate names, while a dot belongs to the name. An empty name
  // ends the list wherever it stands: "a,,b" gives just a, and ",a" gives nothing.
  const Case cases[] = {
      {u"AVService,settings", {u"AVService", u"settings"}},
      {u"Product/profiles\\X", {u"Product", u"profiles", u"X"}},
      {u"a,,b", {u"a"}},
      {u",a", {}},
      {u"a,", {u"a"}},
      {u"", {}},
      {u"profiles.X.enabled,y", {u"profiles.X.enabled", u"y"}},
      {withLong.c_str(), {u"a", longName, u"b"}},
      {withTooLong.c_str(), {u"a"}},
  };
  for (const Case& c : cases) {
    TNamesIter names(c.text);
    EXPECT_EQ(NamesOf(names), c.names) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    names.Reset();
    EXPECT_EQ(NamesOf(names), c.names) << "again after Reset";
  }
}

TEST(TNamesIter, TooLongANameEndsTheListForGood) {
  const std::u16string text = u"a," + std::u16string(300, u'n') + u",b,c";
  TNamesIter names(text.c_str());
  EXPECT_EQ(std::u16string(names.Next()), u"a");
  // Repeated calls must keep giving null and not resume behind the long name, where b and c would
  // still be found.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(names.Next(), nullptr) << call;
}

TEST(TNamesIter, TextsOfNoListAndOfTheBase) {
  TNamesIter none;
  EXPECT_EQ(none.Next(), nullptr);
  EXPECT_EQ(std::u16string(none.Text()), u"");
  // The base iterator has no names either, but its text is a visible marker, where a names
  // iterator without a list gives an empty text.
  TStrIter base;
  EXPECT_EQ(base.Next(), nullptr);
  EXPECT_EQ(std::u16string(base.Text()), u"<empty>");
  TNamesIter repointed(u"x");
  EXPECT_EQ(std::u16string(repointed.Next()), u"x");
  // The old list was not read to its end; SetNames() drops that position and the next call starts
  // with y.
  repointed.SetNames(u"y,z");
  EXPECT_EQ(NamesOf(repointed), (std::vector<std::u16string>{u"y", u"z"}));
  EXPECT_EQ(std::u16string(repointed.Text()), u"y,z");
}

using AppendKeyPathTest = product::test::RootFixture;

TEST_F(AppendKeyPathTest, JoinsWithThePathsOwnSeparator) {
  struct Case {
    const char16_t* path;
    const char16_t* component;
    const char16_t* joined;
  };
  // The first separator in the path is taken as its own, with a backslash if there is none: a/b\c
  // grows with a slash. A path already ending in that separator gets no second one. In a\b/ the
  // own separator is the backslash, so the slash at the end does not count and the result is
  // a\b/\c.
  const Case cases[] = {
      {u"", u"Product", u"Product"},
      {u"Product", u"settings", u"Product\\settings"},
      {u"Product\\", u"settings", u"Product\\settings"},
      {u"a/b", u"c", u"a/b/c"},
      {u"a/b\\c", u"d", u"a/b\\c/d"},
      {u"a/", u"b", u"a/b"},
      {u"a\\b/", u"c", u"a\\b/\\c"},
  };
  for (const Case& c : cases) {
    cWString path(c.path);
    ASSERT_EQ(AppendKeyPath(path, c.component), quindle::kOk);
    EXPECT_EQ(path.ToStdString(), std::u16string(c.joined));
  }
  cWString path(u"x");
  EXPECT_EQ(AppendKeyPath(path, cWString(u"y")), quindle::kOk);
  EXPECT_EQ(path.ToStdString(), u"x\\y");
}

}  // namespace
