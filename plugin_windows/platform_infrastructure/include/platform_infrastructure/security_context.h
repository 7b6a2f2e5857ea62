#pragma once
// Who is acting: the account of the calling thread's effective security token.

#include <component/uvo/rtl/result.h>

struct cSecurityPrincipalInfo;

namespace security {

// Fills the record with the domain and the name of the account behind the calling thread's token
// (the process token when the thread does not impersonate): 0, or the failure as a uvo code
// (Windows errors mapped); on failure the record keeps its texts. Allocation failures of the
// name buffers come out as std::bad_alloc.
uvo::result_t GetCurrentPrincipalInfo(cSecurityPrincipalInfo& info);

}  // namespace security
