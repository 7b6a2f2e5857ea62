/*
 * Checks the operating system description against simulated Windows systems and against the Linux
 * host. A test presents a system by setting PAL_WINDOWS_VERSION, and puts the update revision into
 * a registry store scoped to the test. QueryOsInfo then builds a fresh record on every call, so
 * many systems can be tried in one process. Hidden or failing system functions drive the fallback
 * and error paths. GetOsInfo keeps its first answer for the life of the process, so its test has
 * to accept whichever platform that answer named.
 */
#include <component/uvo/system/base/os_info.h>

#include "support/scoped_environment.h"

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using uvo::system::OsInfo;
using uvo::system::QueryOsInfo;
using uvo::test::ScopedEnvironmentVariable;

// Type, data and size are passed on to the registry unchecked, so a test can store a value whose
// type or length is wrong. An existing key is opened again and its UBR value overwritten, which
// allows several calls in one test.
void SetRevision(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"UBR", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(OsInfo, PresentedWindowsSystems) {
  pal::test::ScopedRegistryStore store;
  const DWORD revision = 3803;
  SetRevision(REG_DWORD, &revision, sizeof(revision));
  // For example "6.1.1,x86,server" must give major 6, minor 1, service pack 1, architecture 0 and
  // server 1. The build stays 0, and the revision 3803 comes from the registry, whatever the
  // version string says.
  struct Case {
    const char* system;
    OsInfo expected;
  };
  // platform, major, minor, build, service pack, revision, architecture, server, product
  const Case cases[] = {
      {"10.0,x64", {0, 10, 0, 0, 0, 3803, 1, 0, PRODUCT_PROFESSIONAL}},
      {"6.1.1,x86,server", {0, 6, 1, 0, 1, 3803, 0, 1, PRODUCT_STANDARD_SERVER}},
      {"6.3,ia64,dc", {0, 6, 3, 0, 0, 3803, 2, 1, PRODUCT_STANDARD_SERVER}},
      {"6.2,arm", {0, 6, 2, 0, 0, 3803, 3, 0, PRODUCT_PROFESSIONAL}},
      // ARM64 is no processor the Windows description knows.
      {"10.0,arm64", {0, 10, 0, 0, 0, 3803, 7, 0, PRODUCT_PROFESSIONAL}},
      // Product information fails below 6.0: no product type.
      {"5.1.3,x86", {0, 5, 1, 0, 3, 3803, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", c.system);
    const auto query = QueryOsInfo();
    ASSERT_EQ(query.result, uvo::sOk);
    // The whole record is compared as bytes, so a field added to OsInfo is checked too, and
    // padding would have to match as well.
    EXPECT_EQ(std::memcmp(&query.info, &c.expected, sizeof(OsInfo)), 0)
        << query.info.platform << " " << query.info.majorVersion << "." << query.info.minorVersion << " sp"
        << query.info.servicePackMajor << " ubr" << query.info.updateBuildRevision << " arch" << query.info.architecture
        << " server" << query.info.isServer << " product" << query.info.productType;
  }
}

TEST(OsInfo, MissingFunctionsFallBackOrLeaveTheProductOut) {
  pal::test::ScopedRegistryStore store;
  ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", "10.0,x86,server");
  pal::test::ScopedHiddenSystemFunction noNative("kernel32", "GetNativeSystemInfo");
  pal::test::ScopedHiddenSystemFunction noProduct("kernel32", "GetProductInfo");
  const auto query = QueryOsInfo();
  ASSERT_EQ(query.result, uvo::sOk);
  EXPECT_EQ(query.info.architecture, uvo::system::kOsArchitectureX86);
  // The server flag survives without GetProductInfo, while the product type falls to 0.
  EXPECT_EQ(query.info.isServer, 1u);
  EXPECT_EQ(query.info.productType, 0u);
}

TEST(OsInfo, FailedVersionQueryGivesItsCode) {
  pal::test::ScopedRegistryStore store;
  ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", "10.0,x64");
  {
    // The inner scope brings RtlGetVersion back before the next step. Were it still hidden, the
    // second query would end in eSymbolNotFound and never reach the injected failure.
    pal::test::ScopedHiddenSystemFunction hidden("ntdll", "RtlGetVersion");
    EXPECT_EQ(QueryOsInfo().result, uvo::eSymbolNotFound);
  }
  pal::test::ScopedFailure failure("RtlGetVersion", ERROR_GEN_FAILURE);
  EXPECT_EQ(QueryOsInfo().result, uvo::eUnspecified);
}

TEST(OsInfo, RevisionCountsOnlyAsAFourByteDword) {
  pal::test::ScopedRegistryStore store;
  EXPECT_EQ(uvo::system::QueryUpdateBuildRevision(), 0u);  // no key
  const DWORD dword = 2965;
  SetRevision(REG_DWORD, &dword, sizeof(dword));
  EXPECT_EQ(uvo::system::QueryUpdateBuildRevision(), 2965u);
  // The same four bytes under another type count as no revision.
  SetRevision(REG_BINARY, &dword, sizeof(dword));
  EXPECT_EQ(uvo::system::QueryUpdateBuildRevision(), 0u);
  const std::uint64_t qword = 2965;
  // On a little-endian machine the first four of these eight bytes alone would read 2965, so the 0
  // shows that the size is checked.
  SetRevision(REG_DWORD, &qword, sizeof(qword));
  EXPECT_EQ(uvo::system::QueryUpdateBuildRevision(), 0u);
  // 2965 is 0x0B95 and fits into the two stored bytes, yet a short value is refused too.
  SetRevision(REG_DWORD, &dword, 2);
  EXPECT_EQ(uvo::system::QueryUpdateBuildRevision(), 0u);
}

// On Linux the host describes itself: its kernel's version and its processor, a server edition.
TEST(OsInfo, LinuxHostFromUname) {
  ScopedEnvironmentVariable host("PAL_WINDOWS_VERSION", nullptr);
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  const auto query = QueryOsInfo();
  ASSERT_EQ(query.result, uvo::sOk);
  const OsInfo& info = query.info;
  EXPECT_EQ(info.platform, uvo::system::kOsPlatformLinux);
  const std::string release = name.release;
  // The closing dot makes the match exact: minor 1 gives "5.1.", which does not match a release
  // that starts with "5.15.".
  const std::string prefix = std::to_string(info.majorVersion) + "." + std::to_string(info.minorVersion) + ".";
  EXPECT_EQ(release.substr(0, prefix.size()), prefix) << release;
  EXPECT_EQ(info.servicePackMajor, 0u);
  EXPECT_EQ(info.updateBuildRevision, 0u);
  EXPECT_EQ(info.isServer, 1u);
  EXPECT_EQ(info.productType, 0u);
  const std::string machine = name.machine;
  if (machine == "x86_64") {
    EXPECT_EQ(info.architecture, uvo::system::kOsArchitectureX64);
  } else if (machine == "aarch64") {
    EXPECT_EQ(info.architecture, uvo::system::kOsArchitectureArm64);
  } else if (machine == "i686") {
    EXPECT_EQ(info.architecture, uvo::system::kOsArchitectureX86);
  }
}

// The first collection of the process is the answer from then on.
TEST(OsInfo, ProcessWideAnswerIsTheFirstOne) {
  OsInfo first;
  // A marker no real system reports, to show that GetOsInfo wrote the record.
  first.majorVersion = 0xDEAD;
  ASSERT_EQ(uvo::system::GetOsInfo(first), uvo::sOk);
  EXPECT_NE(first.majorVersion, 0xDEADu);
  ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION",
                                    first.platform == uvo::system::kOsPlatformWindows ? "" : "4.0,x86");
  // With the version function gone a new query could not succeed, so the second answer has to be
  // the stored one.
  pal::test::ScopedHiddenSystemFunction hidden("ntdll", "RtlGetVersion");
  OsInfo second;
  ASSERT_EQ(uvo::system::GetOsInfo(second), uvo::sOk);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof(OsInfo)), 0);
}

}  // namespace
