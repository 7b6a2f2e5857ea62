// The policy editor's scan-object lists: the scan scope's list, and the inventory's, which offers
// only the executable kinds and never the user's documents.
#pragma once

#include <ui_common/scan_objects_list.h>

class CQvScanObjectsList : public product::ui::CScanObjectsList {
 public:
  static constexpr tDWORD kScanObjects = 0;
  static constexpr tDWORD kInventoryObjects = 2;

  explicit CQvScanObjectsList(tDWORD mode) noexcept;

  bool NextObjectType(tDWORD* category) override;    // browse 0
  bool CanSelect(CBrowseObjectInfo* info) override;  // browse 1

  tDWORD Mode() const noexcept { return m_nMode; }

 private:
  tDWORD m_nMode;
};

namespace plugin {

// The administration sink factory's creator: the list in the row's mode (first).
CItemSink* CreateQvScanObjectsListSink(CItemBase* item, void* context, tDWORD first, tDWORD second);

}  // namespace plugin
