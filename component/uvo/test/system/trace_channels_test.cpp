/*
 * Exercises the trace channels: debugger, console, memory and the splitter that forwards to
 * others. Channels are created either through the module's class table, as a client would, or
 * directly on the heap when a test needs the implementation pointer. Output is captured by
 * replacing the debugger, the stream buffer of std::cout or the listed channels, and the memory
 * channel is read back as a raw image. Fixtures compare lock, block and reference counts after the
 * test, so a leaked reference fails in TearDown. Heap failures are injected to check that a failed
 * call leaves the earlier state intact.
 */
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/tracer/channels.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/recording_channel.h"
#include "support/test_record.h"
#include "support/test_services.h"

#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::iid_t;
using uvo::result_t;
using uvo::tracer::IChannel;
using uvo::tracer::IChannelLevel;
using uvo::tracer::IChannelList;
using uvo::tracer::IMemoryChannel;
using uvo::tracer::TraceRecord;
namespace memory_trace = uvo::trace::memory_trace;

using Record = uvo::test::TestRecord;

// Creates the channel and hands over a single reference: the returned pointer takes its own before
// the creator's is released. The optional impl is a plain pointer without a reference, valid only
// while the channel lives. If creation fails, the result is empty and impl is set to null.
template <class Impl>
iface_ptr_t<IChannel> MakeHeapChannel(Impl** impl = nullptr) {
  using Object = uvo::Object<Impl, uvo::SimpleObjectFactory>;
  Object* object = nullptr;
  EXPECT_EQ(Object::Create(nullptr, &object), uvo::sOk);
  if (impl != nullptr) *impl = object;
  iface_ptr_t<IChannel> channel;
  if (object != nullptr) {
    channel.assign(static_cast<IChannel*>(object));
    object->Release();
  }
  return channel;
}

// Replaces the standard output stream's buffer for one scope.
class CoutRedirect {
 public:
  // rdbuf installs the new buffer and returns the old one, which the destructor puts back. The
  // target must outlive this object, so tests declare it first.
  explicit CoutRedirect(std::streambuf* target) : saved_(std::cout.rdbuf(target)) {}
  ~CoutRedirect() {
    std::cout.rdbuf(saved_);
    std::cout.clear();
  }
  CoutRedirect(const CoutRedirect&) = delete;
  CoutRedirect& operator=(const CoutRedirect&) = delete;

 private:
  std::streambuf* saved_;
};

// A stream buffer that refuses every character.
class RefusingBuffer final : public std::streambuf {
 protected:
  // With no put area set, single characters arrive here and blocks in xsputn, so both have to
  // refuse for every write to fail.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char_type*, std::streamsize) override { return 0; }
};

// ---------------------------------------------------------------------------
// Creation through the module's factories
// ---------------------------------------------------------------------------

constexpr uvo::ModuleClassEntry kChannelClasses[] = {
    uvo::ModuleClass<uvo::trace::ChannelSplitter>(uvo::trace::kChannelSplitterClassId),
    uvo::ModuleClass<uvo::trace::DebugOutputChannel, uvo::SimpleObjectFactory>(uvo::trace::kDebugOutputChannelClassId),
    uvo::ModuleClass<uvo::trace::MemoryChannel, uvo::SimpleObjectFactory>(uvo::trace::kMemoryChannelClassId),
    uvo::ModuleClass<uvo::trace::ConsoleChannel, uvo::SimpleObjectFactory>(uvo::trace::kConsoleChannelClassId),
};

class ChannelFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
  }
  // Runs after the test body, whose local pointers are gone by then, so any lock, block or
  // allocator reference still counted here has leaked.
  void TearDown() override {
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
    pal::test::ClearAllFailures();
  }

  // Follows the two steps of a client: the class table yields a factory object, and its
  // IObjectFactory view creates the instance. The factory is released on return while the instance
  // lives on in out.
  result_t Create(uvo::clsid_t classId, iid_t iid, iface_ptr_t<uvo::IObject>& out) {
    iface_ptr_t<uvo::IObject> factoryObject;
    const result_t found = uvo::DispatchModuleClass(kChannelClasses, &locator_, classId, factoryObject.put());
    if (UVO_FAILED(found)) return found;
    auto factory = uvo::query_interface_cast<uvo::IObjectFactory>(factoryObject.get());
    if (!factory) return uvo::eNoInterface;
    return factory->CreateInstance(&locator_, iid, out.put_void());
  }

  // Taken when the fixture is constructed, so TearDown compares against this start value rather
  // than assuming zero.
  const std::int32_t liveAtStart_ = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

TEST_F(ChannelFactoryTest, EachClassAnswersItsInterfacesAndIdZeroWithTheFirst) {
  struct Case {
    uvo::clsid_t classId;
    std::vector<iid_t> views;  // the first one answers id 0
  };
  // The class ids are spelled out as numbers instead of through the constants, so a changed id
  // fails here.
  const Case cases[] = {
      {0x9EC3658A, {IChannel::Iid, IChannelList::Iid}},
      {0x9E242D65, {IChannelLevel::Iid, IChannel::Iid}},
      {0xD175B2A3, {IChannel::Iid, IMemoryChannel::Iid}},
      {0x45D26B24, {IChannelLevel::Iid, IChannel::Iid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classId);
    iface_ptr_t<uvo::IObject> byZero;
    ASSERT_EQ(Create(c.classId, 0, byZero), uvo::sOk);
    ASSERT_TRUE(byZero);
    iface_ptr_t<uvo::IObject> first;
    ASSERT_EQ(byZero->QueryInterface(c.views[0], first.put_void()), uvo::sOk);
    // Views of one object can have different addresses, so equal pointers prove that id 0 returned
    // the first view and not just some view.
    EXPECT_EQ(first.get(), byZero.get());
    for (iid_t view : c.views) {
      iface_ptr_t<uvo::IObject> answer;
      EXPECT_EQ(byZero->QueryInterface(view, answer.put_void()), uvo::sOk) << view;
      EXPECT_TRUE(answer);
    }
    // Starts out non-null, so the null check below shows that a refused query clears the output.
    void* unknown = &unknown;
    EXPECT_EQ(byZero->QueryInterface(0x12345678, &unknown), uvo::eNoInterface);
    EXPECT_EQ(unknown, nullptr);
  }
}

TEST_F(ChannelFactoryTest, OnlyTheSplitterTakesItsMemoryFromTheLocator) {
  iface_ptr_t<uvo::IObject> splitter;
  ASSERT_EQ(Create(uvo::trace::kChannelSplitterClassId, IChannel::Iid, splitter), uvo::sOk);
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
  iface_ptr_t<uvo::IObject> memory;
  ASSERT_EQ(Create(uvo::trace::kMemoryChannelClassId, IChannel::Iid, memory), uvo::sOk);
  // Still the splitter's one block: the memory channel is registered with SimpleObjectFactory and
  // does not draw on the locator's allocator.
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
}

TEST_F(ChannelFactoryTest, FailedConstructionIsTracedAsObject2Factory) {
  pal::test::ScopedFailure noHeap("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
  iface_ptr_t<uvo::IObject> memory;
  EXPECT_EQ(Create(uvo::trace::kMemoryChannelClassId, IChannel::Iid, memory), uvo::eOutOfMemory);
  EXPECT_FALSE(memory);
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, uvo::trace::LevelError);
  // Finding the text at position 0 is a prefix test, so details may follow the fixed message.
  EXPECT_EQ(lines[0].text.rfind(uvo::trace::kChannelConstructionFailure, 0), 0u) << lines[0].text;
}

// ---------------------------------------------------------------------------
// Channel levels
// ---------------------------------------------------------------------------

TEST(ChannelLevel, ChannelAtLevel500DropsLevel600AndWritesLevel500) {
  pal::test::ScopedDebugCapture debugger;
  std::stringbuf console;
  CoutRedirect redirect(&console);
  uvo::trace::MemoryChannel* memoryImpl = nullptr;

  struct Case {
    const char* name;
    iface_ptr_t<IChannel> channel;
    std::function<std::string()> written;
  };
  // Reading the console empties its buffer, while the memory case reports a running length. In
  // both, an unchanged value means that nothing was written since the last read.
  Case cases[] = {
      {"debugger", MakeHeapChannel<uvo::trace::DebugOutputChannel>(), [&] { return debugger.Take(); }},
      {"console", MakeHeapChannel<uvo::trace::ConsoleChannel>(),
       [&] {
         std::string text = console.str();
         console.str("");
         return text;
       }},
      {"memory", MakeHeapChannel<uvo::trace::MemoryChannel>(&memoryImpl),
       [&] { return std::to_string(memoryImpl->UsedLength()); }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.channel);
    const std::string before = c.written();
    // A channel that does not answer IChannelLevel has to offer its level through IMemoryChannel
    // instead.
    if (auto level = uvo::query_interface_cast<IChannelLevel>(c.channel.get())) {
      EXPECT_EQ(level->GetLevel(), 1000u);
      level->SetLevel(500);
      EXPECT_EQ(level->GetLevel(), 500u);
    } else {
      auto memory = uvo::query_interface_cast<IMemoryChannel>(c.channel.get());
      ASSERT_TRUE(memory);
      EXPECT_EQ(memory->GetLevel(), 1000u);
      memory->SetLevel(500);
      EXPECT_EQ(memory->GetLevel(), 500u);
    }
    // Higher numbers are more detailed. 600 is above the limit of 500 and is dropped with sFalse,
    // which is not an error; 500 itself still passes.
    EXPECT_EQ(c.channel->Write(&Record("P ", "too detailed", 600)), uvo::sFalse);
    EXPECT_EQ(c.written(), before);
    EXPECT_EQ(c.channel->Write(&Record("P ", "warning", 500)), uvo::sOk);
    EXPECT_NE(c.written(), before);
  }
}

// ---------------------------------------------------------------------------
// Debugger and console channels
// ---------------------------------------------------------------------------

TEST(DebugOutputChannel, WritesPrefixMessageAndLineFeed) {
  pal::test::ScopedDebugCapture debugger;
  auto channel = MakeHeapChannel<uvo::trace::DebugOutputChannel>();
  EXPECT_EQ(channel->Write(&Record("14:03:07.045\t0x1a2c\tERR\t", "disk full")), uvo::sOk);
  EXPECT_EQ(channel->Write(&Record("", "no prefix")), uvo::sOk);
  EXPECT_EQ(debugger.Take(), "14:03:07.045\t0x1a2c\tERR\tdisk full\nno prefix\n");
}

TEST(DebugOutputChannel, LineThatCannotBeBuiltIsOutOfMemory) {
  pal::test::ScopedDebugCapture debugger;
  auto channel = MakeHeapChannel<uvo::trace::DebugOutputChannel>();
  const std::string longMessage(100, 'm');  // beyond the string's inline buffer
  {
    // The channel and the message exist before the heap starts to fail, so the allocation that
    // fails belongs to building the line.
    pal::test::ScopedFailure noHeap("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(channel->Write(&Record("", longMessage)), uvo::eOutOfMemory);
  }
  // No partial line may reach the debugger.
  EXPECT_EQ(debugger.Take(), "");
}

TEST(ConsoleChannel, WritesPrefixMessageAndLineEndToStandardOutput) {
  std::stringbuf console;
  CoutRedirect redirect(&console);
  auto channel = MakeHeapChannel<uvo::trace::ConsoleChannel>();
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(channel->Write(&Record("INF\t", "started")), uvo::sOk);
  EXPECT_EQ(channel->Write(&Record("", withNul)), uvo::sOk);
  EXPECT_EQ(console.str(), "INF\tstarted\n" + withNul + "\n");
}

TEST(ConsoleChannel, StreamFailureIsReportedAndTheStreamReset) {
  auto channel = MakeHeapChannel<uvo::trace::ConsoleChannel>();
  RefusingBuffer refusing;
  {
    CoutRedirect redirect(&refusing);
    EXPECT_EQ(channel->Write(&Record("", "lost")), uvo::eUnspecified);
    // A failed write leaves an error state on the stream that would block later output, so the
    // channel must clear it. Checked inside this scope because CoutRedirect clears the state too
    // when it ends.
    EXPECT_TRUE(std::cout.good()) << "later writes are tried again";
  }
  std::stringbuf console;
  CoutRedirect redirect(&console);
  EXPECT_EQ(channel->Write(&Record("", "again")), uvo::sOk);
  EXPECT_EQ(console.str(), "again\n");
}

// ---------------------------------------------------------------------------
// Splitter
// ---------------------------------------------------------------------------

class ChannelSplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((uvo::CreateObjectInstance<uvo::trace::ChannelSplitter, uvo::LocatorObjectFactory>(&locator_, splitter_)),
              uvo::sOk);
    list_ = uvo::query_interface_cast<IChannelList>(splitter_.get());
    ASSERT_TRUE(list_);
  }
  // Both pointers refer to the same splitter and must go first. As members they would otherwise
  // live until the fixture is destroyed, and the counts below would still include them.
  void TearDown() override {
    list_.reset();
    splitter_.reset();
    pal::test::ClearAllFailures();
    EXPECT_EQ(first_.RefCount(), 1) << "the splitter released its channels";
    EXPECT_EQ(second_.RefCount(), 1);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  const std::int32_t liveAtStart_ = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator_;
  uvo::test::TestLocator locator_;
  // Members are destroyed in reverse order, so the channels outlive the splitter that refers to
  // them. Their count of 1 is the fixture's own share.
  uvo::test::RecordingChannel first_;
  uvo::test::RecordingChannel second_;
  iface_ptr_t<IChannel> splitter_;
  iface_ptr_t<IChannelList> list_;
};

TEST_F(ChannelSplitterTest, ForwardsEachRecordToEveryChannelInTheOrderAdded) {
  std::vector<std::string> order;
  first_.OnWrite([&](const TraceRecord&) { order.push_back("first"); });
  second_.OnWrite([&](const TraceRecord&) { order.push_back("second"); });
  ASSERT_EQ(list_->AddChannel(&first_), uvo::sOk);
  ASSERT_EQ(list_->AddChannel(&second_), uvo::sOk);
  // One reference belongs to the fixture and one to the list.
  EXPECT_EQ(first_.RefCount(), 2);

  const Record record("pre ", "message", 300);
  EXPECT_EQ(splitter_->Write(&record), uvo::sOk);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  for (const auto* channel : {&first_, &second_}) {
    const auto records = channel->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].prefix, "pre ");
    EXPECT_EQ(records[0].message, "message");
    EXPECT_EQ(records[0].level, 300u);
  }
}

TEST_F(ChannelSplitterTest, ResultsOfTheListedChannelsAreNotReported) {
  // An empty list is a success too.
  EXPECT_EQ(splitter_->Write(&Record("", "nobody listens")), uvo::sOk);
  first_.Answer(uvo::eUnspecified);
  second_.Answer(uvo::sFalse);
  ASSERT_EQ(list_->AddChannel(&first_), uvo::sOk);
  ASSERT_EQ(list_->AddChannel(&second_), uvo::sOk);
  EXPECT_EQ(splitter_->Write(&Record("", "x")), uvo::sOk);
  EXPECT_EQ(second_.Records().size(), 1u) << "a failing channel does not stop the others";
}

TEST_F(ChannelSplitterTest, RemovingTheFirstLeavesTheSecondAndUnknownIsNotFound) {
  ASSERT_EQ(list_->AddChannel(&first_), uvo::sOk);
  ASSERT_EQ(list_->AddChannel(&second_), uvo::sOk);
  ASSERT_EQ(list_->AddChannel(&first_), uvo::sOk);  // listed twice
  // The list was first, second, first. Removal takes the earliest match, so the count drops from 3
  // to 2 and the order becomes second, first, as the write below confirms.
  EXPECT_EQ(list_->RemoveChannel(&first_), uvo::sOk);
  EXPECT_EQ(first_.RefCount(), 2) << "only the first entry went";

  uvo::test::RecordingChannel stranger;
  EXPECT_EQ(list_->RemoveChannel(&stranger), uvo::eNotFound);
  EXPECT_EQ(list_->AddChannel(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(list_->RemoveChannel(nullptr), uvo::eInvalidArgument);

  std::vector<std::string> order;
  first_.OnWrite([&](const TraceRecord&) { order.push_back("first"); });
  second_.OnWrite([&](const TraceRecord&) { order.push_back("second"); });
  EXPECT_EQ(splitter_->Write(&Record("", "after removal")), uvo::sOk);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));

  EXPECT_EQ(list_->RemoveChannel(&first_), uvo::sOk);
  EXPECT_EQ(list_->RemoveChannel(&first_), uvo::eNotFound);
  EXPECT_EQ(first_.RefCount(), 1);
}

TEST_F(ChannelSplitterTest, ListThatCannotGrowIsOutOfMemoryAndKeepsNoReference) {
  pal::test::ScopedFailure noHeap("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(list_->AddChannel(&first_), uvo::eOutOfMemory);
  // A reference taken for an entry that could not be stored would leave 2 here.
  EXPECT_EQ(first_.RefCount(), 1);
  EXPECT_EQ(splitter_->Write(&Record("", "x")), uvo::sOk);
  EXPECT_TRUE(first_.Records().empty());
}

// ---------------------------------------------------------------------------
// Memory channel
// ---------------------------------------------------------------------------

class MemoryChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel_ = MakeHeapChannel<uvo::trace::MemoryChannel>(&impl_);
    ASSERT_TRUE(channel_);
    memory_ = uvo::query_interface_cast<IMemoryChannel>(channel_.get());
    ASSERT_TRUE(memory_);
  }
  void TearDown() override { pal::test::ClearAllFailures(); }

  // The image is the header followed by the whole text area, including the part not yet used.
  std::vector<unsigned char> Image() { return impl_->DumpImage(); }
  // The text area as text.
  std::string TextArea() {
    const auto image = Image();
    return std::string(image.begin() + memory_trace::kHeaderSize, image.end());
  }
  std::string Title() {
    const auto image = Image();
    return std::string(image.begin() + memory_trace::kTitleOffset,
                       image.begin() + memory_trace::kTitleOffset + memory_trace::kTitleSize);
  }
  // The text area of a channel of `capacity` bytes that holds `text`.
  static std::string Padded(std::string text, std::size_t capacity) {
    // Unused bytes of the text area are zero, so the expected text is filled up with NULs to the
    // full capacity.
    text.resize(capacity, '\0');
    return text;
  }

  // Holds no reference; it stays valid because channel_ keeps the object alive.
  uvo::trace::MemoryChannel* impl_ = nullptr;
  iface_ptr_t<IChannel> channel_;
  iface_ptr_t<IMemoryChannel> memory_;
};

TEST_F(MemoryChannelTest, HeaderIsPlainWhileTheProcessCopiesStayMasked) {
  const auto image = Image();
  ASSERT_EQ(image.size(), memory_trace::kHeaderSize + 0x20000u);

  // The header starts with the object's own address in eight bytes. The title follows at 8, four
  // zero bytes at 56 and the tag at 60.
  std::int64_t address = 0;
  std::memcpy(&address, image.data(), sizeof(address));
  EXPECT_EQ(address, reinterpret_cast<std::intptr_t>(impl_));

  const std::string title(image.begin() + 8, image.begin() + 56);
  EXPECT_EQ(title, "This is memory trace (uvo::trace::MemoryChannel)");
  EXPECT_EQ(std::vector<unsigned char>(image.begin() + 56, image.begin() + 60), std::vector<unsigned char>(4, 0));
  EXPECT_EQ(std::vector<unsigned char>(image.begin() + 60, image.begin() + 64),
            (std::vector<unsigned char>{0xD3, 0xE2, 0x97, 0xFC}));

  // The process-wide copies hold each byte XORed with 0xA5: the title's "T" (0x54) is stored there
  // as 0xF1, so a search for the plain title does not match them.
  const auto& process = memory_trace::ProcessSignature();
  for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(process.title[i] ^ 0xA5, image[8 + i]) << i;
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(process.tag[i] ^ 0xA5, image[60 + i]) << i;

  // Length 13 covers the 12 letters of the end mark and its NUL.
  EXPECT_EQ(TextArea(), Padded(std::string("End of trace", 13), 0x20000));
}

TEST_F(MemoryChannelTest, RecordsAreWrittenWithLineEndsAndFollowedByTheEndMark) {
  EXPECT_EQ(channel_->Write(&Record("ERR\t", "first")), uvo::sOk);
  EXPECT_EQ(channel_->Write(&Record("", "second")), uvo::sOk);
  // 4 + 5 + 2 bytes for the first record and 6 + 2 for the second make 19. The end mark is not
  // counted, and the next record overwrites it.
  EXPECT_EQ(impl_->UsedLength(), 19u);
  EXPECT_EQ(TextArea(), Padded(std::string("ERR\tfirst\r\nsecond\r\nEnd of trace", 32), 0x20000));
}

TEST_F(MemoryChannelTest, RecordUpToHalfTheCapacityIsAcceptedAndLongerIsRefused) {
  // The two bytes left out are for the line end, so the record takes exactly 0x10000, half of the
  // default 0x20000.
  const std::string half(0x10000 - 2, 'h');
  EXPECT_EQ(channel_->Write(&Record("", half)), uvo::sOk);
  EXPECT_EQ(impl_->UsedLength(), 0x10000u);

  // Same message length, but the one-byte prefix counts as well and brings the record to 0x10001.
  const std::string tooLong(0x10000 - 2, 't');
  EXPECT_EQ(channel_->Write(&Record("p", tooLong)), uvo::eBufferTooSmall);
  EXPECT_EQ(impl_->UsedLength(), 0x10000u) << "nothing written";
}

TEST_F(MemoryChannelTest, OverflowKeepsTheNewestHalfCutAtAByte) {
  ASSERT_EQ(memory_->SetCapacity(40), uvo::sOk);
  for (const char* text : {"AAAAAAA", "BBBBBBB", "CCCCCCC", "DDDDDDD"})
    ASSERT_EQ(channel_->Write(&Record("", text)), uvo::sOk);
  // Four records of 9 bytes use 36 of the 40, so just four bytes of the end mark fit.
  EXPECT_EQ(TextArea(), "AAAAAAA\r\nBBBBBBB\r\nCCCCCCC\r\nDDDDDDD\r\nEnd ");

  // 36 + 9 bytes do not fit: the last 20 bytes stay, starting inside the second record.
  ASSERT_EQ(channel_->Write(&Record("", "EEEEEEE")), uvo::sOk);
  // 20 kept bytes plus 9 new ones. The remaining 11 bytes hold the end mark without its last
  // letter.
  EXPECT_EQ(impl_->UsedLength(), 29u);
  EXPECT_EQ(TextArea(), "\r\nCCCCCCC\r\nDDDDDDD\r\nEEEEEEE\r\nEnd of trac");
}

TEST_F(MemoryChannelTest, SameCapacityChangesNothingAndSmallerKeepsTheNewestHalf) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(channel_->Write(&Record("", "0123456789")), uvo::sOk);
  const auto before = Image();
  EXPECT_EQ(memory_->SetCapacity(0x20000), uvo::sOk);
  EXPECT_EQ(Image(), before);

  // Ten records of 12 bytes use 120, more than 50, so the newest 25 bytes stay: two full records
  // and the line feed of the one before.
  ASSERT_EQ(memory_->SetCapacity(50), uvo::sOk);
  EXPECT_EQ(impl_->UsedLength(), 25u);
  EXPECT_EQ(Image().size(), memory_trace::kHeaderSize + 50u);
  EXPECT_EQ(TextArea(), Padded(std::string("\n0123456789\r\n0123456789\r\nEnd of trace", 38), 50));
  EXPECT_EQ(Title(), "This is memory trace (uvo::trace::MemoryChannel)");
}

TEST_F(MemoryChannelTest, GrowingKeepsTheTextAndTheHeader) {
  ASSERT_EQ(memory_->SetCapacity(32), uvo::sOk);
  ASSERT_EQ(channel_->Write(&Record("", "kept")), uvo::sOk);
  ASSERT_EQ(memory_->SetCapacity(0x30000), uvo::sOk);
  EXPECT_EQ(Image().size(), memory_trace::kHeaderSize + 0x30000u);
  EXPECT_EQ(TextArea(), Padded(std::string("kept\r\nEnd of trace", 19), 0x30000));
  EXPECT_EQ(Title(), "This is memory trace (uvo::trace::MemoryChannel)");
  // Half of the new capacity is now accepted.
  EXPECT_EQ(channel_->Write(&Record("", std::string(0x18000 - 2, 'x'))), uvo::sOk);
}

TEST_F(MemoryChannelTest, FailedResizeKeepsTheOldBufferCapacityAndLevel) {
  ASSERT_EQ(channel_->Write(&Record("", "before")), uvo::sOk);
  const auto before = Image();
  {
    pal::test::ScopedFailure noHeap("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY, 2);
    EXPECT_EQ(memory_->SetCapacity(0x40000), uvo::eOutOfMemory);
    const uvo::tracer::MemoryChannelSettings settings{300, 0x40000};
    EXPECT_EQ(memory_->Configure(&settings), uvo::eOutOfMemory);
  }
  EXPECT_EQ(Image(), before) << "header rewritten, text untouched";
  // Level 300 from the settings was not applied: Configure changes the level only once the
  // capacity has been set.
  EXPECT_EQ(memory_->GetLevel(), 1000u);
  // 0x10001 bytes would be fine for a capacity of 0x40000, so the refusal shows that the old limit
  // still holds.
  EXPECT_EQ(channel_->Write(&Record("", std::string(0x10001 - 2, 'x'))), uvo::eBufferTooSmall);

  // A capacity whose buffer size does not fit in 32 bits is refused the same way.
  EXPECT_EQ(memory_->SetCapacity(0xFFFFFFF0u), uvo::eOutOfMemory);
  EXPECT_EQ(Image(), before);
}

TEST_F(MemoryChannelTest, ConfigureSetsCapacityThenLevel) {
  // The level comes first and the capacity second.
  const uvo::tracer::MemoryChannelSettings settings{500, 64};
  ASSERT_EQ(memory_->Configure(&settings), uvo::sOk);
  EXPECT_EQ(memory_->GetLevel(), 500u);
  EXPECT_EQ(Image().size(), memory_trace::kHeaderSize + 64u);
  EXPECT_EQ(memory_->Configure(nullptr), uvo::eInvalidArgument);
}

}  // namespace
