// The settings-reset sink the "reset" operator builds for one run: bound to the settings of an
// item, it prepares a tree of reset items that a description's expression selects parts of, and
// resets the parts selected. Its three operations are the settings dialogs'; they reach it through
// SetOperations.
#pragma once

#include <tgbgui/item_sink.h>
#include <tgbgui/settings/reset_cfg_item.h>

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
  };
  static void SetOperations(const Operations* operations) noexcept;

  CSettingsReseter() noexcept = default;
  ~CSettingsReseter() override;

  void Init(CItemBase* item, const char* profileName);
  void Reset();

  cResetCfgItem& ResetItem() noexcept { return m_ResetItem; }

 private:
  cResetCfgItem m_ResetItem;
};
