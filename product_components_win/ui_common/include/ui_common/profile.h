// The GUI-side profile: one task or protection component with its settings, its child profiles and
// the bookkeeping a settings page needs (what is loaded, what is changed, which profile a working
// copy came from). Settings are stored through the profile's owner, the task manager.
//
// Of the inherited words: the profile's two state words are cProfile's ProfileFlags (first) and its
// configuration's flags word (second); bits 0x300 survive copies and 0x101 are the change bits. The
// two kind words are Level and Group. A child a profile adds gets 16 in RuntimeState.
#pragma once

#include <product/common/per_user_settings.h>
#include <product/common/profile_records.h>

#include <quindle/task_manager.h>

#define CProfile_FIELDS(F) F(DateTime, NextStartTime, , 0)
struct CProfile : cProfileEx {
 public:
  using CatalogueBase = cProfileEx;
  using CataloguePart = ::product::catalogue::NoPart;
  static constexpr tDWORD kSerId = 0x131F00;

  // State flag bits.
  static constexpr tDWORD kChanged = 0x1;
  static constexpr tDWORD kSettingsAvailable = 0x4;
  static constexpr tDWORD kSettingsPending = 0x8;
  static constexpr tDWORD kStatisticsAvailable = 0x10;
  static constexpr tDWORD kStatisticsPending = 0x20;
  static constexpr tDWORD kCopiedFlag = 0x40;
  // The flag bits a copy carries.
  static constexpr tDWORD kCopiedFlagBits = 0x7F;
  // What a store without the all flag answers for an unchanged profile.
  static constexpr tERROR kNothingStored = 3;
  // The flags a profile's own record is built with.
  static constexpr tDWORD kProfileRecordFlags = 919;
  // The state change that also resets the current user's settings to the default user's.
  static constexpr tDWORD kResetState = static_cast<tDWORD>(-2);
  // The owner's message a profile sends.
  static constexpr tDWORD kProfileMessageClass = 0x57701BA6;
  static constexpr tDWORD kProfileMessageId = 0x37486D3B;
  // What a child a profile adds carries in RuntimeState.
  static constexpr tDWORD kAddedChildMark = 16;

  CProfile_FIELDS(PRODUCT_CATALOGUE_MEMBER)

  // Handed to every new child; never owned.
  void* sharedContext = nullptr;
  // The profile this one is a working copy of, with a root reference when the root made it.
  CProfile* baseProfile = nullptr;
  CProfile* parent = nullptr;
  tDWORD reserved = 0;
  tDWORD stateFlags = kSettingsPending | kStatisticsPending;
  tDWORD word1 = 1;
  // The top of the tree of default profiles this profile's defaults come from; not owned, and not
  // carried by copies.
  CProfile* defaultTree = nullptr;

  CProfile() noexcept : CProfile(kProfileRecordFlags) {}
  explicit CProfile(tDWORD flags) noexcept : cProfileEx(flags) {}
  // The record part, the links (the base profile with a reference of its own) and the copied flags.
  CProfile(const CProfile& source) noexcept;
  CProfile& operator=(const CProfile& source) noexcept {
    CopyFrom(&source, false);
    return *this;
  }
  ~CProfile();

  // The field copy of the catalogue: the whole profile without children.
  tERROR CopyFields(const CProfile& source) noexcept {
    return CopyFrom(&source, false) ? quindle::kOk : quindle::kErrOutOfMemory;
  }
  cSerializable* Destroy(tDWORD /*flags*/ = 0) noexcept {
    void* const place = this;
    this->CProfile::~CProfile();
    return std::launder(static_cast<cSerializable*>(place));
  }

  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cProfileEx::IsBasedOn(serId); }
  // A source of the class itself copies without children; otherwise strict gives 0x800000C0 and
  // the rest goes to the extended profile's assignment.
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {
    return AssignProfile(source, kSerId, strict, checkOnly);
  }
  tERROR CopyTo(cSerializable* destination, bool strict) const override {
    return destination != nullptr ? destination->Assign(this, strict, false) : quindle::kErrInvalidArgument;
  }
  tDWORD GetSize() const override { return sizeof(CProfile); }
  static const cSerDescriptor& Descriptor() noexcept;

  bool IsChanged() const override { return (stateFlags & kChanged) != 0; }
  void SetChanged(bool changed) noexcept { stateFlags = changed ? (stateFlags | kChanged) : (stateFlags & ~kChanged); }
  // The class of the children this profile adds.
  virtual tDWORD ChildType() const { return kSerId; }
  // Loads the profile's settings by name from the owner into the target; false without an owner.
  virtual bool LoadSettings(cSerializable* target, tDWORD mode);
  // A fresh configuration from the owner, taken over as the settings are.
  virtual bool ReloadConfiguration();
  // Stores the configuration of this profile (and with `all` of every changed child) through the
  // owner. The changed bits are cleared only after a successful store.
  virtual tERROR StoreSettings(bool all);
  // This profile for an empty or its own name; else the first direct child of that name; else the
  // first match in the children's subtrees.
  virtual CProfile* FindProfile(const char16_t* name);
  // The task manager, or null: a working copy asks its top profile's owner; a top profile has none
  // unless a derived store answers one.
  virtual IQuindleTaskManager* GetOwner();
  virtual bool ReloadSettings() { return LoadSettings(Config.Settings.Get(), 3); }
  virtual bool ReloadStatistics() { return LoadSettings(ExtraSettings.Get(), 3); }

  CProfile* ChildProfile(tDWORD index) const noexcept { return static_cast<CProfile*>(Child(index)); }

  // The settings object when it is based on `typeId` (-1: any), loaded on first use; a non-empty
  // name asks that profile. With `refresh` a matching object is first brought up to date.
  cSerializable* GetSettingsPtr(const char16_t* name, tDWORD typeId, bool refresh);
  bool LoadSettingsIfNeeded();
  // The statistics object when it is based on `typeId` (-1: any), loaded on first use: copied from
  // the base profile of the same task, else from the owner.
  cSerializable* GetExtraSettingsPtr(tDWORD typeId);

  // The owner's request to the running task.
  tERROR SendRequestToTask(tDWORD request, void* argument);
  bool SetTaskState(tDWORD state, cSerializable* configuration);
  tERROR SendProfileMessage(void* argument);
  // The "Protection" component, or a profile under it.
  bool IsProtectionProfile();
  // The first direct child of that name; the first child for an empty name.
  CProfile* FindChild(const char16_t* name) const;
  // This profile or the first in the children's subtrees whose type is that name.
  CProfile* FindProfileByType(const char16_t* type);
  // Takes the source over (its children too with `withChildren`) and makes it the base profile.
  bool CopyFrom(const CProfile* source, bool withChildren);
  // The configuration with default settings: the configuration of the profile of this name in the
  // default tree, else the current configuration with its settings object reset.
  bool GetDefaultConfig(cCfg& defaults);
  // Takes a configuration over; an existing settings object is kept and takes the new values, so
  // that pointers held elsewhere stay valid.
  bool CopySettingsFrom(const cCfg& source);
  // The source's changes (and with `all` its children's, matched by name) taken over.
  void MergeChangesFrom(CProfile& source, bool all);
  // Equal enabled flags, task states, embedded parts and (unless skipped) settings; per-user
  // settings compare every user's item or only the current user's.
  static bool IsSettingsEqual(cCfg& first, cCfg& second, bool eachUser, bool skipSettings);
  // A new child of the child type, linked to this profile; null when it cannot be made.
  CProfile* AddChild();
  CProfile* GetTopProfile() noexcept;
  CProfile* GetRootProfile() noexcept;
  // Brings the profile up to date from the owner; `keepChanges` keeps the owner's change bits.
  bool RefreshFromOwner(bool keepChanges);
  // The source's data, child records and (pairwise) children taken over.
  bool UpdateFrom(const cProfileEx& source);
  // The source's record part taken over, the settings and statistics objects kept in place.
  bool AssignData(const cProfileBase& source);
  // A new task state for this profile and its matching profiles, told to the owner.
  void SetState(tDWORD state);
  // Hands a batch of configurations to the owner for storing under this profile's name: the
  // owner's code, 0x80000040 without an owner.
  tERROR SetInfo(cCfgEx& batch);
  // Links the profile a working copy came from (with a root reference), letting the old one go.
  void SetBaseProfile(CProfile* base) noexcept;

 protected:
  tERROR AssignProfile(const cSerializable* source, tDWORD ownSerId, bool strict, bool checkOnly);

 private:
  tERROR CollectChanged(cCfgEx& batch, bool all);
  void ClearChanged(bool all) noexcept;
  void RecordRunTime() noexcept;
};

// The profile of one task: settings come from the owner by task id.
#define CTaskProfile_FIELDS(F)
struct CTaskProfile : CProfile {
 public:
  using CatalogueBase = CProfile;
  using CataloguePart = ::product::catalogue::NoPart;
  static constexpr tDWORD kSerId = 0x132000;

  CTaskProfile() noexcept = default;
  CTaskProfile(const CTaskProfile&) noexcept = default;
  CTaskProfile& operator=(const CTaskProfile& source) noexcept {
    CopyFrom(&source, false);
    return *this;
  }
  ~CTaskProfile() = default;

  tERROR CopyFields(const CTaskProfile& source) noexcept { return CProfile::CopyFields(source); }
  cSerializable* Destroy(tDWORD /*flags*/ = 0) noexcept {
    void* const place = this;
    this->CTaskProfile::~CTaskProfile();
    return std::launder(static_cast<cSerializable*>(place));
  }

  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || CProfile::IsBasedOn(serId); }
  // A task profile source copies without children; every other source goes to the profile's
  // assignment.
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {
    return AssignProfile(source, kSerId, strict, checkOnly);
  }
  tDWORD GetSize() const override { return sizeof(CTaskProfile); }
  static const cSerDescriptor& Descriptor() noexcept;

  tDWORD ChildType() const override { return kSerId; }
  bool LoadSettings(cSerializable* target, tDWORD mode) override;
};

#define UI_COMMON_PROFILE_ROWS(ROW)          \
  ROW(CProfile, product_catalogue_NoPart)    \
  ROW(CTaskProfile, product_catalogue_NoPart)

namespace product::ui {

// The descriptors of the profile classes, for the module's list.
extern const product::CatalogueNode* const g_ProfileClasses;

// The user whose settings the console edits: the default user, asked for by the empty name, which
// finds the default item whether it is stored as ".DEFAULT" or empty.
inline constexpr const char16_t* kConsoleUserName = u"";

}  // namespace product::ui
