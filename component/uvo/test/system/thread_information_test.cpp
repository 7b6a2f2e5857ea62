/*
 * Queries thread priorities through ntdll functions and checks how failures map to result codes.
 * Hiding a function before ReadStartupStatics simulates a system without it; hiding it afterwards
 * must have no effect, because the query works from pointers looked up earlier.
 */
#include <component/uvo/system/base/thread_information.h>

#include <component/uvo/rtl/result.h>
#include <component/uvo/system/base/startup_statics.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <cstdint>
#include <optional>

namespace {

using uvo::result_t;
using uvo::system::StartupStatics;
using uvo::windows::QueryThreadInformationValue;

HANDLE NotAThread() {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1234));
}

TEST(ThreadInformationValue, ReadsThePrioritiesOfTheCallingThread) {
  // 99 is outside the accepted results, so a call that reports success without writing is caught.
  std::uint32_t io = 99;
  ASSERT_EQ(QueryThreadInformationValue(GetCurrentThread(), ThreadIoPriority, io), uvo::sOk);
  EXPECT_LE(io, 3u);
  std::uint32_t memory = 99;
  ASSERT_EQ(QueryThreadInformationValue(GetCurrentThread(), ThreadPagePriority, memory), uvo::sOk);
  EXPECT_EQ(memory, 5u);
}

TEST(ThreadInformationValue, FailuresLeaveThePresetValue) {
  struct Case {
    const char* name;
    std::optional<const char*> hidden;  // ntdll function hidden before the look-up
    HANDLE thread;
    ULONG informationClass;
    result_t expected;
  };
  // An unknown class is eNotSupported with or without the status conversion, but a bad handle
  // needs that conversion to become eInvalidHandle and otherwise falls back to eUnspecified.
  const Case cases[] = {
      {"unknown class", std::nullopt, GetCurrentThread(), 0, uvo::eNotSupported},
      {"unknown class, no status conversion", "RtlNtStatusToDosError", GetCurrentThread(), 0, uvo::eNotSupported},
      {"bad handle, mapped", std::nullopt, NotAThread(), ThreadIoPriority, uvo::eInvalidHandle},
      {"bad handle, no status conversion", "RtlNtStatusToDosError", NotAThread(), ThreadIoPriority, uvo::eUnspecified},
      {"no query function", "NtQueryInformationThread", GetCurrentThread(), ThreadIoPriority, uvo::eUnspecified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<pal::test::ScopedHiddenSystemFunction> hidden;
    if (c.hidden) hidden.emplace("ntdll.dll", *c.hidden);
    // Must follow the hiding above, since the look-up happens here. The hidden function returns
    // when the iteration ends, before the next case.
    const StartupStatics statics = uvo::system::ReadStartupStatics();
    std::uint32_t value = 0x77;
    EXPECT_EQ(QueryThreadInformationValue(statics, c.thread, c.informationClass, value), c.expected);
    EXPECT_EQ(value, 0x77u);
  }
}

TEST(ThreadInformationValue, UsesTheFunctionsLookedUpAtStartUp) {
  // Hiding a function later does not change what the process looked up.
  pal::test::ScopedHiddenSystemFunction hidden("ntdll.dll", "RtlNtStatusToDosError");
  std::uint32_t value = 0;
  EXPECT_EQ(QueryThreadInformationValue(NotAThread(), ThreadIoPriority, value), uvo::eInvalidHandle);
}

}  // namespace
