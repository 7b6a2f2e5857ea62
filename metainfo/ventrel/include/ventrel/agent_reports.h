/*
 * Plain data structs that carry agent events to the serialization framework, with a default for
 * each number and flag. Each of the nine has its own SerializationId and is declared as described
 * at the end. They nest: TaskHeader opens ReportEventType and the three control events,
 * ReportEventType sits inside Notification, and Events holds a vector of Event. Vector fields also
 * need a helper, chosen by element type through AgentReportVectorHelper. Similar field names
 * differ in width, type and default between records, so check each struct before copying values
 * across.
 */
#pragma once
// Records the protection agent reports about its tasks and the events its components raise. Only
// their descriptors know them here; the console plug-in compiles the same definitions.

#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace product::agent_reports {

// Starting values for fields where 0 could be mistaken for a real value: an untouched field reads
// as 0xFFFFFFFF, or its 64-bit counterpart.
inline constexpr std::uint32_t kAllOnes32 = 0xFFFFFFFF;
inline constexpr std::uint64_t kAllOnes64 = 0xFFFFFFFFFFFFFFFF;

// The header of the task that raised a report.
struct TaskHeader {
  // A static constant of the type: it takes no room in an instance, and the ids in this header are
  // all different.
  static constexpr std::uint32_t SerializationId = 0xFFE9E9FF;
  std::uint64_t pid = kAllOnes64;
  std::uint32_t taskId = kAllOnes32;
  std::uint32_t baseId = kAllOnes32;
  uvo::types::u16string_t taskType;
  uvo::types::u16string_t profile;
};

// `detectName` and `userName` are numbers, not texts.
struct ReportEventType {
  static constexpr std::uint32_t SerializationId = 0x4071FEFF;
  TaskHeader taskHeader;
  std::uint64_t extraInfo = 0;
  std::uint64_t objectId = 0;
  std::uint64_t oldObjectId = 0;
  std::uint64_t detectName = 0;
  std::uint64_t userName = 0;
  std::uint8_t userOrigin = 0;
  std::uint64_t timestamp = 0;
  // Separate from taskHeader.pid and with another default: this one starts at 0, the header's at
  // all ones.
  std::uint64_t pid = 0;
  std::uint32_t appId = 0;
  std::uint32_t error = 0;
  std::uint16_t eventId = 0;
  std::uint8_t action = 0;
  std::uint16_t decisionReason = 0;
  std::uint8_t objectType = 0;
  std::uint8_t taskGroup = 0;
  // Eight bits wide, while taskHeader.taskId has 32, so the header's default of all ones would not
  // fit here.
  std::uint8_t taskID = 0;
  std::uint16_t verdict = 0;
  std::uint8_t detectType = 0;
  std::uint8_t detectDanger = 0;
  std::uint8_t isExact = 0;
  std::uint8_t severity = 0;
  std::uint64_t detectRecordId = 0;
  std::uint32_t detectRecordRevision = 0;
  std::uint32_t detectRecordType = 0;
  std::uint64_t detectBaseRevision = 0;
};

struct Notification {
  static constexpr std::uint32_t SerializationId = 0xFFDD77FF;
  ReportEventType reportEvent;
  std::uint64_t sessionId = 0;
  uvo::types::u16string_t eventText;
  // Raw bytes, the one vector here that uses VectorElement::UInt8.
  uvo::types::vector_t<std::uint8_t> serializedData;
  std::uint32_t serializedId = 0;
};

struct DeviceControlEvent {
  static constexpr std::uint32_t SerializationId = 0xB6D86BB5;
  TaskHeader taskHeader;
  // Two fields differ only in the case of the last letter: eventID has 32 bits and eventId has 64.
  // A mix-up compiles and may cut the value short. The web and application control events have the
  // same pair.
  std::uint32_t eventID = 0;
  std::uint64_t eventId = 0;
  std::uint32_t dateTime = kAllOnes32;
  uvo::types::u16string_t principal;
  std::uint32_t deviceCategory = 0;
  std::uint32_t deviceType = 0;
  uvo::types::u16string_t deviceId;
  uvo::types::u16string_t vidPid;
  uvo::types::u16string_t deviceName;
  std::uint32_t operation = 0;
  std::uint32_t verdict = 0;
  std::uint32_t accessRuleId = 0;
  uvo::types::u16string_t applicationName;
  uvo::types::u16string_t filename;
  uvo::types::u16string_t computer;
  std::uint8_t severity = 0;
  std::uint32_t accessGrantedTime = kAllOnes32;
  std::uint32_t accessDurationHours = 0;
  // 32 bits here, although the header's pid has 64; assigning one to the other can lose the upper
  // half.
  std::uint32_t pid = 0;
};

struct WebControlReportEvent {
  static constexpr std::uint32_t SerializationId = 0xBF12FEFF;
  TaskHeader taskHeader;
  std::uint32_t eventID = 0;
  std::uint8_t severity = 0;
  std::uint64_t eventId = 0;
  // Starts at 0, unlike dateTime in the device and application control events, which starts at all
  // ones. A test for an untouched time must know which record it has.
  std::uint32_t dateTime = 0;
  uvo::types::u16string_t url;
  std::uint32_t verdict = 0;
  uvo::types::u16string_t ruleName;
  uvo::types::vector_t<std::uint32_t> contentCategories;
  uvo::types::vector_t<std::uint32_t> formatCategories;
  uvo::types::vector_t<uvo::types::u16string_t> principals;
  uvo::types::vector_t<uvo::types::u16string_t> urlMasks;
  uvo::types::vector_t<uvo::types::u16string_t> urlCategories;
  uvo::types::u16string_t userName;
  bool defaultRuleUsed = false;
  std::uint32_t direction = 0;
  bool firstPacket = false;
  bool allowedWarn = false;
  bool cached = false;
  bool continueLink = false;
  std::uint32_t continueLinkScope = 0;
  std::uint32_t appId = 0;
  std::uint64_t pid = 0;
};

struct EntAppControlEvent {
  static constexpr std::uint32_t SerializationId = 0x9F17124A;
  TaskHeader taskHeader;
  std::uint32_t eventID = 0;
  std::uint8_t severity = 0;
  std::uint64_t eventId = 0;
  std::uint32_t dateTime = kAllOnes32;
  uvo::types::u16string_t fileName;
  uvo::types::u16string_t fileVersion;
  std::uint64_t moduleId = 0;
  uvo::types::u16string_t productName;
  uvo::types::u16string_t productVersion;
  uvo::types::u16string_t filePath;
  uvo::types::u16string_t vendorName;
  uvo::types::u16string_t qnCategory;
  uvo::types::u16string_t description;
  // The width of verdict depends on the record: 8 bits here, 16 in ReportEventType, 32 in the
  // device and web control events.
  std::uint8_t verdict = 0;
  uvo::types::u16string_t customCategoryName;
  uvo::types::u16string_t customCategoryId;
  bool testRule = false;
  uvo::types::u16string_t userName;
  uvo::types::u16string_t fileHash;
  uvo::types::u16string_t userSID;
};

struct ProfileBase {
  static constexpr std::uint32_t SerializationId = 0xFFE9F3FF;
  std::uint32_t runtimeId = 0;
  // type and name are narrow strings, while the texts further down are UTF-16, so they can't be
  // assigned to each other without conversion.
  uvo::types::string_t type;
  uvo::types::string_t name;
  std::uint32_t lastError = 0;
  std::uint32_t state = 0;
  uvo::types::u16string_t stopStateReason;
  uvo::types::u16string_t initiatorUserName;
  uvo::types::u16string_t initiatorDomainName;
};

// One integrity-monitoring event.
struct Event {
  static constexpr std::uint32_t SerializationId = 0x6EE34D77;
  std::uint16_t eventId = 0;
  std::uint64_t timestamp = 0;
  std::uint8_t eventSeverity = 0;
  std::uint8_t taskGroup = 0;
  std::uint8_t taskId = 0;
  uvo::types::u16string_t objectName;
  std::uint8_t detectType = 0;
  // A text here, whereas ReportEventType::detectName is a number.
  uvo::types::u16string_t detectName;
};

// Wraps the vector in a record, which gives a whole batch of events a SerializationId of its own.
struct Events {
  static constexpr std::uint32_t SerializationId = 0xD501C8D9;
  uvo::types::vector_t<Event> events;
};

}  // namespace product::agent_reports

namespace uvo {

// Records that occur inside others, such as TaskHeader and Event, are declared too, not just the
// outer ones.
UVO_SER_DECLARE_DESCRIBED(product::agent_reports::TaskHeader);
UVO_SER_DECLARE_DESCRIBED(product::agent_reports::ReportEventType);
UVO_SER_DECLARE_DESCRIBED(product::agent_reports::Notification);
UVO_SER_DECLARE_DESCRIBED(product::agent_reports::DeviceControlEvent);
UVO_SER_DECLARE_DESCRIBED(product::agent_reports::WebControlReportEvent);
UVO_SER_DECLARE_DESCRIBED(product::agent_reports::EntAppControlEvent);
UVO_SER_DECLARE_DESCRIBED(product::agent_reports::ProfileBase);
UVO_SER_DECLARE_DESCRIBED(product::agent_reports::Event);
UVO_SER_DECLARE_DESCRIBED(product::agent_reports::Events);

}  // namespace uvo

namespace product::agent_reports {

// The element types of the records' vector fields.
enum class VectorElement { UInt32, UInt8, WideText, Event };

// The result is a reference, so there is no null to test for and nothing for the caller to free.
// The four enumerators cover the vector fields above; a vector of another element type needs a new
// one.
const uvo::SerVectorHelper& AgentReportVectorHelper(VectorElement element) noexcept;

}  // namespace product::agent_reports
