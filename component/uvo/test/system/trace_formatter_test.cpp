/*
 * Checks how a pattern becomes the prefix of a trace line, first through FormatTracePrefix alone
 * and then through the PatternFormatter object. The first group feeds a fixed record and compares
 * the text, including the cut at the buffer end and times that cannot be converted. The second
 * puts the formatter between a caller, or a real tracer, and a recording inner channel: Write
 * builds the prefix, hands the record on and returns the inner channel's answer. The pattern may
 * be replaced while other threads write.
 */
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/tracer/pattern_formatter.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/recording_channel.h"
#include "support/scoped_environment.h"
#include "support/test_services.h"

#include <array>
#include <barrier>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::result_t;
using uvo::tracer::IChannel;
using uvo::tracer::IPatternFormatter;
using uvo::tracer::TraceRecord;

// 2021-06-29 14:03:07.045 UTC as a file time.
constexpr std::uint64_t kSampleTime = 0x01D76CEF7C613D50ull;
// The embedded null separates the name from bytes that must not be printed: the array is 13 bytes
// with its own terminator, and %C has to stop after the first 7.
constexpr char kComponent[] = "storage\0junk";

// The record only points at its text, so that text is a literal or a static array that outlives
// the returned copy.
TraceRecord SampleRecord(std::uint32_t level = 300) {
  TraceRecord record{};
  record.messageBegin = record.textBegin = "message";
  record.messageEnd = record.textEnd = record.messageBegin + 7;
  record.componentBegin = kComponent;
  record.componentEnd = kComponent + sizeof(kComponent);
  record.threadId = 0x1a2c;
  record.contextNumber = 987654321012ull;
  record.time = kSampleTime;
  record.level = level;
  record.processId = 1234;
  return record;
}

std::string Format(std::string_view pattern, const TraceRecord& record = SampleRecord()) {
  std::array<char, uvo::trace::kTracePrefixCapacity> buffer;
  // Filling with a visible character makes a missing terminator show up; a zeroed buffer would
  // hide it.
  buffer.fill('#');
  const std::uint32_t length = uvo::trace::FormatTracePrefix(pattern, record, buffer);
  EXPECT_LT(length, buffer.size());
  EXPECT_EQ(buffer[length], '\0') << "the prefix is always terminated";
  return std::string(buffer.data(), length);
}

std::string ThreadIdText(std::uint64_t id) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(id));
  return text;
}

// ---------------------------------------------------------------------------
// Pattern items
// ---------------------------------------------------------------------------

TEST(TracePrefix, ItemsAndEscapesGiveTheirText) {
  struct Case {
    const char* pattern;
    std::string expected;
  };
  // Date and time parts are zero-padded to a fixed width, so 45 ms gives 045. An unknown item or
  // escape, and a lone % or backslash at the end, are copied through unchanged.
  const Case cases[] = {
      {"%X\t%I\t%p\t", "14:03:07.045\t0x1a2c\tERR\t"},  // the default pattern
      {"%%", "%"},
      {"%Y", "2021"},
      {"%m", "06"},
      {"%d", "29"},
      {"%H", "14"},
      {"%M", "03"},
      {"%S", "07"},
      {"%i", "045"},
      {"%Y-%m-%d %H:%M:%S.%i", "2021-06-29 14:03:07.045"},
      {"%I", "0x1a2c"},
      {"%P", "1234"},
      {"%D", "987654321012"},
      {"[%C]", "[storage]"},
      {"%q", "%q"},
      {"end%", "end%"},
      {"\\\"\\'\\?\\\\", "\"'?\\"},
      {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
      {"\\z", "\\z"},
      {"end\\", "end\\"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.pattern), c.expected) << c.pattern;
}

TEST(TracePrefix, LevelNamesGoByHundredsAndUnknownAbove1099) {
  struct Case {
    std::uint32_t level;
    const char* name;
  };
  // The name goes by level / 100: 350 gives 3, ERR, and 1099 gives 10, ANY. From 11 up to the
  // largest 32-bit value the answer is UNK, so a table lookup needs that bound.
  const Case cases[] = {{0, "NON"},   {99, "NON"},   {100, "ALW"},  {200, "CRT"},  {300, "ERR"},  {350, "ERR"},
                        {399, "ERR"}, {400, "DNG"},  {500, "WRN"},  {600, "IMP"},  {700, "INF"},  {800, "DBG"},
                        {900, "PRN"}, {1000, "ANY"}, {1099, "ANY"}, {1100, "UNK"}, {5000, "UNK"}, {0xFFFFFFFFu, "UNK"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Format("%p", SampleRecord(c.level)), c.name) << c.level;
    EXPECT_STREQ(uvo::trace::LevelName(c.level), c.name);
  }
}

TEST(TracePrefix, NumbersKeepTheirWidthAndAreNotCut) {
  TraceRecord record = SampleRecord();
  // The shift binds tighter than the |, so this is 0xFFFFFFFFABCDEF01, an id that would lose its
  // upper half if it were formatted as 32 bits.
  record.threadId = 0xFFFFFFFFull << 32 | 0xABCDEF01u;
  record.contextNumber = 0;
  record.processId = 0;
  record.time = 0;  // 1601-01-01 00:00:00.000
  EXPECT_EQ(Format("%I %D %P", record), "0xffffffffabcdef01 0 0");
  EXPECT_EQ(Format("%Y-%m-%d %X", record), "1601-01-01 00:00:00.000");
}

TEST(TracePrefix, EmptyComponentRangePrintsNothing) {
  TraceRecord record = SampleRecord();
  record.componentBegin = record.componentEnd = nullptr;
  EXPECT_EQ(Format("<%C>", record), "<>");
  // A component without a terminator in its range ends with the range.
  record.componentBegin = kComponent;
  record.componentEnd = kComponent + 3;
  EXPECT_EQ(Format("<%C>", record), "<sto>");
}

TEST(TracePrefix, TimeThatCannotBeBrokenDownEndsFormatting) {
  TraceRecord record = SampleRecord();
  record.time = 0xFFFFFFFFFFFFFFFFull;
  // What came before the failing item stays, here ERR and the space, while the literal text after
  // it is dropped as well.
  EXPECT_EQ(Format("%p %Y after", record), "ERR ");
  EXPECT_EQ(Format("a%X", record), "a");
  EXPECT_EQ(Format("%P", record), "1234") << "items without time are unaffected";
}

// The numbers fit a buffer of 1024 bytes. After 1021 single characters 3 bytes are left and one
// more is written; after 1022 only 2 are left, so output stops there.
TEST(TracePrefix, OverlongOutputIsCutAndStaysTerminated) {
  // Single characters stop when fewer than 3 bytes are left.
  EXPECT_EQ(Format(std::string(1100, 'a')), std::string(1022, 'a'));
  // A field fits as long as its terminator does; the next one that does not ends formatting.
  std::string names;
  // 341 names take 1023 bytes and the terminator the last one; a 342nd would need 1027.
  for (int i = 0; i < 400; ++i) names += "%p";
  EXPECT_EQ(Format(names), [] {
    std::string expected;
    for (int i = 0; i < 341; ++i) expected += "ERR";
    return expected;
  }());
  EXPECT_EQ(Format(std::string(1020, 'a') + "%p" + "b"), std::string(1020, 'a') + "ERR");
  // 1021 + 3 + 1 is 1025, one too many. The b would still fit by the single-character rule, so its
  // absence shows that a refused field ends the whole run.
  EXPECT_EQ(Format(std::string(1021, 'a') + "%p" + "b"), std::string(1021, 'a')) << "field refused, formatting ends";
}

// ---------------------------------------------------------------------------
// Host name
// ---------------------------------------------------------------------------

TEST(TracePrefix, HostNameIsTheFullyQualifiedDnsName) {
  pal::test::ScopedComputerName host("build-7.lab.example.org");
  EXPECT_EQ(Format("%N|%N"), "build-7.lab.example.org|build-7.lab.example.org");
}

TEST(TracePrefix, HostNameIsWrittenAsUtf8) {
  // C3 B6 is one non-ASCII letter in UTF-8; the prefix has to hold the same two bytes, not a
  // code-page or replacement character.
  pal::test::ScopedComputerName host("h\xC3\xB6st.example");
  EXPECT_EQ(Format("%N"), "h\xC3\xB6st.example");
}

TEST(TracePrefix, HostNameFallsBackToTheComputerNameWithoutTheDnsLookup) {
  pal::test::ScopedComputerName host("build-7.lab.example.org");
  // With the lookup function hidden, the formatter has to fall back. The expected text is fetched
  // through GetComputerNameW below instead of being written out.
  pal::test::ScopedHiddenSystemFunction hidden("kernel32.dll", "GetComputerNameExW");
  WCHAR name[256];
  DWORD length = 256;
  ASSERT_TRUE(GetComputerNameW(name, &length));
  std::string expected;
  ASSERT_EQ(uvo::text::Utf16ToMultiByte(std::u16string_view(name, length), expected), uvo::sOk);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Format("%N"), expected);
  EXPECT_NE(expected, "build-7.lab.example.org") << "the short name, not the DNS name";
}

// ---------------------------------------------------------------------------
// The formatter object
// ---------------------------------------------------------------------------

class PatternFormatterTest : public ::testing::Test {
 protected:
  // channel_ and formatter_ are two interfaces of one object, each with its own reference. The
  // extra parentheses keep the comma between the template arguments from splitting the macro call.
  void SetUp() override {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    ASSERT_EQ((uvo::CreateObjectInstance<uvo::trace::PatternFormatter, uvo::LocatorObjectFactory>(&locator_, channel_)),
              uvo::sOk);
    formatter_ = uvo::query_interface_cast<IPatternFormatter>(channel_.get());
    ASSERT_TRUE(formatter_);
  }
  // Both pointers go first, because the object dies only with its last reference. Then inner_ and
  // the allocator must be back at 1, the fixture's own reference, with no block alive.
  void TearDown() override {
    formatter_.reset();
    channel_.reset();
    EXPECT_EQ(inner_.RefCount(), 1) << "the formatter released its inner channel";
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
  }

  std::string Pattern() {
    uvo::types::string_t pattern;
    EXPECT_EQ(formatter_->GetPattern(&pattern), uvo::sOk);
    return std::string(pattern.view());
  }

  // Declared first, so the count is taken before the formatter exists.
  const std::int32_t liveAtStart_ = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator_;
  uvo::test::TestLocator locator_;
  uvo::test::RecordingChannel inner_;
  iface_ptr_t<IChannel> channel_;
  iface_ptr_t<IPatternFormatter> formatter_;
};

TEST_F(PatternFormatterTest, AnswersTheChannelViewForZeroAndItsOwnId) {
  iface_ptr_t<uvo::IObject> view;
  // Ids 0 and 0x029286C5 both lead to the channel interface, 0x46295B21 to the formatter
  // interface.
  ASSERT_EQ(channel_->QueryInterface(0, view.put_void()), uvo::sOk);
  EXPECT_EQ(view.get(), static_cast<uvo::IObject*>(channel_.get()));
  ASSERT_EQ(channel_->QueryInterface(0x029286C5, view.put_void()), uvo::sOk);
  EXPECT_EQ(view.get(), static_cast<uvo::IObject*>(channel_.get()));
  ASSERT_EQ(channel_->QueryInterface(0x46295B21, view.put_void()), uvo::sOk);
  EXPECT_EQ(view.get(), static_cast<uvo::IObject*>(formatter_.get()));
  void* unknown = &unknown;
  EXPECT_EQ(channel_->QueryInterface(0x76ECFC46, &unknown), uvo::eNoInterface);
  EXPECT_EQ(unknown, nullptr);
}

TEST_F(PatternFormatterTest, WithoutAnInnerChannelNothingIsWritten) {
  const TraceRecord record = SampleRecord();
  // sFalse, not an error code, tells the caller that the record went nowhere.
  EXPECT_EQ(channel_->Write(&record), uvo::sFalse);
  iface_ptr_t<IChannel> inner;
  EXPECT_EQ(formatter_->GetChannel(inner.put()), uvo::sOk);
  EXPECT_FALSE(inner);
}

TEST_F(PatternFormatterTest, PassesTheRecordWithItsPrefixAndReturnsTheInnerResult) {
  ASSERT_EQ(formatter_->SetChannel(&inner_), uvo::sOk);
  EXPECT_EQ(inner_.RefCount(), 2);
  EXPECT_EQ(Pattern(), "%X\t%I\t%p\t");

  const TraceRecord record = SampleRecord();
  EXPECT_EQ(channel_->Write(&record), uvo::sOk);
  inner_.Answer(uvo::eUnspecified);
  ASSERT_EQ(formatter_->SetPattern("[%P] "), uvo::sOk);
  EXPECT_EQ(channel_->Write(&record), uvo::eUnspecified);

  const auto records = inner_.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].prefix, "14:03:07.045\t0x1a2c\tERR\t");
  EXPECT_EQ(records[1].prefix, "[1234] ");
  for (const auto& copy : records) {
    EXPECT_EQ(copy.message, "message");
    EXPECT_EQ(copy.level, 300u);
    EXPECT_EQ(copy.threadId, 0x1a2cu);
    EXPECT_EQ(copy.time, kSampleTime);
  }

  iface_ptr_t<IChannel> inner;
  ASSERT_EQ(formatter_->GetChannel(inner.put()), uvo::sOk);
  EXPECT_EQ(inner.get(), &inner_);
  // GetChannel added a reference; it has to go first, or the count after detaching would be 2
  // instead of 1.
  inner.reset();
  ASSERT_EQ(formatter_->SetChannel(nullptr), uvo::sOk);
  EXPECT_EQ(inner_.RefCount(), 1);
}

TEST_F(PatternFormatterTest, PatternThatCannotGrowIsOutOfMemoryAndTheOldOneStays) {
  ASSERT_EQ(formatter_->SetPattern("%Y-%m-%d %H:%M:%S.%i\t%I\t%P\t%p\t"), uvo::sOk);
  // The new pattern has 39 characters against the 30 already set, so it needs more room and meets
  // the one failing allocation. For the old text to survive, it must not be given up before the
  // new memory is there.
  allocator_.FailNext(1);
  EXPECT_EQ(formatter_->SetPattern("%Y-%m-%d %H:%M:%S.%i\t%I\t%P\t%D\t%C\t%N\t%p\t"), uvo::eOutOfMemory);
  EXPECT_EQ(Pattern(), "%Y-%m-%d %H:%M:%S.%i\t%I\t%P\t%p\t");
  EXPECT_EQ(formatter_->SetPattern(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(formatter_->GetPattern(nullptr), uvo::eInvalidArgument);
}

TEST_F(PatternFormatterTest, OverlongPrefixIsCutAndTheRecordStillPassed) {
  ASSERT_EQ(formatter_->SetChannel(&inner_), uvo::sOk);
  ASSERT_EQ(formatter_->SetPattern(std::string(2000, 'x').c_str()), uvo::sOk);
  const TraceRecord record = SampleRecord();
  EXPECT_EQ(channel_->Write(&record), uvo::sOk);
  const auto records = inner_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].prefix, std::string(1022, 'x'));
  EXPECT_EQ(records[0].message, "message");
}

// The tracer stamps the set clock; the formatter prints it as UTC whatever the zone.
TEST_F(PatternFormatterTest, TracerRecordsShowUtcTimeThreadAndLevel) {
  // Local time would read 17:03:07 here, so a formatter that used the zone would fail.
  uvo::test::ScopedEnvironmentVariable zone("TZ", "<+03>-3");
  pal::test::ScopedSystemClock clock(kSampleTime);
  iface_ptr_t<uvo::ITracer> tracer;
  ASSERT_EQ((uvo::CreateObjectInstance<uvo::trace::Tracer, uvo::LocatorObjectFactory>(&locator_, tracer)), uvo::sOk);
  auto control = uvo::query_interface_cast<uvo::tracer::ITracerControl>(tracer.get());
  ASSERT_TRUE(control);
  ASSERT_EQ(control->SetChannel(channel_.get()), uvo::sOk);
  ASSERT_EQ(formatter_->SetChannel(&inner_), uvo::sOk);
  ASSERT_EQ(formatter_->SetPattern("%Y-%m-%d %X\t%I\t%P\t%p\t<%C>"), uvo::sOk);

  // A null pointer asks for a new buffer; 64 bytes hold the 10 that strcpy writes, and -1 lets the
  // commit measure up to the terminator.
  char* buffer = nullptr;
  ASSERT_EQ(tracer->GetTraceBuffer(350, &buffer, 64), uvo::sOk);
  std::strcpy(buffer, "disk full");
  ASSERT_EQ(tracer->CommitTraceBuffer(buffer, -1), uvo::sOk);
  ASSERT_EQ(control->SetChannel(nullptr), uvo::sOk);

  const auto lines = inner_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // Level 350 falls into ERR, and the tracer sets no component, hence the empty <>.
  EXPECT_EQ(lines[0], "2021-06-29 14:03:07.045\t" + ThreadIdText(GetCurrentThreadId()) + "\t" +
                          std::to_string(GetCurrentProcessId()) + "\tERR\t<>disk full");
}

TEST_F(PatternFormatterTest, ConcurrentWritesSeeEitherPatternWhole) {
  ASSERT_EQ(formatter_->SetChannel(&inner_), uvo::sOk);
  ASSERT_EQ(formatter_->SetPattern("first "), uvo::sOk);
  constexpr int kWriters = 4;
  constexpr int kRecords = 200;
  // The extra place is for this thread, so the pattern changes start together with the writers.
  std::barrier start(kWriters + 1);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      const TraceRecord record = SampleRecord();
      start.arrive_and_wait();
      for (int i = 0; i < kRecords; ++i) EXPECT_EQ(channel_->Write(&record), uvo::sOk);
    });
  }
  start.arrive_and_wait();
  // The patterns differ in length as well as text, so a prefix mixed from both, or a length used
  // with the wrong text, would match neither.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(formatter_->SetPattern(i % 2 == 0 ? "second pattern " : "first "), uvo::sOk);
  for (auto& writer : writers) writer.join();

  const auto records = inner_.Records();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kWriters * kRecords));
  for (const auto& copy : records)
    EXPECT_TRUE(copy.prefix == "first " || copy.prefix == "second pattern ") << copy.prefix;
}

}  // namespace
