/*
 * Checks the functions that report a failed serialization walk: they return a result code and
 * trace one error line with the problem, the path to the element and the code. The tests build a
 * context over a capturing tracer, extend it with path elements that point to their parents, call
 * a Report function and compare what the tracer caught. Elements and contexts are linked by plain
 * pointers, so the elements must outlive the report call.
 */
#include <component/uvo/serialization/engine/walk_error.h>

#include <gtest/gtest.h>

#include "support/test_services.h"

namespace uvo::serialization::engine {
namespace {

class WalkErrorReport : public ::testing::Test {
 protected:
  // With a null path the report falls back to the bare `user-defined value`.
  SerWalkContext Root() { return SerWalkContext{&tracer_, nullptr, nullptr, nullptr, 0, nullptr, nullptr}; }

  test::CapturingTracer tracer_;
};

TEST_F(WalkErrorReport, NamesThePathInnermostFirst) {
  const SerWalkContext root = Root();
  const SerPathElement element{"[]", nullptr};
  const SerWalkContext inVector = root.Child(element);
  // The parent pointer gives the order of the text: `deref` first, then `[]`, then the root.
  const SerPathElement deref{"deref", &element};
  const SerWalkContext inPointee = inVector.Child(deref);

  EXPECT_EQ(ReportInvalidIndirection(inPointee, true), eInvalidType);

  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, trace::LevelError);
  EXPECT_EQ(lines[0].text,
            "Error: `invalid indirection (in stream: valid ptr, in object: nullptr or const)` while working on "
            "`deref` of `[]` of `user-defined value`: 0x8000005d (Invalid type)");
}

TEST_F(WalkErrorReport, EachCaseHasItsTextAndCode) {
  struct Case {
    result_t (*report)(const SerWalkContext&);
    std::string text;
    result_t code;
  };
  // Type ids print as eight padded hex digits, so 0x1A2B gives 00001a2b. The handler id prints as
  // unsigned decimal: 4000000000 would come out negative as a signed 32-bit number.
  const Case cases[] = {
      {[](const SerWalkContext& c) { return ReportUnknownType(c); }, "unknown type", eInvalidType},
      {[](const SerWalkContext& c) { return ReportInvalidIndirection(c, false); },
       "invalid indirection (in stream: nullptr, in object: valid ptr)", eInvalidType},
      {[](const SerWalkContext& c) { return ReportUnresolvedTypeId(c, 0x1A2B); }, "typeid:00001a2b", eInvalidType},
      {[](const SerWalkContext& c) { return ReportUnresolvedTypeId(c, 0xDEADBEEF); }, "typeid:deadbeef", eInvalidType},
      {[](const SerWalkContext& c) { return ReportMissingObjectRefHandler(c, 4000000000u); }, "4000000000",
       eNotImplemented},
  };
  for (const Case& c : cases) {
    tracer_.Clear();
    EXPECT_EQ(c.report(Root()), c.code) << c.text;
    ASSERT_EQ(tracer_.Texts().size(), 1u) << c.text;
    const std::string expectedStart = "Error: `" + c.text + "` while working on `user-defined value`: 0x";
    // rfind from position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(tracer_.Texts()[0].rfind(expectedStart, 0), 0u) << tracer_.Texts()[0];
  }
  // Clear runs at the start of a round, so the last case is still captured here.
  EXPECT_EQ(tracer_.Texts()[0], "Error: `4000000000` while working on `user-defined value`: 0x80000043 (" +
                                    std::string("Not implemented)"));
}

TEST_F(WalkErrorReport, NullNamePrintsAsNull) {
  const SerPathElement unnamed{nullptr, nullptr};
  const SerPathElement item{"item", &unnamed};
  const SerWalkContext root = Root();
  const SerWalkContext inner = root.Child(unnamed).Child(item);

  ReportUnknownType(inner);

  ASSERT_EQ(tracer_.Texts().size(), 1u);
  EXPECT_EQ(tracer_.Texts()[0],
            "Error: `unknown type` while working on `item` of `(null)` of `user-defined value`: 0x8000005d (Invalid "
            "type)");
}

TEST_F(WalkErrorReport, CodeIsReturnedWithoutTracerOrWhenFiltered) {
  SerWalkContext noTracer = Root();
  noTracer.tracer = nullptr;
  EXPECT_EQ(ReportUnknownType(noTracer), eInvalidType);

  tracer_.SetMaxLevel(trace::LevelCritical);
  EXPECT_EQ(ReportMissingObjectRefHandler(Root(), 7), eNotImplemented);
  EXPECT_TRUE(tracer_.Texts().empty());
  // A filtered report must not leave a trace buffer open.
  EXPECT_EQ(tracer_.OpenBuffers(), 0);
}

TEST_F(WalkErrorReport, LongPathGrowsTheLine) {
  std::vector<SerPathElement> chain(200);
  // The vector has its final size already, so the stored addresses stay valid.
  for (std::size_t i = 0; i < chain.size(); ++i) chain[i] = {"optional_t::value()", i == 0 ? nullptr : &chain[i - 1]};
  SerWalkContext context = Root();
  context.path = &chain.back();

  ReportUnknownType(context);

  ASSERT_EQ(tracer_.Texts().size(), 1u);
  const std::string line = tracer_.Texts()[0];
  EXPECT_NE(line.find("`optional_t::value()` of `user-defined value`: 0x8000005d"), std::string::npos);
  // One step takes 19 characters plus two backticks and " of ", 25 in all, so 200 steps give about
  // 5000 and pass the bound of 4000.
  EXPECT_GT(line.size(), 200u * 20u);
  EXPECT_EQ(tracer_.OpenBuffers(), 0);
}

}  // namespace
}  // namespace uvo::serialization::engine
