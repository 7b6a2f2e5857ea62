/*
 * Checks what the pal layer answers about the system: Windows version, product, processor
 * architecture, computer names and system metrics. Tests usually present a system first, through a
 * scoped PAL_WINDOWS_VERSION or PAL_COMPUTER_NAME or through a hook, and then ask several
 * functions that must agree with each other. What a scoped object presents ends with its block, so
 * queries have to be made while it is alive, and some tests query again afterwards to see the
 * former answers return. AtLeast and NameEx wrap the two queries that take the most setup.
 */
#include <pal/scoped_environment.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// Versions
// ---------------------------------------------------------------------------

TEST(VersionConditions, EachTypeTakesThreeBitsInOrder) {
  // The shift is three times the bit number of the type flag. VER_MINORVERSION is bit 0,
  // VER_MAJORVERSION bit 1 and so shift 3, VER_SERVICEPACKMAJOR (0x20) bit 5 and so shift 15,
  // VER_PRODUCT_TYPE (0x80) bit 7 and so shift 21.
  EXPECT_EQ(VerSetConditionMask(0, VER_MINORVERSION, VER_EQUAL), 1u);
  EXPECT_EQ(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), 3u << 3);
  EXPECT_EQ(VerSetConditionMask(0, VER_SERVICEPACKMAJOR, VER_LESS), 4u << 15);
  EXPECT_EQ(VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL), 1u << 21);
  // A later condition for the same type replaces the earlier one; condition 0 changes nothing.
  EXPECT_EQ(VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_LESS), VER_MAJORVERSION, VER_EQUAL),
            1u << 3);
  EXPECT_EQ(VerSetConditionMask(5, VER_MAJORVERSION, 0), 5u);
}

// Tells whether the presented version is at least the given one. A negative answer must carry
// ERROR_OLD_WIN_VERSION, so a call refused for bad arguments fails the test instead of passing for
// an older system.
bool AtLeast(DWORD major, DWORD minor, WORD servicePack) {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  version.wServicePackMajor = servicePack;
  // Each call adds its field to the mask built so far, so the result has to be passed on. A part
  // that is compared but has no condition would make the whole query a bad argument.
  DWORDLONG conditions = 0;
  conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  SetLastError(0);
  const BOOL satisfied =
      VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions);
  if (!satisfied) {
    EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
  }
  return satisfied != FALSE;
}

TEST(VersionConditions, VersionPartsCompareMostSignificantFirst) {
  struct Case {
    const char* system;  // PAL_WINDOWS_VERSION, null for the default
    DWORD major;
    DWORD minor;
    WORD servicePack;
    bool expected;
  };
  // The first part that differs decides. 7.0.0 satisfies 6.5 sp9 because 7 beats 6, although its
  // minor version and service pack are lower; 5.2.3 fails against 6.0 sp1 for the same reason. A
  // service pack left out counts as 0, so "6.0" does not reach sp1.
  const Case cases[] = {
      {nullptr, 6, 0, 1, true},         {nullptr, 10, 0, 0, true}, {nullptr, 10, 1, 0, false},
      {"6.0.1", 6, 0, 1, true},         {"6.0.0", 6, 0, 1, false}, {"6.0", 6, 0, 1, false},
      {"6.1", 6, 0, 1, true},           {"5.2.3", 6, 0, 1, false}, {"7.0.0", 6, 5, 9, true},
      {"not a version", 6, 0, 1, true},  // malformed: the default 10.0
  };
  for (const Case& c : cases) {
    pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", c.system);
    EXPECT_EQ(AtLeast(c.major, c.minor, c.servicePack), c.expected)
        << (c.system ? c.system : "default") << " >= " << c.major << "." << c.minor << " sp" << c.servicePack;
  }
}

TEST(VersionConditions, PlatformAndProductType) {
  pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", nullptr);
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.dwPlatformId = VER_PLATFORM_WIN32_NT;
  wanted.wProductType = VER_NT_WORKSTATION;
  DWORDLONG conditions = VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_PRODUCT_TYPE, VER_EQUAL);
  EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_PLATFORMID | VER_PRODUCT_TYPE, conditions));
  wanted.wProductType = VER_NT_SERVER;
  // The mask still holds the platform condition, but only the product type is compared now, so the
  // refusal comes from asking for a server on a workstation.
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_PRODUCT_TYPE, conditions));
  EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
}

TEST(VersionConditions, MissingConditionsAreBadArguments) {
  OSVERSIONINFOEXW wanted{};
  SetLastError(0);
  // The mask has a condition, but no part is named for comparison.
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, 0, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
  EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
  // Two parts are named and only the major version has a condition; one gap is enough to refuse
  // the query.
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION,
                                  VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
  EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
}

// The architecture and product that PAL_WINDOWS_VERSION may carry reach every version answer.
TEST(PresentedSystem, ArchitectureAndProductReachEveryAnswer) {
  struct Case {
    const char* system;
    WORD architecture;  // PROCESSOR_ARCHITECTURE_UNKNOWN: the host's
    BYTE productType;
    DWORD product;
  };
  // Leaving out the last part means a workstation. "server" and "dc" give different product types
  // but share one product, so both columns are needed to tell them apart.
  const Case cases[] = {
      {"6.1.1,x86", PROCESSOR_ARCHITECTURE_INTEL, VER_NT_WORKSTATION, PRODUCT_PROFESSIONAL},
      {"10.0,x64,server", PROCESSOR_ARCHITECTURE_AMD64, VER_NT_SERVER, PRODUCT_STANDARD_SERVER},
      {"6.3,ia64,dc", PROCESSOR_ARCHITECTURE_IA64, VER_NT_DOMAIN_CONTROLLER, PRODUCT_STANDARD_SERVER},
      {"6.2,arm,workstation", PROCESSOR_ARCHITECTURE_ARM, VER_NT_WORKSTATION, PRODUCT_PROFESSIONAL},
      {"10.0,arm64", PROCESSOR_ARCHITECTURE_ARM64, VER_NT_WORKSTATION, PRODUCT_PROFESSIONAL},
      {"6.1", PROCESSOR_ARCHITECTURE_UNKNOWN, VER_NT_WORKSTATION, PRODUCT_PROFESSIONAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", c.system);
    RTL_OSVERSIONINFOEXW info{};
    // The size has to be set before the call, because it tells RtlGetVersion which layout lies
    // behind the pointer. The cast works since the extended record begins with the fields of the
    // short one.
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_SUCCESS);
    EXPECT_EQ(info.wProductType, c.productType);

    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    SYSTEM_INFO plain{};
    GetSystemInfo(&plain);
    PAL_HOST_SYSTEM_INFO host{};
    ASSERT_TRUE(PalGetHostSystemInfo(&host));
    // Presenting a system also changes the host query: it now answers Windows, with the presented
    // version numbers.
    EXPECT_EQ(host.dwPlatform, PAL_HOST_PLATFORM_WINDOWS);
    EXPECT_EQ(host.dwMajorVersion, info.dwMajorVersion);
    EXPECT_EQ(host.dwMinorVersion, info.dwMinorVersion);
    // The row without a processor takes the real machine's, which the table cannot know, so only
    // the agreement of the three answers is checked for it.
    if (c.architecture != PROCESSOR_ARCHITECTURE_UNKNOWN) {
      EXPECT_EQ(native.wProcessorArchitecture, c.architecture);
    }
    // Both calls give the same processor, even for a presented x86; there is no separate view for
    // emulated processes.
    EXPECT_EQ(plain.wProcessorArchitecture, native.wProcessorArchitecture);
    EXPECT_EQ(host.wProcessorArchitecture, native.wProcessorArchitecture);
    EXPECT_GT(native.dwPageSize, 0u);
    EXPECT_GT(native.dwNumberOfProcessors, 0u);
    EXPECT_EQ(native.dwAllocationGranularity, 65536u);

    // Starts with all bits set, a value no row expects, so an output left unwritten is noticed.
    DWORD product = 0xFFFFFFFF;
    EXPECT_TRUE(GetProductInfo(info.dwMajorVersion, info.dwMinorVersion, 0, 0, &product));
    EXPECT_EQ(product, c.product);

    // The version fields stay zero without harm, since VER_PRODUCT_TYPE is the one part compared.
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.wProductType = c.productType;
    EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_PRODUCT_TYPE, VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL)));
  }
}

// A malformed text presents nothing: the default Windows 10.0 and the Linux host.
TEST(PresentedSystem, MalformedTextsPresentNothing) {
  // 4294967296 is one more than a 32-bit number holds, and 65536 one more than the 16-bit service
  // pack. Cut to size, each would become 0 and pass for a valid version, so the parser has to
  // detect the overflow.
  const char* const texts[] = {
      // the processor and product
      "10.0,", "10.0,x65", "10.0,x64,", "10.0,x64,desktop", "10.0,x64,server,more", ",x64", "10.0,,server",
      // the numbers: a separator too many or too few, empty parts, signs, overflow, anything after them
      "0.0.5.", "6.1.2.,x64", "6.1.", "6.", "6", "", ".6.1", "6..1", "6.1..2", "6.1.2.3", "+6.1", "-6.1", "6.+1",
      "6.1.-1", "4294967296.0", "6.4294967296", "6.1.65536", "6.1x", "6.1 ", " 6.1", "0x6.1", "6.1.2x,x64"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", text);
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_SUCCESS);
    EXPECT_EQ(info.dwBuildNumber, 19045u);
    EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
    PAL_HOST_SYSTEM_INFO host{};
    ASSERT_TRUE(PalGetHostSystemInfo(&host));
    // The most telling answer for texts that begin with 10.0: their version equals the default,
    // but an accepted text would make the platform Windows.
    EXPECT_EQ(host.dwPlatform, PAL_HOST_PLATFORM_LINUX);
  }
}

// Without a presented system the host is Linux, as uname tells it.
TEST(PresentedSystem, HostIsLinuxFromUname) {
  pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", nullptr);
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  PAL_HOST_SYSTEM_INFO host{};
  ASSERT_TRUE(PalGetHostSystemInfo(&host));
  EXPECT_EQ(host.dwPlatform, PAL_HOST_PLATFORM_LINUX);
  const std::string release = name.release;
  // The closing dot forces whole numbers to match: without it a wrong 5.1 would be accepted for a
  // release that starts with 5.15.
  const std::string expected = std::to_string(host.dwMajorVersion) + "." + std::to_string(host.dwMinorVersion) + ".";
  EXPECT_EQ(release.substr(0, expected.size()), expected) << release;
  EXPECT_NE(host.dwMajorVersion, 0u);
  // The names listed below have a known architecture. On other machines only the agreement between
  // the two calls is checked.
  const std::string machine = name.machine;
  SYSTEM_INFO native{};
  GetNativeSystemInfo(&native);
  EXPECT_EQ(host.wProcessorArchitecture, native.wProcessorArchitecture);
  if (machine == "x86_64") {
    EXPECT_EQ(host.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(native.dwProcessorType, PROCESSOR_AMD_X8664);
  } else if (machine == "aarch64") {
    EXPECT_EQ(host.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM64);
  } else if (machine == "i686") {
    EXPECT_EQ(host.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
  }

  SetLastError(0);
  EXPECT_FALSE(PalGetHostSystemInfo(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PresentedSystem, ProductInfoRefusesOldVersionsAndNullOutput) {
  pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", "5.1.3,x86");
  DWORD product = 0xFFFFFFFF;
  // A refused query still writes its output: all ones turn into PRODUCT_UNDEFINED.
  EXPECT_FALSE(GetProductInfo(5, 1, 3, 0, &product));
  EXPECT_EQ(product, PRODUCT_UNDEFINED);
  SetLastError(0);
  EXPECT_FALSE(GetProductInfo(6, 0, 0, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Callers resolve these through kernel32, and tests hide them to reach a caller's fallback.
TEST(PresentedSystem, ServedByKernel32) {
  const HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  // Equal addresses mean that a caller who looks the function up gets the same presented answers
  // as one who links to it directly.
  EXPECT_EQ(GetProcAddress(kernel32, "GetNativeSystemInfo"), reinterpret_cast<FARPROC>(&GetNativeSystemInfo));
  EXPECT_EQ(GetProcAddress(kernel32, "GetSystemInfo"), reinterpret_cast<FARPROC>(&GetSystemInfo));
  EXPECT_EQ(GetProcAddress(kernel32, "GetProductInfo"), reinterpret_cast<FARPROC>(&GetProductInfo));
  // The module is named without its extension here, yet this affects the handle obtained for
  // "kernel32.dll". The function stays hidden until the end of the test.
  pal::test::ScopedHiddenSystemFunction hidden("kernel32", "GetProductInfo");
  EXPECT_EQ(GetProcAddress(kernel32, "GetProductInfo"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Computer names
// ---------------------------------------------------------------------------

std::u16string NameEx(COMPUTER_NAME_FORMAT type) {
  char16_t buffer[256] = {};
  DWORD size = 256;
  // A marker text instead of an empty string, because an empty name is a valid answer, for
  // instance the domain of a host without dots.
  if (!GetComputerNameExW(type, buffer, &size)) return u"<failed>";
  // After success the size is the length without the terminator, so it must match the position of
  // the first null before it is used to build the string.
  EXPECT_EQ(size, std::char_traits<char16_t>::length(buffer));
  return std::u16string(buffer, size);
}

// RtlGetVersion tells the same version that VerifyVersionInfoW compares against.
TEST(RtlGetVersion, AgreesWithVerifyVersionInfo) {
  struct Case {
    const char* system;  // PAL_WINDOWS_VERSION, null for the default
    DWORD major, minor, build;
    WORD servicePack;
    const char16_t* csd;
  };
  // Build 19045 belongs to the default alone; a presented version has build 0. A service pack
  // above zero is also spelled out in the text field, which otherwise stays empty.
  const Case cases[] = {
      {nullptr, 10, 0, 19045, 0, u""},
      {"6.1.1", 6, 1, 0, 1, u"Service Pack 1"},
      {"5.2", 5, 2, 0, 0, u""},
      {"not a version", 10, 0, 19045, 0, u""},
  };
  for (const Case& c : cases) {
    pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", c.system);
    SCOPED_TRACE(c.system != nullptr ? c.system : "default");
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_SUCCESS);
    // The extended layout: five DWORDs make 20 bytes, 128 UTF-16 units 256, and the service pack,
    // suite and product fields 8, together 284. Without those last 8 bytes it is the short layout
    // of 276.
    EXPECT_EQ(info.dwOSVersionInfoSize, 284u);
    EXPECT_EQ(info.dwMajorVersion, c.major);
    EXPECT_EQ(info.dwMinorVersion, c.minor);
    EXPECT_EQ(info.dwBuildNumber, c.build);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.wServicePackMajor, c.servicePack);
    EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
    EXPECT_EQ(std::u16string(info.szCSDVersion), c.csd);

    // Feeds the answer back as the wanted version with every part required to be equal, which
    // succeeds only if both functions work from the same numbers.
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.dwMajorVersion = info.dwMajorVersion;
    wanted.dwMinorVersion = info.dwMinorVersion;
    wanted.wServicePackMajor = info.wServicePackMajor;
    wanted.dwBuildNumber = info.dwBuildNumber;
    ULONGLONG equal = 0;
    for (DWORD type : {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_BUILDNUMBER}) {
      equal = VerSetConditionMask(equal, type, VER_EQUAL);
    }
    EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_BUILDNUMBER,
                                   equal));
  }
}

TEST(RtlGetVersion, FillsTheShortLayoutOnlyAndRefusesOtherSizes) {
  pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", nullptr);
  // The short layout, with the bytes after it watched.
  struct {
    RTL_OSVERSIONINFOW info;
    BYTE after[8];
  } shortRecord{};
  // These 8 bytes lie where the extended layout would keep its service pack, suite and product
  // fields, so filling the long form despite the short size would overwrite the pattern.
  std::fill(std::begin(shortRecord.after), std::end(shortRecord.after), BYTE{0xAB});
  shortRecord.info.dwOSVersionInfoSize = sizeof(RTL_OSVERSIONINFOW);
  ASSERT_EQ(RtlGetVersion(&shortRecord.info), STATUS_SUCCESS);
  EXPECT_EQ(shortRecord.info.dwMajorVersion, 10u);
  for (BYTE b : shortRecord.after) EXPECT_EQ(b, 0xAB);

  // Only 276 and 284 are accepted: 275 and 285 miss them by one, 280 falls between them, and 0 is
  // a size nobody set. A refused record must also stay unfilled, hence the check for a zero major
  // version.
  for (DWORD size : {0u, 275u, 280u, 285u}) {
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = size;
    EXPECT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_INVALID_PARAMETER) << size;
    EXPECT_EQ(info.dwMajorVersion, 0u);
  }
  EXPECT_EQ(RtlGetVersion(nullptr), STATUS_INVALID_PARAMETER);

  // RtlGetVersion answers with an NTSTATUS, so the injected Win32 error comes out as the general
  // STATUS_UNSUCCESSFUL.
  pal::test::ScopedFailure failure("RtlGetVersion", ERROR_GEN_FAILURE);
  RTL_OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  EXPECT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_UNSUCCESSFUL);
}

TEST(ComputerNames, EveryNameTypeOfADottedName) {
  pal::test::ScopedComputerName name("build-host7.example.org");
  // The order follows the COMPUTER_NAME_FORMAT values 0 to 7: NetBIOS, host, domain and full name,
  // then the same four for the physical machine. The halves are equal because one name serves
  // both.
  const std::u16string expected[] = {
      u"BUILD-HOST7", u"build-host7", u"example.org", u"build-host7.example.org",
      u"BUILD-HOST7", u"build-host7", u"example.org", u"build-host7.example.org",
  };
  for (int type = 0; type < 8; ++type) {
    EXPECT_EQ(NameEx(static_cast<COMPUTER_NAME_FORMAT>(type)), expected[type]) << "type " << type;
  }
  char16_t buffer[32] = {};
  DWORD size = 32;
  // The older call gives the NetBIOS form: upper case and without the domain.
  ASSERT_TRUE(GetComputerNameW(buffer, &size));
  EXPECT_EQ(std::u16string(buffer, size), u"BUILD-HOST7");
}

TEST(ComputerNames, NetBiosNameIsCutToFifteenCharacters) {
  pal::test::ScopedComputerName name("averyveryverylonghostname");
  // Fifteen characters are kept and put in upper case; the full DNS name below keeps its length
  // and its case.
  EXPECT_EQ(NameEx(ComputerNameNetBIOS), u"AVERYVERYVERYLO");
  EXPECT_EQ(NameEx(ComputerNamePhysicalDnsFullyQualified), u"averyveryverylonghostname");
  EXPECT_EQ(NameEx(ComputerNameDnsDomain), u"");
}

// The cut never splits a character: the name stays within 15 bytes and so within the
// MAX_COMPUTERNAME_LENGTH + 1 characters a caller's buffer holds.
TEST(ComputerNames, NetBiosNameIsCutWhereACharacterBegins) {
  // The cut counts UTF-8 bytes. Fourteen letters plus a two-byte character make 16, so the
  // character is dropped whole and 14 letters remain; thirteen letters plus the same character
  // make exactly 15 and it stays. The last row also shows that upper-casing leaves the accented
  // letter as it is.
  const std::pair<const char*, std::u16string> cases[] = {
      {"abcdefghijklmn\xC3\xA9xyz", u"ABCDEFGHIJKLMN"},          // a two-byte character across the cut
      {"abcdefghijklm\xE2\x82\xACxyz", u"ABCDEFGHIJKLM"},       // a three-byte one
      {"abcdefghijkl\xF0\x9F\x98\x80xyz", u"ABCDEFGHIJKL"},    // a four-byte one
      {"abcdefghijklm\xC3\xA9xyz", u"ABCDEFGHIJKLM\u00E9"},     // one that ends at the cut stays
  };
  for (const auto& [host, expected] : cases) {
    SCOPED_TRACE(host);
    pal::test::ScopedEnvironmentVariable variable("PAL_COMPUTER_NAME", host);
    EXPECT_EQ(NameEx(ComputerNameNetBIOS), expected);
    char16_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(std::u16string(buffer, size), expected);
  }
}

TEST(ComputerNames, EnvironmentNamesTheHostWhenNoHookIsSet) {
  pal::test::ScopedEnvironmentVariable variable("PAL_COMPUTER_NAME", "envhost.lan");
  EXPECT_EQ(NameEx(ComputerNamePhysicalDnsFullyQualified), u"envhost.lan");
  // The variable is still set, so this shows that the hook takes precedence over it.
  pal::test::ScopedComputerName name("hooked");
  EXPECT_EQ(NameEx(ComputerNamePhysicalDnsFullyQualified), u"hooked");
}

TEST(ComputerNames, RealHostNameIsNotEmpty) {
  // With neither variable nor hook the name comes from the machine, so the test can only ask that
  // there is one and that the full form can be obtained.
  pal::test::ScopedEnvironmentVariable variable("PAL_COMPUTER_NAME", nullptr);
  EXPECT_FALSE(NameEx(ComputerNamePhysicalDnsHostname).empty());
  EXPECT_NE(NameEx(ComputerNamePhysicalDnsFullyQualified), u"<failed>");
}

TEST(ComputerNames, SmallBuffersReportTheSizeNeeded) {
  pal::test::ScopedComputerName name("host.example.org");  // 16 characters
  struct Case {
    bool withBuffer;
    DWORD size;
  };
  // The last row is one short: the 16 characters would fit, but not their terminator. All three
  // rows must report 17, with or without a buffer.
  for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 16}}) {
    char16_t buffer[32] = {};
    DWORD size = c.size;
    SetLastError(0);
    EXPECT_FALSE(GetComputerNameExW(ComputerNameDnsFullyQualified, c.withBuffer ? buffer : nullptr, &size));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(size, 17u);
  }
  char16_t buffer[17] = {};
  DWORD size = 17;
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsFullyQualified, buffer, &size));
  // The size changes its meaning with the outcome: 17 with the terminator after a refusal, 16
  // without it after a copy.
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(std::u16string(buffer), u"host.example.org");

  // GetComputerNameW follows the same size rule but reports a short buffer as
  // ERROR_BUFFER_OVERFLOW, not ERROR_MORE_DATA. "HOST" needs 5 and returns 4.
  size = 4;
  SetLastError(0);
  EXPECT_FALSE(GetComputerNameW(buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 5u);
  size = 5;
  ASSERT_TRUE(GetComputerNameW(buffer, &size));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::u16string(buffer), u"HOST");
}

TEST(ComputerNames, BadArgumentsFailWithInvalidParameter) {
  char16_t buffer[32] = {};
  DWORD size = 32;
  SetLastError(0);
  // ComputerNameMax is the end marker of the enumeration, the first value that names no format.
  EXPECT_FALSE(GetComputerNameExW(ComputerNameMax, buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetComputerNameExW(ComputerNameDnsHostname, buffer, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetComputerNameW(buffer, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace {

// A test's whole version record reaches RtlGetVersion and VerifyVersionInfoW; the processor stays
// PAL_WINDOWS_VERSION's.
TEST(RtlGetVersion, PresentsATestsWholeRecordOrFailingStatus) {
  pal::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", "10.0,arm64");
  // Major, minor and platform differ from what the variable presents, so a field not taken from
  // the record shows up below. The size field is left at zero here.
  OSVERSIONINFOEXW record{};
  record.dwMajorVersion = 6;
  record.dwMinorVersion = 1;
  record.dwBuildNumber = 7601;
  record.dwPlatformId = 1;
  record.wServicePackMajor = 2;
  record.wServicePackMinor = 3;
  record.wSuiteMask = 0x21;
  record.wProductType = VER_NT_DOMAIN_CONTROLLER;
  {
    pal::test::ScopedVersionRecord presented(record);
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_SUCCESS);
    // The caller's own size survives; the record's zero is not copied over it.
    EXPECT_EQ(info.dwOSVersionInfoSize, 284u);
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwBuildNumber, 7601u);
    EXPECT_EQ(info.dwPlatformId, 1u);
    EXPECT_EQ(info.wServicePackMajor, 2);
    EXPECT_EQ(info.wServicePackMinor, 3);
    EXPECT_EQ(info.wSuiteMask, 0x21);
    EXPECT_EQ(info.wProductType, VER_NT_DOMAIN_CONTROLLER);
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    EXPECT_EQ(system.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM64);
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.dwMajorVersion = 6;
    // The presented suite mask 0x21 includes 0x20. VER_AND asks that every wanted bit be present,
    // so this passes although the two masks are not equal.
    wanted.wSuiteMask = 0x20;
    EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_SUITENAME,
                                   VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL),
                                                       VER_SUITENAME, VER_AND)));
  }
  {
    // The same record with a failing status: the status decides, and the call returns it
    // unchanged.
    pal::test::ScopedVersionRecord failing(record, STATUS_NOT_SUPPORTED);
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    EXPECT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_NOT_SUPPORTED);
  }
  RTL_OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), STATUS_SUCCESS);
  EXPECT_EQ(info.dwMajorVersion, 10u) << "back to the presented system";
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

TEST(SystemMetrics, EditionMetricsAnswerZeroUnlessATestSetsThem) {
  // 85 and 90 are the neighbours on either side of the four edition indices, and -1 is no index at
  // all; these answer zero as well.
  for (int index : {SM_TABLETPC, SM_MEDIACENTER, SM_STARTER, SM_SERVERR2, 0, 1, 85, 90, -1})
    EXPECT_EQ(GetSystemMetrics(index), 0) << index;
  {
    // One object holds several metrics and drops them together at the end of the block.
    // SM_STARTER, which is not set, keeps answering zero meanwhile.
    pal::test::ScopedSystemMetrics metrics;
    metrics.Set(SM_SERVERR2, 1);
    // A value other than 0 or 1 shows that the number is passed on as set and not reduced to a
    // flag.
    metrics.Set(SM_TABLETPC, 7);
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 1);
    EXPECT_EQ(GetSystemMetrics(SM_TABLETPC), 7);
    EXPECT_EQ(GetSystemMetrics(SM_STARTER), 0);
  }
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
  EXPECT_EQ(GetSystemMetrics(SM_TABLETPC), 0);
}

}  // namespace
