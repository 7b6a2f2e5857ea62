/*
 * Drives a rotating trace file channel from outside: the tests ask its factory for a channel,
 * write records through it and compare the names and bytes left in a temporary folder. The fixture
 * replaces the system clock and fixes the time zone, so time stamps, period changes and retry
 * delays can be checked to the exact second. A test fills in settings, creates a channel, writes,
 * moves the clock and writes again. The channel has to be released before the live file is
 * compared as a whole, because the expected text ends with the closing footer. Expected headers
 * and footers come from the same builders the program provides, not from copies in the tests.
 */
#include "tracer/file_channel_classes.h"
#include "tracer/rotating_file_channel.h"
#include "tracer/trace_file_header.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/tracer/file_channels.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/scoped_environment.h"
#include "support/temp_directory.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using uvo::iface_ptr_t;
using uvo::result_t;
using uvo::trace::RotatingFileChannelSettings;
using uvo::trace::RotatingFileOptions;
using uvo::tracer::IChannel;
using uvo::tracer::IChannelFlush;
using uvo::tracer::IRotatingFileChannel;
using uvo::tracer::IRotatingFileChannelFactory;
using uvo::tracer::TraceRecord;

// File times count units of 100 nanoseconds, so one second is 10,000,000 of them.
constexpr std::uint64_t kSecond = 10'000'000;
constexpr std::uint64_t kHour = 3600 * kSecond;

// UTC file time of a local calendar time in the fixture's zone (UTC+3, no daylight saving).
std::uint64_t Local(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  FILETIME fileTime{};
  EXPECT_TRUE(SystemTimeToFileTime(&time, &fileTime));
  // The calendar fields were converted as if they were UTC, so the zone's three hours come off:
  // local 12:00:05 becomes 09:00:05 UTC. Local 00:00:01 on 29 June is 21:00:01 UTC on 28 June,
  // which is how the calendar tests tell local days from UTC days.
  return ((std::uint64_t{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime) - 3 * kHour;
}

// Binary mode keeps "\r\n" as it is on disk. A file that cannot be opened reads as an empty
// string, so a missing file shows up as a failed comparison, not as an error here.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent folder must already exist: a failed open is not reported, which is why tests create
// the folder before they place files in it.
void WriteAll(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Sets a file's last write time to a UTC file time.
void SetWriteTime(const std::string& path, std::uint64_t fileTime) {
  // The file time of 1 January 1970, the start of Unix time. The division below drops fractions of
  // a second, so only whole seconds survive.
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
  const std::chrono::sys_seconds seconds{std::chrono::seconds((fileTime - kUnixEpoch) / 10'000'000)};
  fs::last_write_time(path, std::chrono::file_clock::from_sys(seconds));
}

std::string Footer() {
  const uvo::types::string_t footer = uvo::trace::BuildTraceFileFooter();
  return std::string(footer.data(), footer.size());
}

// Tests that move the clock build the expected header first, while it still shows the moment the
// file was started, so the comparison holds even if the header depends on the time.
std::string Header(const std::string& text = {}) {
  const uvo::types::string_t header = uvo::trace::BuildTraceFileHeader(text.data(), text.size());
  return std::string(header.data(), header.size());
}

// The size check has to come first: with a shorter text the subtraction would wrap round and
// compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Members are built in the order they are declared and destroyed in reverse, and the fixture
// relies on it: the zone is set before anything else happens, the folder path needs the temporary
// directory, and the factory is released while clock, directory and zone are still in place.
class RotatingFileChannelTest : public ::testing::Test {
 protected:
  // The "logs" folder is only named here, not created; making it is left to the channel. The clock
  // starts on Tuesday 29 June 2021 at 12:00:05 local time, which explains the "2021-06-29T120005"
  // in expected names. If the class factory cannot be had, the failure is recorded and creator_
  // stays empty.
  RotatingFileChannelTest() : folder_(dir_.File("logs")), clock_(Local(2021, 6, 29, 12, 0, 5)) {
    uvo::iface_ptr_t<uvo::IObjectFactory> factory;
    EXPECT_EQ(uvo::trace::RotatingFileChannelClass().createFactory(nullptr, factory.put()), uvo::sOk);
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IRotatingFileChannelFactory::Iid, creator_.put_void()), uvo::sOk);
    }
  }
  // A failure that was injected but never used up would otherwise hit the next test in the same
  // process.
  ~RotatingFileChannelTest() override { pal::test::ClearAllFailures(); }

  // The folder as the channel is given it: drive-absolute Windows form.
  std::u16string WideFolder() const { return u"C:" + dir_.WideFile("logs"); }

  // Counter names are the default; tests that want time stamp names pass 0. Limits, period and
  // continuation keep their defaults until a test sets them.
  RotatingFileChannelSettings Settings(std::uint32_t namingMode = uvo::trace::kCounterNames) const {
    RotatingFileChannelSettings settings;
    settings.options.prefix = uvo::types::u16string_t(u"app");
    settings.options.folder = uvo::types::u16string_t(WideFolder().c_str());
    settings.namingMode = namingMode;
    return settings;
  }

  // Success here says nothing about the folder: a channel is created even where its folder cannot
  // be, and the trouble first shows when a record is written.
  iface_ptr_t<IChannel> Create(const RotatingFileChannelSettings& settings) {
    iface_ptr_t<IChannel> channel;
    EXPECT_EQ(creator_->CreateRotatingChannel(&settings, channel.put()), uvo::sOk);
    return channel;
  }

  // A record committed now, by the fixture's clock.
  static result_t Write(IChannel* channel, const std::string& message, std::uint32_t level = 700) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    TraceRecord record{};
    // The record only points into the message, so the string must live until Write returns. A
    // temporary passed by the caller does, since it lasts to the end of the full expression.
    record.messageBegin = message.data();
    record.messageEnd = message.data() + message.size();
    record.textBegin = record.messageBegin;
    record.textEnd = record.messageEnd;
    // The record carries the test clock's time, so moving the clock before a call also moves the
    // record.
    record.time = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    // The default of 700 passes a new channel, whose level is 1000. A record is dropped when its
    // level is above the channel's.
    record.level = level;
    return channel->Write(&record);
  }

  void SetClock(std::uint64_t fileTime) { pal::test::SetSystemClock(fileTime); }

  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code the iterator of a missing folder is simply at its end, so the result is
    // an empty list. Tests rely on this to show that no file has been made yet.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ignored))
      names.push_back(entry.path().filename().string());
    // Directory order is not defined, so the names are sorted by byte value. The dot comes before
    // the underscore, which puts "app.log" ahead of "app_0001.log" in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Read(const std::string& name) const { return ReadAll(folder_ + "/" + name); }

  // POSIX zone strings count westward, so "XYZ-3" means three hours ahead of UTC, matching the
  // three hours Local takes off.
  uvo::test::ScopedEnvironmentVariable zone_{"TZ", "XYZ-3"};
  uvo::test::TempDirectory dir_;
  std::string folder_;
  pal::test::ScopedSystemClock clock_;
  iface_ptr_t<IRotatingFileChannelFactory> creator_;
};

TEST_F(RotatingFileChannelTest, CreatorAndChannelAnswerTheirInterfaces) {
  ASSERT_TRUE(creator_);
  iface_ptr_t<IRotatingFileChannelFactory> again;
  EXPECT_EQ(creator_->QueryInterface(0, again.put_void()), uvo::sOk);
  EXPECT_EQ(again.get(), creator_.get());

  iface_ptr_t<IChannel> channel = Create(Settings());
  ASSERT_TRUE(channel);
  iface_ptr_t<IChannel> asChannel;
  iface_ptr_t<IRotatingFileChannel> rotating;
  iface_ptr_t<IChannelFlush> flush;
  // The ids are written out as numbers, so a changed constant in the interface headers cannot
  // quietly change the test with it.
  EXPECT_EQ(channel->QueryInterface(0x029286C5, asChannel.put_void()), uvo::sOk);
  EXPECT_EQ(asChannel.get(), channel.get());
  ASSERT_EQ(channel->QueryInterface(0x6C0F9B1D, rotating.put_void()), uvo::sOk);
  ASSERT_EQ(channel->QueryInterface(0x3A7FDEA9, flush.put_void()), uvo::sOk);
  EXPECT_EQ(channel->QueryInterface(0x76ECFC46, asChannel.put_void()), uvo::eNoInterface);

  EXPECT_EQ(rotating->GetLevel(), 1000u);
  EXPECT_EQ(rotating->Reserved(), uvo::eNotImplemented);
  // No file before the first record.
  EXPECT_EQ(flush->Flush(), uvo::MakeResult(0x8000006A));
  EXPECT_TRUE(Names().empty());

  rotating->SetLevel(500);
  // 600 is above the level of 500, so the record is skipped with sFalse, a success code, and no
  // file is started for it. The record at exactly 500 is kept.
  EXPECT_EQ(Write(channel.get(), "dropped", 600), uvo::sFalse);
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(Write(channel.get(), "kept", 500), uvo::sOk);
  EXPECT_EQ(flush->Flush(), uvo::sOk);
  // Each of these pointers holds a reference to the channel, so all of them are let go before the
  // file is read and its footer expected.
  channel.reset();
  rotating.reset();
  flush.reset();
  EXPECT_EQ(Read("app.log"), Header() + "kept\r\n" + Footer());
}

// A null settings or options pointer and a null result pointer are each refused with an error
// code, and a refused call leaves the caller's channel pointer empty.
TEST_F(RotatingFileChannelTest, CreationRefusesMissingArguments) {
  iface_ptr_t<IChannel> channel;
  EXPECT_EQ(creator_->CreateRotatingChannel(nullptr, channel.put()), uvo::eInvalidArgument);
  EXPECT_EQ(creator_->CreateRotatingChannelFromOptions(nullptr, "x", channel.put()), uvo::eInvalidArgument);
  const RotatingFileChannelSettings settings = Settings();
  EXPECT_EQ(creator_->CreateRotatingChannel(&settings, nullptr), uvo::eInvalidArgument);
  EXPECT_FALSE(channel);
}

TEST_F(RotatingFileChannelTest, SizeLimitCountsTheFooter) {
  const std::string record(100, 'r');
  const std::uint64_t header = Header().size();
  const std::uint64_t line = record.size() + 2;
  const std::uint64_t footer = uvo::trace::TraceFileFooterLength();
  // The limits below are calculated from this length, so it must agree with the footer actually
  // built.
  ASSERT_EQ(footer, Footer().size());
  struct Case {
    std::uint64_t limit;
    std::size_t linesInFirstFile;
  };
  // Two lines and the footer fit exactly; one byte less and the second line starts a new file.
  for (const Case c : {Case{header + 2 * line + footer, 2}, Case{header + 2 * line + footer - 1, 1}}) {
    SCOPED_TRACE(c.limit);
    // An empty folder makes the numbering start at 0001 again for each limit.
    fs::remove_all(folder_);
    RotatingFileChannelSettings settings = Settings();
    settings.options.maximumFileSize = c.limit;
    iface_ptr_t<IChannel> channel = Create(settings);
    // With H and F for header and footer and 102 bytes a line, the first limit is H + 204 + F: two
    // lines stay together and the third starts a file. With one byte less, the second line would
    // need H + 204 + F and no longer fits, so it moves on. Either way the first file ends up as
    // app_0001.log.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Write(channel.get(), record), uvo::sOk);
    channel.reset();
    std::string first = Header();
    for (std::size_t i = 0; i < c.linesInFirstFile; ++i) first += record + "\r\n";
    first += Footer();
    EXPECT_EQ(Read("app_0001.log"), first);
    EXPECT_LE(first.size(), c.limit);
  }
}

TEST_F(RotatingFileChannelTest, CalendarPeriodsRotateByLocalTime) {
  struct Case {
    const char* what;
    std::uint32_t period;
    std::uint64_t first;
    std::uint64_t second;
    bool rotates;
  };
  // Several cases catch shortcuts. Monday 28 June 10:00 to Monday 5 July 09:00 is an hour short of
  // seven days, so elapsed time alone would miss the new week. Monday to the Tuesday eight days
  // later looks like the next day if only weekdays are compared. The same hour, or month, of
  // another day or year must still count as a change. The unknown period 9 behaves like no period.
  const Case cases[] = {
      {"daily across midnight", uvo::trace::kRotateDaily, Local(2021, 6, 29, 23, 59, 59), Local(2021, 6, 30, 0, 0, 1),
       true},
      {"daily within a day", uvo::trace::kRotateDaily, Local(2021, 6, 29, 0, 0, 1), Local(2021, 6, 29, 23, 59, 59),
       false},
      {"hourly within the hour", uvo::trace::kRotateHourly, Local(2021, 6, 29, 10, 0, 0),
       Local(2021, 6, 29, 10, 59, 59), false},
      {"hourly next hour", uvo::trace::kRotateHourly, Local(2021, 6, 29, 10, 59, 59), Local(2021, 6, 29, 11, 0, 0),
       true},
      {"hourly same hour of another day", uvo::trace::kRotateHourly, Local(2021, 6, 29, 10, 30, 0),
       Local(2021, 6, 30, 10, 30, 0), true},
      {"hourly same hour of another month", uvo::trace::kRotateHourly, Local(2021, 6, 29, 10, 30, 0),
       Local(2021, 7, 29, 10, 30, 0), true},
      {"monthly within the month", uvo::trace::kRotateMonthly, Local(2021, 7, 1, 0, 0, 1),
       Local(2021, 7, 31, 23, 59, 59), false},
      {"monthly next month", uvo::trace::kRotateMonthly, Local(2021, 6, 30, 23, 59, 59), Local(2021, 7, 1, 0, 0, 0),
       true},
      {"monthly same month of another year", uvo::trace::kRotateMonthly, Local(2021, 7, 1, 0, 0, 0),
       Local(2022, 7, 1, 0, 0, 0), true},
      // 2021-06-28 is a Monday.
      {"weekly Sunday to Monday", uvo::trace::kRotateWeekly, Local(2021, 6, 27, 12, 0, 0),
       Local(2021, 6, 28, 0, 0, 1), true},
      {"weekly Monday to Tuesday", uvo::trace::kRotateWeekly, Local(2021, 6, 28, 10, 0, 0),
       Local(2021, 6, 29, 10, 0, 0), false},
      {"weekly Tuesday to Sunday", uvo::trace::kRotateWeekly, Local(2021, 6, 29, 10, 0, 0),
       Local(2021, 7, 4, 23, 59, 59), false},
      {"weekly eight days after a Monday", uvo::trace::kRotateWeekly, Local(2021, 6, 28, 10, 0, 0),
       Local(2021, 7, 6, 10, 0, 0), true},
      {"weekly Monday to the next Monday", uvo::trace::kRotateWeekly, Local(2021, 6, 28, 10, 0, 0),
       Local(2021, 7, 5, 9, 0, 0), true},
      {"weekly Sunday to a Tuesday", uvo::trace::kRotateWeekly, Local(2021, 7, 4, 10, 0, 0),
       Local(2021, 7, 6, 10, 0, 0), true},
      {"no period", uvo::trace::kRotateNever, Local(2021, 6, 28, 10, 0, 0), Local(2022, 7, 6, 10, 0, 0), false},
      {"unknown period", 9, Local(2021, 6, 28, 10, 0, 0), Local(2022, 7, 6, 10, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    RotatingFileChannelSettings settings = Settings(0);
    settings.options.period = c.period;
    iface_ptr_t<IChannel> channel = Create(settings);
    // The clock is set after creation but before the first record, so that record's file belongs
    // to the first time of the case.
    SetClock(c.first);
    ASSERT_EQ(Write(channel.get(), "first"), uvo::sOk);
    SetClock(c.second);
    ASSERT_EQ(Write(channel.get(), "second"), uvo::sOk);
    channel.reset();
    EXPECT_EQ(Names().size(), c.rotates ? 2u : 1u);
  }
}

TEST_F(RotatingFileChannelTest, TimeStampNamesTakeACounterWithinOneSecond) {
  SetClock(Local(2021, 6, 29, 23, 59, 59));
  RotatingFileChannelSettings settings = Settings(0);
  // Any line is longer than one byte, yet every write must succeed: a record too large for the
  // limit goes into a file of its own and is not refused.
  settings.options.maximumFileSize = 1;  // every record starts a file
  iface_ptr_t<IChannel> channel = Create(settings);
  for (const char* message : {"one", "two", "three"}) ASSERT_EQ(Write(channel.get(), message), uvo::sOk);
  pal::test::AdvanceSystemClock(2 * kSecond);
  ASSERT_EQ(Write(channel.get(), "four"), uvo::sOk);
  channel.reset();
  // The first file of a second has no counter and later ones count up from 0001. Files are not
  // renamed in this mode, so "two" is found in _0001. Two seconds on, the stamp itself differs and
  // the counter is dropped.
  EXPECT_EQ(Names(), (std::vector<std::string>{"app2021-06-29T235959.log", "app2021-06-29T235959_0001.log",
                                               "app2021-06-29T235959_0002.log", "app2021-06-30T000001.log"}));
  EXPECT_NE(Read("app2021-06-29T235959_0001.log").find("two\r\n"), std::string::npos);
  EXPECT_NE(Read("app2021-06-30T000001.log").find("four\r\n"), std::string::npos);
}

TEST_F(RotatingFileChannelTest, CounterNamesKeepTheLiveFileUnderThePlainName) {
  fs::create_directories(folder_);
  // A file left by an earlier run. It is moved aside to app_0001.log with its content untouched,
  // not written on, because continuing is not asked for.
  WriteAll(folder_ + "/app.log", "old\r\n");
  RotatingFileChannelSettings settings = Settings();
  settings.options.period = uvo::trace::kRotateHourly;
  iface_ptr_t<IChannel> channel = Create(settings);
  const std::string header = Header();
  ASSERT_EQ(Write(channel.get(), "first"), uvo::sOk);
  EXPECT_EQ(Names(), (std::vector<std::string>{"app.log", "app_0001.log"}));
  EXPECT_EQ(Read("app_0001.log"), "old\r\n");
  pal::test::AdvanceSystemClock(kHour);
  ASSERT_EQ(Write(channel.get(), "second"), uvo::sOk);
  EXPECT_EQ(Names(), (std::vector<std::string>{"app.log", "app_0001.log", "app_0002.log"}));
  // The channel is still open here: rotation itself completes the old file with its footer and
  // renames it, so higher counters mean newer copies.
  EXPECT_EQ(Read("app_0002.log"), header + "first\r\n" + Footer());
  channel.reset();
  EXPECT_EQ(Read("app.log"), Header() + "second\r\n" + Footer());
}

TEST_F(RotatingFileChannelTest, CountersAreReadWithAllTheirDigits) {
  fs::create_directories(folder_);
  // Each file holds its own name as content, so it can still be recognised after the channel has
  // renamed it.
  for (const char* name : {"app.log", "app_9999.log", "app_10000.log", "app_123456789012345678901234567890.log"})
    WriteAll(folder_ + "/" + name, name);
  RotatingFileChannelSettings settings = Settings();
  // The count includes the live file: app.log and two copies remain, and app_9999.log has to go.
  settings.options.maximumFileCount = 3;
  iface_ptr_t<IChannel> channel = Create(settings);
  ASSERT_EQ(Write(channel.get(), "first"), uvo::sOk);
  channel.reset();
  // The newest copy follows 10000, not 9999 (whose successor exists); the over-long counter is
  // not one of the channel's and stays; of the channel's own files the oldest went.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"app.log", "app_10000.log", "app_10001.log", "app_123456789012345678901234567890.log"}));
  EXPECT_EQ(Read("app_10001.log"), "app.log");
}

TEST_F(RotatingFileChannelTest, CounterParsingAndNameMatching) {
  using uvo::trace::rotating::IsChannelFileName;
  using uvo::trace::rotating::ReadCounter;
  EXPECT_EQ(ReadCounter(u"_0001"), 1u);
  EXPECT_EQ(ReadCounter(u"_10000"), 10000u);
  // The largest counter accepted is one below the 32-bit maximum, so its successor still fits in
  // 32 bits. The maximum itself and longer numbers are refused, not wrapped or cut short.
  EXPECT_EQ(ReadCounter(u"_4294967294"), 4294967294u);
  EXPECT_FALSE(ReadCounter(u"_4294967295"));
  EXPECT_FALSE(ReadCounter(u"_99999999999999999999999"));
  // At least one digit must follow the underscore, nothing may come after the digits, and the
  // underscore itself is required.
  EXPECT_FALSE(ReadCounter(u"_"));
  EXPECT_FALSE(ReadCounter(u"_12a"));
  EXPECT_FALSE(ReadCounter(u"0001"));

  // The last argument selects the naming mode: true for counter names, false for time stamps.
  // Neither mode accepts the other's names, so retention leaves those files alone. Case, the width
  // of each stamp field and the extension must match exactly.
  EXPECT_TRUE(IsChannelFileName(u"app.log", u"app", true));
  EXPECT_TRUE(IsChannelFileName(u"app_7.log", u"app", true));
  EXPECT_FALSE(IsChannelFileName(u"app_.log", u"app", true));
  EXPECT_FALSE(IsChannelFileName(u"App.log", u"app", true));
  EXPECT_FALSE(IsChannelFileName(u"app2021-06-29T120005.log", u"app", true));
  EXPECT_TRUE(IsChannelFileName(u"app2021-06-29T120005.log", u"app", false));
  EXPECT_TRUE(IsChannelFileName(u"app2021-06-29T120005_0003.log", u"app", false));
  EXPECT_FALSE(IsChannelFileName(u"app2021-06-29T120005_.log", u"app", false));
  EXPECT_FALSE(IsChannelFileName(u"app2021-06-29T12000.log", u"app", false));
  EXPECT_FALSE(IsChannelFileName(u"appX021-06-29T120005.log", u"app", false));
  EXPECT_FALSE(IsChannelFileName(u"app.log", u"app", false));
  EXPECT_FALSE(IsChannelFileName(u"app2021-06-29T120005.txt", u"app", false));
}

TEST_F(RotatingFileChannelTest, RetentionKeepsTheNewestFiles) {
  {
    SCOPED_TRACE("at most three files");
    SetClock(Local(2021, 6, 29, 10, 0, 0));
    RotatingFileChannelSettings settings = Settings(0);
    settings.options.period = uvo::trace::kRotateHourly;
    settings.options.maximumFileCount = 3;
    iface_ptr_t<IChannel> channel = Create(settings);
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(Write(channel.get(), "line"), uvo::sOk);
      pal::test::AdvanceSystemClock(kHour);
    }
    // Records at 10:00, 11:00, 12:00 and 13:00 each start a file, and the fourth pushes out the
    // one of 10:00. The channel is still open, so old files are removed while it runs and not on
    // closing.
    EXPECT_EQ(Names(), (std::vector<std::string>{"app2021-06-29T110000.log", "app2021-06-29T120000.log",
                                                 "app2021-06-29T130000.log"}));
  }
  {
    SCOPED_TRACE("total size");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Three older files of 1000 bytes; the limit leaves room for the new file and two of them.
    for (const char* name : {"app_0001.log", "app_0002.log", "app_0003.log"})
      WriteAll(folder_ + "/" + name, std::string(1000, 'x'));
    RotatingFileChannelSettings settings = Settings();
    // Two old files already use up the 2000 bytes, so what the new file holds after this write
    // does not count against them; only app_0001.log goes.
    settings.options.maximumTotalSize = 2000;
    iface_ptr_t<IChannel> channel = Create(settings);
    ASSERT_EQ(Write(channel.get(), "line"), uvo::sOk);
    EXPECT_EQ(Names(), (std::vector<std::string>{"app.log", "app_0002.log", "app_0003.log"}));
  }
}

TEST_F(RotatingFileChannelTest, ContinuesTheLiveFileOfCounterNames) {
  fs::create_directories(folder_);
  WriteAll(folder_ + "/app.log", "live\r\n");
  WriteAll(folder_ + "/app_0001.log", "oldest\r\n");
  WriteAll(folder_ + "/app_0002.log", "older\r\n");
  // "app.log" carries no time in its name, so its last write time tells which period it belongs
  // to. 12:00:00 lies in the same hour as the clock's 12:00:05, and the file can be continued.
  SetWriteTime(folder_ + "/app.log", Local(2021, 6, 29, 12, 0, 0));
  RotatingFileChannelSettings settings = Settings();
  settings.options.continueNewestFile = true;
  settings.options.maximumFileCount = 3;
  settings.options.period = uvo::trace::kRotateHourly;
  const std::string header = Header();
  {
    iface_ptr_t<IChannel> channel = Create(settings);
    ASSERT_EQ(Write(channel.get(), "appended"), uvo::sOk);
    // Continuing adds no file, so the limit of three is met exactly and nothing is removed yet.
    EXPECT_EQ(Names(), (std::vector<std::string>{"app.log", "app_0001.log", "app_0002.log"}));
    pal::test::AdvanceSystemClock(kHour);
    ASSERT_EQ(Write(channel.get(), "next"), uvo::sOk);
    // The oldest copy made room; the live file became the newest copy.
    EXPECT_EQ(Names(), (std::vector<std::string>{"app.log", "app_0002.log", "app_0003.log"}));
  }
  // A continued file keeps its old content and gets a fresh header before the first new line.
  EXPECT_EQ(Read("app_0003.log"), "live\r\n" + header + "appended\r\n" + Footer());
  EXPECT_EQ(Read("app_0002.log"), "older\r\n");
  EXPECT_EQ(Read("app.log"), Header() + "next\r\n" + Footer());
}

TEST_F(RotatingFileChannelTest, ContinuesTheNewestTimeStampFileOfTheSamePeriod) {
  fs::create_directories(folder_);
  WriteAll(folder_ + "/app2021-06-28T090000.log", "older\r\n");
  WriteAll(folder_ + "/app2021-06-29T090000.log", "newest\r\n");
  // 09:30 falls on the same day as the clock, so the daily period allows writing on. The file of
  // 28 June must be passed over for this newer one.
  SetWriteTime(folder_ + "/app2021-06-29T090000.log", Local(2021, 6, 29, 9, 30, 0));
  RotatingFileChannelSettings settings = Settings(0);
  settings.options.continueNewestFile = true;
  settings.options.period = uvo::trace::kRotateDaily;
  iface_ptr_t<IChannel> channel = Create(settings);
  ASSERT_EQ(Write(channel.get(), "appended"), uvo::sOk);
  channel.reset();
  EXPECT_EQ(Names().size(), 2u);
  EXPECT_EQ(Read("app2021-06-29T090000.log"), "newest\r\n" + Header() + "appended\r\n" + Footer());
}

TEST_F(RotatingFileChannelTest, AContinuedFileOfAnEarlierDayIsNotWrittenOn) {
  fs::create_directories(folder_);
  const std::string name = "app2021-06-28T090000.log";
  WriteAll(folder_ + "/" + name, "yesterday\r\n");
  SetWriteTime(folder_ + "/" + name, Local(2021, 6, 28, 9, 0, 0));
  RotatingFileChannelSettings settings = Settings(0);
  settings.options.continueNewestFile = true;
  settings.options.period = uvo::trace::kRotateDaily;
  iface_ptr_t<IChannel> channel = Create(settings);
  ASSERT_EQ(Write(channel.get(), "today"), uvo::sOk);
  channel.reset();
  EXPECT_EQ(Names(), (std::vector<std::string>{name, "app2021-06-29T120005.log"}));
  // The old file is opened to be continued, which appends a header. Only then does the record turn
  // out to belong to a new day, so the file is closed with a footer and the record goes to the
  // next one.
  EXPECT_EQ(Read(name), "yesterday\r\n" + Header() + Footer());
  EXPECT_EQ(Read("app2021-06-29T120005.log"), Header() + "today\r\n" + Footer());
}

TEST_F(RotatingFileChannelTest, AFolderThatCannotBeCreatedIsRetriedOncePerSecond) {
  WriteAll(dir_.File("blocker"), "a file where the folder should be");
  RotatingFileChannelSettings settings = Settings();
  // The path runs through a regular file, so the folder cannot be created while that file is
  // there.
  settings.options.folder = uvo::types::u16string_t((u"C:" + dir_.WideFile("blocker") + u"\\logs").c_str());
  iface_ptr_t<IChannel> channel = Create(settings);
  const std::uint64_t start = Local(2021, 6, 29, 12, 0, 5);
  SetClock(start);
  EXPECT_EQ(Write(channel.get(), "a"), uvo::eInvalidPathName);
  // Half a second after the failure the channel does not try again; the different error code tells
  // a skipped attempt from a failed one.
  SetClock(start + kSecond / 2);
  EXPECT_EQ(Write(channel.get(), "b"), uvo::eNotReady);
  SetClock(start + kSecond + 1);
  EXPECT_EQ(Write(channel.get(), "c"), uvo::eInvalidPathName);

  // Once the obstacle is gone the channel still waits out the second of its last attempt.
  fs::remove(dir_.File("blocker"));
  const std::uint64_t failed = start + kSecond + 1;
  // Exactly one second is still too early; the wait must be exceeded, hence the extra unit of 100
  // nanoseconds further on. That the path still does not exist shows no attempt was made.
  SetClock(failed + kSecond);
  EXPECT_EQ(Write(channel.get(), "d"), uvo::eNotReady);
  EXPECT_FALSE(fs::exists(dir_.File("blocker")));
  SetClock(failed + kSecond + 1);
  EXPECT_EQ(Write(channel.get(), "e"), uvo::sOk);
  channel.reset();
  const std::string content = ReadAll(dir_.File("blocker/logs/app.log"));
  EXPECT_NE(content.find("e\r\n"), std::string::npos);
  // Records refused during the wait are lost to the file; they are not kept and written later.
  EXPECT_EQ(content.find("d\r\n"), std::string::npos);
}

TEST_F(RotatingFileChannelTest, HeaderTextAppliesToFilesStartedLater) {
  RotatingFileChannelSettings settings = Settings();
  settings.headerText.assign("created with");
  settings.options.period = uvo::trace::kRotateHourly;
  iface_ptr_t<IChannel> channel = Create(settings);
  iface_ptr_t<IRotatingFileChannel> rotating;
  ASSERT_EQ(channel->QueryInterface(IRotatingFileChannel::Iid, rotating.put_void()), uvo::sOk);
  const std::string first = Header("created with") + "one\r\ntwo\r\n";
  ASSERT_EQ(Write(channel.get(), "one"), uvo::sOk);
  // The file already open keeps its header, so "two" follows "one" under the old text. The new
  // text first appears after the next rotation, and a null pointer takes the text away again.
  EXPECT_EQ(rotating->SetHeaderText("changed"), uvo::sOk);
  ASSERT_EQ(Write(channel.get(), "two"), uvo::sOk);
  pal::test::AdvanceSystemClock(kHour);
  const std::string second = Header("changed") + "three\r\n";
  ASSERT_EQ(Write(channel.get(), "three"), uvo::sOk);
  EXPECT_EQ(rotating->SetHeaderText(nullptr), uvo::sOk);
  pal::test::AdvanceSystemClock(kHour);
  ASSERT_EQ(Write(channel.get(), "four"), uvo::sOk);
  channel.reset();
  rotating.reset();
  EXPECT_EQ(Read("app_0001.log").substr(0, first.size()), first);
  EXPECT_EQ(Read("app_0002.log").substr(0, second.size()), second);
  EXPECT_EQ(Read("app.log"), Header() + "four\r\n" + Footer());
}

TEST_F(RotatingFileChannelTest, FromOptionsUsesTimeStampNamesAndTheHeaderText) {
  RotatingFileOptions options;
  options.prefix = uvo::types::u16string_t(u"svc");
  options.folder = uvo::types::u16string_t(WideFolder().c_str());
  iface_ptr_t<IChannel> channel;
  // This call has no naming mode to pass; the file name below shows that it uses time stamps.
  ASSERT_EQ(creator_->CreateRotatingChannelFromOptions(&options, "host text", channel.put()), uvo::sOk);
  ASSERT_EQ(Write(channel.get(), "line"), uvo::sOk);
  channel.reset();
  EXPECT_EQ(Read("svc2021-06-29T120005.log"), Header("host text") + "line\r\n" + Footer());
}

TEST_F(RotatingFileChannelTest, FilesAreTheOwnersAndNeverFollowALink) {
  RotatingFileChannelSettings settings = Settings();
  settings.compression = uvo::trace::kCompressFiles;
  {
    // The compression request is not needed for writing.
    pal::test::FailNext("DeviceIoControl", ERROR_INVALID_FUNCTION);
    iface_ptr_t<IChannel> channel = Create(settings);
    ASSERT_EQ(Write(channel.get(), "private"), uvo::sOk);
  }
  struct stat status {};
  ASSERT_EQ(::stat((folder_ + "/app.log").c_str(), &status), 0);
  // Read and write for the owner and nothing for anyone else.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  fs::remove(folder_ + "/app.log");
  WriteAll(dir_.File("target"), "not a trace file");
  // The link stands where the live file would be. The write has to fail, whatever the error code,
  // and the link's target must keep its content.
  fs::create_symlink(dir_.File("target"), folder_ + "/app.log");
  iface_ptr_t<IChannel> channel = Create(settings);
  EXPECT_TRUE(UVO_FAILED(Write(channel.get(), "redirected?")));
  channel.reset();
  EXPECT_EQ(ReadAll(dir_.File("target")), "not a trace file");
}

TEST_F(RotatingFileChannelTest, AnImpersonatingWriterStillImpersonatesAfterwards) {
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process));
  ASSERT_TRUE(ImpersonateLoggedOnUser(process));
  HANDLE before = nullptr;
  // TRUE has the access check made against the process and not against the identity the thread has
  // taken on.
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &before));
  RotatingFileChannelSettings settings = Settings();
  settings.options.maximumFileSize = 1;  // every record starts a file, and the oldest go
  settings.options.maximumFileCount = 2;
  iface_ptr_t<IChannel> channel = Create(settings);
  // EXPECT lets the test run on to RevertToSelf after a failure; returning from here would leave
  // the thread impersonating for later tests.
  for (const char* message : {"one", "two", "three"}) EXPECT_EQ(Write(channel.get(), message), uvo::sOk);
  channel.reset();
  HANDLE after = nullptr;
  EXPECT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &after));
  // Both handles must refer to the very same token object; another token for the same user would
  // not do.
  EXPECT_TRUE(CompareObjectHandles(before, after));
  EXPECT_EQ(Names(), (std::vector<std::string>{"app.log", "app_0002.log"}));
  RevertToSelf();
  for (HANDLE token : {process, before, after}) {
    if (token != nullptr) CloseHandle(token);
  }
}

TEST_F(RotatingFileChannelTest, ConcurrentWritersLoseNoLine) {
  RotatingFileChannelSettings settings = Settings();
  // The 400 lines take at least 17 bytes each, 6800 in all, so the file rotates several times
  // while the threads are writing.
  settings.options.maximumFileSize = 2000;
  iface_ptr_t<IChannel> channel = Create(settings);
  constexpr int kThreads = 4;
  constexpr int kLines = 100;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run.
    threads.emplace_back([&, t] {
      // Holds each thread until all have started, so that their writes really overlap.
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(Write(channel.get(), "thread " + std::to_string(t) + " line " + std::to_string(i)), uvo::sOk);
    });
  }
  for (std::thread& thread : threads) thread.join();
  channel.reset();
  std::set<std::string> lines;
  for (const std::string& name : Names()) {
    const std::string content = Read(name);
    // Files closed by rotation and the one closed by the release must all be complete.
    EXPECT_TRUE(EndsWith(content, Footer())) << name;
    std::size_t at = 0;
    while ((at = content.find("thread ", at)) != std::string::npos) {
      const std::size_t end = content.find("\r\n", at);
      lines.insert(content.substr(at, end - at));
      at = end;
    }
  }
  // The set holds distinct lines, so 4 threads with 100 lines each must give 400 entries across
  // the files; a line lost during a rotation would lower the count.
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
