/*
 * Checks the memory-mapped trace channel, and the writer beneath it, by the size and content of
 * real files. While a file is open it reaches to the end of the current window, and closing cuts
 * it back to the data, so final content is read after the channel or writer is closed. A write
 * that passes the end of a window extends the file and maps the next one, which is why lines,
 * headers and failures are placed right at that boundary. Clock, time zone and process id are
 * fixed so that headers and footers can be rebuilt for comparison.
 */
#include "tracer/file_channel_classes.h"
#include "tracer/mapped_file_writer.h"
#include "tracer/trace_file_header.h"

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/tracer/file_channels.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/scoped_environment.h"
#include "support/temp_directory.h"
#include "support/test_record.h"

namespace {

using uvo::result_t;
using uvo::iface_ptr_t;
using uvo::trace::MappedFileWriter;
using uvo::tracer::IChannel;
using uvo::tracer::IFileChannelFactory;

constexpr std::uint64_t kWindow = MappedFileWriter::kWindowSize;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::string Str(const uvo::types::string_t& text) {
  return std::string(text.data(), text.size());
}

using Record = uvo::test::TestRecord;

std::uint64_t Moment() {
  uvo::datetime::TimeStamp time;
  time.SetFromFields(2021, 5, 29, 12, 0, 5, 0, 0);
  return time.Value();
}

// The creator the system module hands out, a fixed clock and process id (so the header and footer
// are known texts) and a folder for the files.
class FileChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    iface_ptr_t<uvo::IObjectFactory> factory;
    ASSERT_EQ(uvo::trace::FileChannelClass().createFactory(nullptr, factory.put()), uvo::sOk);
    ASSERT_EQ(factory->CreateInstance(nullptr, IFileChannelFactory::Iid, creator_.put_void()), uvo::sOk);
  }
  void TearDown() override { pal::test::ClearAllFailures(); }

  iface_ptr_t<IChannel> Create(const std::string& name, const char* headerText = nullptr) {
    iface_ptr_t<IChannel> channel;
    const std::u16string path = dir_.WideFile(name);
    EXPECT_EQ(creator_->CreateChannelWithText(path.c_str(), headerText, channel.put()), uvo::sOk);
    return channel;
  }

  // A null text must not be measured, since taking the length of a null pointer is undefined. It
  // is passed on with length 0.
  std::string Header(const char* text = nullptr) {
    return Str(uvo::trace::BuildTraceFileHeader(text, text != nullptr ? std::char_traits<char>::length(text) : 0));
  }
  std::string Footer() { return Str(uvo::trace::BuildTraceFileFooter()); }

  // POSIX counts the offset westwards, so "-3" means three hours ahead of UTC. As the first member
  // it is in force before the clock is set and the creator is made.
  uvo::test::ScopedEnvironmentVariable tz_{"TZ", "<+03>-3"};
  pal::test::ScopedSystemClock clock_{Moment()};
  pal::test::ScopedProcessId processId_{1234};
  uvo::test::TempDirectory dir_;
  iface_ptr_t<IFileChannelFactory> creator_;
};

TEST_F(FileChannel, NewFileHoldsHeaderLinesAndFooterAndIsCutToThem) {
  const std::string path = dir_.File("a.log");
  {
    iface_ptr_t<IChannel> channel = Create("a.log", "host text");
    ASSERT_TRUE(channel);
    // The file is a whole window while the channel is open.
    EXPECT_EQ(SizeOf(path), kWindow);
    const std::string prefix = "12:00:05\t";
    const Record first(prefix, "first");
    // 1001 is one above the channel's starting level of 1000, so this record is dropped and
    // answered with sFalse.
    const Record dropped(prefix, "too verbose", 1001);
    const Record second("", "second");
    EXPECT_EQ(channel->Write(&first), uvo::sOk);
    EXPECT_EQ(channel->Write(&dropped), uvo::sFalse);
    EXPECT_EQ(channel->Write(&second), uvo::sOk);
  }
  const std::string expected = Header("host text") + "12:00:05\tfirst\r\nsecond\r\n" + Footer();
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(SizeOf(path), expected.size());
  EXPECT_EQ(Footer().size(), uvo::trace::TraceFileFooterLength());
}

TEST_F(FileChannel, NewFileIsOwnerOnlyAndALinkAtTheNameIsNotFollowed) {
  { EXPECT_TRUE(Create("own.log")); }
  struct stat info {};
  ASSERT_EQ(::stat(dir_.File("own.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string target = dir_.File("target");
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(::symlink(target.c_str(), dir_.File("link.log").c_str()), 0);
  iface_ptr_t<IChannel> channel;
  const std::u16string link = dir_.WideFile("link.log");
  EXPECT_EQ(creator_->CreateChannel(link.c_str(), channel.put()), uvo::ResultFromWin32Error(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_FALSE(channel);
  EXPECT_EQ(ReadAll(target), "keep");
}

TEST_F(FileChannel, LineAcrossAWindowBoundaryReadsBackContiguous) {
  const std::string path = dir_.File("cross.log");
  const std::string header = Header();
  // The first line ends 10 bytes short of the boundary, the second crosses it.
  const std::string filler(kWindow - header.size() - 10 - 2, 'f');
  std::string crossing(100, 'c');
  // Header, filler and line end leave 10 bytes in the first window, so characters 0 to 9 of this
  // line go there: '<' is the last byte of that window and '>' the first of the next.
  crossing[9] = '<';
  crossing[10] = '>';
  {
    iface_ptr_t<IChannel> channel = Create("cross.log");
    ASSERT_TRUE(channel);
    const Record one("", filler);
    const Record two("", crossing);
    ASSERT_EQ(channel->Write(&one), uvo::sOk);
    ASSERT_EQ(channel->Write(&two), uvo::sOk);
    EXPECT_EQ(SizeOf(path), 2 * kWindow);
  }
  const std::string content = ReadAll(path);
  EXPECT_EQ(content, header + filler + "\r\n" + crossing + "\r\n" + Footer());
  EXPECT_EQ(content.substr(kWindow - 1, 2), "<>");
}

TEST_F(FileChannel, ExistingFileGetsANewHeaderBehindItsContent) {
  const std::string path = dir_.File("old.log");
  // The old content ends 902,848 bytes into its window (3,000,000 - 2,097,152), so the new header
  // has to start in the middle of the mapping, not at its beginning.
  const std::string old(3000000, 'o');
  { std::ofstream(path, std::ios::binary) << old; }
  {
    iface_ptr_t<IChannel> channel = Create("old.log");
    ASSERT_TRUE(channel);
    // The window that holds the end of the file starts at 2,097,152.
    EXPECT_EQ(SizeOf(path), 2097152 + kWindow);
    const Record line("", "appended");
    EXPECT_EQ(channel->Write(&line), uvo::sOk);
  }
  EXPECT_EQ(ReadAll(path), old + Header() + "appended\r\n" + Footer());
}

TEST_F(FileChannel, FlushAnswersZeroAndTheReservedCreationIsNotImplemented) {
  iface_ptr_t<IChannel> channel = Create("flush.log");
  ASSERT_TRUE(channel);
  iface_ptr_t<uvo::tracer::IChannelFlush> flush;
  ASSERT_EQ(channel->QueryInterface(uvo::tracer::IChannelFlush::Iid, flush.put_void()), uvo::sOk);
  // The channel is still open, so both reads take in the whole window with its unused part. Flush
  // must change none of it.
  const std::string before = ReadAll(dir_.File("flush.log"));
  EXPECT_EQ(flush->Flush(), uvo::sOk);
  EXPECT_EQ(ReadAll(dir_.File("flush.log")), before);

  iface_ptr_t<uvo::tracer::IChannelLevel> level;
  ASSERT_EQ(channel->QueryInterface(0, level.put_void()), uvo::sOk);
  EXPECT_EQ(level->GetLevel(), 1000u);

  EXPECT_EQ(creator_->CreateChannelReserved(), uvo::eNotImplemented);
  EXPECT_EQ(uvo::eNotImplemented, uvo::MakeResult(0x80000043));
}

TEST_F(FileChannel, CreationFailuresCreateNothing) {
  iface_ptr_t<IChannel> channel;
  EXPECT_EQ(creator_->CreateChannel(nullptr, channel.put()), uvo::MakeResult(0x80000046));
  const std::u16string missing = dir_.WideFile("no/such/folder.log");
  EXPECT_EQ(creator_->CreateChannel(missing.c_str(), channel.put()), uvo::ResultFromWin32Error(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(channel);

  // A full disk shows when the window is mapped.
  pal::test::FailNext("CreateFileMappingW", ERROR_DISK_FULL);
  const std::u16string full = dir_.WideFile("full.log");
  EXPECT_EQ(creator_->CreateChannel(full.c_str(), channel.put()), uvo::ResultFromWin32Error(ERROR_DISK_FULL));
  EXPECT_FALSE(channel);
  // SizeOf gives 0 for an absent file and for an empty one, so this shows that no space was left
  // in use.
  EXPECT_EQ(SizeOf(dir_.File("full.log")), 0u);
}

// A file that may not grow past its first window stands in for a full disk: the header that
// would cross into the second window fails the creation, and the error is the disk's.
TEST_F(FileChannel, AHeaderThatCannotBeWrittenFailsTheCreation) {
  const std::string path = dir_.File("edge.log");
  // Ten bytes are left in the window, so the header is split: its first 10 bytes fit and the rest
  // needs a second window.
  const std::string old(kWindow - 10, 'o');
  { std::ofstream(path, std::ios::binary) << old; }
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  // Growing a file past the limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the call fails with an error that the channel can report.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit small = limit;
  // Only the soft limit is lowered, so it can be raised again afterwards without extra rights.
  small.rlim_cur = kWindow;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  iface_ptr_t<IChannel> channel;
  const std::u16string wide = dir_.WideFile("edge.log");
  // The result is kept and checked once the limit and the signal handler are back, so that they
  // affect the creation and not the test's own output.
  const result_t created = creator_->CreateChannel(wide.c_str(), channel.put());
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(created, uvo::ResultFromWin32Error(ERROR_DISK_FULL));
  EXPECT_FALSE(channel);
  // The old content is whole; what fitted of the header stays behind it, nothing more.
  const std::string content = ReadAll(path);
  ASSERT_EQ(content.size(), kWindow);
  EXPECT_EQ(content.substr(0, old.size()), old);
  EXPECT_EQ(content.substr(old.size()), Header().substr(0, 10));
}

TEST_F(FileChannel, AWindowThatCannotBeMappedLeavesTheChannelNotReady) {
  const std::string path = dir_.File("lost.log");
  const std::string header = Header();
  {
    iface_ptr_t<IChannel> channel = Create("lost.log");
    ASSERT_TRUE(channel);
    // A full window of text behind the header cannot fit in the first window, so this Write has to
    // map the second.
    const std::string big(kWindow, 'b');
    const Record line("", big);
    // Planned after the channel exists: its first window is mapped by then, so the failure meets
    // the second.
    pal::test::FailNext("MapViewOfFile", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(channel->Write(&line), uvo::ResultFromWin32Error(ERROR_NOT_ENOUGH_MEMORY));
    const Record later("", "later");
    // The answer changes from the mapping error to eNotReady: after the failure the channel
    // refuses even a line this short.
    EXPECT_EQ(channel->Write(&later), uvo::eNotReady);
    EXPECT_EQ(uvo::eNotReady, uvo::MakeResult(0x80000063));
  }
  // What filled the first window stays; nothing behind it.
  const std::string content = ReadAll(path);
  // Exactly one window: the part of the line that fitted stays, and closing the channel added no
  // footer.
  ASSERT_EQ(content.size(), kWindow);
  EXPECT_EQ(content.substr(0, header.size()), header);
  EXPECT_EQ(content.back(), 'b');
}

TEST_F(FileChannel, LinesFromSeveralThreadsStayWholeAcrossWindows) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 3000;
  const std::string path = dir_.File("threads.log");
  {
    iface_ptr_t<IChannel> channel = Create("threads.log");
    ASSERT_TRUE(channel);
    std::latch start(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value, because by reference the thread would read it while the loop is
      // changing it.
      writers.emplace_back([&, t] {
        const std::string prefix = "thread " + std::to_string(t) + "\t";
        const std::string message(400, static_cast<char>('a' + t));
        // A line is 9 + 400 + 2 = 411 bytes, and 4 * 3000 of them make 4,932,000 bytes, enough to
        // pass through more than four windows.
        const Record line(prefix, message);
        start.arrive_and_wait();
        for (int i = 0; i < kLinesEach; ++i) EXPECT_EQ(channel->Write(&line), uvo::sOk);
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  const std::string content = ReadAll(path);
  const std::string header = Header();
  ASSERT_EQ(content.substr(0, header.size()), header);
  const std::string body = content.substr(header.size(), content.size() - header.size() - Footer().size());
  int counts[kThreads] = {};
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t end = body.find("\r\n", at);
    // The test must stop here when no line end is found: npos + 2 wraps round to 1, and the loop
    // would never finish.
    ASSERT_NE(end, std::string::npos);
    const std::string line = body.substr(at, end - at);
    // "thread " has 7 characters, so the number is at index 7. Only one digit is read, so kThreads
    // must not go above 10. A line too short gives -1, which the next check refuses before counts
    // is indexed.
    const int t = line.size() > 7 ? line[7] - '0' : -1;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 20);
    EXPECT_EQ(line, "thread " + std::to_string(t) + "\t" + std::string(400, static_cast<char>('a' + t)));
    ++counts[t];
    at = end + 2;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kLinesEach);
  EXPECT_GT(content.size(), 4 * kWindow);
}

// The writer alone: where its window lies and what a full window means.
class MappedWriter : public ::testing::Test {
 protected:
  // The file handle moves into the writer, and the writer is returned by value. No channel is
  // involved, so the file gets neither header nor footer.
  MappedFileWriter Attached(const std::string& name) {
    uvo::windows::FileHandle file;
    EXPECT_EQ(uvo::trace::OpenTraceFile(dir_.WideFile(name).c_str(), nullptr, file), uvo::sOk);
    MappedFileWriter writer;
    EXPECT_EQ(writer.Attach(std::move(file)), uvo::sOk);
    return writer;
  }

  uvo::test::TempDirectory dir_;
};

TEST_F(MappedWriter, AFullWindowMovesOnlyWithTheNextWrite) {
  const std::string path = dir_.File("w.bin");
  MappedFileWriter writer = Attached("w.bin");
  ASSERT_TRUE(writer.IsOpen());
  const std::string block(kWindow, 'x');
  // The block ends exactly where the window ends. The file stays one window long, because the next
  // window is added only when there is a byte to put in it.
  ASSERT_EQ(writer.Write(block.data(), block.size()), uvo::sOk);
  EXPECT_EQ(writer.DataEnd(), kWindow);
  EXPECT_EQ(SizeOf(path), kWindow);
  // Empty ranges write nothing and do not move the window.
  const uvo::trace::ByteSpan ranges[] = {{"", 0}, {"ab", 2}, {"", 0}, {"c", 1}};
  ASSERT_EQ(writer.WriteRanges(ranges), uvo::sOk);
  EXPECT_EQ(writer.DataEnd(), kWindow + 3);
  EXPECT_EQ(SizeOf(path), 2 * kWindow);
  EXPECT_EQ(writer.Flush(), uvo::sOk);
  // Close cuts the file from two windows to kWindow + 3 bytes. Read before that, it would have
  // unused bytes behind "abc".
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(writer.Write("x", 1), uvo::eNotReady);
  EXPECT_EQ(ReadAll(path), block + "abc");
}

TEST_F(MappedWriter, AMovedWriterCarriesItsFile) {
  const std::string path = dir_.File("m.bin");
  MappedFileWriter first = Attached("m.bin");
  ASSERT_EQ(first.Write("one", 3), uvo::sOk);
  MappedFileWriter second(std::move(first));
  // The moved-from writer is used on purpose: it must count as closed and refuse writes, so that
  // just one writer owns the file and cuts it at the end.
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(first.Write("lost", 4), uvo::eNotReady);
  ASSERT_EQ(second.Write("two", 3), uvo::sOk);
  MappedFileWriter third;
  third = std::move(second);
  third.Close();
  EXPECT_EQ(ReadAll(path), "onetwo");
}

}  // namespace
