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

  // Option bits: 1 the all-drives list; 2 and 4 become the browse dialog's flags 0x20 and 0x4000;
  // 8 while a value is being loaded.
  static constexpr tDWORD kAllDrives = 1;
  static constexpr tDWORD kBrowseFlag20 = 2;
  static constexpr tDWORD kBrowseFlag4000 = 4;
  static constexpr tDWORD kLoading = 8;
  // What the browse dialog in an edit answers when the user cancels.
  static constexpr tERROR kEditCancelled = 3;

  CScanObjectsList(bool allDrives, bool browseFlag20, bool browseFlag4000) noexcept;
  ~CScanObjectsList() override;

  void OnCreate() override;                                             // 8
  bool OnChangedData(CItemBase* item) override;                         // 22
  bool OnSetType(tDWORD typeId) override;                               // 39
  bool OnSetValue(cNodeValue& value) override;                          // 40
  bool OnGetValue(cNodeValue& value) override;                          // 41
  tDWORD GetElementType() override;                                     // 64
  bool CanOperateItem(const CListRow& row, tDWORD operation) override;  // 66
  tERROR OnEditItem(CItemBase* item) override;                          // 70

  bool NextObjectType(tDWORD* category) override;       // browse 0
  bool CanSelect(CBrowseObjectInfo* info) override;     // browse 1
  void OnAddObject(CBrowseObjectInfo* info) override;   // browse 2
  bool Accept(CBrowseObjectInfo* info) override;        // browse 5

  // Whether the browse result may become the row; a refused path is traced with its warning.
  bool Obj2Data(CBrowseObjectInfo& info, cScanViewObject& target);
  // 0 when added; the insertion check's code when it refuses; 0x8000004B when the list refuses.
  tERROR AddObject(const cScanObject& object, tWord ignored, std::uint8_t option, bool direct);

  tDWORD Options() const noexcept { return m_nOptions; }
  tDWORD BrowseMode() const noexcept { return m_nBrowseMode; }
  const Entries& GetEntries() const noexcept { return m_entries; }

 protected:
  // The kinds the browse dialog offers: 0xA4F, with 0x20 and 0x4000 as the options say.
  tDWORD OfferedKinds() const noexcept;

  tDWORD m_nBrowseMode = 0;

 private:
  Entries m_entries;
  tDWORD m_nOptions = 0;
};

// The browse location the GUI variables keep: the record's path and kind become it.
void RememberBrowseLocation(CBrowseObjectInfo& info);

// The sink factory's creators for the scan-object lists, each owned by the caller until attached:
// "vector.ScanObject" (flags false, true, false), "vector.ScanObject.alldrives" (true, true, true)
// and "vector.ScanObject.OAS" (false, false, false).
CItemSink* CreateScanObjectsListSink(CItemBase* item, void* context);
CItemSink* CreateAllDrivesScanObjectsListSink(CItemBase* item, void* context);
CItemSink* CreateOasScanObjectsListSink(CItemBase* item, void* context);

}  // namespace product::ui
