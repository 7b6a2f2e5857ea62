#pragma once
// The scheduler's schedules: one entry per (receiver id, schedule id) with its fire times,
// delivery bookkeeping and persistence state; which entries are due and when the next one is.
// Every operation runs under the registry's own lock; ScheduleFailed takes the receivers' lock
// inside it, never the other way round.

#include "scheduler/receiver_registry.h"
#include "scheduler/schedule_kinds.h"

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/schedule_records.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/storage_serializer.h>
#include <component/uvo/system/scheduler/scheduler.h>
#include <component/uvo/tracer/tracer.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace uvo::scheduler {

// Bits of ScheduleEntry::entryFlags.
inline constexpr std::uint8_t kEntryDeleted = 0x01;
inline constexpr std::uint8_t kEntryFired = 0x02;
inline constexpr std::uint8_t kEntryPaused = 0x04;
inline constexpr std::uint8_t kEntryAwaitsReceiver = 0x08;
// Changed since the last save; 0x10 alone also keeps a removed entry's slot until then.
inline constexpr std::uint8_t kEntryUnsaved = 0x10;
inline constexpr std::uint8_t kEntryChanged = 0x30;

// Bits of ScheduleBase::flags.
inline constexpr std::uint32_t kScheduleCatchUp = 0x01;
inline constexpr std::uint32_t kScheduleRandomPostpone = 0x02;
inline constexpr std::uint32_t kScheduleDisabled = 0x04;
inline constexpr std::uint32_t kScheduleDeleteAtEnd = 0x08;

// One schedule handed out for delivery.
struct FiredSchedule {
  std::uint32_t index = 0;
  ScheduleReceiverId receiverId{};
  std::uint32_t scheduleId = 0;
  std::uint64_t time = kTimeNotSet;
};

// The serialization ids of ScheduleBase and its six kinds.
bool IsScheduleKind(std::uint32_t serializationId) noexcept;

// "2026-12-14T10:00:00.000Z GMT", or "<not valid>" for no time.
std::string FireTimeText(std::uint64_t time);

// The current UTC time.
std::uint64_t CurrentTime() noexcept;

// The receiver id that a stored descriptor holds as a plain array.
inline ScheduleReceiverId ReceiverIdFrom(const ScheduleDescriptor& descriptor) noexcept {
  ScheduleReceiverId id{};
  std::copy(std::begin(descriptor.scheduleReceiverId), std::end(descriptor.scheduleReceiverId), id.begin());
  return id;
}

class ScheduleRegistry {
 public:
  ScheduleRegistry(IAllocator* allocator, ITracer* tracer);
  ScheduleRegistry(const ScheduleRegistry&) = delete;
  ScheduleRegistry& operator=(const ScheduleRegistry&) = delete;

  // eInvalidArgument for anything but a ScheduleBase or one of its kinds.
  result_t SetSchedule(const ScheduleReceiverId& id, std::uint32_t scheduleId,
                       const detail::DescribedObjectPtr& schedule);
  result_t RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t scheduleId);
  result_t GetSchedule(const ScheduleReceiverId& id, std::uint32_t scheduleId, detail::DescribedObjectPtr* schedule);
  result_t GetSchedules(const ScheduleReceiverId& id, std::vector<ScheduleDescriptor>* descriptors);

  // Marks every active entry due at `now` as fired and appends it to `fired`.
  result_t GetFiredSchedules(std::uint64_t now, std::vector<FiredSchedule>* fired);
  result_t ScheduleDone(std::uint32_t index, std::uint64_t deliveryTime);
  result_t ScheduleFailed(std::uint32_t index, ReceiverRegistry& receivers);
  // Ends the wait of the receiver's entries that failed for want of it.
  void ReEnable(const ScheduleReceiverId& id);
  std::uint64_t GetNearestFireTime();
  // sOk when the entry's conditions allow `now`.
  result_t CheckEntryConditions(std::uint64_t now, std::uint32_t index);

  bool IsDirty();
  std::uint64_t StartTime() const noexcept { return startTime_; }

  // Persistence: the node "schedules" of `root` with one "descriptor" per entry.
  result_t SaveToStorage(IStorage* root, IStorageSerializer* serializer);
  // Reads the entries once, at construction; eNotFound without a storage.
  result_t LoadFromStorage(IStorage* root, IStorageSerializer* serializer);

 private:
  static bool IsActive(const ScheduleEntry& entry) noexcept;
  ScheduleEntry* Find(const ScheduleReceiverId& id, std::uint32_t scheduleId) noexcept TSA_REQUIRES(lock_);
  ScheduleEntry* EntryAt(std::uint32_t index) noexcept TSA_REQUIRES(lock_);
  // Lowers the nearest fire time to `time` (no time is ignored).
  void LowerNearest(std::uint64_t time) noexcept TSA_REQUIRES(lock_);
  void RecomputeNearest() TSA_REQUIRES(lock_);
  void Recompute(ScheduleEntry& entry) TSA_REQUIRES(lock_);
  void RecomputeAll() TSA_REQUIRES(lock_);
  // True when the local offset or the clock moved since the last check.
  bool CheckTimeShift() TSA_REQUIRES(lock_);
  std::uint64_t Postpone(const ScheduleBase& schedule, std::uint64_t base) TSA_REQUIRES(lock_);
  result_t WriteEntries(IStorage* root, IStorageSerializer* serializer) TSA_REQUIRES(lock_);
  result_t ReadEntries(IStorage* root, IStorageSerializer* serializer) TSA_REQUIRES(lock_);
  result_t TraceStorageFailure(const char* message, result_t code);

  CriticalSection lock_;
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  std::vector<ScheduleEntry> entries_ TSA_GUARDED_BY(lock_);
  std::uint64_t nearest_ TSA_GUARDED_BY(lock_) = kTimeNotSet;
  std::uint64_t startTime_ = 0;
  std::uint64_t constructedAt_ = 0;
  std::int64_t localOffset_ TSA_GUARDED_BY(lock_) = 0;
  bool dirty_ TSA_GUARDED_BY(lock_) = false;
  std::uint32_t waiting_ TSA_GUARDED_BY(lock_) = 0;
  std::uint32_t seed_ TSA_GUARDED_BY(lock_) = 0;
};

}  // namespace uvo::scheduler
