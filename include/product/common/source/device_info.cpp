/*
 * Moves device records, finds one in a tree of them and sorts them for display. The UI record
 * builds on the plain one: its moves hand the base part over first, then its own members. Sorting
 * relies on those moves to reorder records without copying their texts or child lists.
 */
#include <product/common/device_info.h>
#include <product/common/vector_data.h>

#include <algorithm>
#include <utility>

namespace {

// The target takes the source's text, which is left empty; the target's old text is freed.
void MoveText(cWString& target, cWString& source) noexcept { cVectorData::MoveAssign(target, source); }

// The hardware id as the ordering reads it: "Unrecognized" counts as no text.
const cWString& SortText(const cDcDeviceInfoForUI& item, const cWString& none) {
  const cWString& text = item.HardwareId;
  // May return a reference to none, so the caller's none must outlive the result.
  return text.IsEmpty() || text == u"Unrecognized" ? none : text;
}

}  // namespace

cDcDeviceInfo::cDcDeviceInfo(cDcDeviceInfo&& other) noexcept
    : DeviceCode(other.DeviceCode),
      DeviceType(other.DeviceType),
      DeviceName(std::move(other.DeviceName)),
      DeviceId(std::move(other.DeviceId)),
      HardwareId(std::move(other.HardwareId)),
      DeviceText4(std::move(other.DeviceText4)),
      DeviceText5(std::move(other.DeviceText5)),
      SubstituteName(std::move(other.SubstituteName)),
      DeviceValue(other.DeviceValue) {}

// Numbers are copied and texts are moved, so afterwards the source keeps its codes and DeviceValue
// but has empty texts. Self-assignment returns early, before any text is touched.
cDcDeviceInfo& cDcDeviceInfo::operator=(cDcDeviceInfo&& source) noexcept {
  if (this == &source) return *this;
  DeviceCode = source.DeviceCode;
  DeviceType = source.DeviceType;
  MoveText(DeviceName, source.DeviceName);
  MoveText(DeviceId, source.DeviceId);
  MoveText(HardwareId, source.HardwareId);
  MoveText(DeviceText4, source.DeviceText4);
  MoveText(DeviceText5, source.DeviceText5);
  MoveText(SubstituteName, source.SubstituteName);
  DeviceValue = source.DeviceValue;
  return *this;
}

cDcDeviceInfoForUI::cDcDeviceInfoForUI(cDcDeviceInfoForUI&& other) noexcept
    : cDcDeviceInfo(std::move(static_cast<cDcDeviceInfo&>(other))),
      Selected(other.Selected),
      UIValue(other.UIValue),
      DisplayText(std::move(other.DisplayText)),
      Principals(std::move(other.Principals)),
      Children(std::move(other.Children)) {}

cDcDeviceInfoForUI& cDcDeviceInfoForUI::operator=(cDcDeviceInfoForUI&& source) noexcept {
  if (this == &source) return *this;
  // The cast hands over only the base part, so the source's UI members are still intact for the
  // lines below.
  cDcDeviceInfo::operator=(std::move(static_cast<cDcDeviceInfo&>(source)));
  Selected = source.Selected;
  UIValue = source.UIValue;
  MoveText(DisplayText, source.DisplayText);
  Principals = std::move(source.Principals);
  Children = std::move(source.Children);
  return *this;
}

// Searches depth first, testing an item before its children, so the first match in that order
// wins. DeviceId is compared only when ignoreDeviceId is 0; with 1, two items that differ in
// nothing but DeviceId both match, and the earlier one is returned.
const cDcDeviceInfoForUI* cDcDeviceInfoForUI::FindTreeItem(const cDcDeviceInfo& key,
                                                           tDWORD ignoreDeviceId) const noexcept {
  if (DeviceCode == key.DeviceCode && DeviceType == key.DeviceType && HardwareId == key.HardwareId &&
      (ignoreDeviceId != 0 || DeviceId == key.DeviceId)) {
    return this;
  }
  for (const cDcDeviceInfoForUI& child : Children) {
    if (const cDcDeviceInfoForUI* const found = child.FindTreeItem(key, ignoreDeviceId)) return found;
  }
  return nullptr;
}

cDcDeviceInfoForUI* cDcDeviceInfoForUI::FindTreeItem(const cDcDeviceInfo& key, tDWORD ignoreDeviceId) noexcept {
  // Dropping const is sound here because this overload runs on a non-const item, and the result is
  // that item or one below it.
  return const_cast<cDcDeviceInfoForUI*>(std::as_const(*this).FindTreeItem(key, ignoreDeviceId));
}

void swap(cDcDeviceInfoForUI& a, cDcDeviceInfoForUI& b) noexcept {
  if (&a == &b) return;
  cDcDeviceInfoForUI held(std::move(a));
  a = std::move(b);
  b = std::move(held);
}

namespace product {

// DeviceType decides first, and the hardware id only breaks ties. Items with an empty id and items
// with "Unrecognized" compare as equal to each other, since both are read as none.
bool DeviceGoesBefore(const cDcDeviceInfoForUI& a, const cDcDeviceInfoForUI& b) {
  if (a.DeviceType != b.DeviceType) return a.DeviceType < b.DeviceType;
  const cWString none;
  return SortText(a, none) < SortText(b, none);
}

void SortDevices(cDcDeviceInfoForUI* first, cDcDeviceInfoForUI* last) {
  // last is one past the end. The null test comes first, so no distance is taken from a null
  // start. std::sort is not stable, so items that compare equal may change places.
  if (first == nullptr || last - first < 2) return;
  std::sort(first, last, DeviceGoesBefore);
}

}  // namespace product
