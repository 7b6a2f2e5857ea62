// Applies the console's role-based read-only nodes ("RBAC_CTRL") to settings just loaded: locks
// policy entries of a group policy's container, locks and marks mandatory the fields of local
// settings, marks a read-only task's whole profile tree mandatory.
#pragma once

#include <QNPlugin/console.h>
#include <QNPlugin/rbac.h>

#include <product/common/serializable.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

class CRootItem;
struct cProfileEx;

namespace plugin::ui {

// Reached only through the pointer CreateRbacHelper hands out: it answers no interface.
class RbacHelper : public uvo::IObject {
 public:
  using interface_map = uvo::InterfaceMap<>;

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  explicit RbacHelper(uvo::IServiceLocator* locator);

  // Takes "RBAC_CTRL" from the console's interface set; a failure's result code.
  uvo::result_t Init(QNPlugin::IQNInterfaceSet* enumerator) noexcept;

  // `params` points to the section's container pointer. Result codes: 0x80000046 for no container,
  // 0x80000040 after an error of the access control (reported and traced, nothing locked).
  uvo::result_t AddLockFlagToGroupPolicySettings(const char16_t* section, QNPAR::Params** params) noexcept;
  uvo::result_t LockLocalPolicySettings(const char16_t* section, QNPAR::Params** params, CRootItem* owner,
                                        cSerializable* settings) noexcept;
  uvo::result_t LockTaskSettings(cProfileEx* profile) noexcept;
  // Whether the name is one of the section's read-only nodes, compared whole.
  bool HasSettingsReadOnlyField(const char16_t* section, const char16_t* name, QNPAR::Params** params) noexcept;

 protected:
  ~RbacHelper() = default;

 private:
  uvo::result_t ReportLibraryError(QNERR::Error* error) noexcept;

  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<QNPlugin::IRbacControl> rbac_;
};

// A new helper with one reference for the caller; throws uvo::CheckResultFailedException with the
// failing code when it cannot be made or initialised.
RbacHelper* CreateRbacHelper(uvo::IServiceLocator* locator, QNPlugin::IQNInterfaceSet* enumerator);

// Sets "QNPRSS_ValLck" true in the policy entry of every read-only node of the section that holds
// "QNPRSS_Mnd"; '\' between a node's names counts as '/'.
void AddRbacLockFlagLockRbacParams(const char16_t* section, QNPAR::Params* nodes, QNPAR::Params* params);
// Locks and marks mandatory every read-only node's field ("a/b\c" is the field path "a.b.c").
void LockRealOnlyProfileNodes(const char16_t* section, QNPAR::Params* nodes, cSerializable* settings, CRootItem* owner);

// Sets the mandatory flags of HIPS settings objects; installed by the administration UI while it
// lives (null: the step is skipped with a trace).
using HipsMandatoryFlagsSetter = void (*)(cSerializable* settings);
void SetHipsMandatoryFlagsSetter(HipsMandatoryFlagsSetter setter) noexcept;
HipsMandatoryFlagsSetter GetHipsMandatoryFlagsSetter() noexcept;

}  // namespace plugin::ui
