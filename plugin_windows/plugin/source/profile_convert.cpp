// The profile store's conversions between settings objects and parameter containers.

#include "profile_adm_internal.h"

namespace plugin::profile_adm {

tERROR SerializeObject(cSerializable* object, tDWORD serId, tDWORD options, QNPAR::Params** out) {
  (void)object;
  (void)serId;
  (void)options;
  *out = nullptr;
  return kErrNotImplemented;
}

tERROR DeserializeObject(QNPAR::Params* params, cSerializable* object, tDWORD options) {
  (void)params;
  (void)object;
  (void)options;
  return kErrNotImplemented;
}

}  // namespace plugin::profile_adm
