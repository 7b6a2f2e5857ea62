// The server-side browse dialogs: executable files seen on managed hosts, the details of one
// file, and devices. Each chooses its server view, fields and filter text and turns the records
// into settings structures.
#pragma once

#include <plugin/qv_virtual_list.h>

#include <product/common/app_control_records.h>

#include <mostrel/qnpar.h>

#include <cstdint>
#include <string>

namespace plugin::qv {

// The fields of the executable-file view, "FILE_ID" first (the details dialog leaves it out).
inline constexpr const char16_t* kAppFields[] = {
    u"FILE_ID",       u"FILE_NONEMPTY_NAME", u"ORGANIZATION_NAME", u"TRUSTED_GROUP", u"PRODUCT_NAME",
    u"FILE_VERSIONRAW", u"PRODUCT_VERSIONRAW", u"FILE_HASH_MD5",   u"FILE_HIPS_ID",  u"FIRST_START_TIME"};
inline constexpr char16_t kAppView[] = u"ACExeFilesSrvViewName";
// The selector of every trust group.
inline constexpr tDWORD kAllTrustGroups = 31;

// The filter text of the executable-file view for the filter's name, vendor, period and trust
// groups; empty when nothing narrows the list.
std::u16string BuildAppFilterText(const cQvFilter& filter);

// Reads one record of the executable-file view into `info`: false (rejected) when only
// executables are wanted and the name does not end in ".exe" (any case).
bool ReadAppRecord(const QNPAR::Params* record, cQvAppInfo& info, bool executablesOnly);

// The product's device type for the server's (1-16); 255 for any other.
tDWORD ProductDeviceType(std::int32_t serverType) noexcept;
// The server's type for a device-list selector: a product type, 1000 (all: -1, no condition),
// 1001 (server type 2), 1002 (server type 1); 255 for anything else.
std::int32_t ServerDeviceType(tDWORD selector) noexcept;

// View, fields and filter text of the device view from the helper's filter.
void SetDeviceQuery(CQvVirtualListHelper& list, bool byModel, bool maskMode);

}  // namespace plugin::qv

class CItemBase;
class CItemSink;

namespace plugin {

// The administration root sink's creator of "QvAppRules" (first 0) and "QvExeAppRules" (first 1).
CItemSink* CreateQvAppRulesDlgSink(CItemBase* item, void* context, tDWORD first, tDWORD second);

}  // namespace plugin

// The executable-file browse dialog: with an input structure (the dialog's bound
// `cQvApplications`) it lists the accepted records there; without one it ignores records and
// check commands.
class CQvAppRulesDlgSink : public CQvVirtualListDlgSink {
 public:
  explicit CQvAppRulesDlgSink(bool executablesOnly);

  void OnInit() override;
  void OnQueryBegin() override;
  void OnQueryRecord(QNPAR::Params* record) override;
  tERROR ApplyList() override { return 0; }
  void CheckAll(bool checked) override;

  cQvApplications* m_pApplications = nullptr;
  bool m_bExecutablesOnly;
};
