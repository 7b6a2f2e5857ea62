// The list sink of a scan scope: rows of scan objects that the administrator adds and edits
// through the object-browse dialog.
#pragma once

#include <ui_common/list_view.h>
#include <ui_common/scan_objects.h>

#include <cstdint>

namespace product::ui {

class CScanObjectsList : public CVectorView, public CBrowseCallBack {
 public:
  using Entries = cVector<cScanViewObject, cCtrFactory<cScanViewObject>>;

  // Option bits: 1 the all-drives list; 2 and 4 become the browse dialog's flags 0x20 and 0x4000.
  static constexpr tDWORD kAllDrives = 1;
  static constexpr tDWORD kBrowseFlag20 = 2;
  static constexpr tDWORD kBrowseFlag4000 = 4;

  CScanObjectsList(bool allDrives, bool browseFlag20, bool browseFlag4000) noexcept;
  ~CScanObjectsList() override;

  bool NextObjectType(tDWORD* category) override;     // browse 0
  bool CanSelect(CBrowseObjectInfo* info) override;   // browse 1

  // Whether the browse result may become the row; a refused path is traced with its warning.
  bool Obj2Data(CBrowseObjectInfo& info, cScanViewObject& target);
  // 0 when added; the insertion check's code when it refuses; 0x8000004B when the list refuses.
  tERROR AddObject(const cScanObject& object, tWord ignored, std::uint8_t option, bool direct);

  tDWORD Options() const noexcept { return m_nOptions; }
  const Entries& GetEntries() const noexcept { return m_entries; }

 private:
  Entries m_entries;
  tDWORD m_nOptions = 0;
};

// The sink factory's creators for the scan-object lists, each owned by the caller until attached:
// "vector.ScanObject" (flags false, true, false), "vector.ScanObject.alldrives" (true, true, true)
// and "vector.ScanObject.OAS" (false, false, false).
CItemSink* CreateScanObjectsListSink(CItemBase* item, void* context);
CItemSink* CreateAllDrivesScanObjectsListSink(CItemBase* item, void* context);
CItemSink* CreateOasScanObjectsListSink(CItemBase* item, void* context);

}  // namespace product::ui
