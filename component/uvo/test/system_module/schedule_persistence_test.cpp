/*
 * Checks that a ScheduleRegistry can write its entries to storage and read them back, and what it
 * does when either side goes wrong. Content reaches the storage through a registry that saves its
 * schedules, or through the fixture's Store, which serializes a ScheduleEntry directly so that
 * duplicates and odd entries can be planted. A fresh registry then loads the same storage, and the
 * outcome is read from its schedules, the raw nodes or the trace.
 */
#include "scheduler_test_support.h"

#include <component/uvo/serialization/descriptor_impl.h>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace uvo {

// A schedule kind this scheduler does not know, derived from ScheduleBase.
struct ForeignSchedule : ScheduleBase {
  static constexpr std::uint32_t SerializationId = 0x5C4ED001;
  std::uint32_t extra = 0;
};
UVO_SER_DECLARE_DESCRIBED(ForeignSchedule);

namespace {

constexpr SerFieldDescriptor kForeignFields[] = {
    ser::BaseField<ScheduleBase>(), UVO_SER_FIELD(ForeignSchedule, extra, ser::kTypeInt32), ser::EndField()};
constexpr SerObjDescriptor kForeignSchedule = ser::MakeDescriptor<ForeignSchedule>("ForeignSchedule", kForeignFields);

}  // namespace

UVO_SER_DEFINE_SLOT(ForeignSchedule, kForeignSchedule);

namespace scheduler::test {
namespace {

using uvo::test::MemoryStorage;

class SchedulePersistenceTest : public ::testing::Test, protected SchedulerServices {
 protected:
  // Writes one entry as a further "descriptor" node under "schedules".
  void Store(const ScheduleReceiverId& id, std::uint32_t scheduleId, detail::DescribedObjectPtr schedule,
             bool disabled = false) {
    // The entry goes straight to the serializer, bypassing SetSchedule, which lets two nodes carry
    // the same ids. A failed ASSERT in this void helper leaves the helper only; the calling test
    // runs on.
    ScheduleEntry entry;
    std::copy(id.begin(), id.end(), entry.schedule.scheduleReceiverId);
    entry.schedule.scheduleId = scheduleId;
    entry.schedule.schedule = std::move(schedule);
    entry.lastDeliveryTimeForStorage = kTimeNotSet;
    entry.isDisabled = disabled;
    iface_ptr_t<IStorage> schedules;
    if (UVO_FAILED(storage_->GetNode("schedules", schedules.put()))) {
      ASSERT_EQ(storage_->CreateNode("schedules", schedules.put()), sOk);
    }
    iface_ptr_t<IStorage> node;
    // Siblings share the name "descriptor" and are told apart by index, in order of creation.
    ASSERT_EQ(schedules->CreateNode("descriptor", node.put()), sOk);
    ASSERT_EQ(serializer_->Serialize(node.get(), &entry, DescriptorOf<ScheduleEntry>()), sOk);
  }

  // Walks the children by index until GetNode fails, which marks the end of the list. The pointers
  // own nothing, so they are usable only while the storage keeps the nodes.
  std::vector<MemoryStorage*> StoredNodes() const {
    std::vector<MemoryStorage*> nodes;
    MemoryStorage* schedules = storage_->FindNode("schedules");
    if (schedules == nullptr) return nodes;
    for (std::uint32_t i = 0;; ++i) {
      iface_ptr_t<IStorage> node;
      if (UVO_FAILED(schedules->GetNode(i, node.put()))) break;
      nodes.push_back(static_cast<MemoryStorage*>(node.get()));
    }
    return nodes;
  }

  std::vector<ScheduleDescriptor> Schedules(ScheduleRegistry& registry, const ScheduleReceiverId& id) {
    std::vector<ScheduleDescriptor> descriptors;
    // EXPECT, because googletest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(registry.GetSchedules(id, &descriptors), sOk);
    return descriptors;
  }

  // What a fresh registry loads from the storage for `first_`.
  std::vector<ScheduleDescriptor> LoadFirst() {
    ScheduleRegistry registry(&allocator_, &tracer_);
    EXPECT_EQ(registry.LoadFromStorage(storage_.get(), serializer_.get()), sOk);
    return Schedules(registry, first_);
  }

  // The ids are sixteen rising bytes: 0x01 appears in traces as
  // 01020304-0506-0708-090A-0B0C0D0E0F10, and the range from 0x40 does not overlap it.
  const ScheduleReceiverId first_ = ReceiverIdOf(0x01);
  const ScheduleReceiverId second_ = ReceiverIdOf(0x40);
};

// Three schedules are set and one is removed, so two nodes must be written. The saving registry is
// destroyed by its scope before another loads, leaving the storage to carry the schedules.
TEST_F(SchedulePersistenceTest, SaveAndReloadKeepsEveryScheduleAndDropsRemovedOnes) {
  {
    ScheduleRegistry registry(&allocator_, &tracer_);
    ASSERT_EQ(registry.SetSchedule(first_, 1, Described(Seconds(10), &allocator_)), sOk);
    ASSERT_EQ(registry.SetSchedule(first_, 2, Described(Seconds(20), &allocator_)), sOk);
    ASSERT_EQ(registry.SetSchedule(second_, 7, Described(ExactTime(Now() + 3600 * kSecond, 0, 0x08), &allocator_)),
              sOk);
    ASSERT_EQ(registry.RemoveSchedule(first_, 2), sOk);
    EXPECT_TRUE(registry.IsDirty());
    ASSERT_EQ(registry.SaveToStorage(storage_.get(), serializer_.get()), sOk);
    EXPECT_FALSE(registry.IsDirty());
  }
  const std::vector<MemoryStorage*> nodes = StoredNodes();
  ASSERT_EQ(nodes.size(), 2u);
  for (MemoryStorage* node : nodes) {
    EXPECT_EQ(node->Name(), "descriptor");
    // Never delivered: stored as "not set".
    ASSERT_NE(node->FindValue("lastDeliveryTimeForStorage"), nullptr);
    EXPECT_EQ(node->FindValue("lastDeliveryTimeForStorage")->GetDateTime()->Value(), kTimeNotSet);
  }

  ScheduleRegistry reloaded(&allocator_, &tracer_);
  ASSERT_EQ(reloaded.LoadFromStorage(storage_.get(), serializer_.get()), sOk);
  const std::vector<ScheduleDescriptor> firsts = Schedules(reloaded, first_);
  ASSERT_EQ(firsts.size(), 1u);
  EXPECT_EQ(firsts[0].scheduleId, 1u);
  // The entry must come back as its own kind before get_as may read the period.
  ASSERT_EQ(firsts[0].schedule.descriptor(), DescriptorOf<SecondsSchedule>());
  EXPECT_EQ(firsts[0].schedule.get_as<SecondsSchedule>()->periodInSeconds, 10u);
  // The window that setting gave it was stored with it.
  EXPECT_EQ(firsts[0].schedule.get_as<SecondsSchedule>()->conditions.duration, 86400u);
  detail::DescribedObjectPtr exact;
  ASSERT_EQ(reloaded.GetSchedule(second_, 7, &exact), sOk);
  ASSERT_EQ(exact.descriptor(), DescriptorOf<ExactTimeSchedule>());
  EXPECT_EQ(exact.get_as<ExactTimeSchedule>()->flags, 0x08u);
  EXPECT_EQ(reloaded.GetSchedule(first_, 2, &exact), eNotFound);
}

// Loading can write: a storage that lacks "schedules" gains the node, and the load succeeds with
// no entries. A null storage is an error instead.
TEST_F(SchedulePersistenceTest, StorageWithoutSchedulesLoadsEmptyAndGainsTheNode) {
  ScheduleRegistry registry(&allocator_, &tracer_);
  ASSERT_EQ(registry.LoadFromStorage(storage_.get(), serializer_.get()), sOk);
  EXPECT_NE(storage_->FindNode("schedules"), nullptr);
  EXPECT_TRUE(Schedules(registry, first_).empty());
  EXPECT_EQ(registry.LoadFromStorage(nullptr, serializer_.get()), eNotFound);
  EXPECT_TRUE(Traced("sched\tEmpty storage detected - use default configuration. code=0x8000004c"));
}

// Receiver id and schedule id together form the key. The second node repeats key 3, and the period
// of 10 s rather than 99 s shows that the earlier node is kept.
TEST_F(SchedulePersistenceTest, DuplicatedEntryIsDroppedAndTheFirstWins) {
  Store(first_, 3, Described(Seconds(10), &allocator_));
  Store(first_, 3, Described(Seconds(99), &allocator_));
  Store(first_, 4, Described(Seconds(30), &allocator_));
  const std::vector<ScheduleDescriptor> loaded = LoadFirst();
  EXPECT_TRUE(Traced("sched\tDuplicated schedule entry found: r_01020304-0506-0708-090A-0B0C0D0E0F10.3"));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].scheduleId, 3u);
  EXPECT_EQ(loaded[0].schedule.get_as<SecondsSchedule>()->periodInSeconds, 10u);
  EXPECT_EQ(loaded[1].scheduleId, 4u);
}

TEST_F(SchedulePersistenceTest, UnknownKindsAreSkippedAndTheOthersLoad) {
  // With its descriptor registered the foreign kind is known to the serializer, so it is the
  // registry that turns the entry down.
  ASSERT_EQ(serialization_->MetaInfo()->AddMetaInfo(&kForeignSchedule), sOk);
  ForeignSchedule foreign;
  Store(first_, 1, detail::DescribedObjectPtr::Create(&kForeignSchedule, &allocator_, &foreign));
  // An entry without a schedule is reported as id 0. Both bad entries precede the good one, so
  // loading entry 3 proves that a skip does not end the pass.
  Store(first_, 2, detail::DescribedObjectPtr());
  Store(first_, 3, Described(Seconds(10), &allocator_));
  const std::vector<ScheduleDescriptor> loaded = LoadFirst();
  EXPECT_TRUE(Traced("sched\tUnknown schedule type SerId=" + std::to_string(ForeignSchedule::SerializationId) +
                     " - skip"));
  EXPECT_TRUE(Traced("sched\tUnknown schedule type SerId=0 - skip"));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].scheduleId, 3u);
}

// Damages a stored entry by hand, so the failure comes from reading the descriptor and not from an
// unsupported schedule kind.
TEST_F(SchedulePersistenceTest, UnreadableEntryIsSkippedNotFatal) {
  Store(first_, 1, Described(Seconds(10), &allocator_));
  // A schedule that names a structure which is no schedule.
  MemoryStorage* stored = StoredNodes().at(0)->FindNode("schedule")->FindNode("schedule");
  // The outer "schedule" is the descriptor held by the ScheduleEntry, the inner one the schedule
  // object in that descriptor; its unique_id says which structure to build.
  ASSERT_NE(stored, nullptr);
  types::variant_t unknownId;
  unknownId.SetUInt32(ScheduleConditions::SerializationId);
  ASSERT_EQ(stored->SetValue("unique_id", &unknownId, nullptr), sOk);
  Store(first_, 2, Described(Seconds(20), &allocator_));
  const std::vector<ScheduleDescriptor> loaded = LoadFirst();
  EXPECT_TRUE(TracedPart("sched\tCannot load schedule descriptor. code=0x"));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].scheduleId, 2u);
}

TEST_F(SchedulePersistenceTest, NodeFailuresEndTheLoad) {
  // Store itself uses GetNode and CreateNode, so the entry is planted before either is refused.
  // Each operation has its own refusal, and both are in force during the load.
  Store(first_, 1, Described(Seconds(10), &allocator_));
  storage_->FailOperation(MemoryStorage::Operation::GetNode, eOutOfMemory);
  ScheduleRegistry registry(&allocator_, &tracer_);
  // "schedules" itself cannot be read: it is added again, which this storage refuses too.
  storage_->FailOperation(MemoryStorage::Operation::CreateNode, eOutOfMemory);
  EXPECT_EQ(registry.LoadFromStorage(storage_.get(), serializer_.get()), eOutOfMemory);
  EXPECT_TRUE(Traced("sched\tCannot add node \"schedules\". code=0x80000041"));
}

TEST_F(SchedulePersistenceTest, SaveWithoutChangesOnlyCommits) {
  ScheduleRegistry registry(&allocator_, &tracer_);
  ASSERT_EQ(registry.SetSchedule(first_, 1, Described(Seconds(10), &allocator_)), sOk);
  ASSERT_EQ(registry.SaveToStorage(storage_.get(), serializer_.get()), sOk);
  // Read after the first save, so the difference below counts the second save alone.
  const std::uint32_t flushes = storage_->FlushCount();
  // Nothing is rewritten: a storage refusing new nodes does not matter.
  storage_->FailOperation(MemoryStorage::Operation::CreateNode, eOutOfMemory);
  EXPECT_EQ(registry.SaveToStorage(storage_.get(), serializer_.get()), sOk);
  EXPECT_EQ(storage_->FlushCount(), flushes + 1);
  EXPECT_FALSE(TracedPart("Cannot add"));
  EXPECT_EQ(StoredNodes().size(), 1u);
}

// The first save cannot create a node, the second cannot write values, the third succeeds. The
// result is sOk for all three, so a failed write shows only in the trace and in IsDirty.
TEST_F(SchedulePersistenceTest, FailedWriteKeepsTheChangesForTheNextSave) {
  ScheduleRegistry registry(&allocator_, &tracer_);
  ASSERT_EQ(registry.SetSchedule(first_, 1, Described(Seconds(10), &allocator_)), sOk);
  ASSERT_EQ(registry.SetSchedule(first_, 2, Described(Seconds(20), &allocator_)), sOk);
  storage_->FailOperation(MemoryStorage::Operation::CreateNode, eOutOfMemory);
  // The result is the commit's; the entries stay to be written.
  EXPECT_EQ(registry.SaveToStorage(storage_.get(), serializer_.get()), sOk);
  EXPECT_TRUE(Traced("sched\tCannot add node \"schedules\". code=0x80000041"));
  EXPECT_TRUE(registry.IsDirty());
  storage_->FailOperation(MemoryStorage::Operation::CreateNode, sOk);
  storage_->FailOperation(MemoryStorage::Operation::SetValue, eOutOfMemory);
  EXPECT_EQ(registry.SaveToStorage(storage_.get(), serializer_.get()), sOk);
  EXPECT_TRUE(TracedPart("sched\tCannot save schedule descriptor. code=0x"));
  EXPECT_TRUE(registry.IsDirty());
  storage_->FailOperation(MemoryStorage::Operation::SetValue, sOk);
  EXPECT_EQ(registry.SaveToStorage(storage_.get(), serializer_.get()), sOk);
  EXPECT_FALSE(registry.IsDirty());
  // Exactly the two schedules: the failed passes left no extra nodes.
  EXPECT_EQ(StoredNodes().size(), 2u);
  // Nothing is waiting to be written here, yet a null storage is still refused.
  EXPECT_EQ(registry.SaveToStorage(nullptr, serializer_.get()), eNotReady);
  EXPECT_TRUE(Traced("sched\tCannot prepare storage to save schedules. code=0x80000063"));
}

// An entry can be marked in two places. Entry 1 has only the flag in its schedule, entry 2 only
// isDisabled, entry 3 neither. Loading carries the flag over into isDisabled, so the next save
// writes true, true, false.
TEST_F(SchedulePersistenceTest, DisabledFlagOfTheScheduleLoadsDisabled) {
  SecondsSchedule disabled = Seconds(10);
  disabled.flags = kScheduleDisabled;
  Store(first_, 1, Described(disabled, &allocator_), false);
  Store(first_, 2, Described(Seconds(10), &allocator_), true);
  Store(first_, 3, Described(Seconds(10), &allocator_), false);
  ScheduleRegistry registry(&allocator_, &tracer_);
  ASSERT_EQ(registry.LoadFromStorage(storage_.get(), serializer_.get()), sOk);
  // Saved again, the first two keep isDisabled; only a change makes the registry write.
  ASSERT_EQ(registry.SetSchedule(first_, 3, Described(Seconds(10), &allocator_)), sOk);
  ASSERT_EQ(registry.SaveToStorage(storage_.get(), serializer_.get()), sOk);
  const std::vector<MemoryStorage*> nodes = StoredNodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_TRUE(nodes[0]->FindValue("isDisabled")->GetBool());
  EXPECT_TRUE(nodes[1]->FindValue("isDisabled")->GetBool());
  EXPECT_FALSE(nodes[2]->FindValue("isDisabled")->GetBool());
}

}  // namespace
}  // namespace scheduler::test
}  // namespace uvo
