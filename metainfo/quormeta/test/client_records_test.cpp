/*
 * Checks the client records from four sides: default values, the descriptors that list their
 * serialized fields, the helpers that resize and index their lists, and the move, copy and
 * construct operations. It then sends records through a binary serializer. Descriptors and list
 * helpers are compared by address, so lookup by type, by id and by list position must lead to the
 * same objects. Copying a record takes members that have no field entry, while serializing leaves
 * them at the receiver's value. The serializer tests share a fixture that registers the
 * descriptors before use and counts allocator blocks at the end.
 */
#include <quormeta/client_records.h>

#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/descriptor_impl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "support/serializer_services.h"

namespace {

using namespace quor_service;
using namespace quor_service::connection;
using namespace quor_service::security;
using namespace quor_service::tenants;
using quormeta::VectorElement;
using uvo::types::byte_vector_t;
using uvo::types::u16string_t;
using uvo::types::vector_t;

// The list takes constants from 0 to 255; a larger one is a narrowing error at compile time.
byte_vector_t Bytes(std::initializer_list<unsigned char> bytes) {
  return byte_vector_t(bytes);
}

// Copies into a standard vector so that EXPECT_EQ can compare the bytes with a literal one. The
// braces select the iterator-range constructor, because iterators do not convert to unsigned char.
std::vector<unsigned char> Plain(const byte_vector_t& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Joins the field names in table order, so a comparison with the result checks the order as well.
// The table carries no count and is walked up to its end entry; a table that holds only that entry
// gives an empty string, as the QuorAgentProtectionSpan row expects.
std::string Names(const uvo::SerObjDescriptor& descriptor) {
  std::string names;
  for (const uvo::SerFieldDescriptor* field = descriptor.fields; !field->IsEnd(); ++field) {
    if (!names.empty()) names += ',';
    names += field->name;
  }
  return names;
}

// Searches the table linearly and compares the text of the names, not their pointers. A miss is
// reported but still returns the first entry, because a reference has to refer to something. The
// caller goes on, so its later expectations may fail too.
const uvo::SerFieldDescriptor& FieldNamed(const uvo::SerObjDescriptor& descriptor, const std::string& name) {
  for (const uvo::SerFieldDescriptor* field = descriptor.fields; !field->IsEnd(); ++field)
    if (name == field->name) return *field;
  // The non-fatal macro is needed here: the fatal ones return without a value and do not compile
  // in a function that returns a reference.
  ADD_FAILURE() << "no field " << name << " in " << descriptor.name;
  return *descriptor.fields;
}

// Later tests lean on these values: a receiver that still shows 1800000 or 10000 after a round
// trip proves that the sender's periods did not travel.
TEST(ClientRecordDefaults, AreTheDocumentedValues) {
  const QuorClientSettings settings;
  EXPECT_TRUE(settings.serviceAddress.empty());
  EXPECT_EQ(settings.servicePort, 7271);
  EXPECT_EQ(settings.connectionTimeOut, 15000);
  EXPECT_EQ(settings.requestTimeOut, 15000);
  EXPECT_TRUE(settings.certificate.empty());
  EXPECT_TRUE(settings.userAgent.productName.empty() && settings.userAgent.componentName.empty() &&
              settings.userAgent.buildVersion.empty());
  EXPECT_EQ(QuorClientStatistics().lastHttpResponseCode, 200);
  EXPECT_EQ(QuorClientStatistics().lastRequestResult, 0);
  EXPECT_EQ(InfrastructureItem().updatePeriod, 300);
  EXPECT_EQ(QuorConnectionInfoRequest().requestFlags, 15);
  EXPECT_EQ(QuorConnectionInfoRequest().servicePort, 0);
  const QuorReportAgentProtectionPacket packet;
  EXPECT_EQ(packet.start, 0u);
  EXPECT_EQ(packet.sendPeriod, 1800000u);
  EXPECT_EQ(packet.pollPeriod, 10000u);
  // The count of 1, not 0, lets the resize and round-trip tests tell a constructed span from
  // zeroed memory.
  EXPECT_EQ(QuorAgentProtectionSpan().startTick, 0);
  EXPECT_EQ(QuorAgentProtectionSpan().ticksCount, 1);
  EXPECT_TRUE(QuorCertificateField().fieldValue.IsEmpty());
  EXPECT_EQ(QuorCertificateField().fieldValue.GetKind(), 0);
}

// Constructed through the descriptor without a source, each record takes its own defaults.
TEST(ClientRecordDefaults, DescriptorConstructionGivesTheDefaults) {
  const uvo::SerObjDescriptor& descriptor = *uvo::DescriptorOf<InfrastructureItem>();
  // Raw storage with the record's size and alignment. Declaring a real InfrastructureItem would
  // run its constructor and hide a Construct that does nothing.
  alignas(InfrastructureItem) unsigned char place[sizeof(InfrastructureItem)];
  descriptor.helper->Construct(place, nullptr);
  // The array's address does not formally point to the object later created in it; std::launder
  // gives a pointer that does.
  auto& item = *std::launder(reinterpret_cast<InfrastructureItem*>(place));
  EXPECT_EQ(item.updatePeriod, 300);
  EXPECT_TRUE(item.warnings.empty());
  // No destructor runs by itself for an object placed in a byte array, so its strings and its list
  // would keep their memory without this call.
  descriptor.helper->Destroy(place);
}

// One expected descriptor. The fields string uses the comma-joined form that Names returns.
struct RecordRow {
  std::uint32_t id;
  const char* name;
  std::uint32_t size;
  const char* fields;
};

// The rows stand in the same order as ClientRecordDescriptors(), since the two are matched by
// index; a new record needs its row at the same position. Members without a field entry are absent
// from the strings: InventoryItem has an id member, yet its row starts with type.
TEST(ClientRecordDescriptors, NameIdSizeAndFieldsOfEachRecord) {
  const RecordRow rows[] = {
      {0xC729A0E4, "QuorUserAgentInfo", sizeof(QuorUserAgentInfo), "productName,componentName,buildVersion"},
      {0x5B7CEFE1, "QuorClientSettings", sizeof(QuorClientSettings),
       "serviceAddress,servicePort,connectionTimeOut,requestTimeOut,certificate,userAgent"},
      {0xF55888BC, "QuorClientStatistics", sizeof(QuorClientStatistics),
       "lastRequest,lastRequestResult,lastHttpResponseCode,lastRequestTime,sessionCreateTime"},
      {0x7B61BC21, "QuorAccountInfo", sizeof(QuorAccountInfo), "login,role,password"},
      {0xA42F0288, "QuorApiInfo", sizeof(QuorApiInfo), "apiVersion,apiLocation"},
      {0xA677D618, "QuorBoardRecord", sizeof(QuorBoardRecord), "recordKey,recordValue,recordTimestamp"},
      {0x9658E9BA, "QuorQuery", sizeof(QuorQuery), "parameters"},
      {0x32B63574, "QuorQueryParameter", sizeof(QuorQueryParameter), "type,value"},
      {0x19CA9608, "QuorServiceInfo", sizeof(QuorServiceInfo), "serviceName,serviceVersion,supportedApi"},
      {0x977E880E, "QuorGeneratedCertificateInfo", sizeof(QuorGeneratedCertificateInfo), "certificate,privateKey"},
      {0xB896DD7C, "InfrastructureWarning", sizeof(InfrastructureWarning), "type,date"},
      {0x4FC50CB8, "InfrastructureItem", sizeof(InfrastructureItem),
       "id,type,address,name,version,edition,username,password,state,error,updatePeriod,warnings"},
      {0x69D825CD, "InventoryItem", sizeof(InventoryItem), "type,address,numberOfCores,numberOfCPUs,parent,uuid,name"},
      {0x8952A320, "HostInfo", sizeof(HostInfo), "id,address,numberOfCores,numberOfProcessors"},
      {0xB9CB3AFB, "QuorCertificateData", sizeof(QuorCertificateData), "certificateInfo"},
      {0xA53566E7, "QuorCertificateField", sizeof(QuorCertificateField), "fieldId,fieldValue"},
      {0xE5910D6C, "QuorConnectionInfo", sizeof(QuorConnectionInfo),
       "resultType,certificate,serviceInfo,accountInfo,generatedCertificateInfo"},
      {0x09653CE6, "QuorConnectionInfoRequest", sizeof(QuorConnectionInfoRequest),
       "requestFlags,serviceAddress,servicePort,userLogin,userPassword"},
      {0x155501DF, "QuorReportAgentProtectionPacket", sizeof(QuorReportAgentProtectionPacket), "rnhUuid,agentsInfo"},
      {0x70BCDBA2, "QuorReportAgentProtectionInfo", sizeof(QuorReportAgentProtectionInfo), "agentUuid,protectionInfo"},
      {0xBD39C860, "QuorAgentProtectionSpan", 2, ""},
  };
  const auto descriptors = quormeta::ClientRecordDescriptors();
  // Must stop the test on a mismatch, because the loop below indexes both sequences with the row
  // count.
  ASSERT_EQ(descriptors.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const uvo::SerObjDescriptor& descriptor = *descriptors[i];
    EXPECT_EQ(descriptor.serializationId, rows[i].id);
    EXPECT_STREQ(descriptor.name, rows[i].name);
    EXPECT_EQ(descriptor.size, rows[i].size);
    EXPECT_EQ(Names(descriptor), rows[i].fields);
    // The lookup by id has to return the very object in the list, not an equal copy.
    EXPECT_EQ(quormeta::FindClientRecordDescriptor(rows[i].id), &descriptor);
    // Ends on the entry that closes the table. Type, name and type info must all be empty there,
    // not just whatever IsEnd() looks at.
    const uvo::SerFieldDescriptor* end = descriptor.fields;
    while (!end->IsEnd()) ++end;
    EXPECT_EQ(end->type, 0u);
    EXPECT_EQ(end->name, nullptr);
    EXPECT_EQ(end->typeInfo, nullptr);
  }
  // An id that belongs to no record gives null instead of some fallback descriptor.
  EXPECT_EQ(quormeta::FindClientRecordDescriptor(0x12345678), nullptr);
}

// Covers three shapes of entry: plain members with a small type code, lists with a vector helper,
// and nested records whose type is the serialization id of the record they hold.
TEST(ClientRecordDescriptors, FieldEntriesOfEachMemberKind) {
  const uvo::SerObjDescriptor& settings = *uvo::DescriptorOf<QuorClientSettings>();
  const auto& port = FieldNamed(settings, "servicePort");
  EXPECT_EQ(port.type, 0x11u);
  EXPECT_EQ(port.flags, 0u);
  // The offset counts from the start of the record, so it has to follow any change in the member
  // layout.
  EXPECT_EQ(port.offset, offsetof(QuorClientSettings, servicePort));
  EXPECT_EQ(port.size, 2u);
  EXPECT_EQ(port.typeInfo, nullptr);
  EXPECT_EQ(FieldNamed(settings, "serviceAddress").type, 0x40u);
  EXPECT_EQ(FieldNamed(settings, "connectionTimeOut").type, 0x12u);
  EXPECT_EQ(FieldNamed(*uvo::DescriptorOf<QuorUserAgentInfo>(), "productName").type, 0x21u);
  EXPECT_EQ(FieldNamed(*uvo::DescriptorOf<QuorBoardRecord>(), "recordTimestamp").type, 0x27u);
  EXPECT_EQ(FieldNamed(*uvo::DescriptorOf<QuorCertificateField>(), "fieldValue").type, 0x28u);

  // A byte list has the element's code as its type and carries the shared Byte helper in the
  // entry. The helper is compared by address, so ClientVectorHelper must return the same object on
  // each call.
  const auto& certificate = FieldNamed(settings, "certificate");
  EXPECT_EQ(certificate.type, 0x0Fu);
  EXPECT_EQ(certificate.flags, 0x2000u);
  EXPECT_EQ(certificate.VectorHelper(), &quormeta::ClientVectorHelper(VectorElement::Byte));

  // For a list of records the type is the element's serialization id: 0xB896DD7C is the id of
  // InfrastructureWarning in the table above. The flags are those of the certificate entry,
  // 0x2000, plus 0x10000, a bit that the nested record entries below also carry in 0x20010000.
  const auto& warnings = FieldNamed(*uvo::DescriptorOf<InfrastructureItem>(), "warnings");
  EXPECT_EQ(warnings.type, 0xB896DD7Cu);
  EXPECT_EQ(warnings.flags, 0x12000u);
  EXPECT_EQ(warnings.VectorHelper(), &quormeta::ClientVectorHelper(VectorElement::InfrastructureWarning));

  // Records held by value inside another record. Each row pairs the member with the descriptor its
  // entry must lead to.
  const struct {
    const uvo::SerObjDescriptor* record;
    const char* field;
    const uvo::SerObjDescriptor* nested;
  } nested[] = {
      {uvo::DescriptorOf<QuorClientSettings>(), "userAgent", uvo::DescriptorOf<QuorUserAgentInfo>()},
      {uvo::DescriptorOf<QuorConnectionInfo>(), "serviceInfo", uvo::DescriptorOf<QuorServiceInfo>()},
      {uvo::DescriptorOf<QuorConnectionInfo>(), "accountInfo", uvo::DescriptorOf<QuorAccountInfo>()},
      {uvo::DescriptorOf<QuorConnectionInfo>(), "generatedCertificateInfo",
       uvo::DescriptorOf<QuorGeneratedCertificateInfo>()},
  };
  for (const auto& row : nested) {
    SCOPED_TRACE(row.field);
    const auto& field = FieldNamed(*row.record, row.field);
    EXPECT_EQ(field.type, row.nested->serializationId);
    EXPECT_EQ(field.flags, 0x20010000u);
    // The entry's own size stays zero for a nested record; the real size is in the type info,
    // where it must equal the size in the nested descriptor.
    EXPECT_EQ(field.size, 0u);
    const uvo::SerFieldTypeInfo* info = field.TypeInfo();
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kind, 2u);
    EXPECT_EQ(info->flags, 0x20010000u);
    EXPECT_EQ(info->size, row.nested->size);
    EXPECT_EQ(info->Descriptor(), row.nested);
  }
}

// The element helpers, in VectorElement order, with their element sizes and descriptors.
TEST(ClientVectorHelpers, ElementSizesAndDescriptors) {
  const struct {
    VectorElement element;
    std::uint32_t size;
    std::uint32_t id;  // 0: no descriptor
  } rows[] = {
      {VectorElement::Byte, 1, 0},
      {VectorElement::ValidationResult, 1, 0},
      {VectorElement::WideText, sizeof(u16string_t), 0},
      {VectorElement::CertificateData, sizeof(QuorCertificateData), 0xB9CB3AFB},
      {VectorElement::CertificateField, sizeof(QuorCertificateField), 0xA53566E7},
      {VectorElement::InventoryItem, sizeof(InventoryItem), 0x69D825CD},
      {VectorElement::InfrastructureItem, sizeof(InfrastructureItem), 0x4FC50CB8},
      {VectorElement::BoardRecord, sizeof(QuorBoardRecord), 0xA677D618},
      {VectorElement::QueryParameter, sizeof(QuorQueryParameter), 0x32B63574},
      {VectorElement::ApiInfo, sizeof(QuorApiInfo), 0xA42F0288},
      {VectorElement::InfrastructureWarning, sizeof(InfrastructureWarning), 0xB896DD7C},
      {VectorElement::AgentProtectionSpan, 2, 0xBD39C860},
      {VectorElement::AgentProtectionInfo, sizeof(QuorReportAgentProtectionInfo), 0x70BCDBA2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.element));
    // The same helper object serves all checks of a row, and the null arguments below have to be
    // refused whatever the element kind.
    const uvo::SerVectorHelper& helper = quormeta::ClientVectorHelper(row.element);
    std::uint32_t size = 0;
    EXPECT_EQ(helper.GetElementSize(&size), uvo::sOk);
    EXPECT_EQ(size, row.size);
    // Set beforehand so that a helper without an element descriptor must clear it.
    const uvo::SerObjDescriptor* descriptor = uvo::DescriptorOf<QuorQuery>();
    // Elements that are not records have no descriptor. The helper then answers eNotFound and also
    // sets the output to null, so a caller never keeps a stale descriptor.
    if (row.id == 0) {
      EXPECT_EQ(helper.GetElementDescriptor(&descriptor), uvo::eNotFound);
      EXPECT_EQ(descriptor, nullptr);
    } else {
      EXPECT_EQ(helper.GetElementDescriptor(&descriptor), uvo::sOk);
      ASSERT_NE(descriptor, nullptr);
      EXPECT_EQ(descriptor->serializationId, row.id);
      // A list's element descriptor is the registered object itself, so comparing descriptors by
      // address works across lists and lookups.
      EXPECT_EQ(descriptor, quormeta::FindClientRecordDescriptor(row.id));
    }
    EXPECT_EQ(helper.GetElementDescriptor(nullptr), uvo::eInvalidArgument);
    EXPECT_EQ(helper.GetElementSize(nullptr), uvo::eInvalidArgument);
    EXPECT_EQ(helper.Resize(nullptr, 1), uvo::eInvalidArgument);
    // The 7 is a marker: a refused GetSize must leave the output as it was, unlike
    // GetElementDescriptor, which clears it on eNotFound.
    std::uint32_t count = 7;
    EXPECT_EQ(helper.GetSize(nullptr, &count), uvo::eInvalidArgument);
    EXPECT_EQ(count, 7u);
  }
}

// Growing a list must run the element's default construction, not only provide zeroed memory:
// update periods start at 300 and tick counts at 1.
TEST(ClientVectorHelpers, ResizeBuildsDefaultElements) {
  vector_t<InfrastructureItem> items;
  // Helpers take the address of lists of different types through one interface, so nothing checks
  // the match; the VectorElement passed here has to fit the vector's real element type.
  const auto& infrastructure = quormeta::ClientVectorHelper(VectorElement::InfrastructureItem);
  ASSERT_EQ(infrastructure.Resize(&items, 2), uvo::sOk);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].updatePeriod, 300);
  EXPECT_EQ(items[1].updatePeriod, 300);

  vector_t<QuorAgentProtectionSpan> spans;
  ASSERT_EQ(quormeta::ClientVectorHelper(VectorElement::AgentProtectionSpan).Resize(&spans, 1), uvo::sOk);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].startTick, 0);
  EXPECT_EQ(spans[0].ticksCount, 1);

  // Starts with one byte to show that growing keeps what is there and fills the rest with zeros:
  // {9} resized to 3 gives {9, 0, 0}.
  byte_vector_t bytes = Bytes({9});
  ASSERT_EQ(quormeta::ClientVectorHelper(VectorElement::Byte).Resize(&bytes, 3), uvo::sOk);
  EXPECT_EQ(Plain(bytes), (std::vector<unsigned char>{9, 0, 0}));

  ValidationResults results;
  ASSERT_EQ(quormeta::ClientVectorHelper(VectorElement::ValidationResult).Resize(&results, 2), uvo::sOk);
  ASSERT_EQ(results.size(), 2u);
  // An added result already reads IsNotTimeValid, so the value alone does not show that a
  // validation has run.
  EXPECT_EQ(results[1], certificate_validate_result::IsNotTimeValid);

  vector_t<u16string_t> texts;
  ASSERT_EQ(quormeta::ClientVectorHelper(VectorElement::WideText).Resize(&texts, 2), uvo::sOk);
  EXPECT_TRUE(texts[0].empty() && texts[1].empty());
}

TEST(ClientVectorHelpers, ResizeToTheSameCountBeyondTheLimitOrToZero) {
  vector_t<InfrastructureItem> items;
  const auto& helper = quormeta::ClientVectorHelper(VectorElement::InfrastructureItem);
  ASSERT_EQ(helper.Resize(&items, 2), uvo::sOk);
  // Marks the last element; a resize that rebuilt the elements would lose the name.
  items[1].name = u"kept";
  // Remembered to show that a resize to the current count neither reallocates nor moves the
  // elements, so pointers into the list stay good.
  const InfrastructureItem* first = items.data();
  EXPECT_EQ(helper.Resize(&items, 2), uvo::sOk);
  EXPECT_EQ(items.data(), first);
  EXPECT_EQ(items[1].name, u"kept");
  std::uint32_t count = 0;
  EXPECT_EQ(helper.GetSize(&items, &count), uvo::sOk);
  EXPECT_EQ(count, 2u);

  // A count that cannot be met must come back as an error code and leave the list with its two
  // elements. Only the failure is checked, not which code it is.
  EXPECT_NE(helper.Resize(&items, 0xFFFFFFFF), uvo::sOk);
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].name, u"kept");

  // Zero is a valid count that empties the list, not an error.
  EXPECT_EQ(helper.Resize(&items, 0), uvo::sOk);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(helper.GetSize(&items, &count), uvo::sOk);
  EXPECT_EQ(count, 0u);
}

TEST(ClientVectorHelpers, GetItemWithinAndBeyondTheCount) {
  vector_t<QuorApiInfo> apis(2);
  const auto& helper = quormeta::ClientVectorHelper(VectorElement::ApiInfo);
  void* item = nullptr;
  EXPECT_EQ(helper.GetItem(&apis, 1, &item), uvo::sOk);
  EXPECT_EQ(item, &apis[1]);
  // Points at the vector itself as a marker, which is neither null nor the address of an element,
  // so a write by any of the refused calls below would show.
  void* untouched = &apis;
  // With two elements the last valid index is 1, so 2 is the first one refused.
  EXPECT_EQ(helper.GetItem(&apis, 2, &untouched), uvo::eInvalidArgument);
  EXPECT_EQ(untouched, &apis);
  // The largest index catches a bounds check written as index + 1 <= count, where the sum would
  // wrap to 0 and pass.
  EXPECT_EQ(helper.GetItem(&apis, 0xFFFFFFFF, &untouched), uvo::eInvalidArgument);
  EXPECT_EQ(helper.GetItem(nullptr, 0, &untouched), uvo::eInvalidArgument);
  EXPECT_EQ(helper.GetItem(&apis, 0, nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(untouched, &apis);
}

// All the arguments are valid, so eNotSupported comes from the helper itself and not from an
// argument check.
TEST(ClientVectorHelpers, NoHelperSupportsNothing) {
  const uvo::SerVectorHelper& helper = quormeta::NoVectorHelper();
  byte_vector_t bytes;
  std::uint32_t value = 0;
  void* item = nullptr;
  const uvo::SerObjDescriptor* descriptor = nullptr;
  EXPECT_EQ(helper.Resize(&bytes, 1), uvo::eNotSupported);
  EXPECT_EQ(helper.GetSize(&bytes, &value), uvo::eNotSupported);
  EXPECT_EQ(helper.GetItem(&bytes, 0, &item), uvo::eNotSupported);
  EXPECT_EQ(helper.GetElementDescriptor(&descriptor), uvo::eNotSupported);
  EXPECT_EQ(helper.GetElementSize(&value), uvo::eNotSupported);
  EXPECT_TRUE(bytes.empty());
}

// The target is filled beforehand, so the test also shows that a move replaces old contents.
// Strings, byte lists and those of the nested record leave the source empty, while plain numbers
// are merely copied and stay readable there.
TEST(ClientRecordOperations, MoveEmptiesTheSourcesBuffersAndKeepsItsNumbers) {
  QuorClientSettings source;
  source.serviceAddress = u"server.example";
  source.servicePort = 9443;
  source.connectionTimeOut = 1;
  source.certificate = Bytes({1, 2, 3});
  source.userAgent.productName = "product";
  QuorClientSettings target;
  target.serviceAddress = u"old";
  target.certificate = Bytes({7});

  // The source comes first, as in Assign; true means that the move took place.
  EXPECT_TRUE(uvo::DescriptorOf<QuorClientSettings>()->helper->Move(&source, &target));
  EXPECT_EQ(target.serviceAddress, u"server.example");
  EXPECT_EQ(target.servicePort, 9443);
  EXPECT_EQ(target.connectionTimeOut, 1);
  EXPECT_EQ(Plain(target.certificate), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(target.userAgent.productName, "product");
  EXPECT_TRUE(source.serviceAddress.empty());
  EXPECT_TRUE(source.certificate.empty());
  EXPECT_TRUE(source.userAgent.productName.empty());
  EXPECT_EQ(source.servicePort, 9443);
  EXPECT_EQ(source.connectionTimeOut, 1);
}

// A false result means that nothing has happened to either side, so the caller still has the whole
// source and can fall back on Assign, as the end of the test does.
TEST(ClientRecordOperations, MoveOfAQueryIsRefusedAndTouchesNothing) {
  QuorQuery source;
  source.parameters.resize(2);
  source.parameters[0].value = u"mask*";
  QuorQuery target;
  target.parameters.resize(1);
  // The target starts with one marked parameter, so both a partial move and a cleared target would
  // be noticed.
  target.parameters[0].type = 3;

  EXPECT_FALSE(uvo::DescriptorOf<QuorQuery>()->helper->Move(&source, &target));
  ASSERT_EQ(source.parameters.size(), 2u);
  EXPECT_EQ(source.parameters[0].value, u"mask*");
  ASSERT_EQ(target.parameters.size(), 1u);
  EXPECT_EQ(target.parameters[0].type, 3);

  // Copies still go through the query's helper.
  uvo::DescriptorOf<QuorQuery>()->helper->Assign(&source, &target);
  // Assign replaces the single old parameter with the source's two instead of adding to it.
  ASSERT_EQ(target.parameters.size(), 2u);
  EXPECT_EQ(target.parameters[0].value, u"mask*");
}

TEST(ClientRecordOperations, CloneCopiesEveryMemberOrGivesNullWithoutMemory) {
  uvo::test::CountingAllocator allocator;
  InventoryItem source;
  source.id = u"vm-17";  // no field entry, copied all the same
  source.type = 2;
  source.name = u"vm";
  const uvo::SerObjDescriptorHelper& helper = *uvo::DescriptorOf<InventoryItem>()->helper;

  // Without memory, Create has to return null and leave no block behind from a half-made clone.
  allocator.FailAll();
  EXPECT_EQ(helper.Create(&source, &allocator), nullptr);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  // Ends the refusals begun by FailAll, so the Create calls that follow get memory.
  allocator.FailNext(0);

  void* clone = helper.Create(&source, &allocator);
  ASSERT_NE(clone, nullptr);
  const auto& copy = *static_cast<InventoryItem*>(clone);
  EXPECT_EQ(copy.id, u"vm-17");
  EXPECT_EQ(copy.type, 2);
  EXPECT_EQ(copy.name, u"vm");
  // Different buffers show a deep copy: the clone stays usable after the source changes or goes
  // away.
  EXPECT_NE(copy.name.data(), source.name.data());
  // Cleanup takes two steps in this order: Destroy ends the object's life, then the allocator
  // given to Create takes back the block. Freeing first would make Destroy run on released memory.
  helper.Destroy(clone);
  allocator.Free(clone);

  const uvo::SerObjDescriptorHelper& packetHelper = *uvo::DescriptorOf<QuorReportAgentProtectionPacket>()->helper;
  // With a null source, Create makes a record with its defaults instead of a copy.
  void* fresh = packetHelper.Create(nullptr, &allocator);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(static_cast<QuorReportAgentProtectionPacket*>(fresh)->sendPeriod, 1800000u);
  EXPECT_EQ(static_cast<QuorReportAgentProtectionPacket*>(fresh)->pollPeriod, 10000u);
  packetHelper.Destroy(fresh);
  allocator.Free(fresh);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST(ClientRecordOperations, AssignReplacesListsAndNestedRecords) {
  QuorConnectionInfo source;
  source.resultType = 5;
  source.serviceInfo.serviceName = u"server";
  source.serviceInfo.supportedApi.resize(2);
  source.serviceInfo.supportedApi[1].apiVersion = u"v2";
  source.generatedCertificateInfo.privateKey = Bytes({4, 5});
  QuorConnectionInfo target;
  // Three entries against the source's two, so an entry left over from the target would show in
  // the size check.
  target.serviceInfo.supportedApi.resize(3);
  target.accountInfo.login = u"old";
  target.certificate = Bytes({1});

  uvo::DescriptorOf<QuorConnectionInfo>()->helper->Assign(&source, &target);
  EXPECT_EQ(target.resultType, 5);
  EXPECT_EQ(target.serviceInfo.serviceName, u"server");
  ASSERT_EQ(target.serviceInfo.supportedApi.size(), 2u);
  EXPECT_EQ(target.serviceInfo.supportedApi[1].apiVersion, u"v2");
  // The source's login is empty and still overwrites "old": Assign makes the target equal to the
  // source and does not merge the two.
  EXPECT_TRUE(target.accountInfo.login.empty());
  EXPECT_TRUE(target.certificate.empty());
  EXPECT_EQ(Plain(target.generatedCertificateInfo.privateKey), (std::vector<unsigned char>{4, 5}));
  EXPECT_NE(target.serviceInfo.supportedApi.data(), source.serviceInfo.supportedApi.data());
  EXPECT_EQ(source.serviceInfo.supportedApi.size(), 2u);
}

// Gives each test a serializer that knows the client records. The order of setup matters: the
// locator needs the allocator and tracer before the services are built from it, and the
// descriptors are registered before anything is serialized.
class ClientRecordSerialization : public ::testing::Test {
 protected:
  ClientRecordSerialization() {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    // The services live in an optional so that they can be built here, once the locator has been
    // filled, and torn down before the block count is checked.
    services_.emplace(locator_);
    EXPECT_EQ(services_->Status(), uvo::sOk);
    // A constructor cannot use the fatal macros, so it leaves early with serializer_ still null;
    // RoundTrip then stops at its first assertion.
    if (UVO_FAILED(services_->Status())) return;
    for (const uvo::SerObjDescriptor* descriptor : quormeta::ClientRecordDescriptors())
      EXPECT_EQ(services_->MetaInfo()->AddMetaInfoWithId(descriptor->serializationId, descriptor), uvo::sOk);
    serializer_ = services_->Serializer();
  }
  ~ClientRecordSerialization() override {
    // The pointer is borrowed from the services and is cleared before they go. The services must
    // be gone before the count, or the blocks they still hold would look like leaks.
    serializer_ = nullptr;
    services_.reset();
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  // Writes `sent` and reads it into `received` as a receiver would.
  template <class T>
  void RoundTrip(const T& sent, T& received) {
    // A fatal failure leaves only this function; the test that called it still runs its own
    // expectations afterwards.
    ASSERT_TRUE(serializer_);
    // DescribedObjectPtr serves both directions and holds a mutable pointer, hence the cast for
    // the object being written.
    const uvo::detail::DescribedObjectPtr out(const_cast<T*>(&sent), uvo::DescriptorOf<T>());
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(serializer_->Serialize(&out, &allocator_, &buffer, &size, 0), uvo::sOk);
    // Copies the bytes and returns the serializer's buffer at once, so a failure while reading
    // cannot leave that block behind and upset the final count.
    const std::vector<std::uint8_t> bytes(buffer, buffer + size);
    allocator_.Free(buffer);
    uvo::detail::DescribedObjectPtr in(&received, uvo::DescriptorOf<T>());
    // The input is a range from the first byte to one past the last.
    const uvo::BinaryInput input{bytes.data(), bytes.data() + bytes.size()};
    ASSERT_EQ(serializer_->Deserialize(&input, &in, nullptr, 0), uvo::sOk);
  }

  // Members are destroyed in reverse order, so the allocator, the tracer and the locator outlive
  // the services that use them.
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  std::optional<uvo::test::SerializerServices> services_;
  uvo::IBinarySerializer* serializer_ = nullptr;
};

TEST_F(ClientRecordSerialization, MembersWithoutEntriesKeepTheReceiversValues) {
  InventoryItem sent;
  sent.id = u"vm-17";
  sent.type = 2;
  sent.address = u"10.0.0.5";
  sent.numberOfCores = 8;
  sent.numberOfCPUs = 2;
  sent.parent = u"host-1";
  sent.uuid = u"4211";
  sent.name = u"vm";
  InventoryItem received;
  RoundTrip(sent, received);
  // The sender's "vm-17" does not arrive, because id has no field entry; the clone test above
  // shows that copying in memory does keep it.
  EXPECT_TRUE(received.id.empty());
  EXPECT_EQ(received.type, 2);
  EXPECT_EQ(received.address, u"10.0.0.5");
  EXPECT_EQ(received.numberOfCores, 8);
  EXPECT_EQ(received.numberOfCPUs, 2);
  EXPECT_EQ(received.parent, u"host-1");
  EXPECT_EQ(received.uuid, u"4211");
  EXPECT_EQ(received.name, u"vm");
}

// Only rnhUuid, the agents, their uuids and the number of spans travel. A span has no field
// entries, so {5, 9} arrives as a default span of {0, 1}, and osType 3 arrives as 0.
TEST_F(ClientRecordSerialization, ReportKeepsItsShapeButNotItsSchedule) {
  QuorReportAgentProtectionPacket sent;
  sent.rnhUuid = "rnh";
  // This value and the two periods differ from the defaults, so the checks below would notice if
  // they were sent after all.
  sent.start = 132000000000000000u;
  sent.sendPeriod = 60000;
  sent.pollPeriod = 1000;
  sent.agentsInfo.resize(2);
  sent.agentsInfo[0].agentUuid = "agent-a";
  sent.agentsInfo[0].osType = 3;
  sent.agentsInfo[0].osProductType = 1;
  sent.agentsInfo[0].protectionInfo.resize(3);
  sent.agentsInfo[0].protectionInfo[2] = {5, 9};
  sent.agentsInfo[1].agentUuid = "agent-b";
  sent.agentsInfo[1].protectionInfo.resize(1);

  QuorReportAgentProtectionPacket received;
  RoundTrip(sent, received);
  EXPECT_EQ(received.rnhUuid, "rnh");
  EXPECT_EQ(received.start, 0u);
  EXPECT_EQ(received.sendPeriod, 1800000u);
  EXPECT_EQ(received.pollPeriod, 10000u);
  ASSERT_EQ(received.agentsInfo.size(), 2u);
  // The span counts given to the two agents above; an empty record still counts as an element in
  // its list.
  const std::size_t spans[] = {3, 1};
  for (std::size_t a = 0; a < 2; ++a) {
    const auto& agent = received.agentsInfo[a];
    EXPECT_EQ(agent.agentUuid, sent.agentsInfo[a].agentUuid);
    EXPECT_EQ(agent.osType, 0);
    EXPECT_EQ(agent.osProductType, 0);
    ASSERT_EQ(agent.protectionInfo.size(), spans[a]);
    for (const QuorAgentProtectionSpan& span : agent.protectionInfo) {
      EXPECT_EQ(span.startTick, 0);
      EXPECT_EQ(span.ticksCount, 1);
    }
  }
}

TEST_F(ClientRecordSerialization, NestedRecordsListsBytesAndEdgeNumbers) {
  QuorConnectionInfo sent;
  sent.resultType = 0xFFFF;
  // The zero byte in the middle shows that the length is carried along and the data does not end
  // at a zero.
  sent.certificate = Bytes({0x30, 0x82, 0x00, 0xFF});
  sent.serviceInfo.serviceName = u"Server \u00E9";
  sent.serviceInfo.serviceVersion = u"8.1";
  sent.serviceInfo.supportedApi.resize(2);
  sent.serviceInfo.supportedApi[1].apiVersion = u"v2";
  sent.serviceInfo.supportedApi[1].apiLocation = u"/api/v2";
  sent.accountInfo.login = u"admin";
  sent.accountInfo.role = u"Administrator";
  sent.generatedCertificateInfo.certificate = Bytes({1});
  sent.generatedCertificateInfo.privateKey = Bytes({2, 3});
  QuorConnectionInfo received;
  RoundTrip(sent, received);
  EXPECT_EQ(received.resultType, 0xFFFF);
  EXPECT_EQ(Plain(received.certificate), Plain(sent.certificate));
  EXPECT_EQ(received.serviceInfo.serviceName, sent.serviceInfo.serviceName);
  EXPECT_EQ(received.serviceInfo.serviceVersion, u"8.1");
  ASSERT_EQ(received.serviceInfo.supportedApi.size(), 2u);
  // The first entry was sent with its defaults and must come back as an empty entry, not be
  // dropped from the list.
  EXPECT_TRUE(received.serviceInfo.supportedApi[0].apiVersion.empty());
  EXPECT_EQ(received.serviceInfo.supportedApi[1].apiLocation, u"/api/v2");
  EXPECT_EQ(received.accountInfo.login, u"admin");
  EXPECT_EQ(received.accountInfo.role, u"Administrator");
  EXPECT_EQ(Plain(received.generatedCertificateInfo.privateKey), (std::vector<unsigned char>{2, 3}));

  QuorClientSettings settings;
  // The upper edge of an unsigned 16-bit port and a negative timeout: a mistake in width or sign
  // would change one of them.
  settings.servicePort = 65535;
  settings.connectionTimeOut = -1;
  settings.userAgent.buildVersion = "1.2.3";
  QuorClientSettings settingsReceived;
  // Differs from both the default and the sent value, so 65535 can only come from the data read.
  settingsReceived.servicePort = 1;
  RoundTrip(settings, settingsReceived);
  EXPECT_EQ(settingsReceived.servicePort, 65535);
  EXPECT_EQ(settingsReceived.connectionTimeOut, -1);
  EXPECT_EQ(settingsReceived.requestTimeOut, 15000);
  EXPECT_EQ(settingsReceived.userAgent.buildVersion, "1.2.3");

  QuorCertificateField field;
  field.fieldId = 4;
  field.fieldValue.SetWideString(u"CN=server");
  QuorCertificateField fieldReceived;
  RoundTrip(field, fieldReceived);
  EXPECT_EQ(fieldReceived.fieldId, 4);
  // Guards the dereference on the next line in case the value did not come back as a wide string.
  ASSERT_NE(fieldReceived.fieldValue.GetWideString(), nullptr);
  EXPECT_EQ(*fieldReceived.fieldValue.GetWideString(), u"CN=server");
}

}  // namespace
