#pragma once
// The type descriptors of the integration-server client's records and the element helpers of the
// vectors the client's interfaces carry.

#include <component/uvo/serialization/descriptor.h>
#include <quorlink/records.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace uvo {

UVO_SER_DECLARE_DESCRIBED(quor_service::QuorUserAgentInfo);
UVO_SER_DECLARE_DESCRIBED(quor_service::QuorClientSettings);
UVO_SER_DECLARE_DESCRIBED(quor_service::QuorClientStatistics);
UVO_SER_DECLARE_DESCRIBED(quor_service::QuorAccountInfo);
UVO_SER_DECLARE_DESCRIBED(quor_service::QuorApiInfo);
UVO_SER_DECLARE_DESCRIBED(quor_service::QuorBoardRecord);
UVO_SER_DECLARE_DESCRIBED(quor_service::QuorQuery);
UVO_SER_DECLARE_DESCRIBED(quor_service::QuorQueryParameter);
UVO_SER_DECLARE_DESCRIBED(quor_service::QuorServiceInfo);
UVO_SER_DECLARE_DESCRIBED(quor_service::QuorGeneratedCertificateInfo);
UVO_SER_DECLARE_DESCRIBED(quor_service::InfrastructureWarning);
UVO_SER_DECLARE_DESCRIBED(quor_service::InfrastructureItem);
UVO_SER_DECLARE_DESCRIBED(quor_service::InventoryItem);
UVO_SER_DECLARE_DESCRIBED(quor_service::HostInfo);
UVO_SER_DECLARE_DESCRIBED(quor_service::security::QuorCertificateData);
UVO_SER_DECLARE_DESCRIBED(quor_service::security::QuorCertificateField);
UVO_SER_DECLARE_DESCRIBED(quor_service::connection::QuorConnectionInfo);
UVO_SER_DECLARE_DESCRIBED(quor_service::connection::QuorConnectionInfoRequest);
UVO_SER_DECLARE_DESCRIBED(quor_service::tenants::QuorReportAgentProtectionPacket);
UVO_SER_DECLARE_DESCRIBED(quor_service::tenants::QuorReportAgentProtectionInfo);
UVO_SER_DECLARE_DESCRIBED(quor_service::tenants::QuorAgentProtectionSpan);

}  // namespace uvo

namespace quormeta {

// Records of the descriptor map, in its order; the last two are reached only through the lists
// of the protection report.
inline constexpr std::size_t kMappedRecordCount = 19;
std::span<const uvo::SerObjDescriptor* const> ClientRecordDescriptors() noexcept;

// The descriptor of a record by serialization id, or null; any of the 21.
const uvo::SerObjDescriptor* FindClientRecordDescriptor(std::uint32_t serializationId) noexcept;

// The element types of the vectors that fields and interface arguments carry.
enum class VectorElement {
  Byte,
  ValidationResult,
  WideText,
  CertificateData,
  CertificateField,
  InventoryItem,
  InfrastructureItem,
  BoardRecord,
  QueryParameter,
  ApiInfo,
  InfrastructureWarning,
  AgentProtectionSpan,
  AgentProtectionInfo,
};

const uvo::SerVectorHelper& ClientVectorHelper(VectorElement element) noexcept;

// A helper that supports nothing: every operation answers eNotSupported.
const uvo::SerVectorHelper& NoVectorHelper() noexcept;

}  // namespace quormeta
