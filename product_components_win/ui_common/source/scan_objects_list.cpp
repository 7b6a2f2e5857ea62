/*
 * List sink for the objects of a scan: it keeps its rows in m_entries, exchanges them with the
 * script through typed data references, and lets the user add or edit rows in the browse dialog. A
 * choice made there is converted and checked by Obj2Data, and added objects then pass the
 * uniqueness test in AddObject. OnSetValue loads rows and OnGetValue writes them back. Default
 * objects, marked by kDefaultObject in Extra, are created by the list itself and survive a reload.
 */
#include <ui_common/scan_objects_list.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/loader_tracer.h>
#include <tgbgui/node_value.h>

#include <product/common/wstring.h>

#include <component/uvo/trace/trace_stream.h>

#include <string>

namespace product::ui {
namespace {

constexpr std::uint32_t kTraceLevel = 700;
constexpr std::uint32_t kConvertFailedLevel = 500;
constexpr std::uint32_t kWarningLevel = 300;

constexpr tDWORD kDefaultObject = 1;
constexpr tDWORD kOfferedKinds = 0xA4F;
constexpr tDWORD kOfferedKind20 = 0x20;
constexpr tDWORD kOfferedKind4000 = 0x4000;
constexpr const char* kBrowseSection = "BrowseForScanObject";
constexpr const char* kSimilarObjectBalloon = "SimularScanObjectBalloon";

// The vector a typed data reference of the script names, when it holds scan objects.
bool BindScanObjects(const cNodeValue& value, cVectorHnd& view) {
  // The type is tested before the binding, because InitTypedDataRef is given the reference's own
  // type id. The view then works on the script's vector itself, which is how OnGetValue can fill
  // it.
  const cNodeDataRef* const reference = value.GetDataRef();
  if (reference == nullptr || reference->data == nullptr) return false;
  if (reference->typeId != cScanObject::kSerId && reference->typeId != cScanViewObject::kSerId) return false;
  InitTypedDataRef(view, reference->data, reference->typeId, reference->flags);
  return true;
}

}  // namespace

// OnEditItem reads this location back to open the dialog for a new row where the last accepted
// choice was made.
void RememberBrowseLocation(CBrowseObjectInfo& info) {
  const cWString& path = scan_browse::Path(info);
  plugin::GuiStubSetBrowseLocation(std::u16string_view(path.Text(), path.Length()), scan_browse::ShellType(info));
}

// Packs the three choices into bits of m_nOptions, the same word in which OnSetValue later sets
// and clears kLoading.
CScanObjectsList::CScanObjectsList(bool allDrives, bool browseFlag20, bool browseFlag4000) noexcept
    : m_nOptions((allDrives ? kAllDrives : 0) | (browseFlag20 ? kBrowseFlag20 : 0) |
                 (browseFlag4000 ? kBrowseFlag4000 : 0)) {}

CScanObjectsList::~CScanObjectsList() {
  // OnCreate binds the base view to m_entries, so the view has to let go before the rows are
  // destroyed.
  Unbind();
  m_entries.Clear();
}

tDWORD CScanObjectsList::OfferedKinds() const noexcept {
  return kOfferedKinds | ((m_nOptions & kBrowseFlag20) != 0 ? kOfferedKind20 : 0) |
         ((m_nOptions & kBrowseFlag4000) != 0 ? kOfferedKind4000 : 0);
}

void CScanObjectsList::OnCreate() {
  CVectorView::OnCreate();
  UVO_TRACE(GetTracer(), kTraceLevel, "product::ui::CScanObjectsList::OnCreate");
  // From here on the base view shows m_entries directly. This has to precede the default objects
  // added below.
  InitTypedDataRef(*this, &m_entries, cScanViewObject::kSerId, 0);
  if ((m_nOptions & kAllDrives) == 0) return;
  // The names come from the GUI root, but their conversion to wide text from this item's own root.
  // If either is missing, the list starts without default objects.
  CRootItem* const names = plugin::GuiStubGuiRoot();
  CRootItem* const converter = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
  if (names == nullptr || converter == nullptr) return;
  std::string name;
  std::uintptr_t cookie = 0;
  while (names->EnumDefaultObjects(name, cookie)) {
    cScanViewObject row;
    row.Type = 1;
    std::u16string path;
    converter->GuiTextToWide(name.c_str(), path);
    // A name whose path cannot be stored is skipped, and the enumeration goes on.
    if (AssignUtf16(row.Path, path) < 0) continue;
    row.Extra = kDefaultObject;
    AddObject(row, 0, 0, true);
  }
}

bool CScanObjectsList::OnChangedData(CItemBase* /*item*/) { return (m_nOptions & kLoading) != 0; }

bool CScanObjectsList::OnSetType(tDWORD typeId) {
  // The script declares the element type, which must be cScanObject; the base class is given the
  // vector's type id instead, because the value bound here is a vector.
  if (typeId != cScanObject::kSerId) return false;
  return CVectorView::OnSetType(cVectorHnd::typeId);
}

bool CScanObjectsList::OnSetValue(cNodeValue& value) {
  cVectorHnd bound;
  if (!BindScanObjects(value, bound)) return false;
  bool changed = false;
  // Counts down, because removing a row shifts those behind it. Default objects stay with Option2
  // cleared, and OnGetValue leaves them out while it is 0.
  for (tDWORD i = m_entries.Count(); i-- > 0;) {
    if (m_entries[i].Extra == kDefaultObject) {
      m_entries[i].Option2 = 0;
    } else {
      m_entries.Remove(i);
      changed = true;
    }
  }
  // OnChangedData returns true while this bit is set. The loop has no early exit, and any added
  // later must still clear the bit.
  m_nOptions |= kLoading;
  for (tDWORD i = 0; i < bound.Count(); ++i) {
    const auto* const element = static_cast<const cSerializable*>(bound.Element(i));
    // A row keeps its default-object marker; a plain scan object comes in with none.
    if (element == nullptr || !element->IsBasedOn(cScanObject::kSerId)) continue;
    // Only kOk counts as a change; any other code from the uniqueness test means that no row was
    // added.
    if (AddObject(*static_cast<const cScanObject*>(element), 0, 0, true) == quindle::kOk) changed = true;
  }
  m_nOptions &= ~kLoading;
  // Removed rows count as a change too: the list must not go on showing them.
  if (changed) {
    ++m_nChangeCounter;
    if (CListItem* const list = List()) list->ReloadRows();
  }
  return true;
}

bool CScanObjectsList::OnGetValue(cNodeValue& value) {
  cVectorHnd bound;
  if (!BindScanObjects(value, bound)) return false;
  // Empties the script's own vector, which is then refilled in place.
  bound.Clear();
  for (const cScanViewObject& row : m_entries) {
    if (row.Extra == kDefaultObject && row.Option2 == 0) continue;
    // Rows leave as plain cScanObject elements, without what only the view type carries. A row
    // that cannot be copied is skipped and the rest still go out.
    cScanObject copy(0);
    if (copy.Assign(&row, false, false) < 0) continue;
    bound.AppendCopy(&copy);
  }
  return true;
}

tDWORD CScanObjectsList::GetElementType() { return cScanViewObject::kSerId; }

bool CScanObjectsList::CanOperateItem(const CListRow& row, tDWORD operation) {
  if (operation != kListOpEdit && operation != kListOpDelete) return true;
  if (row.number == 0) return false;
  // Row numbers start at 1, so number 1 is index 0, and 0 has been refused above. The mask drops
  // the top bit, and the test below catches numbers beyond the list.
  const tDWORD index = (row.number - 1) & 0x7FFFFFFFu;
  if (index >= m_entries.Count()) return false;
  const cScanViewObject& entry = m_entries[index];
  // A nonzero Option3 locks the row: it cannot be edited, and it can be deleted only if it is of
  // type 1 and its path no longer passes TestPath. Without a root that cannot be tested, so
  // deletion is refused.
  if (entry.Option3 == 0) return true;
  if (operation != kListOpDelete || entry.Type != 1) return false;
  // A drive that is gone may leave the list.
  CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
  return root != nullptr && !root->TestPath(entry.Path.Text());
}

tERROR CScanObjectsList::OnEditItem(CItemBase* item) {
  auto* const row = static_cast<cScanViewObject*>(GetCurrentData());
  CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
  if (row == nullptr || root == nullptr) return quindle::kErrInvalidArgument;
  const bool isNew = IsNewItemEdited();
  // A row the user creates must not be locked, or CanOperateItem would refuse to edit or delete
  // it.
  if (isNew) row->Option3 = 0;
  CBrowseObjectInfo info(kBrowseSection, OfferedKinds(), item, row, this);
  info.BrowseMode = m_nBrowseMode;
  if (isNew) {
    std::u16string path;
    tDWORD kind = 0;
    if (plugin::GuiStubBrowseLocation(path, kind)) {
      AssignUtf16(scan_browse::Path(info), path);
      info.ObjectType = kind;
    }
  } else {
    // An existing row opens at its own path, with its scan type translated back into the dialog's
    // type numbers.
    scan_browse::Path(info).Assign(row->Path);
    ShellTypeFromScanType(row->Type, info.ObjectType, info.Value1);
    UVO_TRACE(GetTracer(), kTraceLevel,
              "product::ui::CScanObjectsList::OnEditItem" << "object type = " << row->Type
                                                           << " shell type = " << scan_browse::CustomType(info));
  }
  // A path the conversion refuses has been shown to the user: the dialog opens again.
  for (;;) {
    // Cancelling is the only way out without an accepted choice, and it skips the remembering of
    // the location.
    if (!root->BrowseObject(&info)) return kEditCancelled;
    if (Obj2Data(info, *row)) break;
  }
  RememberBrowseLocation(info);
  return quindle::kOk;
}

bool CScanObjectsList::NextObjectType(tDWORD* category) { return category != nullptr && NextScanObjectCategory(*category); }

bool CScanObjectsList::CanSelect(CBrowseObjectInfo* info) { return info != nullptr && MayChooseScanObject(*info); }

void CScanObjectsList::OnAddObject(CBrowseObjectInfo* info) {
  uvo::ITracer* const tracer = GetTracer();
  UVO_TRACE(tracer, kTraceLevel, "product::ui::CScanObjectsList::OnAddObject");
  if (info == nullptr) return;
  // Converted into a temporary row, so a refused choice never reaches the list.
  cScanViewObject row;
  if (!Obj2Data(*info, row)) {
    UVO_TRACE(tracer, kConvertFailedLevel,
              "product::ui::CScanObjectsList::OnAddObject" << " cannot convert object type = "
                                                            << scan_browse::ShellType(*info)
                                                            << " to scan type = " << row.Type);
    return;
  }
  UVO_TRACE(tracer, kTraceLevel,
            "product::ui::CScanObjectsList::OnAddObject" << " convert object type = " << scan_browse::ShellType(*info)
                                                          << " to scan type = " << row.Type);
  // Goes in through InsertItem, as direct is false, and the item is told of the change only if the
  // code is not negative. The location is remembered either way.
  if (AddObject(row, 0, 1, false) >= 0 && m_pItem != nullptr) m_pItem->OnValueChanged();
  RememberBrowseLocation(*info);
}

bool CScanObjectsList::Accept(CBrowseObjectInfo* info) {
  if (info == nullptr) return false;
  // Built just for the comparison, from the type and path as the dialog holds them; no variables
  // are expanded here.
  const cScanObject candidate(ScanTypeFromShellType(scan_browse::ShellType(*info), scan_browse::CustomType(*info)),
                              scan_browse::Path(*info).Text());
  const bool adding = IsNewItemEdited();
  const cSerializable* const edited = info->EditedObject;
  bool refused = false;
  for (const cScanViewObject& row : m_entries) {
    if (!IsSameScanObject(row, candidate)) continue;
    // An edit may keep its own row's object.
    refused = adding || edited == nullptr || !edited->IsBasedOn(cScanViewObject::kSerId) ||
              static_cast<const cScanViewObject*>(edited)->Option1 == row.Option1;
    if (refused) break;
  }
  if (!refused) return true;
  // The balloon needs a root, but the refusal does not: false is returned even if nothing can be
  // shown.
  if (CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr) {
    root->ShowBalloon(m_pItem, kSimilarObjectBalloon, 0);
  }
  return false;
}

bool CScanObjectsList::Obj2Data(CBrowseObjectInfo& info, cScanViewObject& target) {
  const char* warning = BrowseObjectToScanObject(info, target);
  if (warning == nullptr) return true;
  UVO_TRACE(GetTracer(), kWarningLevel, "product::ui::CScanObjectsList::Obj2Data " << warning);
  return false;
}

// Tests for uniqueness first and returns any nonzero code from that, positive ones included,
// without adding a row. With direct true the row is appended straight to m_entries, as for loading
// and default objects; otherwise it goes through InsertItem.
tERROR CScanObjectsList::AddObject(const cScanObject& object, tWord /*ignored*/, std::uint8_t option, bool direct) {
  UVO_TRACE(GetTracer(), kTraceLevel, "product::ui::CScanObjectsList::AddObject");
  auto* const candidate = const_cast<cScanObject*>(&object);
  // The option is handed over shifted by four bits, so 1 arrives as 0x10. The const_cast above is
  // there because this call and InsertItem are given a non-const pointer.
  if (const tERROR checked = ResolveUniqueness(candidate, static_cast<tDWORD>(option) << 4); checked != 0) {
    return checked;
  }
  if (!direct) return InsertItem(CListRow{}, candidate) ? 0 : quindle::kErrUnexpected;
  // A failed growth adds nothing and is not an error.
  if (cScanViewObject* entry = m_entries.Add()) {
    // The new element is the last one, so a failed copy takes it out again and leaves no
    // half-filled row.
    if (entry->Assign(&object, false, false) < 0) m_entries.Remove(m_entries.Count() - 1);
  }
  return 0;
}

CItemSink* CreateScanObjectsListSink(CItemBase* /*item*/, void* /*context*/) {
  // OfferedKinds gives 0xA6F for this list. As in the two functions below, the new object belongs
  // to the caller.
  return new CScanObjectsList(false, true, false);
}

CItemSink* CreateAllDrivesScanObjectsListSink(CItemBase* /*item*/, void* /*context*/) {
  // Starts with the default objects and offers both optional kinds, which makes 0x4A6F.
  return new CScanObjectsList(true, true, true);
}

CItemSink* CreateOasScanObjectsListSink(CItemBase* /*item*/, void* /*context*/) {
  // Offers just the basic kinds, 0xA4F, and adds no default objects.
  return new CScanObjectsList(false, false, false);
}

}  // namespace product::ui
