// The application properties dialog: for one application (by id, by process or by image path) its
// HIPS group path, its trust group from the security rating, its running processes and the chain
// of processes that started it, its module data, its rule lists (child sinks) and its
// trusted-application exclusion, stored into the "Product" profile on apply.
#pragma once

#include <taskview/task_profile_view.h>

#include <product/common/applications.h>
#include <product/common/threat_records.h>
#include <product/common/trusted_apps.h>
#include <product/common/vector.h>

#include <cstdint>

struct cHipsSettings;

namespace app_ctrl::facade {
struct IApplicationInfoByIdProvider;
struct IModuleInfoProvider;
struct IProcessInfoProvider;
}  // namespace app_ctrl::facade

class CAppDialog : public CTaskProfileView {
 public:
  // "flags" bit 16: the host's processes, rating and module data are not asked for.
  static constexpr std::int64_t kFlagNoHostData = 0x10000;
  // "AppDFlags" bits.
  static constexpr tDWORD kHasRatingOrPath = 0x1;
  static constexpr tDWORD kGroupMarked = 0x2;
  // The group a new trusted application goes under when the list has no entry for it.
  static constexpr const char16_t* kTrustedAppGroup = u"*";

  using TreeItems = cVector<cTreeItemInfo>;

  explicit CAppDialog(void* context);
  ~CAppDialog() override;

  // "pid", "appID", "strGroupPath", "strQNSRLGroup", "Processes", "Parents", "AppDFlags"; any
  // other name none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "tree.ResRule" and "vector.FwRules" lists get the rule lists of the dialog's application.
  void CreateSink(CItemBase* item, void* context) override;
  void OnCreate() override;
  void OnEvent(tDWORD eventId, void* data) override;
  bool OnApply() override;

  // The group path of the application in the settings' group tree, and its mark bit.
  void CalculateGroup(cHipsSettings* settings);
  // Takes the rating's fields over and names the trust group its reputation record gives.
  void CheckSecurityRating(const cSecurityRating& rating);

  std::uint64_t ProcessId() const noexcept { return m_nPid; }
  std::int32_t ApplicationId() const noexcept { return m_nAppId; }
  const cWString& GroupPath() const noexcept { return m_strGroupPath; }
  const cWString& TrustGroup() const noexcept { return m_strQNSRLGroup; }
  const cSecurityRating& SecurityRating() const noexcept { return m_SecurityRating; }
  const cWString& ImagePath() const noexcept { return m_strImagePath; }
  const cBLTrustedApp& TrustedApp() const noexcept { return m_TrustedApp; }
  cBLTrustedApp& TrustedApp() noexcept { return m_TrustedApp; }
  const TreeItems& Processes() const noexcept { return m_Processes; }
  const TreeItems& Parents() const noexcept { return m_Parents; }
  tDWORD Flags() const noexcept { return m_nAppDFlags; }

 private:
  // The "Hips" profile's HIPS settings; null without them.
  cHipsSettings* HipsSettings();
  // The "Product" profile's general settings when it has them (nothing is created).
  cBLSettings* ProductSettings(CProfile** profile = nullptr);
  // "appID" from the image path or the process, with the processes that started the process.
  void FindApplication(app_ctrl::facade::IProcessInfoProvider& processes,
                       app_ctrl::facade::IApplicationInfoByIdProvider& applications, cHipsSettings* settings);
  // The application's processes, its rating task and its module and signature data.
  void ReadApplicationData(app_ctrl::facade::IProcessInfoProvider& processes,
                           app_ctrl::facade::IApplicationInfoByIdProvider& applications,
                           app_ctrl::facade::IModuleInfoProvider& modules);
  // The dialog's trusted-application entry, from the "Product" profile's list when it has one.
  void PrepareTrustedApp();

  // Declared in the order the dialog's data lies; they end in reverse.
  std::uint64_t m_nPid = 0;
  std::int32_t m_nAppId = 0;
  cWString m_strGroupPath;
  cWString m_strQNSRLGroup;
  cSecurityRating m_SecurityRating;
  cWString m_strImagePath;
  cSysWatchInfo m_SysWatchInfo;
  cFileExecuteInfo m_FileExecuteInfo;
  cBLTrustedApp m_TrustedApp;
  TreeItems m_Processes;
  TreeItems m_Parents;
  tDWORD m_nAppDFlags = 0;
};

namespace product::ui {

// The sink factory's creator for "appprop": a dialog over the item's GUI root.
CItemSink* CreateAppDialogSink(CItemBase* item, void* context);

}  // namespace product::ui
