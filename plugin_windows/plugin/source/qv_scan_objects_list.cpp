/*
 * Walks and filters the object kinds of a scan-object list. In inventory mode it offers just kinds
 * 8 and 9 and refuses the "%personal%" path; in the other modes the base class decides.
 */
#include <plugin/qv_scan_objects_list.h>

#include <product/common/wstring.h>

namespace {

constexpr tDWORD kFirstInventoryKind = 8;
constexpr tDWORD kLastInventoryKind = 9;
constexpr tDWORD kBrowseModeAdm = 1;

}  // namespace

CQvScanObjectsList::CQvScanObjectsList(tDWORD mode) noexcept : CScanObjectsList(false, true, false), m_nMode(mode) {
  m_nBrowseMode = kBrowseModeAdm;
}

bool CQvScanObjectsList::NextObjectType(tDWORD* category) {
  if (m_nMode != kInventoryObjects) return CScanObjectsList::NextObjectType(category);
  // Each call steps from the kind passed in: 8 gives 9, 9 ends the walk, and any other start value
  // gives 8.
  if (category == nullptr || *category == kLastInventoryKind) return false;
  *category = *category == kFirstInventoryKind ? kLastInventoryKind : kFirstInventoryKind;
  return true;
}

bool CQvScanObjectsList::CanSelect(CBrowseObjectInfo* info) {
  if (!CScanObjectsList::CanSelect(info)) return false;
  return m_nMode != kInventoryObjects || product::ui::scan_browse::Path(*info) != u"%personal%";
}

CItemSink* plugin::CreateQvScanObjectsListSink(CItemBase* /*item*/, void* /*context*/, tDWORD first, tDWORD /*second*/) {
  return new CQvScanObjectsList(first);
}
