#pragma once
// Records the integration-server client exchanges with its callers; the client module and its
// metainfo module compile the same definitions.

#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace quor_service {

// The product identity sent as the client's user agent.
struct QuorUserAgentInfo {
  static constexpr std::uint32_t SerializationId = 0xC729A0E4;
  uvo::types::string_t productName;
  uvo::types::string_t componentName;
  uvo::types::string_t buildVersion;
};

struct QuorClientSettings {
  static constexpr std::uint32_t SerializationId = 0x5B7CEFE1;
  uvo::types::u16string_t serviceAddress;
  std::uint16_t servicePort = 7271;
  std::int32_t connectionTimeOut = 15000;  // milliseconds
  std::int32_t requestTimeOut = 15000;     // milliseconds
  uvo::types::byte_vector_t certificate;   // the trusted server certificate, PEM or DER
  QuorUserAgentInfo userAgent;
};

// The outcome of the last exchange.
struct QuorClientStatistics {
  static constexpr std::uint32_t SerializationId = 0xF55888BC;
  uvo::types::u16string_t lastRequest;
  uvo::result_t lastRequestResult = 0;
  std::int32_t lastHttpResponseCode = 200;
  std::uint64_t lastRequestTime = 0;    // framework date-time
  std::uint64_t sessionCreateTime = 0;  // framework date-time
};

struct QuorAccountInfo {
  static constexpr std::uint32_t SerializationId = 0x7B61BC21;
  uvo::types::u16string_t login;
  uvo::types::u16string_t role;
  uvo::types::u16string_t password;
};

struct QuorApiInfo {
  static constexpr std::uint32_t SerializationId = 0xA42F0288;
  uvo::types::u16string_t apiVersion;
  uvo::types::u16string_t apiLocation;
};

struct QuorBoardRecord {
  static constexpr std::uint32_t SerializationId = 0xA677D618;
  uvo::types::u16string_t recordKey;
  uvo::types::u16string_t recordValue;
  std::uint64_t recordTimestamp = 0;  // framework date-time
};

struct QuorQueryParameter {
  static constexpr std::uint32_t SerializationId = 0x32B63574;
  std::int32_t type = 0;
  uvo::types::u16string_t value;
};

struct QuorQuery {
  static constexpr std::uint32_t SerializationId = 0x9658E9BA;
  uvo::types::vector_t<QuorQueryParameter> parameters;
};

struct QuorServiceInfo {
  static constexpr std::uint32_t SerializationId = 0x19CA9608;
  uvo::types::u16string_t serviceName;
  uvo::types::u16string_t serviceVersion;
  uvo::types::vector_t<QuorApiInfo> supportedApi;
};

// The certificate the server generated for the protection server, with its private key.
struct QuorGeneratedCertificateInfo {
  static constexpr std::uint32_t SerializationId = 0x977E880E;
  uvo::types::byte_vector_t certificate;
  uvo::types::byte_vector_t privateKey;
};

enum class InfrastructureWarningType : std::int32_t { Unrecognised = 0, NsxConnectionProblem = 1, NsxCertificateProblem = 2 };

struct InfrastructureWarning {
  static constexpr std::uint32_t SerializationId = 0xB896DD7C;
  std::int32_t type = 0;  // InfrastructureWarningType
  std::uint64_t date = 0;  // framework date-time
};

enum class InfrastructureState : std::int32_t { Unrecognised = 0, None = 1, Connected = 2, Connecting = 3 };
enum class InfrastructureError : std::int32_t {
  Unrecognised = 0,
  NoError = 1,
  ServerError = 2,
  NetworkError = 3,
  InvalidCertificate = 4,
  AccessDenied = 5,
};

struct InfrastructureItem {
  static constexpr std::uint32_t SerializationId = 0x4FC50CB8;
  uvo::types::u16string_t id;
  uvo::types::u16string_t type;
  uvo::types::u16string_t address;
  uvo::types::u16string_t name;
  uvo::types::u16string_t version;
  uvo::types::u16string_t edition;
  uvo::types::u16string_t username;
  uvo::types::u16string_t password;
  std::int32_t state = 0;         // InfrastructureState
  std::int32_t error = 0;         // InfrastructureError
  std::int32_t updatePeriod = 300;  // seconds
  uvo::types::vector_t<InfrastructureWarning> warnings;
};

enum class InventoryObjectType : std::int32_t {
  Unrecognised = 0,
  Host = 1,
  VirtualMachine = 2,
  Cluster = 3,
  Folder = 4,
  Datacenter = 5,
  VirtualInfrastructure = 6,
};

struct InventoryItem {
  static constexpr std::uint32_t SerializationId = 0x69D825CD;
  uvo::types::u16string_t id;  // not serialized
  std::int32_t type = 0;       // InventoryObjectType
  uvo::types::u16string_t address;
  std::int32_t numberOfCores = 0;
  std::int32_t numberOfCPUs = 0;
  uvo::types::u16string_t parent;
  uvo::types::u16string_t uuid;
  uvo::types::u16string_t name;
};

struct HostInfo {
  static constexpr std::uint32_t SerializationId = 0x8952A320;
  uvo::types::u16string_t id;
  uvo::types::u16string_t address;
  std::uint16_t numberOfCores = 0;
  std::uint16_t numberOfProcessors = 0;
};

}  // namespace quor_service

namespace quor_service::security {

// One finding of a server certificate check; results travel as one byte each.
namespace certificate_validate_result {
enum Enum : std::uint8_t {
  IsNotTimeValid = 0,
  IsNotTimeNested = 1,
  IsRevoked = 2,
  IsNotSignatureValid = 3,
  IsNotValidForUsage = 4,
  IsUntrustedRoot = 5,
  RevocationStatusUnknown = 6,
  IsCyclic = 7,
  InvalidExtension = 8,
};
}  // namespace certificate_validate_result

using ValidationResults = uvo::types::vector_t<certificate_validate_result::Enum>;

// One certificate of a chain.
struct QuorCertificateData {
  static constexpr std::uint32_t SerializationId = 0xB9CB3AFB;
  uvo::types::byte_vector_t certificateInfo;  // the encoded certificate
};

// One decoded field of a certificate.
struct QuorCertificateField {
  static constexpr std::uint32_t SerializationId = 0xA53566E7;
  std::int32_t fieldId = 0;
  uvo::types::variant_t fieldValue;
};

}  // namespace quor_service::security

namespace quor_service::connection {

struct QuorConnectionInfo {
  static constexpr std::uint32_t SerializationId = 0xE5910D6C;
  std::uint16_t resultType = 0;  // completed steps
  uvo::types::byte_vector_t certificate;
  QuorServiceInfo serviceInfo;
  QuorAccountInfo accountInfo;
  QuorGeneratedCertificateInfo generatedCertificateInfo;
};

struct QuorConnectionInfoRequest {
  static constexpr std::uint32_t SerializationId = 0x09653CE6;
  std::uint16_t requestFlags = 15;  // every step
  uvo::types::u16string_t serviceAddress;
  std::uint16_t servicePort = 0;
  uvo::types::string_t userLogin;
  uvo::types::string_t userPassword;
};

}  // namespace quor_service::connection

namespace quor_service::tenants {

// One run of protected poll ticks.
struct QuorAgentProtectionSpan {
  static constexpr std::uint32_t SerializationId = 0xBD39C860;
  std::uint8_t startTick = 0;   // not serialized
  std::uint8_t ticksCount = 1;  // not serialized
};

struct QuorReportAgentProtectionInfo {
  static constexpr std::uint32_t SerializationId = 0x70BCDBA2;
  uvo::types::string_t agentUuid;
  std::uint16_t osType = 0;        // not serialized
  std::uint8_t osProductType = 0;  // not serialized
  uvo::types::vector_t<QuorAgentProtectionSpan> protectionInfo;
};

struct QuorReportAgentProtectionPacket {
  static constexpr std::uint32_t SerializationId = 0x155501DF;
  uvo::types::string_t rnhUuid;
  std::uint64_t start = 0;             // framework date-time; not serialized
  std::uint32_t sendPeriod = 1800000;  // milliseconds; not serialized
  std::uint32_t pollPeriod = 10000;    // milliseconds; not serialized
  uvo::types::vector_t<QuorReportAgentProtectionInfo> agentsInfo;
};

}  // namespace quor_service::tenants
