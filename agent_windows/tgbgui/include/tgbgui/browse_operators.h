// "browseappex" (an application file and its application id), "browseregistry" (a registry key or
// value into a registry object of the settings), "browseprincipalsdc" (users and groups for a
// device-control rule) and "eac_browseprincipals" (accounts of an application-control rule).
#pragma once

#include <tgbgui/browse_records.h>
#include <tgbgui/node.h>

// (path, application id): the file browse filtered on "exe" on an administration page, the
// application browse elsewhere; the chosen path goes to the first argument and, off the
// administration page, the process monitor's id of it to the second (0 without the monitor).
class cNodeBrowseObjectEx : public cNodeArgs<3> {
 public:
  static constexpr tDWORD kApplicationKind = 1;

  explicit cNodeBrowseObjectEx(cNode** args) noexcept : cNodeArgs<3>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  tDWORD Kind() const noexcept { return kind_; }

 private:
  tDWORD kind_ = kApplicationKind;
};

// (registry object, two arguments never evaluated): the registry browse over the object's key path
// and value name (its first two texts), whatever the execute flag says; the result is whether the
// user confirmed.
class cNodeBrowseRegistry : public cNodeArgs<3> {
 public:
  class CRegistryBrowseCallBack;

  explicit cNodeBrowseRegistry(cNode** args) noexcept : cNodeArgs<3>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// What the registry browse moves between the held object and the dialog. The dialog's selection:
// the element kind in ObjectType (256: a value), the path in Name, the value name in Text1.
class cNodeBrowseRegistry::CRegistryBrowseCallBack : public CBrowseCallBack {
 public:
  static constexpr tDWORD kValueElement = 256;

  explicit CRegistryBrowseCallBack(cSerializable* object) noexcept : object_(object) {}
  bool NextObjectType(tDWORD* type) override;
  bool TransferData(bool toObject, CBrowseObjectInfo* info) override;

 private:
  cSerializable* object_;
};

// (target): the principal browser over the item's dialog; the picked principals go to the target
// as a vector of cDcPrincipal (type 1 for "User", 2 for any other kind).
class cNodeBrowsePrincipalsDc : public cNodeArgs<1> {
 public:
  explicit cNodeBrowsePrincipalsDc(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CPrincipalsInfo principals_;  // the last run's picks
};

// (target list, kind): the principal browser over the item's dialog; each picked account that the
// target's rows (a vector of cEntAppRulePrincipalGUI) do not hold yet, in either kind, is appended
// with the kind: 1 (denied) without a second argument or for a value that is no integer, 0 for an
// integer 0. The result: whether the context is marked changed, which a pick that adds rows sets.
class cNodeEACBrowsePrincipals : public cNodeArgs<2> {
 public:
  explicit cNodeEACBrowsePrincipals(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CPrincipalsInfo principals_;  // the last run's picks
};
