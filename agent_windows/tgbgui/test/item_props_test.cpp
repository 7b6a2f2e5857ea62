/*
 * Pins down how a bag of named properties reads a text such as "at(1,2) size(3)", changes and
 * merges its records, and writes itself back. Parse turns the text into records, Get and GetAt
 * hand out references to them, and ToText gives the form that several tests compare to see the
 * bag's whole state. A lookup without a match gives a shared empty record instead of a null, so
 * IsValid tells the two apart. The tests need the loaded root because the bags take their memory
 * from its heap, whose refusals the last test brings about.
 */
#include <tgbgui/item_props.h>

#include <quindle/test_hooks.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Values = std::vector<std::string>;

// Keeps the difference between no values, an empty list, and one empty value, a list holding "".
Values ValuesOf(const CItemPropVals& record) {
  Values values;
  for (tDWORD i = 0; i < record.Count(); ++i) values.emplace_back(record.GetText(i));
  return values;
}

class ItemPropsTest : public product::test::RootFixture {};

struct ParseCase {
  const char* text;
  tDWORD flags;
  const char* name;
  Values values;
};

TEST_F(ItemPropsTest, ParsesPropertyTexts) {
  // Commas inside quotes or inner parentheses do not split, and the quotes stay in the value. What
  // a repeated name does depends on the name: subst joins to "x; y", at and props append, size
  // keeps the last. A plus prefix keeps the arguments whole, so +at(1,2) has the single value
  // "1,2". b() has no value but v( ) has one empty value, and an unclosed list leaves a valid
  // record without values.
  const ParseCase cases[] = {
      {"a(1, 2) b() c(x,(y,z))", 0, "a", {"1", "2"}},
      {"a(1, 2) b() c(x,(y,z))", 0, "b", {}},
      {"a(1, 2) b() c(x,(y,z))", 0, "c", {"x", "(y,z)"}},
      {R"(t("one, two", three))", 0, "t", {R"("one, two")", "three"}},
      {R"(t("(", x))", 0, "t", {R"("(")", "x"}},
      {"subst(x) subst(y)", 0, "subst", {"x; y"}},
      {"bp(a, b)", 0, "bp", {"a, b"}},
      {"at(1) at(2)", 0, "at", {"1", "2"}},
      {"props(a) props(b, c)", 0, "props", {"a", "b", "c"}},
      {"size(1) size(2)", 0, "size", {"2"}},
      {"readonly", 4, "readonly", {}},
      {"v(\t1 \n, ,)", 0, "v", {"1", "", ""}},
      {"v( )", 0, "v", {""}},
      {"+at(1,2) size(3)", 0, "at", {"1,2"}},
      {"text <x(1)> y(2)", 0, "y", {"2"}},
      {"text 1st(4)", 0, "1st", {"4"}},
      {"p(1", 0, "p", {}},
      {"q(", 0, "q", {}},
  };
  for (const ParseCase& c : cases) {
    CItemProps bag;
    bag.Parse(c.text, nullptr, nullptr, c.flags);
    // Passing false means the lookup creates nothing, so a valid record proves that Parse made it.
    const CItemPropVals& record = bag.Get(c.name, false);
    EXPECT_TRUE(record.IsValid()) << c.text << " / " << c.name;
    EXPECT_EQ(ValuesOf(record), c.values) << c.text << " / " << c.name;
  }
}

TEST_F(ItemPropsTest, WhatIsNotAPropertyStaysText) {
  struct Case {
    const char* text;
    // A list of accepted names ended by a null; a null pointer accepts every name.
    const char* const* names;
    tDWORD flags;
    const char* residual;
    tDWORD count;
  };
  static const char* const onlyA[] = {"a", nullptr};
  // Only the property itself is cut out, so "Hello a(1) world" keeps both blanks. A refused name
  // stays in the text with its sign, while an accepted one takes its sign along. Text in angle
  // brackets is left alone. Measuring leaves the same free text but stores nothing.
  const Case cases[] = {
      {"Hello a(1) world", nullptr, 0, "Hello  world", 1},
      {"readonly", nullptr, 0, "readonly", 0},
      {"b(x) a(1)", onlyA, 0, "b(x) ", 1},
      {"-b(x) +a(1)", onlyA, 0, "-b(x) ", 1},
      {"x <y(1)> z", nullptr, 0, "x <y(1)> z", 0},
      {"a(1) b(2)", nullptr, CItemProps::kMeasure, " ", 0},
      {"p(1", nullptr, 0, "(1", 1},
      {"3.5x(1)", nullptr, 0, "3.5", 1},
  };
  for (const Case& c : cases) {
    CItemProps bag;
    std::string residual;
    bag.Parse(c.text, &residual, c.names, c.flags);
    EXPECT_EQ(residual, c.residual) << c.text;
    EXPECT_EQ(bag.Count(), c.count) << c.text;
  }
}

TEST_F(ItemPropsTest, PrefixesAndKeepingTheBag) {
  CItemProps bag("-off(1) +on(a) +on(b)");
  EXPECT_EQ(bag.Get("off", false).Flags(), CItemPropVals::kMinusPrefix);
  EXPECT_EQ(bag.Get("on", false).Flags(), CItemPropVals::kPlusPrefix);
  // Repeated names with a plus are joined into one value, where a plain size would keep only the
  // last.
  EXPECT_EQ(ValuesOf(bag.Get("on", false)), (Values{"a; b"}));

  // With kKeep the new record joins off and on, making three. Without it the bag is emptied first,
  // even when the text is null.
  bag.Parse("more(1)", nullptr, nullptr, CItemProps::kKeep);
  EXPECT_EQ(bag.Count(), 3u);
  bag.Parse("more(2)", nullptr, nullptr, 0);
  EXPECT_EQ(bag.Count(), 1u);
  bag.Parse(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(bag.Count(), 0u);
}

TEST_F(ItemPropsTest, FlagRule) {
  struct Case {
    const char* text;
    tDWORD index;
    bool expected;
  };
  // The first value is true unless it is exactly "false", "0" or "no", so "FALSE" and an empty p()
  // are true. Later values of a longer record are stricter: "yes" is true, while "YES", "x" and an
  // index past the end are false.
  const Case cases[] = {
      {"p(FALSE)", 0, true},  {"p(false)", 0, false}, {"p(0)", 0, false},    {"p(no)", 0, false},
      {"p(x)", 0, true},      {"p()", 0, true},       {"p(0)", 1, true},     {"p(true, x)", 1, false},
      {"p(true, x)", 0, true}, {"p(1, yes)", 1, true}, {"p(1, YES)", 1, false}, {"p(1, 2)", 5, false},
  };
  for (const Case& c : cases) {
    CItemProps bag(c.text);
    EXPECT_EQ(bag.Get("p", false).GetBool(c.index), c.expected) << c.text << " at " << c.index;
  }
  CItemProps flags;
  flags.Parse("readonly", nullptr, nullptr, CItemProps::kBareNames);
  EXPECT_TRUE(flags.Get("readonly", false).GetBool(0));
  EXPECT_FALSE(flags.Get("absent", false).GetBool(0));
  EXPECT_FALSE(flags.Get("absent", false).IsValid());
}

TEST_F(ItemPropsTest, NumberRule) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  // Parts between bars are read separately and combined: 1, 2 and 0x10 give 19. A leading 0x means
  // hexadecimal and a leading 0 octal, and reading stops at the first character that does not fit,
  // so "09" gives 0 and "12abc" gives 12.
  const Case cases[] = {
      {"0x10", 16},  {"4|8", 12}, {"1|2|0x10", 19}, {"", 0},       {"010", 8},      {"12abc", 12},
      {"abc", 0},    {" -7", -7}, {"0X1f", 31},     {"0x", 0},     {"|3", 3},       {"0x-2", -2},
      {"+5", 5},     {"09", 0},
  };
  for (const Case& c : cases) {
    CItemProps bag;
    // Set directly, because Parse would trim the blank in " -7" before the number is read.
    bag.Get("n", true).SetValue(0, c.text);
    EXPECT_EQ(bag.Get("n", false).GetNumber(0), c.expected) << c.text;
  }
  EXPECT_EQ(CItemProps().Get("n", false).GetNumber(0), 0);
  EXPECT_EQ(CItemPropVals::ReadNumber(nullptr), 0);
}

TEST_F(ItemPropsTest, WritesItselfBack) {
  CItemProps bag;
  CItemPropVals& at = bag.Get("at", true);
  // The result is the number of characters read, both parentheses included.
  EXPECT_EQ(at.ParseArgs("(1,2)", CItemPropVals::kPlusPrefix, false), 5u);
  bag.Get("size", true).SetValue(0, "3");
  std::string text;
  bag.ToText(text, 0);
  EXPECT_EQ(text, "+at(1,2) size(3)");

  CItemProps parsed("+at(1,2) size(3) empty() blank( )");
  std::string again;
  parsed.ToText(again, 0);
  // Records without any text are left out unless kBareNames asks for them.
  EXPECT_EQ(again, "+at(1,2) size(3)");
  std::string all = "x";
  parsed.ToText(all, CItemProps::kBareNames);
  // ToText appends to what the string holds. The blank( ) record comes back as blank(), which
  // would parse to no value instead of one empty value.
  EXPECT_EQ(all, "x +at(1,2) size(3) empty() blank()");

  std::string bare;
  // The last argument asks for the values alone, so the new name, the prefix and the parentheses
  // are all left out.
  parsed.Get("at", false).ToText(bare, "renamed", true);
  EXPECT_EQ(bare, "1,2");
  std::string none;
  CItemPropVals::Missing().ToText(none, "x", false);
  EXPECT_EQ(none, "");
}

TEST_F(ItemPropsTest, RecordOperations) {
  CItemProps bag("v(a, b, c) w(a, b, c)");
  CItemPropVals& v = bag.Get("v", false);
  EXPECT_TRUE(v.Equals(bag.Get("w", false)));
  EXPECT_EQ(v.TakeValue(1), "b");
  EXPECT_EQ(ValuesOf(v), (Values{"a", "c"}));
  EXPECT_FALSE(v.Equals(bag.Get("w", false)));
  // An index past the end is ignored.
  v.RemoveAt(7);
  v.RemoveAt(0);
  EXPECT_EQ(ValuesOf(v), (Values{"c"}));
  EXPECT_TRUE(v.Contains("c"));
  EXPECT_FALSE(v.Contains(nullptr));
  EXPECT_EQ(v.GetValue(3, false), "");
  EXPECT_EQ(v.Count(), 1u);
  // Asking with true grows the record up to the index, so reading index 3 leaves four values.
  EXPECT_EQ(v.GetValue(3, true), "");
  EXPECT_EQ(v.Count(), 4u);
  EXPECT_FALSE(v.IsEmpty());
  v.SetValue(0, nullptr);
  // Emptiness goes by the texts, not the count: the record still has its empty values.
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(v.Name(), "v");

  EXPECT_EQ(bag.IndexOf(bag.Get("w", false)), 1);
  EXPECT_EQ(bag.IndexOf(CItemPropVals::Missing()), -1);
  EXPECT_FALSE(bag.GetAt(2).IsValid());
  EXPECT_FALSE(bag.Remove("x"));
  EXPECT_FALSE(bag.RemoveAt(2));
  EXPECT_TRUE(bag.Remove("v"));
  // Removal closes the gap, so w moves from index 1 to 0.
  EXPECT_EQ(bag.GetAt(0).Name(), "w");
  bag.DestroyContents();
  EXPECT_EQ(bag.Count(), 0u);
}

// What the shared empty record is asked to keep, it keeps nowhere.
TEST_F(ItemPropsTest, TheMissingRecordHoldsNothing) {
  // The temporary bag is gone after this statement; the reference stays usable because the missing
  // record belongs to no bag.
  CItemPropVals& missing = CItemProps().Get("nothing", false);
  missing.SetValue(2, "x");
  EXPECT_EQ(missing.GetValue(0, true), "");
  // The arguments are still read to their end, though nothing is stored.
  EXPECT_EQ(missing.ParseArgs("(a, b)", 0, false), 6u);
  EXPECT_EQ(missing.Count(), 0u);
  EXPECT_TRUE(missing.IsEmpty());
}

TEST_F(ItemPropsTest, Merging) {
  CItemProps ours("size(1) at(1) subst(a)");
  CItemProps theirs("size(2) at(2) subst(b) new(x)");
  ours.Merge(theirs, CItemProps::kKeep);
  std::string text;
  ours.ToText(text, 0);
  // Merging appends size, where parsing a repeated size would replace it; subst is joined in both.
  EXPECT_EQ(text, "size(1,2) at(1,2) subst(a; b) new(x)");
  EXPECT_EQ(theirs.Count(), 4u);

  CItemProps replaced("old(1)");
  replaced.Merge(theirs, 0);
  text.clear();
  replaced.ToText(text, 0);
  EXPECT_EQ(text, "size(2) at(2) subst(b) new(x)");

  CItemProps taken("old(1)");
  taken.Merge(theirs, CItemProps::kTakeOver);
  EXPECT_EQ(theirs.Count(), 0u);
  text.clear();
  taken.ToText(text, 0);
  EXPECT_EQ(text, "size(2) at(2) subst(b) new(x)");

  CItemProps moved("m(1)");
  CItemProps source("m(2, 3)");
  moved.Merge(source, CItemProps::kKeep | CItemProps::kTakeOver);
  EXPECT_EQ(ValuesOf(moved.Get("m", false)), (Values{"1", "2", "3"}));
  EXPECT_EQ(source.Get("m", false).Count(), 0u);

  // Without kKeep a merge replaces the old contents, so merging a bag into itself must not empty
  // it first.
  moved.Merge(moved, 0);
  EXPECT_EQ(moved.Count(), 1u);
}

// A growth the root heap refuses changes nothing.
TEST_F(ItemPropsTest, RefusedGrowthLeavesTheBagAsItWas) {
  CItemProps bag("a(1, 2) b(3)");
  std::string before;
  // Written with bare names, so that a record left behind without values would show up too.
  bag.ToText(before, CItemProps::kBareNames);
  const auto unchanged = [&](const char* what) {
    std::string now;
    bag.ToText(now, CItemProps::kBareNames);
    EXPECT_EQ(now, before) << what;
  };

  QuindleTestHooks()->FailHeapCall(1);
  bag.Parse("c(4)", nullptr, nullptr, CItemProps::kKeep);
  unchanged("a new property");

  QuindleTestHooks()->FailHeapCall(1);
  bag.Parse("a(5)", nullptr, nullptr, CItemProps::kKeep);
  unchanged("an appended value");

  QuindleTestHooks()->FailHeapCall(1);
  // The count of characters read does not depend on whether the values could be stored.
  EXPECT_EQ(bag.Get("b", false).ParseArgs("(6, 7, 8)", 0, false), 9u);
  unchanged("more values than there is room for");

  QuindleTestHooks()->FailHeapCall(1);
  bag.Get("b", false).SetValue(4, "x");
  unchanged("a value past the end");

  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_FALSE(bag.Get("new", true).IsValid());
  unchanged("a new record");
  QuindleTestHooks()->FailHeapCall(0);

  // The same text that was refused first now succeeds, so the refusals left the bag usable.
  bag.Parse("c(4)", nullptr, nullptr, CItemProps::kKeep);
  EXPECT_EQ(ValuesOf(bag.Get("c", false)), (Values{"4"}));
}

}  // namespace
