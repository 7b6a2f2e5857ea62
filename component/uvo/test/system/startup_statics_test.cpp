/*
 * Checks the process-wide record of the performance counter frequency and of system functions
 * looked up by name, which may be absent. GetStartupStatics hands out one shared object, while
 * ReadStartupStatics returns a fresh reading; the tests that hide functions need the latter. They
 * expect a hidden function to give a null pointer without disturbing the other fields.
 */
#include <component/uvo/system/base/startup_statics.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <optional>
#include <string_view>

namespace {

TEST(StartupStatics, HoldTheCounterFrequencyAndTheDescriptionFunctions) {
  const uvo::system::StartupStatics& statics = uvo::system::GetStartupStatics();
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(statics.performanceCounterFrequency, frequency.QuadPart);
  EXPECT_EQ(statics.getThreadDescription, &GetThreadDescription);
  EXPECT_EQ(statics.setThreadDescription, &SetThreadDescription);
  EXPECT_EQ(statics.threadDescriptionGeneration, &PalGetThreadDescriptionGeneration);
  EXPECT_EQ(statics.ntQueryInformationThread, &NtQueryInformationThread);
  EXPECT_EQ(statics.ntSetInformationThread, &NtSetInformationThread);
  EXPECT_EQ(statics.rtlNtStatusToDosError, &RtlNtStatusToDosError);
  EXPECT_EQ(&uvo::system::GetStartupStatics(), &statics);
}

TEST(StartupStatics, MissingNtdllFunctionsAreNullAndLeaveTheOthers) {
  for (const char* name : {"NtQueryInformationThread", "NtSetInformationThread", "RtlNtStatusToDosError"}) {
    SCOPED_TRACE(name);
    pal::test::ScopedHiddenSystemFunction hidden("ntdll.dll", name);
    // Read anew, because the shared object may have been filled before the function was hidden and
    // would still hold its address.
    const uvo::system::StartupStatics statics = uvo::system::ReadStartupStatics();
    // Each comparison is true for just one name, so a pass also proves that the two functions not
    // hidden were found.
    EXPECT_EQ(statics.ntQueryInformationThread == nullptr, std::string_view(name) == "NtQueryInformationThread");
    EXPECT_EQ(statics.ntSetInformationThread == nullptr, std::string_view(name) == "NtSetInformationThread");
    EXPECT_EQ(statics.rtlNtStatusToDosError == nullptr, std::string_view(name) == "RtlNtStatusToDosError");
    EXPECT_EQ(statics.getThreadDescription, &GetThreadDescription);
  }
}

TEST(StartupStatics, KeyRegistriesAreEmptySlotsUntilTheProgramFillsThem) {
  // The reference leads to one pair shared by the whole process, so the emptiness checked below
  // holds only while no other test in the program fills it.
  uvo::system::SignatureKeyRegistries& registries = uvo::system::GetSignatureKeyRegistries();
  EXPECT_EQ(&uvo::system::GetSignatureKeyRegistries(), &registries);
  EXPECT_TRUE(registries.first.empty());
  EXPECT_TRUE(registries.second.empty());
}

TEST(StartupStatics, MissingDescriptionFunctionsAreNull) {
  struct Case {
    bool hideGet, hideSet, hideGeneration;
  };
  for (const Case c : {Case{true, true, false}, Case{true, false, false}, Case{false, true, false},
                       Case{false, false, true}}) {
    // An optional hides its function only when the case asks for it, and the hiding ends with the
    // pass, before the next case starts.
    std::optional<pal::test::ScopedHiddenSystemFunction> hiddenGet, hiddenSet, hiddenGeneration;
    if (c.hideGet) hiddenGet.emplace("kernel32.dll", "GetThreadDescription");
    if (c.hideSet) hiddenSet.emplace("kernel32.dll", "SetThreadDescription");
    if (c.hideGeneration) hiddenGeneration.emplace("kernel32.dll", "PalGetThreadDescriptionGeneration");
    const uvo::system::StartupStatics statics = uvo::system::ReadStartupStatics();
    EXPECT_EQ(statics.getThreadDescription == nullptr, c.hideGet);
    EXPECT_EQ(statics.setThreadDescription == nullptr, c.hideSet);
    EXPECT_EQ(statics.threadDescriptionGeneration == nullptr, c.hideGeneration);
    // The frequency must be filled in whichever functions are hidden.
    EXPECT_EQ(statics.performanceCounterFrequency, 10000000);
  }
}

}  // namespace
