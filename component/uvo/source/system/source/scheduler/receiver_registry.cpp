/*
 * Keeps the attached receivers in a vector sorted by id, looked up by binary search, and renders
 * ids as text. Attaching, detaching and querying share one pattern: take lock_, call Find, then
 * check that the position it returns really holds the id, since Find gives only the place where
 * the id belongs. A reference that leaves the vector is held in a local until the lock is gone, so
 * its release does not run under the lock.
 */
#include "scheduler/receiver_registry.h"

#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>

namespace uvo::scheduler {
namespace {

constexpr char kTag[] = "sched\t";

}  // namespace

std::string ReceiverIdText(const ScheduleReceiverId& id) {
  std::string text;
  text.reserve(38);
  text.push_back('{');
  // 8-4-4-4-12 digits.
  constexpr std::size_t kGroupEnds[] = {4, 6, 8, 10, 16};
  std::size_t begin = 0;
  // The ends count bytes, not digits: 0 to 4 gives eight digits, 4 to 6 gives four, and 10 to 16
  // gives the last twelve.
  for (const std::size_t end : kGroupEnds) {
    if (begin != 0) text.push_back('-');
    text::AppendHexBytes(text, id.data() + begin, id.data() + end);
    begin = end;
  }
  text.push_back('}');
  return text;
}

std::string ScheduleNameText(const ScheduleReceiverId& id, std::uint32_t scheduleId) {
  std::string text = ReceiverIdText(id);
  text.push_back('.');
  text::AppendDecimal(text, scheduleId);
  return text;
}

std::vector<ReceiverRegistry::Pair>::iterator ReceiverRegistry::Find(const ScheduleReceiverId& id) noexcept {
  return std::lower_bound(receivers_.begin(), receivers_.end(), id,
                          [](const Pair& pair, const ScheduleReceiverId& key) { return pair.first < key; });
}

result_t ReceiverRegistry::AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver) {
  iface_ptr_t<IScheduleReceiver> replaced;  // released after the lock is left
  iface_ptr_t<IScheduleReceiver> added(receiver);
  CriticalSectionLock lock(lock_);
  UVO_TRACE(tracer_.get(), trace::LevelInfo,
            kTag << "attached receiver: " << ReceiverIdText(id) << " = " << static_cast<const void*>(receiver));
  const auto found = Find(id);
  if (found != receivers_.end() && found->first == id) {
    replaced = std::move(found->second);
    found->second = std::move(added);
  } else {
    // found is the first greater id or the end, so inserting there keeps the order that the binary
    // search depends on.
    receivers_.emplace(found, id, std::move(added));
  }
  return sOk;
}

result_t ReceiverRegistry::DetachReceiver(const ScheduleReceiverId& id) {
  iface_ptr_t<IScheduleReceiver> detached;
  CriticalSectionLock lock(lock_);
  UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "detached receiver: " << ReceiverIdText(id));
  const auto found = Find(id);
  if (found == receivers_.end() || found->first != id) return sFalse;
  // Moved out before the erase, which would otherwise drop the reference while the lock is still
  // held.
  detached = std::move(found->second);
  receivers_.erase(found);
  return sOk;
}

result_t ReceiverRegistry::GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** receiver) {
  if (receiver == nullptr) return eInvalidArgument;
  *receiver = nullptr;
  CriticalSectionLock lock(lock_);
  const auto found = Find(id);
  if (found == receivers_.end() || found->first != id) {
    UVO_TRACE(tracer_.get(), trace::LevelDebug, kTag << "get receiver: " << ReceiverIdText(id) << " = <not found>");
    return eNotFound;
  }
  UVO_TRACE(tracer_.get(), trace::LevelDebug,
            kTag << "get receiver: " << ReceiverIdText(id) << " = "
                 << static_cast<const void*>(found->second.get()));
  // Done under the lock, so a concurrent detach cannot drop the registry's reference before the
  // caller has its own.
  found->second.CopyTo(receiver);
  return sOk;
}

bool ReceiverRegistry::HasReceiver(const ScheduleReceiverId& id) {
  CriticalSectionLock lock(lock_);
  const auto found = Find(id);
  const bool has = found != receivers_.end() && found->first == id;
  UVO_TRACE(tracer_.get(), trace::LevelDebug,
            kTag << "find receiver: " << ReceiverIdText(id) << (has ? " = <found>" : " = <not found>"));
  return has;
}

void ReceiverRegistry::AppendReceiverIds(std::vector<ScheduleReceiverId>& ids) {
  CriticalSectionLock lock(lock_);
  // Entries already in ids are kept; the new ones follow in ascending order.
  ids.reserve(ids.size() + receivers_.size());
  for (const Pair& pair : receivers_) ids.push_back(pair.first);
}

}  // namespace uvo::scheduler
