/*
 * Describes the client's records to the uvo serializer: which members travel, under which type
 * code and in what order. A record has a field list closed by EndField, a descriptor built from
 * that list, and a slot in namespace uvo that binds the descriptor to the C++ type. Lists and
 * nested records name their element type instead of a descriptor, so a field list may refer to a
 * record that is described further down. The descriptors are gathered in a table searched by
 * serialization id, and a second table gives the vector helper for a VectorElement.
 */
#include <quormeta/client_records.h>

#include <component/uvo/serialization/descriptor_impl.h>

#include <cstddef>

namespace quormeta {
namespace {

using namespace quor_service;
using namespace quor_service::security;
using namespace quor_service::connection;
using namespace quor_service::tenants;
namespace ser = uvo::ser;

using uvo::types::byte_vector_t;

// A byte vector field: its elements are reached through the byte helper.
#define QUORMETA_BYTES(Struct, member) \
  UVO_SER_FIELD_EX(Struct, member, ser::kTypeByte, ser::kFlagVector, &ser::kValueVectorHelper<unsigned char>)
// A vector of records. The name and the offset both come from the member itself, so renaming the
// member in the struct breaks the build here instead of leaving a stale entry behind.
#define QUORMETA_LIST(Struct, member, Element) ser::StructVectorField<Element>(#member, offsetof(Struct, member))
// A single record held inside another. Only the offset of the member is passed on, not its type,
// so Nested has to be kept equal to the member's declared type by hand; the same goes for Element
// in the list macro.
#define QUORMETA_NESTED(Struct, member, Nested) ser::NestedField<Nested>(#member, offsetof(Struct, member))

// Byte vectors and validation results hold one byte per element.
static_assert(sizeof(byte_vector_t::value_type) == 1 && sizeof(certificate_validate_result::Enum) == 1);

// These are narrow strings. The record is nested in QuorClientSettings as userAgent, so a field
// added here changes what is sent for the settings too.
constexpr uvo::SerFieldDescriptor kUserAgentFields[] = {
    UVO_SER_FIELD(QuorUserAgentInfo, productName, ser::kTypeString),
    UVO_SER_FIELD(QuorUserAgentInfo, componentName, ser::kTypeString),
    UVO_SER_FIELD(QuorUserAgentInfo, buildVersion, ser::kTypeString), ser::EndField()};

// 16-bit members travel under the one 16-bit code whether signed or not; the bits come back as sent.
constexpr uvo::SerFieldDescriptor kClientSettingsFields[] = {
    UVO_SER_FIELD(QuorClientSettings, serviceAddress, ser::kTypeWideString),
    UVO_SER_FIELD(QuorClientSettings, servicePort, ser::kTypeInt16),
    UVO_SER_FIELD(QuorClientSettings, connectionTimeOut, ser::kTypeInt32),
    UVO_SER_FIELD(QuorClientSettings, requestTimeOut, ser::kTypeInt32),
    QUORMETA_BYTES(QuorClientSettings, certificate),
    QUORMETA_NESTED(QuorClientSettings, userAgent, QuorUserAgentInfo),
    ser::EndField()};

// The result of the request and the HTTP response code are separate 32-bit fields, so a receiver
// can tell the two apart. Both times go under the date-time code, not as plain integers.
constexpr uvo::SerFieldDescriptor kClientStatisticsFields[] = {
    UVO_SER_FIELD(QuorClientStatistics, lastRequest, ser::kTypeWideString),
    UVO_SER_FIELD(QuorClientStatistics, lastRequestResult, ser::kTypeInt32),
    UVO_SER_FIELD(QuorClientStatistics, lastHttpResponseCode, ser::kTypeInt32),
    UVO_SER_FIELD(QuorClientStatistics, lastRequestTime, ser::kTypeDateTime),
    UVO_SER_FIELD(QuorClientStatistics, sessionCreateTime, ser::kTypeDateTime),
    ser::EndField()};

// Login and password are wide strings here but narrow ones in QuorConnectionInfoRequest, so moving
// them from one record to the other takes a conversion.
constexpr uvo::SerFieldDescriptor kAccountInfoFields[] = {
    UVO_SER_FIELD(QuorAccountInfo, login, ser::kTypeWideString),
    UVO_SER_FIELD(QuorAccountInfo, role, ser::kTypeWideString),
    UVO_SER_FIELD(QuorAccountInfo, password, ser::kTypeWideString), ser::EndField()};

// Element of the supportedApi list in QuorServiceInfo, and through that record also part of
// QuorConnectionInfo.
constexpr uvo::SerFieldDescriptor kApiInfoFields[] = {UVO_SER_FIELD(QuorApiInfo, apiVersion, ser::kTypeWideString),
                                                      UVO_SER_FIELD(QuorApiInfo, apiLocation, ser::kTypeWideString),
                                                      ser::EndField()};

// Key and value are both wide strings, so the stream does not tell them apart by type; their order
// and names do.
constexpr uvo::SerFieldDescriptor kBoardRecordFields[] = {
    UVO_SER_FIELD(QuorBoardRecord, recordKey, ser::kTypeWideString),
    UVO_SER_FIELD(QuorBoardRecord, recordValue, ser::kTypeWideString),
    UVO_SER_FIELD(QuorBoardRecord, recordTimestamp, ser::kTypeDateTime), ser::EndField()};

// The list of parameters is the only member sent. The record itself cannot be moved, which is why
// its descriptor gets a helper of its own below.
constexpr uvo::SerFieldDescriptor kQueryFields[] = {QUORMETA_LIST(QuorQuery, parameters, QuorQueryParameter),
                                                    ser::EndField()};

// Described after the query that holds it, which works because the list field above names the type
// and not this array.
constexpr uvo::SerFieldDescriptor kQueryParameterFields[] = {
    UVO_SER_FIELD(QuorQueryParameter, type, ser::kTypeInt32),
    UVO_SER_FIELD(QuorQueryParameter, value, ser::kTypeWideString), ser::EndField()};

// Sits in the middle of a chain of three: QuorConnectionInfo nests this record, and this record
// holds a list of QuorApiInfo. A change to the fields of either inner record reaches the
// connection info as well.
constexpr uvo::SerFieldDescriptor kServiceInfoFields[] = {
    UVO_SER_FIELD(QuorServiceInfo, serviceName, ser::kTypeWideString),
    UVO_SER_FIELD(QuorServiceInfo, serviceVersion, ser::kTypeWideString),
    QUORMETA_LIST(QuorServiceInfo, supportedApi, QuorApiInfo), ser::EndField()};

// Both members are raw bytes with a length of their own, so either may be empty without affecting
// the other.
constexpr uvo::SerFieldDescriptor kGeneratedCertificateFields[] = {
    QUORMETA_BYTES(QuorGeneratedCertificateInfo, certificate), QUORMETA_BYTES(QuorGeneratedCertificateInfo, privateKey),
    ser::EndField()};

// Element of the warnings list of InfrastructureItem; the type travels as a 32-bit number.
constexpr uvo::SerFieldDescriptor kWarningFields[] = {UVO_SER_FIELD(InfrastructureWarning, type, ser::kTypeInt32),
                                                      UVO_SER_FIELD(InfrastructureWarning, date, ser::kTypeDateTime),
                                                      ser::EndField()};

// Eleven plain fields and then the list of warnings. Unlike InventoryItem, this record does send
// its id, so the receiving side can use it to name the item in later calls.
constexpr uvo::SerFieldDescriptor kInfrastructureFields[] = {
    UVO_SER_FIELD(InfrastructureItem, id, ser::kTypeWideString),
    UVO_SER_FIELD(InfrastructureItem, type, ser::kTypeWideString),
    UVO_SER_FIELD(InfrastructureItem, address, ser::kTypeWideString),
    UVO_SER_FIELD(InfrastructureItem, name, ser::kTypeWideString),
    UVO_SER_FIELD(InfrastructureItem, version, ser::kTypeWideString),
    UVO_SER_FIELD(InfrastructureItem, edition, ser::kTypeWideString),
    UVO_SER_FIELD(InfrastructureItem, username, ser::kTypeWideString),
    UVO_SER_FIELD(InfrastructureItem, password, ser::kTypeWideString),
    UVO_SER_FIELD(InfrastructureItem, state, ser::kTypeInt32),
    UVO_SER_FIELD(InfrastructureItem, error, ser::kTypeInt32),
    UVO_SER_FIELD(InfrastructureItem, updatePeriod, ser::kTypeInt32),
    QUORMETA_LIST(InfrastructureItem, warnings, InfrastructureWarning),
    ser::EndField()};

// `id` stays out of the stream: a receiver keeps its own.
constexpr uvo::SerFieldDescriptor kInventoryFields[] = {UVO_SER_FIELD(InventoryItem, type, ser::kTypeInt32),
                                                        UVO_SER_FIELD(InventoryItem, address, ser::kTypeWideString),
                                                        UVO_SER_FIELD(InventoryItem, numberOfCores, ser::kTypeInt32),
                                                        UVO_SER_FIELD(InventoryItem, numberOfCPUs, ser::kTypeInt32),
                                                        UVO_SER_FIELD(InventoryItem, parent, ser::kTypeWideString),
                                                        UVO_SER_FIELD(InventoryItem, uuid, ser::kTypeWideString),
                                                        UVO_SER_FIELD(InventoryItem, name, ser::kTypeWideString),
                                                        ser::EndField()};

// The two counts are 16 bits wide here while InventoryItem sends its counts as 32 bits. Copying
// from there to here can lose the upper half: 70000 cores would become 70000 - 65536 = 4464.
constexpr uvo::SerFieldDescriptor kHostInfoFields[] = {
    UVO_SER_FIELD(HostInfo, id, ser::kTypeWideString), UVO_SER_FIELD(HostInfo, address, ser::kTypeWideString),
    UVO_SER_FIELD(HostInfo, numberOfCores, ser::kTypeInt16),
    UVO_SER_FIELD(HostInfo, numberOfProcessors, ser::kTypeInt16), ser::EndField()};

// Wraps one byte vector in a record, which lets a certificate chain travel as a list of records.
constexpr uvo::SerFieldDescriptor kCertificateDataFields[] = {QUORMETA_BYTES(QuorCertificateData, certificateInfo),
                                                              ser::EndField()};

// The value goes under the typed-value code instead of a fixed string or integer code, so the
// descriptor alone does not say what kind of value a given fieldId carries.
constexpr uvo::SerFieldDescriptor kCertificateFieldFields[] = {
    UVO_SER_FIELD(QuorCertificateField, fieldId, ser::kTypeInt32),
    UVO_SER_FIELD(QuorCertificateField, fieldValue, ser::kTypeTypedValue), ser::EndField()};

// Three records are nested in this one, and serviceInfo brings a list along. They are fields like
// any other, so they are part of the description whatever resultType says; a reader has to look at
// the values to see which parts were filled in.
constexpr uvo::SerFieldDescriptor kConnectionInfoFields[] = {
    UVO_SER_FIELD(QuorConnectionInfo, resultType, ser::kTypeInt16),
    QUORMETA_BYTES(QuorConnectionInfo, certificate),
    QUORMETA_NESTED(QuorConnectionInfo, serviceInfo, QuorServiceInfo),
    QUORMETA_NESTED(QuorConnectionInfo, accountInfo, QuorAccountInfo),
    QUORMETA_NESTED(QuorConnectionInfo, generatedCertificateInfo, QuorGeneratedCertificateInfo),
    ser::EndField()};

// The flags and the port are both 16-bit fields. The address is a wide string while login and
// password are narrow, so the three texts cannot share one conversion.
constexpr uvo::SerFieldDescriptor kConnectionInfoRequestFields[] = {
    UVO_SER_FIELD(QuorConnectionInfoRequest, requestFlags, ser::kTypeInt16),
    UVO_SER_FIELD(QuorConnectionInfoRequest, serviceAddress, ser::kTypeWideString),
    UVO_SER_FIELD(QuorConnectionInfoRequest, servicePort, ser::kTypeInt16),
    UVO_SER_FIELD(QuorConnectionInfoRequest, userLogin, ser::kTypeString),
    UVO_SER_FIELD(QuorConnectionInfoRequest, userPassword, ser::kTypeString),
    ser::EndField()};

// The schedule of a report (start and periods) is the sender's own and stays out of the stream.
constexpr uvo::SerFieldDescriptor kPacketFields[] = {
    UVO_SER_FIELD(QuorReportAgentProtectionPacket, rnhUuid, ser::kTypeString),
    QUORMETA_LIST(QuorReportAgentProtectionPacket, agentsInfo, QuorReportAgentProtectionInfo), ser::EndField()};

// Middle level of the report: a packet holds a list of agents, and an agent holds its uuid and a
// list of spans.
constexpr uvo::SerFieldDescriptor kAgentInfoFields[] = {
    UVO_SER_FIELD(QuorReportAgentProtectionInfo, agentUuid, ser::kTypeString),
    QUORMETA_LIST(QuorReportAgentProtectionInfo, protectionInfo, QuorAgentProtectionSpan), ser::EndField()};

// Holds nothing but the closing entry, so a span adds no member values to the stream and a
// receiver must not expect any. The record still needs a descriptor, because protectionInfo is a
// list of it.
constexpr uvo::SerFieldDescriptor kSpanFields[] = {ser::EndField()};

#undef QUORMETA_BYTES
#undef QUORMETA_LIST
#undef QUORMETA_NESTED

// Queries are not movable: Move refuses and leaves both records alone, so callers copy instead.
class QueryHelper final : public uvo::SerObjDescriptorHelper {
 public:
  // Being constexpr, it lets the one instance below be a compile-time constant that the constexpr
  // descriptor can use.
  constexpr QueryHelper() noexcept = default;

  // Construct, Create, Destroy and Assign go straight to the stock helper for QuorQuery, so a
  // query is built, copied and destroyed like other records; only Move differs.
  void Construct(void* place, const void* source) const override { Base().Construct(place, source); }
  void* Create(const void* source, uvo::IAllocator* allocator) const override {
    return Base().Create(source, allocator);
  }
  void Destroy(void* instance) const noexcept override { Base().Destroy(instance); }
  void Assign(const void* source, void* target) const override { Base().Assign(source, target); }
  // False tells the caller that nothing was transferred: the source still owns its parameters and
  // the target still needs an Assign.
  bool Move(void*, void*) const noexcept override { return false; }

 private:
  // Gives the stock helper through the interface type, so the forwarding methods above call it by
  // way of its virtual functions.
  static const uvo::SerObjDescriptorHelper& Base() noexcept { return ser::kObjectHelper<QuorQuery>; }
};

constexpr QueryHelper kQueryHelper;

// Stands in where there is no vector to work on. Its five operations return eNotSupported and
// write nothing to their output arguments, so a caller must check the result before it reads a
// size, an item or a descriptor.
class UnsupportedVectorHelper final : public uvo::SerVectorHelper {
 public:
  constexpr UnsupportedVectorHelper() noexcept = default;

  uvo::result_t Resize(void*, std::uint32_t) const noexcept override { return uvo::eNotSupported; }
  uvo::result_t GetSize(const void*, std::uint32_t*) const noexcept override { return uvo::eNotSupported; }
  uvo::result_t GetItem(void*, std::uint32_t, void**) const noexcept override { return uvo::eNotSupported; }
  uvo::result_t GetElementDescriptor(const uvo::SerObjDescriptor**) const noexcept override {
    return uvo::eNotSupported;
  }
  uvo::result_t GetElementSize(std::uint32_t*) const noexcept override { return uvo::eNotSupported; }
};

// Has no state, so one shared constant can serve all callers of NoVectorHelper.
constexpr UnsupportedVectorHelper kUnsupportedVectorHelper;

}  // namespace

// The name is a literal of its own, separate from the C++ type, so renaming the type leaves the
// text as it was until it is changed here too.
constexpr uvo::SerObjDescriptor kUserAgentDescriptor =
    ser::MakeDescriptor<QuorUserAgentInfo>("QuorUserAgentInfo", kUserAgentFields);
constexpr uvo::SerObjDescriptor kClientSettingsDescriptor =
    ser::MakeDescriptor<QuorClientSettings>("QuorClientSettings", kClientSettingsFields);
constexpr uvo::SerObjDescriptor kClientStatisticsDescriptor =
    ser::MakeDescriptor<QuorClientStatistics>("QuorClientStatistics", kClientStatisticsFields);
constexpr uvo::SerObjDescriptor kAccountInfoDescriptor =
    ser::MakeDescriptor<QuorAccountInfo>("QuorAccountInfo", kAccountInfoFields);
constexpr uvo::SerObjDescriptor kApiInfoDescriptor = ser::MakeDescriptor<QuorApiInfo>("QuorApiInfo", kApiInfoFields);
constexpr uvo::SerObjDescriptor kBoardRecordDescriptor =
    ser::MakeDescriptor<QuorBoardRecord>("QuorBoardRecord", kBoardRecordFields);
// The one descriptor that is given a helper explicitly. With the two-argument form used by the
// others, the refusal to move in QueryHelper would not take part.
constexpr uvo::SerObjDescriptor kQueryDescriptor =
    ser::MakeDescriptor<QuorQuery>("QuorQuery", kQueryFields, kQueryHelper);
constexpr uvo::SerObjDescriptor kQueryParameterDescriptor =
    ser::MakeDescriptor<QuorQueryParameter>("QuorQueryParameter", kQueryParameterFields);
constexpr uvo::SerObjDescriptor kServiceInfoDescriptor =
    ser::MakeDescriptor<QuorServiceInfo>("QuorServiceInfo", kServiceInfoFields);
constexpr uvo::SerObjDescriptor kGeneratedCertificateDescriptor =
    ser::MakeDescriptor<QuorGeneratedCertificateInfo>("QuorGeneratedCertificateInfo", kGeneratedCertificateFields);
constexpr uvo::SerObjDescriptor kWarningDescriptor =
    ser::MakeDescriptor<InfrastructureWarning>("InfrastructureWarning", kWarningFields);
constexpr uvo::SerObjDescriptor kInfrastructureDescriptor =
    ser::MakeDescriptor<InfrastructureItem>("InfrastructureItem", kInfrastructureFields);
constexpr uvo::SerObjDescriptor kInventoryDescriptor =
    ser::MakeDescriptor<InventoryItem>("InventoryItem", kInventoryFields);
constexpr uvo::SerObjDescriptor kHostInfoDescriptor = ser::MakeDescriptor<HostInfo>("HostInfo", kHostInfoFields);
constexpr uvo::SerObjDescriptor kCertificateDataDescriptor =
    ser::MakeDescriptor<QuorCertificateData>("QuorCertificateData", kCertificateDataFields);
constexpr uvo::SerObjDescriptor kCertificateFieldDescriptor =
    ser::MakeDescriptor<QuorCertificateField>("QuorCertificateField", kCertificateFieldFields);
constexpr uvo::SerObjDescriptor kConnectionInfoDescriptor =
    ser::MakeDescriptor<QuorConnectionInfo>("QuorConnectionInfo", kConnectionInfoFields);
constexpr uvo::SerObjDescriptor kConnectionInfoRequestDescriptor =
    ser::MakeDescriptor<QuorConnectionInfoRequest>("QuorConnectionInfoRequest", kConnectionInfoRequestFields);
constexpr uvo::SerObjDescriptor kPacketDescriptor =
    ser::MakeDescriptor<QuorReportAgentProtectionPacket>("QuorReportAgentProtectionPacket", kPacketFields);
constexpr uvo::SerObjDescriptor kAgentInfoDescriptor =
    ser::MakeDescriptor<QuorReportAgentProtectionInfo>("QuorReportAgentProtectionInfo", kAgentInfoFields);
// Built like the rest although its field list is empty; the slot and the table entry below need an
// object to refer to.
constexpr uvo::SerObjDescriptor kSpanDescriptor =
    ser::MakeDescriptor<QuorAgentProtectionSpan>("QuorAgentProtectionSpan", kSpanFields);

}  // namespace quormeta

namespace uvo {

// The slots bind a C++ type to its descriptor, one for each of the 21 descriptors above. They are
// defined in namespace uvo, so the types and descriptors are written with their full namespaces. A
// new record needs a field list, a descriptor, a slot here and an entry in kDescriptors.
UVO_SER_DEFINE_SLOT(quor_service::QuorUserAgentInfo, quormeta::kUserAgentDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::QuorClientSettings, quormeta::kClientSettingsDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::QuorClientStatistics, quormeta::kClientStatisticsDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::QuorAccountInfo, quormeta::kAccountInfoDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::QuorApiInfo, quormeta::kApiInfoDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::QuorBoardRecord, quormeta::kBoardRecordDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::QuorQuery, quormeta::kQueryDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::QuorQueryParameter, quormeta::kQueryParameterDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::QuorServiceInfo, quormeta::kServiceInfoDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::QuorGeneratedCertificateInfo, quormeta::kGeneratedCertificateDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::InfrastructureWarning, quormeta::kWarningDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::InfrastructureItem, quormeta::kInfrastructureDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::InventoryItem, quormeta::kInventoryDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::HostInfo, quormeta::kHostInfoDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::security::QuorCertificateData, quormeta::kCertificateDataDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::security::QuorCertificateField, quormeta::kCertificateFieldDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::connection::QuorConnectionInfo, quormeta::kConnectionInfoDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::connection::QuorConnectionInfoRequest, quormeta::kConnectionInfoRequestDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::tenants::QuorReportAgentProtectionPacket, quormeta::kPacketDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::tenants::QuorReportAgentProtectionInfo, quormeta::kAgentInfoDescriptor);
UVO_SER_DEFINE_SLOT(quor_service::tenants::QuorAgentProtectionSpan, quormeta::kSpanDescriptor);

}  // namespace uvo

namespace quormeta {
namespace {

// Holds addresses, so the lookup returns the very objects that the slots are bound to. The order
// follows the slots to make a forgotten entry easy to spot; the search works with any order.
constexpr const uvo::SerObjDescriptor* kDescriptors[] = {
    &kUserAgentDescriptor,
    &kClientSettingsDescriptor,
    &kClientStatisticsDescriptor,
    &kAccountInfoDescriptor,
    &kApiInfoDescriptor,
    &kBoardRecordDescriptor,
    &kQueryDescriptor,
    &kQueryParameterDescriptor,
    &kServiceInfoDescriptor,
    &kGeneratedCertificateDescriptor,
    &kWarningDescriptor,
    &kInfrastructureDescriptor,
    &kInventoryDescriptor,
    &kHostInfoDescriptor,
    &kCertificateDataDescriptor,
    &kCertificateFieldDescriptor,
    &kConnectionInfoDescriptor,
    &kConnectionInfoRequestDescriptor,
    &kPacketDescriptor,
    &kAgentInfoDescriptor,
    &kSpanDescriptor,
};
// The table has 21 entries, so kMappedRecordCount has to be 19. A record added to the table
// without a matching change to that constant stops the build.
static_assert(std::size(kDescriptors) == kMappedRecordCount + 2);

// In the order of VectorElement.
constexpr const uvo::SerVectorHelper* kVectorHelpers[] = {
    &ser::kValueVectorHelper<unsigned char>,
    &ser::kValueVectorHelper<certificate_validate_result::Enum>,
    &ser::kValueVectorHelper<uvo::types::u16string_t>,
    &ser::kStructVectorHelper<QuorCertificateData>,
    &ser::kStructVectorHelper<QuorCertificateField>,
    &ser::kStructVectorHelper<InventoryItem>,
    &ser::kStructVectorHelper<InfrastructureItem>,
    &ser::kStructVectorHelper<QuorBoardRecord>,
    &ser::kStructVectorHelper<QuorQueryParameter>,
    &ser::kStructVectorHelper<QuorApiInfo>,
    &ser::kStructVectorHelper<InfrastructureWarning>,
    &ser::kStructVectorHelper<QuorAgentProtectionSpan>,
    &ser::kStructVectorHelper<QuorReportAgentProtectionInfo>,
};
// With 13 helpers, AgentProtectionInfo must have the value 12. The check catches a missing or
// extra entry but not two swapped ones, which would compile and hand out the helper for the wrong
// element type.
static_assert(std::size(kVectorHelpers) == static_cast<std::size_t>(VectorElement::AgentProtectionInfo) + 1);

}  // namespace

// The span looks into the static table, so it stays valid for the whole run and the caller frees
// nothing.
std::span<const uvo::SerObjDescriptor* const> ClientRecordDescriptors() noexcept {
  return kDescriptors;
}

// Compares the id with each entry in turn and stops at the first match. With 21 entries a linear
// scan is enough, and the table needs no sorting.
const uvo::SerObjDescriptor* FindClientRecordDescriptor(std::uint32_t serializationId) noexcept {
  for (const uvo::SerObjDescriptor* descriptor : kDescriptors)
    if (descriptor->serializationId == serializationId) return descriptor;
  // An unknown id is an ordinary outcome, so callers have to test for null before they use the
  // descriptor.
  return nullptr;
}

// Uses the enumerator's value as an index: the value 0 gives the byte helper and 12 the one for
// QuorReportAgentProtectionInfo. There is no range test, so the argument must be a declared
// enumerator.
const uvo::SerVectorHelper& ClientVectorHelper(VectorElement element) noexcept {
  return *kVectorHelpers[static_cast<std::size_t>(element)];
}

// Lets code that must supply a vector helper do so with a reference for things that are not
// vectors; the operations then report eNotSupported.
const uvo::SerVectorHelper& NoVectorHelper() noexcept {
  return kUnsupportedVectorHelper;
}

}  // namespace quormeta
