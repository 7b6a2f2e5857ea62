// The agent-report records: their defaults, their descriptors' field tables, the record
// operations and vector helpers, and a binary round trip through the descriptors alone.

#include <ventrel/agent_reports.h>

#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/descriptor_impl.h>

#include "support/serializer_services.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <new>
#include <string>

namespace product::agent_reports {
namespace {

using uvo::types::u16string_t;

// "name:code" per field, the code in hex, with "/flags" where the field has any.
std::string Layout(const uvo::SerObjDescriptor& descriptor) {
  // The result is one string per record, so a single comparison covers names, codes, flags and
  // order together.
  std::string layout;
  // The longest item in these tables, reportEvent:4071FEFF/20010000, takes 29 characters; snprintf
  // would cut a longer one instead of overrunning the buffer.
  char item[96];
  for (const uvo::SerFieldDescriptor* field = descriptor.fields; !field->IsEnd(); ++field) {
    // Zero flags are left out to keep the expected strings short. The comma goes before an item,
    // so the first has none and nothing trails at the end.
    if (field->flags != 0)
      std::snprintf(item, sizeof item, "%s%s:%X/%X", layout.empty() ? "" : ",", field->name, field->type, field->flags);
    else
      std::snprintf(item, sizeof item, "%s%s:%X", layout.empty() ? "" : ",", field->name, field->type);
    layout += item;
  }
  return layout;
}

// Counts the fields without the terminator and, on the way, checks the terminator itself.
std::size_t FieldCount(const uvo::SerObjDescriptor& descriptor) {
  std::size_t count = 0;
  const uvo::SerFieldDescriptor* field = descriptor.fields;
  for (; !field->IsEnd(); ++field) ++count;
  // The loop leaves the pointer on the end entry, which must have type 0, no name and all flag
  // bits set.
  EXPECT_EQ(field->type, 0u);
  EXPECT_EQ(field->name, nullptr);
  EXPECT_EQ(field->flags, 0xFFFFFFFFu);
  return count;
}

// The numbers of an unset header are all ones, not zero. Failures are reported at the lines of
// this function, which is why callers set a trace with the record's name first.
void ExpectDefaultHeader(const TaskHeader& header) {
  EXPECT_EQ(header.pid, 0xFFFFFFFFFFFFFFFFu);
  EXPECT_EQ(header.taskId, 0xFFFFFFFFu);
  EXPECT_EQ(header.baseId, 0xFFFFFFFFu);
  EXPECT_TRUE(header.taskType.empty());
  EXPECT_TRUE(header.profile.empty());
}

TEST(AgentReportRecords, DefaultsOfTheEventRecords) {
  const DeviceControlEvent device;
  // An unset time differs between records: all ones in the device and application records, but
  // zero in the web record.
  EXPECT_EQ(device.dateTime, 0xFFFFFFFFu);
  EXPECT_EQ(device.accessGrantedTime, 0xFFFFFFFFu);
  EXPECT_EQ(device.pid, 0u);
  EXPECT_EQ(EntAppControlEvent().dateTime, 0xFFFFFFFFu);
  EXPECT_EQ(WebControlReportEvent().dateTime, 0u);
  EXPECT_FALSE(WebControlReportEvent().defaultRuleUsed);
  const ReportEventType report;
  EXPECT_EQ(report.pid, 0u) << "the event's own pid, not the header's";
  EXPECT_EQ(report.severity, 0u);
  {
    SCOPED_TRACE("ReportEventType");
    ExpectDefaultHeader(report.taskHeader);
  }
  {
    SCOPED_TRACE("Notification");
    // The temporary lives until the end of the full expression, so the reference passed into the
    // helper stays valid during the call.
    ExpectDefaultHeader(Notification().reportEvent.taskHeader);
    EXPECT_TRUE(Notification().serializedData.empty());
  }
  {
    SCOPED_TRACE("DeviceControlEvent");
    ExpectDefaultHeader(device.taskHeader);
  }
  {
    SCOPED_TRACE("WebControlReportEvent");
    ExpectDefaultHeader(WebControlReportEvent().taskHeader);
  }
  {
    SCOPED_TRACE("EntAppControlEvent");
    ExpectDefaultHeader(EntAppControlEvent().taskHeader);
  }
  EXPECT_TRUE(Events().events.empty());
}

// One expected row per record, compared with what its descriptor says.
struct RecordRow {
  const uvo::SerObjDescriptor* descriptor;
  std::uint32_t id;
  const char* name;
  std::size_t size;
  // Excludes the terminator, as FieldCount does.
  std::size_t fields;
};

TEST(AgentReportDescriptors, IdNameSizeAndFieldCountOfEachRecord) {
  using uvo::DescriptorOf;
  // The ids are literals, so an accidental change of one fails the test. The sizes come from
  // sizeof, because they depend on the platform's layout.
  const RecordRow rows[] = {
      {DescriptorOf<TaskHeader>(), 0xFFE9E9FF, "TaskHeader", sizeof(TaskHeader), 5},
      {DescriptorOf<ReportEventType>(), 0x4071FEFF, "ReportEventType", sizeof(ReportEventType), 26},
      {DescriptorOf<Notification>(), 0xFFDD77FF, "Notification", sizeof(Notification), 5},
      {DescriptorOf<DeviceControlEvent>(), 0xB6D86BB5, "DeviceControlEvent", sizeof(DeviceControlEvent), 20},
      {DescriptorOf<WebControlReportEvent>(), 0xBF12FEFF, "WebControlReportEvent", sizeof(WebControlReportEvent),
       23},
      {DescriptorOf<EntAppControlEvent>(), 0x9F17124A, "EntAppControlEvent", sizeof(EntAppControlEvent), 21},
      {DescriptorOf<ProfileBase>(), 0xFFE9F3FF, "ProfileBase", sizeof(ProfileBase), 8},
      {DescriptorOf<Event>(), 0x6EE34D77, "Event", sizeof(Event), 8},
      {DescriptorOf<Events>(), 0xD501C8D9, "Events", sizeof(Events), 1},
  };
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Fatal on purpose, since the lines below read through the pointer.
    ASSERT_NE(row.descriptor, nullptr);
    EXPECT_EQ(row.descriptor->serializationId, row.id);
    EXPECT_STREQ(row.descriptor->name, row.name);
    EXPECT_EQ(row.descriptor->size, row.size);
    EXPECT_EQ(FieldCount(*row.descriptor), row.fields);
  }
}

// Names are the keys of stored records and the order is the order of the binary form.
TEST(AgentReportDescriptors, FieldNamesTypeCodesAndFlagsInOrder) {
  using uvo::DescriptorOf;
  // Read pid:13 as the field pid with type code 0x13, a 64-bit integer, and no flags.
  EXPECT_EQ(Layout(*DescriptorOf<TaskHeader>()), "pid:13,taskId:12,baseId:12,taskType:40,profile:40");
  // The first item shows an embedded record: its code is TaskHeader's serialization id, the one
  // listed for it in the test above.
  EXPECT_EQ(Layout(*DescriptorOf<ReportEventType>()),
            "taskHeader:FFE9E9FF/20010000,extraInfo:13,objectId:13,oldObjectId:13,detectName:13,userName:13,"
            "userOrigin:F,timestamp:13,pid:13,appId:12,error:12,eventId:11,action:F,decisionReason:11,objectType:F,"
            "taskGroup:F,taskID:F,verdict:11,detectType:F,detectDanger:F,isExact:F,severity:F,detectRecordId:13,"
            "detectRecordRevision:12,detectRecordType:12,detectBaseRevision:13");
  // In serializedData:F/2000 the F is the code of one byte and 2000 is the vector flag.
  EXPECT_EQ(Layout(*DescriptorOf<Notification>()),
            "reportEvent:4071FEFF/20010000,sessionId:13,eventText:40,serializedData:F/2000,serializedId:12");
  EXPECT_EQ(Layout(*DescriptorOf<DeviceControlEvent>()),
            "taskHeader:FFE9E9FF/20010000,eventID:12,eventId:13,dateTime:12,principal:40,deviceCategory:12,"
            "deviceType:12,deviceId:40,vidPid:40,deviceName:40,operation:12,verdict:12,accessRuleId:12,"
            "applicationName:40,filename:40,computer:40,severity:F,accessGrantedTime:12,accessDurationHours:12,pid:12");
  EXPECT_EQ(Layout(*DescriptorOf<WebControlReportEvent>()),
            "taskHeader:FFE9E9FF/20010000,eventID:12,severity:F,eventId:13,dateTime:12,url:40,verdict:12,ruleName:40,"
            "contentCategories:12/2000,formatCategories:12/2000,principals:40/2000,urlMasks:40/2000,"
            "urlCategories:40/2000,userName:40,defaultRuleUsed:26,direction:12,firstPacket:26,allowedWarn:26,"
            "cached:26,continueLink:26,continueLinkScope:12,appId:12,pid:13");
  EXPECT_EQ(Layout(*DescriptorOf<EntAppControlEvent>()),
            "taskHeader:FFE9E9FF/20010000,eventID:12,severity:F,eventId:13,dateTime:12,fileName:40,fileVersion:40,"
            "moduleId:13,productName:40,productVersion:40,filePath:40,vendorName:40,qnCategory:40,description:40,"
            "verdict:F,customCategoryName:40,customCategoryId:40,testRule:26,userName:40,fileHash:40,userSID:40");
  EXPECT_EQ(Layout(*DescriptorOf<ProfileBase>()),
            "runtimeId:12,type:21,name:21,lastError:12,state:12,stopStateReason:40,initiatorUserName:40,"
            "initiatorDomainName:40");
  EXPECT_EQ(Layout(*DescriptorOf<Event>()),
            "eventId:11,timestamp:13,eventSeverity:F,taskGroup:F,taskId:F,objectName:40,detectType:F,detectName:40");
  // A vector of records combines both forms: Event's id as the code, and flags made of the vector
  // bit 2000 and the bit 10000 that embedded records carry as well.
  EXPECT_EQ(Layout(*DescriptorOf<Events>()), "events:6EE34D77/12000");
}

TEST(AgentReportDescriptors, EmbeddedRecordsAndVectorsReachTheirDescriptorsAndHelpers) {
  using uvo::DescriptorOf;
  // Each embedded record is the first field of its owner, hence index 0 throughout.
  const struct {
    const uvo::SerFieldDescriptor* field;
    const uvo::SerObjDescriptor* nested;
  } embedded[] = {
      {&DescriptorOf<ReportEventType>()->fields[0], DescriptorOf<TaskHeader>()},
      {&DescriptorOf<DeviceControlEvent>()->fields[0], DescriptorOf<TaskHeader>()},
      {&DescriptorOf<WebControlReportEvent>()->fields[0], DescriptorOf<TaskHeader>()},
      {&DescriptorOf<EntAppControlEvent>()->fields[0], DescriptorOf<TaskHeader>()},
      {&DescriptorOf<Notification>()->fields[0], DescriptorOf<ReportEventType>()},
  };
  // Taken from the first row as the reference for the other TaskHeader fields.
  const uvo::SerFieldTypeInfo* headerInfo = embedded[0].field->TypeInfo();
  for (const auto& row : embedded) {
    SCOPED_TRACE(row.field->name);
    const uvo::SerFieldTypeInfo* info = row.field->TypeInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->flags, 0x20010000u);
    EXPECT_EQ(info->size, row.nested->size);
    // Compares addresses: the nested type must lead to the very descriptor that DescriptorOf
    // returns, not to an equal copy.
    EXPECT_EQ(info->Descriptor(), row.nested);
    // Leaves out the Notification row, whose nested record is ReportEventType and so has a type
    // info of its own.
    if (row.nested == DescriptorOf<TaskHeader>()) {
      EXPECT_EQ(info, headerInfo) << "one shared nested type";
    }
  }
  const auto& web = *DescriptorOf<WebControlReportEvent>();
  // Field 8 is contentCategories and field 10, below, is principals. A row inserted before them in
  // the table shifts both indexes.
  EXPECT_EQ(web.fields[8].VectorHelper(), &AgentReportVectorHelper(VectorElement::UInt32));
  EXPECT_EQ(web.fields[10].VectorHelper(), &AgentReportVectorHelper(VectorElement::WideText));
  EXPECT_EQ(DescriptorOf<Notification>()->fields[3].VectorHelper(), &AgentReportVectorHelper(VectorElement::UInt8));
  EXPECT_EQ(DescriptorOf<Events>()->fields[0].VectorHelper(), &AgentReportVectorHelper(VectorElement::Event));
  // Fields without type info must state their size in the field itself.
  for (const uvo::SerFieldDescriptor* field = web.fields; !field->IsEnd(); ++field)
    if (field->typeInfo == nullptr) {
      EXPECT_NE(field->size, 0u) << field->name;
    }
}

TEST(AgentReportVectorHelpers, ElementSizesDescriptorsAndBounds) {
  // A null descriptor marks the elements that are plain values; only Event is a record with a
  // descriptor.
  const struct {
    VectorElement element;
    std::uint32_t size;
    const uvo::SerObjDescriptor* descriptor;
  } rows[] = {
      {VectorElement::UInt32, 4, nullptr},
      {VectorElement::UInt8, 1, nullptr},
      {VectorElement::WideText, sizeof(u16string_t), nullptr},
      {VectorElement::Event, sizeof(Event), uvo::DescriptorOf<Event>()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.element));
    const uvo::SerVectorHelper& helper = AgentReportVectorHelper(row.element);
    std::uint32_t size = 0;
    EXPECT_EQ(helper.GetElementSize(&size), uvo::sOk);
    EXPECT_EQ(size, row.size);
    // Starts out as some other valid descriptor, so the check below proves that the helper clears
    // the pointer when it answers eNotFound.
    const uvo::SerObjDescriptor* descriptor = uvo::DescriptorOf<Events>();
    EXPECT_EQ(helper.GetElementDescriptor(&descriptor), row.descriptor != nullptr ? uvo::sOk : uvo::eNotFound);
    EXPECT_EQ(descriptor, row.descriptor);
    // A null vector or a null result pointer is refused with an error and not dereferenced.
    EXPECT_EQ(helper.Resize(nullptr, 1), uvo::eInvalidArgument);
    EXPECT_EQ(helper.GetElementSize(nullptr), uvo::eInvalidArgument);
  }

  // The second part works on a real vector through the type-erased helper.
  Events events;
  const uvo::SerVectorHelper& helper = AgentReportVectorHelper(VectorElement::Event);
  ASSERT_EQ(helper.Resize(&events.events, 2), uvo::sOk);
  events.events[0].eventId = 3;
  events.events[0].objectName = u"kept";
  // Growing from 2 to 3 must keep the existing elements and give the new one its defaults.
  ASSERT_EQ(helper.Resize(&events.events, 3), uvo::sOk);
  EXPECT_EQ(events.events[0].objectName, u"kept");
  EXPECT_EQ(events.events[2].eventId, 0u);
  EXPECT_TRUE(events.events[2].objectName.empty());
  std::uint32_t count = 0;
  EXPECT_EQ(helper.GetSize(&events.events, &count), uvo::sOk);
  EXPECT_EQ(count, 3u);
  void* item = nullptr;
  EXPECT_EQ(helper.GetItem(&events.events, 2, &item), uvo::sOk);
  EXPECT_EQ(item, &events.events[2]);
  // Holds a known address, so that a write by the failing call would be noticed. Index 3 is the
  // first one past a vector of three.
  void* untouched = &events;
  EXPECT_EQ(helper.GetItem(&events.events, 3, &untouched), uvo::eInvalidArgument);
  EXPECT_EQ(untouched, &events);
  // A count that cannot be met is reported as an error, and the vector keeps its three elements.
  EXPECT_EQ(helper.Resize(&events.events, 0xFFFFFFFF), uvo::eOutOfMemory);
  EXPECT_EQ(events.events.size(), 3u);
  // Shrinking drops elements from the end, so the first one survives.
  EXPECT_EQ(helper.Resize(&events.events, 1), uvo::sOk);
  EXPECT_EQ(events.events[0].eventId, 3u);
}

TEST(AgentReportOperations, ConstructCopiesDeeplyOrGivesTheDefaults) {
  // The operations are called through the descriptor's helper, which sees records only as untyped
  // memory.
  const uvo::SerObjDescriptorHelper& helper = *uvo::DescriptorOf<DeviceControlEvent>()->helper;
  // Raw storage with the record's alignment; no object exists in it until Construct runs.
  alignas(DeviceControlEvent) unsigned char place[sizeof(DeviceControlEvent)];
  // A null source asks for a record with its defaults.
  helper.Construct(place, nullptr);
  // std::launder gives a usable pointer to the object that was created inside the byte array.
  auto& fresh = *std::launder(reinterpret_cast<DeviceControlEvent*>(place));
  EXPECT_EQ(fresh.dateTime, 0xFFFFFFFFu);
  EXPECT_EQ(fresh.taskHeader.taskId, 0xFFFFFFFFu);
  // Text of this length needs storage of its own outside the string object, so a copy that shared
  // it would be caught below.
  fresh.deviceName = u"a long enough device name to leave the inline buffer";
  fresh.taskHeader.profile = u"profile";

  alignas(DeviceControlEvent) unsigned char second[sizeof(DeviceControlEvent)];
  // With a source given, Construct makes a copy of it.
  helper.Construct(second, &fresh);
  auto& copy = *std::launder(reinterpret_cast<DeviceControlEvent*>(second));
  EXPECT_EQ(copy.deviceName, fresh.deviceName);
  EXPECT_NE(copy.deviceName.data(), fresh.deviceName.data());
  // Changes the copy in a direct member and in the nested header; neither change may reach the
  // original.
  copy.deviceName = u"changed";
  copy.taskHeader.profile = u"other";
  EXPECT_EQ(fresh.deviceName, u"a long enough device name to leave the inline buffer");
  EXPECT_EQ(fresh.taskHeader.profile, u"profile");
  // Destroy ends the object's life without freeing memory, which is right for storage on the
  // stack.
  helper.Destroy(second);
  helper.Destroy(place);

  uvo::test::CountingAllocator allocator;
  // With the allocator failing, Create must return null and leave no block behind.
  allocator.FailAll();
  EXPECT_EQ(uvo::DescriptorOf<Events>()->helper->Create(nullptr, &allocator), nullptr);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST(AgentReportOperations, AssignDuplicatesAndMoveEmptiesTheSource) {
  Events source;
  source.events.resize(2);
  source.events[1].detectName = u"detected";
  Events target;
  // Holds more elements than the source, so the size check after Assign shows that the old content
  // is replaced and not extended.
  target.events.resize(5);
  const uvo::SerObjDescriptorHelper& helper = *uvo::DescriptorOf<Events>()->helper;

  // The source comes first and the target second, the reverse of a C++ assignment.
  helper.Assign(&source, &target);
  ASSERT_EQ(target.events.size(), 2u);
  EXPECT_EQ(target.events[1].detectName, u"detected");
  // Assign must leave its source as it was.
  EXPECT_EQ(source.events.size(), 2u);

  Events moved;
  // Unlike Assign, Move takes the elements out of the source, which is checked to be empty
  // afterwards.
  EXPECT_TRUE(helper.Move(&source, &moved));
  ASSERT_EQ(moved.events.size(), 2u);
  EXPECT_EQ(moved.events[1].detectName, u"detected");
  EXPECT_TRUE(source.events.empty());
}

// A record read back from the binary form of `record`, destroyed and freed with the holder.
template <class T>
class ReadBack {
 public:
  // Serializes the record into a buffer from the allocator, then lets the serializer create a new
  // object from it. The services must have been set up over the same allocator, because the
  // destructor returns the object there.
  ReadBack(uvo::test::SerializerServices& services, uvo::test::CountingAllocator& allocator, const T& record)
      : allocator_(allocator) {
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(services.Serializer()->Serialize(&record, uvo::DescriptorOf<T>(), &allocator, &buffer, &size),
              uvo::sOk);
    // A constructor cannot use the fatal assertions, so it stops here with back_ still null. Tests
    // therefore check get() before they read the record.
    if (buffer == nullptr) return;
    // Starts null, so the object is made by Deserialize and not supplied by the caller.
    void* object = nullptr;
    EXPECT_EQ(services.Serializer()->Deserialize(buffer, size, &object, uvo::DescriptorOf<T>()), uvo::sOk);
    // The buffer is not needed once the object exists; the record does not point into it.
    allocator.Free(buffer);
    back_ = static_cast<T*>(object);
  }
  ReadBack(const ReadBack&) = delete;
  ReadBack& operator=(const ReadBack&) = delete;
  // The order matters: Destroy releases what the members own, then Free returns the block that
  // held the record.
  ~ReadBack() {
    if (back_ == nullptr) return;
    uvo::DescriptorOf<T>()->helper->Destroy(back_);
    allocator_.Free(back_);
  }

  const T* get() const noexcept { return back_; }
  const T* operator->() const noexcept { return back_; }

 private:
  // Must outlive this holder.
  uvo::test::CountingAllocator& allocator_;
  T* back_ = nullptr;
};

// Every member kind through the binary form and back: a wrong offset, size or helper shows here.
TEST(AgentReportSerialization, RecordsSurviveTheBinaryForm) {
  // Declared before the services so that it outlives them, and its count can be read after they
  // are gone.
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  locator.Set(uvo::ITracer::Iid, &tracer);
  {
    // The inner scope ends the services before the final count of live blocks.
    uvo::test::SerializerServices services(locator);
    ASSERT_EQ(services.Status(), uvo::sOk);

    WebControlReportEvent web;
    // Each byte differs, so a shifted, swapped or shortened value cannot pass for the right one.
    web.taskHeader.pid = 0x1122334455667788;
    web.taskHeader.taskType = u"wc";
    web.severity = 4;
    // Does not fit in 32 bits, so it would show a field handled as too narrow.
    web.eventId = 0xA0A0A0A0A0A0;
    web.url = u"https://example.test/";
    web.contentCategories = uvo::types::vector_t<std::uint32_t>({7u, 0xFFFFFFFFu});
    web.principals = uvo::types::vector_t<u16string_t>({u16string_t(u"alice"), u16string_t(u"bob")});
    web.cached = true;
    web.pid = 42;
    {
      // The record type is deduced from the last argument. The inner block frees the copy before
      // the next record is tried.
      const ReadBack back(services, allocator, web);
      ASSERT_NE(back.get(), nullptr);
      EXPECT_EQ(back->taskHeader.pid, web.taskHeader.pid);
      // Was never set, so the header's default has to make the trip as well.
      EXPECT_EQ(back->taskHeader.taskId, 0xFFFFFFFFu);
      EXPECT_EQ(back->taskHeader.taskType, u"wc");
      EXPECT_EQ(back->severity, 4u);
      EXPECT_EQ(back->eventId, web.eventId);
      EXPECT_EQ(back->url, web.url);
      EXPECT_EQ(back->contentCategories.size(), 2u);
      EXPECT_EQ(back->contentCategories[1], 0xFFFFFFFFu);
      ASSERT_EQ(back->principals.size(), 2u);
      EXPECT_EQ(back->principals[1], u"bob");
      EXPECT_TRUE(back->cached);
      // A flag next to one that was set; a wrong offset or size among the bools would show here.
      EXPECT_FALSE(back->firstPacket);
      EXPECT_EQ(back->pid, 42u);
    }

    // Covers two levels of embedding and a vector of bytes.
    Notification note;
    note.reportEvent.detectName = 0xDEADBEEFCAFE;
    note.reportEvent.taskHeader.profile = u"p";
    // Uses the top bit of its 16, so a narrower or shifted field would change it.
    note.reportEvent.eventId = 0xBEEF;
    note.eventText = u"text";
    // The last byte has all bits set, to show that bytes come back as unsigned values.
    note.serializedData = uvo::types::vector_t<std::uint8_t>({1, 2, 255});
    note.serializedId = 9;
    {
      const ReadBack noteBack(services, allocator, note);
      ASSERT_NE(noteBack.get(), nullptr);
      EXPECT_EQ(noteBack->reportEvent.detectName, 0xDEADBEEFCAFEu);
      EXPECT_EQ(noteBack->reportEvent.taskHeader.profile, u"p");
      EXPECT_EQ(noteBack->reportEvent.eventId, 0xBEEFu);
      EXPECT_EQ(noteBack->eventText, u"text");
      ASSERT_EQ(noteBack->serializedData.size(), 3u);
      EXPECT_EQ(noteBack->serializedData[2], 255u);
      EXPECT_EQ(noteBack->serializedId, 9u);
    }

    // Narrow strings are ProfileBase's alone.
    ProfileBase profile;
    profile.runtimeId = 5;
    profile.type = "scan";
    // Longer than the inline buffer, so the narrow string's separate storage is both restored and
    // freed.
    profile.name = "a narrow name long enough to leave the inline buffer";
    profile.state = 0xFFFFFFFF;
    profile.initiatorDomainName = u"domain";
    {
      const ReadBack profileBack(services, allocator, profile);
      ASSERT_NE(profileBack.get(), nullptr);
      EXPECT_EQ(profileBack->runtimeId, 5u);
      EXPECT_EQ(profileBack->type, "scan");
      EXPECT_EQ(profileBack->name, profile.name);
      // Left unset, and zero by default, unlike the all-ones numbers of TaskHeader.
      EXPECT_EQ(profileBack->lastError, 0u);
      EXPECT_EQ(profileBack->state, 0xFFFFFFFFu);
      EXPECT_TRUE(profileBack->stopStateReason.empty());
      EXPECT_EQ(profileBack->initiatorDomainName, u"domain");
    }
  }
  // Each buffer, record and service allocation must have been returned by now; a leak in Destroy
  // or in a vector helper would leave a block counted.
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

}  // namespace
}  // namespace product::agent_reports
