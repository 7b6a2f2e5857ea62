#include <product/common/device_control.h>

#include <utility>

namespace product {

tERROR SetEveryonePrincipals(DcPrincipals& principals) {
  const cDcPrincipal everyone(kEveryonePrincipal);
  if (everyone.Account.IsEmpty()) return quindle::kErrOutOfMemory;
  // Built apart first, so that a refusal leaves the caller's principals alone.
  DcPrincipals built;
  const cDcPrincipal* const added = built.AddCopy(everyone);
  if (added == nullptr || added->Account.IsEmpty()) return quindle::kErrOutOfMemory;
  principals = std::move(built);
  return quindle::kOk;
}

}  // namespace product
