/*
 * Checks reading and replacing a value inside nested containers, reached by a null-terminated list
 * of container names plus the name of the value. The fixture builds the tree afresh for each test
 * and keeps both the root and an inner container, so a change made by path can be seen where it
 * lands.
 */
#include <mostrel/qnpar.h>

#include "library_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mostrel::test {
namespace {

using QNPAR::Value;

// X{Y{Z=1}, n=2}, top=3
class MostrelValueByPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Ref<QNPAR::Params> y = NewParams();
    y->AddValue(u"Z", IntOf(1).get());
    x_ = NewParams();
    x_->AddValue(u"Y", Wrap(y.get()).get());
    x_->AddValue(u"n", IntOf(2).get());
    root_ = NewParams();
    root_->AddValue(u"X", Wrap(x_.get()).get());
    root_->AddValue(u"top", IntOf(3).get());
  }

  Ref<QNPAR::Params> root_;
  // The container that root_ holds under X, not a copy: the replace test writes through root_ and
  // reads the result here.
  Ref<QNPAR::Params> x_;
};

TEST_F(MostrelValueByPathTest, ReadsAlongThePath) {
  struct Case {
    std::vector<const char16_t*> names;
    const char16_t* name;
    int expected;  // -1: no value
  };
  // An empty path reads from the root itself. A value name that is absent, the empty one included,
  // gives no value and raises nothing.
  const Case cases[] = {
      {{u"X", u"Y"}, u"Z", 1}, {{u"X"}, u"n", 2}, {{}, u"top", 3}, {{u"X", u"Y"}, u"absent", -1}, {{u"X"}, u"", -1},
  };
  for (const Case& c : cases) {
    std::vector<const char16_t*> names = c.names;
    // The list carries no length; the null marks its end.
    names.push_back(nullptr);
    // Starts out filled, so a row without a value has to end with an empty Ref and not merely
    // begin with one.
    Ref<Value> value = IntOf(99);
    QNPAR_GetValueByPath(root_.get(), names.data(), c.name, value.put());
    if (c.expected < 0) {
      EXPECT_FALSE(value) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    } else {
      ASSERT_TRUE(value);
      EXPECT_EQ(static_cast<QNPAR::IntValue*>(value.get())->GetValue(), c.expected);
    }
  }
  Ref<Value> value;
  // A null list works like an empty one.
  QNPAR_GetValueByPath(root_.get(), nullptr, u"top", value.put());
  EXPECT_TRUE(value);
}

TEST_F(MostrelValueByPathTest, ReplacesInTheContainerReached) {
  const char16_t* names[] = {u"X", nullptr};
  QNPAR_ReplaceValueByPath(root_.get(), names, u"n", IntOf(7).get());
  QNPAR_ReplaceValueByPath(root_.get(), names, u"", IntOf(8).get());
  // "n" kept its place when 2 became 7, while the empty name was new and was added at the end.
  EXPECT_EQ(NamesOf(x_.get()), (std::vector<std::u16string>{u"Y", u"n", u""}));
  EXPECT_EQ(IntAt(x_.get(), u"n"), 7);
  EXPECT_EQ(IntAt(x_.get(), u""), 8);
}

TEST_F(MostrelValueByPathTest, RefusedPaths) {
  // X exists but holds no W, so the walk fails at the second step.
  const char16_t* missing[] = {u"X", u"W", nullptr};
  // "top" holds an int and cannot be entered, which gives a different code than a missing name.
  const char16_t* through_int[] = {u"top", nullptr};
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int32_t code;
  };
  Ref<Value> out;
  const Case cases[] = {
      {"missing container read", [&] { QNPAR_GetValueByPath(root_.get(), missing, u"Z", out.put()); },
       QNSTD::STDE_NOTFOUND},
      {"missing container replace", [&] { QNPAR_ReplaceValueByPath(root_.get(), missing, u"Z", IntOf(1).get()); },
       QNSTD::STDE_NOTFOUND},
      {"no container on the way", [&] { QNPAR_GetValueByPath(root_.get(), through_int, u"Z", out.put()); },
       QNSTD::STDE_BADTYPE},
      {"null container", [&] { QNPAR_GetValueByPath(nullptr, nullptr, u"Z", out.put()); }, QNSTD::STDE_BADPARAM},
      {"null name", [&] { QNPAR_ReplaceValueByPath(root_.get(), nullptr, nullptr, IntOf(1).get()); },
       QNSTD::STDE_BADPARAM},
  };
  for (const Case& c : cases) {
    const Ref<QNERR::Error> error = CaughtError(c.call);
    EXPECT_EQ(ErrorCodeOf(error), c.code) << c.what;
  }
  // Called again because the loop kept no error. The parameter names the step that failed, W, and
  // neither X nor Z.
  const Ref<QNERR::Error> error = CaughtError(cases[0].call);
  ASSERT_TRUE(error);
  EXPECT_EQ(std::u16string(error->GetParam()), u"W");
  // The refused calls added no name to the root.
  EXPECT_EQ(NamesOf(root_.get()), (std::vector<std::u16string>{u"X", u"top"}));
}

}  // namespace
}  // namespace mostrel::test
