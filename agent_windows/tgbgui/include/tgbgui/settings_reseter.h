// The settings-reset sink the "reset" operator builds for one run: bound to the settings of an
// item, it prepares a tree of reset items that a description's expression selects parts of, and
// resets the parts selected. Its three operations are the settings dialogs'; they reach it through
// SetOperations.
#pragma once

#include <tgbgui/item_sink.h>
#include <tgbgui/settings/reset_cfg_item.h>

#include <product/common/gui_records.h>

class CSettingsReseter : public CItemSink {
 public:
  // The bodies of the three operations; without them initialisation prepares nothing, a reset
  // resets nothing and destruction has nothing to release.
  struct Operations {
    // Binds the reseter to the settings bound to the item; the profile name may be null.
    void (*init)(CSettingsReseter& reseter, CItemBase* item, const char* profileName);
    void (*reset)(CSettingsReseter& reseter);
    // Releases what initialisation created and detaches the reseter from its item.
    void (*destroy)(CSettingsReseter& reseter) noexcept;
    // The reseter's script variables ("reset", "apply"); null for other names.
    cNode* (*createOperator)(CSettingsReseter& reseter, const char* name, cNode** args);
  };
  static void SetOperations(const Operations* operations) noexcept;

  CSettingsReseter() noexcept = default;
  ~CSettingsReseter() override;

  void Init(CItemBase* item, const char* profileName);
  void Reset();

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;

  cResetCfgItem& ResetItem() noexcept { return m_ResetItem; }
  // The dialog's check items: the root's children are its top-level entries.
  cResetItem& CheckItems() noexcept { return m_CheckItems; }
  // Bit 0: the mark the "apply" variable reads.
  tDWORD& CurrentMark() noexcept { return m_CurrentMark; }
  // The reset section item built under the calling item; released with the reseter.
  CItemBase*& Section() noexcept { return m_Section; }
  // kProfileFound once a profile was bound.
  tDWORD& ModeFlags() noexcept { return m_ModeFlags; }
  static constexpr tDWORD kProfileFound = 0x2;

 private:
  cResetItem m_CheckItems;
  tDWORD m_CurrentMark = 0;
  CItemBase* m_Section = nullptr;
  cResetCfgItem m_ResetItem;
  tDWORD m_ModeFlags = 0;
};
