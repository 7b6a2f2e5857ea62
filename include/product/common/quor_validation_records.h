// The records the integration-server validation hands between its worker and the progress dialog:
// the administrator password question, the trust question and the outcome. They never leave the
// process.
#pragma once

#include <product/common/catalogue.h>

#include <cstdint>

// The password the user typed; wasInDomain as the worker found it; cancelled set when the user
// closed the password dialog without OK (the password then stays empty).
#define cQuorPasswordRequest_FIELDS(F) \
  F(Text, password, , nullptr)         \
  F(Value, wasInDomain, tDWORD, 0)     \
  F(Value, cancelled, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cQuorPasswordRequest, 0x134A00, product::catalogue::RowBase)
};

// 1 succeeded, 2 connection failure, 3 credentials not obtained, 4 credentials refused, 5 invalid
// address.
#define cQuorValidationStatus_FIELDS(F) F(Value, status, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cQuorValidationStatus, 0x134B00, product::catalogue::RowBase)
};

// The DER bytes of the certificate in question, and the user's answer.
#define cQuorTrustRequest_FIELDS(F) \
  F(Value, accepted, tDWORD, 0)     \
  F(Vector, certificate, std::uint8_t, )
PRODUCT_SETTINGS_CLASS(cQuorTrustRequest, 0x134C00, product::catalogue::RowBase)
};

#define PRODUCT_QUOR_VALIDATION_ROWS(ROW)              \
  ROW(cQuorPasswordRequest, product_catalogue_NoPart)  \
  ROW(cQuorValidationStatus, product_catalogue_NoPart) \
  ROW(cQuorTrustRequest, product_catalogue_NoPart)
