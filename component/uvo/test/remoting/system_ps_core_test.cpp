// The system map's proxies and stubs of the framework's own interfaces, through the loopback
// transport with the system static factory on both ends and real serializers.

#include "remoting/loopback_rig.h"
#include "remoting/proxy_test_support.h"
#include "remoting/serialized_rig.h"
#include "support/call_journal.h"
#include "support/serializer_services.h"
#include "support/stack_object.h"
#include "system_ps_core.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/util/rtl_impl/remote/disk_interfaces.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace uvo::remoting::test {
namespace {

using detail::PSMapRow;
using detail::SystemPSMap;
using SystemFactory = detail::ProxyStubStaticFactory<SystemPSMap>;

// Schedule receivers cross as 0x34FB3221, which the system map has no row for: the tests serve it
// from a map of their own.
class ReceiverProxy : public detail::ProxyImpl<IScheduleReceiver> {
 public:
  // Index 0 has to agree with the one index that ReceiverStub answers. The caller's thread gets
  // the target's own result back, which is how the attach and get cases see sOk from a
  // FakeReceiver whatever the fake scheduler answers.
  result_t OnSchedule(std::uint32_t scheduleId) override { return Call<signatures::Signature36>(0, scheduleId); }
};

// Runs on the end that owns the real receiver. When AttachReceiver passes a receiver, that is the
// calling end of the scheduler, so this stub and ReceiverProxy are needed on both ends and
// SystemRig gives both the same maps.
class ReceiverStub : public StubBase6<IScheduleReceiver> {
 protected:
  // Answers the one method ReceiverProxy can send and passes any other index to MethodNotFound, so
  // that an unexpected request still goes through a reply path instead of touching the target.
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override {
    // The mask leaves the method index alone, so other bits of methodId do not disturb the
    // comparison.
    if ((descriptor.methodId & kMethodIndexMask) == 0)
      return InvokeMethod<signatures::Signature36>(
          descriptor, 0, +[](IScheduleReceiver* target, const std::uint32_t& id) { return target->OnSchedule(id); },
          request, reply, connection);
    return MethodNotFound(descriptor, request, reply, connection);
  }
};

constexpr PSMapRow kReceiverRows[] = {detail::ProxyStubRow<ReceiverProxy, ReceiverStub>()};
// The count has to match the number of elements in the rows array, here one. A row added above
// without raising it would not be covered by the count.
constexpr detail::PSMap kReceiverMap{kReceiverRows, 1};
using ReceiverFactory = detail::ProxyStubStaticFactory<kReceiverMap>;

// A scheduler stub whose identifiers do not fill whole ids: what a broken peer could send.
class OddIdsStub : public StubBase6<IScheduler> {
 protected:
  // Serves index 2 only, the index of GetReceiverIds in the table of the index test. The target is
  // ignored, so FakeSystemObject records nothing when this stub answers.
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override {
    if ((descriptor.methodId & kMethodIndexMask) == 2)
      return InvokeMethod<signatures::Signature3>(
          descriptor, 0,
          +[](IScheduler*, types::byte_vector_t* bytes) {
            // The append can need memory and Dispatch is noexcept, so the step runs inside
            // Guarded, which gives InvokeMethod a result code.
            return Guarded([&] {
              // An id has 16 bytes, so 17 bytes hold one whole id and one byte left over. The call
              // itself succeeds, which leaves the refusal to the proxy that splits the bytes.
              bytes->append_default(17);
              return sOk;
            });
          },
          request, reply, connection);
    return MethodNotFound(descriptor, request, reply, connection);
  }
};

// The row keeps the real SchedulerProxy and swaps only the stub. What is under test is the proxy's
// handling of the bytes, so just the serving side may differ from the system map.
constexpr PSMapRow kOddIdsRows[] = {detail::ProxyStubRow<detail::SchedulerProxy, OddIdsStub>()};
constexpr detail::PSMap kOddIdsMap{kOddIdsRows, 1};
using OddIdsFactory = detail::ProxyStubStaticFactory<kOddIdsMap>;

using Journal = uvo::test::CallJournal;

// Widens every number to 64 bits before printing. A std::uint8_t such as an id byte therefore
// appears as decimal digits, and values above 32 bits keep all their digits in the journal.
std::string Num(std::uint64_t value) {
  return std::to_string(value);
}

// Marks both ends of the id so that a cut or shifted id shows up in the journal. IdOf(7) has 7 at
// index 0, 8 at index 15 and zeros between; the cast lets 255 wrap to 0 in the last byte.
ScheduleReceiverId IdOf(std::uint8_t first) {
  ScheduleReceiverId id{};
  id[0] = first;
  id[15] = static_cast<std::uint8_t>(first + 1);
  return id;
}

// Lives on the stack of a test case, so every reference taken to it has to be gone before the case
// returns. The cases check this by expecting a RefCount of 1 at the end.
class FakeReceiver final : public uvo::test::StackObject<IScheduleReceiver> {
 public:
  // The answer is fixed at sOk and does not follow FakeSystemObject::answer, so a case can tell
  // the receiver's result from the scheduler's.
  result_t OnSchedule(std::uint32_t scheduleId) override {
    journal.Add("OnSchedule " + Num(scheduleId));
    return sOk;
  }
  Journal journal;
};

// One object that answers every interface of the rows under test and records each call.
class FakeSystemObject final
    : public uvo::test::StackObject<IScheduler, INotificationSink, IValueSetting, ISource, IItemProperties, IRefreshable,
                                    IPropertyContainer, IPropertyEnumerator> {
 public:
  // The allocator is used for the schedules that GetSchedules hands out. It has to outlive the
  // fake, and the round trip test checks at its end that no block of it is still live.
  explicit FakeSystemObject(IAllocator* allocator) : allocator_(allocator) {}

  // IScheduler.
  result_t AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver) override {
    // Keeps the receiver beyond the call, so that a case can call it afterwards. It stays held
    // until DropReceiver or the next AttachReceiver, and a null receiver replaces the held one
    // too.
    receiver_.assign(receiver);
    return Note("AttachReceiver " + Num(id[0]) + " " + Num(id[15]) + (receiver != nullptr ? " object" : " null"));
  }
  result_t DetachReceiver(const ScheduleReceiverId& id) override { return Note("DetachReceiver " + Num(id[0])); }
  result_t GetReceiverIds(std::vector<ScheduleReceiverId>* ids) override {
    // The size on entry is recorded because the caller's ids must not travel to the target. A
    // caller that already holds one id still leads to "GetReceiverIds 0".
    const std::size_t before = ids->size();
    ids->push_back(IdOf(0xA1));
    ids->push_back(IdOf(0xA2));
    return Note("GetReceiverIds " + Num(before));
  }
  result_t GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** receiver) override {
    // Gives the caller a reference of its own while the fake keeps its one, so both have to be
    // released before the receiver's count is back at 1.
    receiver_.CopyTo(receiver);
    return Note("GetReceiver " + Num(id[0]));
  }
  result_t SetSchedule(const ScheduleReceiverId& id, std::uint32_t scheduleId,
                       const uvo::detail::DescribedObjectPtr& schedule) override {
    std::string line = "SetSchedule " + Num(id[0]) + " " + Num(scheduleId);
    // The kind is checked before the cast below, and the null test has to come first because the
    // descriptor is dereferenced next. A schedule of another kind leaves the line without its
    // "seconds" part, and the journal comparison then fails.
    if (schedule.descriptor() != nullptr && schedule.descriptor()->serializationId == SecondsSchedule::SerializationId)
      line += " seconds " + Num(static_cast<const SecondsSchedule*>(schedule.get())->periodInSeconds);
    return Note(line);
  }
  result_t RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t scheduleId) override {
    return Note("RemoveSchedule " + Num(id[0]) + " " + Num(scheduleId));
  }
  result_t GetSchedule(const ScheduleReceiverId& id, std::uint32_t scheduleId,
                       uvo::detail::DescribedObjectPtr* schedule) override {
    // The caller's holder decides the kind the target fills.
    if (schedule->descriptor() == nullptr || schedule->descriptor()->serializationId != DailySchedule::SerializationId)
      return Note("GetSchedule wrong kind");
    // The casts are valid only because the check above has established DailySchedule. The values
    // go straight into the object the caller's holder refers to.
    static_cast<DailySchedule*>(schedule->get())->periodInDays = 6;
    static_cast<DailySchedule*>(schedule->get())->timeOfDay = 3600;
    return Note("GetSchedule " + Num(id[0]) + " " + Num(scheduleId) + " daily");
  }
  result_t GetSchedules(const ScheduleReceiverId& id, std::vector<ScheduleDescriptor>* descriptors) override {
    // As in GetReceiverIds, this shows that the target starts with an empty vector although the
    // caller's holds an entry already.
    const std::size_t before = descriptors->size();
    ScheduleDescriptor& added = descriptors->emplace_back();
    // Only the first id byte is set from the request, which lets the caller verify that the
    // returned entry belongs to the id it asked for.
    added.scheduleReceiverId[0] = id[0];
    added.scheduleId = 4;
    SecondsSchedule seconds;
    seconds.periodInSeconds = 45;
    // The entry outlives this call, unlike the local seconds, so its schedule is created with
    // allocator_. That also makes a schedule that is not released visible as a live block.
    added.schedule = uvo::detail::DescribedObjectPtr::Create(DescriptorOf<SecondsSchedule>(), allocator_, &seconds);
    return Note("GetSchedules " + Num(id[0]) + " " + Num(before));
  }
  result_t StartScheduling() override { return Note("StartScheduling"); }
  result_t StopScheduling() override { return Note("StopScheduling"); }
  result_t PumpScheduleEvents() override { return Note("PumpScheduleEvents"); }

  // INotificationSink, IRefreshable.
  result_t Notify() override { return Note("Notify"); }
  result_t Refresh() override { return Note("Refresh"); }

  // IValueSetting.
  result_t GetValue(std::uint32_t* value) override {
    *value = 11;
    return Note("GetValue");
  }
  result_t SetValue(std::uint32_t value) override { return Note("SetValue " + Num(value)); }
  result_t GetDefaultValue(std::uint32_t* value) override {
    *value = 12;
    return Note("GetDefaultValue");
  }

  // ISource; GetSize also serves IItemProperties.
  result_t Read(std::uint64_t position, ByteRange& range) override {
    const auto size = static_cast<std::size_t>(range.end - range.begin);
    // Fills at most five bytes, 'a' to 'e', and no more than the range holds. With a range of 8 it
    // writes "abcde" and leaves the last three bytes as they were.
    for (std::size_t i = 0; i < 5 && i < size; ++i) range.begin[i] = static_cast<std::uint8_t>('a' + i);
    // Reports a short read by moving the end: a range of 8 comes back with length 5. A range of
    // five bytes or fewer is filled completely and keeps its end.
    if (size > 5) range.end = range.begin + 5;
    return Note("Read " + Num(position) + " " + Num(size));
  }
  result_t Write(std::uint64_t position, ByteRange& range) override {
    // Puts the payload itself in the journal, so both the length and the content of the bytes that
    // arrived are compared.
    return Note("Write " + Num(position) + " " + std::string(range.begin, range.end));
  }
  result_t Flush() override { return Note("Flush"); }
  // The value needs more than 32 bits, so a size narrowed on its way back would not compare equal.
  // One override answers for both interfaces, so their cases expect the same value and journal
  // line.
  result_t GetSize(std::uint64_t* size) override {
    *size = 0x123456789AULL;
    return Note("GetSize");
  }
  result_t SetSize(std::uint64_t size) override { return Note("SetSize " + Num(size)); }

  // IItemProperties.
  result_t GetName(types::u16string_t* name) override {
    *name = u"report.txt";
    return Note("GetName");
  }
  result_t GetAttributes(std::uint32_t* attributes) override {
    *attributes = 0x21;
    return Note("GetAttributes");
  }
  result_t GetCreationTime(std::uint64_t* time) override {
    *time = 1001;
    return Note("GetCreationTime");
  }
  result_t GetLastAccessTime(std::uint64_t* time) override {
    *time = 1002;
    return Note("GetLastAccessTime");
  }
  result_t GetLastWriteTime(std::uint64_t* time) override {
    *time = 1003;
    return Note("GetLastWriteTime");
  }
  result_t SetAttributes(std::uint32_t attributes) override { return Note("SetAttributes " + Num(attributes)); }
  result_t SetCreationTime(std::uint64_t time) override { return Note("SetCreationTime " + Num(time)); }
  result_t SetLastAccessTime(std::uint64_t time) override { return Note("SetLastAccessTime " + Num(time)); }
  result_t SetLastWriteTime(std::uint64_t time) override { return Note("SetLastWriteTime " + Num(time)); }

  // IPropertyContainer.
  result_t GetProperty(std::uint32_t id, types::variant_t* value) override {
    // Holds the call inside the target until the latch has counted down, which proves that calls
    // overlap. With no latch set the method runs straight through.
    if (latch != nullptr) latch->arrive_and_wait();
    // Derives the value from the id, so a reply can be matched to its request: id 4 gives 40, and
    // ids 1 and 2 in the concurrency test give 10 and 20.
    if (value != nullptr) value->SetUInt32(id * 10);
    return Note("GetProperty " + Num(id) + (value != nullptr ? " value" : " null"));
  }
  result_t SetProperty(std::uint32_t id, const types::variant_t& value) override {
    return Note("SetProperty " + Num(id) + " " + Num(value.GetUInt32()));
  }
  result_t EnumProperties(IPropertyEnumerator** enumerator) override {
    // The pointer handed out carries a reference that its receiver releases. Without this AddRef
    // that release would take the count below what the stack object started with, and the final
    // RefCount checks would fail.
    AddRef();
    *enumerator = this;
    return Note("EnumProperties");
  }
  result_t GetPropertyCount(std::uint32_t* count) override {
    // A null output is tolerated and noted in the journal, which lets the optional output test
    // prove that the null reached the target.
    if (count != nullptr) *count = 3;
    return Note(std::string("GetPropertyCount") + (count != nullptr ? " value" : " null"));
  }

  // IPropertyEnumerator.
  result_t Reset() override { return Note("Reset"); }
  result_t Next(std::uint32_t* id, types::variant_t* value) override {
    // Each output is handled on its own, so the four combinations of null and given pointers can
    // be told apart in the journal, for example "Next - value" for a null id.
    if (id != nullptr) *id = 5;
    if (value != nullptr) value->SetUInt32(55);
    return Note(std::string("Next") + (id != nullptr ? " id" : " -") + (value != nullptr ? " value" : " -"));
  }
  result_t Skip(std::uint32_t count) override { return Note("Skip " + Num(count)); }

  // The cases call this before their FakeReceiver leaves scope. Otherwise receiver_ would keep a
  // reference to the receiver, or to a proxy of it, past the receiver's lifetime.
  void DropReceiver() { receiver_.reset(); }

  Journal journal;
  // The result every method answers.
  std::atomic<result_t> answer{sOk};
  // When set, GetProperty waits here.
  std::latch* latch = nullptr;

 private:
  // Each interface method ends here, so each call leaves one line and returns the same
  // configurable answer. Outputs are filled before this point, which means that a failing answer
  // still comes with data the stub and proxy have to deal with.
  result_t Note(std::string line) {
    journal.Add(std::move(line));
    return answer.load();
  }

  IAllocator* allocator_;
  // The last attached receiver: the object itself when a case attaches it directly, a proxy when
  // it came through the scheduler proxy.
  iface_ptr_t<IScheduleReceiver> receiver_;
};

// A served locator that hands out the fake's interfaces.
class FakeLocator final : public uvo::test::StackObject<IServiceLocator> {
 public:
  // The object is borrowed and not counted, so it has to outlive the locator. The locator test
  // declares the fake first for this reason.
  explicit FakeLocator(IObject* object) : object_(object) {}
  // Records the request before answering it, so a request that fails in QueryInterface counts as
  // well. The returned pointer carries the reference that QueryInterface took.
  result_t GetInterface(iid_t iid, std::uint32_t param, void** out) override {
    lastParam = param;
    ++requests;
    return object_->QueryInterface(iid, out);
  }
  std::atomic<std::uint32_t> lastParam{0};
  // The test compares this count before and after local queries to prove that none of them reached
  // the target.
  std::atomic<int> requests{0};

 private:
  IObject* object_;
};

// Two loopback ends whose PS factory registries hold the system map and the receivers' map, with
// real serializers. Serving targets live on the first end, proxies on the second.
class SystemRig {
 public:
  // The order of the maps matters: Proxy asks the calling end for map 0, which has to be the
  // system map. The receivers' map is second, and both ends get both because receivers travel in
  // either direction.
  explicit SystemRig(loopback::Options options = {})
      : rig_({.maps = {{&MakeMap<SystemFactory>}, {&MakeMap<ReceiverFactory>}}, .options = options}) {}

  // A fatal failure in here only leaves this function, so each test wraps its call of Start in
  // ASSERT_NO_FATAL_FAILURE as well, to stop before it uses a rig that did not start.
  void Start() { ASSERT_NO_FATAL_FAILURE(rig_.Start()); }

  // A proxy of the system map on the calling end (rope or flat form) for `target`, registered
  // as a stub for `iid` on the serving end.
  template <class I>
  iface_ptr_t<I> Proxy(IObject* target, bool ropes, iid_t iid = I::Iid) {
    // iid can differ from I. The table test uses this to create a proxy for any interface and hold
    // it as IObject, and the interface zero test passes 0.
    return rig_.Proxy<I>(target, iid, rig_.Map(1, 0), ropes ? rig_.Second() : rig_.Flat());
  }

  // Counts on the first end, where the targets are served. A QueryInterface that wrongly travelled
  // and created a stub there would raise the number.
  std::uint32_t StubCount() { return query_interface_cast<loopback::ILoopbackControl>(rig_.First())->StubCount(); }

  // Disconnects, runs `dropHeld`, and checks that the ends' allocators hold nothing.
  void Stop(const std::function<void()>& dropHeld = {}) { rig_.Stop(dropHeld); }

  // Index 0 is the serving end and index 1 the calling end.
  EndServices& End(std::size_t index) { return rig_.End(index); }

 private:
  SerializedRig rig_;
};

// One call through a proxy of `iid`: `run` makes it and checks what came back, `journal` is what
// the target saw.
struct MethodCase {
  // Shown by SCOPED_TRACE when an expectation of this case fails.
  const char* name;
  // The proxy is created for this interface but passed to run as IObject, so run has to cast it to
  // exactly this interface.
  iid_t iid;
  // Returns the result of the last call under test, which the test compares with the fake's
  // current answer. Calls before it have to be checked inside run, against fake.answer. The proxy
  // is borrowed for the duration of the call.
  std::function<result_t(IObject* proxy, FakeSystemObject& fake)> run;
  // Compared with what is left in the journal after run. Lines that run takes out itself must not
  // be listed here.
  std::vector<std::string> journal;
};

// An unchecked downcast. It holds only when the proxy was created for the Iid of I; a mismatch
// compiles and then calls through the wrong interface.
template <class I>
I* As(IObject* proxy) {
  return static_cast<I*>(proxy);
}

// Builds the table anew for each form. The cases do not depend on one another, as each gets a new
// proxy and the journal is emptied after each, so they can be reordered or extended freely.
std::vector<MethodCase> MethodCases() {
  return {
      // IScheduler.
      {"AttachReceiver", IScheduler::Iid,
       [](IObject* p, FakeSystemObject& fake) {
         FakeReceiver receiver;
         const result_t result = As<IScheduler>(p)->AttachReceiver(IdOf(7), &receiver);
         // Take also empties the journal. The expected journal of this case therefore holds only
         // the later attach with the null receiver.
         EXPECT_EQ(fake.journal.Take(), std::vector<std::string>{"AttachReceiver 7 8 object"});
         // The target got a proxy of the caller's receiver: calls reach it.
         iface_ptr_t<IScheduleReceiver> held;
         // Asks the fake directly and not through the proxy, because the pointer wanted is the one
         // the target itself received.
         EXPECT_EQ(fake.GetReceiver(IdOf(7), held.put()), fake.answer.load());
         EXPECT_TRUE(held);
         if (held) {
           EXPECT_EQ(held->OnSchedule(31), sOk);
         }
         // Both references to the travelled receiver, held here and in the fake, have to go before
         // the count of 1 is expected below.
         held.reset();
         fake.DropReceiver();
         // Discards the "GetReceiver 7" line that the direct call above has left.
         fake.journal.Take();
         EXPECT_EQ(receiver.journal.Take(), std::vector<std::string>{"OnSchedule 31"});
         // A null receiver has to arrive as null and not as a proxy of nothing. The line shows 8
         // and 9, the two marked bytes of IdOf(8).
         EXPECT_EQ(As<IScheduler>(p)->AttachReceiver(IdOf(8), nullptr), fake.answer.load());
         EXPECT_EQ(receiver.RefCount(), 1);
         return result;
       },
       {"AttachReceiver 8 9 null"}},
      {"DetachReceiver", IScheduler::Iid,
       [](IObject* p, FakeSystemObject&) { return As<IScheduler>(p)->DetachReceiver(IdOf(3)); },
       {"DetachReceiver 3"}},
      {"GetReceiverIds appends", IScheduler::Iid,
       [](IObject* p, FakeSystemObject&) {
         // Starts with one entry to show that results are added behind what the caller has: the
         // vector ends as 1, 0xA1, 0xA2, while the target saw an empty one.
         std::vector<ScheduleReceiverId> ids{IdOf(1)};
         const result_t result = As<IScheduler>(p)->GetReceiverIds(&ids);
         EXPECT_EQ(ids, (std::vector<ScheduleReceiverId>{IdOf(1), IdOf(0xA1), IdOf(0xA2)}));
         return result;
       },
       {"GetReceiverIds 0"}},
      {"GetReceiver", IScheduler::Iid,
       [](IObject* p, FakeSystemObject& fake) {
         FakeReceiver receiver;
         // Attaches on the fake directly, so the object it holds is the receiver itself. This line
         // is part of the expected journal.
         EXPECT_EQ(fake.AttachReceiver(IdOf(2), &receiver), fake.answer.load());
         iface_ptr_t<IScheduleReceiver> got;
         const result_t result = As<IScheduler>(p)->GetReceiver(IdOf(2), got.put());
         // The serving end's receiver comes back as a proxy that reaches it.
         EXPECT_TRUE(got);
         // Both ends live in one process, so a raw pointer would work if it slipped through. A
         // different address proves that a proxy was made.
         EXPECT_NE(got.get(), &receiver);
         if (got) {
           EXPECT_EQ(got->OnSchedule(9), sOk);
         }
         // The proxy is released before the fake's reference, and both before the receiver leaves
         // scope and its count is checked.
         got.reset();
         fake.DropReceiver();
         EXPECT_EQ(receiver.journal.Take(), std::vector<std::string>{"OnSchedule 9"});
         EXPECT_EQ(receiver.RefCount(), 1);
         return result;
       },
       {"AttachReceiver 2 3 object", "GetReceiver 2"}},
      {"SetSchedule", IScheduler::Iid,
       [](IObject* p, FakeSystemObject&) {
         SecondsSchedule seconds;
         seconds.periodInSeconds = 60;
         // The holder refers to the local object above it, together with the descriptor that tells
         // the serializer which kind it is.
         const uvo::detail::DescribedObjectPtr schedule(&seconds, DescriptorOf<SecondsSchedule>());
         return As<IScheduler>(p)->SetSchedule(IdOf(4), 5, schedule);
       },
       {"SetSchedule 4 5 seconds 60"}},
      {"RemoveSchedule", IScheduler::Iid,
       [](IObject* p, FakeSystemObject&) { return As<IScheduler>(p)->RemoveSchedule(IdOf(4), 9); },
       {"RemoveSchedule 4 9"}},
      {"GetSchedule by the caller's kind", IScheduler::Iid,
       [](IObject* p, FakeSystemObject&) {
         // The holder is passed in with its kind already set and its values at their defaults. As
         // it refers to daily, the results can be read from daily directly after the call.
         DailySchedule daily;
         uvo::detail::DescribedObjectPtr schedule(&daily, DescriptorOf<DailySchedule>());
         const result_t result = As<IScheduler>(p)->GetSchedule(IdOf(4), 3, &schedule);
         EXPECT_EQ(daily.periodInDays, 6u);
         EXPECT_EQ(daily.timeOfDay, 3600u);
         return result;
       },
       {"GetSchedule 4 3 daily"}},
      {"GetSchedules appends", IScheduler::Iid,
       [](IObject* p, FakeSystemObject&) {
         std::vector<ScheduleDescriptor> descriptors(1);
         // Marks the existing entry, so the checks below can tell an appended result from one that
         // overwrote or reordered the caller's data.
         descriptors[0].scheduleId = 77;
         const result_t result = As<IScheduler>(p)->GetSchedules(IdOf(6), &descriptors);
         EXPECT_EQ(descriptors.size(), 2u);
         // EXPECT does not stop the case, so the size is tested again before the second entry is
         // accessed. The null test of the descriptor below has the same reason.
         if (descriptors.size() == 2) {
           EXPECT_EQ(descriptors[0].scheduleId, 77u);
           EXPECT_EQ(descriptors[1].scheduleId, 4u);
           EXPECT_EQ(descriptors[1].scheduleReceiverId[0], 6);
           const auto* descriptor = descriptors[1].schedule.descriptor();
           EXPECT_TRUE(descriptor != nullptr && descriptor->serializationId == SecondsSchedule::SerializationId);
           if (descriptor != nullptr) {
             EXPECT_EQ(static_cast<const SecondsSchedule*>(descriptors[1].schedule.get())->periodInSeconds, 45u);
           }
         }
         return result;
       },
       {"GetSchedules 6 0"}},
      {"StartScheduling", IScheduler::Iid,
       [](IObject* p, FakeSystemObject&) { return As<IScheduler>(p)->StartScheduling(); }, {"StartScheduling"}},
      {"StopScheduling", IScheduler::Iid,
       [](IObject* p, FakeSystemObject&) { return As<IScheduler>(p)->StopScheduling(); }, {"StopScheduling"}},
      {"PumpScheduleEvents", IScheduler::Iid,
       [](IObject* p, FakeSystemObject&) { return As<IScheduler>(p)->PumpScheduleEvents(); },
       {"PumpScheduleEvents"}},
      // Row 4, 12, 15.
      {"Notify", INotificationSink::Iid,
       [](IObject* p, FakeSystemObject&) { return As<INotificationSink>(p)->Notify(); }, {"Notify"}},
      {"GetValue", IValueSetting::Iid,
       [](IObject* p, FakeSystemObject&) {
         std::uint32_t value = 0;
         const result_t result = As<IValueSetting>(p)->GetValue(&value);
         EXPECT_EQ(value, 11u);
         return result;
       },
       {"GetValue"}},
      {"SetValue", IValueSetting::Iid,
       [](IObject* p, FakeSystemObject&) { return As<IValueSetting>(p)->SetValue(0xFFFFFFFE); },
       {"SetValue 4294967294"}},
      {"GetDefaultValue", IValueSetting::Iid,
       [](IObject* p, FakeSystemObject&) {
         std::uint32_t value = 0;
         const result_t result = As<IValueSetting>(p)->GetDefaultValue(&value);
         EXPECT_EQ(value, 12u);
         return result;
       },
       {"GetDefaultValue"}},
      {"Refresh", IRefreshable::Iid, [](IObject* p, FakeSystemObject&) { return As<IRefreshable>(p)->Refresh(); },
       {"Refresh"}},
      // ISource.
      {"Read shortened by the target", ISource::Iid,
       [](IObject* p, FakeSystemObject&) {
         // The filler shows which bytes the proxy writes back. After a read of 5 out of 8 bytes
         // the buffer is "abcdexxx" by the expected pattern of untouched bytes past the new end.
         std::uint8_t buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
         ByteRange range{buffer, buffer + 8};
         // The position is 2 to the power of 32, which would arrive as 0 if it were narrowed to 32
         // bits.
         const result_t result = As<ISource>(p)->Read(0x100000000ULL, range);
         EXPECT_EQ(range.begin, buffer);
         EXPECT_EQ(range.end, buffer + 5);
         EXPECT_EQ(std::string(buffer, buffer + 8), "abcdexxx");
         return result;
       },
       {"Read 4294967296 8"}},
      {"Write", ISource::Iid,
       [](IObject* p, FakeSystemObject&) {
         std::uint8_t data[] = {'d', 'a', 't', 'a'};
         ByteRange range{data, data + 4};
         const result_t result = As<ISource>(p)->Write(12, range);
         // A write that the target takes in full must leave the caller's range at its original
         // length of 4.
         EXPECT_EQ(range.end, data + 4);
         return result;
       },
       {"Write 12 data"}},
      {"Flush", ISource::Iid, [](IObject* p, FakeSystemObject&) { return As<ISource>(p)->Flush(); }, {"Flush"}},
      {"Source GetSize", ISource::Iid,
       [](IObject* p, FakeSystemObject&) {
         std::uint64_t size = 0;
         const result_t result = As<ISource>(p)->GetSize(&size);
         EXPECT_EQ(size, 0x123456789AULL);
         return result;
       },
       {"GetSize"}},
      {"SetSize", ISource::Iid,
       [](IObject* p, FakeSystemObject&) { return As<ISource>(p)->SetSize(0x1000000002ULL); },
       {"SetSize 68719476738"}},
      // IItemProperties.
      {"GetName", IItemProperties::Iid,
       [](IObject* p, FakeSystemObject&) {
         types::u16string_t name;
         const result_t result = As<IItemProperties>(p)->GetName(&name);
         EXPECT_TRUE(name == u"report.txt");
         return result;
       },
       {"GetName"}},
      {"GetAttributes", IItemProperties::Iid,
       [](IObject* p, FakeSystemObject&) {
         std::uint32_t attributes = 0;
         const result_t result = As<IItemProperties>(p)->GetAttributes(&attributes);
         EXPECT_EQ(attributes, 0x21u);
         return result;
       },
       {"GetAttributes"}},
      {"item times", IItemProperties::Iid,
       [](IObject* p, FakeSystemObject& fake) {
         // Three different values, 1001 to 1003, expose getters that are mixed up. The first two
         // results are checked here and the third is returned for the common check.
         std::uint64_t times[3] = {};
         auto* item = As<IItemProperties>(p);
         EXPECT_EQ(item->GetCreationTime(&times[0]), fake.answer.load());
         EXPECT_EQ(item->GetLastAccessTime(&times[1]), fake.answer.load());
         const result_t result = item->GetLastWriteTime(&times[2]);
         EXPECT_EQ(times[0], 1001u);
         EXPECT_EQ(times[1], 1002u);
         EXPECT_EQ(times[2], 1003u);
         return result;
       },
       {"GetCreationTime", "GetLastAccessTime", "GetLastWriteTime"}},
      {"Item GetSize", IItemProperties::Iid,
       [](IObject* p, FakeSystemObject&) {
         std::uint64_t size = 0;
         const result_t result = As<IItemProperties>(p)->GetSize(&size);
         EXPECT_EQ(size, 0x123456789AULL);
         return result;
       },
       {"GetSize"}},
      {"item setters", IItemProperties::Iid,
       [](IObject* p, FakeSystemObject& fake) {
         auto* item = As<IItemProperties>(p);
         EXPECT_EQ(item->SetAttributes(0x80), fake.answer.load());
         // The low 32 bits are all zero, so a narrowed time would be recorded as 0 and not as
         // 1992864825344.
         EXPECT_EQ(item->SetCreationTime(0x1D000000000ULL), fake.answer.load());
         EXPECT_EQ(item->SetLastAccessTime(2), fake.answer.load());
         return item->SetLastWriteTime(3);
       },
       {"SetAttributes 128", "SetCreationTime 1992864825344", "SetLastAccessTime 2", "SetLastWriteTime 3"}},
      // IPropertyContainer.
      {"GetProperty", IPropertyContainer::Iid,
       [](IObject* p, FakeSystemObject&) {
         types::variant_t value;
         const result_t result = As<IPropertyContainer>(p)->GetProperty(4, &value);
         EXPECT_EQ(value.GetUInt32(), 40u);
         return result;
       },
       {"GetProperty 4 value"}},
      {"SetProperty", IPropertyContainer::Iid,
       [](IObject* p, FakeSystemObject&) {
         types::variant_t value;
         value.SetUInt32(99);
         return As<IPropertyContainer>(p)->SetProperty(8, value);
       },
       {"SetProperty 8 99"}},
      {"EnumProperties gives a proxy", IPropertyContainer::Iid,
       [](IObject* p, FakeSystemObject& fake) {
         iface_ptr_t<IPropertyEnumerator> enumerator;
         const result_t result = As<IPropertyContainer>(p)->EnumProperties(enumerator.put());
         EXPECT_TRUE(enumerator);
         // The fake hands out itself, so an equal address would mean that its raw pointer had
         // crossed without a proxy.
         EXPECT_NE(enumerator.get(), static_cast<IPropertyEnumerator*>(&fake));
         if (enumerator) {
           // The call through the returned proxy lands in the same fake, which is why "Skip 2"
           // follows in the same journal.
           EXPECT_EQ(enumerator->Skip(2), fake.answer.load());
         }
         return result;
       },
       {"EnumProperties", "Skip 2"}},
      {"GetPropertyCount", IPropertyContainer::Iid,
       [](IObject* p, FakeSystemObject&) {
         std::uint32_t count = 0;
         const result_t result = As<IPropertyContainer>(p)->GetPropertyCount(&count);
         EXPECT_EQ(count, 3u);
         return result;
       },
       {"GetPropertyCount value"}},
      // IPropertyEnumerator.
      {"Reset", IPropertyEnumerator::Iid,
       [](IObject* p, FakeSystemObject&) { return As<IPropertyEnumerator>(p)->Reset(); }, {"Reset"}},
      {"Next", IPropertyEnumerator::Iid,
       [](IObject* p, FakeSystemObject&) {
         std::uint32_t id = 0;
         types::variant_t value;
         auto* enumerator = As<IPropertyEnumerator>(p);
         const result_t result = enumerator->Next(&id, &value);
         EXPECT_EQ(id, 5u);
         EXPECT_EQ(value.GetUInt32(), 55u);
         return result;
       },
       {"Next id value"}},
      {"Skip", IPropertyEnumerator::Iid,
       [](IObject* p, FakeSystemObject&) { return As<IPropertyEnumerator>(p)->Skip(7); }, {"Skip 7"}},
  };
}

// The parameter selects the form of the calls: true for ropes, false for flat buffers.
class SystemPSCoreTest : public ::testing::TestWithParam<bool> {};

// Runs the whole table over one rig with a new proxy for each case, then repeats the two vector
// methods with a failing target. The inner scope ends the rig first, so the checks after it see
// what the fake and the allocator still hold once both ends are gone.
TEST_P(SystemPSCoreTest, EveryMethodCarriesItsArgumentsBothWays) {
  const bool ropes = GetParam();
  uvo::test::CountingAllocator structures;
  FakeSystemObject fake(&structures);
  {
    SystemRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    // Raised before each case, so the first one answers 0x11 and the next 0x12. A result left over
    // from an earlier call, or a plain sOk put in by the transport, would not match.
    result_t answer = 0x10;
    for (const MethodCase& c : MethodCases()) {
      SCOPED_TRACE(c.name);
      // Each method's own result travels back, success codes included.
      fake.answer = ++answer;
      // The fake has several bases that each lead to IObject, so the conversion has to name one of
      // them. IScheduler is only the way in; c.iid decides which interface is served.
      iface_ptr_t<IObject> proxy = rig.Proxy<IObject>(static_cast<IScheduler*>(&fake), ropes, c.iid);
      ASSERT_TRUE(proxy);
      EXPECT_EQ(c.run(proxy.get(), fake), answer);
      // Take also clears the journal, so the next case starts with an empty one.
      EXPECT_EQ(fake.journal.Take(), c.journal);
      proxy.reset();
    }
    // A failure of the target reaches the caller, and the adapters leave its vectors alone.
    fake.answer = eNotFound;
    // The fake fills its vectors before it returns the failure, so the empty vectors below show
    // that entries of a failed call are not passed on.
    auto scheduler = rig.Proxy<IScheduler>(static_cast<IScheduler*>(&fake), ropes);
    std::vector<ScheduleReceiverId> ids;
    EXPECT_EQ(scheduler->GetReceiverIds(&ids), eNotFound);
    EXPECT_TRUE(ids.empty());
    std::vector<ScheduleDescriptor> descriptors;
    EXPECT_EQ(scheduler->GetSchedules(IdOf(1), &descriptors), eNotFound);
    EXPECT_TRUE(descriptors.empty());
    // Released before Stop, because Stop checks that the allocators of both ends hold nothing.
    scheduler.reset();
    rig.Stop();
    // Nothing of the calls was traced (the serializer services trace their own set-up).
    for (std::size_t i = 0; i < 2; ++i)
      for (const auto& text : rig.End(i).tracer.Texts())
        EXPECT_EQ(text.find("UVO"), std::string::npos) << "end " << i << ": " << text;
  }
  EXPECT_EQ(fake.RefCount(), 1);
  EXPECT_EQ(structures.LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, SystemPSCoreTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Rope" : "Flat"; });

// Connections from the factories carry no null pointers: an optional output left null reaches
// the target as null, and the reply that would carry no value is refused and traced.
TEST(SystemPSCoreOptionalTest, NullOptionalOutputNeedsNullPointers) {
  // Makes the calls in both forms and expects each to fail although the target was reached. The
  // journal proves the second part, the serving end's trace the reason for the failure.
  uvo::test::CountingAllocator structures;
  FakeSystemObject fake(&structures);
  {
    SystemRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    for (const bool ropes : {true, false}) {
      SCOPED_TRACE(ropes ? "rope" : "flat");
      auto container = rig.Proxy<IPropertyContainer>(static_cast<IScheduler*>(&fake), ropes);
      auto enumerator = rig.Proxy<IPropertyEnumerator>(static_cast<IScheduler*>(&fake), ropes);
      ASSERT_TRUE(container && enumerator);
      types::variant_t value;
      std::uint32_t id = 0;
      // The failure comes after the target has run, while its reply is made. A caller can
      // therefore not conclude from the failed result that nothing happened.
      EXPECT_TRUE(UVO_FAILED(container->GetProperty(5, nullptr)));
      EXPECT_TRUE(UVO_FAILED(container->GetPropertyCount(nullptr)));
      EXPECT_TRUE(UVO_FAILED(enumerator->Next(nullptr, &value)));
      EXPECT_TRUE(UVO_FAILED(enumerator->Next(&id, nullptr)));
      // The same four lines are expected in each form, as Take empties the journal for the next
      // round.
      EXPECT_EQ(fake.journal.Take(),
                (std::vector<std::string>{"GetProperty 5 null", "GetPropertyCount null", "Next - value", "Next id -"}));
    }
    rig.Stop();
    bool traced = false;
    // Only the serving end is searched, since the reply is refused where it is made.
    for (const auto& text : rig.End(0).tracer.Texts())
      traced = traced || text.find("Returning a nullptr pointer is not supported on the given connection") !=
                             std::string::npos;
    EXPECT_TRUE(traced);
  }
  EXPECT_EQ(fake.RefCount(), 1);
}

// Identifiers that do not split into whole ids are refused and the caller's vector stays.
TEST(SystemPSCoreSchedulerTest, PartialReceiverIdIsRefused) {
  uvo::test::CountingAllocator structures;
  FakeSystemObject fake(&structures);
  {
    SystemRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    iface_ptr_t<IPSFactoryRegistry2> odd;
    // Built on the serving end's locator, so it belongs to that end and has to be given back
    // before the end is checked.
    ASSERT_EQ((CreateObjectInstance<OddIdsFactory, LocatorObjectFactory>(&rig.End(0).locator, odd)), sOk);
    iface_ptr_t<IObject> oddFactory;
    ASSERT_EQ(odd->GetFactory(IScheduler::Iid, oddFactory.put()), sOk);
    // The serving end's own table comes before its maps.
    ASSERT_EQ(rig.End(0).registry->RegisterFactory(IScheduler::Iid, oddFactory.get()), sOk);
    for (const bool ropes : {true, false}) {
      // The calling end still takes its proxy from the system map, so the real proxy meets the odd
      // stub.
      auto scheduler = rig.Proxy<IScheduler>(static_cast<IScheduler*>(&fake), ropes);
      ASSERT_TRUE(scheduler);
      std::vector<ScheduleReceiverId> ids{IdOf(1)};
      // The 17 bytes are one more than a whole id. The proxy refuses them all instead of using the
      // first 16, and the id the caller had stays the only entry.
      EXPECT_EQ(scheduler->GetReceiverIds(&ids), eRemoteInvalidData);
      EXPECT_EQ(ids, std::vector<ScheduleReceiverId>{IdOf(1)});
    }
    // The registry still refers to the odd factory until the ends disconnect. The test's own
    // references are dropped after that and before the allocators are checked.
    rig.Stop([&] {
      oddFactory.reset();
      odd.reset();
    });
  }
  EXPECT_EQ(fake.RefCount(), 1);
}

// The locator proxy: GetInterface travels as its special method, QueryInterface never travels.
TEST(SystemPSCoreLocatorTest, GetInterfaceRemotelyQueryInterfaceLocally) {
  uvo::test::CountingAllocator structures;
  FakeSystemObject fake(&structures);
  // The locator and the fake are separate objects: the fake's interfaces can be had through
  // GetInterface but are not interfaces of the locator.
  FakeLocator locator(static_cast<IScheduler*>(&fake));
  {
    SystemRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    for (const bool ropes : {true, false}) {
      SCOPED_TRACE(ropes ? "rope" : "flat");
      auto proxy = rig.Proxy<IServiceLocator>(&locator, ropes);
      ASSERT_TRUE(proxy);

      iface_ptr_t<IValueSetting> setting;
      // The interface pointer crosses as an object, so what comes back is a proxy; the GetValue
      // below proves that it reaches the fake.
      EXPECT_EQ(proxy->GetInterface(IValueSetting::Iid, 7, setting.put_void()), sOk);
      EXPECT_EQ(locator.lastParam.load(), 7u);
      ASSERT_TRUE(setting);
      std::uint32_t value = 0;
      EXPECT_EQ(setting->GetValue(&value), sOk);
      EXPECT_EQ(value, 11u);
      // Released before the numbers below are taken, so its own stub and references cannot change
      // them in the middle of the comparison.
      setting.reset();
      fake.journal.Take();

      // Request count, stub count and reference count together cover the ways in which a query
      // that travelled could be noticed on the serving end.
      const int requests = locator.requests.load();
      const std::uint32_t stubs = rig.StubCount();
      const std::int32_t refs = locator.RefCount();
      // Starts as a pointer that is not null, so the null afterwards has to come from the failing
      // QueryInterface.
      void* out = &value;
      // The fake behind the locator does have IScheduler, so asking the remote side for it through
      // GetInterface would succeed. The refusal shows that the proxy decides by itself.
      EXPECT_EQ(proxy->QueryInterface(IScheduler::Iid, &out), eNoInterface);
      EXPECT_EQ(out, nullptr);
      iface_ptr_t<IObject> self;
      // Id 0 stands for IObject. The proxy answers with itself, as it does below for its own
      // interface, and both leave the counts on the serving end unchanged.
      EXPECT_EQ(proxy->QueryInterface(0, self.put_void()), sOk);
      EXPECT_EQ(self.get(), static_cast<IObject*>(proxy.get()));
      iface_ptr_t<IServiceLocator> again;
      EXPECT_EQ(proxy->QueryInterface(IServiceLocator::Iid, again.put_void()), sOk);
      EXPECT_EQ(again.get(), proxy.get());
      EXPECT_EQ(locator.requests.load(), requests);
      EXPECT_EQ(rig.StubCount(), stubs);
      EXPECT_EQ(locator.RefCount(), refs);
      self.reset();
      again.reset();
    }
  }
  EXPECT_EQ(locator.RefCount(), 1);
  EXPECT_EQ(fake.RefCount(), 1);
}

// Interface 0 is row 1: its stub serves only the special methods.
TEST(SystemPSCoreObjectTest, InterfaceZeroServesOnlySpecialMethods) {
  // Looks the row up by id and then compares addresses, which also pins its position in the map.
  const PSMapRow* row = detail::FindRow(SystemPSMap, 0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row, &SystemPSMap.rows[1]);
  uvo::test::CountingAllocator structures;
  FakeSystemObject fake(&structures);
  {
    SystemRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    for (const bool ropes : {true, false}) {
      SCOPED_TRACE(ropes ? "rope" : "flat");
      auto proxy = rig.Proxy<IObject>(static_cast<IScheduler*>(&fake), ropes, 0);
      ASSERT_TRUE(proxy);
      // Arguments for an ordinary method, put together by hand because IObject offers no such
      // method to call.
      detail::ArgumentsAbstraction6<signatures::Signature9> call;
      // Valid only because the proxy comes from row 1, which creates exactly this type. Base gives
      // access to the generic call below the interface.
      auto* object = static_cast<detail::ProxyObject3<detail::ObjectProxy>*>(proxy.get());
      // Sends method index 0, which an interface with methods of its own would serve. Here the
      // call has to fail, and the empty journal shows that the target was not called.
      EXPECT_TRUE(UVO_FAILED(object->Base().SyncMethodProxy5({0, 0, 0}, call)));
      EXPECT_TRUE(fake.journal.Take().empty());
      // Method 1000 still finds another facet.
      iface_ptr_t<IRefreshable> refreshable;
      // Unlike the locator's proxy, this one does ask the remote side, so it can reach an
      // interface that it was not created for.
      EXPECT_EQ(proxy->QueryInterface(IRefreshable::Iid, refreshable.put_void()), sOk);
      ASSERT_TRUE(refreshable);
      EXPECT_EQ(refreshable->Refresh(), sOk);
      EXPECT_EQ(fake.journal.Take(), std::vector<std::string>{"Refresh"});
    }
  }
  EXPECT_EQ(fake.RefCount(), 1);
}

// A proxy whose base cannot start keeps nothing of the context and gives the base's code.
TEST(SystemPSCoreCreationTest, FailingBaseInitializationKeepsNothing) {
  // No services are set in this end's locator, in contrast to the index test below. This is what
  // makes the initialization of each proxy's base fail.
  EndServices end;
  const std::int32_t live = uvo::detail::ModuleLockCount();
  for (const int index : {0, 1, 2, 4, 12, 13, 14, 15, 16, 17}) {
    const PSMapRow& row = SystemPSMap.rows[index];
    SCOPED_TRACE(row.interfaceId);
    ASSERT_FALSE(detail::IsUnbound(row));
    // Made before the counts are read, so references that the context itself holds are part of the
    // baseline.
    const CreationContext context = end.Context(nullptr, nullptr, 0);
    const std::int32_t refs[] = {end.allocator.RefCount(), end.tracer.RefCount(), end.locator.RefCount()};
    // The creator builds the proxy in memory supplied by its caller. When it fails, the memory
    // remains the caller's, which is why it is freed here and not by the creator.
    void* memory = std::malloc(row.proxySize);
    // Set to something other than null, so the check below proves that a failing creator clears
    // its output.
    void* out = &end;
    EXPECT_EQ(row.proxyCreator(memory, context, 0x100000002ULL, &out), eNoInterface);
    EXPECT_EQ(out, nullptr);
    std::free(memory);
    // Each service is compared separately, so a leaked reference can be traced to the one that was
    // kept. The module count below covers the proxy object itself.
    EXPECT_EQ(end.allocator.RefCount(), refs[0]);
    EXPECT_EQ(end.tracer.RefCount(), refs[1]);
    EXPECT_EQ(end.locator.RefCount(), refs[2]);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), live);
  }
}

// Each proxy method sends its own method index. The round trips above would not notice a proxy
// and its stub that agree on a wrong one; the disk objects' proxies are listed here too.
TEST(SystemPSMapIndexTest, EveryProxyMethodSendsItsIndex) {
  struct IndexCase {
    iid_t iid;
    std::uint32_t index;
    // Makes exactly one call. Its result is dropped, because the connection fails all of them.
    std::function<void(IObject* proxy)> call;
  };
  // The variables from here on serve as arguments for the whole table. The cases keep references
  // to them, and sharing works because no call gets an answer that would fill them.
  IObject* object = nullptr;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  bool flag = false;
  types::u16string_t text;
  types::variant_t value;
  std::uint8_t buffer[4] = {};
  ByteRange range{buffer, buffer + sizeof(buffer)};
  SecondsSchedule seconds;
  uvo::detail::DescribedObjectPtr schedule(&seconds, DescriptorOf<SecondsSchedule>());
  std::vector<ScheduleReceiverId> ids;
  std::vector<ScheduleDescriptor> descriptors;
  IScheduleReceiver* receiver = nullptr;
  IPropertyEnumerator* enumerator = nullptr;
  types::vector_t<types::u16string_t> paths;
  LogicalDriveInfo info;
  PhysicalDiskGeometry geometry;
  DiskPartitionLocation location;
  // Builds the cases of the three disk enumerators, which have the same methods at the same
  // indices. The type arrives as an empty std::type_identity value, and the returned cases refer
  // to the object variable of the test.
  const auto enumeratorCases = [&](auto type) {
    using I = typename decltype(type)::type;
    return std::vector<IndexCase>{
        {I::Iid, 0, [](IObject* p) { As<I>(p)->Reset(); }},
        {I::Iid, 1, [&](IObject* p) { As<I>(p)->Next(&object); }},
        {I::Iid, 2, [&](IObject* p) { As<I>(p)->Peek(&object); }},
    };
  };
  std::vector<IndexCase> cases = {
      {IScheduler::Iid, 0, [](IObject* p) { As<IScheduler>(p)->AttachReceiver(IdOf(1), nullptr); }},
      {IScheduler::Iid, 1, [](IObject* p) { As<IScheduler>(p)->DetachReceiver(IdOf(1)); }},
      {IScheduler::Iid, 2, [&](IObject* p) { As<IScheduler>(p)->GetReceiverIds(&ids); }},
      {IScheduler::Iid, 3, [&](IObject* p) { As<IScheduler>(p)->GetReceiver(IdOf(1), &receiver); }},
      {IScheduler::Iid, 4, [&](IObject* p) { As<IScheduler>(p)->SetSchedule(IdOf(1), 2, schedule); }},
      {IScheduler::Iid, 5, [](IObject* p) { As<IScheduler>(p)->RemoveSchedule(IdOf(1), 2); }},
      {IScheduler::Iid, 6, [&](IObject* p) { As<IScheduler>(p)->GetSchedule(IdOf(1), 2, &schedule); }},
      {IScheduler::Iid, 7, [&](IObject* p) { As<IScheduler>(p)->GetSchedules(IdOf(1), &descriptors); }},
      {IScheduler::Iid, 8, [](IObject* p) { As<IScheduler>(p)->StartScheduling(); }},
      {IScheduler::Iid, 9, [](IObject* p) { As<IScheduler>(p)->StopScheduling(); }},
      {IScheduler::Iid, 10, [](IObject* p) { As<IScheduler>(p)->PumpScheduleEvents(); }},
      {ITaskHandle::Iid, 0, [](IObject* p) { As<ITaskHandle>(p)->Wait(); }},
      {ITaskHandle::Iid, 1, [](IObject* p) { As<ITaskHandle>(p)->WaitFor(5); }},
      {ITaskHandle::Iid, 2, [](IObject* p) { As<ITaskHandle>(p)->Cancel(); }},
      {INotificationSink::Iid, 0, [](IObject* p) { As<INotificationSink>(p)->Notify(); }},
      {IDiskPartition::Iid, 0, [&](IObject* p) { As<IDiskPartition>(p)->GetNumber(&u32); }},
      {IDiskPartition::Iid, 1, [&](IObject* p) { As<IDiskPartition>(p)->GetLogicalDrive(&object); }},
      {IDiskPartition::Iid, 2, [&](IObject* p) { As<IDiskPartition>(p)->GetLocation(&location); }},
      {IDiskPartition::Iid, 3, [&](IObject* p) { As<IDiskPartition>(p)->EnumPartitions(&object); }},
      {IDiskSystem::Iid, 0, [&](IObject* p) { As<IDiskSystem>(p)->EnumLogicalDrives(&object); }},
      {IDiskSystem::Iid, 1, [&](IObject* p) { As<IDiskSystem>(p)->EnumPhysicalDisks(&object); }},
      {IDiskSystem::Iid, 2, [&](IObject* p) { As<IDiskSystem>(p)->GetLogicalDrive(text, &object); }},
      {IDiskSystem::Iid, 3, [&](IObject* p) { As<IDiskSystem>(p)->GetPhysicalDisk(text, &object); }},
      {ILogicalDrive::Iid, 0, [&](IObject* p) { As<ILogicalDrive>(p)->GetPaths(&paths); }},
      {ILogicalDrive::Iid, 1, [&](IObject* p) { As<ILogicalDrive>(p)->GetInfo(&info); }},
      {ILogicalDrive::Iid, 2, [&](IObject* p) { As<ILogicalDrive>(p)->GetPhysicalDisk(&object); }},
      {IPhysicalDisk::Iid, 0, [&](IObject* p) { As<IPhysicalDisk>(p)->GetNumber(&u32); }},
      {IPhysicalDisk::Iid, 1, [&](IObject* p) { As<IPhysicalDisk>(p)->GetName(&text); }},
      {IPhysicalDisk::Iid, 2, [&](IObject* p) { As<IPhysicalDisk>(p)->GetGeometry(&geometry); }},
      {IPhysicalDisk::Iid, 3, [&](IObject* p) { As<IPhysicalDisk>(p)->IsRemovable(&flag); }},
      {IPhysicalDisk::Iid, 4, [&](IObject* p) { As<IPhysicalDisk>(p)->EnumPartitions(&object); }},
      {IValueSetting::Iid, 0, [&](IObject* p) { As<IValueSetting>(p)->GetValue(&u32); }},
      {IValueSetting::Iid, 1, [](IObject* p) { As<IValueSetting>(p)->SetValue(1); }},
      {IValueSetting::Iid, 2, [&](IObject* p) { As<IValueSetting>(p)->GetDefaultValue(&u32); }},
      {ISource::Iid, 0, [&](IObject* p) { As<ISource>(p)->Read(1, range); }},
      {ISource::Iid, 1, [&](IObject* p) { As<ISource>(p)->Write(1, range); }},
      {ISource::Iid, 2, [](IObject* p) { As<ISource>(p)->Flush(); }},
      {ISource::Iid, 3, [&](IObject* p) { As<ISource>(p)->GetSize(&u64); }},
      {ISource::Iid, 4, [](IObject* p) { As<ISource>(p)->SetSize(1); }},
      {IItemProperties::Iid, 0, [&](IObject* p) { As<IItemProperties>(p)->GetName(&text); }},
      {IItemProperties::Iid, 1, [&](IObject* p) { As<IItemProperties>(p)->GetAttributes(&u32); }},
      {IItemProperties::Iid, 2, [&](IObject* p) { As<IItemProperties>(p)->GetCreationTime(&u64); }},
      {IItemProperties::Iid, 3, [&](IObject* p) { As<IItemProperties>(p)->GetLastAccessTime(&u64); }},
      {IItemProperties::Iid, 4, [&](IObject* p) { As<IItemProperties>(p)->GetLastWriteTime(&u64); }},
      {IItemProperties::Iid, 5, [&](IObject* p) { As<IItemProperties>(p)->GetSize(&u64); }},
      {IItemProperties::Iid, 6, [](IObject* p) { As<IItemProperties>(p)->SetAttributes(1); }},
      {IItemProperties::Iid, 7, [](IObject* p) { As<IItemProperties>(p)->SetCreationTime(1); }},
      {IItemProperties::Iid, 8, [](IObject* p) { As<IItemProperties>(p)->SetLastAccessTime(1); }},
      {IItemProperties::Iid, 9, [](IObject* p) { As<IItemProperties>(p)->SetLastWriteTime(1); }},
      {IRefreshable::Iid, 0, [](IObject* p) { As<IRefreshable>(p)->Refresh(); }},
      {IPropertyContainer::Iid, 0, [&](IObject* p) { As<IPropertyContainer>(p)->GetProperty(1, &value); }},
      {IPropertyContainer::Iid, 1, [&](IObject* p) { As<IPropertyContainer>(p)->SetProperty(1, value); }},
      {IPropertyContainer::Iid, 2, [&](IObject* p) { As<IPropertyContainer>(p)->EnumProperties(&enumerator); }},
      {IPropertyContainer::Iid, 3, [&](IObject* p) { As<IPropertyContainer>(p)->GetPropertyCount(&u32); }},
      {IPropertyEnumerator::Iid, 0, [](IObject* p) { As<IPropertyEnumerator>(p)->Reset(); }},
      {IPropertyEnumerator::Iid, 1, [&](IObject* p) { As<IPropertyEnumerator>(p)->Next(&u32, &value); }},
      {IPropertyEnumerator::Iid, 2, [](IObject* p) { As<IPropertyEnumerator>(p)->Skip(1); }},
  };
  // Copies the cases into the table, since the elements of a braced list are constant and cannot
  // be moved from.
  for (auto& more : {enumeratorCases(std::type_identity<IDiskPartitionEnumerator>{}),
                     enumeratorCases(std::type_identity<ILogicalDriveEnumerator>{}),
                     enumeratorCases(std::type_identity<IPhysicalDiskEnumerator>{})})
    cases.insert(cases.end(), more.begin(), more.end());

  EndServices end;
  // The services have to be in the locator before SerializerServices is constructed, as it
  // receives this locator.
  end.locator.Set(IAllocator::Iid, &end.allocator);
  end.locator.Set(ITracer::Iid, &end.tracer);
  uvo::test::SerializerServices serialization(end.locator);
  ASSERT_EQ(serialization.Status(), sOk);
  ConnectionDouble connection(false);
  // The request is recorded and the call then fails, so no stub or reply is needed for the test.
  connection.Fail(eRemoteCallFailed);
  CreationContext context = end.Context(&connection, &connection, context_flags::NullPointers);
  // There is no rig here to supply the serializer, so it is put into the context by hand. Proxies
  // need it to write their arguments.
  context.serializer = serialization.Serializer();
  context.metaInfo = serialization.MetaInfo();
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.iid << "." << std::dec << c.index);
    const PSMapRow* row = detail::FindRow(SystemPSMap, c.iid);
    ASSERT_NE(row, nullptr);
    iface_ptr_t<IObject> proxy;
    ASSERT_EQ(detail::CreateProxyFromRow(*row, context, 0x100000002ULL, proxy.put_void()), sOk);
    // Taken after the proxy exists, so only requests made by the method itself are counted.
    const std::size_t sent = connection.Requests().size();
    c.call(proxy.get());
    // A fatal check, because a proxy that sent nothing would let the next line look at the request
    // of an earlier case.
    ASSERT_EQ(connection.Requests().size(), sent + 1);
    EXPECT_EQ(connection.Requests().back().methodId, c.index);
  }
  // These raw pointers would own a reference if a call had filled them. Null shows that the failed
  // calls left nothing to release.
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(receiver, nullptr);
  EXPECT_EQ(enumerator, nullptr);
}

// Two calls inside one stub at once, each with its own argument storage.
TEST(SystemPSCoreConcurrencyTest, ConcurrentCallsKeepTheirOwnArguments) {
  uvo::test::CountingAllocator structures;
  FakeSystemObject fake(&structures);
  // Counts exactly two arrivals. If the stub let in one call at a time, the first would wait here
  // for a second that cannot come, and the test would hang instead of reporting a failure.
  std::latch bothInside(2);
  fake.latch = &bothInside;
  {
    // Calls are served on the thread that makes them, so two calling threads give two calls in the
    // stub at the same time.
    SystemRig rig(loopback::Options{loopback::Serving::CallerThread});
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    auto proxy = rig.Proxy<IPropertyContainer>(static_cast<IScheduler*>(&fake), true);
    ASSERT_TRUE(proxy);
    types::variant_t values[2];
    // Start as failures, so a call that did not store its result cannot pass as sOk.
    result_t results[2] = {eUnexpected, eUnexpected};
    // Each thread writes only its own element of the two arrays, so they need no lock between
    // them.
    std::thread other([&] { results[1] = proxy->GetProperty(2, &values[1]); });
    results[0] = proxy->GetProperty(1, &values[0]);
    // Has to come before the checks, which read what the other thread wrote.
    other.join();
    EXPECT_EQ(results[0], sOk);
    EXPECT_EQ(results[1], sOk);
    // Property 1 gives 10 and property 2 gives 20. Shared argument storage would let one call
    // overwrite the other's id or value.
    EXPECT_EQ(values[0].GetUInt32(), 10u);
    EXPECT_EQ(values[1].GetUInt32(), 20u);
    // The latch is used up after two arrivals, so it is detached before anything could call
    // GetProperty again.
    fake.latch = nullptr;
    // The proxy is released while the rig still exists; the count below is read after both are
    // gone.
    proxy.reset();
  }
  EXPECT_EQ(fake.RefCount(), 1);
}

}  // namespace
}  // namespace uvo::remoting::test
