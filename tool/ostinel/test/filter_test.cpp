/*
 * Checks how manifest records are matched against a system. SystemInfo interprets a collected
 * OsInfoQuery, ConfiguredSystemInfo lays the values of a generate request over it, and Filter
 * compares records with the result and traces the row that excluded one. Windows systems are
 * presented through an environment variable, and codes that no presented system yields are put
 * into an OsInfo by hand. Versions are compared as major * 100 + minor throughout, so 10.0 is 1000
 * and a 4.15 kernel is 415.
 */
#include "filter.h"
#include "config.h"
#include "system_info.h"

#include "support/scoped_environment.h"
#include "support/test_services.h"

#include <component/uvo/system/base/os_info.h>
#include <component/uvo/text/conversion.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>
#include <sys/utsname.h>

#include <memory>
#include <optional>
#include <string>

namespace ostinel {
namespace {

using manifest::Arch;
using manifest::Bitness;
using manifest::FilterInfo;
using manifest::Os;
using manifest::OsEdition;

// The system that PAL_WINDOWS_VERSION presents, collected as the running one would be.
uvo::system::OsInfoQuery Presented(const char* system) {
  // Both guards are locals, so they cover the query and end with this function; the result is
  // returned by value and can be used afterwards.
  pal::test::ScopedRegistryStore store;
  uvo::test::ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", system);
  return uvo::system::QueryOsInfo();
}

// Pairs a hand-made OsInfo with a success code, so that SystemInfo interprets the fields without
// any collection taking place.
uvo::system::OsInfoQuery WithInfo(uvo::system::OsInfo info) {
  return {uvo::sOk, info};
}

// A failed conversion is recorded as a test failure here, and the caller still gets whatever text
// there is.
std::string Description(const uvo::Exception& e) {
  uvo::types::u16string_t description;
  e.GetDescription(description);
  std::string narrow;
  EXPECT_EQ(uvo::text::Utf16ToMultiByte(description.view(), narrow), uvo::sOk);
  return narrow;
}

TEST(SystemInfo, PresentedWindowsSystems) {
  struct Case {
    const char* system;
    Arch arch;
    OsEdition edition;
    Bitness bitness;
    std::uint32_t version;
  };
  // A version's first two parts make the number: 6.1.1 gives 6 * 100 + 1 = 601, and the third part
  // does not count. Without a third field the edition is Desktop, while both "server" and "dc"
  // read as Server.
  const Case cases[] = {
      {"10.0,x64", Arch::X86_64, OsEdition::Desktop, Bitness::Bits64, 1000},
      {"6.1.1,x86,server", Arch::X86, OsEdition::Server, Bitness::Bits32, 601},
      {"6.3,ia64,dc", Arch::IA64, OsEdition::Server, Bitness::Bits64, 603},
      {"6.2,arm", Arch::ARM32, OsEdition::Desktop, Bitness::Bits32, 602},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    const SystemInfo system(Presented(c.system));
    EXPECT_EQ(system.GetOs(), Os::Windows);
    EXPECT_EQ(system.GetArch(), c.arch);
    EXPECT_EQ(system.GetOsEdition(), c.edition);
    EXPECT_EQ(system.GetBitness(), c.bitness);
    EXPECT_EQ(system.GetVersion(), c.version);
  }
}

TEST(SystemInfo, CodesMapToNames) {
  // The index in both arrays is the architecture code, so they must stay in step: code 4 is ARM64
  // with 64 bits, code 5 is E2K32 with 32.
  const Arch arches[] = {Arch::X86, Arch::X86_64, Arch::IA64, Arch::ARM32, Arch::ARM64, Arch::E2K32, Arch::E2K64};
  const Bitness bitnesses[] = {Bitness::Bits32, Bitness::Bits64, Bitness::Bits64, Bitness::Bits32,
                               Bitness::Bits64, Bitness::Bits32, Bitness::Bits64};
  // The loop stops before 7, the code that UnsupportedArchitecture below expects to be refused.
  for (std::uint32_t code = 0; code < 7; ++code) {
    uvo::system::OsInfo info;
    info.architecture = code;
    const SystemInfo system(WithInfo(info));
    EXPECT_EQ(system.GetArch(), arches[code]) << code;
    EXPECT_EQ(system.GetBitness(), bitnesses[code]) << code;
  }
  // Platform 9 stands for a number without a meaning of its own: it reads as Linux, as 1 and 2 do.
  const std::pair<std::uint32_t, Os> platforms[] = {
      {0, Os::Windows}, {1, Os::Linux}, {2, Os::Linux}, {3, Os::MacOS}, {9, Os::Linux}};
  for (const auto& [platform, os] : platforms) {
    uvo::system::OsInfo info;
    info.platform = platform;
    EXPECT_EQ(SystemInfo(WithInfo(info)).GetOs(), os) << platform;
  }
  // isServer beyond 0 and 1: a server on Linux, a desktop elsewhere.
  const struct {
    std::uint32_t platform, isServer;
    OsEdition edition;
  } editions[] = {{0, 0, OsEdition::Desktop}, {0, 1, OsEdition::Server}, {0, 2, OsEdition::Desktop},
                  {1, 0, OsEdition::Desktop}, {1, 2, OsEdition::Server}, {3, 2, OsEdition::Desktop}};
  for (const auto& e : editions) {
    uvo::system::OsInfo info;
    info.platform = e.platform;
    info.isServer = e.isServer;
    EXPECT_EQ(SystemInfo(WithInfo(info)).GetOsEdition(), e.edition) << e.platform << " " << e.isServer;
  }
}

// An ARM64 Windows machine has no name the tool knows; only a request naming both the
// architecture and the bitness gets past it.
TEST(SystemInfo, UnsupportedArchitecture) {
  // Construction accepts the unknown architecture; the exception comes when a getter needs it.
  const auto system = std::make_shared<SystemInfo>(Presented("10.0,arm64"));
  for (const auto& read :
       {std::function<void()>([&] { system->GetArch(); }), std::function<void()>([&] { system->GetBitness(); })}) {
    try {
      read();
      ADD_FAILURE() << "no exception";
    } catch (const UnsupportedArchitectureException& e) {
      EXPECT_EQ(Description(e), "Unsupported system architecture 7");
      // Both getters must report the same file and line, so the expected place is shared by the
      // two reads.
      EXPECT_STREQ(e.File(), "tool/ostinel/source/system_info");
      EXPECT_EQ(e.Line(), 52);
    }
  }
  uvo::test::CapturingTracer tracer;
  auto config = std::make_shared<Config>();
  config->generate = Config::Generate{};
  config->generate->arch = Arch::ARM64;
  // The request names the architecture, but the bitness still comes from the machine, and building
  // the Filter is enough to read it and throw.
  EXPECT_THROW(Filter(&tracer, ConfiguredSystemInfo(system, config)), UnsupportedArchitectureException);
  // With both values in the request the machine is no longer asked for either, so the same
  // construction succeeds.
  config->generate->bitness = Bitness::Bits64;
  Filter filter(&tracer, ConfiguredSystemInfo(system, config));
  // The record's architecture equals the requested one, so it stays although the machine's own
  // could not be named.
  FilterInfo record;
  record.arch = Arch::ARM64;
  EXPECT_FALSE(filter.IsFiltered(manifest::FileInfo{record, {}, {}}));
}

TEST(SystemInfo, FailedCollectionFails) {
  // The function must stay hidden while the query runs, so this guard is declared before the try
  // block.
  pal::test::ScopedHiddenSystemFunction hidden("ntdll", "RtlGetVersion");
  try {
    SystemInfo system(Presented("10.0,x64"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // Compares the beginning alone, since the rest is the reason of the failure; rfind from
    // position 0 can match nowhere else.
    EXPECT_EQ(Description(e).rfind("Can't read the system information: ", 0), 0u) << Description(e);
  }
}

// On the real host: Linux, its kernel's version, its processor, a server.
TEST(SystemInfo, RunningLinuxHost) {
  // A variable set from outside would make the default constructor below describe that Windows
  // system and not the host.
  if (std::getenv("PAL_WINDOWS_VERSION") != nullptr) GTEST_SKIP() << "a Windows system is presented";
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  const SystemInfo system;
  EXPECT_EQ(system.GetOs(), Os::Linux);
  EXPECT_EQ(system.GetOsEdition(), OsEdition::Server);
  const std::string release = name.release;
  // Turns 415 back into "4.15." for comparison with the start of the release. The final dot
  // matters: without it 401, or "4.1", would also match a 4.15 kernel.
  const std::string version =
      std::to_string(system.GetVersion() / 100) + "." + std::to_string(system.GetVersion() % 100) + ".";
  EXPECT_EQ(release.substr(0, version.size()), version) << release;
  // On other processors the architecture is left unchecked.
  if (std::string(name.machine) == "x86_64") {
    EXPECT_EQ(system.GetArch(), Arch::X86_64);
    EXPECT_EQ(system.GetBitness(), Bitness::Bits64);
  }
}

TEST(ConfiguredSystemInfo, EachValueFromTheRequestOrTheRunningSystem) {
  const auto running = std::make_shared<SystemInfo>(Presented("10.0,x64"));
  auto config = std::make_shared<Config>();
  // This one object is queried after each change to the shared config, so its getters have to look
  // at the request at the time of the call and keep no copy from construction.
  ConfiguredSystemInfo plain(running, config);
  EXPECT_EQ(plain.GetArch(), Arch::X86_64);
  EXPECT_EQ(plain.GetOs(), Os::Windows);
  EXPECT_EQ(plain.GetOsEdition(), OsEdition::Desktop);
  EXPECT_EQ(plain.GetBitness(), Bitness::Bits64);
  EXPECT_EQ(plain.GetVersion(), 1000u);

  // The request is optional and must exist before its fields are set; an empty one changes nothing
  // by itself.
  config->generate = Config::Generate{};
  config->generate->arch = Arch::ARM64;
  EXPECT_EQ(plain.GetArch(), Arch::ARM64);
  EXPECT_EQ(plain.GetBitness(), Bitness::Bits64);  // the x64 processor's
  EXPECT_EQ(plain.GetVersion(), 1000u);            // 0: not given
  // Now all five values are given, each different from the running system's, so none can come from
  // there unnoticed.
  config->generate->arch = Arch::X86;
  config->generate->os = Os::Linux;
  config->generate->osEdition = OsEdition::Server;
  config->generate->bitness = Bitness::Bits32;
  config->generate->version = 415;
  EXPECT_EQ(plain.GetArch(), Arch::X86);
  EXPECT_EQ(plain.GetOs(), Os::Linux);
  EXPECT_EQ(plain.GetOsEdition(), OsEdition::Server);
  EXPECT_EQ(plain.GetBitness(), Bitness::Bits32);
  EXPECT_EQ(plain.GetVersion(), 415u);
}

class FilterTest : public ::testing::Test {
 protected:
  // Windows 10.0, x64, workstation.
  std::shared_ptr<SystemInfo> windows_ = std::make_shared<SystemInfo>(Presented("10.0,x64"));
  // Filters keep tracing here after construction. They are locals of the test bodies and so end
  // before this member does.
  uvo::test::CapturingTracer tracer_;
};

TEST_F(FilterTest, TracesTheSystemItFiltersFor) {
  // Construction alone writes the line, before any record is evaluated.
  Filter filter(&tracer_, *windows_);
  const auto texts = tracer_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], R"({"arch":"X86_64","os":"Windows","edition":"Desktop","bitness":"64","version":"1000"})");
}

TEST_F(FilterTest, EveryRowOnAPresentedWindowsSystem) {
  Filter filter(&tracer_, *windows_);
  struct Case {
    const char* what;
    FilterInfo record;
    const char* row;  // null: not filtered
  };
  // Builds a record with just the fields the case sets; those left at their defaults put no
  // condition on the system.
  auto with = [](auto set) {
    FilterInfo f;
    set(f);
    return f;
  };
  // The system is 1000 here, and both ends of a range are inclusive: a minimum or maximum of 1000
  // passes, 1001 as minimum and 603 as maximum do not. Where two rows would exclude a record, the
  // earlier one is named: arch before bitness, os before minVersionNt. A kernel version is ignored
  // on Windows.
  const Case cases[] = {
      {"nothing", {}, nullptr},
      {"same arch", with([](FilterInfo& f) { f.arch = Arch::X86_64; }), nullptr},
      {"other arch", with([](FilterInfo& f) { f.arch = Arch::X86; }), "arch"},
      {"other os", with([](FilterInfo& f) { f.os = Os::Linux; }), "os"},
      {"same os", with([](FilterInfo& f) { f.os = Os::Windows; }), nullptr},
      {"other edition", with([](FilterInfo& f) { f.osEdition = OsEdition::Server; }), "osEdition"},
      {"same edition", with([](FilterInfo& f) { f.osEdition = OsEdition::Desktop; }), nullptr},
      {"other bitness", with([](FilterInfo& f) { f.bitness = Bitness::Bits32; }), "bitness"},
      {"kernel on Windows", with([](FilterInfo& f) { f.linuxKernelVersion = 415; }), nullptr},
      {"min is the version", with([](FilterInfo& f) { f.minVersionNt = 1000; }), nullptr},
      {"min above", with([](FilterInfo& f) { f.minVersionNt = 1001; }), "minVersionNt"},
      {"max below", with([](FilterInfo& f) { f.maxVersionNt = 603; }), "maxVersionNt"},
      {"max is the version", with([](FilterInfo& f) { f.maxVersionNt = 1000; }), nullptr},
      {"range around", with([](FilterInfo& f) { f.minVersionNt = 601, f.maxVersionNt = 1000; }), nullptr},
      {"arch and bitness", with([](FilterInfo& f) { f.arch = Arch::X86, f.bitness = Bitness::Bits32; }), "arch"},
      {"range on Linux record", with([](FilterInfo& f) { f.os = Os::Linux, f.minVersionNt = 1001; }), "os"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the line that building the filter wrote, and those of the previous case, so that the
    // counts below belong to this record.
    tracer_.Clear();
    manifest::FileInfo file;
    // Assigns the base part alone; the file's own fields keep their defaults.
    static_cast<FilterInfo&>(file) = c.record;
    EXPECT_EQ(filter.IsFiltered(file), c.row != nullptr);
    const auto texts = tracer_.Texts();
    if (c.row == nullptr) {
      EXPECT_TRUE(texts.empty());
    } else {
      // One line even when several rows would fail, because evaluation ends at the first.
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0], std::string("Filtered by ") + c.row + " predicate");
      EXPECT_EQ(tracer_.Lines()[0].level, 800u);
    }
  }
}

// A Windows version range makes a record Windows-only: on Linux the "os" row takes it.
TEST_F(FilterTest, LinuxRowsUnderAGenerateRequest) {
  auto config = std::make_shared<Config>();
  config->generate = Config::Generate{};
  // Architecture, edition and bitness are not requested, so they still come from the Windows
  // system underneath.
  config->generate->os = Os::Linux;
  config->generate->version = 415;
  Filter filter(&tracer_, ConfiguredSystemInfo(windows_, config));
  const std::pair<FilterInfo, const char*> cases[] = {
      {[] {
         // The minimum of 601 is above 415 too, yet the row named must be "os" and not
         // "minVersionNt".
         FilterInfo f;
         f.minVersionNt = 601;
         return f;
       }(),
       "os"},
      {[] {
         FilterInfo f;
         f.linuxKernelVersion = 415;
         return f;
       }(),
       nullptr},
      {[] {
         // One below the system's 415 is excluded, so the kernel version is no minimum.
         FilterInfo f;
         f.linuxKernelVersion = 414;
         return f;
       }(),
       "linuxKernelVersion"},
      {[] {
         // One above is excluded as well, so it is no maximum either: the match is exact.
         FilterInfo f;
         f.linuxKernelVersion = 416;
         return f;
       }(),
       "linuxKernelVersion"},
  };
  for (const auto& [record, row] : cases) {
    tracer_.Clear();
    manifest::RegistryInfo registry;
    static_cast<FilterInfo&>(registry) = record;
    EXPECT_EQ(filter.IsFiltered(registry), row != nullptr);
    const auto texts = tracer_.Texts();
    if (row == nullptr) {
      EXPECT_TRUE(texts.empty());
    } else {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0], std::string("Filtered by ") + row + " predicate");
    }
  }
}

TEST_F(FilterTest, EveryItemRecordIsEvaluatedAndTheOthersNever) {
  Filter filter(&tracer_, *windows_);
  // ARM32 differs from the presented x64, so a record that is evaluated at all must be excluded.
  FilterInfo otherArch;
  otherArch.arch = Arch::ARM32;
  manifest::FileInfo file;
  manifest::FileDirInfo dir;
  manifest::RegistryInfo registry;
  manifest::RegistryValueInfo value;
  manifest::EnvironmentInfo variable;
  static_cast<FilterInfo&>(file) = otherArch;
  static_cast<FilterInfo&>(dir) = otherArch;
  static_cast<FilterInfo&>(registry) = otherArch;
  static_cast<FilterInfo&>(value) = otherArch;
  static_cast<FilterInfo&>(variable) = otherArch;
  EXPECT_TRUE(filter.IsFiltered(file));
  EXPECT_TRUE(filter.IsFiltered(dir));
  EXPECT_TRUE(filter.IsFiltered(registry));
  EXPECT_TRUE(filter.IsFiltered(value));
  EXPECT_TRUE(filter.IsFiltered(variable));
  // These two kinds are passed through whatever the system is.
  EXPECT_FALSE(filter.IsFiltered(manifest::Manifest{}));
  EXPECT_FALSE(filter.IsFiltered(manifest::Configuration{}));
}

TEST_F(FilterTest, BelowLevel800NothingIsTraced) {
  // The level is lowered before the filter is built, so its opening line is dropped too and the
  // final check needs no Clear.
  tracer_.SetMaxLevel(700);
  Filter filter(&tracer_, *windows_);
  manifest::FileInfo file;
  file.arch = Arch::X86;
  // The verdict must not depend on whether its trace line is wanted.
  EXPECT_TRUE(filter.IsFiltered(file));
  EXPECT_TRUE(tracer_.Texts().empty());
}

}  // namespace
}  // namespace ostinel
