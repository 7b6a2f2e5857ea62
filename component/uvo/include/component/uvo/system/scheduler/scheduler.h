#pragma once
// The scheduler service: receivers known by 16-byte ids, schedules numbered inside each
// receiver, delivery of the due ones through IScheduleReceiver::OnSchedule.
//
//   iface_ptr_t<IScheduler> scheduler;
//   uvo::system_module::CreateSystemObject(locator, kSchedulerClassId, IScheduler::Iid, scheduler.put_void());
//   scheduler->AttachReceiver(id, receiver);
//   scheduler->SetSchedule(id, 1, schedule);       // a described SecondsSchedule, DailySchedule, ...
//   scheduler->StartScheduling();
//
// Times are 100-ns units since 1601-01-01 UTC.

#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/schedule_records.h>

#include <array>
#include <cstdint>
#include <vector>

namespace uvo {

inline constexpr clsid_t kSchedulerClassId = 0xA762E747;

// The persistent storage service: it answers this id with the IStorage of its root node.
inline constexpr iid_t kPersistentStorageIid = 0x0EECD30A;

// Bytes in storage order; ordered as 16 unsigned bytes from the first.
using ScheduleReceiverId = std::array<std::uint8_t, 16>;

struct IScheduleReceiver : IObject {
  static constexpr iid_t Iid = 0x34FB3221;
  // A failure is only traced: the delivery still counts.
  virtual result_t OnSchedule(std::uint32_t scheduleId) = 0;

 protected:
  ~IScheduleReceiver() = default;
};

struct IScheduler : IObject {
  static constexpr iid_t Iid = 0x1DAA4E9A;
  // Replaces the receiver of an id already attached.
  virtual result_t AttachReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver* receiver) = 0;
  // sFalse when the id is not attached. The receiver's schedules stay.
  virtual result_t DetachReceiver(const ScheduleReceiverId& receiverId) = 0;
  // Appends the attached ids in ascending order.
  virtual result_t GetReceiverIds(std::vector<ScheduleReceiverId>* ids) = 0;
  // eNotFound when the id is not attached.
  virtual result_t GetReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver** receiver) = 0;
  // Stores a copy of the schedule (a ScheduleBase kind with its descriptor).
  virtual result_t SetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                               const detail::DescribedObjectPtr& schedule) = 0;
  // sOk also when there is no such schedule.
  virtual result_t RemoveSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId) = 0;
  // A copy of the stored schedule, or eNotFound.
  virtual result_t GetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                               detail::DescribedObjectPtr* schedule) = 0;
  // Appends copies of the receiver's schedules with their next fire times.
  virtual result_t GetSchedules(const ScheduleReceiverId& receiverId, std::vector<ScheduleDescriptor>* descriptors) = 0;
  virtual result_t StartScheduling() = 0;
  virtual result_t StopScheduling() = 0;
  // Delivers what is due now; returns sOk at once while another thread is delivering.
  virtual result_t PumpScheduleEvents() = 0;

 protected:
  ~IScheduler() = default;
};

struct ISchedulerConstruct : IObject {
  static constexpr iid_t Iid = 0xD70A98E2;
  // Stores the settings and delivers at once what is already due.
  virtual result_t Construct(const SchedulerSettings* settings) = 0;

 protected:
  ~ISchedulerConstruct() = default;
};

struct ISchedulerSettings : IObject {
  static constexpr iid_t Iid = 0x128A5ADA;
  virtual result_t SetSettings(const SchedulerSettings* settings) = 0;
  virtual result_t GetSettings(SchedulerSettings* settings) = 0;

 protected:
  ~ISchedulerSettings() = default;
};

struct IScheduleConditionsCheck : IObject {
  static constexpr iid_t Iid = 0xCDF64FDF;
  // The earliest time at or after `time` that the conditions allow, in the UTC calendar: sOk when
  // that is `time`, sFalse when it lies later, eNotMatched when none follows.
  virtual result_t CheckConditions(std::uint64_t time, const ScheduleConditions* conditions,
                                   std::uint64_t* allowedTime) = 0;

 protected:
  ~IScheduleConditionsCheck() = default;
};

}  // namespace uvo
