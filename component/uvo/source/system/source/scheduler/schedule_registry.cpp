/*
 * Keeps schedule entries in memory, works out when each fires next and hands out the due ones by
 * index. SetSchedule stores a copy and Recompute derives its times, while nearest_ caches the
 * earliest time to wake up for. GetFiredSchedules marks due entries as fired, which keeps them
 * from firing again until ScheduleDone or ScheduleFailed is called with the same index and
 * reschedules or ends them. Removed entries stay in the list as marked slots, so an index keeps
 * its meaning between those calls. The public operations take lock_; helpers such as Find and
 * Recompute take no lock and rely on the caller's.
 */
#include "scheduler/schedule_registry.h"

#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace uvo::scheduler {
namespace {

constexpr char kTag[] = "sched\t";
constexpr std::uint32_t kWholeDay = 86400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochSeconds = 11644473600ull;

// Needs a non-empty object of a kind that IsScheduleKind accepts. SetSchedule and ReadEntries let
// nothing else into the entries, which is what makes this cast valid.
ScheduleBase& BaseOf(const detail::DescribedObjectPtr& schedule) noexcept {
  return *schedule.get_as<ScheduleBase>();
}

// The calendar fields of `time` read back as if they were UTC: the value to the millisecond.
std::uint64_t FieldsAsUtc(const SYSTEMTIME& fields) {
  // CheckTimeShift converts local and UTC fields the same way through here, so subtracting the two
  // values leaves just the offset between them.
  datetime::TimeStamp value;
  datetime::SystemTimeToFileTime(fields, value);
  return value.Value();
}

}  // namespace

// The gate for both ways into the registry: a kind missing from this list is refused by
// SetSchedule and skipped when loading, so a new kind has to be added here too.
bool IsScheduleKind(std::uint32_t serializationId) noexcept {
  switch (serializationId) {
    case ScheduleBase::SerializationId:
    case SecondsSchedule::SerializationId:
    case OnStartSchedule::SerializationId:
    case ExactTimeSchedule::SerializationId:
    case DailySchedule::SerializationId:
    case WeeklySchedule::SerializationId:
    case MonthlySchedule::SerializationId:
      return true;
    default:
      return false;
  }
}

std::string FireTimeText(std::uint64_t time) {
  if (!IsTime(time)) return "<not valid>";
  datetime::ExplodedTime fields{};
  datetime::TimeStamp(time).Explode(fields);
  char text[48];
  // The exploded month counts from 0, hence the added 1.
  std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ GMT", unsigned{fields.year},
                fields.month + 1u, unsigned{fields.day}, unsigned{fields.hour}, unsigned{fields.minute},
                unsigned{fields.second}, unsigned{fields.milliseconds});
  return text;
}

std::uint64_t CurrentTime() noexcept { return datetime::TimeStamp::Now().Value(); }

ScheduleRegistry::ScheduleRegistry(IAllocator* allocator, ITracer* tracer) : allocator_(allocator), tracer_(tracer) {
  // Both members begin equal but serve different ends: startTime_ goes to NextFireTime as the
  // start of this run, constructedAt_ is the mark for noticing a clock set back.
  startTime_ = CurrentTime();
  constructedAt_ = startTime_;
  // Varies the random postpone between runs. The value lies in 0 to 32766; a start at Unix second
  // 1700000000 gives 15273.
  seed_ = static_cast<std::uint32_t>((startTime_ / datetime::kTicksPerSecond - kUnixEpochSeconds) % 0x7FFF);
  // Called here for its side effect: it stores the current UTC offset, against which later calls
  // compare.
  CheckTimeShift();
  UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "UTC<->Local: " << localOffset_);
}

// Decides whether an entry may fire and may count for nearest_. The changed and unsaved marks play
// no part in it.
bool ScheduleRegistry::IsActive(const ScheduleEntry& entry) noexcept {
  return !entry.isDisabled && (entry.entryFlags & (kEntryDeleted | kEntryFired | kEntryPaused)) == 0;
}

// Skips deleted entries, so an id that was removed can be set again as a new schedule.
ScheduleEntry* ScheduleRegistry::Find(const ScheduleReceiverId& id, std::uint32_t scheduleId) noexcept {
  for (ScheduleEntry& entry : entries_) {
    if ((entry.entryFlags & kEntryDeleted) != 0) continue;
    if (entry.schedule.scheduleId == scheduleId && ReceiverIdFrom(entry.schedule) == id) return &entry;
  }
  return nullptr;
}

// Checks the range only. The slot may be marked as deleted, which callers have to test themselves.
ScheduleEntry* ScheduleRegistry::EntryAt(std::uint32_t index) noexcept {
  return index < entries_.size() ? &entries_[index] : nullptr;
}

void ScheduleRegistry::LowerNearest(std::uint64_t time) noexcept {
  // Without this check an empty time, 0, would win every comparison and hide the real nearest
  // time.
  if (!IsTime(time)) return;
  if (!IsTime(nearest_) || time < nearest_) nearest_ = time;
}

// Rebuilds the minimum from the next times already stored, without asking the schedule rules
// again.
void ScheduleRegistry::RecomputeNearest() {
  nearest_ = kTimeNotSet;
  for (const ScheduleEntry& entry : entries_)
    if (IsActive(entry)) LowerNearest(entry.nextFireTime);
}

// Adds the schedule's delay in milliseconds to `base`, or a random share of it when the flag asks
// for that. A base that is no time is returned unchanged, so "not set" cannot turn into a false
// time.
std::uint64_t ScheduleRegistry::Postpone(const ScheduleBase& schedule, std::uint64_t base) {
  std::uint64_t postpone = schedule.postponeTime;
  if (postpone == 0 || !IsTime(base)) return base;
  if ((schedule.flags & kScheduleRandomPostpone) != 0) {
    // `random` is 0 to 32766, so the delay stays below the full postpone time: 60000 ms with a
    // random value of 16383 gives 60000 * 16383 / 32767 = 29999 ms.
    const std::uint64_t random = (static_cast<std::uint32_t>(std::rand()) ^ seed_) % 0x7FFF;
    postpone = postpone * random / 0x7FFF;
  }
  return base + postpone * datetime::kTicksPerMillisecond;
}

// Asks the schedule's rule for the next time and turns the answer into entry state: no time ever
// disables or deletes the entry, none in this run pauses it, another failure leaves it without a
// time, and otherwise both times are stored. It lowers nearest_ but never raises it, so a caller
// that needs an exact minimum resets nearest_ first.
void ScheduleRegistry::Recompute(ScheduleEntry& entry) {
  const std::uint64_t now = CurrentTime();
  const ScheduleDescriptor& descriptor = entry.schedule;
  const std::string name = ScheduleNameText(ReceiverIdFrom(descriptor), descriptor.scheduleId);
  // Starts from the stored base because a plain ScheduleBase leaves it untouched and so keeps its
  // old time.
  std::uint64_t base = entry.baseFireTime;
  result_t rule = NextFireTime(descriptor.schedule, now, entry.lastDeliveryTime, startTime_, &base);
  // A time that was delivered already would be delivered again at once (an exact time delivered
  // within its own clock tick): it has no next time. A clock set back is no such case.
  const std::uint64_t last = entry.lastDeliveryTime;
  // With now = 500 and last = 500, a base of 500 is already served and ends here. With the clock
  // set back to now = 400, last = 500 lies in the future and the base is kept.
  if (rule == sOk && IsTime(last) && last <= now && IsTime(base) && base <= last) rule = eNotFound;
  const ScheduleBase& schedule = BaseOf(descriptor.schedule);
  if (rule == eNotFound) {
    const char* word = "disabled";
    // The old next time stays in the entry on this path; the deleted or disabled mark is what
    // keeps it from firing.
    if ((schedule.flags & kScheduleDeleteAtEnd) != 0) {
      entry.entryFlags |= kEntryDeleted;
      word = "deleted";
    } else {
      entry.isDisabled = true;
    }
    UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "schedule has no next time - " << word << ": " << name);
    dirty_ = true;
    return;
  }
  if (rule == eAlreadyDone) {
    UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "schedule has no next time - temporary disabled: " << name);
    // Only a pause: the schedule itself stays enabled, and ReadEntries clears the entry flags at
    // the next load, so a new run can fire it.
    entry.entryFlags |= kEntryPaused;
    return;
  }
  if (UVO_FAILED(rule)) {
    // No rule answer: the entry keeps no time and does not fire.
    UVO_TRACE(tracer_.get(), trace::LevelError,
              kTag << "schedule next fire time failed: " << name << ". code=0x" << trace::hex
                   << static_cast<std::uint32_t>(rule));
    entry.nextFireTime = kTimeNotSet;
    return;
  }
  // The base is stored without the postpone. A plain ScheduleBase gets the same base again next
  // time, so the delay does not add up with each call.
  entry.baseFireTime = base;
  entry.nextFireTime = Postpone(schedule, base);
  UVO_TRACE(tracer_.get(), trace::LevelInfo,
            kTag << "schedule next fire time is " << FireTimeText(entry.nextFireTime) << ": " << name);
  // An entry can be disabled, paused or out for delivery while its time is computed; it must not
  // wake the scheduler then.
  if (IsActive(entry)) LowerNearest(entry.nextFireTime);
}

// Run after a time shift. Schedules with timeType 0 follow the local calendar, so their UTC fire
// times have moved and are computed anew; the others keep their times and only take part in the
// new minimum.
void ScheduleRegistry::RecomputeAll() {
  nearest_ = kTimeNotSet;
  for (ScheduleEntry& entry : entries_) {
    if (!IsActive(entry)) continue;
    if (BaseOf(entry.schedule.schedule).timeType == 0)
      Recompute(entry);
    else
      LowerNearest(entry.nextFireTime);
  }
}

// Returns true when local fire times need recomputing: the UTC offset changed, or the clock is now
// before the construction time. The offset is updated on the way, so the same offset change is
// reported once.
bool ScheduleRegistry::CheckTimeShift() {
  const std::uint64_t now = CurrentTime();
  SYSTEMTIME utc{};
  datetime::FileTimeToSystemTime(datetime::TimeStamp(now), utc);
  SYSTEMTIME local{};
  bool daylight = false;
  datetime::UtcToLocal(datetime::TimeStamp(now), local, daylight);
  // Both sides get the same milliseconds, so a difference below one second cannot pass for a
  // shift.
  local.wMilliseconds = utc.wMilliseconds;
  // In 100-ns units, positive east of UTC: two hours ahead gives 72000000000, five hours behind
  // gives -180000000000.
  const std::int64_t offset = static_cast<std::int64_t>(FieldsAsUtc(local) - FieldsAsUtc(utc));
  if (offset != localOffset_) {
    UVO_TRACE(tracer_.get(), trace::LevelInfo,
              kTag << "local time has shifted: " << localOffset_ << " -> " << offset);
    localOffset_ = offset;
    return true;
  }
  if (now < constructedAt_) {
    UVO_TRACE(tracer_.get(), trace::LevelInfo,
              kTag << "global time has shifted back: " << constructedAt_ << " -> " << now);
    return true;
  }
  return false;
}

// Adds a schedule or replaces the one with the same receiver and schedule id. A replacement keeps
// its slot and its last delivery time.
result_t ScheduleRegistry::SetSchedule(const ScheduleReceiverId& id, std::uint32_t scheduleId,
                                       const detail::DescribedObjectPtr& schedule) {
  // The entries hold every schedule as a ScheduleBase: nothing else may come in.
  if (!schedule || schedule.descriptor() == nullptr || !IsScheduleKind(schedule.descriptor()->serializationId))
    return eInvalidArgument;
  const std::string name = ScheduleNameText(id, scheduleId);
  UVO_TRACE(tracer_.get(), trace::LevelInfo,
            kTag << "set schedule: " << name << " = " << ScheduleText(schedule));
  CriticalSectionLock lock(lock_);
  const bool shifted = CheckTimeShift();
  const std::uint64_t now = CurrentTime();
  // The registry keeps its own copy, so filling in the conditions below does not touch the
  // caller's object.
  detail::DescribedObjectPtr copy =
      detail::DescribedObjectPtr::Create(schedule.descriptor(), allocator_.get(), schedule.get());
  ScheduleBase& fresh = BaseOf(copy);
  ScheduleEntry* entry = Find(id, scheduleId);
  if (entry == nullptr) {
    ScheduleEntry* reusable = nullptr;
    for (ScheduleEntry& candidate : entries_) {
      // A deleted slot still marked as fired must wait: its index is out with a delivery, and the
      // later ScheduleDone or ScheduleFailed would hit the new schedule instead.
      if ((candidate.entryFlags & kEntryDeleted) != 0 && (candidate.entryFlags & (kEntryFired | kEntryUnsaved)) == 0)
        reusable = &candidate;
    }
    if (reusable == nullptr) {
      entries_.emplace_back();
      reusable = &entries_.back();
      reusable->baseFireTime = kTimeNotSet;
      reusable->nextFireTime = kTimeNotSet;
      reusable->lastDeliveryTimeForStorage = 0;
    }
    entry = reusable;
    // Assigned rather than combined, which wipes the marks of the slot's former schedule.
    entry->entryFlags = kEntryChanged;
    entry->isDisabled = (fresh.flags & kScheduleDisabled) != 0;
    std::copy(id.begin(), id.end(), entry->schedule.scheduleReceiverId);
    entry->schedule.scheduleId = scheduleId;
    entry->lastDeliveryTime = kTimeNotSet;
    entry->baseFireTime = kTimeNotSet;
    entry->nextFireTime = kTimeNotSet;
    // A start of 0 means none was given, so the schedule is anchored at the moment it is set. With
    // a start given, the duration is taken as it is, even 0.
    if (fresh.conditions.scheduleFrom == 0) {
      fresh.conditions.scheduleFrom = now;
      // The whole day, so that the last second of it can fire too.
      if (fresh.conditions.duration == 0) fresh.conditions.duration = kWholeDay;
    }
  } else {
    const ScheduleBase& stored = BaseOf(entry->schedule.schedule);
    if (fresh.conditions.scheduleFrom == 0) {
      const std::uint64_t anchor = stored.conditions.scheduleFrom;
      // Keeps the earlier anchor, so setting a schedule again does not move its start: at now =
      // 500 a stored 100 stays 100, while a stored 900 or 0 becomes 500.
      fresh.conditions.scheduleFrom = anchor != 0 && anchor < now ? anchor : now;
      if (fresh.conditions.duration == 0) fresh.conditions.duration = stored.conditions.duration;
    }
    // The other flags stay, so an entry out for delivery remains marked as fired until its outcome
    // is reported.
    entry->entryFlags |= kEntryChanged;
    entry->isDisabled = (fresh.flags & kScheduleDisabled) != 0;
  }
  entry->schedule.schedule = std::move(copy);
  if (entry->schedule.schedule.descriptor()->serializationId == OnStartSchedule::SerializationId)
    entry->entryFlags |= kEntryPaused;  // fires after the next start of the scheduler only
  else
    Recompute(*entry);
  dirty_ = true;
  // Comes after the new schedule is in place, so that the rebuilt minimum includes it.
  if (shifted) RecomputeAll();
  return sOk;
}

// Marks the entry instead of erasing it, since erasing would shift the indexes of those behind it.
// Removing an unknown schedule is sOk as well.
result_t ScheduleRegistry::RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t scheduleId) {
  UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "remove schedule: " << ScheduleNameText(id, scheduleId));
  CriticalSectionLock lock(lock_);
  const bool shifted = CheckTimeShift();
  ScheduleEntry* entry = Find(id, scheduleId);
  if (entry != nullptr) {
    entry->entryFlags |= kEntryDeleted | kEntryUnsaved;
    dirty_ = true;
  }
  if (shifted)
    RecomputeAll();
  else if (entry != nullptr && entry->nextFireTime == nearest_)
    RecomputeNearest();
  return sOk;
}

// Hands out a copy made under the lock, so the caller can use it while the registry changes.
// Disabled and paused schedules are found too.
result_t ScheduleRegistry::GetSchedule(const ScheduleReceiverId& id, std::uint32_t scheduleId,
                                       detail::DescribedObjectPtr* schedule) {
  if (schedule == nullptr) return eInvalidArgument;
  CriticalSectionLock lock(lock_);
  const ScheduleEntry* entry = Find(id, scheduleId);
  if (entry == nullptr) return eNotFound;
  const detail::DescribedObjectPtr& stored = entry->schedule.schedule;
  *schedule = detail::DescribedObjectPtr::Create(stored.descriptor(), allocator_.get(), stored.get());
  return sOk;
}

// Appends to `descriptors` without clearing it. A receiver without schedules gives sOk and adds
// nothing.
result_t ScheduleRegistry::GetSchedules(const ScheduleReceiverId& id, std::vector<ScheduleDescriptor>* descriptors) {
  if (descriptors == nullptr) return eInvalidArgument;
  CriticalSectionLock lock(lock_);
  for (const ScheduleEntry& entry : entries_) {
    if ((entry.entryFlags & kEntryDeleted) != 0 || ReceiverIdFrom(entry.schedule) != id) continue;
    ScheduleDescriptor copy;
    std::copy(std::begin(entry.schedule.scheduleReceiverId), std::end(entry.schedule.scheduleReceiverId),
              copy.scheduleReceiverId);
    copy.scheduleId = entry.schedule.scheduleId;
    const detail::DescribedObjectPtr& stored = entry.schedule.schedule;
    copy.schedule = detail::DescribedObjectPtr::Create(stored.descriptor(), allocator_.get(), stored.get());
    // Callers see one value for "no time": an empty 0 is reported as kTimeNotSet as well.
    copy.nextFireTime = IsTime(entry.nextFireTime) ? entry.nextFireTime : kTimeNotSet;
    descriptors->push_back(std::move(copy));
  }
  return sOk;
}

// Collects the entries due at `now` and rebuilds nearest_ from the rest in the same pass. Each
// record carries the index that ScheduleDone or ScheduleFailed needs later.
result_t ScheduleRegistry::GetFiredSchedules(std::uint64_t now, std::vector<FiredSchedule>* fired) {
  if (fired == nullptr) return eInvalidArgument;
  UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "fired schedules:");
  CriticalSectionLock lock(lock_);
  const bool shifted = CheckTimeShift();
  nearest_ = kTimeNotSet;
  for (std::uint32_t index = 0; index < entries_.size(); ++index) {
    ScheduleEntry& entry = entries_[index];
    if (!IsActive(entry)) continue;
    // Tested before the shift, so an entry already due is delivered and not moved by a changed
    // offset.
    if (IsTime(entry.nextFireTime) && entry.nextFireTime <= now) {
      FiredSchedule record;
      record.index = index;
      record.receiverId = ReceiverIdFrom(entry.schedule);
      record.scheduleId = entry.schedule.scheduleId;
      UVO_TRACE(tracer_.get(), trace::LevelInfo,
                kTag << " - " << ScheduleNameText(record.receiverId, record.scheduleId));
      fired->push_back(record);
      // Makes the entry inactive, so the next call cannot hand it out a second time while the
      // delivery runs.
      entry.entryFlags |= kEntryFired;
    } else if (shifted && BaseOf(entry.schedule.schedule).timeType == 0) {
      Recompute(entry);
    } else {
      LowerNearest(entry.nextFireTime);
    }
  }
  return sOk;
}

// Ends a successful delivery: frees the entry to fire again, uses up one execution and works out
// the next time.
result_t ScheduleRegistry::ScheduleDone(std::uint32_t index, std::uint64_t deliveryTime) {
  CriticalSectionLock lock(lock_);
  ScheduleEntry* entry = EntryAt(index);
  if (entry == nullptr) return eInvalidArgument;
  entry->entryFlags = static_cast<std::uint8_t>((entry->entryFlags & ~kEntryFired) | kEntryUnsaved);
  // Removed while it was being delivered: nothing left to count.
  if ((entry->entryFlags & kEntryDeleted) != 0) return sOk;
  // Has to be set before Recompute, which reads it to find the time after this delivery.
  entry->lastDeliveryTime = deliveryTime;
  UVO_TRACE(tracer_.get(), trace::LevelInfo,
            kTag << "schedule done: " << ScheduleNameText(ReceiverIdFrom(entry->schedule), entry->schedule.scheduleId));
  ScheduleBase& schedule = BaseOf(entry->schedule.schedule);
  // A count of 0 at this point means no limit. Otherwise 3 drops to 2 and the schedule goes on,
  // while 1 drops to 0 and ends it; the disabled or deleted mark then tells a spent count from an
  // unlimited one.
  if (schedule.executionCount == 0) {
    Recompute(*entry);
  } else if (--schedule.executionCount != 0) {
    Recompute(*entry);
  } else if ((schedule.flags & kScheduleDeleteAtEnd) != 0) {
    entry->entryFlags |= kEntryDeleted;
    UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "schedule count exceeded: marked for deletion");
  } else {
    entry->isDisabled = true;
    UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "schedule count exceeded: disabled");
  }
  dirty_ = true;
  return sOk;
}

// Ends a delivery that did not succeed. The last delivery time stays as it was, and without a
// receiver the entry is parked until ReEnable.
result_t ScheduleRegistry::ScheduleFailed(std::uint32_t index, ReceiverRegistry& receivers) {
  CriticalSectionLock lock(lock_);
  ScheduleEntry* entry = EntryAt(index);
  if (entry == nullptr) return eInvalidArgument;
  entry->entryFlags = static_cast<std::uint8_t>(entry->entryFlags & ~kEntryFired);
  if ((entry->entryFlags & kEntryDeleted) != 0) return sOk;
  const ScheduleReceiverId id = ReceiverIdFrom(entry->schedule);
  UVO_TRACE(tracer_.get(), trace::LevelInfo,
            kTag << "schedule failed: " << ScheduleNameText(id, entry->schedule.scheduleId));
  ScheduleBase& schedule = BaseOf(entry->schedule.schedule);
  // With the catch-up flag a failed delivery uses up no execution, so even a count of 1 is tried
  // again.
  const bool keepsCount = (schedule.flags & kScheduleCatchUp) != 0;
  if (keepsCount || schedule.executionCount != 1) {
    // Without the flag 3 drops to 2, and 0 stays unlimited. A count of 1 goes to the branch that
    // ends the schedule.
    if (!keepsCount && schedule.executionCount > 1) --schedule.executionCount;
    if (receivers.HasReceiver(id)) {
      Recompute(*entry);
    } else {
      UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "schedule has no receiver: temporary disabled");
      // Counts an entry once, however often it fails while it waits.
      if ((entry->entryFlags & kEntryAwaitsReceiver) == 0) ++waiting_;
      entry->entryFlags |= kEntryPaused | kEntryAwaitsReceiver;
    }
  } else {
    schedule.executionCount = 0;
    if ((schedule.flags & kScheduleDeleteAtEnd) != 0) {
      UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "schedule count exceeded: marked for deletion");
      entry->entryFlags |= kEntryDeleted | kEntryUnsaved;
    } else {
      UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "schedule count exceeded: disabled");
      entry->entryFlags |= kEntryUnsaved;
      entry->isDisabled = true;
    }
  }
  dirty_ = true;
  return sOk;
}

// Brings back the entries that ScheduleFailed parked for this receiver.
void ScheduleRegistry::ReEnable(const ScheduleReceiverId& id) {
  CriticalSectionLock lock(lock_);
  for (ScheduleEntry& entry : entries_) {
    // Ends the scan early once no entry is counted as waiting.
    if (waiting_ == 0) break;
    // Masking both flags lets one comparison demand that the entry waits and is not deleted.
    if ((entry.entryFlags & (kEntryDeleted | kEntryAwaitsReceiver)) != kEntryAwaitsReceiver ||
        ReceiverIdFrom(entry.schedule) != id)
      continue;
    UVO_TRACE(tracer_.get(), trace::LevelInfo,
              kTag << "schedule re-enabled: " << ScheduleNameText(id, entry.schedule.scheduleId));
    // The flags must go before Recompute, which lets only active entries lower nearest_.
    entry.entryFlags = static_cast<std::uint8_t>(entry.entryFlags & ~(kEntryPaused | kEntryAwaitsReceiver));
    --waiting_;
    Recompute(entry);
  }
}

// Returns the cached minimum, or kTimeNotSet when no active entry has a time.
std::uint64_t ScheduleRegistry::GetNearestFireTime() {
  CriticalSectionLock lock(lock_);
  UVO_TRACE(tracer_.get(), trace::LevelDebug, kTag << "nearest fire time: " << FireTimeText(nearest_));
  return nearest_;
}

// Tells whether the entry's conditions allow delivery at `now`. Only the code is returned: sOk for
// now, sFalse for a later time, which itself is dropped. A missing or deleted entry gives
// eNotFound.
result_t ScheduleRegistry::CheckEntryConditions(std::uint64_t now, std::uint32_t index) {
  CriticalSectionLock lock(lock_);
  const ScheduleEntry* entry = EntryAt(index);
  if (entry == nullptr || (entry->entryFlags & kEntryDeleted) != 0) return eNotFound;
  const ScheduleBase& schedule = BaseOf(entry->schedule.schedule);
  std::uint64_t allowed = now;
  // In the schedule's own calendar, as its fire times are.
  return CheckConditions(now, schedule.conditions, schedule.timeType != 0, &allowed);
}

bool ScheduleRegistry::IsDirty() {
  CriticalSectionLock lock(lock_);
  return dirty_;
}

}  // namespace uvo::scheduler
