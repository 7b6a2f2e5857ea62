#pragma once
// What the scheduler's tests share: the services it takes from its locator (allocator, tracer,
// an in-memory persistent storage with the storage serializer, a timer that the test fires
// itself), a counting receiver, a thread pool that the test runs by hand, and schedule makers.

#include "scheduler/schedule_registry.h"

#include "support/memory_storage.h"
#include "support/fake_timer.h"
#include "support/serializer_services.h"
#include "support/stack_object.h"
#include "support/test_services.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/serialization/storage_serializer.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/system/scheduler/scheduler.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/system/threading/timer.h>
#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace uvo::scheduler::test {

inline constexpr std::uint64_t kSecond = datetime::kTicksPerSecond;
inline constexpr std::uint64_t kMillisecond = datetime::kTicksPerMillisecond;

// 2026-03-02 10:00:00 UTC, a Monday.
inline std::uint64_t StartOfTests() {
  datetime::TimeStamp time;
  time.SetFromFields(2026, 2, 2, 10, 0, 0, 0, 0);
  return time.Value();
}

inline ScheduleReceiverId ReceiverIdOf(std::uint8_t first) {
  ScheduleReceiverId id{};
  for (std::uint8_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(first + i);
  return id;
}

// A described copy of `schedule` that the test owns.
template <class Kind>
detail::DescribedObjectPtr Described(const Kind& schedule, IAllocator* allocator) {
  return detail::DescribedObjectPtr::Create(DescriptorOf<Kind>(), allocator, &schedule);
}

// Every `period` seconds, in the UTC calendar.
inline SecondsSchedule Seconds(std::uint32_t period, std::uint32_t flags = 0, std::uint32_t count = 0) {
  SecondsSchedule schedule;
  schedule.periodInSeconds = period;
  schedule.flags = flags;
  schedule.executionCount = count;
  schedule.timeType = 1;
  return schedule;
}

inline ExactTimeSchedule ExactTime(std::uint64_t time, std::uint32_t postpone = 0, std::uint32_t flags = 0) {
  ExactTimeSchedule schedule;
  schedule.exactTime = time;
  schedule.postponeTime = postpone;
  schedule.flags = flags;
  schedule.timeType = 1;
  return schedule;
}

using uvo::test::FakeTimer;

// Counts deliveries per schedule id; may run a hook inside OnSchedule.
class CountingReceiver final : public uvo::test::StackObject<IScheduleReceiver> {
 public:
  result_t OnSchedule(std::uint32_t scheduleId) override {
    if (hook_) hook_(scheduleId);
    std::lock_guard lock(mutex_);
    ++calls_[scheduleId];
    return answer_;
  }
  int Calls(std::uint32_t scheduleId) const {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(scheduleId);
    return found == calls_.end() ? 0 : found->second;
  }
  void Answer(result_t answer) { answer_ = answer; }
  void OnCall(std::function<void(std::uint32_t)> hook) { hook_ = std::move(hook); }

 private:
  std::atomic<result_t> answer_{sOk};
  std::function<void(std::uint32_t)> hook_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, int> calls_;
};

// Allocator, tracer, locator, persistent storage and storage serializer, with the clock frozen
// at StartOfTests(). The storage allows repeated node names, as the schedules' layout needs.
class SchedulerServices {
 public:
  SchedulerServices() : clock_(StartOfTests()) {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    EXPECT_EQ(serialization_.emplace(locator_, false).Status(), sOk);
    EXPECT_EQ(CreateStorageSerializer(&locator_, nullptr, 1, nullptr, IStorageSerializer::Iid,
                                      serializer_.put_void()),
              sOk);
    locator_.Set(IStorageSerializer::Iid, serializer_.get());
    storage_ = uvo::test::MemoryStorage::Create("root", {.repeatedNodeNames = true});
    locator_.Set(kPersistentStorageIid, static_cast<IStorage*>(storage_.get()));
    locator_.Set(ITimer::Iid, &timer_);
  }
  ~SchedulerServices() {
    locator_.Remove(ITimer::Iid);
    locator_.Remove(kPersistentStorageIid);
    locator_.Remove(IStorageSerializer::Iid);
  }

  bool Traced(const std::string& text) const {
    const std::vector<std::string> lines = tracer_.Texts();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  bool TracedPart(const std::string& part) const {
    for (const std::string& line : tracer_.Texts())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  int TraceCount(const std::string& text) const {
    const std::vector<std::string> lines = tracer_.Texts();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }

  void Advance(std::uint64_t ticks) { clock_.Advance(static_cast<LONGLONG>(ticks)); }
  std::uint64_t Now() const { return datetime::TimeStamp::Now().Value(); }

  pal::test::ScopedSystemClock clock_;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  FakeTimer timer_;
  std::optional<uvo::test::SerializerServices> serialization_;
  iface_ptr_t<IStorageSerializer> serializer_;
  iface_ptr_t<uvo::test::MemoryStorage> storage_;
};

}  // namespace uvo::scheduler::test
