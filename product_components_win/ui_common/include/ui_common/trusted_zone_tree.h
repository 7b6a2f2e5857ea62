// The trusted-zone trees (scan exclusions, trusted applications): tree views whose entries can be
// grouped, exported and imported. An entry whose group flag (UIValue) is set is a group; a group
// holds plain entries.
#pragma once

#include <ui_common/tree_view.h>

#include <product/common/exclusions.h>
#include <product/common/trusted_apps.h>

namespace product::ui {

template <class T>
class CTrustedZoneTreeBase : public CSerTreeView {
 public:
  static bool IsGroup(const cSerializable* entry) noexcept {
    return entry != nullptr && static_cast<const T*>(entry)->UIValue != 0;
  }

  // 1: "exportstruct_far" and "importstruct_far" write the tree to a ".xml" or ".dat" file and
  // read one back (four arguments: unused, the path, selection only / import mode 0 abandon,
  // 1 merge, else replace, the error box's text); they answer 0 or the failure's code.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  // 55: the path resolved as a tree path, whatever the caller asked.
  void* GetTreeData(tWord path, tWord asTree) override;
  // 71: a group goes to the root; a plain entry into the group of the current row (the current
  // group, or the group of the current entry).
  bool InsertItem(const CListRow& row, void* object) override;
};

extern template class CTrustedZoneTreeBase<cDetectExcludeForUI>;
extern template class CTrustedZoneTreeBase<cBLTrustedAppForUI>;

class CExclusionsTree : public CTrustedZoneTreeBase<cDetectExcludeForUI> {};
class CTrustedAppsTree : public CTrustedZoneTreeBase<cBLTrustedAppForUI> {};

// The sink factory's creators for "tree.Exclusions" and "tree.TrustedApps", owned by the caller
// until attached.
CItemSink* CreateExclusionsTreeSink(CItemBase* item, void* context);
CItemSink* CreateTrustedAppsTreeSink(CItemBase* item, void* context);

}  // namespace product::ui
