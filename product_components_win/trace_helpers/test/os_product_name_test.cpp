// The operating-system product line from presented version records.

#include <product_components/trace_helpers/os_product_name.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/scoped_environment.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "support/test_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using uvo::types::u16string_t;

// Cuts each UTF-16 unit down to one char, which is enough for the plain ASCII names compared here.
std::string Narrow(const u16string_t& text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(static_cast<char>(c));
  return narrow;
}

// The code under test caches its answers for the whole process, so the cache is emptied before and
// after each test; otherwise one test's record or failure would show up in the next.
class OsProductNameTest : public ::testing::Test {
 protected:
  void SetUp() override { product::helpers::ResetOsProductCacheForTesting(); }
  void TearDown() override { product::helpers::ResetOsProductCacheForTesting(); }

  // The line traced for `record` on a processor named as PAL_WINDOWS_VERSION names it.
  std::string LineFor(const OSVERSIONINFOEXW& record, const char* processor = "x64") {
    // SetUp alone is not enough: a test may call this in a loop, and without a reset the second
    // case would be answered with the first case's record.
    product::helpers::ResetOsProductCacheForTesting();
    // The version part is the same for each call; the versions in the expected lines come from
    // `record`, and only the processor varies here.
    const std::string system = std::string("10.0,") + processor;
    pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", system.c_str());
    pal::test::ScopedVersionRecord presented(record);
    uvo::test::CapturingTracer tracer;
    // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function
    // returning void. That is also why the empty result is handled below.
    EXPECT_EQ(product::helpers::TraceOsProductName(&tracer), uvo::sOk);
    const std::vector<std::string> lines = tracer.Texts();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string() : lines.front();
  }

  // gtest builds a new fixture object for each test, so each test starts with its own instance.
  pal::test::ScopedSystemMetrics metrics_;
};

// Builds a record from the fields the tables look at and leaves the rest zero. The platform
// defaults to NT, since any other value ends in "Unsupported" before the tables are reached.
OSVERSIONINFOEXW Record(DWORD major, DWORD minor, BYTE productType, WORD suite = 0, DWORD build = 0,
                        WORD servicePackMajor = 0, WORD servicePackMinor = 0, DWORD platform = VER_PLATFORM_WIN32_NT) {
  OSVERSIONINFOEXW record{};
  record.dwOSVersionInfoSize = sizeof(record);
  record.dwMajorVersion = major;
  record.dwMinorVersion = minor;
  record.dwBuildNumber = build;
  record.dwPlatformId = platform;
  record.wServicePackMajor = servicePackMajor;
  record.wServicePackMinor = servicePackMinor;
  record.wSuiteMask = suite;
  record.wProductType = productType;
  return record;
}

constexpr BYTE kWorkstation = VER_NT_WORKSTATION;
constexpr BYTE kServer = VER_NT_SERVER;
constexpr BYTE kController = VER_NT_DOMAIN_CONTROLLER;

TEST_F(OsProductNameTest, DefaultSystemLine) {
  pal::test::ScopedEnvironmentVariable none("PAL_WINDOWS_VERSION", nullptr);
  uvo::test::CapturingTracer tracer;
  ASSERT_EQ(product::helpers::TraceOsProductName(&tracer), uvo::sOk);
  ASSERT_EQ(tracer.Lines().size(), 1u);
  // The numeric value is pinned here, so a change of the level used for the product line fails
  // this test.
  EXPECT_EQ(tracer.Lines()[0].level, 600u);
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  // The literal line fits only an x64 host, so on other processors just the number of lines and
  // the level are checked.
  if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
    EXPECT_EQ(tracer.Texts()[0], "product::helpers::TraceOsProductName Microsoft Windows 10  x64  build = 19045");
  }
}

TEST_F(OsProductNameTest, LinesOfPresentedSystems) {
  struct Case {
    OSVERSIONINFOEXW record;
    const char* processor;
    const char* line;
  };
  const char* const p = "product::helpers::TraceOsProductName Microsoft Windows ";
  // Rows come in pairs around a decision: suite 0x21 against 0x01 shows that both small business
  // bits are needed, builds 17762 and 17763 sit on either side of the 2016 and 2019 boundary, and
  // service packs 2.0, 2.1 and 0.1 show when the minor number appears. Double spaces stand for
  // empty texts; "10    build" has three of them, for edition, architecture and service pack.
  const Case cases[] = {
      {Record(10, 0, kWorkstation, 0, 19045), "x64", "10  x64  build = 19045"},
      {Record(10, 0, kWorkstation, 0x0200, 19045), "x86", "10 Home x86  build = 19045"},
      {Record(6, 1, kServer, 0x21, 7601), "x64", "2011 Small Business Server x64  build = 7601"},
      {Record(6, 1, kServer, 0x01, 7601), "x64", "2008 R2 Server Standard Edition x64  build = 7601"},
      {Record(6, 1, kWorkstation, 0, 7601, 1), "x86", "7  x86 Service Pack 1 build = 7601"},
      {Record(10, 0, kServer, 0, 17762), "x64", "2016 Server Standard Edition x64  build = 17762"},
      {Record(10, 0, kServer, 0, 17763), "x64", "2019 Server Standard Edition x64  build = 17763"},
      {Record(10, 0, kController, 0, 17763), "x64", "2019 Server Standard EditionDomain Controller x64  build = 17763"},
      {Record(6, 4, kServer, 0x0002), "x64", "6.4 Server Enterprise Edition x64  build = 0"},
      {Record(6, 4, kWorkstation, 0x0200), "ia64", "6.4 Home ia64  build = 0"},
      {Record(7, 0, kServer, 0x0002), "arm", "7.0  arm  build = 0"},
      {Record(5, 2, kServer, 0, 3790, 2, 0), "x86", "2003 Server Standard Edition x86 Service Pack 2 build = 3790"},
      {Record(5, 2, kServer, 0, 3790, 2, 1), "x86", "2003 Server Standard Edition x86 Service Pack 2.1 build = 3790"},
      {Record(5, 2, kServer, 0, 3790, 0, 1), "x86", "2003 Server Standard Edition x86  build = 3790"},
      {Record(10, 0, kWorkstation, 0, 19045), "arm64", "10    build = 19045"},
      {Record(10, 0, kWorkstation, 0, 19045, 0, 0, 1), "x64", "Unsupported    build = 19045"},
      {Record(6, 2, 4), "x64", "2012  x64  build = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(LineFor(c.record, c.processor), std::string(p) + c.line);
  }
}

// The decision tables, version by version (the edition as its table gives it, also where the trace
// line leaves it out for an unknown version).
TEST_F(OsProductNameTest, VersionAndEditionNames) {
  struct Case {
    OSVERSIONINFOEXW record;
    const char* version;
    bool known;
    const char* edition;
  };
  // Calls the two tables directly, which reaches results the trace line hides: 2.0 as a server has
  // the edition "Server" although its version is unknown. The 5.0 row with 0x0080 and 0x0002
  // together checks the order of the tests, and the row with 0x8000 expects an empty version that
  // still counts as known.
  const Case cases[] = {
      {Record(3, 51, kWorkstation), "NT 3.51", true, "Workstation"},
      {Record(4, 0, kServer, 0x0002), "NT 4.0", true, "ServerEnterprise Edition"},
      {Record(4, 0, kController), "NT 4.0", true, "ServerDomain Controller"},
      {Record(5, 0, kServer, 0x0080 | 0x0002), "2000", true, "Datacenter Server"},
      {Record(5, 0, kServer, 0x0002), "2000", true, "Advanced Server"},
      {Record(5, 0, kServer, 0x0400), "2000", true, "Web Server"},
      {Record(5, 0, kServer), "2000", true, "Standard Server"},
      {Record(5, 1, kWorkstation, 0x0200), "XP", true, "Home Edition"},
      {Record(5, 1, kWorkstation, 0x0040), "XP", true, "Embedded"},
      {Record(5, 1, kWorkstation), "XP", true, "Professional"},
      {Record(5, 2, kWorkstation), "XP", true, "Professional"},
      {Record(5, 2, kServer, 0x8000), "", true, "Home Server"},
      {Record(5, 2, kServer, 0x2000), "2003", true, "Storage Server"},
      {Record(5, 5, kServer), "5.5", true, "Server Standard Edition"},
      {Record(6, 0, kWorkstation), "Vista", true, ""},
      {Record(6, 0, kServer, 0x0080), "2008", true, "Server Datacenter Edition"},
      {Record(6, 2, kWorkstation), "8", true, ""},
      {Record(6, 2, kServer, 0x0400), "2012", true, "Server  Web Edition"},
      {Record(6, 3, kWorkstation), "8.1", true, ""},
      {Record(6, 3, kServer, 0x4000), "2012 R2", true, "Server Compute Cluster Edition"},
      {Record(8, 1, kWorkstation), "8.1", false, ""},
      {Record(2, 0, kServer), "2.0", false, "Server"},
      {Record(11, 0, kWorkstation), "11.0", false, ""},
  };
  for (const Case& c : cases) {
    // Names the failing row by its version numbers, as the loop would otherwise report the same
    // source position for each row.
    SCOPED_TRACE(testing::Message() << c.record.dwMajorVersion << "." << c.record.dwMinorVersion << " " << c.version);
    // Starts with a text in place, so that a function which cleared or replaced it instead of
    // appending would be caught.
    u16string_t version(u"x");
    EXPECT_EQ(product::helpers::GetWindowsVersionName(c.record, version), c.known);
    EXPECT_EQ(Narrow(version), std::string("x") + c.version) << "appended";
    u16string_t edition;
    product::helpers::GetWindowsEditionName(c.record, edition);
    EXPECT_EQ(Narrow(edition), c.edition);
  }
}

TEST_F(OsProductNameTest, EditionMetricsDecideOnlyWhereTheTablesAskThem) {
  u16string_t version;
  // The same server record without this metric is "2003"; the metric alone turns it into "2003
  // R2".
  metrics_.Set(SM_SERVERR2, 1);
  EXPECT_TRUE(product::helpers::GetWindowsVersionName(Record(5, 2, kServer), version));
  EXPECT_EQ(Narrow(version), "2003 R2");
  // Listed in the order in which the edition table asks for them, which the loop below relies on.
  const int order[] = {SM_MEDIACENTER, SM_STARTER, SM_TABLETPC};
  const char* const names[] = {"Media Center Edition", "Starter Edition", "Tablet PC Edition"};
  // All three are set at first, and each round clears the one that has just won: media center
  // beats the other two, then starter beats tablet, then tablet stands alone. A changed order in
  // the table fails the first or second round.
  for (int metric : order) metrics_.Set(metric, 1);
  for (std::size_t i = 0; i < 3; ++i) {
    u16string_t edition;
    product::helpers::GetWindowsEditionName(Record(5, 1, kWorkstation), edition);
    EXPECT_EQ(Narrow(edition), names[i]);
    metrics_.Set(order[i], 0);
  }
  u16string_t edition;
  product::helpers::GetWindowsEditionName(Record(6, 1, kWorkstation), edition);
  EXPECT_EQ(Narrow(edition), "");
}

// The version is asked once per process: a failure stays, RtlGetVersion is not called again.
TEST_F(OsProductNameTest, FailedQueryIsCachedAndCalledOnce) {
  // Two failures are queued so that a second call would be noticed: the first trace uses up one,
  // and the count has to stay at 1 through the two later requests.
  pal::test::ScopedFailure failing("RtlGetVersion", ERROR_GEN_FAILURE, 2);
  uvo::test::CapturingTracer tracer;
  EXPECT_EQ(product::helpers::TraceOsProductName(&tracer), uvo::eUnspecified);
  EXPECT_EQ(pal::test::PendingFailures("RtlGetVersion"), 1u);
  const RTL_OSVERSIONINFOEXW* record = nullptr;
  EXPECT_EQ(product::helpers::GetOsVersionInfo(&record), uvo::eUnspecified);
  // The out pointer keeps its initial null, since a failed request does not write it.
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(product::helpers::TraceOsProductName(&tracer), uvo::eUnspecified);
  EXPECT_EQ(pal::test::PendingFailures("RtlGetVersion"), 1u) << "called once";
  // The failure is traced as the exception it was, never as the product line.
  for (const std::string& line : tracer.Texts()) {
    // A search limited to position 0 is a test for the prefix, here the one TraceOsProductName
    // hands to its guard.
    EXPECT_EQ(line.rfind("helpers\t", 0), 0u) << line;
    EXPECT_NE(line.find("0x8000004b"), std::string::npos) << line;
  }
}

TEST_F(OsProductNameTest, FailureTextsAreLeftAlone) {
  // The record itself is a good one; the status alone makes the query fail, so no text may be
  // filled from it.
  pal::test::ScopedVersionRecord failing(Record(10, 0, kWorkstation), STATUS_UNSUCCESSFUL);
  u16string_t texts[6] = {u"a", u"b", u"c", u"d", u"e", u"f"};
  EXPECT_EQ(product::helpers::GetOsProductName(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]),
            uvo::eUnspecified);
  // The first and the last text still hold their initial letters, so the function returned before
  // it cleared them.
  EXPECT_EQ(Narrow(texts[0]) + Narrow(texts[5]), "af");
}

TEST_F(OsProductNameTest, HiddenRtlGetVersionGivesTheMappedError) {
  // With the export hidden the lookup itself fails, and the caller gets that Win32 error mapped to
  // a result code instead of the general failure of the tests above.
  pal::test::ScopedHiddenSystemFunction hidden("ntdll", "RtlGetVersion");
  uvo::test::CapturingTracer tracer;
  EXPECT_EQ(product::helpers::TraceOsProductName(&tracer), uvo::ResultFromWin32Error(ERROR_PROC_NOT_FOUND));
}

// Without GetNativeSystemInfo the architecture comes from GetSystemInfo.
TEST_F(OsProductNameTest, HiddenNativeSystemInfoFallsBack) {
  // Hidden before LineFor empties the cache, so the binding is made again while the function
  // cannot be found. The ia64 processor differs from the helper's default, which shows that the
  // fallback's answer reaches the line.
  pal::test::ScopedHiddenSystemFunction hidden("kernel32", "GetNativeSystemInfo");
  EXPECT_EQ(LineFor(Record(10, 0, kWorkstation, 0, 19045), "ia64"),
            "product::helpers::TraceOsProductName Microsoft Windows 10  ia64  build = 19045");
}

}  // namespace
