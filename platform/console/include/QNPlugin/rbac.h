#pragma once
// The console's role-based access control object, which its interface set hands out under
// "RBAC_CTRL": the read-only nodes of a settings section and whether task settings are read-only
// for the current administrator. Errors are the library's QNERR::Error, thrown by pointer.

#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <cstdint>

namespace QNPlugin {

class IRbacControl : public QNSTD::QNBaseQI {
 public:
  // 3, 4: the read-only nodes of a group-policy or local-settings section: a new container (or
  // null) holding, under the section's name, an array of string values, each a node path whose
  // names are separated by '/' or '\'.
  virtual void GetPolicyReadonlyNodes(const char16_t* section, QNPAR::Params* params, QNPAR::Params** out) = 0;
  virtual void GetSettingsReadonlyNodes(const char16_t* section, QNPAR::Params* params, QNPAR::Params** out) = 0;
  // 5: true when the administrator may not change task settings (`reserved` is 0).
  virtual bool IsTaskReadOnly(std::int32_t reserved) = 0;
  // 6
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IRbacControl() = default;
};

}  // namespace QNPlugin
