#pragma once
// The scheduler's receivers: one reference per attached receiver id, kept in id order.

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/scheduler/scheduler.h>
#include <component/uvo/tracer/tracer.h>

#include <string>
#include <utility>
#include <vector>

namespace uvo::scheduler {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the bytes in storage order.
std::string ReceiverIdText(const ScheduleReceiverId& id);
// "{...}.7"
std::string ScheduleNameText(const ScheduleReceiverId& id, std::uint32_t scheduleId);

class ReceiverRegistry {
 public:
  explicit ReceiverRegistry(ITracer* tracer) noexcept : tracer_(tracer) {}
  ReceiverRegistry(const ReceiverRegistry&) = delete;
  ReceiverRegistry& operator=(const ReceiverRegistry&) = delete;

  // Replaces the receiver of an id already attached.
  result_t AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver);
  // sFalse when the id is not attached.
  result_t DetachReceiver(const ScheduleReceiverId& id);
  // A new reference, or eNotFound.
  result_t GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** receiver);
  bool HasReceiver(const ScheduleReceiverId& id);
  void AppendReceiverIds(std::vector<ScheduleReceiverId>& ids);

 private:
  using Pair = std::pair<ScheduleReceiverId, iface_ptr_t<IScheduleReceiver>>;
  std::vector<Pair>::iterator Find(const ScheduleReceiverId& id) noexcept TSA_REQUIRES(lock_);

  CriticalSection lock_;
  iface_ptr_t<ITracer> tracer_;
  std::vector<Pair> receivers_ TSA_GUARDED_BY(lock_);
};

}  // namespace uvo::scheduler
