/*
 * Checks the tracer as the source of trace messages: a caller obtains a buffer for a level, fills
 * it and commits it, and the tracer passes the text as a record to the one channel attached
 * through its control interface. Level and channel decide whether a buffer is given out, and the
 * channel matters again at commit. The tests also watch ownership: buffers come from a counting
 * allocator and must be freed whatever the channel answers, and a channel is referenced only while
 * attached.
 */
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/tracer/channel.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/test_services.h"

#include <atomic>
#include <barrier>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::result_t;
using uvo::tracer::IChannel;
using uvo::tracer::ITracerControl;
using uvo::tracer::TraceRecord;

// A channel that keeps a copy of every record it is given.
class RecordingChannel final : public IChannel {
 public:
  // Owns its strings, because the record points into a buffer that the tracer frees with the
  // commit. The flags keep what copying would lose: whether the two ranges are the same memory and
  // whether pointers were null.
  struct Copy {
    std::string text;
    std::string message;
    bool textIsMessage;
    bool prefixNull;
    bool componentNull;
    std::uint64_t threadId;
    std::uint64_t contextNumber;
    std::uint64_t time;
    std::uint32_t level;
    std::uint32_t processId;
  };

  std::int32_t AddRef() override { return ++refs_; }
  // Does not delete at zero: the objects live on the stack or in the fixture, and the count, which
  // starts at 1 for that owner, is there to be checked.
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(uvo::iid_t iid, void** out) override {
    *out = iid == 0 || iid == IChannel::Iid ? this : nullptr;
    if (*out == nullptr) return uvo::eNoInterface;
    AddRef();
    return uvo::sOk;
  }
  result_t Write(const TraceRecord* record) override {
    // Several threads may commit at once; Records takes the same lock and returns a copy, so the
    // list can be read at any time.
    std::lock_guard lock(mutex_);
    records_.push_back({std::string(record->textBegin, record->textEnd),
                        std::string(record->messageBegin, record->messageEnd),
                        record->textBegin == record->messageBegin && record->textEnd == record->messageEnd,
                        record->prefixBegin == nullptr && record->prefixEnd == nullptr,
                        record->componentBegin == nullptr && record->componentEnd == nullptr, record->threadId,
                        record->contextNumber, record->time, record->level, record->processId});
    return answer_;
  }

  void Answer(result_t answer) { answer_ = answer; }
  std::vector<Copy> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::int32_t RefCount() const { return refs_; }

 private:
  std::atomic<std::int32_t> refs_{1};
  // Atomic because Answer sets it without taking the lock.
  std::atomic<result_t> answer_{uvo::sOk};
  mutable std::mutex mutex_;
  std::vector<Copy> records_;
};

class TracerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    ASSERT_EQ((uvo::CreateObjectInstance<uvo::trace::Tracer, uvo::LocatorObjectFactory>(&locator_, tracer_)),
              uvo::sOk);
    control_ = uvo::query_interface_cast<ITracerControl>(tracer_.get());
    ASSERT_TRUE(control_);
  }
  // The tracer and control pointers share one object, so both have to go before module count,
  // blocks and references can be back at their start.
  void TearDown() override {
    control_.reset();
    tracer_.reset();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
    EXPECT_EQ(channel_.RefCount(), 1) << "the tracer released its channel";
  }

  void Attach() { ASSERT_EQ(control_->SetChannel(&channel_), uvo::sOk); }

  // Obtains, fills and commits one message.
  result_t Trace(std::uint32_t level, const char* text) {
    // Has to start null: a non-null pointer means an existing buffer to enlarge, as in the growing
    // test.
    char* buffer = nullptr;
    const result_t obtained = tracer_->GetTraceBuffer(level, &buffer, 512);
    if (UVO_FAILED(obtained)) return obtained;
    std::strcpy(buffer, text);
    return tracer_->CommitTraceBuffer(buffer, -1);
  }

  const std::int32_t liveAtStart_ = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator_;
  uvo::test::TestLocator locator_;
  RecordingChannel channel_;
  iface_ptr_t<uvo::ITracer> tracer_;
  iface_ptr_t<ITracerControl> control_;
};

TEST_F(TracerTest, WithoutAChannelEveryLevelIsNotMatchedAndNothingIsAllocated) {
  for (std::uint32_t level : {0u, 100u, 300u, 1000u, 0xFFFFFFFFu}) {
    char* buffer = nullptr;
    EXPECT_EQ(tracer_->GetTraceBuffer(level, &buffer, 512), uvo::eNotMatched) << level;
    EXPECT_EQ(buffer, nullptr);
  }
  // Only the tracer object itself came from the allocator.
  EXPECT_EQ(allocator_.Allocations(), 1);
}

TEST_F(TracerTest, MaximumLevelLetsEqualLevelsPassAndRefusesHigherOnes) {
  Attach();
  std::uint32_t level = 0;
  ASSERT_EQ(control_->GetLevel(&level), uvo::sOk);
  EXPECT_EQ(level, 1000u);
  ASSERT_EQ(control_->SetLevel(300), uvo::sOk);
  ASSERT_EQ(control_->GetLevel(&level), uvo::sOk);
  EXPECT_EQ(level, 300u);

  // Larger numbers mean more detail: with a maximum of 300, levels 0 and 300 pass and 301 is
  // refused.
  EXPECT_EQ(Trace(300, "error"), uvo::sOk);
  EXPECT_EQ(Trace(301, "too detailed"), uvo::eNotMatched);
  EXPECT_EQ(Trace(0, "always"), uvo::sOk);
  const auto records = channel_.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "error");
  EXPECT_EQ(records[1].text, "always");
}

TEST_F(TracerTest, GrowingKeepsTheTextAndTheFirstLevel) {
  Attach();
  char* buffer = nullptr;
  ASSERT_EQ(tracer_->GetTraceBuffer(300, &buffer, 4), uvo::sOk);
  // Four bytes, so the terminator goes along and the text can be checked as a string after
  // growing.
  std::memcpy(buffer, "abc", 4);
  // The non-null buffer makes this a request to grow. Its level, 1000, is ignored: the message
  // keeps 300 from the first call, as the record shows.
  ASSERT_EQ(tracer_->GetTraceBuffer(1000, &buffer, 4096), uvo::sOk);
  ASSERT_NE(buffer, nullptr);
  EXPECT_STREQ(buffer, "abc");
  std::memset(buffer + 3, 'x', 4000);
  // The fill overwrote the terminator, so the length, 3 + 4000, is passed instead of being
  // measured with -1.
  EXPECT_EQ(tracer_->CommitTraceBuffer(buffer, 4003), uvo::sOk);
  const auto records = channel_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 300u);
  EXPECT_EQ(records[0].text, "abc" + std::string(4000, 'x'));
}

TEST_F(TracerTest, CommitMeasuresToTheTerminatorOrPassesTheGivenLength) {
  Attach();
  struct Case {
    std::int32_t length;
    const char* expected;
  };
  // -1 measures up to the terminator, 0 is a valid empty message, and 4 ends the text in the
  // middle of the word.
  for (const Case& c : {Case{-1, "measured"}, Case{0, ""}, Case{4, "meas"}}) {
    char* buffer = nullptr;
    ASSERT_EQ(tracer_->GetTraceBuffer(700, &buffer, 16), uvo::sOk);
    std::strcpy(buffer, "measured");
    EXPECT_EQ(tracer_->CommitTraceBuffer(buffer, c.length), uvo::sOk);
    EXPECT_EQ(channel_.Records().back().text, c.expected) << c.length;
    EXPECT_EQ(channel_.Records().back().message, c.expected);
  }
}

TEST_F(TracerTest, BufferCommittedAfterTheChannelWasDetachedIsFreedWithResultOne) {
  Attach();
  char* buffer = nullptr;
  ASSERT_EQ(tracer_->GetTraceBuffer(500, &buffer, 64), uvo::sOk);
  std::strcpy(buffer, "late");
  // The buffer was obtained while a channel was attached. The commit finds none, frees the block
  // and reports sFalse, so the caller has nothing left to clean up.
  ASSERT_EQ(control_->SetChannel(nullptr), uvo::sOk);
  EXPECT_EQ(channel_.RefCount(), 1);
  EXPECT_EQ(tracer_->CommitTraceBuffer(buffer, -1), uvo::sFalse);
  EXPECT_EQ(allocator_.LiveBlocks(), 1) << "only the tracer object";
  EXPECT_TRUE(channel_.Records().empty());
}

TEST_F(TracerTest, RecordCarriesThreadProcessAndClockTime) {
  Attach();
  constexpr ULONGLONG kTime = 0x01D9'1234'5678'9ABCull;
  pal::test::ScopedSystemClock clock(kTime);
  std::uint64_t committer = 0;
  std::thread other([&] {
    // Obtaining and committing both happen on the second thread, so the record must carry its id
    // and not that of the thread that created the tracer. The join below makes committer readable
    // here.
    committer = GetCurrentThreadId();
    EXPECT_EQ(Trace(600, "from another thread"), uvo::sOk);
  });
  other.join();

  const auto records = channel_.Records();
  ASSERT_EQ(records.size(), 1u);
  const auto& record = records[0];
  EXPECT_EQ(record.threadId, committer);
  EXPECT_NE(record.threadId, GetCurrentThreadId());
  EXPECT_EQ(record.processId, GetCurrentProcessId());
  EXPECT_EQ(record.time, kTime);
  EXPECT_EQ(record.level, 600u);
  EXPECT_EQ(record.contextNumber, 0u);
  EXPECT_TRUE(record.textIsMessage);
  EXPECT_TRUE(record.prefixNull);
  EXPECT_TRUE(record.componentNull);
}

TEST_F(TracerTest, CommitReturnsWhatTheChannelAnswersAndFreesTheBufferInEveryCase) {
  Attach();
  for (result_t answer : {uvo::sOk, uvo::sFalse, uvo::eMediaError}) {
    channel_.Answer(answer);
    // Even an error from the channel consumes the buffer: one live block remains, the tracer
    // object.
    EXPECT_EQ(Trace(100, "x"), answer);
    EXPECT_EQ(allocator_.LiveBlocks(), 1);
  }
}

TEST_F(TracerTest, QueryInterfaceGivesTheTwoViews) {
  void* primary = nullptr;
  void* tracer = nullptr;
  void* control = nullptr;
  ASSERT_EQ(tracer_->QueryInterface(0, &primary), uvo::sOk);
  ASSERT_EQ(tracer_->QueryInterface(uvo::ITracer::Iid, &tracer), uvo::sOk);
  ASSERT_EQ(tracer_->QueryInterface(ITracerControl::Iid, &control), uvo::sOk);
  EXPECT_EQ(primary, tracer_.get());
  EXPECT_EQ(tracer, tracer_.get());
  EXPECT_EQ(control, control_.get());
  EXPECT_NE(control, primary);
  // The three queries each added a reference that no smart pointer holds. The views share one
  // count, so releasing through tracer_ balances all of them, the control view included.
  for (int i = 0; i < 3; ++i) tracer_->Release();

  // Starts non-null, so that the refused query is seen to clear it.
  void* out = &primary;
  EXPECT_EQ(tracer_->QueryInterface(IChannel::Iid, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST_F(TracerTest, ChannelIsReferencedWhileAttachedAndHandedOutWithAReference) {
  RecordingChannel second;
  Attach();
  // One reference is the fixture's own and one the tracer's; GetChannel adds a third for its
  // caller.
  EXPECT_EQ(channel_.RefCount(), 2);
  iface_ptr_t<IChannel> current;
  ASSERT_EQ(control_->GetChannel(current.put()), uvo::sOk);
  EXPECT_EQ(current.get(), &channel_);
  EXPECT_EQ(channel_.RefCount(), 3);
  current.reset();

  ASSERT_EQ(control_->SetChannel(&second), uvo::sOk);
  EXPECT_EQ(channel_.RefCount(), 1) << "the replaced channel is released";
  EXPECT_EQ(second.RefCount(), 2);
  // second is destroyed before TearDown releases the tracer, so the tracer must let go of it here.
  ASSERT_EQ(control_->SetChannel(nullptr), uvo::sOk);
  ASSERT_EQ(control_->GetChannel(current.put()), uvo::sOk);
  EXPECT_FALSE(current);
  EXPECT_EQ(second.RefCount(), 1);
}

TEST_F(TracerTest, ReleaseOfTheTracerReleasesItsChannel) {
  Attach();
  control_.reset();
  tracer_.reset();
  EXPECT_EQ(channel_.RefCount(), 1);
}

TEST_F(TracerTest, ExhaustedAllocatorGivesOutOfMemory) {
  Attach();
  char* buffer = nullptr;
  allocator_.FailNext(1);
  EXPECT_EQ(tracer_->GetTraceBuffer(300, &buffer, 64), uvo::eOutOfMemory);
  EXPECT_EQ(buffer, nullptr);

  ASSERT_EQ(tracer_->GetTraceBuffer(300, &buffer, 64), uvo::sOk);
  allocator_.FailNext(1);
  // Asks for far more than the 64 bytes obtained above, so that growing needs an allocation for
  // the failure to hit.
  EXPECT_EQ(tracer_->GetTraceBuffer(1000, &buffer, 1 << 20), uvo::eOutOfMemory);
  EXPECT_EQ(buffer, nullptr) << "the old buffer is freed and must not be committed";
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
}

TEST_F(TracerTest, InvalidArgumentsAreRefused) {
  Attach();
  EXPECT_EQ(tracer_->GetTraceBuffer(300, nullptr, 64), uvo::eInvalidArgument);
  char* buffer = nullptr;
  EXPECT_EQ(tracer_->GetTraceBuffer(300, &buffer, -5), uvo::eInvalidArgument);
  EXPECT_EQ(tracer_->CommitTraceBuffer(nullptr, -1), uvo::eInvalidArgument);
  EXPECT_EQ(control_->GetChannel(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(control_->GetLevel(nullptr), uvo::eInvalidArgument);

  // A negative length other than -1 still consumes the buffer.
  ASSERT_EQ(tracer_->GetTraceBuffer(300, &buffer, 8), uvo::sOk);
  EXPECT_EQ(tracer_->CommitTraceBuffer(buffer, -2), uvo::eInvalidArgument);
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
  EXPECT_TRUE(channel_.Records().empty());
}

TEST_F(TracerTest, ChannelsCanBeSwappedWhileOtherThreadsTrace) {
  RecordingChannel second;
  Attach();
  constexpr int kThreads = 4;
  constexpr int kMessages = 500;
  std::barrier start(kThreads + 1);
  std::vector<std::thread> producers;
  for (int i = 0; i < kThreads; ++i) {
    producers.emplace_back([&] {
      start.arrive_and_wait();
      for (int n = 0; n < kMessages; ++n) {
        // sOk means a channel took the message, eNotMatched that none was attached at the request,
        // sFalse that it was gone by the commit.
        const result_t result = Trace(700, "message");
        EXPECT_TRUE(result == uvo::sOk || result == uvo::eNotMatched || result == uvo::sFalse) << result;
      }
    });
  }
  start.arrive_and_wait();
  for (int n = 0; n < 200; ++n) {
    ASSERT_EQ(control_->SetChannel(n % 2 == 0 ? static_cast<IChannel*>(&second) : &channel_), uvo::sOk);
    // True for n = 0, 50, 100 and 150, each time just after second was attached; the tracer then
    // has no channel until the next round.
    if (n % 50 == 0) {
      ASSERT_EQ(control_->SetChannel(nullptr), uvo::sOk);
    }
  }
  for (auto& producer : producers) producer.join();
  // The last round, n = 199, leaves channel_ attached. Counts and blocks are final only after the
  // join and this detach.
  ASSERT_EQ(control_->SetChannel(nullptr), uvo::sOk);
  EXPECT_EQ(second.RefCount(), 1);
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
}

TEST(TracerCreation, LocatorWithoutAllocatorFails) {
  uvo::test::TestLocator bare;
  iface_ptr_t<uvo::ITracer> tracer;
  // The tracer cannot be built without an allocator: the failed lookup becomes the result and the
  // pointer stays null.
  EXPECT_EQ((uvo::CreateObjectInstance<uvo::trace::Tracer, uvo::LocatorObjectFactory>(&bare, tracer)),
            uvo::eNoInterface);
  EXPECT_FALSE(tracer);
}

TEST(TracerCreation, LockSemaphoreFailureFailsTheCreationAndLeavesNothingAlive) {
  const std::int32_t live = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator;
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  // Makes creating the lock's semaphore fail, so the creation has to be undone: memory freed,
  // module count restored and the allocator's reference returned.
  pal::test::ScopedFailure failure("CreateSemaphoreW", ERROR_NOT_ENOUGH_MEMORY, 1);
  iface_ptr_t<uvo::ITracer> tracer;
  EXPECT_EQ((uvo::CreateObjectInstance<uvo::trace::Tracer, uvo::LocatorObjectFactory>(&locator, tracer)),
            uvo::eOutOfMemory);
  EXPECT_FALSE(tracer);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), live);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  EXPECT_EQ(allocator.RefCount(), 1);
}

}  // namespace
