#pragma once
// The tenants report service: asks the integration server whether it wants tenant protection
// reports and sends them as JSON.

#include "quor_service_impl.h"

namespace quor_service::services {

class QuorTenantsReportServiceImpl : public QuorServiceImpl<tenants::IQuorReportService> {
 public:
  using QuorServiceImpl::QuorServiceImpl;

  uvo::result_t IsReportsAllowed() noexcept override;
  uvo::result_t SendPacket(const tenants::QuorReportAgentProtectionPacket& packet) noexcept override;

  // The report's JSON text as the request body (its content replaced).
  uvo::result_t WritePacketToJson(const tenants::QuorReportAgentProtectionPacket& packet,
                                  uvo::types::u16string_t& body) noexcept;
};

}  // namespace quor_service::services
