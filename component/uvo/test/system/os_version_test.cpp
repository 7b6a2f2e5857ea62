/*
 * Checks the raw version record, both queried afresh and as kept for the process. QueryOsVersion
 * follows the presented version and any injected failure on each call. GetOsVersionInfo settles
 * its result once, and OsVersionInfo hands out a reference to that one record.
 */
#include "support/scoped_environment.h"

#include <component/uvo/system/base/os_version.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using uvo::system::QueryOsVersion;
using uvo::test::ScopedEnvironmentVariable;

// Compares all bytes, so even a size field left behind by a failed query counts as content.
bool IsZero(const RTL_OSVERSIONINFOEXW& record) {
  static const RTL_OSVERSIONINFOEXW zero{};
  return std::memcmp(&record, &zero, sizeof(record)) == 0;
}

TEST(OsVersion, QueryFillsTheLongRecord) {
  ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", "6.1.1");
  const auto query = QueryOsVersion();
  ASSERT_EQ(query.result, uvo::sOk);
  // Five DWORDs (20), 128 UTF-16 units (256) and 8 bytes of service pack, suite and product fields
  // make 284.
  EXPECT_EQ(query.record.dwOSVersionInfoSize, 284u);
  EXPECT_EQ(query.record.dwMajorVersion, 6u);
  EXPECT_EQ(query.record.dwMinorVersion, 1u);
  EXPECT_EQ(query.record.wServicePackMajor, 1u);
  EXPECT_EQ(query.record.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(query.record.wProductType, VER_NT_WORKSTATION);
}

TEST(OsVersion, FailuresGiveTheirCodeAndNoRecord) {
  {
    pal::test::ScopedHiddenSystemFunction hidden("ntdll.dll", "RtlGetVersion");
    const auto query = QueryOsVersion();
    EXPECT_EQ(query.result, uvo::eSymbolNotFound);
    EXPECT_TRUE(IsZero(query.record));
  }
  {
    pal::test::ScopedFailure failure("RtlGetVersion", ERROR_GEN_FAILURE);
    const auto query = QueryOsVersion();
    EXPECT_EQ(query.result, uvo::eUnspecified);
    EXPECT_TRUE(IsZero(query.record));
  }
}

// Asked once: a later change of the system's answer, or its failure, is not seen.
TEST(OsVersion, ProcessWideAnswerIsTheFirstOne) {
  const uvo::result_t first = uvo::system::GetOsVersionInfo();
  ASSERT_EQ(first, uvo::sOk);
  const RTL_OSVERSIONINFOEXW& record = uvo::system::OsVersionInfo();
  EXPECT_EQ(record.dwOSVersionInfoSize, 284u);
  EXPECT_NE(record.dwMajorVersion, 0u);
  const DWORD major = record.dwMajorVersion;

  // Picks a major version that differs from the first answer: 5 leads to "4.0", anything else to
  // "5.0".
  ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", major == 5 ? "4.0" : "5.0");
  pal::test::ScopedHiddenSystemFunction hidden("ntdll.dll", "RtlGetVersion");
  EXPECT_EQ(uvo::system::GetOsVersionInfo(), uvo::sOk);
  EXPECT_EQ(&uvo::system::OsVersionInfo(), &record);
  EXPECT_EQ(record.dwMajorVersion, major);
}

}  // namespace
