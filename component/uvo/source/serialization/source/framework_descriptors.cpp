// Descriptors of the framework's own records and its static descriptor tables.
// Descriptors, field tables and slots are constant data; only the tables are
// filled at start-up, from the slots, so that they do not depend on the order
// in which translation units are initialised.

#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/serialization/framework_descriptors.h>

#include <array>
#include <cstddef>

// Derived records are not standard-layout; the compiler lays their members out
// at fixed offsets all the same, and the descriptors record those offsets.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace uvo {
namespace {

using namespace ser;  // NOLINT: field-table vocabulary

// Field tables are defined before the descriptors that use them.

constexpr SerFieldDescriptor kNoFields[] = {EndField()};

// Remoting.
constexpr SerFieldDescriptor kUdsConnectionFields[] = {
    BaseField<TransportConnectionInfo>(), UVO_SER_FIELD(UdsTransportConnectionInfo, path, kTypeString), EndField()};
// The base entry stands first and the record's own field after it, as in the other derived records
// here.
constexpr SerFieldDescriptor kUdsServerFields[] = {
    BaseField<TransportServerInfo>(), UVO_SER_FIELD(UdsTransportServerInfo, path, kTypeString), EndField()};
// The ports are 16-bit fields; 50000, which is 0xC350, already uses the highest bit.
constexpr SerFieldDescriptor kTcpConnectionFields[] = {
    BaseField<TransportConnectionInfo>(),
    UVO_SER_FIELD(TcpTransportConnectionInfo, localAddress, kTypeString),
    UVO_SER_FIELD(TcpTransportConnectionInfo, localPort, kTypeInt16),
    UVO_SER_FIELD(TcpTransportConnectionInfo, remoteAddress, kTypeString),
    UVO_SER_FIELD(TcpTransportConnectionInfo, remotePort, kTypeInt16),
    EndField()};
// Has no base entry. It describes one element of the `bindingInfo` vector below.
constexpr SerFieldDescriptor kTcpBindingFields[] = {UVO_SER_FIELD(TcpBindingInfo, address, kTypeString),
                                                    UVO_SER_FIELD(TcpBindingInfo, portNumber, kTypeInt16), EndField()};
// The name is a plain string here, while offsetof is checked by the compiler. Renaming the member
// breaks the build at the offset but leaves the string behind, so both must be changed together.
constexpr SerFieldDescriptor kTcpServerFields[] = {
    BaseField<TransportServerInfo>(),
    StructVectorField<TcpBindingInfo>("bindingInfo", offsetof(TcpTransportServerInfo, bindingInfo)), EndField()};
// Two 32-bit limits and a switch; the record has no base part.
constexpr SerFieldDescriptor kOrpcServerFactoryFields[] = {
    UVO_SER_FIELD(ThreadBasedORPCServerFactorySettings, maxProcessorThreads, kTypeInt32),
    UVO_SER_FIELD(ThreadBasedORPCServerFactorySettings, maxRequestQueueLength, kTypeInt32),
    UVO_SER_FIELD(ThreadBasedORPCServerFactorySettings, limitPerServer, kTypeBool), EndField()};
// `pid` is the one 32-bit number here, the other numbers have 64 bits. The path is a wide string,
// unlike the paths and addresses of the transport records, which are kTypeString.
constexpr SerFieldDescriptor kConnectMessageFields[] = {
    UVO_SER_FIELD(ConnectMessage, pid, kTypeInt32),
    UVO_SER_FIELD(ConnectMessage, instanceId, kTypeInt64),
    UVO_SER_FIELD(ConnectMessage, sessionId, kTypeInt64),
    UVO_SER_FIELD(ConnectMessage, salt, kTypeInt64),
    UVO_SER_FIELD(ConnectMessage, features, kTypeInt64),
    UVO_SER_FIELD(ConnectMessage, appContainerPath, kTypeWideString),
    EndField()};

// Threads.
constexpr SerFieldDescriptor kThreadPoolSettingsFields[] = {
    UVO_SER_FIELD(ThreadPoolSettings, minimumThreads, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolSettings, maximumThreads, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolSettings, taskQueueMaxLength, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolSettings, idleTimeout, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolSettings, asyncReservation, kTypeBool),
    EndField()};
// A record separate from ThreadPoolSettings, with its own member names: `TasksQueueMaxLen` here is
// not the `taskQueueMaxLength` above. The two tables must not be merged or copied from each other.
constexpr SerFieldDescriptor kThreadPoolParamsFields[] = {
    UVO_SER_FIELD(ThreadPoolParams, MinimumThreads, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolParams, MaximumThreads, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolParams, DefaultThreadPriority, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolParams, AllowTerminating, kTypeBool),
    UVO_SER_FIELD(ThreadPoolParams, TerminateTimeout, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolParams, YieldTimeout, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolParams, TasksQueueMaxLen, kTypeInt32),
    UVO_SER_FIELD(ThreadPoolParams, MaxIdleTimeout, kTypeInt32),
    EndField()};
// Both members also occur in ThreadPoolSettings under the same names and types, but the records
// are not related by a base entry.
constexpr SerFieldDescriptor kThreadManagerSettingsFields[] = {
    UVO_SER_FIELD(ThreadManagerSettings, maximumThreads, kTypeInt32),
    UVO_SER_FIELD(ThreadManagerSettings, idleTimeout, kTypeInt32), EndField()};

// Memory cache.
constexpr SerFieldDescriptor kMemoryCacheSettings2Fields[] = {
    UVO_SER_FIELD(MemoryCacheSettings2, minimumCacheSize, kTypeInt64),
    UVO_SER_FIELD(MemoryCacheSettings2, maximumCacheSize, kTypeInt64),
    UVO_SER_FIELD(MemoryCacheSettings2, shrinkAgeLimit, kTypeInt32), EndField()};
// Compared with MemoryCacheSettings2, `maximumCacheSize` is gone and a 32-bit percentage and a
// 64-bit absolute limit stand in its place. The sizes are 64-bit in both records.
constexpr SerFieldDescriptor kMemoryCacheSettings3Fields[] = {
    UVO_SER_FIELD(MemoryCacheSettings3, minimumCacheSize, kTypeInt64),
    UVO_SER_FIELD(MemoryCacheSettings3, physicalMemoryPercentageLimit, kTypeInt32),
    UVO_SER_FIELD(MemoryCacheSettings3, absoluteCacheLimit, kTypeInt64),
    UVO_SER_FIELD(MemoryCacheSettings3, shrinkAgeLimit, kTypeInt32), EndField()};

// Scheduler.
constexpr SerFieldDescriptor kScheduleConditionsFields[] = {
    UVO_SER_FIELD(ScheduleConditions, from, kTypeInt32),
    UVO_SER_FIELD(ScheduleConditions, duration, kTypeInt32),
    UVO_SER_FIELD(ScheduleConditions, weekDays, kTypeByte),
    UVO_SER_FIELD(ScheduleConditions, monthDays, kTypeInt32),
    UVO_SER_FIELD(ScheduleConditions, scheduleFrom, kTypeDateTime),
    UVO_SER_FIELD(ScheduleConditions, scheduleTo, kTypeDateTime),
    EndField()};
// The vtable pointer ahead of `flags` is not described.
constexpr SerFieldDescriptor kScheduleBaseFields[] = {
    UVO_SER_FIELD(ScheduleBase, flags, kTypeInt32),
    UVO_SER_FIELD(ScheduleBase, executionCount, kTypeInt32),
    UVO_SER_FIELD(ScheduleBase, postponeTime, kTypeInt32),
    NestedField<ScheduleConditions>("conditions", offsetof(ScheduleBase, conditions)),
    UVO_SER_FIELD(ScheduleBase, timeType, kTypeInt32),
    EndField()};
// The six schedule records from here on start with ScheduleBase as one entry, so the common fields
// are listed once, in kScheduleBaseFields, and a change there concerns them all.
constexpr SerFieldDescriptor kSecondsScheduleFields[] = {
    BaseField<ScheduleBase>(), UVO_SER_FIELD(SecondsSchedule, periodInSeconds, kTypeInt32), EndField()};
// The period and the time of day are separate 32-bit fields.
constexpr SerFieldDescriptor kDailyScheduleFields[] = {BaseField<ScheduleBase>(),
                                                       UVO_SER_FIELD(DailySchedule, periodInDays, kTypeInt32),
                                                       UVO_SER_FIELD(DailySchedule, timeOfDay, kTypeInt32), EndField()};
// `weekDays` is one byte, the same type as the member of that name in ScheduleConditions. The two
// are distinct fields, since the conditions are nested in the base part.
constexpr SerFieldDescriptor kWeeklyScheduleFields[] = {
    BaseField<ScheduleBase>(), UVO_SER_FIELD(WeeklySchedule, weekDays, kTypeByte),
    UVO_SER_FIELD(WeeklySchedule, timeOfDay, kTypeInt32), EndField()};
// `monthDays` needs 32 bits where `weekDays` has a byte; it too has a namesake of the same type in
// ScheduleConditions.
constexpr SerFieldDescriptor kMonthlyScheduleFields[] = {
    BaseField<ScheduleBase>(), UVO_SER_FIELD(MonthlySchedule, monthDays, kTypeInt32),
    UVO_SER_FIELD(MonthlySchedule, timeOfDay, kTypeInt32), EndField()};
// The only derived schedule whose own field is a kTypeDateTime instead of a number.
constexpr SerFieldDescriptor kExactTimeScheduleFields[] = {
    BaseField<ScheduleBase>(), UVO_SER_FIELD(ExactTimeSchedule, exactTime, kTypeDateTime), EndField()};
// The delay is a plain 32-bit number beside the base part, which still brings its conditions and
// counters along.
constexpr SerFieldDescriptor kOnStartScheduleFields[] = {
    BaseField<ScheduleBase>(), UVO_SER_FIELD(OnStartSchedule, delayInSeconds, kTypeInt32), EndField()};
// The receiver id is described as an array of bytes by its flag, not as a single byte. The
// schedule is polymorphic: the field names ScheduleBase, but the object behind it can be one of
// the derived schedules, whose own fields would be lost with a plain nested field.
constexpr SerFieldDescriptor kScheduleDescriptorFields[] = {
    UVO_SER_FIELD_EX(ScheduleDescriptor, scheduleReceiverId, kTypeByte, kFlagsByteArray, nullptr),
    UVO_SER_FIELD(ScheduleDescriptor, scheduleId, kTypeInt32),
    PolymorphicField<ScheduleBase>("schedule", offsetof(ScheduleDescriptor, schedule)), EndField()};
// Here the nested record has a fixed type, so NestedField is enough. An entry thus reaches a
// concrete schedule in two steps, through ScheduleDescriptor and its polymorphic field.
constexpr SerFieldDescriptor kScheduleEntryFields[] = {
    NestedField<ScheduleDescriptor>("schedule", offsetof(ScheduleEntry, schedule)),
    UVO_SER_FIELD(ScheduleEntry, lastDeliveryTimeForStorage, kTypeDateTime),
    UVO_SER_FIELD(ScheduleEntry, isDisabled, kTypeBool), EndField()};
// A single switch still needs a full table with the closing entry.
constexpr SerFieldDescriptor kSchedulerSettingsFields[] = {
    UVO_SER_FIELD(SchedulerSettings, asyncConcurrentSchedulesProcessing, kTypeBool), EndField()};

// Disks.
constexpr SerFieldDescriptor kPhysicalDiskGeometryFields[] = {
    UVO_SER_FIELD(PhysicalDiskGeometry, Cylinders, kTypeInt64),
    UVO_SER_FIELD(PhysicalDiskGeometry, TracksPerCylinder, kTypeInt32),
    UVO_SER_FIELD(PhysicalDiskGeometry, SectorsPerTrack, kTypeInt32),
    UVO_SER_FIELD(PhysicalDiskGeometry, BytesPerSector, kTypeInt32), EndField()};
// Sector numbers are 64-bit: with sectors of 512 bytes, 32 bits would end at 4294967296 * 512
// bytes, which is 2 TiB.
constexpr SerFieldDescriptor kDiskPartitionLocationFields[] = {
    UVO_SER_FIELD(DiskPartitionLocation, FirstSector, kTypeInt64),
    UVO_SER_FIELD(DiskPartitionLocation, LastSector, kTypeInt64), EndField()};
// Both the cluster count and the cluster size have 32 bits, but their product can need more:
// 26214400 clusters of 4096 bytes are 107374182400 bytes. Code that works out a drive size from
// them must multiply in 64 bits.
constexpr SerFieldDescriptor kLogicalDriveInfoFields[] = {UVO_SER_FIELD(LogicalDriveInfo, DeviceType, kTypeInt32),
                                                          UVO_SER_FIELD(LogicalDriveInfo, SerialNumber, kTypeInt32),
                                                          UVO_SER_FIELD(LogicalDriveInfo, FileSystemType, kTypeInt32),
                                                          UVO_SER_FIELD(LogicalDriveInfo, Clusters, kTypeInt32),
                                                          UVO_SER_FIELD(LogicalDriveInfo, BytesPerCluster, kTypeInt32),
                                                          UVO_SER_FIELD(LogicalDriveInfo, Bootable, kTypeBool),
                                                          UVO_SER_FIELD(LogicalDriveInfo, Removable, kTypeBool),
                                                          EndField()};

// A descriptor ties a C++ type to its name and field table. The name is a string the compiler does
// not compare with the type, so a renamed type needs a decision about both. The two transport
// bases and the provider settings share kNoFields.
constexpr SerObjDescriptor kTransportConnectionInfo =
    MakeDescriptor<TransportConnectionInfo>("TransportConnectionInfo", kNoFields);
constexpr SerObjDescriptor kTransportServerInfo = MakeDescriptor<TransportServerInfo>("TransportServerInfo", kNoFields);
constexpr SerObjDescriptor kTransportProviderSettings =
    MakeDescriptor<TransportProviderSettings>("TransportProviderSettings", kNoFields);
// Refers to its base through the first entry of the field table; the descriptor itself names only
// the derived type.
constexpr SerObjDescriptor kUdsTransportConnectionInfo =
    MakeDescriptor<UdsTransportConnectionInfo>("UdsTransportConnectionInfo", kUdsConnectionFields);
constexpr SerObjDescriptor kUdsTransportServerInfo =
    MakeDescriptor<UdsTransportServerInfo>("UdsTransportServerInfo", kUdsServerFields);
constexpr SerObjDescriptor kTcpTransportConnectionInfo =
    MakeDescriptor<TcpTransportConnectionInfo>("TcpTransportConnectionInfo", kTcpConnectionFields);
constexpr SerObjDescriptor kTcpBindingInfo = MakeDescriptor<TcpBindingInfo>("TcpBindingInfo", kTcpBindingFields);
// Its bindings are described by the field table of TcpBindingInfo, so a new member of a binding
// belongs there and not here.
constexpr SerObjDescriptor kTcpTransportServerInfo =
    MakeDescriptor<TcpTransportServerInfo>("TcpTransportServerInfo", kTcpServerFields);
constexpr SerObjDescriptor kThreadBasedORPCServerFactorySettings = MakeDescriptor<ThreadBasedORPCServerFactorySettings>(
    "ThreadBasedORPCServerFactorySettings", kOrpcServerFactoryFields);
// Not listed in any of the four tables below, so this descriptor is reached through its slot
// alone.
constexpr SerObjDescriptor kConnectMessage = MakeDescriptor<ConnectMessage>("ConnectMessage", kConnectMessageFields);
constexpr SerObjDescriptor kThreadPoolSettings =
    MakeDescriptor<ThreadPoolSettings>("ThreadPoolSettings", kThreadPoolSettingsFields);
constexpr SerObjDescriptor kThreadPoolParams =
    MakeDescriptor<ThreadPoolParams>("ThreadPoolParams", kThreadPoolParamsFields);
constexpr SerObjDescriptor kThreadManagerSettings =
    MakeDescriptor<ThreadManagerSettings>("ThreadManagerSettings", kThreadManagerSettingsFields);
constexpr SerObjDescriptor kMemoryCacheSettings2 =
    MakeDescriptor<MemoryCacheSettings2>("MemoryCacheSettings2", kMemoryCacheSettings2Fields);
constexpr SerObjDescriptor kMemoryCacheSettings3 =
    MakeDescriptor<MemoryCacheSettings3>("MemoryCacheSettings3", kMemoryCacheSettings3Fields);
constexpr SerObjDescriptor kScheduleConditions =
    MakeDescriptor<ScheduleConditions>("ScheduleConditions", kScheduleConditionsFields);
// Describes the common part of the schedules and also serves as the declared type of the
// polymorphic field in ScheduleDescriptor.
constexpr SerObjDescriptor kScheduleBase = MakeDescriptor<ScheduleBase>("ScheduleBase", kScheduleBaseFields);
constexpr SerObjDescriptor kSecondsSchedule =
    MakeDescriptor<SecondsSchedule>("SecondsSchedule", kSecondsScheduleFields);
constexpr SerObjDescriptor kDailySchedule = MakeDescriptor<DailySchedule>("DailySchedule", kDailyScheduleFields);
constexpr SerObjDescriptor kWeeklySchedule = MakeDescriptor<WeeklySchedule>("WeeklySchedule", kWeeklyScheduleFields);
constexpr SerObjDescriptor kMonthlySchedule =
    MakeDescriptor<MonthlySchedule>("MonthlySchedule", kMonthlyScheduleFields);
constexpr SerObjDescriptor kExactTimeSchedule =
    MakeDescriptor<ExactTimeSchedule>("ExactTimeSchedule", kExactTimeScheduleFields);
constexpr SerObjDescriptor kOnStartSchedule =
    MakeDescriptor<OnStartSchedule>("OnStartSchedule", kOnStartScheduleFields);
// Built from the field table that holds the polymorphic schedule, so it depends on the derived
// schedules being described as well.
constexpr SerObjDescriptor kScheduleDescriptor =
    MakeDescriptor<ScheduleDescriptor>("ScheduleDescriptor", kScheduleDescriptorFields);
constexpr SerObjDescriptor kScheduleEntry = MakeDescriptor<ScheduleEntry>("ScheduleEntry", kScheduleEntryFields);
constexpr SerObjDescriptor kSchedulerSettings =
    MakeDescriptor<SchedulerSettings>("SchedulerSettings", kSchedulerSettingsFields);
// `Cylinders` has 64 bits and the other three have 32. A disk size is the product of all four:
// 1000 * 255 * 63 * 512 = 8225280000 bytes, already beyond 32 bits.
constexpr SerObjDescriptor kPhysicalDiskGeometry =
    MakeDescriptor<PhysicalDiskGeometry>("PhysicalDiskGeometry", kPhysicalDiskGeometryFields);
constexpr SerObjDescriptor kDiskPartitionLocation =
    MakeDescriptor<DiskPartitionLocation>("DiskPartitionLocation", kDiskPartitionLocationFields);
constexpr SerObjDescriptor kLogicalDriveInfo =
    MakeDescriptor<LogicalDriveInfo>("LogicalDriveInfo", kLogicalDriveInfoFields);

}  // namespace

// The descriptors above have internal linkage; a slot makes one reachable through SerTypeTraits of
// its type, which is also how TableOf finds it. A new record therefore needs a field table, a
// descriptor and a slot, in this order, and a place in a table if it is to be listed there.
UVO_SER_DEFINE_SLOT(TransportConnectionInfo, kTransportConnectionInfo);
UVO_SER_DEFINE_SLOT(TransportServerInfo, kTransportServerInfo);
UVO_SER_DEFINE_SLOT(TransportProviderSettings, kTransportProviderSettings);
UVO_SER_DEFINE_SLOT(UdsTransportConnectionInfo, kUdsTransportConnectionInfo);
UVO_SER_DEFINE_SLOT(UdsTransportServerInfo, kUdsTransportServerInfo);
UVO_SER_DEFINE_SLOT(TcpTransportConnectionInfo, kTcpTransportConnectionInfo);
UVO_SER_DEFINE_SLOT(TcpBindingInfo, kTcpBindingInfo);
UVO_SER_DEFINE_SLOT(TcpTransportServerInfo, kTcpTransportServerInfo);
UVO_SER_DEFINE_SLOT(ThreadBasedORPCServerFactorySettings, kThreadBasedORPCServerFactorySettings);
UVO_SER_DEFINE_SLOT(ConnectMessage, kConnectMessage);
UVO_SER_DEFINE_SLOT(ThreadPoolSettings, kThreadPoolSettings);
UVO_SER_DEFINE_SLOT(ThreadPoolParams, kThreadPoolParams);
UVO_SER_DEFINE_SLOT(ThreadManagerSettings, kThreadManagerSettings);
UVO_SER_DEFINE_SLOT(MemoryCacheSettings2, kMemoryCacheSettings2);
UVO_SER_DEFINE_SLOT(MemoryCacheSettings3, kMemoryCacheSettings3);
UVO_SER_DEFINE_SLOT(ScheduleConditions, kScheduleConditions);
UVO_SER_DEFINE_SLOT(ScheduleBase, kScheduleBase);
UVO_SER_DEFINE_SLOT(SecondsSchedule, kSecondsSchedule);
UVO_SER_DEFINE_SLOT(DailySchedule, kDailySchedule);
UVO_SER_DEFINE_SLOT(WeeklySchedule, kWeeklySchedule);
UVO_SER_DEFINE_SLOT(MonthlySchedule, kMonthlySchedule);
UVO_SER_DEFINE_SLOT(ExactTimeSchedule, kExactTimeSchedule);
UVO_SER_DEFINE_SLOT(OnStartSchedule, kOnStartSchedule);
UVO_SER_DEFINE_SLOT(ScheduleDescriptor, kScheduleDescriptor);
UVO_SER_DEFINE_SLOT(ScheduleEntry, kScheduleEntry);
UVO_SER_DEFINE_SLOT(SchedulerSettings, kSchedulerSettings);
UVO_SER_DEFINE_SLOT(PhysicalDiskGeometry, kPhysicalDiskGeometry);
UVO_SER_DEFINE_SLOT(DiskPartitionLocation, kDiskPartitionLocation);
UVO_SER_DEFINE_SLOT(LogicalDriveInfo, kLogicalDriveInfo);

namespace serialization {
namespace {

// Builds one entry per type, pairing its serialization id with its slot. The entries keep the
// order of the arguments, and the array length follows from their number, so adding a type to a
// list is the whole change.
template <class... Types>
std::array<DescriptorTableEntry, sizeof...(Types)> TableOf() noexcept {
  return {DescriptorTableEntry{SerTypeTraits<Types>::kSerializationId, SerTypeTraits<Types>::slot}...};
}

using namespace network;  // NOLINT: the value type names of table A

// The largest table, with 26 entries: eleven network value types, the eleven scheduler records,
// and the thread and memory cache settings. The network types have no descriptor here, only their
// traits are used. ThreadPoolParams is not among the thread records.
const auto kTableA = TableOf<ipv4_t, ipv6_t, ip_t, ipv4_endpoint_t, ipv6_endpoint_t, ip_endpoint_t, ipv4_network_t,
                             ipv6_network_t, ip_network_t, mac48_address_t, mac64_address_t, ScheduleConditions,
                             ScheduleBase, DailySchedule, ExactTimeSchedule, MonthlySchedule, OnStartSchedule,
                             SecondsSchedule, WeeklySchedule, ScheduleDescriptor, ScheduleEntry, SchedulerSettings,
                             ThreadManagerSettings, ThreadPoolSettings, MemoryCacheSettings2, MemoryCacheSettings3>();
// Starts with the same eleven scheduler records as table A, in the same order, and adds the three
// disk records, which makes 14. A new schedule type has to be entered in both tables.
const auto kTableB = TableOf<ScheduleConditions, ScheduleBase, DailySchedule, ExactTimeSchedule, MonthlySchedule,
                             OnStartSchedule, SecondsSchedule, WeeklySchedule, ScheduleDescriptor, ScheduleEntry,
                             SchedulerSettings, PhysicalDiskGeometry, DiskPartitionLocation, LogicalDriveInfo>();
// The first two records are also in table A; ThreadPoolParams is listed only here.
const auto kTableC = TableOf<ThreadPoolSettings, ThreadManagerSettings, ThreadPoolParams>();
// Nine remoting records, none of which occurs in another table. The bases are listed beside the
// records derived from them.
const auto kTableD = TableOf<TransportProviderSettings, ThreadBasedORPCServerFactorySettings, TransportConnectionInfo,
                             TcpTransportConnectionInfo, UdsTransportConnectionInfo, TransportServerInfo,
                             TcpBindingInfo, TcpTransportServerInfo, UdsTransportServerInfo>();

}  // namespace

// The arrays differ in type, because the length is part of std::array. DescriptorTable gives the
// four functions one return type, so callers do not depend on how many entries a table has.
DescriptorTable DescriptorTableA() noexcept {
  return kTableA;
}
DescriptorTable DescriptorTableB() noexcept {
  return kTableB;
}
// The shortest of the tables, with three entries, behind the same return type as the others.
DescriptorTable DescriptorTableC() noexcept {
  return kTableC;
}
DescriptorTable DescriptorTableD() noexcept {
  return kTableD;
}

namespace detail {

// Returns the address of a static object, so the caller owns nothing and gets the same pointer
// each time. It stands for TransportServerInfo in its role as the base part of another record,
// hence the flag.
const SerFieldTypeInfo* StaticTypeListA() noexcept {
  return &StructTypeInfo<TransportServerInfo, kFlagsBasePart>::value;
}
// The counterpart for TransportConnectionInfo, the base of the UDS and TCP connection records.
const SerFieldTypeInfo* StaticTypeListB() noexcept {
  return &StructTypeInfo<TransportConnectionInfo, kFlagsBasePart>::value;
}

}  // namespace detail
}  // namespace serialization
}  // namespace uvo
