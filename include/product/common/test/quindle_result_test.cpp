// The result-code bridge in both directions, with the round trips that are not inverses.

#include <product/common/quindle_result.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr tERROR Code(std::uint32_t value) { return static_cast<tERROR>(value); }

// Several older codes share one uvo code, so the way back cannot restore them all. 0, 1 and 2
// become 0 and return as 0; 0x8000D002 becomes 0x8000004C, as 0x800000C5 does, and returns as
// 0x800000C5. Codes such as 0x80000046 pass unchanged both ways.
TEST(QuindleResultBridge, BothDirectionsAndTheirRoundTrips) {
  struct Row {
    tERROR older;       // an older-framework code
    uvo::result_t uvo;  // QlErrorToUvoResult of it
    tERROR back;        // QuindleErrorFromUvoResult of that
  };
  const Row rows[] = {
      {0, 0, 0},
      {1, 0, 0},
      {2, 0, 0},
      {3, 1, 3},
      {4, 4, 4},
      {Code(0x800000D1), Code(0x80010105), Code(0x800000D1)},
      {Code(0x800000C2), Code(0x8000006B), Code(0x800000C2)},
      {Code(0x800000C5), Code(0x8000004C), Code(0x800000C5)},
      {Code(0x8000D002), Code(0x8000004C), Code(0x800000C5)},
      {Code(0x80000046), Code(0x80000046), Code(0x80000046)},
      {Code(0x80000041), Code(0x80000041), Code(0x80000041)},
      {Code(0x80000072), Code(0x80000072), Code(0x80000072)},
      {Code(0x80000001), Code(0x80000001), Code(0x80000001)},
      {Code(0x7FFFFFFF), Code(0x7FFFFFFF), Code(0x7FFFFFFF)},
      {Code(0x80000000), Code(0x80000000), Code(0x80000000)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(row.older));
    EXPECT_EQ(QlErrorToUvoResult(row.older), row.uvo);
    // The way back starts from the table's uvo code, not from the result above, so a failure in
    // one direction does not disturb the check of the other.
    EXPECT_EQ(QuindleErrorFromUvoResult(row.uvo), row.back);
  }
}

// The mirrored case: 0x80010102, 0x80010103 and 0x8000004C all become 0x800000C5, which returns as
// 0x8000004C, so the first two are lost. 1 becomes 3 and returns as 1.
TEST(QuindleResultBridge, UvoCodesTowardsTheOlderFrameworkAndBack) {
  struct Row {
    uvo::result_t uvo;
    tERROR older;
    uvo::result_t back;
  };
  const Row rows[] = {
      {Code(0x80010102), Code(0x800000C5), Code(0x8000004C)},
      {Code(0x80010103), Code(0x800000C5), Code(0x8000004C)},
      {Code(0x8000004C), Code(0x800000C5), Code(0x8000004C)},
      {Code(0x80010105), Code(0x800000D1), Code(0x80010105)},
      {Code(0x8000006B), Code(0x800000C2), Code(0x8000006B)},
      {1, 3, 1},
      {0, 0, 0},
      {Code(0x80000040), Code(0x80000040), Code(0x80000040)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(row.uvo));
    EXPECT_EQ(QuindleErrorFromUvoResult(row.uvo), row.older);
    EXPECT_EQ(QlErrorToUvoResult(row.older), row.back);
  }
}

}  // namespace
