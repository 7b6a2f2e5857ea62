/*
 * Pins the exact text of the lines that open and close a trace file. The fixture fixes the clock
 * and the process id and each test sets TZ itself, so the results do not depend on the machine.
 * Expected strings are compared whole or together with their neighbours, so spacing, CRLF and
 * number format are all part of what is checked.
 */
#include "tracer/trace_file_header.h"

#include <component/uvo/system/datetime/windows/datetime.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>

#include <string>

#include "support/scoped_environment.h"

namespace {

using uvo::datetime::TimeStamp;
using uvo::test::ScopedEnvironmentVariable;

constexpr const char kTitle[] = "TGB TRACE FILE\t Tracer version: 30.593.0.650  UTC time: ";

// Months count from 0 here, so 5 is June, as the expected 2021-06-29 confirms.
std::uint64_t Moment() {
  TimeStamp time;
  time.SetFromFields(2021, 5, 29, 12, 0, 5, 0, 0);
  return time.Value();
}

// A fixed moment (2021-06-29 12:00:05 UTC) and process 1234.
class TraceFileHeader : public ::testing::Test {
 protected:
  pal::test::ScopedSystemClock clock_{Moment()};
  pal::test::ScopedProcessId processId_{1234};
};

std::string Text(const uvo::types::string_t& text) {
  return std::string(text.data(), text.size());
}

TEST_F(TraceFileHeader, IsOneLineAndAnEmptyLineInAZoneThreeHoursEast) {
  // A POSIX TZ offset is what is added to local time to reach UTC, so -3 means three hours east:
  // 12:00:05 becomes 15:00:05+03:00.
  ScopedEnvironmentVariable tz("TZ", "<+03>-3");
  EXPECT_EQ(Text(uvo::trace::BuildTraceFileHeader(nullptr, 0)),
            std::string(kTitle) +
                "2021-06-29 12:00:05  Local time: 2021-06-29 15:00:05+03:00  PID: 1234(0x4d2)\r\n"
                "\r\n");
}

TEST_F(TraceFileHeader, LocalTimeEndsInTheZoneOffset) {
  struct Case {
    const char* tz;
    const char* local;
  };
  const Case cases[] = {
      {"UTC0", "2021-06-29 12:00:05Z"},
      {"<-05>5", "2021-06-29 07:00:05-05:00"},
      {"<+0530>-5:30", "2021-06-29 17:30:05+05:30"},
      // Daylight saving of the moment's own year counts: EEST is three hours east.
      {"EET-2EEST,M3.5.0/3,M10.5.0/4", "2021-06-29 15:00:05+03:00"},
      {"<-0930>9:30", "2021-06-29 02:30:05-09:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedEnvironmentVariable tz("TZ", c.tz);
    const std::string header = Text(uvo::trace::BuildTraceFileHeader(nullptr, 0));
    // Matching on through PID shows that nothing follows the offset and that a zero offset is a
    // plain Z.
    const std::string expected = std::string("  Local time: ") + c.local + "  PID: ";
    EXPECT_NE(header.find(expected), std::string::npos) << header;
  }
}

TEST_F(TraceFileHeader, HeaderTextIsALineOfItsOwnCutToItsLength) {
  ScopedEnvironmentVariable tz("TZ", "UTC0");
  const std::string header = Text(uvo::trace::BuildTraceFileHeader("xy", 1));
  const std::string first = std::string(kTitle) +
                            "2021-06-29 12:00:05  Local time: 2021-06-29 12:00:05Z  PID: 1234(0x4d2)\r\n";
  EXPECT_EQ(header, first + "x\r\n\r\n");
  // Length 0 wins over a non-null text and gives the same header as no text.
  EXPECT_EQ(Text(uvo::trace::BuildTraceFileHeader("ignored", 0)), first + "\r\n");
}

TEST_F(TraceFileHeader, ProcessIdIsDecimalAndLowerCaseHexWithoutLeadingZeros) {
  ScopedEnvironmentVariable tz("TZ", "UTC0");
  // Overrides the fixture's 1234 for this test; 0xABC0 is 43968.
  pal::test::ScopedProcessId processId(0xABC0);
  EXPECT_NE(Text(uvo::trace::BuildTraceFileHeader(nullptr, 0)).find("  PID: 43968(0xabc0)\r\n"), std::string::npos);
}

TEST_F(TraceFileHeader, FooterIsTheLocalTimeWithoutOffset) {
  ScopedEnvironmentVariable tz("TZ", "<+03>-3");
  EXPECT_EQ(Text(uvo::trace::BuildTraceFileFooter()), "End of trace file, local time: 2021-06-29 15:00:05\r\n");
  EXPECT_EQ(uvo::trace::TraceFileFooterLength(), uvo::trace::BuildTraceFileFooter().size());
}

}  // namespace
