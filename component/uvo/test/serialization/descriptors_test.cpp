/*
 * Checks the hand-visible contract of the serialization descriptors: the lookup tables, the
 * records that describe structures and their fields, and the helpers that act on objects known
 * only by descriptor. The tests start from DescriptorOf or a table, walk the field records up to
 * the end record, and compare ids, offsets, sizes and type information with literal values or with
 * the compiled types. Further down they run the object and vector helpers on raw memory, and
 * DescribedObjectPtr on top of those helpers. A counting allocator, which can be told to fail,
 * shows that blocks and references balance.
 */
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/serialization/network_value_serializers.h>

#include <gtest/gtest.h>

#include "support/test_services.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Derived records are not standard-layout; offsets are compared as the descriptors record them.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

using namespace uvo;  // NOLINT: the records and descriptor vocabulary
using serialization::DescriptorTable;
using serialization::FindInDescriptorTable;

// Flattens a table to its names so that one comparison checks content, order and length together.
std::vector<std::string> NamesOf(DescriptorTable table) {
  std::vector<std::string> names;
  for (const auto& entry : table) names.emplace_back(entry.descriptor->name);
  return names;
}

// Collects pointers to the records before the end record, so the size of the result is also the
// index of that end record. The fields pointer must be valid even for a structure without fields,
// because its first record is already read to find the end.
std::vector<const SerFieldDescriptor*> FieldsOf(const SerObjDescriptor* descriptor) {
  std::vector<const SerFieldDescriptor*> fields;
  for (const SerFieldDescriptor* field = descriptor->fields; !field->IsEnd(); ++field) fields.push_back(field);
  return fields;
}

// Order is part of the expectation, not just membership. ThreadPoolSettings, for example, follows
// ThreadManagerSettings in table A but comes before it in table C, so the tables cannot be built
// from one shared sequence.
TEST(DescriptorTables, HoldTheirStructuresInOrderWithIdsMatchingTheDescriptors) {
  struct Case {
    const char* table;
    DescriptorTable entries;
    std::vector<std::string> names;
  };
  // The same structure may stand in several tables: the schedule records are in both A and B.
  // Adding, removing or moving a table entry means changing the matching list here.
  const Case cases[] = {
      {"A",
       serialization::DescriptorTableA(),
       {"ipv4_t",
        "ipv6_t",
        "ip_t",
        "ipv4_endpoint_t",
        "ipv6_endpoint_t",
        "ip_endpoint_t",
        "ipv4_network_t",
        "ipv6_network_t",
        "ip_network_t",
        "mac48_address_t",
        "mac64_address_t",
        "ScheduleConditions",
        "ScheduleBase",
        "DailySchedule",
        "ExactTimeSchedule",
        "MonthlySchedule",
        "OnStartSchedule",
        "SecondsSchedule",
        "WeeklySchedule",
        "ScheduleDescriptor",
        "ScheduleEntry",
        "SchedulerSettings",
        "ThreadManagerSettings",
        "ThreadPoolSettings",
        "MemoryCacheSettings2",
        "MemoryCacheSettings3"}},
      {"B",
       serialization::DescriptorTableB(),
       {"ScheduleConditions", "ScheduleBase", "DailySchedule", "ExactTimeSchedule", "MonthlySchedule",
        "OnStartSchedule", "SecondsSchedule", "WeeklySchedule", "ScheduleDescriptor", "ScheduleEntry",
        "SchedulerSettings", "PhysicalDiskGeometry", "DiskPartitionLocation", "LogicalDriveInfo"}},
      {"C", serialization::DescriptorTableC(), {"ThreadPoolSettings", "ThreadManagerSettings", "ThreadPoolParams"}},
      {"D",
       serialization::DescriptorTableD(),
       {"TransportProviderSettings", "ThreadBasedORPCServerFactorySettings", "TransportConnectionInfo",
        "TcpTransportConnectionInfo", "UdsTransportConnectionInfo", "TransportServerInfo", "TcpBindingInfo",
        "TcpTransportServerInfo", "UdsTransportServerInfo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(NamesOf(c.entries), c.names);
    for (const auto& entry : c.entries) {
      // The id is stored twice, in the table entry and in the descriptor. If the two drifted
      // apart, a lookup would hand out a descriptor for a different id.
      EXPECT_EQ(entry.serializationId, entry.descriptor->serializationId) << entry.descriptor->name;
      // Starts at null for each entry, so a pointer left from the previous lookup cannot pass for
      // a hit.
      const SerObjDescriptor* found = nullptr;
      EXPECT_EQ(FindInDescriptorTable(c.entries, entry.serializationId, &found), sOk);
      // Also rules out duplicate ids within a table: two entries with one id would both look up to
      // the same descriptor, and the other entry would fail here.
      EXPECT_EQ(found, entry.descriptor);
    }
  }
}

// Pins a boundary between the tables: a caller that holds only A, B or D must get eNotFound for
// this id, although A does hold the similarly named ThreadPoolSettings.
TEST(DescriptorTables, ThreadPoolParamsIsFoundOnlyThroughTableC) {
  const SerObjDescriptor* found = nullptr;
  for (DescriptorTable table :
       {serialization::DescriptorTableA(), serialization::DescriptorTableB(), serialization::DescriptorTableD()})
    EXPECT_EQ(FindInDescriptorTable(table, ThreadPoolParams::SerializationId, &found), eNotFound);
  // The three misses share one output variable, so this shows that none of them left a descriptor
  // in it.
  EXPECT_EQ(found, nullptr);
  // The id is written as a number rather than taken from the type, so a changed SerializationId
  // constant fails here instead of changing both sides together.
  EXPECT_EQ(FindInDescriptorTable(serialization::DescriptorTableC(), 0x31752E60, &found), sOk);
  EXPECT_EQ(found, DescriptorOf<ThreadPoolParams>());
}

// Every described structure: id, name, size and the names and type words of its fields in order.
TEST(Descriptors, DescribeEachStructureWithItsIdNameSizeAndFields) {
  // One expected descriptor. The ids and names are spelled out as literals so that an accidental
  // change of a described structure shows up as a failure.
  struct Case {
    const SerObjDescriptor* descriptor;
    std::uint32_t id;
    const char* name;
    std::size_t size;
    // A type word is either a small number for a basic kind or the id of another structure.
    // ScheduleBase's "conditions" carries 0xE3E842C7, the id of ScheduleConditions, and
    // ScheduleDescriptor's "schedule" carries the id of ScheduleBase even though the holder may
    // contain a derived schedule.
    std::vector<std::pair<const char*, std::uint32_t>> fields;  // name (null: base part), type word
  };
  using namespace ser;  // NOLINT
  // A literal size pins the layout, while a sizeof row only asks that the descriptor agree with
  // the type as compiled. LogicalDriveInfo shows the arithmetic: five 4-byte fields and two 1-byte
  // flags make 22, rounded up to 24 by alignment. Structures without members have size 1, since a
  // C++ object cannot have size 0. The network address values have a single field with an empty
  // name whose type word is the structure's own id.
  const Case cases[] = {
      {DescriptorOf<TransportConnectionInfo>(), 0xE9DF2714, "TransportConnectionInfo", 1, {}},
      {DescriptorOf<TransportServerInfo>(), 0x5C125650, "TransportServerInfo", 1, {}},
      {DescriptorOf<TransportProviderSettings>(), 0xDFA803EE, "TransportProviderSettings", 1, {}},
      {DescriptorOf<UdsTransportConnectionInfo>(),
       0x27117C3B,
       "UdsTransportConnectionInfo",
       sizeof(UdsTransportConnectionInfo),
       {{nullptr, 0xE9DF2714}, {"path", 33}}},
      {DescriptorOf<UdsTransportServerInfo>(),
       0x19A1459A,
       "UdsTransportServerInfo",
       sizeof(UdsTransportServerInfo),
       {{nullptr, 0x5C125650}, {"path", 33}}},
      {DescriptorOf<TcpTransportConnectionInfo>(),
       0x56428F2C,
       "TcpTransportConnectionInfo",
       sizeof(TcpTransportConnectionInfo),
       {{nullptr, 0xE9DF2714}, {"localAddress", 33}, {"localPort", 17}, {"remoteAddress", 33}, {"remotePort", 17}}},
      {DescriptorOf<TcpBindingInfo>(),
       0x358C7833,
       "TcpBindingInfo",
       sizeof(TcpBindingInfo),
       {{"address", 33}, {"portNumber", 17}}},
      {DescriptorOf<TcpTransportServerInfo>(),
       0xC8C7EAC8,
       "TcpTransportServerInfo",
       sizeof(TcpTransportServerInfo),
       {{nullptr, 0x5C125650}, {"bindingInfo", 0x358C7833}}},
      {DescriptorOf<ThreadBasedORPCServerFactorySettings>(),
       0xAC96E8FA,
       "ThreadBasedORPCServerFactorySettings",
       sizeof(ThreadBasedORPCServerFactorySettings),
       {{"maxProcessorThreads", 18}, {"maxRequestQueueLength", 18}, {"limitPerServer", 38}}},
      {DescriptorOf<ConnectMessage>(),
       0xD0B4C80A,
       "ConnectMessage",
       sizeof(ConnectMessage),
       {{"pid", 18}, {"instanceId", 19}, {"sessionId", 19}, {"salt", 19}, {"features", 19}, {"appContainerPath", 64}}},
      {DescriptorOf<ThreadPoolSettings>(),
       0x8447E76F,
       "ThreadPoolSettings",
       sizeof(ThreadPoolSettings),
       {{"minimumThreads", 18},
        {"maximumThreads", 18},
        {"taskQueueMaxLength", 18},
        {"idleTimeout", 18},
        {"asyncReservation", 38}}},
      {DescriptorOf<ThreadPoolParams>(),
       0x31752E60,
       "ThreadPoolParams",
       sizeof(ThreadPoolParams),
       {{"MinimumThreads", 18},
        {"MaximumThreads", 18},
        {"DefaultThreadPriority", 18},
        {"AllowTerminating", 38},
        {"TerminateTimeout", 18},
        {"YieldTimeout", 18},
        {"TasksQueueMaxLen", 18},
        {"MaxIdleTimeout", 18}}},
      {DescriptorOf<ThreadManagerSettings>(),
       0xB169848C,
       "ThreadManagerSettings",
       sizeof(ThreadManagerSettings),
       {{"maximumThreads", 18}, {"idleTimeout", 18}}},
      {DescriptorOf<SchedulerSettings>(),
       0xFA494D3A,
       "SchedulerSettings",
       1,
       {{"asyncConcurrentSchedulesProcessing", 38}}},
      {DescriptorOf<MemoryCacheSettings2>(),
       0x554BA3B3,
       "MemoryCacheSettings2",
       24,
       {{"minimumCacheSize", 19}, {"maximumCacheSize", 19}, {"shrinkAgeLimit", 18}}},
      {DescriptorOf<MemoryCacheSettings3>(),
       0x224C9325,
       "MemoryCacheSettings3",
       32,
       {{"minimumCacheSize", 19},
        {"physicalMemoryPercentageLimit", 18},
        {"absoluteCacheLimit", 19},
        {"shrinkAgeLimit", 18}}},
      {DescriptorOf<ScheduleConditions>(),
       0xE3E842C7,
       "ScheduleConditions",
       32,
       {{"from", 18}, {"duration", 18}, {"weekDays", 15}, {"monthDays", 18}, {"scheduleFrom", 39}, {"scheduleTo", 39}}},
      {DescriptorOf<ScheduleBase>(),
       0xA27CC0F9,
       "ScheduleBase",
       sizeof(ScheduleBase),
       {{"flags", 18}, {"executionCount", 18}, {"postponeTime", 18}, {"conditions", 0xE3E842C7}, {"timeType", 18}}},
      {DescriptorOf<SecondsSchedule>(),
       0x874A7FAA,
       "SecondsSchedule",
       sizeof(SecondsSchedule),
       {{nullptr, 0xA27CC0F9}, {"periodInSeconds", 18}}},
      {DescriptorOf<DailySchedule>(),
       0x8AFDEF28,
       "DailySchedule",
       sizeof(DailySchedule),
       {{nullptr, 0xA27CC0F9}, {"periodInDays", 18}, {"timeOfDay", 18}}},
      {DescriptorOf<WeeklySchedule>(),
       0xD6426858,
       "WeeklySchedule",
       sizeof(WeeklySchedule),
       {{nullptr, 0xA27CC0F9}, {"weekDays", 15}, {"timeOfDay", 18}}},
      {DescriptorOf<MonthlySchedule>(),
       0xA8860BAE,
       "MonthlySchedule",
       sizeof(MonthlySchedule),
       {{nullptr, 0xA27CC0F9}, {"monthDays", 18}, {"timeOfDay", 18}}},
      {DescriptorOf<ExactTimeSchedule>(),
       0x5AAF69C8,
       "ExactTimeSchedule",
       sizeof(ExactTimeSchedule),
       {{nullptr, 0xA27CC0F9}, {"exactTime", 39}}},
      {DescriptorOf<OnStartSchedule>(),
       0x6E3FBE91,
       "OnStartSchedule",
       sizeof(OnStartSchedule),
       {{nullptr, 0xA27CC0F9}, {"delayInSeconds", 18}}},
      {DescriptorOf<ScheduleDescriptor>(),
       0x141C3D6C,
       "ScheduleDescriptor",
       sizeof(ScheduleDescriptor),
       {{"scheduleReceiverId", 15}, {"scheduleId", 18}, {"schedule", 0xA27CC0F9}}},
      {DescriptorOf<ScheduleEntry>(),
       0xD5974E38,
       "ScheduleEntry",
       sizeof(ScheduleEntry),
       {{"schedule", 0x141C3D6C}, {"lastDeliveryTimeForStorage", 39}, {"isDisabled", 38}}},
      {DescriptorOf<PhysicalDiskGeometry>(),
       0xA263242D,
       "PhysicalDiskGeometry",
       24,
       {{"Cylinders", 19}, {"TracksPerCylinder", 18}, {"SectorsPerTrack", 18}, {"BytesPerSector", 18}}},
      {DescriptorOf<DiskPartitionLocation>(),
       0xB2A50D78,
       "DiskPartitionLocation",
       16,
       {{"FirstSector", 19}, {"LastSector", 19}}},
      {DescriptorOf<LogicalDriveInfo>(),
       0xE29CD1EB,
       "LogicalDriveInfo",
       24,
       {{"DeviceType", 18},
        {"SerialNumber", 18},
        {"FileSystemType", 18},
        {"Clusters", 18},
        {"BytesPerCluster", 18},
        {"Bootable", 38},
        {"Removable", 38}}},
      {DescriptorOf<network::mac48_value_type>(), 0x6E547F42, "mac48_value_type", 6, {{"addr", 15}}},
      {DescriptorOf<network::mac64_value_type>(), 0x0B028788, "mac64_value_type", 8, {{"addr", 15}}},
      {DescriptorOf<network::mac48_address_t>(), 0xB5A0CBE9, "mac48_address_t", 6, {{"address", 0x6E547F42}}},
      {DescriptorOf<network::mac64_address_t>(), 0x5381C7B1, "mac64_address_t", 8, {{"address", 0x0B028788}}},
      {DescriptorOf<network::ipv4_t>(), 0x58E5A230, "ipv4_t", 4, {{"", 0x58E5A230}}},
      {DescriptorOf<network::ipv6_t>(), 0x5B61765E, "ipv6_t", 16, {{"", 0x5B61765E}}},
      {DescriptorOf<network::ip_t>(), 0xB1550054, "ip_t", 24, {{"", 0xB1550054}}},
      {DescriptorOf<network::ipv4_endpoint_t>(), 0xFADBE59C, "ipv4_endpoint_t", 8, {{"", 0xFADBE59C}}},
      {DescriptorOf<network::ipv6_endpoint_t>(), 0x16E07B03, "ipv6_endpoint_t", 24, {{"", 0x16E07B03}}},
      {DescriptorOf<network::ip_endpoint_t>(), 0x0202D02F, "ip_endpoint_t", 32, {{"", 0x0202D02F}}},
      {DescriptorOf<network::ipv4_network_t>(), 0x2549B7ED, "ipv4_network_t", 8, {{"", 0x2549B7ED}}},
      {DescriptorOf<network::ipv6_network_t>(), 0x7D250E2C, "ipv6_network_t", 24, {{"", 0x7D250E2C}}},
      {DescriptorOf<network::ip_network_t>(), 0x9ED26D30, "ip_network_t", 32, {{"", 0x9ED26D30}}},
  };
  for (const Case& c : cases) {
    // Must come before the dereferences below. A failed ASSERT leaves the whole test, so the cases
    // after it are not run.
    ASSERT_NE(c.descriptor, nullptr) << c.name;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.descriptor->serializationId, c.id);
    EXPECT_STREQ(c.descriptor->name, c.name);
    EXPECT_EQ(c.descriptor->size, c.size);
    // The helper is what creates, copies and destroys instances, so a descriptor without one could
    // describe an object but not make it.
    EXPECT_NE(c.descriptor->helper, nullptr);
    const auto fields = FieldsOf(c.descriptor);
    // Guards the loop, which indexes both lists with one counter; unequal lengths would read past
    // the end of the shorter one.
    ASSERT_EQ(fields.size(), c.fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto& [name, type] = c.fields[i];
      // A null name marks a base part and an empty name marks a network value's only field. The
      // two must stay distinct, so null is checked on its own.
      if (name == nullptr)
        EXPECT_EQ(fields[i]->name, nullptr) << i;
      else
        EXPECT_STREQ(fields[i]->name, name) << i;
      EXPECT_EQ(fields[i]->type, type) << i;
      EXPECT_EQ(fields[i]->textConverter, nullptr) << i;
      EXPECT_EQ(fields[i]->reserved, 0u) << i;
    }
    // Indexing one past the collected fields is valid because FieldsOf stopped exactly at this
    // record.
    const SerFieldDescriptor& end = c.descriptor->fields[fields.size()];
    EXPECT_EQ(end.flags, ser::kFlagsEnd);
    // Apart from its flags the end record is blank, so nothing in it can be taken for a real
    // field.
    EXPECT_TRUE(end.type == 0 && end.name == nullptr && end.offset == 0 && end.size == 0 &&
                end.customSerializer == nullptr && end.typeInfo == nullptr);
  }
}

// Flags, offsets, sizes and type information of each kind of field.
TEST(Descriptors, FieldRecordsCarryFlagsOffsetsSizesAndTypeInformation) {
  // One field record and what it should hold. The reference member ties the case to the record
  // inside the descriptor itself.
  struct Case {
    const char* what;
    const SerFieldDescriptor& field;
    std::uint32_t flags;
    std::size_t offset;
    std::size_t size;
  };
  // The index counts records, not declared members, so a base part takes index 0. remotePort is
  // the fourth member of TcpTransportConnectionInfo and therefore has index 4. The explicit return
  // type keeps this a reference; plain deduction would return a copy.
  const auto field = [](const SerObjDescriptor* descriptor, std::size_t index) -> const SerFieldDescriptor& {
    return descriptor->fields[index];
  };
  // Offsets count from the start of the derived object, so inherited base parts stand at 0. The
  // base, nested and custom value rows expect size 0 in the record itself, whereas strings,
  // vectors, holders and byte arrays state their full size there: 16 for the receiver id, 6 for
  // the mac bytes.
  const Case cases[] = {
      {"plain 32-bit", field(DescriptorOf<ThreadPoolParams>(), 7), 0, offsetof(ThreadPoolParams, MaxIdleTimeout), 4},
      {"bool", field(DescriptorOf<ThreadPoolParams>(), 3), 0, offsetof(ThreadPoolParams, AllowTerminating), 1},
      {"port", field(DescriptorOf<TcpTransportConnectionInfo>(), 4), 0,
       offsetof(TcpTransportConnectionInfo, remotePort), 2},
      {"string", field(DescriptorOf<TcpTransportConnectionInfo>(), 3), 0,
       offsetof(TcpTransportConnectionInfo, remoteAddress), sizeof(types::string_t)},
      {"wide string", field(DescriptorOf<ConnectMessage>(), 5), 0, offsetof(ConnectMessage, appContainerPath),
       sizeof(types::u16string_t)},
      {"base part", field(DescriptorOf<DailySchedule>(), 0), 0x20040080, 0, 0},
      {"nested", field(DescriptorOf<ScheduleBase>(), 3), 0x20010000, offsetof(ScheduleBase, conditions), 0},
      {"vector", field(DescriptorOf<TcpTransportServerInfo>(), 1), 0x12000,
       offsetof(TcpTransportServerInfo, bindingInfo), sizeof(types::vector_t<TcpBindingInfo>)},
      {"byte array", field(DescriptorOf<ScheduleDescriptor>(), 0), 0x4000, 0, 16},
      {"holder", field(DescriptorOf<ScheduleDescriptor>(), 2), 0x30000, offsetof(ScheduleDescriptor, schedule),
       sizeof(detail::DescribedObjectPtr)},
      {"date-time", field(DescriptorOf<ScheduleEntry>(), 1), 0, offsetof(ScheduleEntry, lastDeliveryTimeForStorage), 8},
      {"custom value", field(DescriptorOf<network::ipv6_endpoint_t>(), 0), 0x60010000, 0, 0},
      {"mac bytes", field(DescriptorOf<network::mac48_value_type>(), 0), 0x4000, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.field.flags, c.flags);
    EXPECT_EQ(c.field.offset, c.offset);
    EXPECT_EQ(c.field.size, c.size);
  }

  // Type information carries the flags and the size that the field leaves 0.
  const SerFieldTypeInfo* conditions = DescriptorOf<ScheduleBase>()->fields[3].TypeInfo();
  ASSERT_NE(conditions, nullptr);
  EXPECT_EQ(conditions->kind, ser::kTypeInfoStructure);
  EXPECT_EQ(conditions->flags, 0x20010000u);
  EXPECT_EQ(conditions->size, sizeof(ScheduleConditions));
  EXPECT_EQ(conditions->Descriptor(), DescriptorOf<ScheduleConditions>());
  // The nested structure must end before the next member begins. The comparison allows equality as
  // well as padding, so it holds whether or not the two touch.
  EXPECT_LE(offsetof(ScheduleBase, conditions) + conditions->size, offsetof(ScheduleBase, timeType));

  // Record 0 of a derived schedule is its base part. The type information repeats the record's
  // flags, and its descriptor leads to the ScheduleBase fields, which the derived descriptor does
  // not list again.
  const SerFieldTypeInfo* base = DescriptorOf<WeeklySchedule>()->fields[0].TypeInfo();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->flags, 0x20040080u);
  EXPECT_EQ(base->size, sizeof(ScheduleBase));
  EXPECT_EQ(base->Descriptor(), DescriptorOf<ScheduleBase>());
  // One record per type and use, shared by every field that embeds the base.
  EXPECT_EQ(DescriptorOf<DailySchedule>()->fields[0].TypeInfo(), base);

  // A network value's only field describes the value as a whole: its type information points back
  // to the ipv4_t descriptor it came from. Descending through it would lead to the same record
  // again, so the custom serializer is what gives access to the content.
  const SerFieldDescriptor& value = DescriptorOf<network::ipv4_t>()->fields[0];
  EXPECT_EQ(value.customSerializer, serialization::Ipv4ValueSerializer());
  ASSERT_NE(value.TypeInfo(), nullptr);
  EXPECT_EQ(value.TypeInfo()->size, 4u);
  EXPECT_EQ(value.TypeInfo()->Descriptor(), DescriptorOf<network::ipv4_t>());
  // A second value type must have its own serializer; a record copied from another address type
  // would fail here.
  EXPECT_EQ(DescriptorOf<network::ip_network_t>()->fields[0].customSerializer,
            serialization::IpNetworkValueSerializer());

  EXPECT_EQ(DescriptorOf<ScheduleDescriptor>()->fields[0].typeInfo, nullptr);  // a plain byte range
  EXPECT_EQ(DescriptorOf<ScheduleDescriptor>()->fields[2].typeInfo, nullptr);  // found through what the holder holds
}

// List A belongs to the server infos and list B to the connection infos. Each serves both the Tcp
// and the Uds variant, so the same record is expected from two derived descriptors.
TEST(Descriptors, BaseTypeListsAreTheRemotingBasePartsTypeInformation) {
  struct Case {
    const SerFieldTypeInfo* info;
    const SerObjDescriptor* base;
    const SerObjDescriptor* derived;
  };
  const Case cases[] = {
      {serialization::detail::StaticTypeListA(), DescriptorOf<TransportServerInfo>(),
       DescriptorOf<TcpTransportServerInfo>()},
      {serialization::detail::StaticTypeListA(), DescriptorOf<TransportServerInfo>(),
       DescriptorOf<UdsTransportServerInfo>()},
      {serialization::detail::StaticTypeListB(), DescriptorOf<TransportConnectionInfo>(),
       DescriptorOf<TcpTransportConnectionInfo>()},
      {serialization::detail::StaticTypeListB(), DescriptorOf<TransportConnectionInfo>(),
       DescriptorOf<UdsTransportConnectionInfo>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.derived->name);
    EXPECT_EQ(c.info->kind, 2u);
    EXPECT_EQ(c.info->flags, 0x20040080u);
    // The base has no members, so its size is 1, the C++ minimum, although the field record that
    // embeds it leaves size 0.
    EXPECT_EQ(c.info->size, 1u);
    EXPECT_EQ(c.info->Descriptor(), c.base);
    // Compares addresses, not contents: a separate record with equal values would not do.
    EXPECT_EQ(c.derived->fields[0].typeInfo, c.info);
  }
}

// Runs Construct and Destroy on caller-owned memory, without an allocator. Destroy ends the object
// but leaves the bytes, which is why one buffer can serve three types in turn.
TEST(DescriptorHelpers, DefaultInstancesHaveAllDaysAndOtherwiseZeros) {
  // Sized for DailySchedule, the largest of the three: it contains the 32-byte ScheduleConditions
  // plus further fields, while ThreadPoolParams needs only seven 4-byte fields and a flag. The
  // alignment suits any of them.
  alignas(std::max_align_t) unsigned char place[sizeof(DailySchedule)];
  // The non-zero fill makes a member that Construct fails to set show up as garbage instead of
  // passing as zero.
  std::memset(place, 0xCD, sizeof place);
  DescriptorOf<ScheduleConditions>()->helper->Construct(place, nullptr);
  const auto* conditions = reinterpret_cast<const ScheduleConditions*>(place);
  EXPECT_EQ(conditions->from, 0u);
  EXPECT_EQ(conditions->duration, 0u);
  // 127 is 0x7F, seven set bits, one for each day of the week.
  EXPECT_EQ(conditions->weekDays, 127);
  // 0x7FFFFFFF has 31 set bits, one for each possible day of a month, so a default schedule is not
  // limited by day.
  EXPECT_EQ(conditions->monthDays, 0x7FFFFFFFu);
  EXPECT_EQ(conditions->scheduleFrom, 0u);
  EXPECT_EQ(conditions->scheduleTo, 0u);
  DescriptorOf<ScheduleConditions>()->helper->Destroy(place);

  // Filled again because the zeros left by the previous object would hide a member that was not
  // initialised.
  std::memset(place, 0xCD, sizeof place);
  DescriptorOf<DailySchedule>()->helper->Construct(place, nullptr);
  const auto* daily = reinterpret_cast<const DailySchedule*>(place);
  // Joined with OR, the result is zero only if each of the six fields is zero.
  EXPECT_EQ(daily->flags | daily->executionCount | daily->postponeTime | daily->timeType | daily->periodInDays |
                daily->timeOfDay,
            0u);
  // The nested conditions keep their own defaults when they are built as part of a derived
  // schedule, rather than being zeroed with the rest.
  EXPECT_EQ(daily->conditions.weekDays, 127);
  EXPECT_EQ(daily->conditions.monthDays, 0x7FFFFFFFu);
  DescriptorOf<DailySchedule>()->helper->Destroy(place);

  std::memset(place, 0xCD, sizeof place);
  DescriptorOf<ThreadPoolParams>()->helper->Construct(place, nullptr);
  const auto* params = reinterpret_cast<const ThreadPoolParams*>(place);
  EXPECT_EQ(params->MinimumThreads | params->MaximumThreads | params->TasksQueueMaxLen | params->MaxIdleTimeout, 0u);
  EXPECT_FALSE(params->AllowTerminating);
}

// Gives each test a fresh allocator and checks after the body that nothing is left over. Holders
// are locals of the test, so they have ended by the time TearDown runs; objects made through a raw
// helper must be destroyed and freed by the test.
class DescriptorHelperTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    // One reference is the count the allocator has on its own. A higher number means that a holder
    // did not give its reference back.
    EXPECT_EQ(allocator_.RefCount(), 1);
  }

  test::CountingAllocator allocator_;
};

TEST_F(DescriptorHelperTest, CreateCopiesAssignAndMoveThroughTheHelper) {
  const SerObjDescriptorHelper* helper = DescriptorOf<TcpTransportConnectionInfo>()->helper;
  TcpTransportConnectionInfo source;
  // Long enough to need a heap buffer. With a short text stored inside the string object, the
  // buffer addresses compared below would say nothing about copying or moving.
  source.localAddress = "a local address longer than the inline buffer";
  source.localPort = 8080;
  source.remoteAddress = "remote";

  auto* copy = static_cast<TcpTransportConnectionInfo*>(helper->Create(&source, &allocator_));
  ASSERT_NE(copy, nullptr);
  // Only the object itself is counted: the copied string's heap buffer does not come from this
  // allocator.
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
  EXPECT_EQ(copy->localAddress, source.localAddress);
  // A deep copy: equal text in a different buffer, so destroying one object cannot harm the other.
  EXPECT_NE(copy->localAddress.data(), source.localAddress.data());
  EXPECT_EQ(copy->localPort, 8080);

  // A null source asks for a default instance instead of a copy.
  auto* target = static_cast<TcpTransportConnectionInfo*>(helper->Create(nullptr, &allocator_));
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->localAddress.empty());
  // The source comes first and the target second, the reverse of an assignment expression. Move
  // takes its arguments in the same order.
  helper->Assign(copy, target);
  EXPECT_EQ(target->localAddress, source.localAddress);

  // Taken before the move, because afterwards the source string is empty and no longer leads to
  // this buffer.
  const char* buffer = copy->localAddress.data();
  EXPECT_TRUE(helper->Move(copy, target));
  EXPECT_EQ(target->localAddress.data(), buffer);  // the heap buffer was taken over
  EXPECT_TRUE(copy->localAddress.empty());

  // Destroy only ends the object, and the memory has to be given back separately, in that order.
  // The moved-from copy is still a live object and needs both steps too.
  for (void* instance : {static_cast<void*>(copy), static_cast<void*>(target)}) {
    helper->Destroy(instance);
    allocator_.Free(instance);
  }
}

TEST_F(DescriptorHelperTest, CreateGivesNullWhenTheAllocatorHasNoMemory) {
  // Makes the next allocation fail, which is the one Create needs for the object.
  allocator_.FailNext(1);
  // Failure is reported as null, not as an exception, so a caller of the raw helper has to test
  // the result. A missing allocator is answered the same way.
  EXPECT_EQ(DescriptorOf<ScheduleEntry>()->helper->Create(nullptr, &allocator_), nullptr);
  EXPECT_EQ(DescriptorOf<ScheduleEntry>()->helper->Create(nullptr, nullptr), nullptr);
}

TEST_F(DescriptorHelperTest, HolderRoundTripClonesMovesAndFreesEverything) {
  {
    auto schedule = detail::DescribedObjectPtr::Create(DescriptorOf<DailySchedule>(), &allocator_);
    schedule.get_as<DailySchedule>()->periodInDays = 3;
    EXPECT_TRUE(schedule.owns());
    // The allocator's own reference plus one taken by the holder, which needs the allocator later
    // to free the object.
    EXPECT_EQ(allocator_.RefCount(), 2);

    auto entry = detail::DescribedObjectPtr::Create(DescriptorOf<ScheduleEntry>(), &allocator_);
    // The holder sits two levels down, in the ScheduleDescriptor within the entry. Moving passes
    // the object on without a new allocation and leaves the local holder empty.
    entry.get_as<ScheduleEntry>()->schedule.schedule = std::move(schedule);
    EXPECT_FALSE(schedule);

    // Copying the entry through its helper clones the held schedule with the holder's allocator.
    detail::DescribedObjectPtr copy = entry;
    const auto& original = entry.get_as<ScheduleEntry>()->schedule.schedule;
    const auto& cloned = copy.get_as<ScheduleEntry>()->schedule.schedule;
    // Both levels have to be separate objects. If the inner schedule were shared, two holders
    // would each destroy and free it.
    EXPECT_NE(copy.get(), entry.get());
    EXPECT_NE(cloned.get(), original.get());
    EXPECT_EQ(cloned.descriptor(), DescriptorOf<DailySchedule>());
    EXPECT_EQ(cloned.allocator(), &allocator_);
    EXPECT_EQ(cloned.get_as<DailySchedule>()->periodInDays, 3u);
    // Two entries and the daily schedule each of them holds: 2 + 2 = 4.
    EXPECT_EQ(allocator_.LiveBlocks(), 4);

    // Moving over an owned object destroys and frees it.
    copy = std::move(entry);
    EXPECT_FALSE(entry);
    // The old entry in copy is gone together with its nested schedule, 4 - 2 = 2; the moved pair
    // remains.
    EXPECT_EQ(allocator_.LiveBlocks(), 2);

    // Destroy keeps descriptor and allocator; Reset lets the allocator go.
    copy.Destroy();
    // Destroying the entry ends its inner holder, which frees the schedule, so one call releases
    // both blocks.
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(copy.descriptor(), DescriptorOf<ScheduleEntry>());
    EXPECT_EQ(copy.allocator(), &allocator_);
    copy.Reset();
    EXPECT_EQ(copy.allocator(), nullptr);
  }
}

// Covers the calls that work on the holder's bookkeeping only. Whoever uses them takes over the
// duty to destroy and free the objects, as the end of this test does.
TEST_F(DescriptorHelperTest, HolderAssignAndReleaseAllocatorRefLeaveTheObjectAlone) {
  const SerObjDescriptor* descriptor = DescriptorOf<ThreadPoolSettings>();
  // The raw pointers are kept outside the holder because it will let go of both objects without
  // freeing them.
  void* first = descriptor->helper->Create(nullptr, &allocator_);
  void* second = descriptor->helper->Create(nullptr, &allocator_);
  {
    detail::DescribedObjectPtr held;
    held.Assign(first, descriptor, &allocator_);
    held.Assign(second, descriptor, &allocator_);  // first is neither destroyed nor freed
    EXPECT_EQ(allocator_.LiveBlocks(), 2);
    // Still one reference for the holder after two Assign calls: replacing the object does not add
    // a second one.
    EXPECT_EQ(allocator_.RefCount(), 2);
    held.ReleaseAllocatorRef();
    // The pointer remains readable, but giving up the allocator reference also gives up ownership.
    EXPECT_EQ(held.get(), second);
    EXPECT_EQ(allocator_.RefCount(), 1);
  }  // no longer owned: the holder's end leaves it
  EXPECT_EQ(allocator_.LiveBlocks(), 2);
  // Without this manual clean-up the two live blocks would fail the check in TearDown.
  for (void* instance : {first, second}) {
    descriptor->helper->Destroy(instance);
    allocator_.Free(instance);
  }
}

// Copy assignment has to obtain the clone before it touches the target's present object;
// destroying first would leave nothing to keep when the allocation fails.
TEST_F(DescriptorHelperTest, AFailedCloneLeavesTheTargetAsItWas) {
  auto source = detail::DescribedObjectPtr::Create(DescriptorOf<LogicalDriveInfo>(), &allocator_);
  // A different type from the source, so a target that had taken over only the descriptor would be
  // noticed.
  auto target = detail::DescribedObjectPtr::Create(DescriptorOf<DiskPartitionLocation>(), &allocator_);
  void* kept = target.get();
  // Armed only after both holders exist, since their own allocations would otherwise use up the
  // failure.
  allocator_.FailNext(1);
  // Unlike the helper's Create, which returns null, the holder reports a failed copy by throwing.
  EXPECT_THROW(target = source, std::bad_alloc);
  EXPECT_EQ(target.get(), kept);
  // Descriptor and object must stay a pair, because the descriptor's helper is what destroys the
  // object when the holder ends.
  EXPECT_EQ(target.descriptor(), DescriptorOf<DiskPartitionLocation>());
}

// The helper sees the vector only through an untyped pointer and reports problems as status codes,
// so code that knows just the descriptor can fill and read it.
TEST(VectorHelpers, VectorOfStructuresResizesAndAnswersItsElements) {
  // Index 1, because record 0 is the TransportServerInfo base part.
  const SerVectorHelper* helper = DescriptorOf<TcpTransportServerInfo>()->fields[1].VectorHelper();
  ASSERT_NE(helper, nullptr);
  TcpTransportServerInfo server;
  EXPECT_EQ(helper->Resize(&server.bindingInfo, 3), sOk);
  std::uint32_t count = 0;
  EXPECT_EQ(helper->GetSize(&server.bindingInfo, &count), sOk);
  EXPECT_EQ(count, 3u);
  void* item = nullptr;
  // With three elements, 2 is the last valid index and 3, equal to the count, is refused.
  EXPECT_EQ(helper->GetItem(&server.bindingInfo, 2, &item), sOk);
  // The answer points at the element inside the vector, not at a copy, so writing through it
  // changes the vector. As with any vector, a later resize may invalidate it.
  EXPECT_EQ(item, &server.bindingInfo[2]);
  EXPECT_EQ(helper->GetItem(&server.bindingInfo, 3, &item), eInvalidArgument);
  const SerObjDescriptor* element = nullptr;
  EXPECT_EQ(helper->GetElementDescriptor(&element), sOk);
  EXPECT_EQ(element, DescriptorOf<TcpBindingInfo>());
  std::uint32_t size = 0;
  EXPECT_EQ(helper->GetElementSize(&size), sOk);
  EXPECT_EQ(size, sizeof(TcpBindingInfo));
  EXPECT_EQ(helper->Resize(&server.bindingInfo, 0), sOk);
  EXPECT_TRUE(server.bindingInfo.empty());

  // Null for the vector or for an output is answered with eInvalidArgument instead of being
  // dereferenced.
  EXPECT_EQ(helper->Resize(nullptr, 1), eInvalidArgument);
  EXPECT_EQ(helper->GetSize(&server.bindingInfo, nullptr), eInvalidArgument);
  EXPECT_EQ(helper->GetItem(&server.bindingInfo, 0, nullptr), eInvalidArgument);
  EXPECT_EQ(helper->GetElementDescriptor(nullptr), eInvalidArgument);
}

TEST(VectorHelpers, VectorResizeBeyondMemoryGivesOutOfMemory) {
  // Declared before the vector that uses it, so it is destroyed after the vector.
  test::CountingAllocator allocator;
  // The vector draws its element storage from the counting allocator, which lets the forced
  // failure reach Resize.
  types::vector_t<TcpBindingInfo> items{abi_v1_allocator(&allocator)};
  allocator.FailNext(1);
  // The helper belongs to the vector type and not to one object, so it also works on a vector
  // outside any TcpTransportServerInfo.
  const SerVectorHelper* helper = DescriptorOf<TcpTransportServerInfo>()->fields[1].VectorHelper();
  // The allocation failure comes back as a status code, and the vector keeps its former content,
  // here none.
  EXPECT_EQ(helper->Resize(&items, 2), eOutOfMemory);
  EXPECT_TRUE(items.empty());
}

// A fixed array answers through the same interface as a vector, but its length is part of the
// type: asking for exactly that length succeeds, and both shrinking and growing give eUnexpected.
TEST(VectorHelpers, FixedArrayKeepsItsCountAndHasNoElementDescriptor) {
  const SerVectorHelper* helper = DescriptorOf<network::mac48_value_type>()->fields[0].VectorHelper();
  ASSERT_NE(helper, nullptr);
  network::mac48_value_type mac;
  EXPECT_EQ(helper->Resize(mac.addr, 6), sOk);
  EXPECT_EQ(helper->Resize(mac.addr, 5), eUnexpected);
  EXPECT_EQ(helper->Resize(mac.addr, 7), eUnexpected);
  std::uint32_t value = 0;
  EXPECT_EQ(helper->GetSize(mac.addr, &value), sOk);
  EXPECT_EQ(value, 6u);
  void* item = nullptr;
  EXPECT_EQ(helper->GetItem(mac.addr, 5, &item), sOk);
  EXPECT_EQ(item, &mac.addr[5]);
  EXPECT_EQ(helper->GetItem(mac.addr, 6, &item), eInvalidArgument);
  const SerObjDescriptor* element = nullptr;
  // Plain bytes are not a described structure, so there is no descriptor to hand out. The element
  // size of 1 is what a caller can work with instead.
  EXPECT_EQ(helper->GetElementDescriptor(&element), eNotFound);
  EXPECT_EQ(helper->GetElementSize(&value), sOk);
  EXPECT_EQ(value, 1u);
  // The 8-byte type's helper answers 8 even when handed the 6-byte array: the count comes from the
  // helper's type, not from the memory passed in.
  EXPECT_EQ(DescriptorOf<network::mac64_value_type>()->fields[0].VectorHelper()->GetSize(mac.addr, &value), sOk);
  EXPECT_EQ(value, 8u);
}

}  // namespace
