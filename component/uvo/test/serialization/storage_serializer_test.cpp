/*
 * Runs the storage serializer end to end: objects are written into an in-memory node tree, the
 * tree is inspected by name, and the data is read back into a new or an existing object. A new
 * object gets its type from the stored unique_id through the fixture's registry, while ReadInto
 * brings its own descriptor and has the id checked against it. Most cases vary one condition, such
 * as an option flag, a removed value or an injected storage failure, and then check the result
 * code, the error chain and what is left in the target. Allocator counts show whether a read left
 * blocks behind.
 */
#include "serializer_test_types.h"

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/serialization/network_descriptors.h>
#include <component/uvo/serialization/schedule_records.h>
#include <component/uvo/serialization/thread_settings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uvo::serializer_test {
namespace {

using test::MemoryStorage;
using Strings = std::vector<std::string>;

Item MakeItem(const char* name, std::uint32_t weight) {
  Item item;
  item.name = name;
  item.weight = weight;
  return item;
}

// Builds values that reveal their position, so a lost or swapped element shows. For 2 items: count
// 2, numbers {100, 101}, and list entries "item0" with weight 0 and "item1" with weight 1.
Outer MakeOuter(std::uint32_t items) {
  Outer outer;
  outer.count = items;
  for (std::uint32_t i = 0; i < items; ++i) {
    outer.numbers.push_back(100 + i);
    outer.list.push_back(MakeItem(("item" + std::to_string(i)).c_str(), i));
  }
  return outer;
}

// Adds an empty tree to the serializer fixture. GoogleTest builds the fixture anew for each test,
// so no stored data carries over.
class StorageSerializerTest : public SerializerFixture {
 protected:
  iface_ptr_t<MemoryStorage> root_ = MemoryStorage::Create("root");
};

TEST_F(StorageSerializerTest, ContainerItemsAreNamedByIndex) {
  const Outer outer = MakeOuter(3);
  ASSERT_EQ(Write(&outer, DescriptorOf<Outer>(), root_.get()), sOk);

  EXPECT_EQ(root_->FindValue("unique_id")->GetUInt32(), Outer::SerializationId);
  EXPECT_EQ(root_->FindValue("count")->GetUInt32(), 3u);
  // Plain elements become values inside the container's node, while structures become child nodes.
  // Both are named by index, and each nested structure carries its own unique_id.
  const MemoryStorage* numbers = root_->FindNode("numbers");
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->ValueNames(), (Strings{"0000", "0001", "0002"}));
  EXPECT_EQ(numbers->FindValue("0002")->GetUInt32(), 102u);
  const MemoryStorage* list = root_->FindNode("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->NodeNames(), (Strings{"0000", "0001", "0002"}));
  const MemoryStorage* second = list->FindNode("0001");
  EXPECT_EQ(second->FindValue("unique_id")->GetUInt32(), Item::SerializationId);
  EXPECT_EQ(*second->FindValue("name")->GetString(), "item1");
}

TEST_F(StorageSerializerTest, RewritingAShorterContainerLeavesNoStaleItems) {
  const Outer three = MakeOuter(3);
  ASSERT_EQ(Write(&three, DescriptorOf<Outer>(), root_.get()), sOk);
  const Outer one = MakeOuter(1);
  // The second write goes into the same tree, where the nodes "numbers" and "list" already exist.
  // Unless their old content is dropped, "0001" and "0002" would survive and a later read would
  // bring back three items instead of one.
  ASSERT_EQ(Write(&one, DescriptorOf<Outer>(), root_.get()), sOk);

  EXPECT_EQ(root_->FindNode("numbers")->ValueNames(), Strings{"0000"});
  EXPECT_EQ(root_->FindNode("list")->NodeNames(), Strings{"0000"});

  detail::DescribedObjectPtr read;
  ASSERT_EQ(Read(read, root_.get()), sOk);
  const Outer& back = *read.get_as<Outer>();
  EXPECT_EQ(back.numbers.size(), 1u);
  ASSERT_EQ(back.list.size(), 1u);
  EXPECT_EQ(back.list[0].name, "item0");
}

TEST_F(StorageSerializerTest, RoundTripCreatesTheObjectFromUniqueId) {
  const Outer outer = MakeOuter(2);
  ASSERT_EQ(Write(&outer, DescriptorOf<Outer>(), root_.get()), sOk);

  detail::DescribedObjectPtr read;
  // No descriptor is passed, so the type can only come from the stored unique_id. The object is
  // then created with the allocator of the fixture.
  ASSERT_EQ(Read(read, root_.get()), sOk);
  ASSERT_TRUE(read.owns());
  EXPECT_EQ(read.descriptor(), DescriptorOf<Outer>());
  EXPECT_EQ(read.allocator(), &allocator_);
  const Outer& back = *read.get_as<Outer>();
  EXPECT_EQ(back.count, 2u);
  EXPECT_EQ(std::vector<std::uint32_t>(back.numbers.begin(), back.numbers.end()),
            (std::vector<std::uint32_t>{100, 101}));
  ASSERT_EQ(back.list.size(), 2u);
  EXPECT_EQ(back.list[1].name, "item1");
  EXPECT_EQ(back.list[1].weight, 1u);
  // The object has to be destroyed before the count is taken, and `back` must not be used after
  // this. LiveObjects already leaves out the blocks the fixture itself holds.
  read.Reset();
  EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(StorageSerializerTest, StrictReadReportsTheChainOfTheMissingValue) {
  const Outer outer = MakeOuter(3);
  ASSERT_EQ(Write(&outer, DescriptorOf<Outer>(), root_.get()), sOk);
  types::variant_t remove;
  // Writing an empty variant removes the value, which leaves the third list item without its name.
  ASSERT_EQ(root_->FindNode("list")->FindNode("0002")->SetValue("name", &remove, nullptr), sOk);

  Outer target;
  iface_ptr_t<IObject> errors;
  // Strict mode turns the absent value into a failure and passes on the storage's code for it.
  EXPECT_EQ(ReadInto(&target, DescriptorOf<Outer>(), root_.get(), kStorageSerializerStrict, errors.put()),
            eFileNotFound);
  ASSERT_TRUE(errors);
  // The text runs from the outermost field to the innermost, although the chain itself starts at
  // the innermost entry.
  EXPECT_EQ(ErrorText(errors.get()), "Outer::list[2] -> Item::name: Value not found");

  // The head is the innermost failure, with its node; the tail the outermost.
  iface_ptr_t<IStorageSerializationError> head;
  ASSERT_EQ(errors->QueryInterface(IStorageSerializationError::Iid, head.put_void()), sOk);
  SerializationErrorDetails details{};
  ASSERT_EQ(head->GetDetails(&details), sOk);
  EXPECT_STREQ(details.descriptorName, "Item");
  EXPECT_STREQ(details.fieldName, "name");
  EXPECT_TRUE(details.plainField);
  // An index of -1 marks a field that is not a container element; the outer entry below carries 2,
  // the position in the list.
  EXPECT_EQ(details.index, -1);
  iface_ptr_t<IStorage> node;
  ASSERT_EQ(head->GetNode(node.put()), sOk);
  EXPECT_EQ(static_cast<MemoryStorage*>(node.get())->Name(), "0002");
  iface_ptr_t<IStorageSerializationError> tail;
  ASSERT_EQ(head->GetNext(tail.put()), sOk);
  ASSERT_EQ(tail->GetDetails(&details), sOk);
  EXPECT_STREQ(details.descriptorName, "Outer");
  EXPECT_EQ(details.index, 2);
  iface_ptr_t<IStorageSerializationError> end;
  // The end of the chain is reported as sFalse with a null pointer, not as an error, so a loop
  // over the chain has to stop on that. A null output argument is an error.
  EXPECT_EQ(tail->GetNext(end.put()), sFalse);
  EXPECT_FALSE(end);
  EXPECT_EQ(tail->GetNext(nullptr), eInvalidArgument);
  result_t code = sOk;
  iface_ptr_t<ISerializationError> outerError;
  // Each entry can also be asked for its result code; the outermost one repeats the code that the
  // whole read returned.
  ASSERT_EQ(tail->QueryInterface(ISerializationError::Iid, outerError.put_void()), sOk);
  ASSERT_EQ(outerError->GetResult(&code), sOk);
  EXPECT_EQ(code, eFileNotFound);
}

TEST_F(StorageSerializerTest, ChainIsHandedOutOnlyOnFailure) {
  const Outer outer = MakeOuter(1);
  ASSERT_EQ(Write(&outer, DescriptorOf<Outer>(), root_.get()), sOk);
  // A marker address that is only compared and never dereferenced. It shows that a successful call
  // does not touch the output, so callers must initialise the pointer themselves.
  IObject* untouched = reinterpret_cast<IObject*>(0x1);
  Outer target;
  EXPECT_EQ(ReadInto(&target, DescriptorOf<Outer>(), root_.get(), kStorageSerializerStrict, &untouched), sOk);
  EXPECT_EQ(untouched, reinterpret_cast<IObject*>(0x1));

  // Without a chain asked for, the failure is still reported as a code.
  types::variant_t remove;
  ASSERT_EQ(root_->SetValue("count", &remove, nullptr), sOk);
  EXPECT_EQ(ReadInto(&target, DescriptorOf<Outer>(), root_.get(), kStorageSerializerStrict), eFileNotFound);
}

TEST_F(StorageSerializerTest, AbsentDataKeepsFieldsOutsideStrictMode) {
  // Only the id: every field is absent.
  types::variant_t id;
  id.SetUInt32(Outer::SerializationId);
  ASSERT_EQ(root_->SetValue("unique_id", &id, nullptr), sOk);

  // The target is filled beforehand, so fields that were kept can be told from fields that were
  // reset to their defaults.
  Outer target = MakeOuter(2);
  EXPECT_EQ(ReadInto(&target, DescriptorOf<Outer>(), root_.get()), sOk);
  EXPECT_EQ(target.count, 2u);
  EXPECT_EQ(target.numbers.size(), 2u);
  EXPECT_EQ(target.list.size(), 2u);

  // The same tree fails in strict mode, since the first missing value is then an error.
  EXPECT_EQ(ReadInto(&target, DescriptorOf<Outer>(), root_.get(), kStorageSerializerStrict), eFileNotFound);
}

TEST_F(StorageSerializerTest, EmptyContainerNodeKeepsTheContainer) {
  const Outer empty;
  ASSERT_EQ(Write(&empty, DescriptorOf<Outer>(), root_.get()), sOk);
  Outer target = MakeOuter(2);
  EXPECT_EQ(ReadInto(&target, DescriptorOf<Outer>(), root_.get()), sOk);
  EXPECT_EQ(target.count, 0u);
  // A container stored without items leaves the two old elements in place, while the plain count
  // is overwritten with 0. Reading into a used object therefore does not always give an exact
  // copy; a new object does.
  EXPECT_EQ(target.list.size(), 2u);
}

TEST_F(StorageSerializerTest, UniqueIdIsCheckedAgainstTheDescriptor) {
  const Item item = MakeItem("x", 1);
  ASSERT_EQ(Write(&item, DescriptorOf<Item>(), root_.get()), sOk);

  Outer target = MakeOuter(1);
  // The stored id belongs to Item, so the read is refused and the target keeps its count and its
  // list.
  EXPECT_EQ(ReadInto(&target, DescriptorOf<Outer>(), root_.get()), eNotMatched);
  EXPECT_EQ(target.count, 1u);
  EXPECT_EQ(target.list[0].name, "item0");
}

TEST_F(StorageSerializerTest, UnknownUniqueIdIsMetaInfoNotFound) {
  types::variant_t id;
  id.SetUInt32(0x0BADF00D);
  ASSERT_EQ(root_->SetValue("unique_id", &id, nullptr), sOk);
  detail::DescribedObjectPtr read;
  // The id is present but the registry has no descriptor for it, which gives a code of its own
  // instead of an absent value. The holder stays empty and no block is left allocated.
  EXPECT_EQ(Read(read, root_.get()), eMetaInfoNotFound);
  EXPECT_FALSE(read);
  EXPECT_EQ(LiveObjects(), 0);
  const auto lines = tracer_.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, trace::LevelWarning);
  // The trace prints the id in decimal, so 0x0BADF00D appears as 195948557.
  EXPECT_EQ(lines.back().text, "SerializerBase::GetMetaInfo: result is uvo::eMetaInfoNotFound for object id - " +
                                   std::to_string(0x0BADF00D));
}

TEST_F(StorageSerializerTest, SkipIdWritesNoUniqueIdAndReadsOnlyWithADescriptor) {
  const Item item = MakeItem("plain", 5);
  ASSERT_EQ(Write(&item, DescriptorOf<Item>(), root_.get(), kStorageSerializerSkipId), sOk);
  EXPECT_EQ(root_->FindValue("unique_id"), nullptr);

  detail::DescribedObjectPtr unknown;
  // Without an id and without a descriptor there is nothing to tell which type to create.
  EXPECT_EQ(Read(unknown, root_.get()), eFileNotFound);
  EXPECT_FALSE(unknown);

  Item target;
  // A descriptor alone is not enough: the id is still expected, even outside strict mode, unless
  // the read passes the same skip flag as the write.
  EXPECT_EQ(ReadInto(&target, DescriptorOf<Item>(), root_.get()), eFileNotFound);
  EXPECT_EQ(ReadInto(&target, DescriptorOf<Item>(), root_.get(), kStorageSerializerSkipId), sOk);
  EXPECT_EQ(target.name, "plain");
  EXPECT_EQ(target.weight, 5u);
}

// The key is stored once, as the name of the item's node, and not again as a value in it. Reading
// therefore has to take the key back from the node name.
TEST_F(StorageSerializerTest, KeyedItemsAreNodesNamedByTheirKey) {
  KeyedOuter outer;
  outer.items.push_back(KeyedItem{types::string_t("alpha"), 1});
  outer.items.push_back(KeyedItem{types::string_t("beta"), 2});
  ASSERT_EQ(Write(&outer, DescriptorOf<KeyedOuter>(), root_.get()), sOk);

  const MemoryStorage* items = root_->FindNode("items");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->NodeNames(), (Strings{"alpha", "beta"}));
  EXPECT_EQ(items->FindNode("beta")->FindValue("key"), nullptr);
  EXPECT_EQ(items->FindNode("beta")->FindValue("value")->GetUInt32(), 2u);

  detail::DescribedObjectPtr read;
  ASSERT_EQ(Read(read, root_.get()), sOk);
  const KeyedOuter& back = *read.get_as<KeyedOuter>();
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_EQ(back.items[0].key, "alpha");
  EXPECT_EQ(back.items[1].key, "beta");
  EXPECT_EQ(back.items[1].value, 2u);
}

TEST_F(StorageSerializerTest, EmptyKeyIsRefused) {
  KeyedOuter outer;
  outer.items.push_back(KeyedItem{types::string_t(), 1});
  // The key serves as the node name, so an empty one leaves nothing to name the node with.
  EXPECT_EQ(Write(&outer, DescriptorOf<KeyedOuter>(), root_.get()), eInvalidArgument);
}

TEST_F(StorageSerializerTest, IpAddressFieldUsesItsCustomSerializer) {
  Address address;
  address.address = network::ipv4_t::FromOctets(192, 168, 0, 1);
  address.port = 8080;
  ASSERT_EQ(Write(&address, DescriptorOf<Address>(), root_.get()), sOk);

  // The address becomes a node with its own unique_id and the dotted text as its value, while the
  // port remains a plain field.
  const MemoryStorage* node = root_->FindNode("address");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->FindValue("unique_id")->GetUInt32(), network::ipv4_t::SerializationId);
  EXPECT_EQ(*node->FindValue("value")->GetString(), "192.168.0.1");

  Address target;
  ASSERT_EQ(ReadInto(&target, DescriptorOf<Address>(), root_.get()), sOk);
  EXPECT_EQ(target.address, address.address);
  EXPECT_EQ(target.port, 8080);
}

TEST_F(StorageSerializerTest, ScheduleDescriptorFromTheFrameworkTablesRoundTrips) {
  ScheduleDescriptor descriptor;
  // Sixteen different bytes, 0xA0 to 0xAF, so that a shortened or reordered copy of the block
  // cannot pass.
  for (std::uint8_t i = 0; i < 16; ++i) descriptor.scheduleReceiverId[i] = static_cast<std::uint8_t>(0xA0 + i);
  descriptor.scheduleId = 42;
  // The holder owns the schedule and records its concrete type. That type's id is written into the
  // "schedule" node, and the read uses it to create a DailySchedule again.
  descriptor.schedule = detail::DescribedObjectPtr::Create(DescriptorOf<DailySchedule>(), &allocator_);
  auto& daily = *descriptor.schedule.get_as<DailySchedule>();
  daily.periodInDays = 3;
  daily.timeOfDay = 3600;
  daily.executionCount = 7;
  daily.conditions.weekDays = 0x15;
  ASSERT_EQ(Write(&descriptor, DescriptorOf<ScheduleDescriptor>(), root_.get()), sOk);
  EXPECT_EQ(root_->FindNode("schedule")->FindValue("unique_id")->GetUInt32(), DailySchedule::SerializationId);

  detail::DescribedObjectPtr read;
  ASSERT_EQ(Read(read, root_.get()), sOk);
  const auto& back = *read.get_as<ScheduleDescriptor>();
  EXPECT_EQ(back.scheduleId, 42u);
  // Copied into vectors because comparing the built-in arrays directly would compare their
  // addresses.
  EXPECT_EQ(
      std::vector<std::uint8_t>(std::begin(back.scheduleReceiverId), std::end(back.scheduleReceiverId)),
      std::vector<std::uint8_t>(std::begin(descriptor.scheduleReceiverId), std::end(descriptor.scheduleReceiverId)));
  ASSERT_TRUE(back.schedule.owns());
  EXPECT_EQ(back.schedule.descriptor(), DescriptorOf<DailySchedule>());
  const auto& dailyBack = *back.schedule.get_as<DailySchedule>();
  EXPECT_EQ(dailyBack.periodInDays, 3u);
  EXPECT_EQ(dailyBack.timeOfDay, 3600u);
  EXPECT_EQ(dailyBack.executionCount, 7u);
  EXPECT_EQ(dailyBack.conditions.weekDays, 0x15);
}

TEST_F(StorageSerializerTest, ThreadPoolSettingsRoundTrip) {
  ThreadPoolSettings settings;
  settings.minimumThreads = 2;
  settings.maximumThreads = 9;
  settings.taskQueueMaxLength = 1000;
  settings.idleTimeout = 30000;
  settings.asyncReservation = true;
  ASSERT_EQ(Write(&settings, DescriptorOf<ThreadPoolSettings>(), root_.get()), sOk);
  ThreadPoolSettings back;
  // Read in strict mode so that a field missing from the tree fails instead of quietly keeping its
  // default. The numbers all differ, so exchanged fields are noticed as well.
  ASSERT_EQ(ReadInto(&back, DescriptorOf<ThreadPoolSettings>(), root_.get(), kStorageSerializerStrict), sOk);
  EXPECT_EQ(back.minimumThreads, 2u);
  EXPECT_EQ(back.maximumThreads, 9u);
  EXPECT_EQ(back.taskQueueMaxLength, 1000u);
  EXPECT_EQ(back.idleTimeout, 30000u);
  EXPECT_TRUE(back.asyncReservation);
}

TEST_F(StorageSerializerTest, StorageFailuresPassThroughUnchanged) {
  const Outer outer = MakeOuter(1);
  // The count is a plain value and needs no child node, so "numbers" is the first field to hit the
  // failure, as the error text shows. The text has no index because the container's node itself
  // could not be created.
  root_->FailOperation(MemoryStorage::Operation::CreateNode, eAccessDenied);
  iface_ptr_t<IObject> errors;
  EXPECT_EQ(Write(&outer, DescriptorOf<Outer>(), root_.get(), 0, errors.put()), eAccessDenied);
  EXPECT_EQ(ErrorText(errors.get()), "Outer::numbers: " + std::string(GetResultCodeText(eAccessDenied)));
}

TEST_F(StorageSerializerTest, NullArgumentsAreFailedChecks) {
  const Outer outer;
  iface_ptr_t<IStorageSerializer> primary;
  ASSERT_EQ(serializer_->QueryInterface(IStorageSerializer::Iid, primary.put_void()), sOk);
  // The two interfaces order their arguments differently: this one takes the node first, the other
  // takes the object first.
  EXPECT_TRUE(UVO_FAILED(primary->Serialize(nullptr, &outer, DescriptorOf<Outer>())));
  EXPECT_TRUE(UVO_FAILED(primary->Serialize(root_.get(), nullptr, DescriptorOf<Outer>())));
  EXPECT_TRUE(UVO_FAILED(primary->Deserialize(nullptr, static_cast<void**>(nullptr), DescriptorOf<Outer>())));
  const detail::DescribedObjectPtr empty;
  EXPECT_TRUE(UVO_FAILED(serializer_->Serialize(empty, root_.get(), 0, nullptr)));
  // The refused calls wrote nothing to the tree, not even a unique_id.
  EXPECT_TRUE(root_->ValueNames().empty());
}

TEST_F(StorageSerializerTest, PrimaryInterfaceReadsIntoANewObject) {
  const Outer outer = MakeOuter(1);
  iface_ptr_t<IStorageSerializer> primary;
  ASSERT_EQ(serializer_->QueryInterface(IStorageSerializer::Iid, primary.put_void()), sOk);
  ASSERT_EQ(primary->Serialize(root_.get(), &outer, DescriptorOf<Outer>()), sOk);
  // A null object pointer asks Deserialize to create the object and return it here.
  void* object = nullptr;
  ASSERT_EQ(primary->Deserialize(root_.get(), &object, DescriptorOf<Outer>()), sOk);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(static_cast<Outer*>(object)->list[0].name, "item0");
  // The new object belongs to the caller. The holder takes it over with the descriptor and
  // allocator needed to destroy it at the end of the test.
  detail::DescribedObjectPtr owner(object, DescriptorOf<Outer>(), &allocator_);
}

TEST_F(StorageSerializerTest, AnswersBothInterfacesAndIdZero) {
  iface_ptr_t<IObject> zero;
  iface_ptr_t<IStorageSerializer> primary;
  ASSERT_EQ(serializer_->QueryInterface(0, zero.put_void()), sOk);
  ASSERT_EQ(serializer_->QueryInterface(IStorageSerializer::Iid, primary.put_void()), sOk);
  // Id zero has to lead to the same address as the primary interface, although the query starts
  // from the second one. Both are cast to void* to compare plain addresses.
  EXPECT_EQ(static_cast<void*>(zero.get()), static_cast<void*>(primary.get()));
  iface_ptr_t<IObject> other;
  EXPECT_EQ(serializer_->QueryInterface(0x12345678, other.put_void()), eNoInterface);
}

TEST(StorageSerializerCreation, FailsWithoutAllocatorOrTracer) {
  test::CountingAllocator allocator;
  test::TestLocator locator;
  // The locator offers an allocator but no tracer, so creation has to fail, leave the output empty
  // and give back whatever it allocated on the way.
  locator.Set(IAllocator::Iid, &allocator);
  iface_ptr_t<IStorageSerializer> serializer;
  EXPECT_TRUE(UVO_FAILED(
      CreateStorageSerializer(&locator, nullptr, 1, nullptr, IStorageSerializer::Iid, serializer.put_void())));
  EXPECT_FALSE(serializer);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(StorageSerializerTest, OnlyTheLowByteOfTheProviderSwitchCounts) {
  iface_ptr_t<IStorageSerializer> serializer;
  // The low byte of 0x100 is zero, so the switch counts as off even though the whole number is not
  // zero. Creation still succeeds; the failure appears only at the first Serialize, before
  // anything is written.
  ASSERT_EQ(CreateStorageSerializer(&locator_, nullptr, 0x100, nullptr, IStorageSerializer::Iid, serializer.put_void()),
            sOk);
  const Item item;
  EXPECT_EQ(serializer->Serialize(root_.get(), &item, DescriptorOf<Item>()), eNotInitialized);
  EXPECT_TRUE(root_->ValueNames().empty());
}

}  // namespace
}  // namespace uvo::serializer_test
