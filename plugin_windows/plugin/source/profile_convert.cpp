// The profile store's conversions between settings objects and parameter containers.

#include <product/common/converter.h>

#include "profile_adm_internal.h"

namespace plugin::profile_adm {

// Each conversion runs in a temporary QNParams context. Writing hands the caller its own reference
// to the context's container, so it outlives the context; reading fills the existing object.
// Negative converter results come back unchanged, with *out left null when writing.
tERROR SerializeObject(cSerializable* object, tDWORD serId, tDWORD options, QNPAR::Params** out) {
  *out = nullptr;
  QNParams context(nullptr, options);
  const tERROR result = context.Serialize(object, serId);
  if (result < 0) return result;
  QNPAR::Params* const params = context.GetParams();
  if (params == nullptr) return quindle::kErrNotAvailable;
  *out = Ref<QNPAR::Params>(params).detach();
  return kOk;
}

tERROR DeserializeObject(QNPAR::Params* params, cSerializable* object, tDWORD serId, tDWORD options) {
  QNParams context(params, options);
  cSerializable* target = object;
  return context.Deserialize(&target, serId);
}

}  // namespace plugin::profile_adm
