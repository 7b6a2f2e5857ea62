// The task profile view: the dialog sink that shows and edits the settings of a task, a policy or a
// group of component profiles. It keeps a working tree of the profiles it looked up (`_Data`),
// binds the profile its item names, keeps component groups consistent when an "enabled" field
// changes, refreshes the threat statistics of a running task and stores the changed profiles as
// one batch. Everything runs on the thread that owns the dialog.
#pragma once

#include <tgbgui/dialog_sink.h>

#include <ui_common/profile.h>

#include <product/common/ser_obj.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <cstdint>
#include <string>
#include <vector>

class CRootItem;
struct cBLSettings;

namespace antimalware {
struct IThreatsInfoProvider;
}

namespace taskview {

// Profile events the product sends to views.
inline constexpr tDWORD pmPROFILE_DELETE = 0x1003;
inline constexpr tDWORD pmPROFILE_MODIFIED = 0x1004;
inline constexpr tDWORD pmPROFILE_SETTINGS_MODIFIED = 0x1005;
inline constexpr tDWORD kEventExtraSettingsReset = 0x1F73BA14;
inline constexpr tDWORD kEventTaskIdentity = 0xEC38AE08;

// The record the threats provider fills for a task.
inline constexpr tDWORD kThreatStatisticsSerId = 0x135B00;

// What the save answers besides 0 and a store's negative code.
inline constexpr tERROR kNothingToStore = 3;

}  // namespace taskview

class CTaskProfileView : public CDialogSink {
 public:
  // Mode bits: the factory's "task" 0, "taskview" 1, "taskedit" 2, "taskviewedit" 3.
  static constexpr tDWORD kModeView = 0x1;
  static constexpr tDWORD kModeEdit = 0x2;
  // View flags.
  static constexpr tDWORD kFlagSaving = 0x1;

  // The view's working tree: the profiles it looked up, shared with the master tree in view mode,
  // working copies of them in edit mode.
  struct _Data : CProfile {
    explicit _Data(CTaskProfileView& view) noexcept : m_View(view) {}
    ~_Data() = default;
    // Own children first (case-insensitive; none or empty: the first), then the master tree;
    // never `_Data` itself.
    CProfile* FindProfile(const char16_t* name) override;
    // Stores the changed children as one batch; the store's negative code leaves every changed
    // bit set.
    tERROR SaveSettings();

   private:
    CTaskProfileView& m_View;
  };

  // Mode 0 to 3; `context` holds a GUI root (null: the calling thread's).
  CTaskProfileView(tDWORD mode, void* context);
  // Mode 0 over the given master tree, showing the profile of that name.
  CTaskProfileView(CProfile* master, const char16_t* profileName);
  ~CTaskProfileView() override;

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  void CreateSink(CItemBase* item, void* context) override;
  void OnCreate() override;
  void OnInit() override;
  void OnInited() override;
  bool OnChangedData(CItemBase* item) override;
  void OnItemChanged(CItemBase* item) override;
  void OnEvent(tDWORD eventId, void* data) override;
  void OnTimer(tWord tick) override;
  bool OnApply() override;
  // Binds another profile of the tree (empty: the view's own) under its name; false when none.
  virtual bool SelectProfile(const char16_t* name);
  // "task": how items find their view up the tree.
  virtual const char* GetKind();
  // Brings the view profile's schedule up to date before a save; both arguments are unused.
  virtual void AdjustSchedule(cSerializable* settings, tDWORD flag);

  // Stores the changed profiles (0 stored, 3 nothing to store, 0x80000045 the stop reason was not
  // given, or the store's negative code). `checkPassword` clears credentials left behind by a
  // protection switched off.
  tERROR SaveSettings(bool checkPassword);
  // SaveSettings, checking the password when the view edits a top-level profile; false only on a
  // store failure.
  bool Apply();
  // Reloads the changed profiles from their sources: 3 without a master tree, else 0.
  tERROR RevertSettings();

  // The enabled-flag rules for a change of `field` to `value` in profile `changed`; false when
  // nothing was looked at (a field other than "enabled").
  bool ApplyEnabledChange(CProfile* changed, const char* field, std::int64_t value);

  CProfile* Profile() const noexcept { return m_pProfile; }
  CProfile* MasterProfiles() const noexcept { return m_pMasterProfiles; }
  _Data& Data() noexcept { return m_Data; }
  tDWORD Mode() const noexcept { return m_nMode; }
  bool IsViewMode() const noexcept { return (m_nMode & kModeView) != 0; }
  bool IsEditMode() const noexcept { return (m_nMode & kModeEdit) != 0; }
  cSerializable* Statistics() const noexcept { return m_Statistics.Get(); }

  // Script operators (embedded, one per view; they live and die with the view).
  class cViewNode : public cNode {
   public:
    explicit cViewNode(CTaskProfileView& view) noexcept : m_View(view) {}
    void Destroy() override {}

   protected:
    CTaskProfileView& m_View;
  };
  class cNodeSaveSettings : public cViewNode {
   public:
    using cViewNode::cViewNode;
    bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  };
  class cNodeApplySettings : public cViewNode {
   public:
    using cViewNode::cViewNode;
    bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  };
  class cNodeIsDataChanged : public cViewNode {
   public:
    using cViewNode::cViewNode;
    bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  };
  class cNodeRevertSettings : public cViewNode {
   public:
    using cViewNode::cViewNode;
    bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  };
  class CReportSink;

 protected:
  // The view's profile: null when none was found.
  CProfile* m_pProfile = nullptr;

 private:
  friend struct _Data;
  bool BindProfile(CItemBase* item, CProfile* profile, const char* name, bool withExtra);
  tERROR InitStatistics();
  CProfile* ProfileOfChange(CItemBase* item);
  bool SetProfileEnabled(CProfile* profile, bool value);
  bool SetComponentEnabled(bool value, const char* name);
  bool IsComponentEnabled(const char* name);
  bool AnyMemberEnabled(CProfile* profile);
  void SetMembersEnabled(CProfile* profile, bool value);
  void ApplyPolicySettingsModified(CProfile& profile, CProfile& master);
  void ApplyPolicySettingsProfileModified(CProfile& profile, CProfile& master);
  bool CanSaveNow();
  void RefreshItem();
  bool EditsTopLevel() const noexcept;

  CProfile* m_pMasterProfiles = nullptr;
  tDWORD m_nMode = 0;
  _Data m_Data;
  CRootItem* m_pRoot = nullptr;
  cNodeSaveSettings m_SaveOperator{*this};
  tDWORD m_nViewFlags = 0;
  cNodeIsDataChanged m_IsDataChangedOperator{*this};
  cNodeApplySettings m_ApplyOperator{*this};
  cNodeRevertSettings m_RevertOperator{*this};
  cSerObj<cSerializable> m_Statistics;
  uvo::iface_ptr_t<antimalware::IThreatsInfoProvider> m_pThreatsProvider;
};

// Binds a profile to an item: the profile, its settings (with the console user's per-user item
// and the object a task's settings hold), its configuration and, with `withExtra`, its extra
// settings, all under `name`. False without a profile or item.
bool BindProfileSettings(CItemBase* item, CProfile* profile, const char* name, bool withExtra);

// The root sink's profile binding: the loader's product profile bound to the root item.
void BindProductProfileToRoot(tDWORD flag, CRootItem* root, tDWORD word);

// The sink factory's creator for the four task view names (mode from the name).
CItemSink* CreateTaskProfileView(tDWORD mode, void* context);
