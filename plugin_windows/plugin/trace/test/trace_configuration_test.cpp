// The trace settings read from the registry and the choice of a free trace-file name, with the
// Windows layer's clock, zone and process id fixed.

#include <plugin/trace_configuration.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/scoped_environment.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using uvo::types::u16string_t;

// Appears as "_512" in the expected names.
constexpr DWORD kProcessId = 512;

// The third field is the day of the week, which the conversion ignores, so 0 will do for any date.
ULONGLONG FileTimeOf(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  const SYSTEMTIME time{year, month, 0, day, hour, minute, 0, 0};
  FILETIME fileTime{};
  EXPECT_TRUE(SystemTimeToFileTime(&time, &fileTime));
  // Joins the two halves into the single count of 100-nanosecond steps that the clock hook takes.
  return (ULONGLONG{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
}

// Converts unit by unit, which is right only for ASCII; the names and folders used here must stay
// within it. The same holds for Narrow.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TraceFileNameParts ProductParts(std::uint32_t counter) {
  TraceFileNameParts parts;
  parts.product = u"DRUMO";
  parts.version[0] = 5;
  parts.version[1] = 2;
  parts.version[2] = 967;
  parts.version[3] = 27;
  parts.component = u"plugin";
  parts.counter = counter;
  parts.extension = u"log";
  return parts;
}

// A registry store, zone, clock and process id of the test's own: 02:45 on 13 December in UTC.
class TraceConfigurationTest : public ::testing::Test {
 protected:
  // Stores the bytes as given, so a value may have any type and size.
  void SetValue(const char16_t* keyPath, const char16_t* name, DWORD type, const void* bytes, DWORD size) {
    HKEY key = nullptr;
    // Created in the 64-bit view, the one in which the trace settings are kept. The assertion ends
    // only this helper, not the test that called it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(bytes), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void SetDword(const char16_t* name, DWORD value) {
    SetValue(kTraceSettingsKey, name, REG_DWORD, &value, sizeof value);
  }
  // The size counts bytes and includes the terminating zero: a folder of 20 characters is stored
  // as 42 bytes. `type` can be changed to store the same text as an expandable string.
  void SetTraceRoot(const std::u16string& folder, DWORD type = REG_SZ) {
    SetValue(kTraceEnvironmentKey, u"TraceRoot", type, folder.c_str(),
             static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t)));
  }

  pal::test::ScopedRegistryStore store_;
  // With the zone at UTC, local time equals the clock below, so the expected names can be read
  // straight from it.
  pal::test::ScopedEnvironmentVariable zone_{"TZ", "UTC"};
  pal::test::ScopedSystemClock clock_{FileTimeOf(2026, 12, 13, 2, 45)};
  pal::test::ScopedProcessId processId_{kProcessId};
};

// Covers the counter's suffix, the leading zeros of month, day, hour and minute, and both ends of
// the day, 00:00 and 23:59.
TEST_F(TraceConfigurationTest, NamesCarryProductVersionTimeProcessAndCounter) {
  struct Case {
    std::uint32_t counter;
    ULONGLONG time;
    const char* expected;
  };
  const Case cases[] = {
      {0, FileTimeOf(2026, 12, 13, 2, 45), "DRUMO.5.2.27.967_12.13_02.45_512.plugin.log"},
      {1, FileTimeOf(2026, 12, 13, 2, 45), "DRUMO.5.2.27.967_12.13_02.45_512.plugin(1).log"},
      {12, FileTimeOf(2026, 12, 13, 2, 45), "DRUMO.5.2.27.967_12.13_02.45_512.plugin(12).log"},
      {0, FileTimeOf(2027, 1, 5, 0, 0), "DRUMO.5.2.27.967_01.05_00.00_512.plugin.log"},
      {0, FileTimeOf(2027, 10, 31, 23, 59), "DRUMO.5.2.27.967_10.31_23.59_512.plugin.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Replaces the fixture's time for this case.
    pal::test::SetSystemClock(c.time);
    // Starts with text in it to show that the name is replaced and not appended to.
    u16string_t name(u"left over");
    EXPECT_EQ(MakeTraceFileName(ProductParts(c.counter), name), uvo::sOk);
    EXPECT_EQ(Narrow(std::u16string(name.view())), c.expected);
  }
}

TEST_F(TraceConfigurationTest, NamesFollowTheLocalTime) {
  // 23:30 UTC on 31 December is already 1 January in Helsinki (UTC+2).
  pal::test::ScopedEnvironmentVariable zone("TZ", "EET-2");
  // In a TZ value the sign is reversed, so "EET-2" lies two hours ahead of UTC: 23:30 on 12.31
  // becomes 01:30 on 01.01, which moves the month, day and hour in the name.
  pal::test::SetSystemClock(FileTimeOf(2026, 12, 31, 23, 30));
  u16string_t name;
  ASSERT_EQ(MakeTraceFileName(ProductParts(0), name), uvo::sOk);
  EXPECT_EQ(Narrow(std::u16string(name.view())), "DRUMO.5.2.27.967_01.01_01.30_512.plugin.log");
}

// Both readers get the same bytes in each case, so they must agree on the result code and differ
// only in how they use the value.
TEST_F(TraceConfigurationTest, DwordValuesCountOnlyWhenTheyAreFourByteDwords) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<std::uint8_t> bytes;
    bool enabled;
    std::uint32_t level;
    uvo::result_t result;
  };
  const std::vector<std::uint8_t> one{1, 0, 0, 0};
  const std::vector<std::uint8_t> two{2, 0, 0, 0};
  // Little-endian 0x02EE, which is 2 * 256 + 238 = 750.
  const std::vector<std::uint8_t> seven_fifty{0xEE, 0x02, 0, 0};
  // Four bytes long like a real DWORD, so only the type can cause the refusal.
  const std::vector<std::uint8_t> text_one{'1', 0, 0, 0};
  // The two wrong sizes fail at different places: two bytes are read and then refused by the size
  // check with 13, while eight bytes do not fit the buffer and the query itself fails with 234.
  const Case cases[] = {
      {"DWORD 1", REG_DWORD, one, true, 1, uvo::sOk},
      {"DWORD 2", REG_DWORD, two, false, 2, uvo::sOk},
      {"DWORD 750", REG_DWORD, seven_fifty, false, 750, uvo::sOk},
      {"string \"1\"", REG_SZ, text_one, false, 0, uvo::ResultFromWin32Error(1629)},
      {"binary of four bytes", REG_BINARY, one, false, 0, uvo::ResultFromWin32Error(1629)},
      {"DWORD of two bytes", REG_DWORD, {1, 0}, false, 0, uvo::ResultFromWin32Error(13)},
      {"DWORD of eight bytes", REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}, false, 0, uvo::ResultFromWin32Error(234)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetValue(kTraceSettingsKey, u"TraceFileEnable", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    SetValue(kTraceSettingsKey, u"TraceFileMaxLevel", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    // Starts as the opposite of the expected value, so the check passes only if the reader really
    // writes it. The level starts at a number that no case expects, for the same reason.
    bool enabled = !c.enabled;
    std::uint32_t level = 12345;
    EXPECT_EQ(ReadTraceFileEnable(kTraceSettingsKey, enabled), c.result);
    EXPECT_EQ(ReadTraceFileMaxLevel(kTraceSettingsKey, level), c.result);
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(level, c.level);
  }
}

TEST_F(TraceConfigurationTest, MissingKeysAndValuesGiveTheDefaults) {
  // All three outputs start with something other than the default, so the checks below prove that
  // a failed read resets them.
  bool enabled = true;
  std::uint32_t level = 600;
  u16string_t folder(u"left over");
  const uvo::result_t notFound = uvo::ResultFromWin32Error(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadTraceFileEnable(kTraceSettingsKey, enabled), notFound);
  EXPECT_EQ(ReadTraceFileMaxLevel(kTraceSettingsKey, level), notFound);
  EXPECT_EQ(ReadTraceRoot(kTraceEnvironmentKey, folder), notFound);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(level, 0u);
  EXPECT_TRUE(folder.empty());

  // The key exists, the values do not.
  SetDword(u"Other", 1);
  // Set again because the reads above already reset both, which would hide a reader that leaves
  // its output alone.
  enabled = true;
  level = 600;
  EXPECT_EQ(ReadTraceFileEnable(kTraceSettingsKey, enabled), notFound);
  EXPECT_EQ(ReadTraceFileMaxLevel(kTraceSettingsKey, level), notFound);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(level, 0u);
}

TEST_F(TraceConfigurationTest, TraceRootIsReadOnlyAsAPlainString) {
  u16string_t folder;
  SetTraceRoot(u"C:\\ProgramData\\Trace");
  EXPECT_EQ(ReadTraceRoot(kTraceEnvironmentKey, folder), uvo::sOk);
  EXPECT_EQ(std::u16string(folder.view()), u"C:\\ProgramData\\Trace");

  // Overwrites the plain string under the same name. `folder` still holds the path read before, so
  // finding it empty afterwards shows that the failure cleared it.
  SetTraceRoot(u"%ProgramData%\\Trace", REG_EXPAND_SZ);
  EXPECT_EQ(ReadTraceRoot(kTraceEnvironmentKey, folder), uvo::ResultFromWin32Error(1629));
  EXPECT_TRUE(folder.empty());
}

// Nothing is stored, so all three reads fail; that must neither throw nor prevent a name from
// being made.
TEST_F(TraceConfigurationTest, ConfigurationWithoutSettingsIsOffWithABareName) {
  const PluginTraceConfiguration configuration = ReadPluginTraceConfiguration();
  EXPECT_FALSE(configuration.fileEnabled);
  EXPECT_EQ(configuration.maxLevel, 0u);
  EXPECT_EQ(configuration.filePath, u"DRUMO.5.2.27.967_12.13_02.45_512.plugin.log");
}

// The readers work independently: the refused folder is lost, but the enable flag and the level
// stored beside it still count.
TEST_F(TraceConfigurationTest, ConfigurationTakesTheSettingsAndAnExpandableRootGivesABareName) {
  SetDword(u"TraceFileEnable", 1);
  SetDword(u"TraceFileMaxLevel", 700);
  SetTraceRoot(u"%ProgramData%\\Trace", REG_EXPAND_SZ);
  const PluginTraceConfiguration configuration = ReadPluginTraceConfiguration();
  EXPECT_TRUE(configuration.fileEnabled);
  EXPECT_EQ(configuration.maxLevel, 700u);
  EXPECT_EQ(configuration.filePath, u"DRUMO.5.2.27.967_12.13_02.45_512.plugin.log");
}

// Each call starts again at counter 0 and passes over what it finds, so the names taken on disk
// alone decide the result.
TEST_F(TraceConfigurationTest, TakenNamesRaiseTheCounter) {
  uvo::test::TempDirectory directory;
  const std::string first = "DRUMO.5.2.27.967_12.13_02.45_512.plugin.log";
  const std::string second = "DRUMO.5.2.27.967_12.13_02.45_512.plugin(1).log";
  const std::string third = "DRUMO.5.2.27.967_12.13_02.45_512.plugin(2).log";
  // With and without a separator at the folder's end: never two.
  for (const std::u16string& folder : {Wide(directory.Path()), Wide(directory.Path()) + u"\\"}) {
    SCOPED_TRACE(Narrow(folder));
    // Clears what the previous pass created; otherwise the first name would already be taken for
    // the second form of the folder.
    std::filesystem::remove_all(directory.Path() + "/");
    std::filesystem::create_directory(directory.Path());
    SetTraceRoot(folder);
    // The same prefix is expected for both forms, with exactly one separator before the name.
    const std::u16string prefix = Wide(directory.Path()) + u"\\";
    EXPECT_EQ(ReadPluginTraceConfiguration().filePath, prefix + Wide(first));
    std::ofstream(directory.File(first)).put('x');
    EXPECT_EQ(ReadPluginTraceConfiguration().filePath, prefix + Wide(second));
    // A folder of that name counts as taken too.
    std::filesystem::create_directory(directory.File(second));
    // Counter 0 is now a file and counter 1 a folder, so 2 is the first free one.
    EXPECT_EQ(ReadPluginTraceConfiguration().filePath, prefix + Wide(third));
  }
}

}  // namespace
