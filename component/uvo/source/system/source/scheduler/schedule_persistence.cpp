// Writing the schedules registry's entries to the persistent storage and reading them back.

#include "scheduler/schedule_registry.h"

#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace uvo::scheduler {
namespace {

constexpr char kTag[] = "sched\t";
// The "schedules" node holds one "descriptor" child per saved entry. The children share one name,
// so ReadEntries fetches them by index, not by name.
constexpr char kSchedulesNode[] = "schedules";
constexpr char kDescriptorNode[] = "descriptor";

using ScheduleKey = std::pair<ScheduleReceiverId, std::uint32_t>;

// Formats the sixteen receiver id bytes in stored order, then the schedule id: bytes 01 02 03 04
// 05 06 and so on give "r_01020304-0506-...". The longest text is 49 characters, which fits the
// buffer.
std::string DuplicateText(const ScheduleDescriptor& descriptor) {
  const std::uint8_t* b = descriptor.scheduleReceiverId;
  char text[64];
  std::snprintf(text, sizeof(text),
                "r_%.02hX%.02hX%.02hX%.02hX-%.02hX%.02hX-%.02hX%.02hX-%.02hX%.02hX-%.02hX%.02hX%.02hX%.02hX%.02hX%.02hX.%u",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15],
                descriptor.scheduleId);
  return text;
}

// Adds the "schedules" node under the root; a failure is traced and returned.
result_t AddSchedulesNode(ITracer* tracer, IStorage* root, iface_ptr_t<IStorage>& schedules) {
  result_t result = root->CreateNode(kSchedulesNode, schedules.put());
  // A success code without a node counts as a failure, so callers can use `schedules` after
  // checking the result alone.
  if (UVO_SUCCEEDED(result) && !schedules) result = eUnexpected;
  if (UVO_FAILED(result))
    UVO_TRACE(tracer, trace::LevelError,
              kTag << "Cannot add node \"" << kSchedulesNode << "\". code=0x" << trace::hex
                   << static_cast<std::uint32_t>(result));
  return result;
}

}  // namespace

// Hands `code` back so that a caller can trace and return in one statement.
result_t ScheduleRegistry::TraceStorageFailure(const char* message, result_t code) {
  UVO_TRACE(tracer_.get(), trace::LevelError,
            kTag << message << ". code=0x" << trace::hex << static_cast<std::uint32_t>(code));
  return code;
}

// Writes only when something changed, but flushes either way and returns the code of the flush.
result_t ScheduleRegistry::SaveToStorage(IStorage* root, IStorageSerializer* serializer) {
  if (root == nullptr || serializer == nullptr)
    return TraceStorageFailure("Cannot prepare storage to save schedules", eNotReady);
  CriticalSectionLock lock(lock_);
  // A partial write gives sFalse, which keeps dirty_ set, so the next save writes the entries
  // again.
  if (dirty_ && WriteEntries(root, serializer) == sOk) dirty_ = false;
  return root->Flush();
}

// Rebuilds the whole node instead of patching it: deleted entries vanish from the storage simply
// because they are not written again. Runs under the lock taken by SaveToStorage. One entry that
// fails does not stop the others, but turns the result into sFalse.
result_t ScheduleRegistry::WriteEntries(IStorage* root, IStorageSerializer* serializer) {
  (void)root->RemoveNode(kSchedulesNode);
  iface_ptr_t<IStorage> schedules;
  result_t result = AddSchedulesNode(tracer_.get(), root, schedules);
  if (UVO_FAILED(result)) return result;
  bool incomplete = false;
  for (ScheduleEntry& entry : entries_) {
    if ((entry.entryFlags & kEntryDeleted) != 0) continue;
    iface_ptr_t<IStorage> node;
    result = schedules->CreateNode(kDescriptorNode, node.put());
    if (UVO_SUCCEEDED(result) && !node) result = eUnexpected;
    if (UVO_FAILED(result)) {
      TraceStorageFailure("Cannot add schedule descriptor node", result);
      incomplete = true;
      continue;
    }
    // The storage field is a mirror of the live delivery time; it is refreshed just before
    // serializing, and ReadEntries copies it back.
    entry.lastDeliveryTimeForStorage = entry.lastDeliveryTime;
    result = serializer->Serialize(node.get(), &entry, DescriptorOf<ScheduleEntry>());
    if (UVO_FAILED(result)) {
      TraceStorageFailure("Cannot save schedule descriptor", result);
      incomplete = true;
      continue;
    }
    // Reached only after this entry was serialized, so an entry that failed keeps its changed
    // mark.
    entry.entryFlags = static_cast<std::uint8_t>(entry.entryFlags & ~kEntryChanged);
  }
  return incomplete ? sFalse : sOk;
}

// Reads the entries first and computes fire times afterwards, since stored times may have passed
// by now. When reading fails, nothing is recomputed.
result_t ScheduleRegistry::LoadFromStorage(IStorage* root, IStorageSerializer* serializer) {
  if (root == nullptr || serializer == nullptr)
    return TraceStorageFailure("Empty storage detected - use default configuration", eNotFound);
  CriticalSectionLock lock(lock_);
  const result_t result = ReadEntries(root, serializer);
  if (UVO_FAILED(result)) return result;
  // Recompute can only lower nearest_, so it has to start from "not set".
  nearest_ = kTimeNotSet;
  for (ScheduleEntry& entry : entries_)
    if ((entry.entryFlags & kEntryDeleted) == 0) Recompute(entry);
  return sOk;
}

result_t ScheduleRegistry::ReadEntries(IStorage* root, IStorageSerializer* serializer) {
  iface_ptr_t<IStorage> schedules;
  result_t result = root->GetNode(kSchedulesNode, schedules.put());
  // A storage without the node, such as a new one, gets an empty node and then loads zero entries.
  if (UVO_FAILED(result) || !schedules) {
    result = AddSchedulesNode(tracer_.get(), root, schedules);
    if (UVO_FAILED(result)) return result;
  }
  std::uint32_t count = 0;
  result = schedules->GetNodesCount(&count);
  if (UVO_FAILED(result)) return TraceStorageFailure("Cannot get number of schedule subnodes", result);
  std::set<ScheduleKey> seen;
  for (std::uint32_t index = 0; index < count; ++index) {
    iface_ptr_t<IStorage> node;
    result = schedules->GetNode(index, node.put());
    if (UVO_SUCCEEDED(result) && !node) result = eUnexpected;
    if (UVO_FAILED(result)) return TraceStorageFailure("Cannot get schedule descriptor node", result);
    entries_.emplace_back();
    ScheduleEntry& entry = entries_.back();
    entry.baseFireTime = kTimeNotSet;
    entry.nextFireTime = kTimeNotSet;
    entry.lastDeliveryTime = kTimeNotSet;
    // The entry counts as deleted until it has passed all the checks below; only then are its
    // flags cleared.
    entry.entryFlags = kEntryDeleted;
    void* object = &entry;
    result = serializer->Deserialize(node.get(), &object, DescriptorOf<ScheduleEntry>());
    if (UVO_FAILED(result)) {
      // One unreadable entry costs that entry only.
      TraceStorageFailure("Cannot load schedule descriptor", result);
      entries_.pop_back();
      continue;
    }
    const detail::DescribedObjectPtr& schedule = entry.schedule.schedule;
    // An object without a descriptor gets kind 0 here, for the trace and the check below.
    const std::uint32_t kind = schedule && schedule.descriptor() != nullptr ? schedule.descriptor()->serializationId : 0;
    if (!schedule || !IsScheduleKind(kind)) {
      UVO_TRACE(tracer_.get(), trace::LevelError, kTag << "Unknown schedule type SerId=" << kind << " - skip");
      entries_.pop_back();
      continue;
    }
    // The key is receiver id plus schedule id. The first entry with a key wins and later ones are
    // dropped, because Find could never reach them.
    if (!seen.emplace(ReceiverIdFrom(entry.schedule), entry.schedule.scheduleId).second) {
      UVO_TRACE(tracer_.get(), trace::LevelError,
                kTag << "Duplicated schedule entry found: " << DuplicateText(entry.schedule));
      entries_.pop_back();
      continue;
    }
    entry.lastDeliveryTime = entry.lastDeliveryTimeForStorage;
    // Only sets the mark: an entry that is already disabled stays so even without the flag.
    if ((schedule.get_as<ScheduleBase>()->flags & kScheduleDisabled) != 0) entry.isDisabled = true;
    entry.entryFlags = 0;
  }
  return sOk;
}

}  // namespace uvo::scheduler
