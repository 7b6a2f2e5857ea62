#pragma once
// Schedule records of the scheduler: conditions, the schedule kinds, and the
// descriptor and entry in which the scheduler keeps and stores them.
// Date-times are 64-bit counts of 100-ns units since 1601-01-01 UTC.

#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/descriptor.h>

#include <cstdint>

namespace uvo {

struct ScheduleConditions {
  static constexpr std::uint32_t SerializationId = 0xE3E842C7;

  std::uint32_t from = 0;                // start of the daily window, seconds after midnight
  std::uint32_t duration = 0;            // length of the daily window in seconds; 0: no conditions
  std::uint8_t weekDays = 0x7F;          // bit 0 Monday ... bit 6 Sunday: every day
  std::uint32_t monthDays = 0x7FFFFFFF;  // bit n-1 is day n: every day
  std::uint64_t scheduleFrom = 0;
  std::uint64_t scheduleTo = 0;
};

// Polymorphic: schedules are held through their base and destroyed through their kind.
struct ScheduleBase {
  static constexpr std::uint32_t SerializationId = 0xA27CC0F9;

  ScheduleBase() noexcept = default;
  ScheduleBase(const ScheduleBase&) noexcept = default;
  ScheduleBase(ScheduleBase&&) noexcept = default;
  ScheduleBase& operator=(const ScheduleBase&) noexcept = default;
  ScheduleBase& operator=(ScheduleBase&&) noexcept = default;
  virtual ~ScheduleBase() = default;

  std::uint32_t flags = 0;
  std::uint32_t executionCount = 0;  // deliveries left; 0: unlimited
  std::uint32_t postponeTime = 0;    // milliseconds
  ScheduleConditions conditions;
  std::uint32_t timeType = 0;  // 0: local wall-clock time; otherwise UTC
};

struct SecondsSchedule : ScheduleBase {
  static constexpr std::uint32_t SerializationId = 0x874A7FAA;
  std::uint32_t periodInSeconds = 0;
};

struct DailySchedule : ScheduleBase {
  static constexpr std::uint32_t SerializationId = 0x8AFDEF28;
  std::uint32_t periodInDays = 0;
  std::uint32_t timeOfDay = 0;  // seconds after midnight
};

struct WeeklySchedule : ScheduleBase {
  static constexpr std::uint32_t SerializationId = 0xD6426858;
  std::uint8_t weekDays = 0;
  std::uint32_t timeOfDay = 0;
};

struct MonthlySchedule : ScheduleBase {
  static constexpr std::uint32_t SerializationId = 0xA8860BAE;
  std::uint32_t monthDays = 0;
  std::uint32_t timeOfDay = 0;
};

struct ExactTimeSchedule : ScheduleBase {
  static constexpr std::uint32_t SerializationId = 0x5AAF69C8;
  std::uint64_t exactTime = 0;
};

struct OnStartSchedule : ScheduleBase {
  static constexpr std::uint32_t SerializationId = 0x6E3FBE91;
  std::uint32_t delayInSeconds = 0;
};

struct ScheduleDescriptor {
  static constexpr std::uint32_t SerializationId = 0x141C3D6C;

  std::uint8_t scheduleReceiverId[16] = {};
  std::uint32_t scheduleId = 0;
  detail::DescribedObjectPtr schedule;  // a ScheduleBase or a kind derived from it, owned
  std::uint64_t nextFireTime = 0;       // not stored
};

struct ScheduleEntry {
  static constexpr std::uint32_t SerializationId = 0xD5974E38;

  ScheduleDescriptor schedule;
  // Not stored: the scheduler's bookkeeping.
  std::uint64_t baseFireTime = 0;
  std::uint64_t nextFireTime = 0;
  std::uint64_t lastDeliveryTime = 0;
  std::uint64_t lastDeliveryTimeForStorage = 0;
  std::uint8_t entryFlags = 0;  // not stored
  bool isDisabled = false;
};

struct SchedulerSettings {
  static constexpr std::uint32_t SerializationId = 0xFA494D3A;
  bool asyncConcurrentSchedulesProcessing = false;
};

UVO_SER_DECLARE_DESCRIBED(ScheduleConditions);
UVO_SER_DECLARE_DESCRIBED(ScheduleBase);
UVO_SER_DECLARE_DESCRIBED(SecondsSchedule);
UVO_SER_DECLARE_DESCRIBED(DailySchedule);
UVO_SER_DECLARE_DESCRIBED(WeeklySchedule);
UVO_SER_DECLARE_DESCRIBED(MonthlySchedule);
UVO_SER_DECLARE_DESCRIBED(ExactTimeSchedule);
UVO_SER_DECLARE_DESCRIBED(OnStartSchedule);
UVO_SER_DECLARE_DESCRIBED(ScheduleDescriptor);
UVO_SER_DECLARE_DESCRIBED(ScheduleEntry);
UVO_SER_DECLARE_DESCRIBED(SchedulerSettings);

}  // namespace uvo
