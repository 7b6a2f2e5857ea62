#include <ui_common/scan_objects_list.h>

#include <plugin/plugin_module.h>

#include <component/uvo/trace/trace_stream.h>

namespace product::ui {
namespace {

constexpr std::uint32_t kTraceLevel = 700;
constexpr std::uint32_t kWarningLevel = 300;
constexpr tERROR kErrNotAdded = static_cast<tERROR>(0x8000004Bu);

}  // namespace

CScanObjectsList::CScanObjectsList(bool allDrives, bool browseFlag20, bool browseFlag4000) noexcept
    : m_nOptions((allDrives ? kAllDrives : 0) | (browseFlag20 ? kBrowseFlag20 : 0) |
                 (browseFlag4000 ? kBrowseFlag4000 : 0)) {}

CScanObjectsList::~CScanObjectsList() {
  Unbind();
  m_entries.Clear();
}

bool CScanObjectsList::NextObjectType(tDWORD* category) { return category != nullptr && NextScanObjectCategory(*category); }

bool CScanObjectsList::CanSelect(CBrowseObjectInfo* info) { return info != nullptr && MayChooseScanObject(*info); }

bool CScanObjectsList::Obj2Data(CBrowseObjectInfo& info, cScanViewObject& target) {
  const char* warning = BrowseObjectToScanObject(info, target);
  if (warning == nullptr) return true;
  UVO_TRACE(GetTracer(), kWarningLevel, "product::ui::CScanObjectsList::Obj2Data " << warning);
  return false;
}

tERROR CScanObjectsList::AddObject(const cScanObject& object, tWord /*ignored*/, std::uint8_t option, bool direct) {
  UVO_TRACE(GetTracer(), kTraceLevel, "product::ui::CScanObjectsList::AddObject");
  auto* const candidate = const_cast<cScanObject*>(&object);
  if (const tERROR checked = ResolveUniqueness(candidate, static_cast<tDWORD>(option) << 4); checked != 0) {
    return checked;
  }
  if (!direct) return InsertItem(CListRow{}, candidate) ? 0 : kErrNotAdded;
  // A failed growth adds nothing and is not an error.
  if (cScanViewObject* entry = m_entries.Add()) {
    if (entry->Assign(&object, false, false) < 0) m_entries.Remove(m_entries.Count() - 1);
  }
  return 0;
}

CItemSink* CreateScanObjectsListSink(CItemBase* /*item*/, void* /*context*/) {
  return new CScanObjectsList(false, true, false);
}

CItemSink* CreateAllDrivesScanObjectsListSink(CItemBase* /*item*/, void* /*context*/) {
  return new CScanObjectsList(true, true, true);
}

CItemSink* CreateOasScanObjectsListSink(CItemBase* /*item*/, void* /*context*/) {
  return new CScanObjectsList(false, false, false);
}

}  // namespace product::ui
