// The acting principal as a request records it, and the payload of the invisible-thread messages
// of the task manager.
#pragma once

#include <product/common/settings_catalogue.h>

// Who acts: the account's domain, then its name.
#define cSecurityPrincipalInfo_FIELDS(F) \
  F(Text, Domain, , nullptr)             \
  F(Text, Account, , nullptr)
PRODUCT_SETTINGS_CLASS(cSecurityPrincipalInfo, 0x22C400, product::catalogue::RowBase)
};

// The thread that registers itself as invisible (none until set).
#define cFSSyncRequest_FIELDS(F) F(Value, ThreadId, tDWORD, 0xFFFFFFFFu)
PRODUCT_SETTINGS_CLASS(cFSSyncRequest, 0x229000, product::catalogue::RowBase)
};

#define PRODUCT_PRINCIPAL_RECORDS_ROWS(ROW)              \
  ROW(cSecurityPrincipalInfo, product_catalogue_NoPart) \
  ROW(cFSSyncRequest, product_catalogue_NoPart)
