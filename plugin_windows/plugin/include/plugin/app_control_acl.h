// The access-control list of application-control rules: for every account a rule names, the
// permissions (one per active rule) it is allowed and those it is denied, written into the
// management server's parameter containers in the plain form and in the policy form (every level
// a {"QNPRSS_Mnd", "QNPRSS_Val"} pair).
#pragma once

#include <plugin/profile_adm.h>
#include <plugin/qv_virtual_list.h>

#include <product/common/app_control_records.h>
#include <product/common/wstring.h>

#include <mostrel/qnpar.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plugin {
using AppRules = decltype(cEntAppControlSettings::rules);
}  // namespace plugin

// One permission: the category's name ("dn"), the rule's description ("desc") and its type.
class CBasePermissionItem {
 public:
  CBasePermissionItem(const cWString& dn, const cWString& desc, const cWString& type);
  virtual ~CBasePermissionItem() = default;
  CBasePermissionItem(const CBasePermissionItem&) = delete;
  CBasePermissionItem& operator=(const CBasePermissionItem&) = delete;

  // "type", "desc", "dn" as texts. Library errors propagate.
  virtual void WriteToParams(QNPAR::Params* params) const;
  // The same three as policy entries, then the container's debug dump.
  virtual void WriteToPolicyParams(QNPAR::Params* params, bool mandatory) const;
  // dn, desc and type into the record; a null record is ignored.
  virtual void CopyTo(cAclPermission* record) const;

  cWString dn;
  cWString desc;
  cWString type;

 protected:
  void WritePolicyTexts(QNPAR::Params* params, bool mandatory) const;
};

// A permission of one application category, whose 16 bytes travel as "appctrl_data".
class CEacPermissionItem final : public CBasePermissionItem {
 public:
  // A category text that is no GUID text of 36 characters gives zero bytes.
  CEacPermissionItem(const cWString& dn, const cWString& desc, const cWString& type, const char16_t* categoryId);

  void WriteToParams(QNPAR::Params* params) const override;
  void WriteToPolicyParams(QNPAR::Params* params, bool mandatory) const override;
  // Also the category bytes, when the record is a cAclPermissionEac.
  void CopyTo(cAclPermission* record) const override;

  product::GuidBytes categoryId{};
};

namespace plugin {

// name := {"QNPRSS_Mnd": mandatory, "QNPRSS_Val": text}.
void WritePolicyText(QNPAR::Params* params, const char16_t* name, const cWString& text, bool mandatory);
// "WIN-SID-" and the SID's bytes as upper-case hexadecimal digits.
std::u16string MakeAccountId(const void* sid, std::size_t size);
// The account id of a SID text; a text that is no SID gives the bare prefix.
std::u16string AccountIdOfPrincipal(const cWString& principal);

}  // namespace plugin

// The permissions of a rule vector and the accounts they are allowed and denied. As a server-view
// query it would list the console's users; nothing here runs that query.
class CAclParamsHelper final : public CQvVirtualListHelper {
 public:
  struct TextLess {
    bool operator()(const cWString& a, const cWString& b) const { return a.Compare(b.Text()) < 0; }
  };
  // Principal text -> indices of its permissions, in the order the rules named it.
  using PrincipalMap = std::map<cWString, std::vector<std::uint32_t>, TextLess>;

  CAclParamsHelper();
  ~CAclParamsHelper();

  void OnQueryBegin() override {}
  void OnQueryRecord(QNPAR::Params* record) override;
  void OnQueryEnd() override {}
  tERROR ApplyList() override { return 0; }
  void CheckAll(bool) override {}

  // One permission per active rule outside the built-in categories, its index in every principal
  // the rule allows or denies (twice when the rule names it twice).
  void LoadRules(const plugin::AppRules& rules);
  void Clear();

  // name := an array, one {"account", "permissions"} per principal in map order.
  void WriteAcl(QNPAR::Params* params, const PrincipalMap& map, const char16_t* name);
  // The same in the policy form; the account's display name falls back to its id.
  void WritePolicyAcl(QNPAR::Params* params, const PrincipalMap& map, const char16_t* name, bool mandatory);
  // Appends the permissions of the indices (those beyond the items are skipped) to the array.
  void WritePermissions(QNPAR::ArrayValue* array, const std::vector<std::uint32_t>& indices);
  // entry."permissions" := the policy form of the indices' permissions; nothing without an entry.
  void WritePolicyPermissions(QNPAR::Params* entry, const std::vector<std::uint32_t>& indices, bool mandatory);

  void WriteAllowed(QNPAR::Params* params) { WriteAcl(params, m_Allowed, u"allowed"); }
  void WriteDenied(QNPAR::Params* params) { WriteAcl(params, m_Denied, u"denied"); }
  void WritePolicyAllowedDenied(QNPAR::Params* params, bool mandatory);

  std::vector<std::shared_ptr<CEacPermissionItem>> m_Items;
  PrincipalMap m_Allowed;
  PrincipalMap m_Denied;
};

namespace plugin {
// params."QNPRSS_Val" := {"allowed", "denied"} in the policy form, params."QNPRSS_Mnd" := mandatory.
// Library errors propagate.
void BuildPolicyAcl(const AppRules& rules, QNPAR::Params* params, bool mandatory);
}  // namespace plugin

namespace plugin {

// The application-control parts of a group policy's save: the stored "EntAppControl" copy without
// its custom categories, the policy ACL (".QNCONN_ACL_SECTION") and the ids of the categories the
// rules refer to (".QNPOL_CCTG_REFERENCES").
class CAppControlSections final : public IAppControlSections {
 public:
  void ClearCustomCategories(cSerializable* settings) override;
  // Nothing is written without "EntAppControl" or its settings.
  tERROR SaveAclSection(CProfileAdm& product, QNPRSS::SettingsStorage* storage) override;
  // Throws uvo::CheckFailedException without "EntAppControl" or its settings.
  tERROR SaveScCustomCategoriesReferences(CProfileAdm& product, QNPRSS::SettingsStorage* storage) override;
};

// The one the policy store starts with.
IAppControlSections* DefaultAppControlSections() noexcept;

// The ids of both stored rule lists' categories (deny list first) as 16-byte values; the built-in
// categories are left out and a text that is no GUID text gives zero bytes.
void AppendCategoryReferences(const cEntAppControlSettings& settings, QNPAR::ArrayValue* array);

}  // namespace plugin
