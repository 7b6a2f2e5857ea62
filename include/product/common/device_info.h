// Devices as the device control service reports them, their tree form in the editors (children,
// principals, a display text) with the search and ordering the connected-devices lists use, and
// the request that carries a list of them. The fields' meanings beyond the codes, the device id and
// the hardware id are their descriptors' consumers'.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/device_control.h>

#include <cstdint>

// The sixth text stands in for the name when the name is empty.
#define cDcDeviceInfo_FIELDS(F)            \
  PRODUCT_DC_DEVICE_FIELDS(F)              \
  F(Text, DeviceText5, , nullptr)          \
  F(Text, SubstituteName, , nullptr)       \
  F(Value, DeviceValue, std::uint64_t, 0)
PRODUCT_SETTINGS_CLASS(cDcDeviceInfo, 0x537E9D1Au, product::catalogue::RowBase)
  // A fresh object that takes over the source's texts, which are left empty; numbers are copied.
  cDcDeviceInfo(cDcDeviceInfo&& other) noexcept;
  // Numbers copied, texts taken over (the source's left empty, the target's old ones freed); the
  // header and reference word stay. Onto itself: nothing changes.
  cDcDeviceInfo& operator=(cDcDeviceInfo&& source) noexcept;
};

struct cDcDeviceInfoForUI;
template <>
inline constexpr bool product::kMovesAsBytes<cDcDeviceInfoForUI> = false;

// One item of a device tree, owning its children. A plain description assigned to an item gives
// its own part only.
#define cDcDeviceInfoForUI_FIELDS(F)            \
  F(Value, Selected, tDWORD, 0)                 \
  F(Value, UIValue, tDWORD, 1)                  \
  F(Text, DisplayText, , nullptr)               \
  F(Vector, Principals, cDcPrincipal, )         \
  F(Vector, Children, cDcDeviceInfoForUI, )
PRODUCT_SETTINGS_CLASS(cDcDeviceInfoForUI, 0x5538B536u, cDcDeviceInfo)
  cDcDeviceInfoForUI(cDcDeviceInfoForUI&& other) noexcept;
  // As the description's move; the target's old principals and children are destroyed.
  cDcDeviceInfoForUI& operator=(cDcDeviceInfoForUI&& source) noexcept;

  // The first item of this subtree, in pre-order, whose device code, device type and hardware id
  // equal the key's, and its device id too unless ignoreDeviceId is set; null when none does.
  cDcDeviceInfoForUI* FindTreeItem(const cDcDeviceInfo& key, tDWORD ignoreDeviceId) noexcept;
  const cDcDeviceInfoForUI* FindTreeItem(const cDcDeviceInfo& key, tDWORD ignoreDeviceId) const noexcept;
};

// Exchanges two items through the moves: nothing is allocated, so nothing can be lost.
void swap(cDcDeviceInfoForUI& a, cDcDeviceInfoForUI& b) noexcept;

#define cDcDeviceInfoRequest_FIELDS(F) F(Vector, Devices, cDcDeviceInfo, )
PRODUCT_SETTINGS_CLASS(cDcDeviceInfoRequest, 0x6339235Au, product::catalogue::RowBase)
};

namespace product {

using DcDevices = decltype(cDcDeviceInfoForUI::Children);

// The order of the connected-devices list: by device type (unsigned), then by hardware id in the
// string service's order, a hardware id "Unrecognized" counting as empty. Equal items may swap.
bool DeviceGoesBefore(const cDcDeviceInfoForUI& a, const cDcDeviceInfoForUI& b);
void SortDevices(cDcDeviceInfoForUI* first, cDcDeviceInfoForUI* last);

}  // namespace product

// The device of an offline access request, with the request's two texts and value, the hours to
// grant and the request time in seconds since 1970-01-01 UTC. A plain description assigned to it
// gives its own part only.
#define cDcDeviceInfoEx_FIELDS(F)    \
  F(Text, RequestText1, , nullptr)   \
  F(Text, RequestText2, , nullptr)   \
  F(Value, RequestValue, tDWORD, 0)  \
  F(Value, Hours, tDWORD, 24)        \
  F(Value, RequestTime, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cDcDeviceInfoEx, 0x13CE00u, cDcDeviceInfo)
};

#define PRODUCT_DEVICE_INFO_ROWS(ROW)                  \
  ROW(cDcDeviceInfo, product_catalogue_NoPart)         \
  ROW(cDcDeviceInfoForUI, product_catalogue_NoPart)    \
  ROW(cDcDeviceInfoRequest, product_catalogue_NoPart)  \
  ROW(cDcDeviceInfoEx, product_catalogue_NoPart)
