#pragma once
// uvo::scheduler::SchedulerImpl: keeps the receivers and schedules, arms one timer for the
// nearest fire time and delivers the due schedules, on the pumping thread or one pool task each.
// Locks, in the order they may be taken: pump (try-enter only, except at the last release),
// pool, main, then the schedules and the receivers registries' own.

#include "scheduler/receiver_registry.h"
#include "scheduler/schedule_registry.h"
#include "system_service_holder.h"

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/scheduler/scheduler.h>
#include <component/uvo/system/threading/runnable.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/system/threading/timer.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>
#include <vector>

namespace uvo::scheduler {

class SchedulerImpl : public IObject {
 public:
  // The shortest timer wait and the least time between two saves, in 100-ns units.
  static constexpr std::uint64_t kMinimumTimerWait = 1'000'000;
  static constexpr std::uint64_t kSaveInterval = 600'000'000;

  explicit SchedulerImpl(IServiceLocator* locator);
  ~SchedulerImpl();
  SchedulerImpl(const SchedulerImpl&) = delete;
  SchedulerImpl& operator=(const SchedulerImpl&) = delete;

  // Answers no interface: it is reached through its holder only.
  void* FindInterface(iid_t) noexcept { return nullptr; }

  // Storage, serializer, the timer task and the persisted schedules.
  result_t FinalConstruct();
  // Waits for a running pump, stops and saves.
  void FinalRelease() noexcept;

  result_t AttachReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver* receiver);
  result_t DetachReceiver(const ScheduleReceiverId& receiverId);
  result_t GetReceiverIds(std::vector<ScheduleReceiverId>* ids);
  result_t GetReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver** receiver);
  result_t SetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                       const detail::DescribedObjectPtr& schedule);
  result_t RemoveSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId);
  result_t GetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                       detail::DescribedObjectPtr* schedule);
  result_t GetSchedules(const ScheduleReceiverId& receiverId, std::vector<ScheduleDescriptor>* descriptors);
  result_t StartScheduling();
  result_t StopScheduling();
  result_t PumpScheduleEvents();
  result_t Construct(const SchedulerSettings* settings);
  result_t SetSettings(const SchedulerSettings* settings);
  result_t GetSettings(SchedulerSettings* settings);

  // The timer task's and the callback task's work.
  void ProcessEventsByTimer() noexcept;
  void ProcessSchedule(const FiredSchedule& fired) noexcept;
  // A callback task leaves the waiting list as it starts.
  void CallbackStarted(IRunnable* task) noexcept;

 private:
  // Takes the asynchronous flag; `method` names the caller in the trace.
  result_t StoreSettings(const char* method, const SchedulerSettings* settings);
  result_t UpdateTimer(bool pumpIfDue);
  result_t ArmTimer() TSA_REQUIRES(mainLock_);
  result_t PumpSynchronously();
  result_t PumpAsynchronously();
  // Hands one fired schedule to its receiver.
  void Deliver(const FiredSchedule& fired);
  result_t CreateThreadPool() TSA_REQUIRES(poolLock_);
  // The persistent storage and its serializer from the locator; `*Line` name the failed check.
  result_t GetStorage(std::uint32_t storageLine, std::uint32_t serializerLine, iface_ptr_t<IStorage>& storage,
                      iface_ptr_t<IStorageSerializer>& serializer);
  void ThrottledSave();
  result_t Save();
  result_t TraceCheck(std::uint32_t line, const char* expression, result_t code, const char* message = nullptr);

  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;

  CriticalSection pumpLock_;
  CriticalSection poolLock_;
  iface_ptr_t<IThreadPool1> m_threadPool TSA_GUARDED_BY(poolLock_);

  CriticalSection mainLock_;
  bool scheduling_ TSA_GUARDED_BY(mainLock_) = false;
  bool timerArmed_ TSA_GUARDED_BY(mainLock_) = false;
  bool async_ TSA_GUARDED_BY(mainLock_) = false;
  bool constructed_ = false;
  std::uint64_t armedTarget_ TSA_GUARDED_BY(mainLock_) = kTimeNotSet;
  std::uint64_t nextSaveTime_ TSA_GUARDED_BY(mainLock_) = 0;
  iface_ptr_t<ITimer> m_timer TSA_GUARDED_BY(mainLock_);
  iface_ptr_t<IRunnable> m_timerTask;
  // Callback tasks handed to the pool and not yet started.
  std::vector<iface_ptr_t<IRunnable>> waitingTasks_ TSA_GUARDED_BY(mainLock_);

  ScheduleRegistry m_schedules;
  ReceiverRegistry m_receivers;
};

// The object that the system module hands out for the scheduler's class id.
class SchedulerService : public detail::SystemServiceHolder<SchedulerImpl>,
                               public IScheduler,
                               public ISchedulerConstruct,
                               public ISchedulerSettings,
                               public IScheduleConditionsCheck {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IScheduler>, InterfaceEntry<IScheduler::Iid, IScheduler>,
                                     InterfaceEntry<ISchedulerConstruct::Iid, ISchedulerConstruct>,
                                     InterfaceEntry<ISchedulerSettings::Iid, ISchedulerSettings>,
                                     InterfaceEntry<IScheduleConditionsCheck::Iid, IScheduleConditionsCheck>,
                                     InterfaceEntry<IShutdown::Iid, IShutdown>>;

  explicit SchedulerService(IServiceLocator* locator) noexcept : SystemServiceHolder(locator) {}

  result_t AttachReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver* receiver) noexcept override;
  result_t DetachReceiver(const ScheduleReceiverId& receiverId) noexcept override;
  result_t GetReceiverIds(std::vector<ScheduleReceiverId>* ids) noexcept override;
  result_t GetReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver** receiver) noexcept override;
  result_t SetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                       const detail::DescribedObjectPtr& schedule) noexcept override;
  result_t RemoveSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId) noexcept override;
  result_t GetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                       detail::DescribedObjectPtr* schedule) noexcept override;
  result_t GetSchedules(const ScheduleReceiverId& receiverId,
                        std::vector<ScheduleDescriptor>* descriptors) noexcept override;
  result_t StartScheduling() noexcept override;
  result_t StopScheduling() noexcept override;
  result_t PumpScheduleEvents() noexcept override;
  result_t Construct(const SchedulerSettings* settings) noexcept override;
  result_t SetSettings(const SchedulerSettings* settings) noexcept override;
  result_t GetSettings(SchedulerSettings* settings) noexcept override;
  result_t CheckConditions(std::uint64_t time, const ScheduleConditions* conditions,
                           std::uint64_t* allowedTime) noexcept override;
};

}  // namespace uvo::scheduler
