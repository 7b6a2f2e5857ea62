#pragma once
// Creation of a session's six service objects. Each new object holds a plain pointer to `session`
// (no reference) until the session cuts it through IQuorServiceSessionLink, and comes with one
// reference for the caller.

#include <component/uvo/rtl/object.h>
#include <quorlink/interfaces.h>

namespace quor_service::services {

uvo::result_t CreateBoardService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                 IQuorBoardService** service);
uvo::result_t CreateAccountService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                   IQuorAccountService** service);
uvo::result_t CreateInventoryService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                     IQuorInventoryService** service);
uvo::result_t CreateTagsService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                IQuorTagsService** service);
uvo::result_t CreateNsxService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                               IQuorNsxService** service);
uvo::result_t CreateTenantsReportService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                         tenants::IQuorReportService** service);

}  // namespace quor_service::services
