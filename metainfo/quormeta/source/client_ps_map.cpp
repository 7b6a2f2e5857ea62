/*
 * Builds the constant table that pairs the proxy class that sends an interface's calls with the
 * stub class that receives them, for the client's remote interfaces. The rows come from the
 * _PSDeclarations types at compile time and are wrapped, together with their count, in one PSMap.
 * The factory alias in the header takes that map as a template argument, so a row added here
 * reaches the factory without any registration call at run time.
 */
#include "client_ps_map.h"

#include "client_ps.h"
#include "infrastructure_ps.h"

#include <component/uvo/util/rtl_impl/remote/proxy_object.h>

#include <cstdint>
#include <iterator>

namespace quor_service {
namespace {

using uvo::remoting::detail::ProxyStubRow;

// Eighteen rows and a row of zeros after them that no lookup reaches: the count stops it.
constexpr uvo::remoting::detail::PSMapRow kClientRows[] = {
    ProxyStubRow<IQuorClient_PSDeclarations::IQuorClient_Proxy, IQuorClient_PSDeclarations::IQuorClient_Stub>(),
    ProxyStubRow<IQuorClientSettings_PSDeclarations::IQuorClientSettings_Proxy,
                 IQuorClientSettings_PSDeclarations::IQuorClientSettings_Stub>(),
    ProxyStubRow<IQuorClientConstruct_PSDeclarations::IQuorClientConstruct_Proxy,
                 IQuorClientConstruct_PSDeclarations::IQuorClientConstruct_Stub>(),
    ProxyStubRow<IQuorClientStatistics_PSDeclarations::IQuorClientStatistics_Proxy,
                 IQuorClientStatistics_PSDeclarations::IQuorClientStatistics_Stub>(),
    ProxyStubRow<IQuorAccountService_PSDeclarations::IQuorAccountService_Proxy,
                 IQuorAccountService_PSDeclarations::IQuorAccountService_Stub>(),
    ProxyStubRow<IQuorBoardService_PSDeclarations::IQuorBoardService_Proxy,
                 IQuorBoardService_PSDeclarations::IQuorBoardService_Stub>(),
    ProxyStubRow<IQuorInventoryService_PSDeclarations::IQuorInventoryService_Proxy,
                 IQuorInventoryService_PSDeclarations::IQuorInventoryService_Stub>(),
    ProxyStubRow<IQuorTagsService_PSDeclarations::IQuorTagsService_Proxy,
                 IQuorTagsService_PSDeclarations::IQuorTagsService_Stub>(),
    ProxyStubRow<IQuorNsxService_PSDeclarations::IQuorNsxService_Proxy,
                 IQuorNsxService_PSDeclarations::IQuorNsxService_Stub>(),
    ProxyStubRow<IQuorClientService_PSDeclarations::IQuorClientService_Proxy,
                 IQuorClientService_PSDeclarations::IQuorClientService_Stub>(),
    ProxyStubRow<IQuorClientSession_PSDeclarations::IQuorClientSession_Proxy,
                 IQuorClientSession_PSDeclarations::IQuorClientSession_Stub>(),
    ProxyStubRow<IQuorClientFactory_PSDeclarations::IQuorClientFactory_Proxy,
                 IQuorClientFactory_PSDeclarations::IQuorClientFactory_Stub>(),
    ProxyStubRow<security::IQuorCertificateReceiver_PSDeclarations::IQuorCertificateReceiver_Proxy,
                 security::IQuorCertificateReceiver_PSDeclarations::IQuorCertificateReceiver_Stub>(),
    ProxyStubRow<security::IQuorCertificateDecoder_PSDeclarations::IQuorCertificateDecoder_Proxy,
                 security::IQuorCertificateDecoder_PSDeclarations::IQuorCertificateDecoder_Stub>(),
    ProxyStubRow<security::IQuorCertificateValidator_PSDeclarations::IQuorCertificateValidator_Proxy,
                 security::IQuorCertificateValidator_PSDeclarations::IQuorCertificateValidator_Stub>(),
    ProxyStubRow<connection::IQuorConnectionInfoProvider_PSDeclarations::IQuorConnectionInfoProvider_Proxy,
                 connection::IQuorConnectionInfoProvider_PSDeclarations::IQuorConnectionInfoProvider_Stub>(),
    ProxyStubRow<
        connection::IQuorConnectionInfoRequestHandler_PSDeclarations::IQuorConnectionInfoRequestHandler_Proxy,
        connection::IQuorConnectionInfoRequestHandler_PSDeclarations::IQuorConnectionInfoRequestHandler_Stub>(),
    ProxyStubRow<tenants::IQuorReportService_PSDeclarations::IQuorReportService_Proxy,
                 tenants::IQuorReportService_PSDeclarations::IQuorReportService_Stub>(),
    {nullptr, nullptr, 0, 0, 0},
};

// Leaves out the closing row of zeros, so it is one less than the length of the array: 18
// interfaces, 19 elements. A new interface needs its row above the zero row and this number raised
// with it.
constexpr std::uint32_t kClientRowCount = 18;
// Stops the build when a row is added or removed without the count: a nineteenth interface makes
// 20 elements while 18 + 1 is still 19. It compares lengths only, so the pairing of proxy and stub
// within a row has to be kept right by hand.
static_assert(std::size(kClientRows) == kClientRowCount + 1);

}  // namespace

// The extern declaration in the header gives this const object external linkage. Without that
// include it would be local to this file, and other files that use the factory alias would not
// link.
const uvo::remoting::detail::PSMap proxy_factory_QuorClientPSMap{kClientRows, kClientRowCount};

}  // namespace quor_service
