/*
 * Describes each agent-report record to the uvo serializer as constant data. A field table lists a
 * record's members with their type codes and offsets, ser::MakeDescriptor joins that table to the
 * C++ type, and a slot definition makes the result what uvo::DescriptorOf returns for the type.
 * Records nest, so a walk that starts at Notification goes on to ReportEventType and from there to
 * TaskHeader. The vector helpers that the tables use are also handed out by element kind, for code
 * that holds a vector but no field.
 */
#include <ventrel/agent_reports.h>

#include <component/uvo/serialization/descriptor_impl.h>

#include <cstddef>
#include <iterator>

namespace product::agent_reports {
namespace {

namespace ser = uvo::ser;
using uvo::types::u16string_t;

// Each code must match the width and kind of the member it is paired with. In the layouts the test
// expects they appear in hex: F, 11, 12 and 13 for the integers from 8 to 64 bits, 26 for bool, 21
// for narrow and 40 for wide strings.
constexpr std::uint32_t kU8 = ser::kTypeByte;
constexpr std::uint32_t kU16 = ser::kTypeInt16;
constexpr std::uint32_t kU32 = ser::kTypeInt32;
constexpr std::uint32_t kU64 = ser::kTypeInt64;
constexpr std::uint32_t kBool = ser::kTypeBool;
constexpr std::uint32_t kText = ser::kTypeString;
constexpr std::uint32_t kWideText = ser::kTypeWideString;

// The code given is that of one element; the flag is what marks the member as a vector of them.
// Element must be the vector's real element type, because the helper works on the bare address of
// the member. For example, contentCategories comes out as code 12 with flags 2000.
#define VENTREL_VALUES(Struct, member, code, Element) \
  UVO_SER_FIELD_EX(Struct, member, code, ser::kFlagVector, &ser::kValueVectorHelper<Element>)
// Name and offset come from the same member token, so they cannot drift apart. The field's type
// code is the nested record's serialization id, not one of the codes above: a TaskHeader member
// shows as FFE9E9FF with flags 20010000.
#define VENTREL_NESTED(Struct, member, Nested) ser::NestedField<Nested>(#member, offsetof(Struct, member))

// The order of the rows is the order of the binary form, and the member names are the keys of
// stored records, so moving a row or renaming a member changes the format. The closing EndField is
// required: readers walk the table until they meet it.
constexpr uvo::SerFieldDescriptor kTaskHeaderFields[] = {
    UVO_SER_FIELD(TaskHeader, pid, kU64),           UVO_SER_FIELD(TaskHeader, taskId, kU32),
    UVO_SER_FIELD(TaskHeader, baseId, kU32),        UVO_SER_FIELD(TaskHeader, taskType, kWideText),
    UVO_SER_FIELD(TaskHeader, profile, kWideText), ser::EndField()};

// The event has a pid of its own beside the one inside taskHeader; the two are separate values.
// Here detectName and userName are 64-bit numbers, while other records keep members of the same
// names as wide text.
constexpr uvo::SerFieldDescriptor kReportEventTypeFields[] = {
    VENTREL_NESTED(ReportEventType, taskHeader, TaskHeader),
    UVO_SER_FIELD(ReportEventType, extraInfo, kU64),
    UVO_SER_FIELD(ReportEventType, objectId, kU64),
    UVO_SER_FIELD(ReportEventType, oldObjectId, kU64),
    UVO_SER_FIELD(ReportEventType, detectName, kU64),
    UVO_SER_FIELD(ReportEventType, userName, kU64),
    UVO_SER_FIELD(ReportEventType, userOrigin, kU8),
    UVO_SER_FIELD(ReportEventType, timestamp, kU64),
    UVO_SER_FIELD(ReportEventType, pid, kU64),
    UVO_SER_FIELD(ReportEventType, appId, kU32),
    UVO_SER_FIELD(ReportEventType, error, kU32),
    UVO_SER_FIELD(ReportEventType, eventId, kU16),
    UVO_SER_FIELD(ReportEventType, action, kU8),
    UVO_SER_FIELD(ReportEventType, decisionReason, kU16),
    UVO_SER_FIELD(ReportEventType, objectType, kU8),
    UVO_SER_FIELD(ReportEventType, taskGroup, kU8),
    UVO_SER_FIELD(ReportEventType, taskID, kU8),
    UVO_SER_FIELD(ReportEventType, verdict, kU16),
    UVO_SER_FIELD(ReportEventType, detectType, kU8),
    UVO_SER_FIELD(ReportEventType, detectDanger, kU8),
    UVO_SER_FIELD(ReportEventType, isExact, kU8),
    UVO_SER_FIELD(ReportEventType, severity, kU8),
    UVO_SER_FIELD(ReportEventType, detectRecordId, kU64),
    UVO_SER_FIELD(ReportEventType, detectRecordRevision, kU32),
    UVO_SER_FIELD(ReportEventType, detectRecordType, kU32),
    UVO_SER_FIELD(ReportEventType, detectBaseRevision, kU64),
    ser::EndField()};

// Embeds a record that itself embeds TaskHeader, so this is the deepest nesting in the module. A
// change to either inner table also changes the binary form of this record.
constexpr uvo::SerFieldDescriptor kNotificationFields[] = {
    VENTREL_NESTED(Notification, reportEvent, ReportEventType),
    UVO_SER_FIELD(Notification, sessionId, kU64),
    UVO_SER_FIELD(Notification, eventText, kWideText),
    VENTREL_VALUES(Notification, serializedData, kU8, std::uint8_t),
    UVO_SER_FIELD(Notification, serializedId, kU32),
    ser::EndField()};

// The members eventID and eventId differ only in case and in width, 32 against 64 bits, so both
// rows are needed and names have to be compared with case. The pid here is 32 bits wide, unlike
// the 64-bit one in the header.
constexpr uvo::SerFieldDescriptor kDeviceControlEventFields[] = {
    VENTREL_NESTED(DeviceControlEvent, taskHeader, TaskHeader),
    UVO_SER_FIELD(DeviceControlEvent, eventID, kU32),
    UVO_SER_FIELD(DeviceControlEvent, eventId, kU64),
    UVO_SER_FIELD(DeviceControlEvent, dateTime, kU32),
    UVO_SER_FIELD(DeviceControlEvent, principal, kWideText),
    UVO_SER_FIELD(DeviceControlEvent, deviceCategory, kU32),
    UVO_SER_FIELD(DeviceControlEvent, deviceType, kU32),
    UVO_SER_FIELD(DeviceControlEvent, deviceId, kWideText),
    UVO_SER_FIELD(DeviceControlEvent, vidPid, kWideText),
    UVO_SER_FIELD(DeviceControlEvent, deviceName, kWideText),
    UVO_SER_FIELD(DeviceControlEvent, operation, kU32),
    UVO_SER_FIELD(DeviceControlEvent, verdict, kU32),
    UVO_SER_FIELD(DeviceControlEvent, accessRuleId, kU32),
    UVO_SER_FIELD(DeviceControlEvent, applicationName, kWideText),
    UVO_SER_FIELD(DeviceControlEvent, filename, kWideText),
    UVO_SER_FIELD(DeviceControlEvent, computer, kWideText),
    UVO_SER_FIELD(DeviceControlEvent, severity, kU8),
    UVO_SER_FIELD(DeviceControlEvent, accessGrantedTime, kU32),
    UVO_SER_FIELD(DeviceControlEvent, accessDurationHours, kU32),
    UVO_SER_FIELD(DeviceControlEvent, pid, kU32),
    ser::EndField()};

// Mixes vectors of numbers and of strings; each row repeats the element type that its code stands
// for. The test reaches contentCategories and principals by position, as fields 8 and 10, so a row
// inserted above them moves those indexes too.
constexpr uvo::SerFieldDescriptor kWebControlReportEventFields[] = {
    VENTREL_NESTED(WebControlReportEvent, taskHeader, TaskHeader),
    UVO_SER_FIELD(WebControlReportEvent, eventID, kU32),
    UVO_SER_FIELD(WebControlReportEvent, severity, kU8),
    UVO_SER_FIELD(WebControlReportEvent, eventId, kU64),
    UVO_SER_FIELD(WebControlReportEvent, dateTime, kU32),
    UVO_SER_FIELD(WebControlReportEvent, url, kWideText),
    UVO_SER_FIELD(WebControlReportEvent, verdict, kU32),
    UVO_SER_FIELD(WebControlReportEvent, ruleName, kWideText),
    VENTREL_VALUES(WebControlReportEvent, contentCategories, kU32, std::uint32_t),
    VENTREL_VALUES(WebControlReportEvent, formatCategories, kU32, std::uint32_t),
    VENTREL_VALUES(WebControlReportEvent, principals, kWideText, u16string_t),
    VENTREL_VALUES(WebControlReportEvent, urlMasks, kWideText, u16string_t),
    VENTREL_VALUES(WebControlReportEvent, urlCategories, kWideText, u16string_t),
    UVO_SER_FIELD(WebControlReportEvent, userName, kWideText),
    UVO_SER_FIELD(WebControlReportEvent, defaultRuleUsed, kBool),
    UVO_SER_FIELD(WebControlReportEvent, direction, kU32),
    UVO_SER_FIELD(WebControlReportEvent, firstPacket, kBool),
    UVO_SER_FIELD(WebControlReportEvent, allowedWarn, kBool),
    UVO_SER_FIELD(WebControlReportEvent, cached, kBool),
    UVO_SER_FIELD(WebControlReportEvent, continueLink, kBool),
    UVO_SER_FIELD(WebControlReportEvent, continueLinkScope, kU32),
    UVO_SER_FIELD(WebControlReportEvent, appId, kU32),
    UVO_SER_FIELD(WebControlReportEvent, pid, kU64),
    ser::EndField()};

// The verdict is a single byte here, but 16 bits in ReportEventType and 32 in the device and web
// records. Take the code from the member's declaration and not from a row of the same name in
// another table.
constexpr uvo::SerFieldDescriptor kEntAppControlEventFields[] = {
    VENTREL_NESTED(EntAppControlEvent, taskHeader, TaskHeader),
    UVO_SER_FIELD(EntAppControlEvent, eventID, kU32),
    UVO_SER_FIELD(EntAppControlEvent, severity, kU8),
    UVO_SER_FIELD(EntAppControlEvent, eventId, kU64),
    UVO_SER_FIELD(EntAppControlEvent, dateTime, kU32),
    UVO_SER_FIELD(EntAppControlEvent, fileName, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, fileVersion, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, moduleId, kU64),
    UVO_SER_FIELD(EntAppControlEvent, productName, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, productVersion, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, filePath, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, vendorName, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, qnCategory, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, description, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, verdict, kU8),
    UVO_SER_FIELD(EntAppControlEvent, customCategoryName, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, customCategoryId, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, testRule, kBool),
    UVO_SER_FIELD(EntAppControlEvent, userName, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, fileHash, kWideText),
    UVO_SER_FIELD(EntAppControlEvent, userSID, kWideText),
    ser::EndField()};

// Has no task header. The type and name members are narrow strings and the remaining three are
// wide, so the two string codes must not be swapped.
constexpr uvo::SerFieldDescriptor kProfileBaseFields[] = {
    UVO_SER_FIELD(ProfileBase, runtimeId, kU32),
    UVO_SER_FIELD(ProfileBase, type, kText),
    UVO_SER_FIELD(ProfileBase, name, kText),
    UVO_SER_FIELD(ProfileBase, lastError, kU32),
    UVO_SER_FIELD(ProfileBase, state, kU32),
    UVO_SER_FIELD(ProfileBase, stopStateReason, kWideText),
    UVO_SER_FIELD(ProfileBase, initiatorUserName, kWideText),
    UVO_SER_FIELD(ProfileBase, initiatorDomainName, kWideText),
    ser::EndField()};

// This is also the element of Events, so a change here alters the binary form of each list of
// events as well. Unlike in ReportEventType, detectName is text.
constexpr uvo::SerFieldDescriptor kEventFields[] = {
    UVO_SER_FIELD(Event, eventId, kU16),       UVO_SER_FIELD(Event, timestamp, kU64),
    UVO_SER_FIELD(Event, eventSeverity, kU8),  UVO_SER_FIELD(Event, taskGroup, kU8),
    UVO_SER_FIELD(Event, taskId, kU8),         UVO_SER_FIELD(Event, objectName, kWideText),
    UVO_SER_FIELD(Event, detectType, kU8),     UVO_SER_FIELD(Event, detectName, kWideText),
    ser::EndField()};

// The field's type code is Event's serialization id, and its flags mark a vector of records, which
// the test shows as 6EE34D77/12000. Elements are therefore handled through Event's own descriptor.
// The key is a literal and does not follow a rename of the member.
constexpr uvo::SerFieldDescriptor kEventsFields[] = {ser::StructVectorField<Event>("events", offsetof(Events, events)),
                                                     ser::EndField()};

#undef VENTREL_VALUES
#undef VENTREL_NESTED

}  // namespace

// The template argument supplies the size, the serialization id and the construct, assign, move
// and destroy operations, so it must be the same type that the table's offsets were taken from.
// The name is a literal that the test compares.
constexpr uvo::SerObjDescriptor kTaskHeaderDescriptor =
    ser::MakeDescriptor<TaskHeader>("TaskHeader", kTaskHeaderFields);
constexpr uvo::SerObjDescriptor kReportEventTypeDescriptor =
    ser::MakeDescriptor<ReportEventType>("ReportEventType", kReportEventTypeFields);
constexpr uvo::SerObjDescriptor kNotificationDescriptor =
    ser::MakeDescriptor<Notification>("Notification", kNotificationFields);
constexpr uvo::SerObjDescriptor kDeviceControlEventDescriptor =
    ser::MakeDescriptor<DeviceControlEvent>("DeviceControlEvent", kDeviceControlEventFields);
constexpr uvo::SerObjDescriptor kWebControlReportEventDescriptor =
    ser::MakeDescriptor<WebControlReportEvent>("WebControlReportEvent", kWebControlReportEventFields);
constexpr uvo::SerObjDescriptor kEntAppControlEventDescriptor =
    ser::MakeDescriptor<EntAppControlEvent>("EntAppControlEvent", kEntAppControlEventFields);
constexpr uvo::SerObjDescriptor kProfileBaseDescriptor =
    ser::MakeDescriptor<ProfileBase>("ProfileBase", kProfileBaseFields);
constexpr uvo::SerObjDescriptor kEventDescriptor = ser::MakeDescriptor<Event>("Event", kEventFields);
constexpr uvo::SerObjDescriptor kEventsDescriptor = ser::MakeDescriptor<Events>("Events", kEventsFields);

}  // namespace product::agent_reports

namespace uvo {

// Ties the type to its descriptor, so that DescriptorOf returns this very object. A new record
// needs a field table, a descriptor and a slot here, and an entry in the map of type_registry.cpp,
// which is filled from these slots.
UVO_SER_DEFINE_SLOT(product::agent_reports::TaskHeader, product::agent_reports::kTaskHeaderDescriptor);
UVO_SER_DEFINE_SLOT(product::agent_reports::ReportEventType, product::agent_reports::kReportEventTypeDescriptor);
UVO_SER_DEFINE_SLOT(product::agent_reports::Notification, product::agent_reports::kNotificationDescriptor);
UVO_SER_DEFINE_SLOT(product::agent_reports::DeviceControlEvent, product::agent_reports::kDeviceControlEventDescriptor);
UVO_SER_DEFINE_SLOT(product::agent_reports::WebControlReportEvent,
                    product::agent_reports::kWebControlReportEventDescriptor);
UVO_SER_DEFINE_SLOT(product::agent_reports::EntAppControlEvent, product::agent_reports::kEntAppControlEventDescriptor);
UVO_SER_DEFINE_SLOT(product::agent_reports::ProfileBase, product::agent_reports::kProfileBaseDescriptor);
UVO_SER_DEFINE_SLOT(product::agent_reports::Event, product::agent_reports::kEventDescriptor);
UVO_SER_DEFINE_SLOT(product::agent_reports::Events, product::agent_reports::kEventsDescriptor);

}  // namespace uvo

namespace product::agent_reports {
namespace {

// In the order of VectorElement.
constexpr const uvo::SerVectorHelper* kVectorHelpers[] = {
    &ser::kValueVectorHelper<std::uint32_t>,
    &ser::kValueVectorHelper<std::uint8_t>,
    &ser::kValueVectorHelper<u16string_t>,
    &ser::kStructVectorHelper<Event>,
};
// Event has to stay the last enumerator: with four helpers its value must be 3. The check compares
// counts only, so the order of the rows must be kept by hand.
static_assert(std::size(kVectorHelpers) == static_cast<std::size_t>(VectorElement::Event) + 1);

}  // namespace

// Returns a helper that lives as long as the module, so callers may keep the reference. It is the
// same object that the field tables point to, and the test relies on that by comparing addresses.
const uvo::SerVectorHelper& AgentReportVectorHelper(VectorElement element) noexcept {
  // The enumerator is the index itself: WideText is 2 and picks the u16string_t helper. The
  // argument must be a named enumerator, as nothing here checks the range.
  return *kVectorHelpers[static_cast<std::size_t>(element)];
}

}  // namespace product::agent_reports
