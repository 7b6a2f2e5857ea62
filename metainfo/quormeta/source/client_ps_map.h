#pragma once
// The PS map of the client's eighteen remote interfaces, which the module's proxy/stub factory
// serves.

#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

namespace quor_service {

// Rows in lookup order: IQuorClient, IQuorClientSettings, IQuorClientConstruct,
// IQuorClientStatistics, IQuorAccountService, IQuorBoardService, IQuorInventoryService,
// IQuorTagsService, IQuorNsxService, IQuorClientService, IQuorClientSession, IQuorClientFactory,
// security::IQuorCertificateReceiver, security::IQuorCertificateDecoder,
// security::IQuorCertificateValidator, connection::IQuorConnectionInfoProvider,
// connection::IQuorConnectionInfoRequestHandler, tenants::IQuorReportService.
extern const uvo::remoting::detail::PSMap proxy_factory_QuorClientPSMap;

using QuorClientPSFactory = uvo::remoting::detail::ProxyStubStaticFactory<proxy_factory_QuorClientPSMap>;

}  // namespace quor_service
