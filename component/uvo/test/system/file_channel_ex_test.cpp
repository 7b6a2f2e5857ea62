/*
 * Runs the ring-buffered trace channel against real files in a temporary folder and compares the
 * bytes with texts built by the same header and footer functions. Write hands a line over and a
 * writer thread puts it in the file later, so the tests read the file after a Flush or after the
 * last reference is dropped, which also adds the footer. A fixed clock keeps headers and footers
 * repeatable. Other tests make system calls fail to see which error is returned, whether a thread
 * is left running and where the mask continues. The last one records made-up waits and checks the
 * statistics.
 */
#include "tracer/file_channel_ex.h"
#include "tracer/file_channel_classes.h"
#include "tracer/trace_file_header.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/tracer/file_channels.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "support/temp_directory.h"
#include "support/test_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::result_t;
using uvo::trace::FileChannelEx;
using uvo::tracer::IChannel;
using uvo::tracer::IChannelFlush;
using uvo::tracer::IChannelLevel;
using uvo::tracer::IFileChannelFactory;
using uvo::tracer::MaskRange;
using uvo::tracer::TraceRecord;
namespace buffered = uvo::trace::buffered;

// 2021-06-29 12:00:05 UTC.
constexpr ULONGLONG kFixedTime = 132694416050000000ull;

using Record = uvo::test::TestRecord;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string Header(std::string_view text = {}) {
  const uvo::types::string_t header = uvo::trace::BuildTraceFileHeader(text.data(), text.size());
  return {header.data(), header.size()};
}

std::string Footer() {
  const uvo::types::string_t footer = uvo::trace::BuildTraceFileFooter();
  return {footer.data(), footer.size()};
}

// XOR with the mask repeated from the first byte.
std::string Unmask(std::string_view bytes, const std::vector<std::uint8_t>& mask) {
  std::string plain(bytes);
  // The mask must not be empty, since the index is taken modulo its size. With 3 mask bytes, byte
  // 4 uses mask[1].
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(plain[i] ^ mask[i % mask.size()]);
  return plain;
}

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that has a
// result. On failure the creator stays empty.
iface_ptr_t<IFileChannelFactory> MakeCreator() {
  uvo::IObjectFactory* factory = nullptr;
  EXPECT_EQ(uvo::trace::FileChannelExClass().createFactory(nullptr, &factory), uvo::sOk);
  iface_ptr_t<IFileChannelFactory> creator;
  if (factory != nullptr) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IFileChannelFactory::Iid, creator.put_void()), uvo::sOk);
    factory->Release();
  }
  return creator;
}

// The view holds its own reference to the channel, so a test that waits for the footer must drop
// its views as well as the channel pointer.
template <class T>
iface_ptr_t<T> Query(IChannel* channel) {
  iface_ptr_t<T> view;
  EXPECT_EQ(channel->QueryInterface(T::Iid, view.put_void()), uvo::sOk);
  return view;
}

class BufferedFileChannel : public ::testing::Test {
 protected:
  iface_ptr_t<IChannel> Create(const std::string& name, const char* headerText = nullptr,
                               const std::vector<std::uint8_t>& mask = {}) {
    // The end pointer lies one past the last mask byte. An empty vector gives two equal pointers,
    // and the file is then written as plain text.
    const MaskRange range{mask.data(), mask.data() + mask.size()};
    iface_ptr_t<IChannel> channel;
    EXPECT_EQ(creator_->CreateChannelEx(dir_.WideFile(name).c_str(), headerText, &range, channel.put()), uvo::sOk);
    return channel;
  }

  pal::test::ScopedSystemClock clock_{kFixedTime};
  uvo::test::TempDirectory dir_;
  iface_ptr_t<IFileChannelFactory> creator_ = MakeCreator();
};

TEST_F(BufferedFileChannel, FileHoldsHeaderLinesAndFooterInOrder) {
  iface_ptr_t<IChannel> channel;
  ASSERT_EQ(creator_->CreateChannelWithText(dir_.WideFile("plain.log").c_str(), "run 7", channel.put()), uvo::sOk);
  // The record is a temporary that is gone after this statement, while the writer thread may run
  // later, so Write must be done with its text before it returns.
  EXPECT_EQ(channel->Write(&Record("prefix\t", "first")), uvo::sOk);
  EXPECT_EQ(channel->Write(&Record("", "second")), uvo::sOk);
  channel.reset();
  EXPECT_EQ(ReadWholeFile(dir_.File("plain.log")), Header("run 7") + "prefix\tfirst\r\nsecond\r\n" + Footer());

  // Without header text; a second channel on the same file appends behind the first one's footer.
  ASSERT_EQ(creator_->CreateChannel(dir_.WideFile("plain.log").c_str(), channel.put()), uvo::sOk);
  EXPECT_EQ(channel->Write(&Record("", "third")), uvo::sOk);
  channel.reset();
  EXPECT_EQ(ReadWholeFile(dir_.File("plain.log")),
            Header("run 7") + "prefix\tfirst\r\nsecond\r\n" + Footer() + Header() + "third\r\n" + Footer());
}

TEST_F(BufferedFileChannel, MaskedFileUnmasksFromTheStartOfEachHeader) {
  // A text whose length is not a multiple of 7 leaves the mask part-way through, so a restart at
  // the wrong place shows. The 0x00 leaves its byte unchanged.
  const std::vector<std::uint8_t> mask = {0x5A, 0x00, 0xFF, 0x13, 0x77, 0x81, 0x3C};
  const std::string older = "older plain content\r\n";
  WriteWholeFile(dir_.File("masked.log"), older);

  iface_ptr_t<IChannel> channel = Create("masked.log", "masked run", mask);
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->Write(&Record("p: ", "one")), uvo::sOk);
  EXPECT_EQ(Query<IChannelFlush>(channel.get())->Flush(), uvo::sOk);  // the mask position carries over
  EXPECT_EQ(channel->Write(&Record("p: ", std::string(100, 'x'))), uvo::sOk);
  channel.reset();
  const std::string first = Header("masked run") + "p: one\r\np: " + std::string(100, 'x') + "\r\n" + Footer();

  // The next channel on the file starts the mask again at its own header.
  channel = Create("masked.log", nullptr, mask);
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->Write(&Record("", "two")), uvo::sOk);
  channel.reset();
  const std::string second = Header() + "two\r\n" + Footer();

  const std::string file = ReadWholeFile(dir_.File("masked.log"));
  // The size is asserted first because the view below is made from a pointer and a length and
  // would reach past the end of a shorter file.
  ASSERT_EQ(file.size(), older.size() + first.size() + second.size());
  EXPECT_EQ(file.substr(0, older.size()), older);
  const std::string_view masked(file.data() + older.size(), first.size());
  EXPECT_NE(masked, first);
  EXPECT_EQ(Unmask(masked, mask), first);
  EXPECT_EQ(Unmask(std::string_view(file).substr(older.size() + first.size()), mask), second);
}

TEST_F(BufferedFileChannel, LevelAndViews) {
  iface_ptr_t<IChannel> channel = Create("level.log");
  ASSERT_TRUE(channel);
  iface_ptr_t<IChannelLevel> level = Query<IChannelLevel>(channel.get());
  void* first = nullptr;
  // Id 0 gives the same pointer as the level view. The query adds a reference, which has to be
  // given back by hand through the interface the raw pointer stands for.
  ASSERT_EQ(channel->QueryInterface(0, &first), uvo::sOk);
  EXPECT_EQ(first, static_cast<void*>(level.get()));
  static_cast<IChannelLevel*>(first)->Release();
  void* none = &first;
  EXPECT_EQ(channel->QueryInterface(IFileChannelFactory::Iid, &none), uvo::eNoInterface);
  EXPECT_EQ(none, nullptr);

  EXPECT_EQ(level->GetLevel(), 1000u);
  level->SetLevel(500);
  EXPECT_EQ(level->GetLevel(), 500u);
  // With the level at 500, a record of 600 is dropped and answered with sFalse, which is a success
  // code. A record of exactly 500 is still written.
  EXPECT_EQ(channel->Write(&Record("", "dropped", 600)), uvo::sFalse);
  EXPECT_EQ(channel->Write(&Record("", "kept", 500)), uvo::sOk);
  EXPECT_EQ(channel->Write(nullptr), uvo::eInvalidArgument);
  level.reset();
  channel.reset();
  EXPECT_EQ(ReadWholeFile(dir_.File("level.log")), Header() + "kept\r\n" + Footer());
}

TEST_F(BufferedFileChannel, LineLongerThanTheRingIsWrittenCompletely) {
  // This is 0x1234 = 4660 bytes more than twice kRingMask, so the line cannot lie in the ring in
  // one piece and has to pass through in parts while the writer empties it.
  std::string message(2 * buffered::kRingMask + 0x1234, '\0');
  // The characters run from '!' (33) to 'y' (121) and repeat after 89. None is a line break, and a
  // lost or doubled stretch shifts the pattern unless its length is a multiple of 89.
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('!' + i % 89);
  const std::vector<std::uint8_t> mask = {0xA5, 0x3C, 0x0F};
  iface_ptr_t<IChannel> channel = Create("long.log", nullptr, mask);
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->Write(&Record("long: ", message)), uvo::sOk);
  EXPECT_EQ(channel->Write(&Record("", "after")), uvo::sOk);
  EXPECT_EQ(Query<IChannelFlush>(channel.get())->Flush(), uvo::sOk);
  const std::string expected = Header() + "long: " + message + "\r\nafter\r\n";
  EXPECT_EQ(Unmask(ReadWholeFile(dir_.File("long.log")), mask), expected);
  channel.reset();
  EXPECT_EQ(Unmask(ReadWholeFile(dir_.File("long.log")), mask), expected + Footer());
}

TEST_F(BufferedFileChannel, FlushReturnsOnlyAfterEveryEarlierLineIsInTheFile) {
  iface_ptr_t<IChannel> channel = Create("flush.log");
  ASSERT_TRUE(channel);
  const std::string path = dir_.File("flush.log");
  // Each thread's lines must all be in the file when its Flush returns, whatever the other
  // thread writes meanwhile.
  auto run = [&](char tag, std::vector<std::string>& failures) {
    iface_ptr_t<IChannelFlush> flush = Query<IChannelFlush>(channel.get());
    std::string written;
    for (int round = 0; round < 60; ++round) {
      // A round has one to four lines: round 4 has one, round 7 has four. The length changes too:
      // in round 14 the filler is 14 * 37 % 500 = 18 characters.
      for (int line = 0; line <= round % 4; ++line) {
        const std::string message = std::string(1, tag) + std::to_string(round) + "." + std::to_string(line) +
                                    std::string(static_cast<std::size_t>(round * 37 % 500), tag);
        // Failures go into a list that belongs to this thread alone, so no lock is needed. The
        // lists are compared after the join.
        if (channel->Write(&Record("", message)) != uvo::sOk) failures.push_back("write " + message);
        written = message + "\r\n";
      }
      if (flush->Flush() != uvo::sOk) failures.push_back("flush");
      // The other thread's lines may lie before or behind, so the whole file is searched. The line
      // looked for is the last one this thread wrote before its Flush.
      if (ReadWholeFile(path).find(written) == std::string::npos) failures.push_back("missing " + written);
    }
  };
  std::vector<std::string> failuresA, failuresB;
  std::thread other(run, 'b', std::ref(failuresB));
  run('a', failuresA);
  other.join();
  EXPECT_EQ(failuresA, std::vector<std::string>{});
  EXPECT_EQ(failuresB, std::vector<std::string>{});
}

TEST_F(BufferedFileChannel, OpenFailuresAreReturnedAndLeaveNoThread) {
  // The count is static and covers the whole process, so a thread left over from an earlier test
  // would spoil the checks below.
  ASSERT_EQ(FileChannelEx::RunningWriterThreads(), 0u);
  iface_ptr_t<IChannel> channel;
  EXPECT_EQ(creator_->CreateChannel(dir_.WideFile("missing/trace.log").c_str(), channel.put()), uvo::ePathNotFound);
  EXPECT_FALSE(channel);
  EXPECT_EQ(FileChannelEx::RunningWriterThreads(), 0u);

  // An empty path is a path that cannot be opened, not the channel's current one.
  EXPECT_TRUE(UVO_FAILED(creator_->CreateChannel(u"", channel.put())));
  EXPECT_FALSE(channel);
  EXPECT_EQ(creator_->CreateChannel(nullptr, channel.put()), uvo::eInvalidArgument);
  EXPECT_EQ(creator_->CreateChannel(dir_.WideFile("x.log").c_str(), nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(FileChannelEx::RunningWriterThreads(), 0u);
  EXPECT_EQ(creator_->CreateChannelReserved(), uvo::eNotImplemented);
}

TEST_F(BufferedFileChannel, NewFileIsOwnerOnlyAndALinkAtTheNameIsNotFollowed) {
  { EXPECT_TRUE(Create("own.log")); }
  struct stat info {};
  ASSERT_EQ(::stat(dir_.File("own.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string target = dir_.File("target");
  WriteWholeFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), dir_.File("link.log").c_str()), 0);
  iface_ptr_t<IChannel> channel;
  EXPECT_EQ(creator_->CreateChannel(dir_.WideFile("link.log").c_str(), channel.put()),
            uvo::ResultFromWin32Error(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_FALSE(channel);
  EXPECT_EQ(ReadWholeFile(target), "keep");
  EXPECT_EQ(FileChannelEx::RunningWriterThreads(), 0u);
}

TEST_F(BufferedFileChannel, WriteErrorShowsOnLaterWritesAndTheMaskStaysInStep) {
  const std::vector<std::uint8_t> mask = {0x11, 0x22, 0x33, 0x44, 0x55};
  iface_ptr_t<IChannel> channel = Create("error.log", nullptr, mask);
  ASSERT_TRUE(channel);
  iface_ptr_t<IChannelFlush> flush = Query<IChannelFlush>(channel.get());
  // Two failed writes; each Write right after a flush reports the writer's last result, which the
  // writer cannot change while that Write holds the state lock.
  pal::test::FailNext("WriteFile", ERROR_DISK_FULL, 2);
  // The failure happens later, on the writer thread, so this Write still succeeds. Flush answers
  // sOk as well: it tells that the line was dealt with, not that it reached the file.
  EXPECT_EQ(channel->Write(&Record("", "lost")), uvo::sOk);
  EXPECT_EQ(flush->Flush(), uvo::sOk);
  EXPECT_EQ(channel->Write(&Record("", "lost too")), uvo::eOutOfSpace);
  EXPECT_EQ(flush->Flush(), uvo::sOk);
  // The error reported here belongs to the second failed write. This record is accepted all the
  // same and does reach the file, and the next Write then reports that success.
  EXPECT_EQ(channel->Write(&Record("", "kept")), uvo::eOutOfSpace);
  EXPECT_EQ(flush->Flush(), uvo::sOk);
  EXPECT_EQ(channel->Write(&Record("", "last")), uvo::sOk);
  flush.reset();
  channel.reset();
  // Unmask goes by position in the file, so "kept" is readable only if the two failed writes did
  // not move the mask on.
  EXPECT_EQ(Unmask(ReadWholeFile(dir_.File("error.log")), mask), Header() + "kept\r\nlast\r\n" + Footer());
}

// Construction failures are reported with the channel's source file and the line of the step.
class ChannelProbe final : public FileChannelEx {
 public:
  ~ChannelProbe() = default;
  // The probe lives on the stack, so the counts are fixed and Release must not delete it.
  std::int32_t AddRef() noexcept override { return 1; }
  std::int32_t Release() noexcept override { return 1; }
  result_t QueryInterface(uvo::iid_t, void**) noexcept override { return uvo::eNoInterface; }
};

TEST(BufferedFileChannelConstruction, FailuresNameTheSourceFileAndStep) {
  struct Case {
    const char* function;
    std::int32_t line;
  };
  for (const Case c : {Case{"CreateEventW", 23}, Case{"_beginthreadex", 27}}) {
    SCOPED_TRACE(c.function);
    pal::test::ScopedFailure failure(c.function, ERROR_NOT_ENOUGH_MEMORY);
    try {
      ChannelProbe probe;
      // ADD_FAILURE lets the loop go on to the next case, where FAIL would leave the test.
      ADD_FAILURE() << "constructed";
    } catch (const uvo::CheckResultFailedException& exception) {
      EXPECT_STREQ(exception.File(), "component/uvo/source/system/source/tracer/file_channel_ex");
      EXPECT_EQ(exception.Line(), c.line);
      EXPECT_EQ(exception.ResultCode(), uvo::ResultFromWin32Error(ERROR_NOT_ENOUGH_MEMORY));
    }
    EXPECT_EQ(FileChannelEx::RunningWriterThreads(), 0u);
  }

  // Through the creator any construction failure reads as out of memory.
  uvo::test::TempDirectory dir;
  iface_ptr_t<IFileChannelFactory> creator = MakeCreator();
  pal::test::ScopedFailure failure("CreateEventW", ERROR_NOT_ENOUGH_MEMORY);
  iface_ptr_t<IChannel> channel;
  EXPECT_EQ(creator->CreateChannel(dir.WideFile("never.log").c_str(), channel.put()), uvo::eOutOfMemory);
  EXPECT_FALSE(channel);
  EXPECT_EQ(FileChannelEx::RunningWriterThreads(), 0u);
}

TEST_F(BufferedFileChannel, LongWaitsAreKeptWithTheWriterStepLog) {
  using Channel = uvo::Object<FileChannelEx, uvo::SimpleObjectFactory>;
  // The test calls methods of the class itself, not just its interfaces, so it holds a raw pointer
  // and has to release it by hand at the end.
  Channel* channel = nullptr;
  ASSERT_EQ(Channel::Create(nullptr, &channel), uvo::sOk);
  const MaskRange none{nullptr, nullptr};
  ASSERT_EQ(channel->Open(dir_.WideFile("waits.log").c_str(), nullptr, none), uvo::sOk);
  // Past the iteration that opened the file, so a request for its log waits for the next wake-up.
  ASSERT_EQ(channel->Flush(), uvo::sOk);

  // The second argument is the start of the wait and the fixed clock gives its end, so the length
  // is exactly the difference. One tick less than the shortest recorded wait is not counted.
  channel->RecordWait(buffered::kLockWait, kFixedTime - (buffered::kShortestRecordedWait - 1));
  EXPECT_EQ(channel->ReadWaitStatistics().waitCount, 0u);

  // The clock counts in ticks of 100 ns, so 20000 is 2 ms.
  channel->RecordWait(buffered::kLockWait, kFixedTime - 20000);
  buffered::WaitStatistics statistics = channel->ReadWaitStatistics();
  EXPECT_EQ(statistics.waitCount, 1u);
  EXPECT_EQ(statistics.totalWait, 20000u);
  EXPECT_EQ(statistics.fullRingWaitCount, 0u);
  EXPECT_EQ(statistics.longest[buffered::kLockWait], 20000u);
  const buffered::WaitSlot& slot = statistics.slots[buffered::kLockWait][0];
  EXPECT_EQ(slot.threadId, GetCurrentThreadId());
  EXPECT_EQ(slot.start, kFixedTime - 20000);
  EXPECT_EQ(slot.end, kFixedTime);
  EXPECT_EQ(slot.priority, THREAD_PRIORITY_NORMAL);
  EXPECT_LE(slot.ioPriority, 3u);
  EXPECT_EQ(slot.memoryPriority, 5u);
  // The waiting thread records the wait, but the step log comes from the writer thread, so it is
  // absent until that thread next wakes.
  EXPECT_FALSE(slot.stepLogAttached);

  // The writer thread attaches its log on its next wake-up.
  EXPECT_EQ(channel->Flush(), uvo::sOk);
  statistics = channel->ReadWaitStatistics();
  const buffered::WaitSlot& attached = statistics.slots[buffered::kLockWait][0];
  EXPECT_TRUE(attached.stepLogAttached);
  EXPECT_EQ(attached.steps.back().step, buffered::kStepWoken);
  EXPECT_TRUE(std::any_of(attached.steps.begin(), attached.steps.end(),
                          [](const buffered::StepEntry& entry) { return entry.step == buffered::kStepReopen; }));

  channel->RecordWait(buffered::kFullRingWait, kFixedTime - 30000);
  channel->RecordWait(buffered::kLockWait, kFixedTime - 15000);  // counted, not the longest
  for (std::uint64_t i = 0; i < buffered::kWaitSlotCount; ++i)
    channel->RecordWait(buffered::kLockWait, kFixedTime - 30000 - i * 10000);
  statistics = channel->ReadWaitStatistics();
  // The waits of 20000, 30000 and 15000 and the five from the loop make 8. The first one, which
  // was too short, is not among them.
  EXPECT_EQ(statistics.waitCount, 8u);
  EXPECT_EQ(statistics.fullRingWaitCount, 1u);
  EXPECT_EQ(statistics.fullRingWait, 30000u);
  EXPECT_EQ(statistics.totalWait, 20000u + 30000u + 15000u + 30000u + 40000u + 50000u + 60000u + 70000u);
  EXPECT_EQ(statistics.slots[buffered::kFullRingWait][0].start, kFixedTime - 30000);
  // Six longest lock waits went round the five slots: the sixth replaced the first.
  EXPECT_EQ(statistics.nextSlot[buffered::kLockWait], 1u);
  // A lock wait takes a slot only when it is the longest so far: 20000 went to slot 0, 30000 to
  // 60000 to slots 1 to 4, and 70000 back to slot 0. The wait of 15000 took none.
  EXPECT_EQ(statistics.slots[buffered::kLockWait][0].start, kFixedTime - 70000);
  EXPECT_EQ(statistics.slots[buffered::kLockWait][1].start, kFixedTime - 30000);
  channel->Release();
}

}  // namespace
