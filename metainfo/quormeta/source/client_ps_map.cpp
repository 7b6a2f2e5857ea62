#include "client_ps_map.h"

#include "client_ps.h"

#include <component/uvo/util/rtl_impl/remote/proxy_object.h>

#include <cstdint>
#include <iterator>

namespace quor_service {
namespace {

using uvo::remoting::detail::ProxyStubRow;
using uvo::remoting::detail::UnboundRow;

// Eighteen rows and a row of zeros after them that no lookup reaches: the count stops it.
constexpr uvo::remoting::detail::PSMapRow kClientRows[] = {
    ProxyStubRow<IQuorClient_PSDeclarations::IQuorClient_Proxy, IQuorClient_PSDeclarations::IQuorClient_Stub>(),
    UnboundRow(IQuorClientSettings::Iid),
    ProxyStubRow<IQuorClientConstruct_PSDeclarations::IQuorClientConstruct_Proxy,
                 IQuorClientConstruct_PSDeclarations::IQuorClientConstruct_Stub>(),
    ProxyStubRow<IQuorClientStatistics_PSDeclarations::IQuorClientStatistics_Proxy,
                 IQuorClientStatistics_PSDeclarations::IQuorClientStatistics_Stub>(),
    ProxyStubRow<IQuorAccountService_PSDeclarations::IQuorAccountService_Proxy,
                 IQuorAccountService_PSDeclarations::IQuorAccountService_Stub>(),
    ProxyStubRow<IQuorBoardService_PSDeclarations::IQuorBoardService_Proxy,
                 IQuorBoardService_PSDeclarations::IQuorBoardService_Stub>(),
    UnboundRow(IQuorInventoryService::Iid),
    UnboundRow(IQuorTagsService::Iid),
    UnboundRow(IQuorNsxService::Iid),
    ProxyStubRow<IQuorClientService_PSDeclarations::IQuorClientService_Proxy,
                 IQuorClientService_PSDeclarations::IQuorClientService_Stub>(),
    ProxyStubRow<IQuorClientSession_PSDeclarations::IQuorClientSession_Proxy,
                 IQuorClientSession_PSDeclarations::IQuorClientSession_Stub>(),
    ProxyStubRow<IQuorClientFactory_PSDeclarations::IQuorClientFactory_Proxy,
                 IQuorClientFactory_PSDeclarations::IQuorClientFactory_Stub>(),
    UnboundRow(security::IQuorCertificateReceiver::Iid),
    UnboundRow(security::IQuorCertificateDecoder::Iid),
    UnboundRow(security::IQuorCertificateValidator::Iid),
    UnboundRow(connection::IQuorConnectionInfoProvider::Iid),
    UnboundRow(connection::IQuorConnectionInfoRequestHandler::Iid),
    UnboundRow(tenants::IQuorReportService::Iid),
    {nullptr, nullptr, 0, 0, 0},
};

constexpr std::uint32_t kClientRowCount = 18;
static_assert(std::size(kClientRows) == kClientRowCount + 1);

}  // namespace

const uvo::remoting::detail::PSMap proxy_factory_QuorClientPSMap{kClientRows, kClientRowCount};

}  // namespace quor_service
