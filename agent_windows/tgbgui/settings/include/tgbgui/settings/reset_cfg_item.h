#pragma once
// The nodes of the tree that decides which settings of a task or policy go back to their
// defaults, and the test that tells the HIPS profile from the other profiles.

#include <product/common/ser_obj.h>
#include <product/common/task_profile.h>
#include <product/common/vector.h>

#include <string>

// Two 128-bit field masks and a 64-bit mask, as ten 32-bit words. The settings reset reads the
// same words as an item path (child indexes; all ones: the root item).
struct cResetMaskSet {
  static constexpr tDWORD kAllFields = 0xFFFFFFFFu;
  static constexpr tDWORD kWords = 10;

  tDWORD words[kWords];

  cResetMaskSet() noexcept { SetAll(); }
  void SetAll() noexcept {
    for (tDWORD& word : words) word = kAllFields;
  }
  // Only some fields: the first word is not all ones.
  bool IsRestricted() const noexcept { return words[0] < kAllFields; }
};

// A named group of fields (for the settings reset: a script entry, its node and its item path).
struct cResetNamedGroup {
  std::string name;
  void* node = nullptr;
  cResetMaskSet masks;
};

// One node: a held settings object, two task configurations, the masks of the fields concerned,
// the named groups and the child nodes, all on the root heap. Clearing goes depth first, so a
// whole tree goes with its root item.
struct cResetCfgItem {
  cSerObj<cSerializable> object;
  cCfg defaults{kTaskConfigurationVersion};
  cCfg saved{kTaskConfigurationVersion};
  cResetMaskSet masks;
  cVector<cResetNamedGroup, cCtrFactory<cResetNamedGroup>> groups;
  bool differs = false;
  cVector<cResetCfgItem, cCtrFactory<cResetCfgItem>> children;

  cResetCfgItem() noexcept = default;
  // The held object is copied through the root, children copied whole.
  cResetCfgItem(const cResetCfgItem&) = default;
  cResetCfgItem& operator=(const cResetCfgItem&) = default;
  ~cResetCfgItem() { Clear(); }

  // Children and groups destroyed with their storage, both configurations rebuilt empty, the
  // held object released. Harmless on a cleared item.
  void Clear() noexcept;
  // Cleared, and the masks and the flag as a new item has them.
  void Reset() noexcept;
};

// A profile (cProfileBase or based on it) whose name is exactly "Hips"; false for null.
bool IsHipsProfile(const cSerializable* profile);
