// The server-side browse dialogs: executable files seen on managed hosts, the details of one
// file, and devices. Each chooses its server view, fields and filter text and turns the records
// into settings structures.
#pragma once

#include <plugin/qv_virtual_list.h>

#include <product/common/app_control_records.h>
#include <product/common/device_control.h>
#include <product/common/vector.h>
#include <product/common/wstring.h>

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

// The device browse dialog: lists devices by id or by model (or takes a VID/PID mask) and turns
// the picked ones into trusted-device rules of the dialog's device-control settings.
class CQvDevicesDlgSink : public CQvVirtualListDlgSink {
 public:
  CQvDevicesDlgSink(bool byModel, bool maskMode);

  // "DcDevicePrincipals", "DeviceMaskRuleComment", "UseDeviceMask", then the base's names.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnCreate() override;
  void OnInit() override;
  void OnQueryBegin() override;
  void OnQueryRecord(QNPAR::Params* record) override;
  void OnQueryEnd() override;
  // Adds a rule for every picked device (one mask rule in mask mode) that the settings do not
  // hold yet; 0x800000D2 without settings.
  tERROR ApplyList() override;
  void CheckAll(bool) override {}

  cDeviceControlSettings* m_pSettings = nullptr;
  decltype(cDcTrustedDeviceRule::Principals) m_vecPrincipals;
  cGuiDevices m_Devices;
  cWString m_strComment;
  tDWORD m_nMaskMode;

 private:
  // "UserAndGroupBtn" is enabled in mask mode or while a device is listed.
  void UpdateUserButton();
  void AddRule(cDcTrustedDeviceRule& rule);
};

class CItemBase;
class CItemSink;

namespace plugin {

// The administration root sink's creator of "QvAppRules" (first 0) and "QvExeAppRules" (first 1).
CItemSink* CreateQvAppRulesDlgSink(CItemBase* item, void* context, tDWORD first, tDWORD second);
// "QvFileInfo": no construction values.
CItemSink* CreateQvFileInfoDlgSink(CItemBase* item, void* context, tDWORD first, tDWORD second);
// "QvDevicesById" (0, 0), "QvDevicesByModel" (1, 0), "QvDevicesByMask" (1, 1): by model, mask mode.
CItemSink* CreateQvDevicesDlgSink(CItemBase* item, void* context, tDWORD first, tDWORD second);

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

// The details of one executable file: initialised with an application record (`cApplication`)
// it asks the server for that file's records at once; the last record is shown ("AppInfo").
class CQvFileInfoDlgSink : public CQvVirtualListDlgSink {
 public:
  CQvFileInfoDlgSink();

  // "AppInfo", then the base's names.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInit() override;
  void OnQueryRecord(QNPAR::Params* record) override;
  tERROR ApplyList() override { return 0; }
  void CheckAll(bool) override {}

  cQvAppInfo m_AppInfo;
};
