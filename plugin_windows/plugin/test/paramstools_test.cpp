// Values by one path text: splitting, reading and replacing, and library errors turned into false.
#include <plugin/paramstools.h>

#include "library_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mostrel::test::IntAt;
using mostrel::test::IntOf;
using mostrel::test::NamesOf;
using mostrel::test::NewParams;
using mostrel::test::Ref;
using mostrel::test::Wrap;

// The text after the last backslash is the value's name, and everything before it names
// containers. No part is dropped for being empty: "a\" gives the container "a" and an empty value
// name, and two leading backslashes give two empty container names.
TEST(ParamsToolsTest, SplitsAtEveryBackslash) {
  struct Case {
    const char16_t* path;
    std::vector<std::u16string> names;
    std::u16string value_name;
  };
  const Case cases[] = {
      {u"X\\Y\\Z", {u"X", u"Y"}, u"Z"}, {u"top", {}, u"top"}, {u"a\\", {u"a"}, u""},
      {u"\\\\v", {u"", u""}, u"v"},     {u"", {}, u""},
  };
  for (const Case& c : cases) {
    // Both outputs start with old content, so the check fails if the function appends to the list
    // or leaves the name alone.
    std::vector<std::u16string> names{u"stale"};
    std::u16string value_name = u"stale";
    EXPECT_TRUE(plugin::SplitParamsPath(c.path, names, value_name));
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(value_name, c.value_name);
  }
  std::vector<std::u16string> names;
  std::u16string value_name;
  EXPECT_FALSE(plugin::SplitParamsPath(nullptr, names, value_name));
}

// root: X{Y{Z=1}, ""=2}, top=3
class ParamsToolsValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QNERR::ClearRecordedFailures();
    // The containers are wrapped from the inside out. Wrapping keeps the same container rather
    // than a copy, so a change made by path through root_ is visible in y_.
    y_->AddValue(u"Z", IntOf(1).get());
    x_->AddValue(u"Y", Wrap(y_.get()).get());
    x_->AddValue(u"", IntOf(2).get());
    root_->AddValue(u"X", Wrap(x_.get()).get());
    root_->AddValue(u"top", IntOf(3).get());
  }
  void TearDown() override { QNERR::ClearRecordedFailures(); }

  // Gives -1 when the lookup answers false, which no value in the fixture equals. The cast is
  // unchecked, so the path must lead to an integer.
  int Read(const char16_t* path) {
    Ref<QNPAR::Value> value;
    if (!plugin::GetParamsValueByPath(root_.get(), path, value.put())) return -1;
    return static_cast<QNPAR::IntValue*>(value.get())->GetValue();
  }

  Ref<QNPAR::Params> root_ = NewParams();
  Ref<QNPAR::Params> x_ = NewParams();
  Ref<QNPAR::Params> y_ = NewParams();
};

TEST_F(ParamsToolsValueTest, ReadsByPath) {
  EXPECT_EQ(Read(u"X\\Y\\Z"), 1);
  EXPECT_EQ(Read(u"top"), 3);
  EXPECT_EQ(Read(u"X\\"), 2);  // the empty name
  EXPECT_EQ(Read(u"X\\absent"), -1);
  // A missing last name is an ordinary answer and logs nothing, unlike a missing container on the
  // way.
  EXPECT_TRUE(QNERR::GetRecordedFailures().empty());
}

TEST_F(ParamsToolsValueTest, ReplacesByPath) {
  EXPECT_TRUE(plugin::ReplaceParamsValueByPath(root_.get(), u"X\\Y\\Z", IntOf(5).get()));
  // A name that doesn't exist yet is added, at the end, while "Z" keeps its place.
  EXPECT_TRUE(plugin::ReplaceParamsValueByPath(root_.get(), u"X\\Y\\new", IntOf(6).get()));
  EXPECT_EQ(IntAt(y_.get(), u"Z"), 5);
  EXPECT_EQ(IntAt(y_.get(), u"new"), 6);
  EXPECT_EQ(NamesOf(y_.get()), (std::vector<std::u16string>{u"Z", u"new"}));
}

TEST_F(ParamsToolsValueTest, LibraryErrorsAnswerFalseAndAreReported) {
  EXPECT_EQ(Read(u"X\\W\\Z"), -1);  // a missing container
  EXPECT_EQ(Read(u"top\\Z"), -1);   // no container on the way
  EXPECT_FALSE(plugin::ReplaceParamsValueByPath(root_.get(), u"W\\Z", IntOf(1).get()));
  EXPECT_FALSE(plugin::ReplaceParamsValueByPath(root_.get(), u"X\\Z", nullptr));
  const std::vector<QNERR::FailureRecord> failures = QNERR::GetRecordedFailures();
  // One record for each of the four calls above, in their order; the codes below are matched by
  // index. Fatal, so that the loop can't run past the end of codes.
  ASSERT_EQ(failures.size(), 4u);
  const std::int32_t codes[] = {QNSTD::STDE_NOTFOUND, QNSTD::STDE_BADTYPE, QNSTD::STDE_NOTFOUND, QNSTD::STDE_BADPARAM};
  for (std::size_t i = 0; i < failures.size(); ++i) {
    EXPECT_EQ(failures[i].level, 5);
    EXPECT_EQ(failures[i].code, codes[i]) << i;
    EXPECT_NE(failures[i].file.find("paramstools"), std::string::npos);
  }
  // The failed replacement under "W" must not have created that container.
  EXPECT_EQ(NamesOf(root_.get()), (std::vector<std::u16string>{u"X", u"top"}));
}

}  // namespace
